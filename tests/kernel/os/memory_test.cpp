#include "kernel/os/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qv {
namespace {

TEST(Memory, SizeZeroGivesNothing) {
    EXPECT_EQ(AllocateMemory(0, 0), nullptr);
    EXPECT_EQ(AllocateMemory(0, 1), nullptr);
    FreeMemory(nullptr);
}

TEST(Memory, ClearFlagZeroFills) {
    auto *p = static_cast<unsigned char *>(AllocateMemory(4096, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; i++) ASSERT_EQ(p[i], 0) << i;
    FreeMemory(p);
}

// Large blocks: usable and zeroed over their whole size, on large-page boundaries from 4 MB up (whether or
// not the system then backs them with large pages), falling back to plain blocks below that.
TEST(Memory, LargeBlocks) {
    constexpr size_t kMB = size_t{1} << 20;
    for (size_t size : {size_t{100}, 4 * kMB, 4 * kMB + 1, 5 * kMB + 3, 1920 * 1080 * 4 + size_t{0}}) {
        auto *p = static_cast<unsigned char *>(AllocateLargeMemory(size, 1));
        ASSERT_NE(p, nullptr) << size;
        if (size >= 4 * kMB) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 * kMB), 0u) << size;
        }
        for (size_t i = 0; i < size; i += 4093)
            ASSERT_EQ(p[i], 0) << size << " at " << i;
        EXPECT_EQ(p[size - 1], 0);
        p[0] = p[size - 1] = 0xAB;
        FreeMemory(p);
    }
    EXPECT_EQ(AllocateLargeMemory(0, 0), nullptr);
    EXPECT_EQ(AllocateLargeMemory(~size_t{0} - 5, 0), nullptr);  // rounding up would wrap
    FailAllocationAfter(0);
    EXPECT_EQ(AllocateLargeMemory(8 * kMB, 0), nullptr);
    FailAllocationAfter(-1);
}

// Picture blocks: zero-filled whether asked or not where they are mapped, every byte usable, given back by
// the size they were mapped with; outside that range the large blocks above; an armed failure fails them.
TEST(Memory, PictureBlocks) {
    constexpr size_t kKB = size_t{1} << 10, kMB = kKB << 10;
    const struct {
        size_t size;
        bool mapped;
    } cases[] = {{100, false}, {256 * kKB - 1, false}, {256 * kKB, true}, {640 * 480 * 4 + 3, true},
                 {4 * kMB - 1, true}, {4 * kMB, false}};
    for (const auto &c : cases) {
        for (int clear : {0, 1}) {
            size_t mapped = 99;
            auto *p = static_cast<unsigned char *>(AllocatePictureMemory(c.size, clear, &mapped));
            ASSERT_NE(p, nullptr) << c.size;
            EXPECT_EQ(mapped, c.mapped ? c.size : 0) << c.size;
            if (c.mapped || clear) {
                for (size_t i = 0; i < c.size; i += 4093)
                    ASSERT_EQ(p[i], 0) << c.size << " at " << i;
            }
            p[0] = p[c.size - 1] = 0xAB;
            FreePictureMemory(p, mapped);
        }
    }
    FreePictureMemory(nullptr, 0);
    size_t mapped = 0;
    FailAllocationAfter(0);
    EXPECT_EQ(AllocatePictureMemory(kMB, 0, &mapped), nullptr);
    FailAllocationAfter(-1);
}

}  // namespace
}  // namespace qv
