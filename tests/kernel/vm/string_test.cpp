#include "kernel/vm/string.h"

#include <string>

#include "kernel/vm/collector.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

using StringTest = VmTest;

TEST_F(StringTest, EqualBytesGiveOneObject) {
    stringinfo *a = StringOf(PushString(vm, "abc"));
    EXPECT_EQ(StringOf(PushBytes(vm, "abcdef", 3)), a);
    stringinfo *a0 = StringOf(PushBytes(vm, "a\0", 2));
    stringinfo *plain = StringOf(PushString(vm, "a"));
    EXPECT_NE(a0, plain);
    EXPECT_EQ(a0->length, 2u);
    EXPECT_EQ(StringText(a0)[2], '\0');
    stringinfo *empty = StringOf(PushString(vm, ""));
    EXPECT_EQ(empty->hash, 0u);
    EXPECT_EQ(StringOf(PushBytes(vm, "xyz", 0)), empty);
}

TEST_F(StringTest, LongStringsHashAbout32Bytes) {
    // 64 bytes: every third byte from the end is hashed (indexes 63, 60, ...), so index 62 is not.
    std::string s(64, 'a');
    std::string unsampled = s, sampled = s;
    unsampled[62] = 'b';
    sampled[60] = 'b';
    EXPECT_EQ(HashBytes(s.data(), 64), HashBytes(unsampled.data(), 64));
    EXPECT_NE(HashBytes(s.data(), 64), HashBytes(sampled.data(), 64));
    // Short strings hash every byte.
    EXPECT_NE(HashBytes("ab", 2), HashBytes("ba", 2));
}

// The hash of two pieces joined, taken without joining them, for every split of texts short and long.
TEST_F(StringTest, JoinedHashIsTheHashOfTheJoinedBytes) {
    std::string text;
    for (int i = 0; i < 100; i++)
        text += static_cast<char>('a' + i * 7 % 26);
    for (size_t length : {0u, 1u, 2u, 4u, 9u, 15u, 31u, 32u, 63u, 64u, 100u}) {
        for (size_t split = 0; split <= length; split++) {
            // Separate blocks, each followed by a byte that is not the other piece's first.
            std::string a = text.substr(0, split) + '#', b = text.substr(split, length - split) + '#';
            EXPECT_EQ(HashJoinedBytes(a.data(), split, b.data(), length - split),
                      HashBytes(text.data(), length))
                << length << " bytes split at " << split;
        }
    }
}

TEST_F(StringTest, TableGrowsAtThe33rdString) {
    stringtableinfo *st = &g->strings;
    ASSERT_EQ(st->count, 24u);
    ASSERT_EQ(st->size, 32);
    for (int i = 0; i < 8; i++)
        PushString(vm, ("s" + std::to_string(i)).c_str());
    EXPECT_EQ(st->count, 32u);
    EXPECT_EQ(st->size, 32);
    PushString(vm, "the 33rd");
    EXPECT_EQ(st->count, 33u);
    EXPECT_EQ(st->size, 64);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(StringOf(PushString(vm, ("s" + std::to_string(i)).c_str()))->length, 2u);
    EXPECT_EQ(st->count, 33u);
}

TEST_F(StringTest, CollectorHalvesASparseTable) {
    stringtableinfo *st = &g->strings;
    for (int i = 0; i < 600; i++)
        PushString(vm, ("garbage " + std::to_string(i)).c_str());
    EXPECT_EQ(st->size, 1024);
    Pop(vm, 600);
    RunCollector(vm);
    EXPECT_EQ(st->count, 24u);
    // Halved once per collection while more than 64 buckets hold fewer than a quarter of their count.
    int size = st->size;
    while (size > 64) {
        RunCollector(vm);
        EXPECT_EQ(st->size, size / 2);
        size /= 2;
    }
    RunCollector(vm);
    EXPECT_EQ(st->size, 64);
    EXPECT_EQ(StringOf(PushString(vm, "__index")), g->eventnames[0]);
}

TEST_F(StringTest, EmptyUserData) {
    userdatainfo *u = PushUserData(vm, 0);
    EXPECT_EQ(UserDataBlock(u), static_cast<void *>(reinterpret_cast<char *>(u) + sizeof(userdatainfo)));
    EXPECT_EQ(u->length, 0u);
    EXPECT_EQ(u->metatable, DefaultMetatable(vm));
    EXPECT_EQ(u->mark, MARK_FINALIZE);
    EXPECT_TRUE(OnList(g->userdata, u));
    EXPECT_FALSE(OnList(g->objects, u));
}

}  // namespace
}  // namespace qv
