/*
 * Round-trips 32-bit ARGB pixels through bitmaps with optional mask and alpha planes, then reads
 * them back to check which source supplies the alpha byte. The first two tests work on software
 * bitmaps and also cover rectangles that do not fit. The last one installs a fake display adapter
 * and walks a table of key, flag and failure combinations, checking whether a video bitmap or a
 * software bitmap with planes results. The fake's counters live in one global, which has to be
 * reset before each scenario.
 */
#include "graphics/argbimage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/videobitmap.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv::argbimagetest {
namespace {

// Takes ownership: copies count words and then frees the buffer, so a call can sit directly inside
// an expectation. A null buffer becomes an empty vector, which then fails the comparison with the
// expected pixels.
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
    // The row size is in bytes: 3 pixels * 4 = 12. The key is compared without the alpha byte, so
    // 0x2000FF00 and 0x0000FF00 both match 0x00FF00.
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
    // Only the colour bits are compared here; the top byte of an unkeyed pixel is left open when a
    // replacement colour is given.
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

TEST(ARGBImage, ComposedImagesTakeAlphaFromTheMaskElseTheAlphaChannelElseOpaque) {
    const std::vector<uint32_t> px = {0x10FF0000, 0x2000FF00, 0x300000FF, 0x40FFFFFF, 0x0000FF00, 0xFF123456};
    bitmapinfo *bitmap, *mask, *alpha;
    ASSERT_EQ(CreateBitMapFromARGB(px.data(), 0x00FF00, 3, 2, 12, ARGBF_ALPHA, &bitmap, &mask, &alpha), 0);
    // With both planes given the mask wins: the first pixel reads 0xFF, not the 0x10 held in the
    // alpha plane.
    EXPECT_EQ(
        Take(ComposeARGBImage(bitmap, mask, alpha, 3, 2), 6),
        (std::vector<uint32_t>{0xFFFF0000, 0x0000FF00, 0xFF0000FF, 0xFFFFFFFF, 0x0000FF00, 0xFF123456}));
    EXPECT_EQ(Take(ComposeARGBImage(bitmap, nullptr, alpha, 3, 2), 6), px);
    EXPECT_EQ(
        Take(ComposeARGBImage(bitmap, nullptr, nullptr, 3, 2), 6),
        (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF00FF00, 0xFF123456}));
    // Rectangles that leave the bitmap or a smaller plane are refused rather than read past the memory.
    EXPECT_EQ(ComposeARGBImage(bitmap, nullptr, nullptr, 4, 2), nullptr);
    // The columns fit, 1 + 2 = 3, but the rows reach 1 + 2 = 3 in a bitmap 2 high.
    EXPECT_EQ(ReadBitMapARGB(bitmap, 1, 1, 2, 2, 0), nullptr);
    EXPECT_EQ(ReadBitMapARGB(bitmap, -1, 0, 1, 1, 0), nullptr);
    const std::vector<uint32_t> white(6, 0xFFFFFFFF);
    // Columns 1 to 3 would pass the width of 3. The write is dropped whole, not clipped, so even
    // the pixel at (1, 0), which lies inside, keeps its green.
    WriteARGBToBitMap(white.data(), 0, 0, 12, bitmap, 1, 0, 3, 2);
    EXPECT_EQ(Take(ReadBitMapARGB(bitmap, 1, 0, 1, 1, 0), 1)[0] & 0xFFFFFF, 0x00FF00u) << "nothing written";
    bitmapinfo *small = AllocAlphaBitMap(2, 2, 1, nullptr, 0);
    EXPECT_EQ(ComposeARGBImage(bitmap, nullptr, small, 3, 2), nullptr);
    FreeAlphaBitMap(small);
    FreeMaskBitMap(mask);
    FreeAlphaBitMap(alpha);
    FreePixelBitMap(bitmap);
}

// A display adapter whose video bitmaps keep a copy of the pixels they were made from (tag 1).
struct videobitmap {
    int32_t flags;
    std::vector<uint32_t> pixels;
};
struct fakevideo {
    bool fail = false;
    int made = 0, live = 0;
} video;

// Walks the tag list up to its zero tag. The pixels are copied as width * height consecutive
// words, so the source must already be packed without row padding, and the copy stays comparable
// after the caller's buffer is gone.
void *FakeAllocVideo(int32_t width, int32_t height, int32_t flags, const adaptertaginfo *tags) {
    video.made++;
    if (video.fail) return nullptr;
    const uint32_t *source = nullptr;
    for (; tags && tags->tag; tags++)
        if (tags->tag == 1) source = reinterpret_cast<const uint32_t *>(static_cast<intptr_t>(tags->value));
    video.live++;
    auto *made = new videobitmap{flags, {}};
    if (source) made->pixels.assign(source, source + size_t(width) * size_t(height));
    return made;
}

void FakeFreeVideo(void *handle) {
    video.live--;
    delete static_cast<videobitmap *>(handle);
}

// Fills the adapter table with the fake callbacks but leaves installing to the test, because the
// flags differ from case to case.
class VideoAdapter : public ::testing::Test {
  protected:
    displayadapterinfo table{};
    void SetUp() override {
        video = fakevideo{};
        table.pixelformat = PIXFMT_ARGB32;
        table.AllocVideoBitMap = FakeAllocVideo;
        table.FreeVideoBitMap = FakeFreeVideo;
    }
    void Install(uint32_t flags) {
        table.flags = flags;
        InstallDisplayAdapter(&table);
    }
    void TearDown() override {
        UninstallDisplayAdapter();
        EXPECT_EQ(video.live, 0) << "video bitmaps leaked";
    }
};

TEST_F(VideoAdapter, HardwareFirstMakesVideoBitmapsOrFallsBackToSoftware) {
    // 3 x 2 pixels in rows of 4: the fourth word of each row is not part of the picture.
    const std::vector<uint32_t> px = {0x10FF0000, 0x2000FF00, 0x300000FF, 0xDEADBEEF,
                                      0x40FFFFFF, 0x0000FF00, 0xFF123456, 0xDEADBEEF};
    // What the key gives: matching pixels become alpha 0, the others 0xFF, whatever alpha byte
    // they came with.
    const std::vector<uint32_t> keyed = {0xFFFF0000, 0x0000FF00, 0xFF0000FF,
                                         0xFFFFFFFF, 0x0000FF00, 0xFF123456};
    const std::vector<uint32_t> opaque = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                          0xFFFFFFFF, 0xFF00FF00, 0xFF123456};
    const std::vector<uint32_t> asis = {0x10FF0000, 0x2000FF00, 0x300000FF,
                                        0x40FFFFFF, 0x0000FF00, 0xFF123456};
    const uint32_t VIDEO = ADAPTERF_VIDEOBITMAPS, FALLBACK = ADAPTERF_SOFTWAREFALLBACK;
    struct row {
        const char *what;
        uint32_t adapter;  // 0: no adapter, as headless
        bool fail;
        // A key of -1 means no colour key.
        int32_t key, flags;
        int error;
        int32_t videoflags;  // -1: no video bitmap results
        const std::vector<uint32_t> *videopixels;
        bool mask, alpha;
    } rows[] = {
        {"colour key merged", VIDEO, false, 0x00FF00, 0, 0, BMF_VIDEO | BMF_TRANSPARENT, &keyed, false,
         false},
        {"opaque", VIDEO, false, -1, 0, 0, BMF_VIDEO, &opaque, false, false},
        {"pixels as they are", VIDEO, false, -1, ARGBF_PIXELALPHA, 0, BMF_VIDEO | BMF_TRANSPARENT, &asis,
         false, false},
        {"alpha bytes asked for", VIDEO, false, -1, ARGBF_ALPHA, 0, BMF_VIDEO | BMF_TRANSPARENT, &asis, false,
         false},
        {"alpha and key stay in software", VIDEO, false, 0x00FF00, ARGBF_ALPHA, 0, -1, nullptr, true, true},
        {"fallback allowed", VIDEO | FALLBACK, true, 0x00FF00, ARGBF_FALLBACKALPHA, 0, -1, nullptr, true,
         true},
        {"fallback refused", VIDEO, true, -1, 0, ERR_BITMAP, -1, nullptr, false, false},
        {"no video bitmaps", 0, false, 0x00FF00, ARGBF_FALLBACKALPHA, 0, -1, nullptr, true, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Clears the counters and the failure switch left by the previous row, so fail must be set
        // after this.
        video = fakevideo{};
        video.fail = r.fail;
        if (r.adapter) Install(r.adapter);
        bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        // The row size is 16 bytes, 4 words for 3 pixels, so the 0xDEADBEEF padding must not turn
        // up in the results below.
        ASSERT_EQ(
            CreateBitMapFromARGB(px.data(), r.key, 3, 2, 16, 1, r.flags, nullptr, &bitmap, &mask, &alpha),
            r.error);
        EXPECT_EQ(mask != nullptr, r.mask);
        EXPECT_EQ(alpha != nullptr, r.alpha);
        if (r.error) {
            EXPECT_EQ(bitmap, nullptr);
        } else if (r.videoflags >= 0) {
            ASSERT_EQ(bitmap->hardware, 1);
            auto *made = static_cast<videobitmap *>(bitmap->handle);
            EXPECT_EQ(made->flags, r.videoflags);
            EXPECT_EQ(made->pixels, *r.videopixels);
        } else {
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->hardware, 0);
            // The software rows in the table all use the green key, so the mask always yields the
            // keyed picture.
            EXPECT_EQ(Take(ComposeARGBImage(bitmap, mask, nullptr, 3, 2), 6), keyed);
            if (alpha) {
                EXPECT_EQ(Take(ComposeARGBImage(bitmap, nullptr, alpha, 3, 2), 6), asis);
            }
        }
        // The bitmaps go before the adapter is uninstalled, as video bitmaps are released through
        // its callback.
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        FreePixelBitMap(bitmap);
        UninstallDisplayAdapter();
        // Checked per row because the reset at the top of the loop would wipe out a leak before
        // TearDown could see it.
        EXPECT_EQ(video.live, 0);
    }
}

}  // namespace
}  // namespace qv::argbimagetest
