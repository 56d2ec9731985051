// The memblock tests' fixture: the library started as the start-up starts it, its blocks freed afterwards.
#pragma once
#include <string>

#include "kernel/objects.h"
#include "system/memblock/memblock.h"
#include "tests/support/calltest.h"

namespace qv::memblocktest {

using calltest::value;

// The value types and byte orders of the system and memblock constant tables.
constexpr int INTEGER = 1, STRING = 3, SHORT = 6, BYTE = 7, FLOAT = 11, DOUBLE = 12;
constexpr int BIG = 0, NATIVE = 1, LITTLE = 2;

class MemBlockTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitMemBlockLibrary);
    }
    void TearDown() override {
        FreeAllMemBlocks(vm);
        FreeObjectTypes();
        FreeCommandTables();
        CallTest::TearDown();
    }

    // A new block with a numeric id, filled with bytes.
    void Block(int id, const std::string &bytes) {
        ASSERT_EQ(Call("AllocMem", {id, static_cast<int>(bytes.size())}), 0);
        for (size_t i = 0; i < bytes.size(); i++)
            ASSERT_EQ(Call("Poke", {id, static_cast<int>(i), static_cast<unsigned char>(bytes[i]), BYTE}), 0);
    }
    // The bytes of a block from offset to its end.
    std::string Bytes(const value &id, int offset = 0) { return One("GetMemString", {id, offset}).text; }
};

}  // namespace qv::memblocktest
