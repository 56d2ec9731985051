// The memblock library's commands on blocks of their own and of foreign memory, called as a script calls
// them.
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/registry.h"
#include "tests/system/memblock/memblocktest.h"

namespace qv {
namespace {

using namespace memblocktest;

using namespace std::string_literals;

TEST_F(MemBlockTest, PokeAndPeekInEachByteOrder) {
    struct row {
        int type;
        value item;
        int order;
        std::string bytes;
        value back;  // integers read back unsigned
    };
    for (const row &r : std::vector<row>{
             {INTEGER, 1, BIG, "\0\0\0\x01"s, 1},
             {INTEGER, 1, LITTLE, "\x01\0\0\0"s, 1},
             {INTEGER, 1, NATIVE, "\x01\0\0\0"s, 1},
             {INTEGER, 4294967295.0, BIG, "\xff\xff\xff\xff"s, 4294967295.0},
             {INTEGER, -2, 7, "\xff\xff\xff\xfe"s, 4294967294.0},  // any other order is big-endian
             {SHORT, 0x1234, BIG, "\x12\x34"s, 0x1234},
             {SHORT, -1, LITTLE, "\xff\xff"s, 65535},
             {BYTE, 0x1FF, BIG, "\xff"s, 255},
             {FLOAT, 1.5, BIG, "\x3f\xc0\0\0"s, 1.5},
             {FLOAT, 1.5, LITTLE, "\0\0\xc0\x3f"s, 1.5},
             {DOUBLE, 1.0, BIG, "\x3f\xf0\0\0\0\0\0\0"s, 1.0},
             {DOUBLE, -2.0, NATIVE, "\0\0\0\0\0\0\0\xc0"s, -2.0},
         }) {
        SCOPED_TRACE(testing::Message() << "type " << r.type << ", order " << r.order);
        ASSERT_EQ(Call("AllocMem", {1, static_cast<int>(r.bytes.size())}), 0);
        ASSERT_EQ(Call("Poke", {1, 0, r.item, r.type, r.order}), 0);
        EXPECT_EQ(Bytes(1), r.bytes);
        EXPECT_EQ(One("Peek", {1, 0, r.type, r.order}), r.back);
    }
    // A float is stored rounded to single precision; beyond its range it saturates.
    ASSERT_EQ(Call("AllocMem", {1, 4}), 0);
    ASSERT_EQ(Call("Poke", {1, 0, 0.1, FLOAT}), 0);
    EXPECT_EQ(One("Peek", {1, 0, FLOAT}), value(static_cast<double>(0.1f)));
    ASSERT_EQ(Call("Poke", {1, 0, 1e300, FLOAT}), 0);
    EXPECT_EQ(Bytes(1), "\x7f\x80\0\0"s);
}

TEST_F(MemBlockTest, StringsArePokedWithTheirZeroAndPeekedAsText) {
    ASSERT_EQ(Call("AllocMem", {1, 4}), 0);
    EXPECT_EQ(Call("Poke", {1, 0, "abcd", STRING}), ERR_MEMRANGE);  // no room for the zero byte
    ASSERT_EQ(Call("Poke", {1, 0, "abc", STRING}), 0);
    EXPECT_EQ(Bytes(1), "abc\0"s);
    ASSERT_EQ(Call("Poke", {1, 1, "a\0b"s, STRING}), ERR_MEMRANGE);
    ASSERT_EQ(Call("Poke", {1, 0, "a\0b"s, STRING}), 0);  // the bytes go in as they are
    EXPECT_EQ(Bytes(1), "a\0b\0"s);

    Block(2, "AB\0CD\x01\tE\x80"s);
    EXPECT_EQ(One("Peek", {2, 0, STRING}), value("AB"));
    EXPECT_EQ(One("Peek", {2, 3, STRING}), value("CD"));   // a control byte ends the text
    EXPECT_EQ(One("Peek", {2, 6, STRING}), value("\tE"));  // so does a byte from 0x80 up
    EXPECT_EQ(One("Peek", {2, 3, STRING, 0}), value("CD"));
    EXPECT_EQ(One("Peek", {2, 1, STRING, 4}), value("B\0CD"s));  // a length takes the bytes as they are
    Block(3, "xyz");
    EXPECT_EQ(One("Peek", {3, 1, STRING}), value("yz"));  // the block's end ends the text
    EXPECT_EQ(Call("Peek", {3, 3, STRING}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {3, 1, STRING, 3}), ERR_MEMRANGE);
    EXPECT_EQ(Call("Peek", {3, 0, STRING, -1}), ERR_WRONGUSAGE);
}

// Every command that takes an offset and a count refuses ranges outside a 4-byte block, before it touches
// a byte. The sums are figured in 64 bits, so 0x7fffffff plus a count does not wrap into range.
TEST_F(MemBlockTest, RangesAreCheckedBeforeAnyByteIsTouched) {
    const double big = 0x7fffffff;
    struct row {
        const char *command;
        std::vector<value> args;
        int error;
    };
    Block(1, "\x01\x02\x03\x04");
    Block(2, "\x05\x06\x07\x08");
    for (const row &r : std::vector<row>{
             {"Poke", {1, 1, 7}, ERR_MEMRANGE},
             {"Poke", {1, big, 7, BYTE}, ERR_MEMRANGE},
             {"Poke", {1, -1, 7, BYTE}, ERR_MEMRANGE},
             {"Poke", {1, 4294967296.0, 7, BYTE}, ERR_MEMRANGE},  // not wrapped to offset 0
             {"Poke", {1, big, "x", STRING}, ERR_MEMRANGE},
             {"Poke", {1, 0, 7, 2}, ERR_WRONGUSAGE},
             {"Peek", {1, big}, ERR_MEMRANGE},
             {"Peek", {1, 3, SHORT}, ERR_MEMRANGE},
             {"Peek", {1, 1, DOUBLE}, ERR_MEMRANGE},
             {"Peek", {1, 1, STRING, big}, ERR_MEMRANGE},
             {"Peek", {1, big, STRING, 1}, ERR_MEMRANGE},
             {"FillMem", {1, 9, 5}, ERR_MEMRANGE},
             {"FillMem", {1, 9, 1, big}, ERR_MEMRANGE},
             {"FillMem", {1, 9, big, big}, ERR_MEMRANGE},
             {"FillMem", {1, 9, 1, -1}, ERR_MEMRANGE},
             {"CopyMem", {1, 2, 1, big}, ERR_MEMRANGE},
             {"CopyMem", {1, 2, 1, 0, big}, ERR_MEMRANGE},
             {"CopyMem", {1, 2, big, 1, 1}, ERR_MEMRANGE},
             {"CopyMem", {1, 2, 1, -1}, ERR_MEMRANGE},
             {"GetMemPointer", {1, big}, ERR_WRONGUSAGE},
             {"GetMemPointer", {1, 4}, ERR_WRONGUSAGE},
             {"GetMemPointer", {1, -1}, ERR_WRONGUSAGE},
             {"GetMemString", {1, big}, ERR_WRONGUSAGE},
             {"GetMemString", {1, 1, big}, ERR_WRONGUSAGE},
             {"GetMemString", {1, 0, -1}, ERR_WRONGUSAGE},
             {"DumpMem", {1, 1, big}, ERR_MEMRANGE},
             {"DumpMem", {1, big, 1}, ERR_MEMRANGE},
             {"DumpMem", {1, 0, -1}, ERR_WRONGUSAGE},
             {"MemToTable", {1, BYTE, value::Table({{"offset", big}})}, ERR_MEMRANGE},
             {"MemToTable", {1, BYTE, value::Table({{"offset", 1}, {"items", big}})}, ERR_MEMRANGE},
             {"MemToTable", {1, INTEGER, value::Table({{"offset", 1}})}, ERR_MEMRANGE},
             {"MemToTable", {1, BYTE, value::Table({{"offset", -1}})}, ERR_WRONGUSAGE},
             {"TableToMem", {value::Array({1}), 1, BYTE, value::Table({{"offset", big}})}, ERR_MEMRANGE},
             {"TableToMem", {value::Array({1}), 1, INTEGER, value::Table({{"offset", 1}})}, ERR_MEMRANGE},
             {"TableToMem", {value::Array({1}), 1, BYTE, value::Table({{"offset", -1}})}, ERR_WRONGUSAGE},
         }) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(Call(r.command, r.args), r.error);
        EXPECT_EQ(Bytes(1), "\x01\x02\x03\x04");
        EXPECT_EQ(Bytes(2), "\x05\x06\x07\x08");
    }
}

TEST_F(MemBlockTest, FillMemWritesBigEndianCopies) {
    ASSERT_EQ(Call("AllocMem", {1, 8}), 0);
    ASSERT_EQ(Call("FillMem", {1, 0x1FF, 8}), 0);  // BYTE takes the low 8 bits
    EXPECT_EQ(Bytes(1), "\xff\xff\xff\xff\xff\xff\xff\xff");
    ASSERT_EQ(Call("FillMem", {1, 0x1234, 4, 2, SHORT}), 0);
    EXPECT_EQ(Bytes(1), "\xff\xff\x12\x34\x12\x34\xff\xff");
    ASSERT_EQ(Call("FillMem", {1, 0x01020304, 4, 4, INTEGER}), 0);
    EXPECT_EQ(Bytes(1), "\xff\xff\x12\x34\x01\x02\x03\x04");
    EXPECT_EQ(Call("FillMem", {1, 0, 3, 0, SHORT}), ERR_WRONGUSAGE);  // odd count
    EXPECT_EQ(Call("FillMem", {1, 0, 2, 1, SHORT}), ERR_WRONGUSAGE);  // odd offset
    EXPECT_EQ(Call("FillMem", {1, 0, 4, 2, INTEGER}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("FillMem", {1, 0, 4, 0, DOUBLE}), ERR_WRONGUSAGE);
    EXPECT_EQ(Bytes(1), "\xff\xff\x12\x34\x01\x02\x03\x04");
    // A count below 1 does nothing before anything else is looked at.
    EXPECT_EQ(Call("FillMem", {99, 0, 0}), 0);
    EXPECT_EQ(Call("CopyMem", {98, 99, -5}), 0);
}

TEST_F(MemBlockTest, CopyMemCopiesBetweenBlocksAndSharedMemory) {
    Block(1, "abcdef");
    Block(2, "UVWXYZ");
    ASSERT_EQ(Call("CopyMem", {1, 2, 3, 1, 2}), 0);
    EXPECT_EQ(Bytes(2), "UVbcdZ");
    EXPECT_EQ(Call("CopyMem", {1, 1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CopyMem", {1, 3, 1}), ERR_FINDMEMBLK);
    // A foreign block over the same bytes: the ranges overlap and are copied as if through a buffer.
    value pointer = One("GetMemPointer", {1, 1});
    ASSERT_EQ(Call("AllocMemFromPointer", {3, pointer, 5}), 0);
    ASSERT_EQ(Call("CopyMem", {1, 3, 4}), 0);
    EXPECT_EQ(Bytes(1), "aabcdf");
}

TEST_F(MemBlockTest, DumpMemPrintsRowsOfSixteen) {
    std::string bytes = "0123456789abcdef\x01\x7f\x80 ";
    Block(1, bytes);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Call("DumpMem", {1}), 0);
    ASSERT_EQ(Call("DumpMem", {1, 2, 17}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "00000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66 0123456789abcdef\n"
              "00000010: 01 7f 80 20 " +
                  std::string(12 * 3, ' ') +
                  "... \n"
                  "00000011: 7f 80 " +
                  std::string(14 * 3, ' ') + "..\n");
    ASSERT_EQ(Call("AllocMemFromPointer", {2, value::Pointer(bytes.data()), 0}), 0);
    EXPECT_EQ(Call("DumpMem", {2}), ERR_WRONGUSAGE);  // no count and no known size
}

TEST_F(MemBlockTest, MemToTableReadsItems) {
    Block(1, "\xff\xff\xff\xff\x01\x02\x80\x00"s);
    struct row {
        int type;
        value options;
        std::vector<value> items;
    };
    for (const row &r : std::vector<row>{
             {SHORT, {}, {65535, 65535, 0x0201, 0x80}},
             {SHORT, value::Table({{"signed", 1}}), {-1, -1, 0x0201, 0x80}},
             {SHORT, value::Table({{"endianswitch", 1}, {"signed", 1}}), {-1, -1, 0x0102, -32768}},
             {INTEGER, value::Table({{"signed", 1}}), {4294967295.0, 0x00800201}},  // INTEGER is unsigned
             {BYTE, value::Table({{"items", 3}, {"offset", 5}, {"signed", 1}}), {2, -128, 0}},
             {BYTE, value::Table({{"items", -1}}), {}},
         }) {
        std::vector<value> args{1, r.type};
        if (r.options.type == VT_TABLE) args.push_back(r.options);
        value table = One("MemToTable", args);
        ASSERT_EQ(table.type, VT_TABLE);
        std::vector<value> got;
        for (const auto &field : table.fields)
            got.push_back(field.second);
        EXPECT_EQ(got, r.items) << "type " << r.type;
    }
    ASSERT_EQ(Call("Poke", {1, 0, 1.5, DOUBLE, NATIVE}), 0);
    EXPECT_EQ(One("MemToTable", {1, DOUBLE}).fields.at(0).second, value(1.5));
    EXPECT_EQ(Call("MemToTable", {1, STRING}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MemToTable", {1, BYTE, 5}), ERR_TABEXPECTED);
    // "items" 0 counts the whole block, the offset not subtracted.
    EXPECT_EQ(Call("MemToTable", {1, BYTE, value::Table({{"offset", 1}})}), ERR_MEMRANGE);
    int dummy = 0;
    ASSERT_EQ(Call("AllocMemFromPointer", {2, value::Pointer(&dummy), 0}), 0);
    EXPECT_EQ(Call("MemToTable", {2, BYTE}), ERR_WRONGUSAGE);  // nothing to count in a block of unknown size
}

TEST_F(MemBlockTest, TableToMemWritesUntilTheFirstNil) {
    ASSERT_EQ(Call("AllocMem", {1, 6}), 0);
    ASSERT_EQ(Call("FillMem", {1, 0xAA, 6}), 0);
    ASSERT_EQ(Call("TableToMem", {value::Table({{1, 5}}), 1, BYTE}), 0);  // index 0 is nil: nothing
    EXPECT_EQ(Bytes(1), "\xaa\xaa\xaa\xaa\xaa\xaa");
    ASSERT_EQ(Call("TableToMem",
                   {value::Array({-1, 4294967297.0, "x", "7"}), 1, BYTE, value::Table({{"offset", 2}})}),
              0);
    EXPECT_EQ(Bytes(1), "\xaa\xaa\xff\x01\x00\x07"s);
    // Items that fit are written before the first that does not.
    EXPECT_EQ(Call("TableToMem", {value::Array({0x0102, 0x0304, 0x0506, 0x0708}), 1, SHORT}), ERR_MEMRANGE);
    EXPECT_EQ(Bytes(1), "\x02\x01\x04\x03\x06\x05"s);
    ASSERT_EQ(Call("TableToMem", {value::Array({0x0102}), 1, SHORT, value::Table({{"endianswitch", 1}})}), 0);
    EXPECT_EQ(Bytes(1).substr(0, 2), "\x01\x02");
    ASSERT_EQ(Call("TableToMem", {value::Array({0.1}), 1, FLOAT}), 0);
    EXPECT_EQ(One("Peek", {1, 0, FLOAT, NATIVE}), value(static_cast<double>(0.1f)));
    EXPECT_EQ(Call("TableToMem", {5, 1, BYTE}), ERR_TABEXPECTED);
    int dummy = 0;
    ASSERT_EQ(Call("AllocMemFromPointer", {2, value::Pointer(&dummy), 0}), 0);
    EXPECT_EQ(Call("TableToMem", {value::Array({1}), 2, BYTE}), ERR_MEMRANGE);  // unknown size takes nothing
    EXPECT_EQ(dummy, 0);
}

TEST_F(MemBlockTest, BlocksByNumberAndAutomaticIds) {
    value automatic = One("AllocMem", {value::Nil(), 4});
    ASSERT_EQ(automatic.type, VT_LIGHTUSERDATA);
    ASSERT_EQ(Call("Poke", {automatic, 0, 0x01020304}), 0);
    EXPECT_EQ(One("Peek", {automatic, 0}), value(0x01020304));
    std::vector<value> none;
    ASSERT_EQ(Call("AllocMem", {0, 2}, &none), 0);  // 0 is a number like any other
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(Bytes(0).size(), 2u);
    ASSERT_EQ(Call("AllocMem", {7, 2}), 0);
    ASSERT_EQ(Call("AllocMem", {7, 3}), 0);  // the old block 7 is freed
    EXPECT_EQ(Bytes(7).size(), 3u);
    EXPECT_EQ(CountObjectsOfType(OBJECT_MEMORY), 3);
    // A failed allocation leaves no block, and the one it replaced is gone.
    EXPECT_EQ(Call("AllocMem", {7, 0}), ERR_MEM);
    EXPECT_EQ(Call("AllocMem", {8, -1}), ERR_MEM);
    EXPECT_EQ(Call("FreeMem", {7}), ERR_FINDMEMBLK);
    EXPECT_EQ(Message(ERR_FINDMEMBLK), "Could not find memory block 7!");
    ASSERT_EQ(Call("FreeMem", {automatic}), 0);
    EXPECT_EQ(Call("Peek", {automatic, 0}), ERR_FINDARRAY);
    EXPECT_EQ(CountObjectsOfType(OBJECT_MEMORY), 1);
}

TEST_F(MemBlockTest, ForeignMemoryStaysTheCallers) {
    char bytes[8] = "memory!";
    value pointer = value::Pointer(bytes);
    ASSERT_EQ(Call("AllocMemFromPointer", {1, pointer, 7}), 0);
    EXPECT_EQ(Bytes(1), "memory!");
    ASSERT_EQ(Call("Poke", {1, 0, 'M', BYTE}), 0);
    EXPECT_EQ(bytes[0], 'M');
    EXPECT_EQ(One("GetMemPointer", {1, 2}), value::Pointer(bytes + 2));
    EXPECT_EQ(One("GetMemString", {1, 2, 3}), value("mor"));
    // Size 0: nothing is checked, but a string needs a length.
    ASSERT_EQ(Call("AllocMemFromPointer", {2, pointer, 0}), 0);
    EXPECT_EQ(One("Peek", {2, 5, STRING}), value("y!"));
    EXPECT_EQ(One("GetMemString", {2, 6, 1}), value("!"));
    EXPECT_EQ(Call("GetMemString", {2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("AllocMemFromPointer", {3, pointer, -1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("AllocMemFromPointer", {3, 5, 1}), ERR_UDEXPECTED);
    // Freeing the blocks leaves the caller's memory alone (a free of it would be reported by the sanitizer).
    ASSERT_EQ(Call("FreeMem", {1}), 0);
    ASSERT_EQ(Call("FreeMem", {2}), 0);
    EXPECT_STREQ(bytes, "Memory!");
}

TEST_F(MemBlockTest, RegistersConstantsAndTheCommandTable) {
    double n = -1;
    ASSERT_EQ(FindConstant(vm, "littleendian", nullptr, &n), 1);
    EXPECT_EQ(n, 2);
    ASSERT_EQ(FindConstant(vm, "bigendian", nullptr, &n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(FindCommandName("allocmemfromvirtualfile"), "AllocMemFromVirtualFile");
}

}  // namespace
}  // namespace qv
