// Bitmaps with no display adapter installed: every bitmap is a software buffer.
#include "graphics/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

TEST(Bitmap, RowSizesFollowTheLayouts) {
    struct row {
        int32_t width;
        long pixelbytes, stride, alphabytes, maskbytes, friendmaskbytes;
    };
    // Pixel rows pad to 4 pixels of 4 bytes; alpha rows to 4 bytes; mask rows to 16 bits, and a mask made
    // for a pixel bitmap covers its padded row.
    const row rows[] = {
        {1, 16, 4, 4, 2, 2},    {5, 32, 8, 8, 2, 2},     {16, 64, 16, 16, 2, 2},
        {17, 80, 20, 20, 4, 4}, {29, 128, 32, 32, 4, 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.width);
        bitmapinfo *pixels = AllocPixelBitMap(r.width, 3, 0, nullptr);
        bitmapinfo *alpha = AllocAlphaBitMap(r.width, 3, 1, nullptr, 0);
        bitmapinfo *mask = AllocMaskBitMap(nullptr, r.width, 3, 1, nullptr, 0);
        bitmapinfo *friendmask = AllocMaskBitMap(pixels, r.width, 3, 1, nullptr, 0);
        ASSERT_TRUE(pixels && alpha && mask && friendmask);
        EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_BYTESPERROW), r.pixelbytes);
        EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_ROWPIXELS), r.stride);
        EXPECT_EQ(QueryBitMapAttr(alpha, BMATTR_BYTESPERROW), r.alphabytes);
        EXPECT_EQ(QueryBitMapAttr(mask, BMATTR_PLANEBYTESPERROW), r.maskbytes);
        EXPECT_EQ(QueryBitMapAttr(friendmask, BMATTR_PLANEBYTESPERROW), r.friendmaskbytes);
        EXPECT_EQ(AlphaBytesPerRow(r.width), r.alphabytes);
        EXPECT_EQ(MaskBytesPerRow(r.width), r.maskbytes);

        bitmaplockinfo lock{};
        ASSERT_TRUE(LockBitMapPixels(pixels, 0, &lock));
        EXPECT_EQ(lock.rowstride, r.stride);
        EXPECT_EQ(lock.width, r.width);
        EXPECT_EQ(lock.height, 3);
        EXPECT_EQ(lock.pixelformat, PIXFMT_BGRA32);
        EXPECT_EQ(lock.bytesperpixel, 4);
        // The whole padded buffer is ours to write (ASan checks the last byte).
        static_cast<uint8_t *>(lock.pixels)[r.pixelbytes * 3 - 1] = 1;
        UnlockBitMapPixels(&lock);

        // Cleared planes are zero to the end of the padding.
        auto *a = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(alpha, BMATTR_ALPHAMEMORY));
        auto *m = reinterpret_cast<const uint8_t *>(QueryBitMapAttr(mask, BMATTR_MASKMEMORY));
        EXPECT_EQ(std::vector<uint8_t>(a, a + r.alphabytes * 3), std::vector<uint8_t>(r.alphabytes * 3, 0));
        EXPECT_EQ(std::vector<uint8_t>(m, m + r.maskbytes * 3), std::vector<uint8_t>(r.maskbytes * 3, 0));

        FreeMaskBitMap(friendmask);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        FreePixelBitMap(pixels);
    }
}

TEST(Bitmap, SizesThatCannotBeAllocatedFailCleanly) {
    // 2^31 bytes: 32768 x 16384 pixels of 4 bytes, an alpha plane of 65536 x 32768, a mask of 2^22 x 4096.
    EXPECT_EQ(AllocPixelBitMap(32768, 16384, 0, nullptr), nullptr);
    EXPECT_EQ(AllocPixelBuffer(32768, 16384, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(65536, 32768, 0, nullptr, 0), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, 1 << 22, 4096, 0, nullptr, 0), nullptr);
    // Products that overflow 32 bits must not wrap to a small buffer.
    EXPECT_EQ(AllocPixelBitMap(INT32_MAX, INT32_MAX, 0, nullptr), nullptr);
    EXPECT_EQ(AllocPixelBitMap(65536, 65537, 0, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(INT32_MAX, 3, 0, nullptr, 0), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, INT32_MAX, INT32_MAX, 1, nullptr, 0), nullptr);
    // Negative and empty sizes.
    EXPECT_EQ(AllocPixelBitMap(-4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocPixelBitMap(4, -4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocPixelBitMap(0, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(-1, 4, 0, nullptr, 0), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, 8, -1, 0, nullptr, 0), nullptr);
    // Wrapped memory whose rows are too short for the width.
    uint8_t memory[64];
    EXPECT_EQ(AllocAlphaBitMap(9, 2, 0, memory, 8), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, 17, 2, 0, memory, 2), nullptr);
}

TEST(Bitmap, SoftwareDefaults) {
    ASSERT_EQ(GetDisplayAdapter(), nullptr);
    EXPECT_EQ(GetScreenDepth(), 32);
    for (uint32_t bit = 1; bit <= 0x400; bit <<= 1)
        EXPECT_EQ(QueryVideoCaps(bit), 0u) << bit;
    EXPECT_EQ(BeginHardwareDoubleBuffer(), 0);
    EXPECT_EQ(FlipHardwareDoubleBuffer(), 0);
    EXPECT_EQ(EndHardwareDoubleBuffer(), 0);

    int32_t transparent = -1, video = -1;
    bitmapdatainfo *data = AllocPixelBuffer(5, 2, BMF_TRANSPARENT | BMF_VIDEO, &transparent, &video, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(transparent, 1);
    EXPECT_EQ(video, 0);  // this platform has no video memory: flag 8 falls back to main memory
    EXPECT_EQ(data->pixelformat, PIXFMT_BGRA32);
    EXPECT_EQ(data->bytesperrow, 32);
    FreePixelBuffer(data);

    bitmapinfo *bitmap = AllocPixelBitMap(5, 2, BMF_TRANSPARENT | BMF_VIDEO, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->kind, BITMAP_PIXELS);
    EXPECT_EQ(bitmap->transparent, 1);
    EXPECT_EQ(bitmap->hardware, 0);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_WIDTH), 5);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_HEIGHT), 2);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_SOFTWAREHARDWARE), 0);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_PIXELFORMAT), PIXFMT_BGRA32);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_HANDLE), reinterpret_cast<intptr_t>(GetBitMapHandle(bitmap)));
    EXPECT_EQ(QueryBitMapAttr(nullptr, BMATTR_WIDTH), 0);
    EXPECT_EQ(GetBitMapDataSize(bitmap->handle, 0), 5);
    EXPECT_EQ(GetBitMapDataSize(bitmap->handle, 1), 2);
    EXPECT_EQ(GetBitMapDataSize(bitmap->handle, 2), 0);

    // The platform's answers for a software buffer.
    EXPECT_EQ(GetPlatformBitMapAttr(bitmap, 13), 8);
    EXPECT_EQ(GetPlatformBitMapAttr(bitmap, 21), PIXFMT_BGRA32);
    EXPECT_EQ(GetPlatformBitMapAttr(bitmap, 23), QueryBitMapAttr(bitmap, BMATTR_PIXELMEMORY));
    EXPECT_NE(GetPlatformBitMapAttr(bitmap, 23), 0);
    for (int32_t other : {0, 1, 6, 7, 12, 22, 24, -1})
        EXPECT_EQ(GetPlatformBitMapAttr(bitmap, other), 0) << other;
    FreePixelBitMap(bitmap);
    FreePixelBitMap(nullptr);
    FreeAlphaBitMap(nullptr);
}

TEST(Bitmap, PlaneLocks) {
    bitmapinfo *alpha = AllocAlphaBitMap(6, 2, 1, nullptr, 0);
    ASSERT_NE(alpha, nullptr);
    bitmaplockinfo lock;
    std::memset(&lock, 0x5A, sizeof lock);
    const bitmaplockinfo sentinel = lock;
    ASSERT_TRUE(LockBitMapPixels(alpha, LOCKF_READ, &lock));
    // Only pixels, row stride, lock handle and plane flag are filled.
    EXPECT_EQ(lock.pixels, reinterpret_cast<void *>(QueryBitMapAttr(alpha, BMATTR_ALPHAMEMORY)));
    EXPECT_EQ(lock.rowstride, 8);
    EXPECT_EQ(lock.lockhandle, 1u);
    EXPECT_EQ(lock.planeflag, 1);
    EXPECT_EQ(lock.width, sentinel.width);
    EXPECT_EQ(lock.height, sentinel.height);
    EXPECT_EQ(lock.pixelformat, sentinel.pixelformat);
    EXPECT_EQ(lock.bytesperpixel, sentinel.bytesperpixel);
    UnlockBitMapPixels(&lock);

    // A bare data record of a plane reports the plane format.
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 20, 3, 0, nullptr, 0);
    ASSERT_TRUE(LockBitMapPixels(mask->handle, LOCKF_DATA, &lock));
    EXPECT_EQ(lock.pixelformat, PIXFMT_MASK1);
    EXPECT_EQ(lock.bytesperpixel, 1);
    EXPECT_EQ(lock.rowstride, 4);
    EXPECT_EQ(lock.width, 20);
    EXPECT_EQ(lock.height, 3);
    EXPECT_EQ(lock.planeflag, 1);
    UnlockBitMapPixels(&lock);
    ASSERT_TRUE(LockBitMapPixels(alpha->handle, LOCKF_DATA, &lock));
    EXPECT_EQ(lock.pixelformat, PIXFMT_ALPHA8);

    EXPECT_FALSE(LockBitMapPixels(nullptr, 0, &lock));
    EXPECT_EQ(lock.lockhandle, 0u);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
}

TEST(Bitmap, WrappedMemoryIsNeverFreedNorLocked) {
    // ASan reports a free of this stack memory, so freeing the plane proves the memory stays the caller's.
    uint8_t memory[3 * 12] = {};
    bitmapinfo *alpha = AllocAlphaBitMap(10, 3, 0, memory, 12);
    bitmapinfo *mask = AllocMaskBitMap(nullptr, 30, 3, 0, memory, 4);
    ASSERT_TRUE(alpha && mask);
    EXPECT_EQ(QueryBitMapAttr(alpha, BMATTR_ALPHAMEMORY), reinterpret_cast<intptr_t>(memory));
    EXPECT_EQ(QueryBitMapAttr(alpha, BMATTR_BYTESPERROW), 12);
    EXPECT_EQ(QueryBitMapAttr(mask, BMATTR_PLANEBYTESPERROW), 4);
    EXPECT_EQ(static_cast<bitmapdatainfo *>(mask->handle)->foreign, 1);
    // A wrapped mask still knows its size.
    EXPECT_EQ(GetBitMapDataSize(mask->handle, 0), 30);
    EXPECT_EQ(GetBitMapDataSize(mask->handle, 1), 3);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);

    // A pixel buffer around foreign memory cannot be locked in software.
    bitmapdatainfo foreign{BITMAP_PIXELS, 2, 2, memory, 8, 4, PIXFMT_BGRA32, 1};
    bitmaplockinfo lock{};
    EXPECT_EQ(LockPixelBuffer(&foreign, &lock), 0);
    EXPECT_EQ(lock.lockhandle, 0u);
    EXPECT_EQ(LockPixelBuffer(nullptr, &lock), 0);
}

TEST(Bitmap, ReadLockedPixelInEveryFormat) {
    const uint32_t colour = 0x80FF8040;
    for (int32_t format = 0; format <= 13; format++) {
        SCOPED_TRACE(format);
        int32_t bpp = GetFormatBytesPerPixel(format);
        std::vector<uint8_t> pixels(size_t(bpp) * 4 * 3, 0);
        uint32_t value = RGBToPixel(colour, format, 1);
        uint8_t *at = &pixels[(size_t(2) * 4 + 1) * bpp];  // (1, 2) with a stride of 4
        if (bpp == 3) {
            at[0] = uint8_t(value >> 16), at[1] = uint8_t(value >> 8), at[2] = uint8_t(value);
        } else {
            std::memcpy(at, &value, bpp);
        }
        bitmaplockinfo lock{pixels.data(), 1, format, bpp, 4, 4, 3, 0};
        EXPECT_EQ(ReadLockedPixel(&lock, 1, 2), PixelToRGB(value, format, 0));
        EXPECT_EQ(ReadLockedPixel(&lock, 1, 2) & 0xFF000000, 0u);
    }
    // 24-bit formats by their memory bytes.
    uint8_t rgb[3] = {0xFF, 0x80, 0x40}, bgr[3] = {0x40, 0x80, 0xFF};
    bitmaplockinfo lock8{rgb, 1, 8, 3, 1, 1, 1, 0}, lock9{bgr, 1, 9, 3, 1, 1, 1, 0};
    EXPECT_EQ(ReadLockedPixel(&lock8, 0, 0), 0xFF8040u);
    EXPECT_EQ(ReadLockedPixel(&lock9, 0, 0), 0xFF8040u);
    uint32_t word = 0xFFFFFFFF;
    bitmaplockinfo plane{&word, 1, 14, 1, 4, 4, 1, 1};
    EXPECT_EQ(ReadLockedPixel(&plane, 0, 0), 0u);
}

TEST(Bitmap, AdapterColoursWithoutAnAdapter) {
    EXPECT_EQ(ToAdapterColor(0x80123456, 0), 0x80123456u);
    EXPECT_EQ(ToAdapterColor(0x00123456, 1), 0xFF123456u);
    EXPECT_EQ(ToAdapterColor(0x80123456, 1), 0x7F123456u);
    EXPECT_EQ(ToAdapterColor(0xFF000000, 1), 0x00000000u);
}

}  // namespace
}  // namespace qv
