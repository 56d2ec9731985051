// Fills, pixels, lines, tints and gradients on bitmaps: software paths clipped to the bitmap, and the
// adapter's share.
#include "graphics/primitives.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/adapter.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/kernels/pixelformat.h"

namespace qv::primitivestest {
namespace {

using bitmapptr = std::unique_ptr<bitmapinfo, void (*)(bitmapinfo *)>;

// A software bitmap in the given format (software buffers take the installed adapter's format).
bitmapptr NewPixels(int32_t w, int32_t h, int32_t format = PIXFMT_ARGB32) {
    displayadapterinfo formatonly{};
    formatonly.pixelformat = format;
    const displayadapterinfo *before = GetDisplayAdapter();
    InstallDisplayAdapter(&formatonly);
    bitmapptr b{AllocPixelBitMap(w, h, 0, nullptr), FreePixelBitMap};
    InstallDisplayAdapter(before);
    return b;
}

// The raw pixel values, row by row, through a lock.
std::vector<uint32_t> All(bitmapinfo *b) {
    bitmaplockinfo lock{};
    EXPECT_TRUE(LockBitMapPixels(b, LOCKF_READ, &lock));
    std::vector<uint32_t> values;
    for (int32_t y = 0; y < b->height; y++) {
        for (int32_t x = 0; x < b->width; x++) {
            // The row stride counts pixels, not bytes, so it is multiplied by the pixel size
            // together with x.
            const auto *p =
                static_cast<const uint8_t *>(lock.pixels) + (y * lock.rowstride + x) * lock.bytesperpixel;
            uint32_t v = 0;
            // Only the bytes of one pixel are copied into a zeroed value, so 16-bit and 24-bit
            // pixels arrive in the low bits with zeros above.
            std::memcpy(&v, p, size_t(lock.bytesperpixel));  // little-endian host
            values.push_back(v);
        }
    }
    UnlockBitMapPixels(&lock);
    return values;
}

// Goes through the fill under test, which skips 24-bit buffers, so it suits only 16-bit and 32-bit
// bitmaps.
void Clear(bitmapinfo *b) {
    FillBitMapRect(b, 0, 0, b->width, b->height, 0);
}

TEST(FillBitMapRect, ClipsToTheBitmapInEveryDepth) {
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_ABGR32, PIXFMT_RGB565, PIXFMT_BGR555X}) {
        bitmapptr b = NewPixels(5, 4, format);
        Clear(b.get());
        // Covers columns -2 to 1 and rows 2 to 10, of which columns 0 and 1 of rows 2 and 3
        // remain. The software path returns 0.
        EXPECT_EQ(FillBitMapRect(b.get(), -2, 2, 4, 9, 0xFF804020), 0);
        std::vector<uint32_t> px = All(b.get());
        // Built without the fill's 0xFF alpha, since the stored pixel does not keep it.
        const uint32_t value = RGBToPixel(0x804020, format, 0);
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 5; x++)
                EXPECT_EQ(px[size_t(y * 5 + x)], x < 2 && y >= 2 ? value : 0u)
                    << format << " " << x << "," << y;
        // Rectangles that miss the bitmap or reach the ends of the coordinate range stay clean.
        FillBitMapRect(b.get(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFFFFFF);
        FillBitMapRect(b.get(), INT32_MAX, 0, INT32_MAX, 4, 0xFFFFFF);
        FillBitMapRect(b.get(), 0, 0, -3, 4, 0xFFFFFF);
        EXPECT_EQ(All(b.get()), px);
        // Starts at -1073741824 and ends at 1073741823, so all 20 pixels are covered despite the
        // huge size.
        FillBitMapRect(b.get(), INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX, 0x0000FF);
        EXPECT_EQ(All(b.get()), std::vector<uint32_t>(20, RGBToPixel(0xFF, format, 0)));
    }
    // 24-bit buffers are not filled, so a new one starts black rather than with what the memory held.
    bitmapptr rgb = NewPixels(3, 2, PIXFMT_RGB888);
    EXPECT_EQ(All(rgb.get()), std::vector<uint32_t>(6, 0));
    WriteBitMapPixel(rgb.get(), 0, 0, 0x112233, 0);
    FillBitMapRect(rgb.get(), 0, 0, 3, 2, 0xFFFFFF);
    // The pixel written before the fill is still there, which shows that the fill left the buffer
    // alone.
    EXPECT_EQ(ReadBitMapPixel(rgb.get(), 0, 0, 0), 0x112233u);
}

TEST(WriteBitMapPixel, WritesEachDepthAndIgnoresPointsOutside) {
    struct row {
        int32_t format;
        uint32_t colour, want;  // want: the memory bytes, first byte lowest
    };
    // BGRA32 puts a zero alpha byte first, then 11, 22, 33, which read back as 0x33221100. For
    // RGB565, red 31, green 32 and blue 8 pack to 0xF800 + 0x400 + 8 = 0xFC08.
    const row rows[] = {
        {PIXFMT_BGRA32, 0xFF112233, 0x33221100},
        {PIXFMT_RGB565, 0x00FF8040, 0xFC08},
        {PIXFMT_RGB888, 0x00112233, 0x332211},  // bytes R, G, B
        {PIXFMT_BGR888, 0x00112233, 0x112233},
    };
    for (const row &r : rows) {
        bitmapptr b = NewPixels(3, 2, r.format);
        bitmaplockinfo lock{};
        ASSERT_TRUE(LockBitMapPixels(b.get(), 0, &lock));
        // Cleared by hand through a lock because the fill does nothing for the 24-bit formats. The
        // 2 is the number of rows.
        std::memset(lock.pixels, 0, size_t(lock.rowstride * 2 * lock.bytesperpixel));
        UnlockBitMapPixels(&lock);
        WriteBitMapPixel(b.get(), 2, 1, r.colour, 0);
        for (auto [x, y] :
             {std::pair{-1, 0}, std::pair{3, 0}, std::pair{0, 2}, std::pair{INT32_MIN, INT32_MAX}})
            WriteBitMapPixel(b.get(), x, y, 0xFFFFFF, 0);
        std::vector<uint32_t> want(6, 0);
        // Pixel (2, 1) in rows of 3 is index 5; the others must stay 0 in spite of the white
        // writes outside.
        want[5] = r.want;
        std::vector<uint32_t> got = All(b.get());
        if (r.format == PIXFMT_RGB888 || r.format == PIXFMT_BGR888)
            for (uint32_t &v : got)
                v &= 0xFFFFFF;
        EXPECT_EQ(got, want) << r.format;
        // The read gives RGB again, and 16-bit formats lose low bits on the way, so the expected
        // value makes the same round trip.
        EXPECT_EQ(ReadBitMapPixel(b.get(), 2, 1, 0),
                  PixelToRGB(RGBToPixel(r.colour, r.format, 0), r.format, 0));
        EXPECT_EQ(ReadBitMapPixel(b.get(), 3, 1, 0), 0u);
        EXPECT_EQ(ReadBitMapPixel(b.get(), -1, -1, 0), 0u);
    }
    EXPECT_EQ(ReadBitMapPixel(nullptr, 0, 0, 0), 0u);
}

TEST(WriteBitMapPixel, MaskModes) {
    bitmapptr mask{AllocMaskBitMap(nullptr, 20, 2, 1, nullptr, 0), FreeMaskBitMap};
    ASSERT_NE(mask, nullptr);
    // Mode 3 twice leaves the bit as it was.
    WriteBitMapPixel(mask.get(), 17, 1, MASKXOR, 1);
    EXPECT_EQ(ReadBitMapPixel(mask.get(), 17, 1, 1), 1u);
    WriteBitMapPixel(mask.get(), 17, 1, MASKXOR, 1);
    EXPECT_EQ(ReadBitMapPixel(mask.get(), 17, 1, 1), 0u);
    // For each mode, the bit expected when it was clear before and when it was set before.
    struct row {
        int32_t mode;
        uint32_t from0, from1;
    };
    const row rows[] = {{MASKVISIBLE, 1, 1}, {MASKINVISIBLE, 0, 0}, {MASKVANILLACOPY, 1, 1},
                        {MASKAND, 0, 1},     {MASKOR, 1, 1},        {6, 0, 1}};
    for (const row &r : rows) {
        // Pixels 3 and 4 are set to 0 and 1 anew for each mode, so no row depends on the one
        // before.
        WriteBitMapPixel(mask.get(), 3, 0, MASKINVISIBLE, 1);
        WriteBitMapPixel(mask.get(), 4, 0, MASKVISIBLE, 1);
        // On a mask, the colour argument carries the mode. MASKAND and mode 6 both leave either
        // bit as it was.
        WriteBitMapPixel(mask.get(), 3, 0, uint32_t(r.mode), 1);
        WriteBitMapPixel(mask.get(), 4, 0, uint32_t(r.mode), 1);
        EXPECT_EQ(ReadBitMapPixel(mask.get(), 3, 0, 1), r.from0) << r.mode;
        EXPECT_EQ(ReadBitMapPixel(mask.get(), 4, 0, 1), r.from1) << r.mode;
    }
    WriteBitMapPixel(mask.get(), 20, 0, MASKVISIBLE, 1);
    WriteBitMapPixel(mask.get(), -1, 0, MASKVISIBLE, 1);
    EXPECT_EQ(ReadBitMapPixel(mask.get(), 20, 0, 1), 0u);
}

TEST(DrawBitMapLine, ClippedToTheBitmap) {
    bitmapptr b = NewPixels(8, 6);
    Clear(b.get());
    DrawBitMapLine(b.get(), -4, 3, 40, 3, 0x00FF00);
    DrawBitMapLine(b.get(), 2, -100, 2, 100, 0x0000FF);
    // Runs along y = -x - 1, passing just outside the top left corner, with differences that do
    // not fit in 32 bits.
    DrawBitMapLine(b.get(), INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0xFF0000);  // misses the bitmap
    std::vector<uint32_t> px = All(b.get());
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 8; x++)
            EXPECT_EQ(px[size_t(y * 8 + x)], x == 2 ? 0xFFu : (y == 3 ? 0xFF00u : 0u)) << x << "," << y;
    // Both end points belong to the line, so the two opposite corners must be lit.
    DrawBitMapLine(b.get(), 0, 0, 7, 5, 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(b.get(), 0, 0, 0), 0xFFFFFFu);
    EXPECT_EQ(ReadBitMapPixel(b.get(), 7, 5, 0), 0xFFFFFFu);
}

TEST(DrawPixelLineRaw, BlendsByTheGivenAlpha) {
    // Format 13 (0xAABBGGRR), rows of 4: the line from (0, 1) to (2, 1) at alpha 128 over white.
    std::vector<uint32_t> px(12, 0xFFFFFFFF);
    DrawPixelLineRaw(px.data(), 0, 1, 2, 1, 0x000000, 128, PIXFMT_ABGR32, 4);
    EXPECT_EQ(px[4], 0x007F7F7Fu);  // 255 - 128 per channel, alpha byte 0
    EXPECT_EQ(px[6], 0x007F7F7Fu);
    EXPECT_EQ(px[7], 0xFFFFFFFFu);
    // A line whose ends coincide still draws its one pixel. Alpha 255 writes the colour itself,
    // with red and blue changing places in this format.
    DrawPixelLineRaw(px.data(), 3, 0, 3, 0, 0x102030, 255, PIXFMT_ABGR32, 4);
    EXPECT_EQ(px[3], 0x00302010u);
}

TEST(TintPixelRect, FullStrengthFillsAndLessTints) {
    // 255 writes the exact colour; 254 tints (and clears the alpha byte).
    uint32_t p[2] = {0xFF000000, 0xFF000000};
    TintPixelRect(p, 0, 0, 1, 1, 0xFF204080, 255, 2, PIXFMT_ARGB32);
    TintPixelRect(p, 1, 0, 1, 1, 0xFF204080, 254, 2, PIXFMT_ARGB32);
    EXPECT_EQ(p[0], 0x00204080u);
    // For the three channels: 254 * 32 >> 8 is 31, 254 * 64 >> 8 is 63 and 254 * 128 >> 8 is 127.
    EXPECT_EQ(p[1], 0x001F3F7Fu);  // 254 * c >> 8
    // 16-bit: the colour is reduced to RGB565 first.
    uint16_t q = 0;
    // White becomes 31, 63, 31 in RGB565, and half strength takes these down to 15, 31, 15.
    TintPixelRect(&q, 0, 0, 1, 1, 0xFFFFFF, 128, 1, PIXFMT_RGB565);
    EXPECT_EQ(q, uint16_t(15 << 11 | 31 << 5 | 15));
    uint8_t rgb[3] = {1, 2, 3};
    TintPixelRect(rgb, 0, 0, 1, 1, 0xFFFFFF, 100, 1, PIXFMT_RGB888);
    // The 24-bit format is not tinted; the byte keeps its value.
    EXPECT_EQ(rgb[0], 1);
}

TEST(DrawGradient, LaysTheGradientOverTheClippedRectangle) {
    qvgradientinfo g{};
    g.style = GRADIENT_LINEAR;
    g.startcolor = 0x000000;
    g.endcolor = 0xFFFFFF;
    g.angle = 90;
    bitmapptr b = NewPixels(10, 3);
    Clear(b.get());
    DrawGradient(b.get(), -6, 1, 12, 5, &g);  // clipped to x 0..5, rows 1..2
    std::vector<uint32_t> px = All(b.get());
    std::vector<uint32_t> want(12);
    // The expected gradient spans just the visible 6 x 2 pixels. It therefore runs from start to
    // end colour within the clipped rectangle, rather than showing a part of one laid over 12 x 5.
    gradientfillinfo job{want.data(), 4, PIXFMT_ARGB32, 0, 0, 6, 2, 6, &g};
    RenderGradient(&job);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 10; x++)
            EXPECT_EQ(px[size_t(y * 10 + x)], y >= 1 && x < 6 ? want[size_t((y - 1) * 6 + x)] : 0u);
    // Begins exactly one column past the right edge, so nothing may change.
    DrawGradient(b.get(), 10, 0, 5, 5, &g);
    EXPECT_EQ(All(b.get()), px);
    // A style the renderer does not know paints the clipped rectangle black: shapes, paths and fills
    // hand it new buffers, which must not show what the memory held.
    for (int32_t format : {PIXFMT_ARGB32, PIXFMT_RGB565}) {
        bitmapptr lit = NewPixels(10, 3, format);
        FillBitMapRect(lit.get(), 0, 0, 10, 3, 0xFFFFFF);
        // Read back rather than written as a constant, because the raw value of white differs
        // between the two formats.
        const uint32_t white = All(lit.get())[0];
        for (int32_t style : {0, 1, 5, 7, -1}) {
            qvgradientinfo odd = g;
            odd.style = style;
            DrawGradient(lit.get(), -6, 1, 12, 5, &odd);
            std::vector<uint32_t> seen = All(lit.get());
            for (int32_t y = 0; y < 3; y++)
                for (int32_t x = 0; x < 10; x++)
                    EXPECT_EQ(seen[size_t(y * 10 + x)], y >= 1 && x < 6 ? 0u : white)
                        << format << " style " << style << " at " << x << "," << y;
            // Made white again, so that black left by one style cannot pass for the work of the
            // next.
            FillBitMapRect(lit.get(), 0, 0, 10, 3, 0xFFFFFF);
        }
    }
    testing::internal::CaptureStdout();
    DrawGradient(nullptr, 0, 0, 1, 1, &g);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR! DRAWGRADIENT() CALLED WITH DST=NULL!\n");
}

// An adapter that logs its drawing calls.
std::vector<std::string> drawlog;
// Returns 42, which the software fill does not return, so the test can tell that the adapter's
// result is passed on.
int32_t FakeRectFill(void *, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint32_t flags,
                     const adaptertaginfo *) {
    drawlog.push_back("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                      std::to_string(h) + " " + std::to_string(colour) + " flags " + std::to_string(flags));
    return 42;
}
int32_t FakeWritePixel(void *, int32_t x, int32_t y, uint32_t colour, uint32_t flags,
                       const adaptertaginfo *) {
    drawlog.push_back("pixel " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(colour) +
                      " flags " + std::to_string(flags));
    return 0;
}
int32_t FakeLine(void *, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, uint32_t flags,
                 const adaptertaginfo *) {
    drawlog.push_back("line " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) +
                      "," + std::to_string(y2) + " " + std::to_string(colour) + " flags " +
                      std::to_string(flags));
    return 0;
}
// Its address serves as a non-null video bitmap. There are no pixels behind it, so tests on such a
// bitmap check only the log.
int32_t videobitmap;
void *FakeAllocVideo(int32_t, int32_t, int32_t, const adaptertaginfo *) {
    return &videobitmap;
}
void FakeFreeVideo(void *) {}

class DrawAdapter : public ::testing::Test {
  protected:
    // The tests change fields after installing it and expect the change to count, so the installed
    // adapter is this very table and must be uninstalled before the fixture goes.
    displayadapterinfo table{};
    void SetUp() override {
        drawlog.clear();
        table.pixelformat = PIXFMT_ARGB32;
        table.RectFill = FakeRectFill;
        table.WritePixel = FakeWritePixel;
        table.Line = FakeLine;
        table.AllocVideoBitMap = FakeAllocVideo;
        table.FreeVideoBitMap = FakeFreeVideo;
    }
    void TearDown() override { UninstallDisplayAdapter(); }
};

TEST_F(DrawAdapter, CapabilitiesSendTheCallsWithAdaptedColours) {
    // Made and cleared before the table is installed, so neither step reaches the log.
    bitmapptr b = NewPixels(4, 4);
    Clear(b.get());
    // Inverted alpha: a colour without alpha bits gains 0xFF, others have theirs inverted.
    table.flags = ADAPTERF_INVERTEDALPHA;
    table.blitcaps = BLITCAP_RECTFILL | BLITCAP_WRITEPIXEL | BLITCAP_LINE;
    InstallDisplayAdapter(&table);
    // The adapter gets the rectangle unclipped, although the bitmap is 4 x 4. The colour 0x10 has
    // no alpha bits and becomes 0xFF000010, which is 4278190096.
    EXPECT_EQ(FillBitMapRect(b.get(), 1, 2, 30, 40, 0x000010), 42);
    WriteBitMapPixel(b.get(), 9, 9, 0x80000010, 0);
    DrawBitMapLine(b.get(), 0, 1, 2, 3, 0xFF000010);
    // Inverting alpha 0x80 gives 0x7F000010, or 2130706448, and inverting 0xFF leaves plain 16.
    EXPECT_EQ(drawlog, (std::vector<std::string>{"fill 1,2 30x40 4278190096 flags 1",
                                                 "pixel 9,9 2130706448 flags 1", "line 0,1 2,3 16 flags 1"}));
    // The fakes only log, so untouched pixels show that the software path did not draw as well.
    EXPECT_EQ(All(b.get()), std::vector<uint32_t>(16, 0u));
    // Without the capability bits the software paths draw; a mask pixel never goes to the adapter.
    drawlog.clear();
    table.blitcaps = 0;
    FillBitMapRect(b.get(), 0, 0, 1, 1, 0x10);
    WriteBitMapPixel(b.get(), 1, 0, 0x20, 0);
    DrawBitMapLine(b.get(), 2, 0, 2, 0, 0x30);
    EXPECT_TRUE(drawlog.empty());
    std::vector<uint32_t> px = All(b.get());
    EXPECT_EQ(px[0], 0x10u);
    EXPECT_EQ(px[1], 0x20u);
    EXPECT_EQ(px[2], 0x30u);
    // An adapter of the foreign calling convention cannot be called: the fill reports it.
    table.blitcaps = BLITCAP_RECTFILL;
    table.callconv = ADAPTER_CALLCONV_FOREIGN;
    EXPECT_EQ(FillBitMapRect(b.get(), 0, 0, 1, 1, 0), -1);
}

TEST_F(DrawAdapter, HardwareTargetsGoToAVideoCapableAdapter) {
    // No drawing capability bits are set: for a hardware bitmap the calls reach the adapter all
    // the same, with flags 2 instead of 1 and the colour 0x123456 (1193046) unchanged.
    table.flags = ADAPTERF_VIDEOBITMAPS;
    InstallDisplayAdapter(&table);
    // Allocated after the adapter is installed, so that FakeAllocVideo can provide it, and freed
    // at the end of the test body, before TearDown removes the adapter.
    bitmapptr hw{AllocPixelBitMap(4, 4, BMF_VIDEO, nullptr), FreePixelBitMap};
    ASSERT_NE(hw, nullptr);
    ASSERT_EQ(hw->hardware, 1);
    FillBitMapRect(hw.get(), 0, 0, 2, 2, 0x123456);
    WriteBitMapPixel(hw.get(), 1, 1, 0x123456, 0);
    DrawBitMapLine(hw.get(), 0, 0, 3, 3, 0x123456);
    EXPECT_EQ(drawlog, (std::vector<std::string>{"fill 0,0 2x2 1193046 flags 2", "pixel 1,1 1193046 flags 2",
                                                 "line 0,0 3,3 1193046 flags 2"}));
}

}  // namespace
}  // namespace qv::primitivestest
