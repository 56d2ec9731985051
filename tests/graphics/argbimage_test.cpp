#include "graphics/argbimage.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/bitmap.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

std::vector<uint32_t> Take(uint32_t *pixels, size_t count) {
    std::vector<uint32_t> v;
    if (pixels) v.assign(pixels, pixels + count);
    FreeMemory(pixels);
    return v;
}

TEST(ARGBImage, PixelsMaskAndAlphaTravelThroughABitmap) {
    // 3 x 2: the key colour 0x00FF00 twice, alpha bytes all different.
    const std::vector<uint32_t> px = {0x10FF0000, 0x2000FF00, 0x300000FF, 0x40FFFFFF, 0x0000FF00, 0xFF123456};
    bitmapinfo *bitmap, *mask, *alpha;
    ASSERT_EQ(CreateBitMapFromARGB(px.data(), 0x00FF00, 3, 2, 12, ARGBF_ALPHA, &bitmap, &mask, &alpha), 0);
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(alpha, nullptr);
    // Neither plane: opaque.
    EXPECT_EQ(
        Take(ExportBitMapARGB(bitmap, 0, 0, 3, 2, nullptr, nullptr, -1, 0, 0), 6),
        (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF00FF00, 0xFF123456}));
    // The mask as alpha, or as the colour over the keyed pixels.
    EXPECT_EQ(
        Take(ExportBitMapARGB(bitmap, 0, 0, 3, 2, mask, nullptr, -1, 1, 0), 6),
        (std::vector<uint32_t>{0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF, 0x0000FF00, 0xFF123456}));
    std::vector<uint32_t> coloured =
        Take(ExportBitMapARGB(bitmap, 0, 0, 3, 2, mask, nullptr, 0x777777, 0, 0), 6);
    ASSERT_EQ(coloured.size(), 6u);
    EXPECT_EQ(coloured[1], 0x777777u);
    EXPECT_EQ(coloured[4], 0x777777u);
    EXPECT_EQ(coloured[0] & 0xFFFFFF, 0xFF0000u);
    // The alpha channel's values, and the colour where they are 0; a sub-rectangle is addressed in place.
    EXPECT_EQ(Take(ExportBitMapARGB(bitmap, 1, 1, 2, 1, nullptr, alpha, 0xABCDEF, 0, 0), 2),
              (std::vector<uint32_t>{0x00ABCDEF, 0xFF123456}));
    EXPECT_EQ(Take(ExportBitMapARGB(bitmap, 0, 0, 3, 1, nullptr, alpha, -1, 0, 0), 3),
              (std::vector<uint32_t>{0x10FF0000, 0x2000FF00, 0x300000FF}));
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
    FreePixelBitMap(bitmap);
    EXPECT_EQ(ReadBitMapARGB(nullptr, 0, 0, 0, 0, 0), nullptr);
}

}  // namespace
}  // namespace qv
