// Filters on bitmap triples: the edge cases, and gamma, grey and flips against ImageMagick and Pillow.
#include "graphics/transform/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "graphics/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "tests/graphics/transform/triple.h"
#include "tests/kernel/charset/oracle.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

// A picture as a binary PPM, and back.
std::string ToPPM(const pictureinfo &p) {
    // The header is exactly three newline-ended lines, which is what FromPPM skips before it reads
    // pixels. Only the colours go out; mask and alpha have no place in a PPM, so the flip test
    // sends each plane as a picture of its own.
    std::string s = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    for (uint32_t v : p.pixels)
        s += {char(v >> 16), char(v >> 8), char(v)};
    return s;
}

// Returns at most count pixels and stops before an incomplete one, so truncated output gives a
// shorter vector. The callers' comparisons then fail on the size instead of reading past the data.
std::vector<uint32_t> FromPPM(const std::string &ppm, size_t count) {
    // Three header lines: magic, size, maximum.
    size_t at = 0;
    for (int lines = 0; lines < 3 && at != std::string::npos; lines++)
        at = ppm.find('\n', at) + 1;
    std::vector<uint32_t> out;
    // The bound tests the blue byte, the last of the three. After the 11-byte header "P6\n0
    // 0\n255\n", at is 11, so pixel 1 takes bytes 14 to 16 and needs a size of at least 17.
    for (size_t i = 0; i < count && at + 3 * i + 2 < ppm.size(); i++) {
        // The bytes are read as unsigned because plain char may be signed: 0xC8 would then widen
        // to 0xFFFFFFC8 and spill over the channels above it.
        const auto *b = reinterpret_cast<const uint8_t *>(ppm.data() + at + 3 * i);
        out.push_back(uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]);
    }
    return out;
}

// Binary mode keeps pixel bytes that look like line ends untouched. A file that cannot be opened
// gives an empty string, from which FromPPM makes no pixels.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each channel of a and b within tolerance.
::testing::AssertionResult Near(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b,
                                int tolerance) {
    // The loop below indexes b by the size of a, so unequal sizes have to be turned away first.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " " << b.size();
    for (size_t i = 0; i < a.size(); i++)
        for (int shift : {0, 8, 16}) {
            // Only the low three bytes take part; bits 24 to 31 are ignored. With tolerance 1,
            // 0x102030 against 0x102032 fails at shift 0, where 0x30 - 0x32 gives -2.
            int d = int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255);
            if (std::abs(d) > tolerance)
                return ::testing::AssertionFailure()
                       << "pixel " << i << ": " << std::hex << a[i] << " vs " << b[i];
        }
    return ::testing::AssertionSuccess();
}

// Runs operation as Python between a fixed opening and closing: it finds the picture as im and
// must leave its result in out. Converting out back to RGB means that a one-channel result also
// arrives as three bytes per pixel.
std::vector<uint32_t> Pillow(const pictureinfo &p, const std::string &operation) {
    const std::string script = R"(import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGB')
)" + operation + R"(
sys.stdout.buffer.write(out.convert('RGB').tobytes())
)";
    int status = 0;
    std::string raw = oracle::RunPython(script, ToPPM(p), &status);
    // This does not stop the helper, so after a script error whatever was printed is still parsed
    // and the caller's comparison usually fails as well.
    EXPECT_EQ(status, 0);
    // tobytes writes bare pixels, so a header is put in front for FromPPM to skip. Its size of 0 0
    // does no harm because FromPPM never reads it; the pixel count comes from p.
    return FromPPM("P6\n0 0\n255\n" + raw, p.pixels.size());
}

TEST(ImageFilters, GammaOfOneChannelMatchesImageMagick) {
    testtriple t;
    MakeRandomTriple(&t, 16, 8, false, false, 11);
    const pictureinfo before = t.Read();
    ASSERT_EQ(GammaBitmap(t.bitmap, 16, 8, 1.0, 1.0, 2.2), 0);
    // The second file starts empty and only provides a path for convert to write to. The picture
    // sent is the snapshot taken before GammaBitmap changed the bitmap in place.
    oracle::TempFile in(ToPPM(before)), out("");
    int status = 0;
    // The ppm: prefix fixes the output format whatever the temporary file is called, and -channel
    // B limits the gamma to blue, matching factors of 1.0 for red and green.
    oracle::RunCommand("/usr/bin/convert " + in.Path() + " -channel B -gamma 2.2 +channel ppm:" + out.Path(),
                       &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint32_t> magick = FromPPM(Slurp(out.Path()), before.pixels.size());
    EXPECT_TRUE(Near(ReadPixels(t.bitmap), magick, 1));
    // Only blue changed.
    const std::vector<uint32_t> after = ReadPixels(t.bitmap);
    // The comparison with ImageMagick allows a difference of 1 in each channel; here red and green
    // must be exactly equal.
    for (size_t i = 0; i < after.size(); i++)
        ASSERT_EQ(after[i] & 0xFFFF00, before.pixels[i] & 0xFFFF00) << i;
}

TEST(ImageFilters, GreyMatchesPillowsL) {
    testtriple t;
    MakeRandomTriple(&t, 16, 8, false, false, 12);
    const pictureinfo before = t.Read();
    ASSERT_EQ(GrayBitmap(t.bitmap, 16, 8, 0, nullptr), 0);
    // Pillow's helper spreads the single L value over three channels, so this also checks that
    // GrayBitmap left red, green and blue within 1 of the same grey. The tolerance covers
    // rounding.
    EXPECT_TRUE(Near(ReadPixels(t.bitmap), Pillow(before, "out = im.convert('L')"), 1));
}

TEST(ImageFilters, FlipsMatchPillowsTranspose) {
    for (bool horizontal : {false, true}) {
        testtriple t;
        // Both sizes are odd, so there is a middle column (6 of 0 to 12) and a middle row (2 of 0
        // to 4) that must stay where they are.
        MakeRandomTriple(&t, 13, 5, true, true, 13);
        const pictureinfo before = t.Read();
        ASSERT_EQ(FlipBitmaps(t.bitmap, t.mask, t.alpha, 13, 5, horizontal), 0);
        const char *method = horizontal ? "FLIP_LEFT_RIGHT" : "FLIP_TOP_BOTTOM";
        EXPECT_EQ(ReadPixels(t.bitmap),
                  Pillow(before, std::string("out = im.transpose(Image.Transpose.") + method + ")"));
        // The planes follow their pixels.
        pictureinfo masks{13, 5, std::vector<uint32_t>(before.mask.begin(), before.mask.end()), {}, {}};
        pictureinfo flipped = t.Read();
        // The planes are widened to 32 bits so that they can be compared directly with the vectors
        // FromPPM builds.
        std::vector<uint32_t> mask(flipped.mask.begin(), flipped.mask.end()),
            alpha(flipped.alpha.begin(), flipped.alpha.end());
        pictureinfo alphas{13, 5, std::vector<uint32_t>(before.alpha.begin(), before.alpha.end()), {}, {}};
        // Each plane value travelled through Pillow as a pixel whose low byte, the blue channel,
        // held it; this takes that byte back out.
        auto low = [](std::vector<uint32_t> v) {
            for (uint32_t &x : v)
                x &= 255;
            return v;
        };
        EXPECT_EQ(low(Pillow(masks, std::string("out = im.transpose(Image.Transpose.") + method + ")")),
                  mask);
        EXPECT_EQ(low(Pillow(alphas, std::string("out = im.transpose(Image.Transpose.") + method + ")")),
                  alpha);
    }
}

// Runs a filter on a fresh random triple and says how its pixels, mask and alpha came out.
struct filtercase {
    const char *name;
    // A plain function pointer, so the table can hold only lambdas without captures. The result is
    // the filter's error code, which EdgeCases expects to be 0 even when nothing changes.
    int32_t (*run)(testtriple &t);
    bool changes;  // whether a 32-bit picture changes
};

// The rectangles are written for a 9 x 6 picture, the size EdgeCases makes; a smaller picture
// there would turn the full-size calls into refusals.
const filtercase kFilters[] = {
    {"tint", [](testtriple &t) { return TintBitmap(t.bitmap, 1, 1, 4, 3, 0x102030, 128); }, true},
    {"grey", [](testtriple &t) { return GrayBitmap(t.bitmap, 9, 6, 1, nullptr); }, true},
    {"invert", [](testtriple &t) { return InvertBitmap(t.bitmap, 9, 6, nullptr); }, true},
    {"blur",
     [](testtriple &t) { return ConvolveBitmap(t.bitmap, FILTER_BLUR, nullptr, 9, 6, nullptr, 1, 1); }, true},
    {"solarize", [](testtriple &t) { return SolarizeBitmap(t.bitmap, 9, 6, 100); }, true},
    {"gamma", [](testtriple &t) { return GammaBitmap(t.bitmap, 9, 6, 2, 1, 1); }, true},
    {"contrast", [](testtriple &t) { return ContrastBitmap(t.bitmap, 9, 6, 1, 2, nullptr); }, true},
    {"modulate", [](testtriple &t) { return ModulateBitmap(t.bitmap, 9, 6, 1.5, 1, 1); }, true},
    {"sepia", [](testtriple &t) { return SepiaBitmap(t.bitmap, 9, 6, 200); }, true},
    {"charcoal", [](testtriple &t) { return CharcoalBitmap(t.bitmap, t.alpha, 9, 6, 1, 1); }, true},
    {"swirl", [](testtriple &t) { return SwirlBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 90); }, true},
    {"pixelate", [](testtriple &t) { return PixelateBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 3); }, true},
    {"monochrome", [](testtriple &t) { return MonochromeBitmap(t.bitmap, 9, 6, 1); }, true},
    {"ripple",
     [](testtriple &t) { return WaterRippleBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 4, 0.5, 0.5, 3, 0); },
     true},
    {"oilpaint", [](testtriple &t) { return OilPaintBitmap(t.bitmap, 9, 6, 2); }, true},
    {"normalize", [](testtriple &t) { return NormalizeBitmap(t.bitmap, 9, 6, nullptr); }, true},
    {"flip", [](testtriple &t) { return FlipBitmaps(t.bitmap, nullptr, nullptr, 9, 6, 1); }, true},
    {"mix",
     [](testtriple &t) {
         // The second picture is made inside the case, while the adapter for the tested format is
         // installed, and has its own seed so that mixing at 128 really alters the target.
         testtriple other;
         MakeRandomTriple(&other, 9, 6, true, false, 99);
         return MixBitmaps(t.bitmap, other.bitmap, other.mask, 0, 0, 0, 0, 9, 6, 128, nullptr, 9, 6);
     },
     true},
    // Cases that change nothing.
    {"modulate 1, 1, 1", [](testtriple &t) { return ModulateBitmap(t.bitmap, 9, 6, 1, 1, 1); }, false},
    {"gamma 1, 1, 1", [](testtriple &t) { return GammaBitmap(t.bitmap, 9, 6, 1, 1, 1); }, false},
    {"pixelate 1", [](testtriple &t) { return PixelateBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 1); }, false},
    {"contrast 0 times", [](testtriple &t) { return ContrastBitmap(t.bitmap, 9, 6, 1, 0, nullptr); }, false},
    {"ripple centred at 0, 0",
     [](testtriple &t) { return WaterRippleBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 4, 0, 0, 3, 0); }, false},
};

TEST(ImageFilters, EdgeCases) {
    for (int32_t format : {PIXFMT_BGRA32, PIXFMT_RGB888}) {
        displayadapterinfo table = MakeFakeAdapter();
        // The format is set before the adapter is installed, and the triples are made after that,
        // so their bitmaps follow the format under test.
        table.pixelformat = format;
        InstallDisplayAdapter(&table);
        for (const filtercase &c : kFilters) {
            SCOPED_TRACE(std::string(c.name) + " in format " + std::to_string(format));
            testtriple t;
            MakeRandomTriple(&t, 9, 6, true, true, 21);
            const pictureinfo before = t.Read();
            // A 24-bit picture that a filter does not handle still counts as success, not as an
            // error.
            EXPECT_EQ(c.run(t), 0);
            // 24-bit pictures are left as they are by everything but the quantiser.
            const bool changes = c.changes && format != PIXFMT_RGB888;
            // Only the colours are compared; swirl, pixelate and ripple also receive the planes,
            // but a change there does not count here.
            EXPECT_EQ(t.Read().pixels != before.pixels, changes);
        }
        UninstallDisplayAdapter();
    }
    // The quantiser alone works on 24-bit pixels too.
    displayadapterinfo table = MakeFakeAdapter();
    table.pixelformat = PIXFMT_RGB888;
    InstallDisplayAdapter(&table);
    testtriple t;
    MakeRandomTriple(&t, 9, 6, false, false, 22);
    ASSERT_EQ(QuantizeBitmap(t.bitmap, 9, 6, 4, 0), 0);
    std::vector<uint32_t> colours = ReadPixels(t.bitmap);
    // std::unique drops only neighbouring duplicates, so equal colours must be sorted together
    // before the distance can count the distinct ones.
    std::sort(colours.begin(), colours.end());
    EXPECT_LE(std::unique(colours.begin(), colours.end()) - colours.begin(), 4);
    UninstallDisplayAdapter();
}

TEST(ImageFilters, ParametersAsTheirRulesSay) {
    // Every call starts from the same seed, so two results can differ only through op. The picture
    // is returned as a snapshot because the triple ends with the call; error codes from op are not
    // looked at.
    auto run = [](auto op) {
        testtriple t;
        MakeRandomTriple(&t, 9, 6, true, true, 31);
        op(t);
        return t.Read();
    };
    // Gamma 0 blackens its channel.
    pictureinfo p = run([](testtriple &t) { GammaBitmap(t.bitmap, 9, 6, 1, 0, 1); });
    for (uint32_t v : p.pixels)
        ASSERT_EQ(v & 0x00FF00, 0u);
    // A negative blur radius blurs with radius 0 and sigma 1.
    EXPECT_EQ(
        run([](testtriple &t) { ConvolveBitmap(t.bitmap, FILTER_BLUR, t.alpha, 9, 6, nullptr, -3, 5); }),
        run([](testtriple &t) { ConvolveBitmap(t.bitmap, FILTER_BLUR, t.alpha, 9, 6, nullptr, 0, 1); }));
    // Swirls beyond a full turn are held at 359 degrees.
    EXPECT_EQ(run([](testtriple &t) { SwirlBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 720); }),
              run([](testtriple &t) { SwirlBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 359); }));
    // Mixing at 255 copies the source where its mask is set and keeps the target elsewhere.
    testtriple target, source;
    MakeRandomTriple(&target, 9, 6, false, false, 32);
    MakeRandomTriple(&source, 9, 6, true, false, 33);
    const pictureinfo t0 = target.Read(), s0 = source.Read();
    // Target and source have different seeds, and only the source has a mask, so the check below
    // can tell copied pixels from kept ones.
    ASSERT_EQ(MixBitmaps(target.bitmap, source.bitmap, source.mask, 0, 0, 0, 0, 9, 6, 255, nullptr, 9, 6), 0);
    const std::vector<uint32_t> mixed = ReadPixels(target.bitmap);
    for (size_t i = 0; i < mixed.size(); i++)
        ASSERT_EQ(mixed[i], s0.mask[i] ? s0.pixels[i] : t0.pixels[i]) << i;
    // Rectangles outside the picture are refused.
    EXPECT_EQ(GrayBitmap(target.bitmap, 10, 6, 0, nullptr), ERR_WRONGUSAGE);
    // Offset 6 and width 4 each fit in 9 columns, but together they reach 10, so the sum has to be
    // checked as well as the parts.
    EXPECT_EQ(TintBitmap(target.bitmap, 6, 0, 4, 1, 0, 255), ERR_WRONGUSAGE);
}

TEST(ImageFilters, ShadowFromAMaskIsThresholdedAfterOneBlur) {
    testtriple t;
    t.mask = AllocMaskBitMap(nullptr, 6, 4, 1, nullptr, 0);
    FillMaskRect(t.mask, 1, 1, 3, 2, MASKVISIBLE);
    // The two calls differ only in the next to last argument, which turns thresholding on. The
    // caller owns both results and frees them below.
    bitmapinfo *soft = CreateShadowAlpha(nullptr, t.mask, 0, 0, 6, 4, 2, 1, 200, 0, 1);
    bitmapinfo *hard = CreateShadowAlpha(nullptr, t.mask, 0, 0, 6, 4, 2, 1, 200, 1, 1);
    ASSERT_TRUE(soft && hard);
    // The shadow grows by the radius on every side: 6 + 2 * 2 = 10 wide and 4 + 2 * 2 = 8 high.
    EXPECT_EQ(soft->width, 10);
    EXPECT_EQ(soft->height, 8);
    const std::vector<uint8_t> s = ReadAlpha(soft), h = ReadAlpha(hard);
    bool partial = false;
    for (size_t i = 0; i < s.size(); i++) {
        // The hard shadow is the soft one's support made opaque: blurred once, then thresholded.
        ASSERT_EQ(h[i], s[i] ? 255 : 0) << i;
        // 200 is the strength asked for, so a value other than 0 and 200 proves blurring. Without
        // this, a shadow of bare 0 and 200 would also satisfy the loop.
        partial |= s[i] != 0 && s[i] != 200;
    }
    EXPECT_TRUE(partial) << "the soft shadow is blurred";
    FreeAlphaBitMap(soft);
    FreeAlphaBitMap(hard);
    // With neither an alpha nor a mask plane given, a shadow is still made. Its width shows which
    // radius was used, since any positive one would make it wider than 4.
    bitmapinfo *nan = CreateShadowAlpha(nullptr, nullptr, 0, 0, 4, 4, NAN, 1, 255, 0, 0);
    ASSERT_NE(nan, nullptr);
    EXPECT_EQ(nan->width, 4) << "a radius that is no number counts as 0";
    FreeAlphaBitMap(nan);
}

TEST(ImageFilters, FailingEachAllocationLeaksNothingAndKeepsThePicture) {
    using filter = int32_t (*)(testtriple &);
    const filter filters[] = {
        [](testtriple &t) { return SwirlBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 90); },
        [](testtriple &t) { return PixelateBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 3); },
        [](testtriple &t) { return WaterRippleBitmaps(t.bitmap, t.mask, t.alpha, 9, 6, 4, 0.5, 0.5, 3, 0); },
        [](testtriple &t) { return MonochromeBitmap(t.bitmap, 9, 6, 1); },
        [](testtriple &t) { return QuantizeBitmap(t.bitmap, 9, 6, 4, 1); },
        [](testtriple &t) {
            // Source and target are the same bitmap here, and an alpha plane is passed where the
            // other mixes in these tests give null.
            return MixBitmaps(t.bitmap, t.bitmap, nullptr, 0, 0, 0, 0, 9, 6, 100, t.alpha, 9, 6);
        },
    };
    for (filter f : filters) {
        testtriple t;
        MakeRandomTriple(&t, 9, 6, true, true, 41);
        const pictureinfo before = t.Read();
        // The triple is made once per filter, outside the lambda, so every attempt works on the
        // same picture. That holds up only because a failed attempt must leave it as it was.
        FailEachAllocation(
            [&] {
                int32_t error = f(t);
                // Pixels and planes are compared only after an error, since a run that succeeds is
                // free to change them.
                if (error) {
                    EXPECT_EQ(t.Read(), before) << "a failing filter changed the picture";
                }
                return error;
            },
            true);
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FilterLocks : public FakeAdapter {};

TEST_F(FilterLocks, FactorsOfOneTakeNoLock) {
    Install(ADAPTERF_OWNSBITMAPS);
    bitmapinfo *b = AllocPixelBitMap(4, 4, 0, nullptr);
    ASSERT_NE(b, nullptr);
    // Throws away what installing and allocating logged, so that the next TakeLog shows the
    // filters' calls alone.
    TakeLog();
    EXPECT_EQ(ModulateBitmap(b, 4, 4, 1, 1, 1), 0);
    EXPECT_EQ(GammaBitmap(b, 4, 4, 1, 1, 1), 0);
    EXPECT_EQ(PixelateBitmaps(b, nullptr, nullptr, 4, 4, 1), 0);
    EXPECT_TRUE(TakeLog().empty());
    // One factor other than 1 is enough to need the pixels: a single lock that is not read-only,
    // and its unlock.
    EXPECT_EQ(ModulateBitmap(b, 4, 4, 1, 2, 1), 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"lock 0 read 0", "unlock 0"}));
    // Set only now, because the calls above need their locks to succeed. The filter must pass the
    // failed lock on as its own error.
    FakeState.faillock = true;
    EXPECT_EQ(InvertBitmap(b, 4, 4, nullptr), ERR_LOCKBMAP);
    FreePixelBitMap(b);
}

}  // namespace
}  // namespace qv
