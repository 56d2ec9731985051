#include "kernel/os/memory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
