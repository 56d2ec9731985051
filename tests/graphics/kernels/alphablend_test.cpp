/*
 * Checks the alpha compositing kernels (copy, blend, blend over) and the alpha-channel fills, for
 * 32-bit and 16-bit pixels, against one-pixel reference formulas and hand-worked values. A test
 * fills vectors with pixels and alpha bytes, describes them in a job of raw pointers, offsets and
 * row lengths, runs the kernel and compares the target. The kernels write the target in place, so
 * a reference needs the old target pixels before the call. Alpha 0 (keep the target) and 255 (take
 * the source bit for bit) bypass the blend formulas, which cover only the values between.
 */
#include "graphics/kernels/alphablend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

// The shift blend as written: d + floor(a * (s - d) / 256).
int32_t Shift(int32_t d, int32_t s, int32_t a) {
    // The floor matters when s < d: integer division would round towards zero. With d = 255, s =
    // 0, a = 1 the quotient is -255/256, floored to -1, so the result is 254, where truncation
    // would leave 255.
    return d + static_cast<int32_t>(std::floor(a * (s - d) / 256.0));
}

// Bit position of the byte that holds no colour: the lowest byte in the two formats that end in A,
// the highest in the others.
int32_t AlphaByteShift(int32_t format) {
    return format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32 ? 0 : 24;
}

// A blended 32-bit pixel: each colour byte shift-blended, the alpha byte 0.
uint32_t RefBlend32(int32_t format, uint32_t d, uint32_t s, int32_t a) {
    uint32_t r = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        if (shift == AlphaByteShift(format)) continue;
        // Shift takes signed arguments, so the unsigned bytes can give a negative difference. Its
        // result stays between d and s, hence within 0 to 255, and cannot spill into the next
        // byte.
        r |= static_cast<uint32_t>(Shift((d >> shift) & 255, (s >> shift) & 255, a)) << shift;
    }
    return r;
}

// A blended 16-bit pixel: RGB565 channels widened to r * 8, g * 4, b * 8, blended, cut to their top bits.
uint16_t RefBlend16(int32_t format, uint16_t d, uint16_t s, int32_t a) {
    // Going through RGB565 lets one formula serve each 16-bit layout; the last line converts back.
    uint32_t pd = Pixel16ToRGB565(format, d), ps = Pixel16ToRGB565(format, s);
    int32_t r = Shift((pd >> 11) * 8, (ps >> 11) * 8, a),
            g = Shift(((pd >> 5) & 63) * 4, ((ps >> 5) & 63) * 4, a),
            b = Shift((pd & 31) * 8, (ps & 31) * 8, a);
    return RGB565ToPixel16(format, static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
}

// Describes a rectangle at the origin of tightly packed buffers, so the width doubles as each row
// length. The job keeps pointers into the vectors, which must stay alive and must not be resized
// until the kernel has run.
template <typename T>
alphacompositeinfo Job(const std::vector<T> &src, std::vector<T> &dst, const std::vector<uint8_t> &alpha,
                       int32_t width, int32_t height, int32_t format, const uint8_t *targetalpha = nullptr) {
    return alphacompositeinfo{src.data(),   0,           0,     0,     0,     width,
                              dst.data(),   0,           0,     width, width, height,
                              alpha.data(), targetalpha, width, width, format};
}

// Alpha values that hit the whole, empty and blended paths of four-pixel blocks and of the tail.
std::vector<uint8_t> MixedAlpha(size_t n, std::mt19937 &rng) {
    std::vector<uint8_t> a(n);
    for (size_t i = 0; i < n; i++) {
        uint32_t r = rng();
        // Bits 8 and 9 choose the case, and the stored value comes from bits 0 to 7, so the two
        // are independent: about a quarter are 0, a quarter 255 and the rest random bytes.
        a[i] = (r & 0x300) == 0 ? 0 : (r & 0x300) == 0x100 ? 255 : static_cast<uint8_t>(r);
    }
    // Whole blocks of 0 and of 255.
    for (size_t i = 0; i + 8 <= n; i += 24) {
        std::fill(a.begin() + i, a.begin() + i + 4, 0);
        std::fill(a.begin() + i + 4, a.begin() + i + 8, 255);
    }
    return a;
}

// Runs the blend handler on random pixels of one format and compares it with the reference, for a
// rectangle away from every buffer's origin.
template <typename T, typename Ref>
void CheckRandomBlend(compositerowhandler handler, int32_t format, int32_t width,
                      const std::vector<uint8_t> &alpha, std::mt19937 &rng, Ref ref) {
    // The offsets into source, target and alpha differ, and so do the row lengths 80 and 84, so a
    // kernel that mixes them up reads the wrong pixels. The buffers hold six rows; the furthest
    // row used is 2 + 2 = 4, and the widest target row ends at 3 + 67 = 70 of 80.
    const int32_t height = 3, srcx = 2, srcy = 1, dstx = 3, dsty = 2, ax = 1, ay = 2, rl = 80, arl = 84;
    std::vector<T> src(rl * 6), dst(rl * 6);
    for (auto &p : src)
        p = static_cast<T>(rng());
    for (auto &p : dst)
        p = static_cast<T>(rng());
    // Starts as a copy of the whole target, so the final comparison also catches writes outside
    // the rectangle.
    std::vector<T> want = dst;
    for (int32_t j = 0; j < height; j++) {
        for (int32_t i = 0; i < width; i++) {
            T &d = want[(dsty + j) * rl + dstx + i];
            T s = src[(srcy + j) * rl + srcx + i];
            int32_t a = alpha[(ay + j) * arl + ax + i];
            // The ends need their own cases. The formula at 255 falls short of the source (0
            // towards 255 gives 254), and at 0 the 32-bit reference would still clear the alpha
            // byte.
            d = a == 0 ? d : a == 255 ? s : ref(format, d, s, a);
        }
    }
    alphacompositeinfo job{src.data(), srcx,  srcy,   ax,           ay,      rl,  dst.data(), dstx,  dsty,
                           rl,         width, height, alpha.data(), nullptr, arl, arl,        format};
    handler(&job);
    ASSERT_EQ(dst, want) << "format " << format << " width " << width;
}

TEST(CompositeBlend, MatchesTheShiftBlendOnRandomPixelsOfEveryFormat) {
    std::mt19937 rng(17);
    // Widths 1 and 3 are shorter than a block of four, 4 and 8 are whole blocks, and 5, 13 and 67
    // leave a tail of 1, 1 and 3 pixels.
    for (int32_t width : {1, 3, 4, 5, 8, 13, 67}) {
        std::vector<uint8_t> alpha = MixedAlpha(84 * 6, rng);
        // Stepping through formats by increment relies on the enumerators between the two named
        // ends being consecutive.
        for (int32_t format = PIXFMT_ARGB32; format <= PIXFMT_ABGR32; format++)
            CheckRandomBlend<uint32_t>(CompositeRowHandlers32[COMPOSITE_BLEND], format, width, alpha, rng,
                                       RefBlend32);
        for (int32_t format = PIXFMT_RGB555; format <= PIXFMT_BGR565X; format++)
            CheckRandomBlend<uint16_t>(CompositeRowHandlers16[COMPOSITE_BLEND], format, width, alpha, rng,
                                       RefBlend16);
    }
}

// Target (0, 255, 200) and source (255, 0, 100) with alpha bytes 0xCD and 0xAB.
struct blendrow {
    int32_t alpha;
    uint32_t want;  // 0xAARRGGBB read back
};
constexpr blendrow kBlendRows[] = {
    {0, 0xCD00FFC8},    // untouched, alpha byte and all
    {1, 0x0000FEC7},    // 0 + floor(255/256), 255 + floor(-255/256), 200 + floor(-100/256)
    {128, 0x007F7F96},  // 127, 127, 150
    {254, 0x00FD0164},  // 0 + floor(254*255/256) = 253, 255 - 254 = 1, 200 - 99.2 -> 100
    {255, 0xABFF0064},  // the source bit for bit
};

TEST(CompositeBlend, WorkedExamplesInEach32BitByteOrder) {
    for (int32_t format = PIXFMT_ARGB32; format <= PIXFMT_ABGR32; format++) {
        for (const blendrow &row : kBlendRows) {
            // The rows for alpha 0 and 255 expect 0xCD and 0xAB back, so the conversions here and
            // in the check must carry the top byte through.
            std::vector<uint32_t> src{RGBToPixel(0xABFF0064, format, 1)},
                dst{RGBToPixel(0xCD00FFC8, format, 1)};
            std::vector<uint8_t> alpha{static_cast<uint8_t>(row.alpha)};
            alphacompositeinfo job = Job(src, dst, alpha, 1, 1, format);
            CompositeBlend32(&job);
            EXPECT_EQ(PixelToRGB(dst[0], format, 1), row.want)
                << "format " << format << " alpha " << row.alpha;
        }
    }
}

TEST(CompositeBlend, HalfWhiteOnBlackIn16BitFormats) {
    // Red 248 -> 124 -> 15, green 252 -> 126 -> 31, blue 15: 0x7BEF in RGB565.
    struct row {
        int32_t format;
        uint16_t want;
    };
    // RGB555 has five green bits, so green 31 loses its lowest bit and becomes 15: 15 << 10 | 15
    // << 5 | 15 = 0x3DEF. The X formats expect the same value with its bytes exchanged. Red equals
    // blue here, so this test cannot tell RGB order from BGR.
    for (row r : {row{PIXFMT_RGB565, 0x7BEF}, row{PIXFMT_RGB565X, 0xEF7B}, row{PIXFMT_RGB555, 0x3DEF},
                  row{PIXFMT_BGR555X, 0xEF3D}}) {
        std::vector<uint16_t> src{RGB565ToPixel16(r.format, 0xFFFF)}, dst{0};
        std::vector<uint8_t> alpha{128};
        alphacompositeinfo job = Job(src, dst, alpha, 1, 1, r.format);
        CompositeBlend16(&job);
        EXPECT_EQ(dst[0], r.want) << "format " << r.format;
    }
}

TEST(CompositeCopy, CopiesWhereverAlphaIsNotZero) {
    std::vector<uint32_t> src{0x11111111, 0x22222222, 0x33333333}, dst{0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
    // Alpha 1 is the telling value: a shift blend would lower a channel by one at most, while the
    // copy must take the whole source pixel.
    std::vector<uint8_t> alpha{0, 1, 255};
    alphacompositeinfo job = Job(src, dst, alpha, 3, 1, PIXFMT_BGRA32);
    CompositeCopy32(&job);
    EXPECT_EQ(dst, (std::vector<uint32_t>{0xAAAAAAAA, 0x22222222, 0x33333333}));
    std::vector<uint16_t> src16{0x1111, 0x2222}, dst16{0xAAAA, 0xBBBB};
    std::vector<uint8_t> alpha16{1, 0};
    alphacompositeinfo job16 = Job(src16, dst16, alpha16, 2, 1, PIXFMT_RGB565);
    CompositeCopy16(&job16);
    EXPECT_EQ(dst16, (std::vector<uint16_t>{0x1111, 0xBBBB}));
}

// One channel of the over blend as written.
uint32_t RefOver(uint32_t d, uint32_t s, uint32_t a, uint32_t t) {
    // w is the target's weight and c the combined alpha, which equals a + w. For a = 77, t = 90: w
    // = (90 * 178 + 127) / 255 = 63 and c = 140. Callers must pass a > 0, because c can be 0
    // otherwise and is the divisor below.
    uint32_t w = (t * (255 - a) + 127) / 255, c = std::min(255u, (255 * a + t * (255 - a) + 127) / 255);
    // Continuing with s = 16, d = 64: (16 * 77 + 64 * 63 + 127) / 140 = 38. The clamp is needed
    // because a small c makes the added 127 weigh more than one step.
    return std::min(255u, (s * a + d * w + 127) / c);
}

TEST(CompositeBlendOver, TargetAlphaZeroBrightensTheSourceBy127OverAlpha) {
    // w = 0 and A = a: each channel becomes min(255, s + floor(127 / a)).
    struct row {
        uint8_t a;
        uint32_t want;
    };
    // For s = 100 and a = 64: (6400 + 127) / 64 = 101 = 0x65. Only alpha 255 keeps the source's
    // top byte 0x77; the blended rows clear it.
    for (row r : {row{64, 0x00656565}, row{128, 0x00646464}, row{8, 0x0073FF73}, row{255, 0x77646464}}) {
        std::vector<uint32_t> src{0x77646464}, dst{0x00102030};
        // Green 255 would become 255 + 15 = 270 and has to be clamped, while red and blue reach
        // 115 = 0x73.
        if (r.a == 8) src[0] = 0x0064FF64;
        std::vector<uint8_t> alpha{r.a}, targetalpha{0};
        alphacompositeinfo job = Job(src, dst, alpha, 1, 1, PIXFMT_ARGB32, targetalpha.data());
        CompositeBlendOver32(&job);
        EXPECT_EQ(dst[0], r.want) << "alpha " << int(r.a);
        EXPECT_EQ(targetalpha[0], 0);  // read, never written
    }
    // RGB565: red 96 -> 111 -> 13, green 100 -> 115 -> 28, blue 248 -> 263 clamped -> 31.
    std::vector<uint16_t> src{12 << 11 | 25 << 5 | 31}, dst{0};
    std::vector<uint8_t> alpha{8}, targetalpha{0};
    alphacompositeinfo job = Job(src, dst, alpha, 1, 1, PIXFMT_RGB565, targetalpha.data());
    CompositeBlendOver16(&job);
    EXPECT_EQ(dst[0], 13 << 11 | 28 << 5 | 31);
}

TEST(CompositeBlendOver, WeighsTheTargetByItsAlpha) {
    // The top bytes 0xAA and 0xBB are set so that the check proves a blended pixel ends with 0
    // there.
    const uint32_t s = 0xAA1080F0, d = 0xBB40C020;
    for (uint32_t a : {1u, 77u, 200u, 254u}) {
        for (uint32_t t : {1u, 90u, 255u}) {
            std::vector<uint32_t> src{s}, dst{d};
            std::vector<uint8_t> alpha{static_cast<uint8_t>(a)}, targetalpha{static_cast<uint8_t>(t)};
            alphacompositeinfo job = Job(src, dst, alpha, 1, 1, PIXFMT_ARGB32, targetalpha.data());
            CompositeBlendOver32(&job);
            uint32_t want =
                RefOver(0x40, 0x10, a, t) << 16 | RefOver(0xC0, 0x80, a, t) << 8 | RefOver(0x20, 0xF0, a, t);
            EXPECT_EQ(dst[0], want) << "a " << a << " t " << t;
        }
    }
}

TEST(CompositeHandlers, EmptyRectanglesAndAMissingTargetAlphaChangeNothing) {
    std::vector<uint32_t> src(4, 0x12345678), dst(4, 0x9ABCDEF0);
    std::vector<uint8_t> alpha(4, 100);
    for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-2, 1}, {2, -1}}) {
        for (compositerowhandler handler : CompositeRowHandlers32) {
            // Alpha 100 would change pixels and a target alpha is supplied, so only the empty or
            // negative size can account for an untouched target.
            alphacompositeinfo job = Job(src, dst, alpha, w, h, PIXFMT_ARGB32, alpha.data());
            handler(&job);
        }
    }
    // Here the rectangle is real and the target alpha is null, which must make the blend over do
    // nothing.
    alphacompositeinfo job = Job(src, dst, alpha, 4, 1, PIXFMT_ARGB32);
    CompositeBlendOver32(&job);
    EXPECT_EQ(dst, std::vector<uint32_t>(4, 0x9ABCDEF0));
}

// Alpha-channel fills over one row of pixels, colour 0x00FF0000 onto 0x000000FF-ish targets.
struct fillcase {
    const char *name;
    int32_t mode;
    uint8_t v, t;        // alpha value and target alpha
    uint32_t want;       // target pixel (format 10)
    uint8_t wanttarget;  // target alpha afterwards
};

constexpr uint32_t kPaint = 0x00C86400, kUnder = 0x7F1020F0;  // (200, 100, 0) over (16, 32, 240)
// Stencil and blend leave the target alpha alone, merge moves it towards v, and write replaces it
// whatever it was. The half blend 0x006C4278 comes from 16 + 92 = 108, 32 + 34 = 66 and 240 - 120
// = 120.
constexpr fillcase kFillCases[] = {
    {"stencil paints wherever v is set", ALPHAFILL_STENCIL, 1, 9, kPaint, 9},
    {"stencil leaves v = 0", ALPHAFILL_STENCIL, 0, 9, kUnder, 9},
    {"blend", ALPHAFILL_BLEND, 128, 9, 0x006C4278, 9},
    {"blend stores v = 255 unchanged", ALPHAFILL_BLEND, 255, 9, kPaint, 9},
    {"merge onto t = 0 replaces", ALPHAFILL_MERGE, 100, 0, kPaint, 80},  // 204 * 100 / 255
    // Full coverage is the paint itself and a full alpha at the intensity, as onto t = 0.
    {"merge stores v = 255 unchanged", ALPHAFILL_MERGE, 255, 90, kPaint, 204},
    {"merge stores v = 255 over an opaque target", ALPHAFILL_MERGE, 255, 255, kPaint, 204},
    // Red 16 + floor(254 * 184 / 256) = 198, blue 240 - floor(254 * 240 / 256) = 1;
    // t: 204 * (90 + floor(164 * 254 / 256)) / 255
    {"merge blends below v = 255", ALPHAFILL_MERGE, 254, 90, 0x00C66301, 201},
    // t: 204 * (200 + floor((60 - 200) * 60 / 256)) / 255 = 204 * (200 - 33) / 255
    {"merge lowers t towards v", ALPHAFILL_MERGE, 60, 200, 0x003B2FB7, 133},
    {"merge leaves v = 0", ALPHAFILL_MERGE, 0, 0, kUnder, 0},
    {"write", ALPHAFILL_WRITE, 128, 250, 0x006C4278, 102},  // 204 * 128 / 255
    {"write leaves v = 0", ALPHAFILL_WRITE, 0, 250, kUnder, 250},
    {"unknown mode", 4, 200, 7, kUnder, 7},
};

TEST(AlphaChannelFill, ModesOnA32BitTarget) {
    for (const fillcase &c : kFillCases) {
        uint32_t pixel = kUnder;
        uint8_t alpha = c.v, targetalpha = c.t;
        // The intensity 204 scales the target alpha that merge and write store, not the colour.
        // With a null texture the paint is the job's colour.
        alphachannelinfo job{0, 0, &pixel,        0,      0,      1,   1,       1, &alpha, &targetalpha,
                             1, 1, PIXFMT_ARGB32, kPaint, c.mode, 204, nullptr, 0};
        AlphaChannelFill32(&job);
        EXPECT_EQ(pixel, c.want) << c.name;
        EXPECT_EQ(targetalpha, c.wanttarget) << c.name;
    }
}

TEST(AlphaChannelFill, SixteenBitBlendAndTextureAtTheAlphaPosition) {
    // A 2x2 texture and alpha read at (1, 1); the target written at (0, 0).
    std::vector<uint16_t> texture{0, 0, 0, 0xFFFF}, target{0x0000, 0x1234};
    std::vector<uint8_t> alpha{0, 0, 0, 128};
    alphachannelinfo job{1,
                         1,
                         target.data(),
                         0,
                         0,
                         2,
                         1,
                         1,
                         alpha.data(),
                         nullptr,
                         2,
                         0,
                         PIXFMT_RGB565,
                         0xF800,
                         ALPHAFILL_BLEND,
                         0,
                         texture.data(),
                         2};
    AlphaChannelFill16(&job);
    EXPECT_EQ(target, (std::vector<uint16_t>{0x7BEF, 0x1234}));
    job.texture = nullptr;  // the colour instead: pure red at half
    AlphaChannelFill16(&job);
    // The second fill starts from the first one's result, 0x7BEF. Red goes 120 -> 184 -> 23, green
    // 124 -> 62 -> 15 and blue 120 -> 60 -> 7.
    EXPECT_EQ(target[0], RefBlend16(PIXFMT_RGB565, 0x7BEF, 0xF800, 128));
}

}  // namespace
}  // namespace qv
