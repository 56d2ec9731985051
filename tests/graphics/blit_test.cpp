// Blits between bitmaps: software paths, format conversion, clipping, tiling and the adapter decision.
#include "graphics/blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/kernels/alphablend.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/planes.h"

namespace qv::blittest {
namespace {

using bitmapptr = std::unique_ptr<bitmapinfo, void (*)(bitmapinfo *)>;

// The deleter is a plain function pointer stored beside the bitmap, so each of these helpers has
// to pair its allocator with the free function of the same kind. The pixel format follows the
// adapter installed at the moment of the call.
bitmapptr NewPixels(int32_t w, int32_t h) {
    return {AllocPixelBitMap(w, h, 0, nullptr), FreePixelBitMap};
}
// The tests set only the alpha bytes they need and count on the rest of a new plane being 0; the
// mask helper below is relied on in the same way.
bitmapptr NewAlpha(int32_t w, int32_t h) {
    return {AllocAlphaBitMap(w, h, 1, nullptr, 0), FreeAlphaBitMap};
}
bitmapptr NewMask(int32_t w, int32_t h) {
    return {AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0), FreeMaskBitMap};
}

// A software bitmap made while a bitmap-less adapter announces another pixel format.
bitmapptr NewPixelsInFormat(int32_t format, int32_t w, int32_t h) {
    // Everything but the format stays zero, so this table offers no callbacks and no capabilities.
    displayadapterinfo formatonly{};
    formatonly.pixelformat = format;
    const displayadapterinfo *before = GetDisplayAdapter();
    InstallDisplayAdapter(&formatonly);
    bitmapptr b = NewPixels(w, h);
    // The former adapter goes back before anything else is allocated, so a later NewPixels in the
    // same test gets the usual format again.
    InstallDisplayAdapter(before);
    return b;
}

int32_t Format(bitmapinfo *b) {
    return static_cast<int32_t>(QueryBitMapAttr(b, BMATTR_PIXELFORMAT));
}

// Raw pixel values through a lock.
uint32_t Get(bitmapinfo *b, int32_t x, int32_t y) {
    bitmaplockinfo lock{};
    // ASSERT_TRUE returns without a value and so cannot stand in a function that returns one; Put,
    // being void, can use it.
    EXPECT_TRUE(LockBitMapPixels(b, LOCKF_READ, &lock));
    // The row stride counts pixels, not bytes, which is why the multiplication by the pixel size
    // comes last.
    const auto *p = static_cast<const uint8_t *>(lock.pixels) + (y * lock.rowstride + x) * lock.bytesperpixel;
    uint32_t v = 0;
    if (lock.bytesperpixel == 3) {
        // Three-byte pixels are composed with the first byte highest, so 0xFF8040 lies in memory
        // as FF 80 40. Put has to use the same order for values to survive a round trip.
        v = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    } else {
        std::memcpy(&v, p, lock.bytesperpixel);  // little-endian host
    }
    UnlockBitMapPixels(&lock);
    return v;
}

void Put(bitmapinfo *b, int32_t x, int32_t y, uint32_t v) {
    bitmaplockinfo lock{};
    ASSERT_TRUE(LockBitMapPixels(b, 0, &lock));
    auto *p = static_cast<uint8_t *>(lock.pixels) + (y * lock.rowstride + x) * lock.bytesperpixel;
    if (lock.bytesperpixel == 3) {
        p[0] = static_cast<uint8_t>(v >> 16), p[1] = static_cast<uint8_t>(v >> 8),
        p[2] = static_cast<uint8_t>(v);
    } else {
        // Copies the low bytes only: a two-byte pixel keeps the lower 16 bits of v and drops the
        // others.
        std::memcpy(p, &v, lock.bytesperpixel);
    }
    UnlockBitMapPixels(&lock);
}

// Every pixel gets a value of its own: f(x, y).
template <typename F>
void Paint(bitmapinfo *b, F f) {
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++)
            Put(b, x, y, f(x, y));
}

// Row by row, so pixel (x, y) is element y * width + x. The expected vectors in the tests are
// indexed by that rule.
std::vector<uint32_t> All(bitmapinfo *b) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++)
            v.push_back(Get(b, x, y));
    return v;
}

// Returns a reference into the plane's own memory, one byte per pixel, so assigning to it changes
// the bitmap. It must not be used after the bitmap is freed.
uint8_t &AlphaAt(bitmapinfo *plane, int32_t x, int32_t y) {
    planeinfo p = GetPlane(plane);
    return p.pixels[y * p.bytesperrow + x];
}

// The leftmost pixel is the highest bit of its byte: x = 10 falls in byte 1 with the bit 0x80 >> 2
// = 0x20. The bit is added with OR, so bits set earlier stay.
void SetMaskBit(bitmapinfo *mask, int32_t x, int32_t y) {
    planeinfo p = GetPlane(mask);
    p.pixels[y * p.bytesperrow + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Puts the column in the top byte and the row in the low one, so a misplaced pixel shows where it
// came from. Adding 1 keeps the value from ever being the background 0 at the sizes used here;
// Value(2, 1) is 0x03000002.
uint32_t Value(int32_t x, int32_t y) {
    return 0x01000000u * static_cast<uint32_t>(x + 1) + static_cast<uint32_t>(y + 1);
}

TEST(Blit, PlainCopyMovesTheRectangleAndRefusesOneOutsideEitherBitmap) {
    bitmapptr src = NewPixels(8, 6), dst = NewPixels(10, 5);
    Paint(src.get(), Value);
    Paint(dst.get(), [](int32_t, int32_t) { return 7u; });
    // The rectangle ends exactly on the target's last row (2 + 3 = 5), which must still count as
    // inside.
    BlitBitMap(src.get(), 2, 1, dst.get(), 5, 2, 4, 3);
    for (int32_t y = 0; y < 5; y++) {
        for (int32_t x = 0; x < 10; x++) {
            // Source (2, 1) lands on target (5, 2), so a target pixel comes from 3 columns to the
            // left and 1 row up. Everything around the rectangle must keep its 7.
            bool inside = x >= 5 && x < 9 && y >= 2 && y < 5;
            EXPECT_EQ(Get(dst.get(), x, y), inside ? Value(x - 3, y - 1) : 7u) << x << "," << y;
        }
    }
    // Past an edge of either bitmap, at a negative position, or empty: nothing is drawn.
    std::vector<uint32_t> before = All(dst.get());
    BlitBitMap(src.get(), 5, 0, dst.get(), 0, 0, 4, 1);   // source columns 5-8 of 8
    BlitBitMap(src.get(), 0, 0, dst.get(), 0, 3, 1, 3);   // target rows 3-5 of 5
    BlitBitMap(src.get(), -1, 0, dst.get(), 0, 0, 2, 2);  // negative source position
    BlitBitMap(src.get(), 0, 0, dst.get(), 0, 0, 0, 2);
    // With no target there are no pixels to compare; what counts is that the call returns.
    BlitBitMap(src.get(), 0, 0, nullptr, 0, 0, 2, 2);
    EXPECT_EQ(All(dst.get()), before);
}

TEST(Blit, PixelsAreConvertedOnlyWhenTheFormatsDiffer) {
    const uint32_t colour = 0x80FF8040;
    bitmapptr argb = NewPixels(3, 1), rgb565 = NewPixelsInFormat(PIXFMT_RGB565, 3, 1),
              rgb24 = NewPixelsInFormat(PIXFMT_RGB888, 3, 1);
    ASSERT_EQ(Format(argb.get()), PIXFMT_BGRA32);
    ASSERT_EQ(Format(rgb565.get()), PIXFMT_RGB565);
    ASSERT_EQ(Format(rgb24.get()), PIXFMT_RGB888);

    Put(argb.get(), 0, 0, RGBToPixel(colour, PIXFMT_BGRA32, 1));
    BlitBitMap(argb.get(), 0, 0, rgb565.get(), 1, 0, 1, 1);
    // Red 255 keeps 5 bits (31, or 0xF800), green 128 keeps 6 (32, or 0x0400) and blue 64 keeps 5
    // (8), which adds up to 0xFC08.
    EXPECT_EQ(Get(rgb565.get(), 1, 0), 0xFC08u);
    BlitBitMap(rgb565.get(), 1, 0, argb.get(), 2, 0, 1, 1);
    // Widening shifts the bits back without filling the low ones: red 31 becomes 0xF8 rather than
    // 0xFF, while 0x80 and 0x40 had no low bits to lose.
    EXPECT_EQ(Get(argb.get(), 2, 0), RGBToPixel(0xF88040, PIXFMT_BGRA32, 1));  // low bits 0, alpha 0
    BlitBitMap(argb.get(), 0, 0, rgb24.get(), 0, 0, 1, 1);
    EXPECT_EQ(Get(rgb24.get(), 0, 0), 0xFF8040u);
    // Source and target are the same bitmap here, with pixels that do not overlap.
    BlitBitMap(rgb24.get(), 0, 0, rgb24.get(), 2, 0, 1, 1);  // one format, three bytes: still copied
    BlitBitMap(rgb24.get(), 2, 0, argb.get(), 1, 0, 1, 1);
    EXPECT_EQ(Get(argb.get(), 1, 0), RGBToPixel(0xFF8040, PIXFMT_BGRA32, 1));
    // One format: the pixel goes bit for bit, alpha byte included.
    BlitBitMap(argb.get(), 0, 0, argb.get(), 1, 0, 1, 1);
    EXPECT_EQ(Get(argb.get(), 1, 0), RGBToPixel(colour, PIXFMT_BGRA32, 1));
}

TEST(Blit, MaskedCopyReadsTheMaskAtTheSourcePosition) {
    bitmapptr src = NewPixels(20, 3), dst = NewPixels(6, 2), mask = NewMask(20, 3);
    Paint(src.get(), Value);
    Paint(dst.get(), [](int32_t, int32_t) { return 7u; });
    BlitMasked(src.get(), 9, 1, dst.get(), 1, 0, 4, 2, mask.get());  // all clear: nothing
    EXPECT_EQ(All(dst.get()), std::vector<uint32_t>(12, 7u));
    // Mask (10, 1) is one column into the source rectangle at (9, 1), so it lets through target
    // (2, 0). Mask (12, 2) is three columns and one row in, which gives target (4, 1).
    SetMaskBit(mask.get(), 10, 1);
    SetMaskBit(mask.get(), 12, 2);
    // If the mask were read from its own corner instead of the source position, this bit would
    // paint target (2, 1) and the comparison would fail.
    SetMaskBit(mask.get(), 1, 1);  // outside the rectangle
    BlitMasked(src.get(), 9, 1, dst.get(), 1, 0, 4, 2, mask.get());
    std::vector<uint32_t> want(12, 7u);
    // Index is row * 6 + column, as the target is 6 pixels wide.
    want[0 * 6 + 2] = Value(10, 1);
    want[1 * 6 + 4] = Value(12, 2);
    EXPECT_EQ(All(dst.get()), want);
    // The mask must cover the rectangle at the source position.
    bitmapptr small = NewMask(4, 4);
    // A 4x4 mask is large enough for the 4x2 rectangle itself but does not reach the position (9,
    // 1), so the call must draw nothing.
    BlitMasked(src.get(), 9, 1, dst.get(), 1, 0, 4, 2, small.get());
    EXPECT_EQ(All(dst.get()), want);
}

TEST(Blit, AlphaCompositeModesOnSoftwareBitmaps) {
    // Both formats run through the same expectations, so every expected colour is packed with the
    // format under test.
    for (int32_t format : {PIXFMT_BGRA32, PIXFMT_RGB565}) {
        SCOPED_TRACE(format);
        bitmapptr src = NewPixelsInFormat(format, 4, 1), dst = NewPixelsInFormat(format, 4, 1);
        bitmapptr alpha = NewAlpha(4, 1), targetalpha = NewAlpha(4, 1);
        const uint32_t s = RGBToPixel(0x00646464, format, 0), d = RGBToPixel(0x00000000, format, 0);
        Paint(src.get(), [&](int32_t, int32_t) { return s; });
        Paint(dst.get(), [&](int32_t, int32_t) { return d; });
        // Mode 2 onto a target alpha of 0: alpha 64 brightens 100 to 101; 128 gives 100 itself.
        AlphaAt(alpha.get(), 0, 0) = 64;
        AlphaAt(alpha.get(), 1, 0) = 128;
        BlitAlphaComposite(src.get(), 0, 0, dst.get(), 0, 0, 2, 1, alpha.get(), targetalpha.get(),
                           COMPOSITE_OVER);
        // In 5 and 6 bits 100 and 101 pack to the same value, so the brightening can be seen only
        // in the 32-bit pass.
        EXPECT_EQ(Get(dst.get(), 0, 0), RGBToPixel(0x00656565, format, 0));
        EXPECT_EQ(Get(dst.get(), 1, 0), s);
        // Mode 1 copies wherever the alpha is set; mode 0 blends: 100 * 64 / 256 = 25.
        AlphaAt(alpha.get(), 2, 0) = 1;
        // An alpha of 1, the smallest that is not 0, is enough for a full copy in this mode.
        BlitAlphaComposite(src.get(), 2, 0, dst.get(), 2, 0, 1, 1, alpha.get(), nullptr, COMPOSITE_COPY);
        EXPECT_EQ(Get(dst.get(), 2, 0), s);
        // Takes no mode and blends. It reads source and alpha at (0, 0), where the alpha is still
        // 64 from above, and the target pixel (3, 0) is still black.
        BlitAlpha(src.get(), 0, 0, dst.get(), 3, 0, 1, 1, alpha.get());
        // Also holds in RGB565, where the source's red and blue are 96 after packing: 96 * 64 /
        // 256 = 24, and 24 and 25 both come to 3 in five bits.
        EXPECT_EQ(Get(dst.get(), 3, 0), RGBToPixel(0x00191919, format, 0));
        // Mode 2 without a target alpha, modes outside 0-2 and alpha planes too small draw nothing.
        std::vector<uint32_t> before = All(dst.get());
        // One pixel wide against a rectangle of two. It is tried first as the alpha plane and then
        // as the target alpha, each time with the other arguments usable.
        bitmapptr small = NewAlpha(1, 1);
        BlitAlphaComposite(src.get(), 0, 0, dst.get(), 0, 0, 2, 1, alpha.get(), nullptr, COMPOSITE_OVER);
        BlitAlphaComposite(src.get(), 0, 0, dst.get(), 0, 0, 2, 1, alpha.get(), nullptr, 3);
        BlitAlphaComposite(src.get(), 0, 0, dst.get(), 0, 0, 2, 1, small.get(), nullptr, COMPOSITE_BLEND);
        BlitAlphaComposite(src.get(), 0, 0, dst.get(), 0, 0, 2, 1, alpha.get(), small.get(), COMPOSITE_OVER);
        EXPECT_EQ(All(dst.get()), before);
    }
}

TEST(Blit, AlphaCompositeConvertsASourceOfAnotherFormat) {
    bitmapptr src = NewPixelsInFormat(PIXFMT_RGB565, 2, 2), dst = NewPixels(3, 3), alpha = NewAlpha(2, 2);
    Paint(dst.get(), [](int32_t, int32_t) { return 0u; });
    Put(src.get(), 1, 1, 0xFFFF);
    AlphaAt(alpha.get(), 1, 1) = 128;
    // Source and alpha are both read at (1, 1) while the target is written at (2, 2). The expected
    // channels are 248 * 128 / 256 = 124 (0x7C) and 252 * 128 / 256 = 126 (0x7E).
    BlitAlpha(src.get(), 1, 1, dst.get(), 2, 2, 1, 1, alpha.get());
    // White in RGB565 widens to 248, 252, 248 on the way into the target's format; then half of it.
    EXPECT_EQ(Get(dst.get(), 2, 2), RGBToPixel(0x007C7E7C, PIXFMT_BGRA32, 0));
}

// One pixel painted through an alpha of 128 (second alpha 0 or 90), colour (200, 100, 0) onto (16, 32, 240).
struct channelcase {
    // An integer, so that the table can also hold a mode that has no constant.
    int32_t mode;
    // Whether the second plane is passed to the call. When it is not, the plane still exists with
    // 0 in it and must stay that way.
    bool second;
    // The painted pixel as 0x00RRGGBB, compared after conversion back from the target's format.
    uint32_t want;
    uint8_t wantsecond;
};
// A stencil puts down the full colour wherever the alpha is set. The other modes mix by half: (200
// + 16) / 2 = 108 (0x6C), (100 + 32) / 2 = 66 (0x42) and (0 + 240) / 2 = 120 (0x78). In the merge
// row, 38 is the new alpha 128 less the 90 already there.
constexpr channelcase kChannelCases[] = {
    {ALPHACHANNEL_STENCIL, true, 0x00C86400, 90},
    {7, true, 0x00C86400, 90},  // unknown modes paint as a stencil
    {ALPHACHANNEL_BLEND, true, 0x006C4278, 90},
    {ALPHACHANNEL_BLEND2, true, 0x006C4278, 90},
    {ALPHACHANNEL_MERGE, true, 0x006C4278, 109},  // 255 * (90 + floor(38 * 128 / 256)) / 255
    {ALPHACHANNEL_MERGE, false, 0x006C4278, 0},
    {ALPHACHANNEL_WRITE, true, 0x006C4278, 128},  // 255 * 128 / 255
    {ALPHACHANNEL_WRITE, false, 0x006C4278, 0},
};

TEST(BltAlphaChannel, ModesAndTheSecondAlphaPlane) {
    for (const channelcase &c : kChannelCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " second " << c.second);
        bitmapptr target = NewPixels(2, 2), alpha = NewAlpha(3, 3), second = NewAlpha(2, 2);
        Put(target.get(), 1, 1, RGBToPixel(0x551020F0, PIXFMT_BGRA32, 1));
        // The alpha is read at (2, 0) but the target is painted at (1, 1), and the second plane is
        // addressed at the target's position. Mixing up the two positions would therefore change a
        // checked value.
        AlphaAt(alpha.get(), 2, 0) = 128;
        AlphaAt(second.get(), 1, 1) = c.second ? 90 : 0;
        BltAlphaChannel(alpha.get(), 2, 0, target.get(), 1, 1, 1, 1, 0xC86400, c.mode,
                        c.second ? second.get() : nullptr, 255, nullptr, 0, nullptr, nullptr, 0);
        EXPECT_EQ(PixelToRGB(Get(target.get(), 1, 1), PIXFMT_BGRA32, 1), c.want);
        EXPECT_EQ(AlphaAt(second.get(), 1, 1), c.wantsecond);
    }
}

TEST(BltAlphaChannel, PaintsTheSourceBitmapOrGivenCoverage) {
    // The source pixels are read at the alpha position; one of another format is converted first.
    for (int32_t format : {PIXFMT_BGRA32, PIXFMT_RGB565}) {
        bitmapptr target = NewPixels(4, 1), alpha = NewAlpha(4, 2), source = NewPixelsInFormat(format, 4, 2);
        Paint(target.get(), [](int32_t, int32_t) { return 0u; });
        // These channels pass through RGB565 without loss, 0xF8 and 0x08 being multiples of 8 and
        // 0xFC a multiple of 4. One expected value thus serves both formats.
        Put(source.get(), 3, 1, RGBToPixel(0x00F8FC08, format, 0));
        AlphaAt(alpha.get(), 3, 1) = 255;
        // The rectangle starts at alpha (2, 1), so target (1, 0) belongs to (3, 1). White is
        // passed as the colour but must not appear, since the source bitmap supplies the paint.
        BltAlphaChannel(alpha.get(), 2, 1, target.get(), 0, 0, 2, 1, 0xFFFFFF, ALPHACHANNEL_BLEND, nullptr, 0,
                        nullptr, 0, source.get(), nullptr, 0);
        EXPECT_EQ(Get(target.get(), 0, 0), 0u) << format;  // alpha 0 at (2, 1)
        EXPECT_EQ(Get(target.get(), 1, 0), RGBToPixel(0x00F8FC08, PIXFMT_BGRA32, 0)) << format;
    }
    // Raw coverage bytes with their own row length replace the alpha bitmap.
    bitmapptr target = NewPixels(2, 1);
    Paint(target.get(), [](int32_t, int32_t) { return 0u; });
    // With 3 bytes to a row, the 255 at index 5 is pixel (2, 1). A rectangle starting at (1, 1)
    // brings it to target (1, 0), and index 4 leaves target (0, 0) unpainted.
    const uint8_t coverage[] = {0, 0, 0, 0, 0, 255};
    BltAlphaChannel(nullptr, 1, 1, target.get(), 0, 0, 2, 1, 0x123456, ALPHACHANNEL_STENCIL, nullptr, 0,
                    nullptr, 0, nullptr, coverage, 3);
    EXPECT_EQ(Get(target.get(), 0, 0), 0u);
    EXPECT_EQ(Get(target.get(), 1, 0), RGBToPixel(0x123456, PIXFMT_BGRA32, 0));
}

TEST(BltAlphaChannel, NullTargetPrintsAnErrorLine) {
    bitmapptr alpha = NewAlpha(2, 2);
    // Capturing has to begin before the call, or the line would go to the real output and the
    // captured text would be empty.
    testing::internal::CaptureStdout();
    BltAlphaChannel(alpha.get(), 0, 0, nullptr, 0, 0, 2, 2, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                    0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n");
}

TEST(BltAlphaChannel, ClippedAtNegativePositionsStaysInBounds) {
    // The paint is the source bitmap, so each target pixel tells which alpha position it came from.
    bitmapptr alpha = NewAlpha(20, 6), source = NewPixels(20, 6);
    Paint(source.get(), Value);
    // Full coverage everywhere, so whatever the stencil leaves unpainted was cut off by the
    // clipping.
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 20; x++)
            AlphaAt(alpha.get(), x, y) = 255;
    struct clipcase {
        int32_t ax, ay, tx, ty, w, h;
        // What should remain after clipping: the first alpha pixel read, the first target pixel
        // painted and the size of the painted part.
        int32_t firstax, firstay, firsttx, firstty, drawnw, drawnh;
    };
    // In the first case a target at -5 cuts 5 of 10 columns, so reading starts at 2 + 5 = 7. In
    // the fourth the alpha has 20 - 15 = 5 columns left but the target only 8 - 6 = 2, so the
    // smaller wins. The last case uses positions whose sums and differences with the other
    // arguments do not fit in 32 bits.
    const clipcase cases[] = {
        {2, 1, -5, 0, 10, 3, 7, 1, 0, 0, 5, 3},    // five columns in, five narrower
        {2, 1, 1, -2, 3, 4, 2, 3, 1, 0, 3, 2},     // rows likewise
        {-3, 0, 1, 0, 6, 2, 0, 0, 4, 0, 3, 2},     // a negative alpha position moves the target
        {15, 4, 6, 2, 20, 20, 15, 4, 6, 2, 2, 2},  // cut at the right and bottom of both
        {0, 0, -30, 0, 20, 2, 0, 0, 0, 0, 0, 0},   // nothing left
        {0, 0, INT32_MIN, INT32_MAX, 20, 2, 0, 0, 0, 0, 0, 0},
    };
    for (const clipcase &c : cases) {
        SCOPED_TRACE(testing::Message() << "tx " << c.tx << " ty " << c.ty << " ax " << c.ax);
        // A new target for each case, so nothing painted by an earlier one can hide a missing
        // pixel.
        bitmapptr target = NewPixels(8, 4);
        Paint(target.get(), [](int32_t, int32_t) { return 0u; });
        // The numbers 20, 6 and 8, 4 are the sizes of the alpha plane and of the target, the
        // limits to clip against.
        BltAlphaChannelClipped(alpha.get(), c.ax, c.ay, target.get(), c.tx, c.ty, c.w, c.h, 20, 6, 8, 4, 0,
                               ALPHACHANNEL_STENCIL, nullptr, 0, nullptr, 0, source.get());
        for (int32_t y = 0; y < 4; y++) {
            for (int32_t x = 0; x < 8; x++) {
                int32_t i = x - c.firsttx, j = y - c.firstty;
                // A drawn size of 0 makes this false for every pixel, so the cases with nothing
                // left expect an untouched target.
                bool drawn = i >= 0 && i < c.drawnw && j >= 0 && j < c.drawnh;
                EXPECT_EQ(Get(target.get(), x, y), drawn ? Value(c.firstax + i, c.firstay + j) : 0u)
                    << x << "," << y;
            }
        }
    }
}

TEST(FillThroughMask, PaintsTheColourThroughABitmapOrGivenMask) {
    // Nine pixels wide, so that column 8 lies in the second byte of a mask row.
    bitmapptr target = NewPixels(4, 2), mask = NewMask(9, 2);
    Paint(target.get(), [](int32_t, int32_t) { return 0u; });
    SetMaskBit(mask.get(), 8, 1);
    // Mask column 8 is the second column of the rectangle and lands on target (3, 0). The top byte
    // 0x80 of the colour does not reach the pixel.
    FillThroughMask(mask.get(), 7, 1, target.get(), 2, 0, 2, 1, 0x80ABCDEF, nullptr, 0);
    const uint8_t glyph[] = {0x00, 0x40};  // one byte per row; row 1 has pixel 1
    FillThroughMask(nullptr, 0, 0, target.get(), 0, 0, 2, 2, 0x123456, glyph, 1);
    std::vector<uint32_t> want(8, 0);
    want[3] = RGBToPixel(0xABCDEF, PIXFMT_BGRA32, 0);
    want[4 + 1] = RGBToPixel(0x123456, PIXFMT_BGRA32, 0);
    EXPECT_EQ(All(target.get()), want);
    // Columns 8 and 9 are asked for and only 8 exists; the whole fill is refused rather than cut.
    // Colour 0 would show over the pixel painted at (1, 1) only if that row were touched, so the
    // comparison mainly guards row 0.
    FillThroughMask(mask.get(), 8, 0, target.get(), 0, 0, 2, 1, 0, nullptr, 0);  // mask 9 wide: refused
    EXPECT_EQ(All(target.get()), want);
}

// What TileBitMap must leave in a target: tile pixel ((ox + i) mod tw, (oy + j) mod th) at rectangle
// pixel (i, j), with the offsets wrapped into the tile.
uint32_t TilePixel(int64_t i, int64_t j, int64_t ox, int64_t oy, int64_t tw, int64_t th) {
    // The remainder in C++ takes the sign of the dividend, so tw is added and the remainder taken
    // again: -1 with a width of 16 gives -1, then 15. The 64-bit arguments keep INT32_MAX plus a
    // pixel index from overflowing.
    int64_t u = ((ox + i) % tw + tw) % tw, v = ((oy + j) % th + th) % th;
    return Value(static_cast<int32_t>(u), static_cast<int32_t>(v));
}

TEST(TileBitMap, OffsetsWrapIntoTheTileInBothDirections) {
    const int32_t tw = 16, th = 4;
    bitmapptr tile = NewPixels(tw, th);
    Paint(tile.get(), Value);
    // Covers offsets below zero by more than one tile (-5 in a height of 4 gives row 3), above it
    // (37 gives column 5, 9 gives row 1), by exactly one tile, and at the ends of the 32-bit
    // range.
    for (auto [ox, oy] : {std::pair{-1, -5}, {0, 0}, {37, 9}, {-16, -4}, {INT32_MIN, INT32_MAX}}) {
        SCOPED_TRACE(testing::Message() << "ox " << ox << " oy " << oy);
        bitmapptr target = NewPixels(40, 12);
        Paint(target.get(), [](int32_t, int32_t) { return 0u; });
        // The rectangle spans columns 2-36 and rows 1-10 of a 40x12 target. It needs several tiles
        // each way and leaves a border that would reveal drawing outside it.
        TileBitMap(target.get(), 2, 1, 35, 10, tile.get(), ox, oy, tw, th, 0, 0);
        for (int32_t y = 0; y < 12; y++) {
            for (int32_t x = 0; x < 40; x++) {
                bool inside = x >= 2 && x < 37 && y >= 1 && y < 11;
                ASSERT_EQ(Get(target.get(), x, y), inside ? TilePixel(x - 2, y - 1, ox, oy, tw, th) : 0u)
                    << x << "," << y;
            }
        }
    }
    // ox = -1 starts 15 pixels into a tile 16 wide.
    bitmapptr target = NewPixels(2, 1);
    // Two pixels are enough to cross the tile's right edge, from column 15 back to column 0.
    TileBitMap(target.get(), 0, 0, 2, 1, tile.get(), -1, 0, tw, th, 0, 0);
    EXPECT_EQ(Get(target.get(), 0, 0), Value(15, 0));
    EXPECT_EQ(Get(target.get(), 1, 0), Value(0, 0));
    // A tile size of 0 draws nothing.
    Paint(target.get(), [](int32_t, int32_t) { return 0u; });
    TileBitMap(target.get(), 0, 0, 2, 1, tile.get(), 0, 0, 0, th, 0, 0);
    TileBitMap(target.get(), 0, 0, 2, 1, tile.get(), 0, 0, tw, 0, 0, 0);
    EXPECT_EQ(All(target.get()), std::vector<uint32_t>(2, 0u));
}

TEST(TileBitMap, RawArraysUseTheRectangleAndTheTileStride) {
    // The stride is wider than the tile, which leaves two zero entries at the end of each row.
    // Reading past tw, or stepping rows by tw, would bring up wrong values.
    const int32_t tw = 3, th = 2, stride = 5, w = 7, h = 5;
    std::vector<uint32_t> tile(stride * th), target(w * h, 0);
    for (int32_t v = 0; v < th; v++)
        for (int32_t u = 0; u < tw; u++)
            tile[v * stride + u] = Value(u, v);
    // With raw arrays the target holds just the rectangle, w entries to a row, so the position 4,
    // 9 must not be added. Here it would point to 9 * 7 + 4 = 67, beyond the 35 entries.
    TileBitMap(target.data(), 4, 9, w, h, tile.data(), 2, -1, tw, th, 1, stride);
    for (int32_t j = 0; j < h; j++)
        for (int32_t i = 0; i < w; i++)
            ASSERT_EQ(target[j * w + i], TilePixel(i, j, 2, -1, tw, th)) << i << "," << j;
}

// A display adapter that logs its blits and owns no bitmaps unless told to.
struct fakeblitter {
    // One line of text per blit, in call order, so that a test can compare a whole sequence at
    // once.
    std::vector<std::string> log;
    std::vector<std::vector<uint8_t>> planes;
};
// Global because the callbacks are plain functions with no way to reach the fixture. SetUp resets
// it for each test.
fakeblitter fake;

int32_t FakeBlt(void *source, void *target, const blitinfo *info, uint32_t flags,
                const adaptertaginfo *tags) {
    (void)source, (void)target, (void)tags;
    // Only the request is recorded and no pixel is written. An unchanged target together with a
    // log entry therefore shows that the adapter was chosen over the software path.
    fake.log.push_back("blt " + std::to_string(info->sourcex) + "," + std::to_string(info->sourcey) + " -> " +
                       std::to_string(info->targetx) + "," + std::to_string(info->targety) + " " +
                       std::to_string(info->width) + "x" + std::to_string(info->height) + " flags " +
                       std::to_string(flags) + (info->mask ? " mask" : "") + (info->alpha ? " alpha" : ""));
    return 0;
}

int video;  // the fake's only hardware bitmap handle
void *FakeAllocVideo(int32_t, int32_t, int32_t, const adaptertaginfo *) {
    return &video;
}
void FakeFreeVideo(void *) {}

// Planes in memory the fake keeps; bytes per row 12.
void *FakeAllocBitMap(int32_t, int32_t, int32_t height, int32_t, const adaptertaginfo *) {
    // The 12 bytes per row must agree with what FakeAttr answers, and the row offsets 12 and 24 in
    // the last test depend on it.
    fake.planes.emplace_back(size_t(12) * height, 0);
    // The handle is the plane's index plus 1, so the first one is not null; FakeLock takes the 1
    // off again. A number also stays usable when the outer vector grows and moves its elements.
    return reinterpret_cast<void *>(fake.planes.size());
}
void FakeFreeBitMap(void *) {}
void *FakeLock(void *handle, int32_t, adapterlockinfo *lock, void *) {
    lock->pixels = fake.planes[reinterpret_cast<size_t>(handle) - 1].data();
    return handle;
}
void FakeUnlock(void *) {}
intptr_t FakeAttr(void *, int32_t attribute, void *) {
    return attribute == 2 ? 12 : 0;
}

// Each test calls Install itself, as the flags and capabilities differ. Bitmaps local to a test
// body are destroyed before TearDown runs, so they are freed while the adapter is still installed.
class BlitAdapter : public ::testing::Test {
  protected:
    displayadapterinfo table{};
    void SetUp() override {
        fake = fakeblitter{};
        table.pixelformat = PIXFMT_BGRA32;
        table.BltBitMap = FakeBlt;
        table.AllocVideoBitMap = FakeAllocVideo;
        table.FreeVideoBitMap = FakeFreeVideo;
        table.AllocBitMap = FakeAllocBitMap;
        table.FreeBitMap = FakeFreeBitMap;
        table.LockBitMap = FakeLock;
        table.UnLockBitMap = FakeUnlock;
        table.GetBitMapAttr = FakeAttr;
    }
    void Install(uint32_t flags, uint32_t blitcaps) {
        // Both fields are set before the table is installed, so the adapter is announced with the
        // values of this call.
        table.flags = flags;
        table.blitcaps = blitcaps;
        InstallDisplayAdapter(&table);
    }
    void TearDown() override { UninstallDisplayAdapter(); }
};

TEST_F(BlitAdapter, PlainCopiesGoToAnAdapterWithOnlyThePlainCapability) {
    Install(0, BLITCAP_PLAIN);
    bitmapptr src = NewPixels(4, 2), dst = NewPixels(4, 2), mask = NewMask(4, 2), alpha = NewAlpha(4, 2);
    Paint(src.get(), Value);
    Paint(dst.get(), [](int32_t, int32_t) { return 0u; });
    BlitBitMap(src.get(), 1, 0, dst.get(), 0, 1, 3, 1);
    EXPECT_EQ(fake.log, std::vector<std::string>{"blt 1,0 -> 0,1 3x1 flags 2"});
    EXPECT_EQ(All(dst.get()), std::vector<uint32_t>(8, 0u));  // the adapter drew it, not we

    SetMaskBit(mask.get(), 1, 0);
    BlitMasked(src.get(), 0, 0, dst.get(), 0, 0, 4, 1, mask.get());
    AlphaAt(alpha.get(), 3, 1) = 255;
    // An alpha of 255 must give the source pixel back exactly; the other three alphas in the row
    // are 0 and leave the target as it was.
    BlitAlpha(src.get(), 0, 1, dst.get(), 0, 1, 4, 1, alpha.get());
    EXPECT_EQ(fake.log.size(), 1u) << "masked and alpha copies ran in software";
    std::vector<uint32_t> want(8, 0u);
    want[1] = Value(1, 0);
    want[4 + 3] = Value(3, 1);
    EXPECT_EQ(All(dst.get()), want);

    // With the masked and alpha capabilities those go to the adapter too, with their plane handles.
    UninstallDisplayAdapter();
    Install(0, BLITCAP_MASKED | BLITCAP_ALPHA);
    BlitMasked(src.get(), 0, 0, dst.get(), 0, 0, 4, 1, mask.get());
    BlitAlpha(src.get(), 0, 1, dst.get(), 0, 1, 4, 1, alpha.get());
    BlitBitMap(src.get(), 0, 0, dst.get(), 0, 0, 1, 1);  // no plain capability now: software
    // The log was not cleared when the adapter was installed again, so the first copy still heads
    // the list. The plain copy just above must add nothing.
    EXPECT_EQ(fake.log,
              (std::vector<std::string>{"blt 1,0 -> 0,1 3x1 flags 2", "blt 0,0 -> 0,0 4x1 flags 2 mask",
                                        "blt 0,1 -> 0,1 4x1 flags 2 alpha"}));
    EXPECT_EQ(Get(dst.get(), 0, 0), Value(0, 0));
}

TEST_F(BlitAdapter, HardwareBitmapsGoToAVideoCapableAdapter) {
    Install(ADAPTERF_VIDEOBITMAPS, 0);
    bitmapinfo *hw = AllocPixelBitMap(4, 4, BMF_VIDEO, nullptr);
    ASSERT_NE(hw, nullptr);
    // The null check comes first; from here on the smart pointer owns the bitmap.
    bitmapptr hardware{hw, FreePixelBitMap}, soft = NewPixels(4, 4), mask = NewMask(4, 4);
    BlitBitMap(soft.get(), 0, 0, hardware.get(), 1, 1, 2, 2);
    // The masked copy reaches the adapter although no blit capability is declared: a video bitmap
    // as the target is enough.
    BlitMasked(soft.get(), 0, 0, hardware.get(), 0, 0, 2, 2, mask.get());
    BlitBitMap(hardware.get(), 0, 0, soft.get(), 0, 0, 2, 2);  // no plain capability: software, which
    hardware->transparent = 1;                                 // cannot lock a video bitmap
    BlitBitMap(hardware.get(), 0, 0, hardware.get(), 2, 2, 1, 1);
    EXPECT_EQ(fake.log,
              (std::vector<std::string>{"blt 0,0 -> 1,1 2x2 flags 4", "blt 0,0 -> 0,0 2x2 flags 4 mask",
                                        "blt 0,0 -> 2,2 1x1 flags 5"}));
    // Cleared so that the last comparison sees only the copy made under the new capability.
    fake.log.clear();
    hardware->transparent = 0;
    UninstallDisplayAdapter();
    Install(ADAPTERF_VIDEOBITMAPS, BLITCAP_PLAIN);
    BlitBitMap(hardware.get(), 0, 0, soft.get(), 0, 0, 2, 2);  // an opaque video source
    EXPECT_EQ(fake.log, std::vector<std::string>{"blt 0,0 -> 0,0 2x2 flags 11"});
}

TEST_F(BlitAdapter, PlanesOwnedByTheAdapterAreAddressedThroughItsMemory) {
    Install(ADAPTERF_OWNSBITMAPS, 0);
    // The order of allocation matters: the alpha plane becomes planes[0] and the mask planes[1].
    bitmapptr alpha = NewAlpha(10, 3), mask = NewMask(10, 3);
    FillAlphaRect(alpha.get(), 2, 1, 3, 2, 77);
    FillMaskRect(mask.get(), 8, 2, 2, 1, MASKVISIBLE);
    // The alpha rectangle covers columns 2-4 of rows 1 and 2. The checks take its first byte, its
    // last byte and the byte just right of it in row 1.
    EXPECT_EQ(fake.planes[0][12 + 2], 77);
    EXPECT_EQ(fake.planes[0][24 + 4], 77);
    EXPECT_EQ(fake.planes[0][12 + 5], 0);
    // Mask pixels 8 and 9 of row 2 are the two highest bits of that row's second byte, 0x80 |
    // 0x40.
    EXPECT_EQ(fake.planes[1][24 + 1], 0xC0);
}

}  // namespace
}  // namespace qv::blittest
