// Strings built in place: the buffer's bytes become the string without a copy, equal bytes still give the
// one string of the table, and every block's size is accounted (the fixture checks the allocator after
// each test, and CloseVm frees what the table holds).
#include "kernel/vm/stringbuffer.h"

#include <cstring>
#include <string>

#include "tests/kernel/vm/api_test.h"

namespace qv::apitest {
namespace {

using StringBufferTest = VmTest;

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

TEST_F(StringBufferTest, BufferBecomesTheString) {
    struct row {
        size_t capacity, filled, pushed;  // pushed: the length asked for (more than the capacity is cut)
    };
    const row rows[] = {
        {12, 12, 12},  // used whole: the buffer is the string's text
        {100000, 100000, 100000},
        {100000, 70001, 70001},  // the rest is given back
        {5, 5, 9},               // at most the capacity
        {16, 0, 0},              // the empty string
    };
    for (const row &r : rows) {
        char *buffer = NewStringBuffer(vm, r.capacity);
        ASSERT_NE(buffer, nullptr);
        std::string bytes = Pattern(r.filled);
        std::memcpy(buffer, bytes.data(), bytes.size());
        PushStringBuffer(vm, buffer, r.pushed);
        ASSERT_EQ(GetStringLength(vm, -1), r.filled) << r.capacity;
        const char *text = GetStringValue(vm, -1);
        EXPECT_EQ(std::string(text, r.filled), bytes) << r.capacity;
        EXPECT_EQ(text[r.filled], '\0') << r.capacity;
        if (r.filled == r.capacity && r.filled > 0) {
            EXPECT_EQ(text, buffer) << "copied";
        }
        // The table finds the string by its bytes.
        PushByteString(vm, bytes.data(), bytes.size());
        EXPECT_EQ(GetStringValue(vm, -1), text) << r.capacity;
    }
    SetStackTop(vm, 0);
    SetCollectorThreshold(vm, 0);
}

TEST_F(StringBufferTest, BytesAlreadyAStringGiveThatString) {
    for (const std::string &bytes : {std::string("hello"), Pattern(40000)}) {
        PushByteString(vm, bytes.data(), bytes.size());
        const char *existing = GetStringValue(vm, -1);
        char *buffer = NewStringBuffer(vm, bytes.size() + 100);
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer, bytes.data(), bytes.size());
        PushStringBuffer(vm, buffer, bytes.size());
        EXPECT_EQ(GetStringValue(vm, -1), existing) << bytes.size();
    }
}

TEST_F(StringBufferTest, ResizingKeepsTheBytesAndFailsSoftly) {
    char *buffer = ResizeStringBuffer(vm, nullptr, 4);
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, "abcd", 4);
    buffer = ResizeStringBuffer(vm, buffer, 300000);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Out of memory: NULL and no error raised; the buffer stays as it was.
    allocator.FailAfter(1);
    EXPECT_EQ(ResizeStringBuffer(vm, buffer, 600000), nullptr);
    allocator.FailAfter(1);
    EXPECT_EQ(NewStringBuffer(vm, 100000), nullptr);
    EXPECT_EQ(NewStringBuffer(vm, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    FreeStringBuffer(vm, buffer);
    FreeStringBuffer(vm, nullptr);
}

}  // namespace
}  // namespace qv::apitest
