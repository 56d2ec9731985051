// Bitmaps with a fake display adapter installed: its call log is the oracle for delegation.
#include "graphics/adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

using Log_t = std::vector<std::string>;

TEST_F(FakeAdapter, AdapterThatOwnsBitmapsGetsEveryAllocationLockAndFree) {
    Install(ADAPTERF_OWNSBITMAPS);
    uint8_t memory[64];
    bitmapinfo *pixels = AllocPixelBitMap(5, 2, BMF_VIDEO, nullptr);  // no video bitmaps: still the adapter's
    bitmapinfo *alpha = AllocAlphaBitMap(6, 2, 1, nullptr, 0);
    bitmapinfo *wrapped = AllocAlphaBitMap(6, 2, 0, memory, 8);
    bitmapinfo *mask = AllocMaskBitMap(pixels, 5, 2, 1, nullptr, 0);
    ASSERT_TRUE(pixels && alpha && wrapped && mask);
    EXPECT_EQ(TakeLog(), (Log_t{"alloc 0 5x2 clear 0 tags", "alloc 1 6x2 clear 1 tags",
                                "alloc 1 6x2 clear 0 tags 2 3", "alloc 2 5x2 clear 1 tags 1"}));

    bitmaplockinfo lock{};
    ASSERT_TRUE(LockBitMapPixels(pixels, LOCKF_READ, &lock));
    EXPECT_EQ(lock.pixelformat, PIXFMT_ARGB32);
    EXPECT_EQ(lock.bytesperpixel, 4);
    EXPECT_EQ(lock.rowstride, 5);
    EXPECT_EQ(lock.width, 5);
    EXPECT_EQ(lock.planeflag, 0);
    UnlockBitMapPixels(&lock);
    ASSERT_TRUE(LockBitMapPixels(mask, 0, &lock));
    UnlockBitMapPixels(&lock);
    ASSERT_TRUE(LockBitMapPixels(alpha->handle, LOCKF_DATA, &lock));
    UnlockBitMapPixels(&lock);
    EXPECT_EQ(TakeLog(),
              (Log_t{"lock 0 read 1", "unlock 0", "lock 2 read 0", "unlock 2", "lock 1 read 0", "unlock 1"}));

    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_BYTESPERROW), 20);
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_ROWPIXELS), 5);
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_PIXELFORMAT), PIXFMT_ARGB32);
    EXPECT_NE(QueryBitMapAttr(alpha, BMATTR_ALPHAMEMORY), 0);
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_WIDTH), 5);  // from the record: no call
    EXPECT_EQ(GetBitMapDataSize(pixels->handle, 1), 2);
    EXPECT_EQ(TakeLog(), (Log_t{"attr 2", "attr 2", "lock 1 read 0", "unlock 1", "attr 1"}));
    // Not a software buffer: the platform has nothing to say about it.
    EXPECT_EQ(GetPlatformBitMapAttr(pixels, BMATTR_PIXELMEMORY), 0);

    FreeMaskBitMap(mask);
    FreeAlphaBitMap(wrapped);
    FreeAlphaBitMap(alpha);
    FreePixelBitMap(pixels);
    EXPECT_EQ(TakeLog(), (Log_t{"free 2", "free 1", "free 1", "free 0"}));
}

TEST_F(FakeAdapter, FailuresReachTheCaller) {
    Install(ADAPTERF_OWNSBITMAPS);
    FakeState.failalloc = true;
    EXPECT_EQ(AllocPixelBitMap(4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(4, 4, 0, nullptr, 0), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, 4, 4, 0, nullptr, 0), nullptr);
    FakeState.failalloc = false;

    bitmapinfo *pixels = AllocPixelBitMap(4, 4, 0, nullptr);
    FakeState.faillock = true;
    bitmaplockinfo lock{};
    EXPECT_EQ(LockBitMapPixels(pixels, 0, &lock), 0);
    EXPECT_EQ(lock.lockhandle, 0u);
    UnlockBitMapPixels(&lock);  // nothing to unlock
    EXPECT_EQ(QueryBitMapAttr(pixels, BMATTR_ALPHAMEMORY), 0);
    TakeLog();
    FreePixelBitMap(pixels);
    EXPECT_EQ(TakeLog(), (Log_t{"free 0"}));
}

TEST_F(FakeAdapter, SixteenBitAdapterMakesTwoByteSoftwareBuffers) {
    table.pixelformat = PIXFMT_RGB565;
    Install(0);
    EXPECT_EQ(GetScreenDepth(), 16);
    for (auto [width, bytes, stride] : {std::tuple{1, 8, 4}, {4, 8, 4}, {5, 16, 8}}) {
        bitmapinfo *bitmap = AllocPixelBitMap(width, 2, 0, nullptr);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_PIXELFORMAT), PIXFMT_RGB565);
        EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_BYTESPERROW), bytes);
        bitmaplockinfo lock{};
        ASSERT_TRUE(LockBitMapPixels(bitmap, 0, &lock));
        EXPECT_EQ(lock.bytesperpixel, 2);
        EXPECT_EQ(lock.rowstride, stride);
        UnlockBitMapPixels(&lock);
        FreePixelBitMap(bitmap);
    }
    EXPECT_TRUE(TakeLog().empty()) << "an adapter that does not own bitmaps is not called";

    // A format the buffers cannot use leaves the default.
    table.pixelformat = 14;
    bitmapinfo *bitmap = AllocPixelBitMap(3, 1, 0, nullptr);
    EXPECT_EQ(QueryBitMapAttr(bitmap, BMATTR_PIXELFORMAT), PIXFMT_BGRA32);
    EXPECT_EQ(GetScreenDepth(), 32);
    FreePixelBitMap(bitmap);
}

TEST_F(FakeAdapter, VideoBitmaps) {
    table.drawcaps = 0x1 | 0x8 | 0x20;
    Install(ADAPTERF_VIDEOBITMAPS);
    EXPECT_EQ(QueryVideoCaps(0x7FF), 0x8u | 0x4u | 0x80u | 0x400u);

    int source = 0;
    bitmapinfo *video = AllocPixelBitMap(7, 3, BMF_VIDEO, &source);
    bitmapinfo *plain = AllocPixelBitMap(7, 3, 0, nullptr);  // without flag 8: a software buffer
    ASSERT_TRUE(video && plain);
    EXPECT_EQ(video->hardware, 1);
    EXPECT_EQ(plain->hardware, 0);
    EXPECT_EQ(TakeLog(), (Log_t{"allocvideo 7x3 flags 8 tags 1"}));
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_SOFTWAREHARDWARE), 0);
    // The handle is the adapter's: software attributes and locks do not read it.
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_BYTESPERROW), 0);
    EXPECT_EQ(GetPlatformBitMapAttr(video, BMATTR_ROWPIXELS), 0);
    bitmaplockinfo lock{};
    EXPECT_EQ(LockBitMapPixels(video, 0, &lock), 0);

    SetVideoBitMapTransparent(video, 42);
    SetVideoBitMapTransparent(video, 43);  // already transparent
    SetVideoBitMapTransparent(plain, 44);  // not a video bitmap
    EXPECT_EQ(video->transparent, 1);
    EXPECT_EQ(plain->transparent, 0);
    EXPECT_EQ(TakeLog(), (Log_t{"method 1 1 42"}));

    // Without a video-capable adapter a hardware bitmap counts as held in software.
    UninstallDisplayAdapter();
    EXPECT_EQ(QueryBitMapAttr(video, BMATTR_SOFTWAREHARDWARE), 1);
    Install(ADAPTERF_VIDEOBITMAPS);

    FreePixelBitMap(video);
    FreePixelBitMap(plain);
    EXPECT_EQ(TakeLog(), (Log_t{"freevideo"}));
}

TEST_F(FakeAdapter, ForeignCallingConventionCallsNothing) {
    table.callconv = ADAPTER_CALLCONV_FOREIGN;
    Install(ADAPTERF_OWNSBITMAPS | ADAPTERF_VIDEOBITMAPS);
    EXPECT_EQ(AllocPixelBitMap(4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocPixelBitMap(4, 4, BMF_VIDEO, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(4, 4, 0, nullptr, 0), nullptr);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(FakeAdapter, InvertedAlphaConvention) {
    Install(0);
    EXPECT_EQ(ToAdapterColor(0x80123456, 0), 0x80123456u);
    UninstallDisplayAdapter();
    Install(ADAPTERF_INVERTEDALPHA);
    EXPECT_EQ(ToAdapterColor(0x00123456, 0), 0xFF123456u);
    EXPECT_EQ(ToAdapterColor(0x80123456, 0), 0x7F123456u);
    EXPECT_EQ(ToAdapterColor(0xFF123456, 0), 0x00123456u);
}

TEST_F(FakeAdapter, DrawCapsMapping) {
    EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), 0u);  // not installed
    table.drawcaps = 0x3F;
    Install(ADAPTERF_DISPLAYVIDEOBITMAPS);
    EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), 0x20u | 0x4u | 0x10u | 0x40u | 0x80u | 0x200u | 0x400u);
    EXPECT_EQ(MapAdapterDrawCaps(0x1 | 0x2 | 0x100), 0u);  // never answered
    EXPECT_EQ(QueryVideoCaps(0xFFFF), 0u);                 // no video bitmaps offered
}

}  // namespace
}  // namespace qv
