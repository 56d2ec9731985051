// Scaling, copies, matrix transforms and right-angle turns of bitmap triples, and reading pixels back.
#include "graphics/transform/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "graphics/adapter.h"
#include "graphics/transform/filters.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "tests/graphics/transform/triple.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

// Lower-case digits, high nibble first, match what Python's bytes.hex() prints, so the two strings
// can be compared directly. Looping over unsigned char keeps c >> 4 within 0 to 15: a signed byte
// such as 0xAF would be negative and index before the table. Here 0xAF gives "af".
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes)
        s += {digits[c >> 4], digits[c & 15]};
    return s;
}

// Pillow's transpose of the picture: "width height hex-of-RGBA".
std::string PillowTranspose(const pictureinfo &p, const char *method) {
    // Cuts the input at the first newline only, so a pixel byte that happens to be 0x0A stays in
    // the data. The header carries the width, height and name of the transpose, and the output has
    // the layout that Described builds.
    static const char script[] = R"(import sys
from PIL import Image
head, _, data = open(sys.argv[1], 'rb').read().partition(b'\n')
w, h, m = head.split()
im = Image.frombytes('RGBA', (int(w), int(h)), data).transpose(getattr(Image.Transpose, m.decode()))
print(im.size[0], im.size[1], im.tobytes().hex())
)";
    int status = 0;
    // For a 7 x 5 picture the input begins "7 5 ROTATE_90", then a newline and 7 * 5 * 4 = 140 raw
    // bytes.
    std::string input =
        std::to_string(p.width) + " " + std::to_string(p.height) + " " + method + "\n" + ToRGBA(p);
    std::string out = oracle::RunPython(script, input, &status);
    EXPECT_EQ(status, 0) << out;
    // print ends its line with a newline, which Described does not have.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Same layout as the script's output. ToRGBA puts the alpha plane, or the mask as 0 or 255, in the
// fourth byte, so one string comparison covers size, colours and plane together.
std::string Described(const pictureinfo &p) {
    return std::to_string(p.width) + " " + std::to_string(p.height) + " " + Hex(ToRGBA(p));
}

// Angles are in degrees, and a positive one turns counter-clockwise, as Pillow's ROTATE_90 does.
// Both axes get the same scale.
transformmatrixinfo Matrix(double angle, double scale = 1.0) {
    transformmatrixinfo m;
    MakeTransformMatrix(&m, 0, 0, 0, 0, scale, scale, angle);
    return m;
}

// Sets up the rotation matrices before each test and frees the scale tables after it, so that
// tables built by one test are not carried into the next.
class ImageTransform : public ::testing::Test {
  protected:
    void SetUp() override { InitRotationMatrices(); }
    void TearDown() override { FreeScaleTables(); }
};

// Runs six angles over a source with a mask and one with an alpha plane, using Pillow as the
// independent reference. The sides 7 and 5 differ so that a turn which forgot to swap width and
// height would show.
TEST_F(ImageTransform, RightAngleTurnsEqualPillowsTranspose) {
    struct row {
        double angle;
        const char *method;
    };
    // A negative angle must equal the positive one a full turn further on: -90 + 360 = 270, so
    // both expect ROTATE_270.
    const row rows[] = {{90, "ROTATE_90"},   {180, "ROTATE_180"},  {270, "ROTATE_270"},
                        {-90, "ROTATE_270"}, {-180, "ROTATE_180"}, {-270, "ROTATE_90"}};
    for (bool withalpha : {false, true}) {
        testtriple source;
        // The two flags are opposites, so the source has exactly one plane: a mask in the first
        // round, alpha in the second.
        MakeRandomTriple(&source, 7, 5, !withalpha, withalpha, withalpha ? 2 : 1);
        const pictureinfo before = source.Read();
        for (const row &r : rows) {
            SCOPED_TRACE(std::to_string(r.angle) + (withalpha ? " alpha" : " mask"));
            transformmatrixinfo m = Matrix(r.angle);
            testtriple out;
            int32_t w = 0, h = 0;
            ASSERT_EQ(MatrixTransformBitmaps(source.bitmap, source.mask, source.alpha, 0, 0, 7, 5, &m, 1,
                                             nullptr, &out.bitmap, &out.mask, &out.alpha, &w, &h),
                      0);
            const pictureinfo turned = out.Read();
            // The reported size must be that of the bitmap actually made; for 90 degrees that is 5
            // x 7.
            EXPECT_EQ(turned.width, w);
            EXPECT_EQ(turned.height, h);
            // A turn interpolates nothing and makes no plane the source lacks.
            EXPECT_EQ(turned.mask.empty(), withalpha);
            EXPECT_EQ(turned.alpha.empty(), !withalpha);
            EXPECT_EQ(Described(turned), PillowTranspose(before, r.method));
        }
        // Checked after all six turns, since they share one source: a turn that wrote into it
        // would also spoil the input of the next.
        EXPECT_EQ(source.Read(), before);
    }
}

// Tells the paths apart by their results: whether a mask appears, what size comes out and whether
// the pixels survive unchanged. The source has neither mask nor alpha, so a mask in the output was
// made by the transform itself.
TEST_F(ImageTransform, PathsChosenByTheMatrix) {
    testtriple source;
    MakeRandomTriple(&source, 10, 10, false, false, 3);
    const pictureinfo before = source.Read();
    struct row {
        transformmatrixinfo matrix;
        int32_t width, height;
        bool mask;  // the general transform marks uncovered corners
        bool same;  // pixels equal the source's
    };
    // The size rule worked through: at 45 degrees a side of 10 spans 10 * (cos 45 + sin 45) =
    // 14.142, less 0.5 is 13.642, rounded up to 14. With scale 1.0001 it is 10.001 - 0.5 = 9.501,
    // rounded up to 10, so the size stays but the general path is still taken.
    const row rows[] = {
        {Matrix(360), 10, 10, false, true},         // a plain copy
        {Matrix(0), 10, 10, true, true},            // exact identity: the general path, same pixels
        {Matrix(90, 1.0001), 10, 10, true, false},  // nearly a right angle: general, ceil(10.001 - 0.5)
        {Matrix(45), 14, 14, true, false},          // ceil(14.142 - 0.5)
    };
    for (const row &r : rows) {
        testtriple out;
        int32_t w = 0, h = 0;
        ASSERT_EQ(MatrixTransformBitmaps(source.bitmap, nullptr, nullptr, 0, 0, 10, 10, &r.matrix, 0, nullptr,
                                         &out.bitmap, &out.mask, &out.alpha, &w, &h),
                  0);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
        EXPECT_EQ(out.mask != nullptr, r.mask);
        EXPECT_EQ(out.alpha, nullptr);
        if (r.same) {
            EXPECT_EQ(ReadPixels(out.bitmap), before.pixels);
        }
        // An identity leaves no corner uncovered, so all 10 * 10 = 100 mask bits are set.
        if (r.mask && r.same) {
            EXPECT_EQ(ReadMask(out.mask), std::vector<uint8_t>(100, 1));
        }
    }
    int32_t w, h;
    // Asking for the size alone must agree with what the transform produced for the same matrix in
    // the table above.
    transformmatrixinfo m45 = Matrix(45);
    ASSERT_EQ(GetTransformedSize(&m45, 10, 10, &w, &h, nullptr, nullptr), 0);
    EXPECT_EQ(w, 14);
    // The next cases matter because converting a double to an integer type that cannot hold it is
    // undefined behaviour in C++. The value 1e12 times a side of 10 is far beyond int32_t, while
    // NAN and INFINITY have no integer value at all.
    EXPECT_EQ(h, 14);
    // Sizes that are no numbers or fit no bitmap are refused, not cast.
    for (double bad : {double(NAN), double(INFINITY), 1e12}) {
        // One bad element is enough; the other three are ordinary.
        transformmatrixinfo m = {{bad, 0, 0, 1}};
        EXPECT_EQ(GetTransformedSize(&m, 10, 10, &w, &h, nullptr, nullptr), ERR_WRONGUSAGE) << bad;
        bitmapinfo *b = nullptr;
        EXPECT_EQ(MatrixTransformBitmaps(source.bitmap, nullptr, nullptr, 0, 0, 10, 10, &m, 0, nullptr, &b,
                                         nullptr, nullptr, nullptr, nullptr),
                  ERR_WRONGUSAGE);
        EXPECT_EQ(b, nullptr);
    }
}

// Covers scaling with a new result, into a given target, and of planes alone. The source carries
// both a mask and alpha so that all three parts can be checked against the same index arithmetic.
TEST_F(ImageTransform, ScalingTriples) {
    testtriple source;
    MakeRandomTriple(&source, 4, 3, true, true, 4);
    const pictureinfo before = source.Read();
    // The address 1 is a marker that is never dereferenced. Unlike null, it shows whether the call
    // really clears its outputs or just leaves them as they were.
    bitmapinfo *b = reinterpret_cast<bitmapinfo *>(1), *m = b, *a = b;
    // A target size below 1 succeeds with nothing made.
    EXPECT_EQ(ScaleBitmaps(source.bitmap, source.mask, source.alpha, 0, 0, nullptr, 4, 3, 0, 6, 0, nullptr,
                           &b, &m, &a),
              0);
    EXPECT_TRUE(!b && !m && !a);

    // Doubling by nearest neighbour repeats every pixel, mask bit and alpha byte.
    testtriple out;
    ASSERT_EQ(ScaleBitmaps(source.bitmap, source.mask, source.alpha, 0, 0, nullptr, 4, 3, 8, 6, 0, nullptr,
                           &out.bitmap, &out.mask, &out.alpha),
              0);
    pictureinfo doubled = out.Read();
    pictureinfo expected{8, 6, {}, {}, {}};
    for (int32_t j = 0; j < 6; j++)
        for (int32_t i = 0; i < 8; i++) {
            // Halving the target position gives the source pixel, in rows of 4. Target (5, 3) maps
            // to (2, 1), so k = 1 * 4 + 2 = 6.
            size_t k = size_t(j / 2) * 4 + i / 2;
            expected.pixels.push_back(before.pixels[k]);
            expected.mask.push_back(before.mask[k]);
            expected.alpha.push_back(before.alpha[k]);
        }
    EXPECT_EQ(doubled, expected);

    // Into a given target: only its pixels, no planes reported.
    testtriple target;
    // Exactly the size scaled to, so the 9-wide request further down is one column too many.
    target.bitmap = AllocPixelBitMap(8, 6, 0, nullptr);
    // The markers are set again because the earlier call has nulled the pointers.
    b = m = a = reinterpret_cast<bitmapinfo *>(1);
    ASSERT_EQ(ScaleBitmaps(source.bitmap, source.mask, source.alpha, 0, 0, target.bitmap, 4, 3, 8, 6, 0,
                           nullptr, &b, &m, &a),
              0);
    EXPECT_TRUE(!b && !m && !a);
    EXPECT_EQ(ReadPixels(target.bitmap), expected.pixels);
    // A target too small for the size is refused rather than overrun.
    EXPECT_EQ(ScaleBitmaps(source.bitmap, nullptr, nullptr, 0, 0, target.bitmap, 4, 3, 9, 6, 0, nullptr, &b,
                           &m, &a),
              ERR_WRONGUSAGE);
    // A rectangle outside the source too.
    EXPECT_EQ(
        ScaleBitmaps(source.bitmap, nullptr, nullptr, 1, 0, nullptr, 4, 3, 8, 6, 0, nullptr, &b, &m, &a),
        ERR_WRONGUSAGE);

    // Without pixels only the planes are scaled; a sub-rectangle starts at its own corner.
    testtriple planes;
    // Takes the 2 x 2 rectangle at (1, 1) and doubles it to 4 x 4; with no source bitmap, none may
    // come out.
    ASSERT_EQ(ScaleBitmaps(nullptr, source.mask, source.alpha, 1, 1, nullptr, 2, 2, 4, 4, 1, nullptr,
                           &planes.bitmap, &planes.mask, &planes.alpha),
              0);
    EXPECT_EQ(planes.bitmap, nullptr);
    ASSERT_TRUE(planes.mask && planes.alpha);
    // The first output pixel comes from the rectangle's corner (1, 1), which in the 4-wide source
    // is index 1 * 4 + 1 = 5. Index 0 would mean the offset was ignored.
    EXPECT_EQ(ReadMask(planes.mask)[0], before.mask[5]);
    EXPECT_EQ(ReadAlpha(planes.alpha)[0], before.alpha[5]);
    EXPECT_EQ(source.Read(), before);
}

// Works on bare arrays of words, with rows measured in pixels rather than bytes. Small consecutive
// numbers as pixels make it plain where each output value came from.
TEST_F(ImageTransform, RawPixelScaling) {
    const uint32_t source[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    // With no target a new tightly packed buffer of 6 * 2 words is returned, and the target
    // position 5, 5 has no effect on it. The width doubles while the height stays, so values
    // repeat along a row but rows do not.
    auto *made =
        static_cast<uint32_t *>(ScalePixels(source, 0, 0, 3, 2, nullptr, 5, 5, 6, 2, 3, 0, PIXFMT_ARGB32, 0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(made, made + 12),
              (std::vector<uint32_t>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
    // The returned buffer belongs to the caller.
    FreeMemory(made);
    uint32_t target[4 * 3] = {};
    // Given a target, the call returns that same pointer. The source rectangle is 5, 6 and is
    // stretched to 2 x 2 at (1, 1) in rows of 4.
    EXPECT_EQ(ScalePixels(source, 1, 1, 2, 1, target, 1, 1, 2, 2, 3, 4, PIXFMT_ARGB32, 0), target);
    // Index 5 is (1, 1), the first pixel written; index 10 is 2 * 4 + 2, the last one, whose value
    // 6 shows that the second row was filled too.
    EXPECT_EQ(target[5], 5u);
    EXPECT_EQ(target[10], 6u);
    EXPECT_EQ(ScalePixels(source, 0, 0, 3, 2, nullptr, 0, 0, 2, 2, 3, 0, 14, 0), nullptr);
}

TEST_F(ImageTransform, CopiesAndColourKeys) {
    testtriple source;
    MakeRandomTriple(&source, 6, 4, true, true, 5);
    const pictureinfo before = source.Read();
    testtriple copy;
    // Copies 3 x 2 pixels from (2, 1), away from the origin on both axes, so that the offset
    // matters for the pixels, the mask bits and the alpha bytes.
    ASSERT_EQ(CopyBitmapArea(source.bitmap, source.mask, source.alpha, 2, 1, 3, 2, 0, 0, nullptr, nullptr,
                             &copy.bitmap, &copy.mask, &copy.alpha),
              0);
    pictureinfo expected{3, 2, {}, {}, {}};
    for (int32_t j = 1; j < 3; j++)
        for (int32_t i = 2; i < 5; i++) {
            // The loops run over source coordinates in rows of 6; the first pixel copied is 1 * 6
            // + 2 = 8.
            size_t k = size_t(j) * 6 + i;
            expected.pixels.push_back(before.pixels[k]);
            expected.mask.push_back(before.mask[k]);
            expected.alpha.push_back(before.alpha[k]);
        }
    EXPECT_EQ(copy.Read(), expected);
    bitmapinfo *b;
    // Columns 4 to 6 are asked for, but a 6-wide source ends at column 5.
    EXPECT_EQ(CopyBitmapArea(source.bitmap, nullptr, nullptr, 4, 0, 3, 1, 0, 0, nullptr, nullptr, &b, nullptr,
                             nullptr),
              ERR_WRONGUSAGE);
}

// Adds the rotation matrices and scale tables to the fake adapter's fixture. Teardown runs in the
// reverse order of setup, so the tables are freed before the base class takes the adapter down.
class ImageTransformAdapter : public FakeAdapter {
  protected:
    void SetUp() override {
        FakeAdapter::SetUp();
        InitRotationMatrices();
    }
    void TearDown() override {
        FreeScaleTables();
        FakeAdapter::TearDown();
    }
    // A video bitmap of the fake holding words.
    bitmapinfo *Video(int32_t width, int32_t height, const std::vector<uint32_t> &words) {
        bitmapinfo *b = AllocPixelBitMap(width, height, BMF_VIDEO, nullptr);
        if (b) SetFakeVideoPixels(b, words);
        // Drops the log entries made by this setup, so that a test's first TakeLog shows just what
        // its own calls asked of the adapter.
        TakeLog();
        return b;
    }
};

// Builds a mask from a colour key in five pixel formats: a pixel equal to the key gives 0, another
// colour gives 1. The comparison must hold in the bitmap's own format, where close colours may
// coincide.
TEST_F(ImageTransformAdapter, ColourKeysCompareColourBitsInEveryPixelSize) {
    for (int32_t format : {PIXFMT_BGRA32, PIXFMT_ARGB32, PIXFMT_RGB565, PIXFMT_RGB888, PIXFMT_BGR888}) {
        SCOPED_TRACE(format);
        // Set before Install, because software bitmaps take their format from the installed
        // adapter; the assertion below confirms that it took effect.
        table.pixelformat = format;
        Install(0);
        testtriple t;
        t.bitmap = AllocPixelBitMap(10, 2, 0, nullptr);
        ASSERT_EQ(QueryBitMapAttr(t.bitmap, BMATTR_PIXELFORMAT), format);
        std::vector<uint32_t> rgb(20, 0x102030);
        // In rows of 10 these are (3, 0), (2, 1) and (9, 1). The last falls in the second byte of
        // its mask row, so more than one mask byte per row is tested.
        rgb[3] = 0xFF00FF, rgb[12] = 0x00FF00, rgb[19] = 0x102034;
        WritePixels(t.bitmap, rgb);
        t.mask = ColorKeyToMask(t.bitmap, 10, 2, 0x102030);
        std::vector<uint8_t> expected(20, 0);
        expected[3] = expected[12] = 1;
        // Five bits keep 0x30 >> 3 = 6 and 0x34 >> 3 = 6, so in RGB565 the pixel equals the key.
        expected[19] = format == PIXFMT_RGB565 ? 0 : 1;  // 5-bit blue cannot tell 0x30 from 0x34
        EXPECT_EQ(ReadMask(t.mask), expected);
        UninstallDisplayAdapter();
    }
}

// Writes a raw value straight into the locked memory, without RGBToPixel, so that reading is
// tested apart from the writing helpers.
TEST_F(ImageTransformAdapter, BitmapPixelsAreReadBackInFormat10) {
    // Software buffers take the adapter's format; each raw value reads back as 0xAARRGGBB.
    struct row {
        int32_t format;
        uint32_t raw, argb;
    } rows[] = {
        {PIXFMT_ARGB32, 0x11223344, 0x11223344},  // copied
        {PIXFMT_BGRA32, 0x11223344, 0x44332211},  // bytes A, R, G, B reversed
        {PIXFMT_RGBA32, 0x11223344, 0x44112233},  // 0xRRGGBBAA turned right by a byte
        {PIXFMT_ABGR32, 0x11223344, 0x11443322},  // alpha kept, colour bytes reversed
        {PIXFMT_RGB565, 0xF81F, 0xFFF800F8},      // no alpha byte: opaque
        {PIXFMT_RGB888, 0x123456, 0xFF123456},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.format);
        table.pixelformat = r.format;
        Install(0);
        // The loop value is also the expected hasalpha: it follows the bitmap's BMF_TRANSPARENT
        // flag and not the format, so even RGB565 reports 1 for a transparent bitmap.
        for (int32_t transparent = 0; transparent <= 1; transparent++) {
            bitmapinfo *bitmap = AllocPixelBitMap(2, 2, transparent ? BMF_TRANSPARENT : 0, nullptr);
            ASSERT_NE(bitmap, nullptr);
            bitmaplockinfo lock{};
            ASSERT_TRUE(LockBitMapPixels(bitmap, 0, &lock));
            // Pixel (1, 1): rowstride counts pixels, so one row plus one pixel is multiplied by
            // the pixel size to get bytes.
            auto *bytes =
                static_cast<uint8_t *>(lock.pixels) + size_t(lock.rowstride + 1) * lock.bytesperpixel;
            if (lock.bytesperpixel == 2) {
                uint16_t v = uint16_t(r.raw);
                std::memcpy(bytes, &v, 2);
            } else if (lock.bytesperpixel == 3) {
                // Three-byte pixels are stored high byte first, the same order that WritePixels
                // uses; the other sizes are copied as whole words in the machine's byte order.
                bytes[0] = uint8_t(r.raw >> 16), bytes[1] = uint8_t(r.raw >> 8), bytes[2] = uint8_t(r.raw);
            } else {
                std::memcpy(bytes, &r.raw, 4);
            }
            UnlockBitMapPixels(&lock);
            // Neither 0 nor 1, so a call that forgot to set it would fail the check below.
            int32_t hasalpha = -1;
            uint32_t *pixels = nullptr;
            ASSERT_EQ(ReadBitmapPixels(bitmap, 1, 1, 1, 1, &hasalpha, &pixels), 0);
            EXPECT_EQ(pixels[0], r.argb);
            EXPECT_EQ(hasalpha, transparent);
            FreeMemory(pixels);
            // Columns 1 and 2 are asked for in a 2-wide bitmap. At this point pixels still holds
            // the address just freed, so the refusal must overwrite it with null or a caller could
            // free it twice.
            EXPECT_EQ(ReadBitmapPixels(bitmap, 1, 0, 2, 1, &hasalpha, &pixels), ERR_WRONGUSAGE);
            EXPECT_EQ(pixels, nullptr);
            FreePixelBitMap(bitmap);
        }
        UninstallDisplayAdapter();
    }
}

// The fake can hand back its words in different formats, and the result must be 0xAARRGGBB
// whichever it picks.
TEST_F(ImageTransformAdapter, HardwareBitmapsAreReadThroughTheAdapter) {
    Install(ADAPTERF_VIDEOBITMAPS);
    bitmapinfo *video = Video(2, 2, {0x80112233, 0x01445566, 0xFF778899, 0x00AABBCC});
    ASSERT_NE(video, nullptr);
    // RGB565 keeps the top 5, 6 and 5 bits: 0x44 becomes 0x40, 0x55 becomes 0x54 and 0x66 becomes
    // 0x60, with opaque alpha. The BGRA32 row shows that the fourth byte, 0x01, is passed on even
    // when the adapter reports no alpha.
    struct row {
        int32_t format, alpha;
        uint32_t second;  // pixel (1, 0) as read back
    } rows[] = {{PIXFMT_ARGB32, 1, 0x01445566},
                {PIXFMT_RGBA32, 1, 0x01445566},
                {PIXFMT_BGRA32, 0, 0x01445566},
                {PIXFMT_RGB565, 0, 0xFF405460}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.format);
        FakeState.readformat = r.format, FakeState.readalpha = r.alpha;
        int32_t hasalpha = -1;
        uint32_t *pixels = nullptr;
        // Reads the right-hand column, one wide and two high, so the first word returned is the
        // second one stored.
        ASSERT_EQ(ReadBitmapPixels(video, 1, 0, 1, 2, &hasalpha, &pixels), 0);
        EXPECT_EQ(pixels[0], r.second);
        EXPECT_EQ(hasalpha, r.alpha);
        FreeMemory(pixels);
    }
    FakeState.failread = true;
    int32_t hasalpha;
    uint32_t *pixels;
    EXPECT_EQ(ReadBitmapPixels(video, 0, 0, 2, 2, &hasalpha, &pixels), ERR_READVIDEOPIXELS);
    // Cleared so that the reads below work again.
    FakeState.failread = false;

    // Alpha reported for a format that has no alpha byte: the pixels are copied, then it fails.
    testtriple target;
    FakeState.readformat = PIXFMT_RGB565, FakeState.readalpha = 1;
    target.bitmap = AllocPixelBitMap(2, 2, 0, nullptr);
    bitmapinfo *plane = reinterpret_cast<bitmapinfo *>(1);
    EXPECT_EQ(ReadAdapterVideoPixels(video, target.bitmap, 2, 2, &plane), ERR_WRONGUSAGE);
    EXPECT_EQ(plane, nullptr);
    // The pixels arrive despite the error. The last word 0xAABBCC passed through RGB565: 0xAA
    // becomes 0xA8, 0xBB becomes 0xB8 and 0xCC becomes 0xC8.
    EXPECT_EQ(ReadPixels(target.bitmap)[3], 0xA8B8C8u);
    FakeState.readformat = PIXFMT_ABGR32;
    ASSERT_EQ(ReadAdapterVideoPixels(video, target.bitmap, 2, 2, &plane), 0);
    // The plane holds the top byte of the four stored words, in row order, while the bitmap gets
    // the colours.
    EXPECT_EQ(ReadAlpha(plane), (std::vector<uint8_t>{0x80, 0x01, 0xFF, 0x00}));
    EXPECT_EQ(ReadPixels(target.bitmap), (std::vector<uint32_t>{0x112233, 0x445566, 0x778899, 0xAABBCC}));
    FreeAlphaBitMap(plane);
    FreePixelBitMap(video);
}

// Goes through the same three steps with and without ADAPTERF_SOFTWAREFALLBACK: the adapter
// succeeds, the adapter fails, and a target is given. Only the second step should differ between
// the two rounds.
TEST_F(ImageTransformAdapter, HardwareScalingFailsOrFallsBackToSoftware) {
    table.drawcaps = 0x1 | 0x2;  // scaling and matrix transforms of video bitmaps
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        Install(ADAPTERF_VIDEOBITMAPS | (fallback ? uint32_t{ADAPTERF_SOFTWAREFALLBACK} : 0u));
        bitmapinfo *video = Video(2, 1, {0xFF102030, 0xFF405060});
        ASSERT_NE(video, nullptr);
        testtriple out;
        // The adapter does the job: one video bitmap, no planes.
        ASSERT_EQ(ScaleBitmaps(video, nullptr, nullptr, 0, 0, nullptr, 2, 1, 4, 2, 1, nullptr, &out.bitmap,
                               &out.mask, &out.alpha),
                  0);
        // A single allocation and no "readvideo": the pixels never left the adapter.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"allocvideo 4x2 flags 26 tags 1 2 3 4"}));
        ASSERT_NE(out.bitmap, nullptr);
        EXPECT_EQ(out.bitmap->hardware, 1);
        FreePixelBitMap(out.bitmap);
        // Nulled after freeing because the destructor of out would otherwise free it again.
        out.bitmap = nullptr;

        // The adapter fails: an error, or the pixels read back and scaled here.
        FakeState.failallocat = 0;
        int32_t error = ScaleBitmaps(video, nullptr, nullptr, 0, 0, nullptr, 2, 1, 4, 1, 0, nullptr,
                                     &out.bitmap, &out.mask, &out.alpha);
        EXPECT_EQ(error, fallback ? 0 : ERR_BITMAP);
        if (fallback) {
            EXPECT_EQ(out.bitmap->hardware, 0);
            // Nearest neighbour from 2 to 4 pixels repeats each one; ReadPixels drops the 0xFF
            // alpha bytes.
            EXPECT_EQ(ReadPixels(out.bitmap),
                      (std::vector<uint32_t>{0x102030, 0x102030, 0x405060, 0x405060}));
        } else {
            EXPECT_EQ(out.bitmap, nullptr);
        }
        FreePixelBitMap(out.bitmap);
        out.bitmap = nullptr;

        // Into a given target the adapter is not asked: the pixels are read back.
        testtriple target;
        target.bitmap = AllocPixelBitMap(4, 1, 0, nullptr);
        // Forgets what the fallback above logged, so the next check sees this call alone.
        TakeLog();
        ASSERT_EQ(ScaleBitmaps(video, nullptr, nullptr, 0, 0, target.bitmap, 2, 1, 4, 1, 0, nullptr, nullptr,
                               nullptr, nullptr),
                  0);
        // The buffer the adapter lent for reading must be handed back, hence the pair.
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"readvideo", "freevideopixels"}));
        EXPECT_EQ(ReadPixels(target.bitmap), (std::vector<uint32_t>{0x102030, 0x102030, 0x405060, 0x405060}));
        FreePixelBitMap(video);
        UninstallDisplayAdapter();
    }
}

// The log is the main evidence here: it shows whether a result came from the adapter alone or
// whether the pixels were first read back. The order of the steps matters, since each log check
// also contains the release of the bitmap before it.
TEST_F(ImageTransformAdapter, HardwareCopiesAndTransforms) {
    table.drawcaps = 0x2;  // matrix transforms of video bitmaps
    Install(ADAPTERF_VIDEOBITMAPS);
    bitmapinfo *video = Video(2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004});
    ASSERT_NE(video, nullptr);
    displayarrayinfo displays[2]{};
    displayarrayinfo *one = &displays[0], *two = &displays[1];
    testtriple out;
    // A transform the adapter can do: one video bitmap of the corner size, no planes.
    transformmatrixinfo m = Matrix(90);
    int32_t w = 0, h = 0;
    ASSERT_EQ(MatrixTransformBitmaps(video, nullptr, nullptr, 0, 0, 2, 2, &m, 1, one, &out.bitmap, &out.mask,
                                     &out.alpha, &w, &h),
              0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"allocvideo 2x2 flags 26 tags 6 1 2 3 5 4"}));
    EXPECT_TRUE(out.bitmap && out.bitmap->hardware && !out.mask && !out.alpha);
    // std::exchange nulls the pointer while passing the old one on, so neither the destructor nor
    // the next step can meet a freed bitmap.
    FreePixelBitMap(std::exchange(out.bitmap, nullptr));

    // A hardware copy for the same display names the source; for another display it carries the pixels,
    // read back first.
    ASSERT_EQ(CopyBitmapArea(video, nullptr, nullptr, 0, 0, 2, 2, 1, 1, one, one, &out.bitmap, &out.mask,
                             &out.alpha),
              0);
    // The leading "freevideo" comes from freeing the transform's result above, not from the copy.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"freevideo", "allocvideo 2x2 flags 26 tags 6 1"}));
    FreePixelBitMap(std::exchange(out.bitmap, nullptr));
    // Stays set to the end of the test; the last copy needs it too, to get its alpha plane.
    FakeState.readalpha = 1;
    ASSERT_EQ(CopyBitmapArea(video, nullptr, nullptr, 0, 0, 2, 2, 1, 0, one, two, &out.bitmap, &out.mask,
                             &out.alpha),
              0);
    // The adapter's pixel buffer is given back before the new bitmap is allocated, so whatever the
    // new bitmap carries has to be copied out by then.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"freevideo", "readvideo", "freevideopixels",
                                                   "allocvideo 2x2 flags 9 tags 6 1"}));
    FreePixelBitMap(std::exchange(out.bitmap, nullptr));

    // Without the hardware flag the copy is made here, its alpha from the adapter.
    ASSERT_EQ(CopyBitmapArea(video, nullptr, nullptr, 1, 0, 1, 2, 0, 0, one, one, &out.bitmap, &out.mask,
                             &out.alpha),
              0);
    EXPECT_EQ(out.bitmap->hardware, 0);
    // The right-hand column of the 2 x 2 bitmap holds words 2 and 4; their top bytes 0xFF become
    // the alpha values 255.
    EXPECT_EQ(ReadPixels(out.bitmap), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(ReadAlpha(out.alpha), (std::vector<uint8_t>{255, 255}));
    FreePixelBitMap(video);
}

// Repeats each operation with a later allocation failing each time, until it runs through. A
// failing run must return an error and no bitmaps, and the shared source must survive all the
// runs.
TEST_F(ImageTransform, FailingEachAllocationLeaksNothingAndKeepsTheSource) {
    testtriple source;
    MakeRandomTriple(&source, 9, 7, true, true, 6);
    const pictureinfo before = source.Read();
    // Ties the two results together: something is made exactly when there is no error. It returns
    // the error so that FailEachAllocation can judge it, and runs before out is destroyed.
    auto check = [&](int32_t error, testtriple &out) {
        EXPECT_EQ(error == 0, out.bitmap || out.mask || out.alpha);
        return error;
    };
    FailEachAllocation([&] {
        // Tables kept from an earlier run would need no new allocation, and their failing paths
        // would then go untested.
        FreeScaleTables();
        testtriple out;
        return check(ScaleBitmaps(source.bitmap, source.mask, source.alpha, 0, 0, nullptr, 9, 7, 20, 3, 1,
                                  nullptr, &out.bitmap, &out.mask, &out.alpha),
                     out);
    });
    FailEachAllocation([&] {
        testtriple out;
        return check(CopyBitmapArea(source.bitmap, source.mask, source.alpha, 1, 1, 5, 5, 0, 0, nullptr,
                                    nullptr, &out.bitmap, &out.mask, &out.alpha),
                     out);
    });
    // An angle of 30 takes the general transform, while 90 and 180 take the right-angle turns, so
    // both kinds of path meet the failures.
    for (double angle : {30.0, 90.0, 180.0}) {
        FailEachAllocation([&] {
            transformmatrixinfo m = Matrix(angle);
            testtriple out;
            return check(
                MatrixTransformBitmaps(source.bitmap, source.mask, source.alpha, 0, 0, 9, 7, &m, 1, nullptr,
                                       &out.bitmap, &out.mask, &out.alpha, nullptr, nullptr),
                out);
        });
    }
    FailEachAllocation([&] {
        int32_t hasalpha;
        // Starts as null because it is freed after failing runs as well.
        uint32_t *pixels = nullptr;
        int32_t error = ReadBitmapPixels(source.bitmap, 0, 0, 9, 7, &hasalpha, &pixels);
        FreeMemory(pixels);
        return error;
    });
    EXPECT_EQ(source.Read(), before);
}

}  // namespace
}  // namespace qv
