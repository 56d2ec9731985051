// Video bitmaps made from pixel arrays, with the fake display adapter: what it receives is the oracle.
#include "graphics/videobitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "kernel/errorcodes.h"
#include "records/display.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

// The words the adapter's video bitmap holds.
std::vector<uint32_t> Words(bitmapinfo *bitmap) {
    const std::vector<uint8_t> &memory = FakeBitmap(bitmap)->memory;
    std::vector<uint32_t> words(memory.size() / 4);
    std::memcpy(words.data(), memory.data(), memory.size());
    return words;
}

// A 3 x 2 alpha plane of the bytes.
bitmapinfo *Plane(const std::vector<uint8_t> &bytes) {
    bitmapinfo *plane = AllocAlphaBitMap(3, 2, 0, nullptr, 0);
    bitmaplockinfo lock{};
    if (!plane || !LockBitMapPixels(plane, 0, &lock)) return plane;
    for (int j = 0; j < 2; j++)
        std::memcpy(static_cast<uint8_t *>(lock.pixels) + j * lock.rowstride, &bytes[j * 3], 3);
    UnlockBitMapPixels(&lock);
    return plane;
}

class PixelVideoBitmaps : public FakeAdapter {
  protected:
    int window = 0;
    displayarrayinfo display{};
    // 3 x 2 pixels in rows of 4: the fourth word of each row is not part of the picture.
    const std::vector<uint32_t> px = {0x10FF0000, 0x2000FF00, 0x300000FF, 0xDEADBEEF,
                                      0x40FFFFFF, 0x0000FF00, 0xFF123456, 0xDEADBEEF};
    void SetUp() override {
        FakeAdapter::SetUp();
        display.window = &window;
    }
};

TEST_F(PixelVideoBitmaps, TransparencyIsMergedIntoTheAlphaBytes) {
    Install(ADAPTERF_VIDEOBITMAPS);
    const std::vector<uint32_t> allkey(8, 0x77ABCDEF);
    const struct row {
        const char *what;
        const std::vector<uint32_t> *pixels;
        int32_t key, flags;
        bool plane;
        int32_t videoflags;
        std::vector<uint32_t> words;
    } rows[] = {
        {"every pixel is the key", &allkey, 0xABCDEF, 0, false, BMF_VIDEO | BMF_TRANSPARENT,
         std::vector<uint32_t>(6, 0x00ABCDEF)},
        {"colour key",
         &px,
         0x00FF00,
         0,
         false,
         BMF_VIDEO | BMF_TRANSPARENT,
         {0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF, 0x0000FF00, 0xFF123456}},
        {"no key: opaque",
         &px,
         -1,
         0,
         false,
         BMF_VIDEO,
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF00FF00, 0xFF123456}},
        {"alpha plane over a key",
         &px,
         0x00FF00,
         0,
         true,
         BMF_VIDEO | BMF_TRANSPARENT,
         {0x01FF0000, 0x0200FF00, 0x800000FF, 0xFEFFFFFF, 0xFF00FF00, 0x00123456}},
        {"as they are, with alpha",
         &px,
         0x00FF00,
         VIDEOPIX_ALPHA,
         true,
         BMF_VIDEO | BMF_TRANSPARENT,
         {0x10FF0000, 0x2000FF00, 0x300000FF, 0x40FFFFFF, 0x0000FF00, 0xFF123456}},
        {"as they are, opaque",
         &px,
         -1,
         4,
         false,
         BMF_VIDEO,
         {0x10FF0000, 0x2000FF00, 0x300000FF, 0x40FFFFFF, 0x0000FF00, 0xFF123456}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        bitmapinfo *plane = r.plane ? Plane({1, 2, 0x80, 0xFE, 0xFF, 0}) : nullptr;
        bitmapinfo *made = nullptr;
        int32_t fallback = -1;
        ASSERT_EQ(CreateVideoBitMapFromPixels(r.pixels->data(), r.key, 3, 2, 4, r.flags, &display, &made,
                                              &plane, &fallback),
                  0);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(fallback, 0);
        EXPECT_EQ(made->hardware, 1);
        EXPECT_EQ(made->transparent, (r.videoflags & BMF_TRANSPARENT) != 0);
        EXPECT_EQ(FakeBitmap(made)->flags, r.videoflags);
        ASSERT_EQ(FakeState.videotags.size(), 2u);
        EXPECT_EQ(FakeState.videotags[0],
                  (std::pair<int32_t, int64_t>{6, reinterpret_cast<intptr_t>(&window)}));
        EXPECT_EQ(FakeState.videotags[1].first, 1);
        EXPECT_EQ(Words(made), r.words);
        // A merged plane now lives in the video bitmap; one the pixels ignored stays the caller's.
        EXPECT_EQ(plane != nullptr, r.plane && r.flags != 0);
        FreeAlphaBitMap(plane);
        FreePixelBitMap(made);
    }
    // Pixels as they are in rows of exactly their width go to the adapter without a copy; no display, no
    // tag 6.
    bitmapinfo *made = nullptr;
    int32_t fallback = -1;
    ASSERT_EQ(CreateVideoBitMapFromPixels(px.data(), -1, 2, 1, 2, VIDEOPIX_ALPHA, nullptr, &made, nullptr,
                                          &fallback),
              0);
    EXPECT_EQ(FakeState.videotags,
              (std::vector<std::pair<int32_t, int64_t>>{{1, reinterpret_cast<intptr_t>(px.data())}}));
    FreePixelBitMap(made);
}

TEST_F(PixelVideoBitmaps, FailuresFallBackOnlyWhenTheAdapterAllows) {
    const struct row {
        const char *what;
        uint32_t adapter;  // 0: none installed
        bool fail;
        int error;
        int32_t fallback;
        bool asked;  // the adapter was asked for a video bitmap
    } rows[] = {
        {"no adapter", 0, false, 0, 1, false},
        {"no video bitmaps", ADAPTERF_OWNSBITMAPS, false, 0, 1, false},
        {"failed, fallback allowed", ADAPTERF_VIDEOBITMAPS | ADAPTERF_SOFTWAREFALLBACK, true, 0, 1, true},
        {"failed, no fallback", ADAPTERF_VIDEOBITMAPS, true, ERR_BITMAP, 0, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        if (r.adapter) Install(r.adapter);
        FakeState.failalloc = r.fail;
        bitmapinfo *plane = Plane({1, 2, 3, 4, 5, 6}), *keep = plane;
        TakeLog();
        bitmapinfo *made = nullptr;
        int32_t fallback = -1;
        EXPECT_EQ(CreateVideoBitMapFromPixels(px.data(), -1, 3, 2, 4, 0, &display, &made, &plane, &fallback),
                  r.error);
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(fallback, r.fallback);
        const std::vector<std::string> log = TakeLog();
        EXPECT_EQ(!log.empty() && log[0].starts_with("allocvideo"), r.asked);
        // The caller still has its plane for the picture it makes instead.
        EXPECT_EQ(plane, keep);
        FreeAlphaBitMap(plane);
        UninstallDisplayAdapter();
    }
    // A plane smaller than the picture is refused rather than read past.
    Install(ADAPTERF_VIDEOBITMAPS);
    bitmapinfo *small = AllocAlphaBitMap(2, 2, 1, nullptr, 0);
    bitmapinfo *made = nullptr;
    int32_t fallback = -1;
    EXPECT_EQ(CreateVideoBitMapFromPixels(px.data(), -1, 3, 2, 4, 0, &display, &made, &small, &fallback),
              ERR_WRONGUSAGE);
    EXPECT_EQ(made, nullptr);
    FreeAlphaBitMap(small);
}

}  // namespace
}  // namespace qv
