// Bitmaps with a fake display adapter installed: its call log is the oracle for delegation.
#include "graphics/adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

// The fake's bitmaps are real memory so that locks hand out usable pixels.
struct fakebitmap {
    int32_t kind, width, height, bytesperrow;
    std::vector<uint8_t> memory;
};

struct fakestate {
    std::vector<std::string> log;
    bool failalloc = false, faillock = false;
    int live = 0;
} fake;

void Log(const std::string &line) {
    fake.log.push_back(line);
}

std::string Tags(const adaptertaginfo *tags) {
    std::string s;
    for (; tags && tags->tag; tags++)
        s += " " + std::to_string(tags->tag);
    return s;
}

void *FakeAlloc(int32_t kind, int32_t width, int32_t height, int32_t clear, const adaptertaginfo *tags) {
    Log("alloc " + std::to_string(kind) + " " + std::to_string(width) + "x" + std::to_string(height) +
        " clear " + std::to_string(clear) + " tags" + Tags(tags));
    if (fake.failalloc) return nullptr;
    fake.live++;
    int32_t bpr = width * 4;
    return new fakebitmap{kind, width, height, bpr, std::vector<uint8_t>(size_t(bpr) * height)};
}

void FakeFree(void *handle) {
    Log("free " + std::to_string(static_cast<fakebitmap *>(handle)->kind));
    fake.live--;
    delete static_cast<fakebitmap *>(handle);
}

void *FakeLock(void *handle, int32_t readonly, adapterlockinfo *lock, void *) {
    auto *b = static_cast<fakebitmap *>(handle);
    Log("lock " + std::to_string(b->kind) + " read " + std::to_string(readonly));
    if (fake.faillock) return nullptr;
    *lock = {b->memory.data(), b->width, b->width, b->height};
    return b;
}

void FakeUnlock(void *lock) {
    Log("unlock " + std::to_string(static_cast<fakebitmap *>(lock)->kind));
}

intptr_t FakeAttr(void *handle, int32_t attribute, void *) {
    auto *b = static_cast<fakebitmap *>(handle);
    Log("attr " + std::to_string(attribute));
    return attribute == 0 ? b->width : attribute == 1 ? b->height : b->bytesperrow;
}

void *FakeAllocVideo(int32_t width, int32_t height, int32_t flags, const adaptertaginfo *tags) {
    Log("allocvideo " + std::to_string(width) + "x" + std::to_string(height) + " flags " +
        std::to_string(flags) + " tags" + Tags(tags));
    if (fake.failalloc) return nullptr;
    fake.live++;
    return new fakebitmap{0, width, height, width * 4, {}};
}

void FakeFreeVideo(void *handle) {
    Log("freevideo");
    fake.live--;
    delete static_cast<fakebitmap *>(handle);
}

int32_t FakeMethod(void *, int32_t method, int32_t value, intptr_t argument) {
    Log("method " + std::to_string(method) + " " + std::to_string(value) + " " + std::to_string(argument));
    return 1;
}

class FakeAdapter : public ::testing::Test {
  protected:
    displayadapterinfo table{};

    void SetUp() override {
        fake = fakestate{};
        table.pixelformat = PIXFMT_ARGB32;
        table.AllocVideoBitMap = FakeAllocVideo;
        table.FreeVideoBitMap = FakeFreeVideo;
        table.DoVideoBitMapMethod = FakeMethod;
        table.AllocBitMap = FakeAlloc;
        table.FreeBitMap = FakeFree;
        table.LockBitMap = FakeLock;
        table.UnLockBitMap = FakeUnlock;
        table.GetBitMapAttr = FakeAttr;
    }
    void Install(uint32_t flags) {
        table.flags = flags;
        InstallDisplayAdapter(&table);
    }
    void TearDown() override {
        UninstallDisplayAdapter();
        EXPECT_EQ(fake.live, 0) << "adapter bitmaps leaked";
    }
    std::vector<std::string> TakeLog() { return std::exchange(fake.log, {}); }
};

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
    fake.failalloc = true;
    EXPECT_EQ(AllocPixelBitMap(4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(AllocAlphaBitMap(4, 4, 0, nullptr, 0), nullptr);
    EXPECT_EQ(AllocMaskBitMap(nullptr, 4, 4, 0, nullptr, 0), nullptr);
    fake.failalloc = false;

    bitmapinfo *pixels = AllocPixelBitMap(4, 4, 0, nullptr);
    fake.faillock = true;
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
