// Rectangle overlap and the pixel-exact collision test, against hand-made cases and a numpy reference.
#include "graphics/collision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/clipregion.h"

namespace qv {
namespace {

// A mask from rows of '#' (set) and '.', or an alpha plane with 'a' as 200 and '.' as 0.
bitmapinfo *Mask(const std::vector<std::string> &rows) {
    const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
    bitmapinfo *m = AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0);
    auto *bits = reinterpret_cast<uint8_t *>(QueryBitMapAttr(m, BMATTR_MASKMEMORY));
    const long stride = QueryBitMapAttr(m, BMATTR_PLANEBYTESPERROW);
    // Bits count from the left: x = 9 lands in byte 1 as 0x40. Just the set bits are written, so
    // the plane has to start out clear. Rows lie stride bytes apart, which may be more than the
    // width needs.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            if (rows[y][x] == '#') bits[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
    return m;
}

bitmapinfo *Alpha(const std::vector<std::string> &rows) {
    const int32_t w = int32_t(rows[0].size()), h = int32_t(rows.size());
    bitmapinfo *a = AllocAlphaBitMap(w, h, 1, nullptr, 0);
    auto *bytes = reinterpret_cast<uint8_t *>(QueryBitMapAttr(a, BMATTR_ALPHAMEMORY));
    const long stride = QueryBitMapAttr(a, BMATTR_BYTESPERROW);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            bytes[y * stride + x] = rows[y][x] == 'a' ? 200 : 0;
    return a;
}

TEST(Collision, RectsOverlapNeedsASharedPixel) {
    struct row {
        // Two rectangles, each as x, y, width, height. Near INT32_MAX the far edges need 64 bits:
        // INT32_MAX - 5 plus 100 would wrap to a negative number in 32 bits and lose the overlap.
        // A rectangle from INT32_MIN with width INT32_MAX has its exclusive end at -1, so its last
        // pixel is -2.
        int32_t r[8];
        int32_t overlap;
    } rows[] = {
        {{0, 0, 10, 10, 10, 0, 5, 5}, 0},  // edge only
        {{0, 0, 10, 10, 9, 9, 5, 5}, 1},   // one corner pixel
        {{0, 0, 10, 10, 0, 10, 10, 1}, 0},
        {{0, 0, 0, 10, 0, 0, 5, 5}, 0},  // empty
        {{5, 5, -3, 10, 0, 0, 5, 20}, 0},
        {{INT32_MAX - 5, 0, 100, 10, INT32_MAX - 1, 5, 100, 10}, 1},      // far edges beyond int32
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, -1, -1, 1, 1}, 0},  // the first ends at -2
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, -3, -3, 5, 5}, 1},
    };
    for (const row &c : rows) {
        const int32_t *r = c.r;
        EXPECT_EQ(RectsOverlap(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]), c.overlap)
            << r[0] << "," << r[4];
        EXPECT_EQ(RectsOverlap(r[4], r[5], r[6], r[7], r[0], r[1], r[2], r[3]), c.overlap);
    }
}

// The arguments are x, y, width, height, mask, alpha and source position of one image, the same
// for the other, then two clip regions. An image without planes is solid over its whole rectangle.
// The expected results follow from the few set pixels of the planes below.
TEST(Collision, PlanesDecideWhereRectanglesOverlap) {
    bitmapinfo *corner = Mask({"#...", "....", "....", "...#"});
    bitmapinfo *middle = Mask({"....", ".##.", ".##.", "...."});
    bitmapinfo *both = Mask({"##..", "##..", "....", "...."});
    bitmapinfo *bothalpha = Alpha({"a...", "....", "a...", "...."});
    // The set bit at (1, 1) of the region's mask is display pixel (3, 3), as the region starts at
    // (2, 2).
    clipregioninfo region{};
    region.x = 2, region.y = 2, region.width = 2, region.height = 2;
    region.mask = Mask({"..", ".#"});

    // Shared edge; plain images; mask against plain.
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, nullptr, nullptr, 0, 0, 4, 0, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              0);
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, nullptr, nullptr, 0, 0, 3, 3, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              1);
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, middle, nullptr, 0, 0, 3, 0, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              0);  // the overlap is column 3, where the mask is clear
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, corner, nullptr, 0, 0, 3, 3, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              1);  // bit (3, 3)
    // Two masks whose bits lie in different pixels of the overlap; moved by one they meet.
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, corner, nullptr, 0, 0, 0, 0, 4, 4, middle, nullptr, 0, 0,
                                 nullptr, nullptr),
              0);
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, corner, nullptr, 0, 0, 2, 2, 4, 4, middle, nullptr, 0, 0,
                                 nullptr, nullptr),
              1);  // (3, 3) of the first is (1, 1) of the second
    // The source position shifts where a plane is read.
    EXPECT_EQ(TestPixelCollision(0, 0, 2, 2, middle, nullptr, 1, 1, 1, 1, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              1);
    // The case above shares display pixel (1, 1), which reads the mask at (2, 2), a set bit. Here
    // the shared pixel (0, 0) reads it at (3, 3), which is clear.
    EXPECT_EQ(TestPixelCollision(0, 0, 1, 1, middle, nullptr, 3, 3, 0, 0, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              0);
    // A clip region's mask narrows the collision to its set pixels, in display coordinates.
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, nullptr, nullptr, 0, 0, 0, 0, 4, 4, nullptr, nullptr, 0, 0,
                                 &region, nullptr),
              1);
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, middle, nullptr, 0, 0, 0, 0, 4, 4, nullptr, nullptr, 0, 0,
                                 &region, nullptr),
              0);  // the region's one pixel (3, 3) is clear in the mask
    // An image with a mask and an alpha is solid where both say so, once: (0, 0) only.
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, both, bothalpha, 0, 0, 0, 0, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              1);
    EXPECT_EQ(TestPixelCollision(0, 0, 4, 4, both, bothalpha, 0, 0, 0, 1, 4, 4, nullptr, nullptr, 0, 0,
                                 nullptr, nullptr),
              0);  // row 0 is outside; (0, 1) has no alpha, (0, 2) no mask bit
    // A rectangle larger than its planes: the part outside them is clear, and nothing is read there.
    EXPECT_EQ(TestPixelCollision(0, 0, 100, 100, corner, nullptr, 0, 0, 10, 10, 90, 90, nullptr, nullptr, 0,
                                 0, nullptr, nullptr),
              0);
    for (bitmapinfo *m : {corner, middle, both, region.mask})
        FreeMaskBitMap(m);
    FreeAlphaBitMap(bothalpha);
}

// A random plane of w x h written into the case line as "w,h,stride,hex".
struct planecase {
    bitmapinfo *plane = nullptr;
    bool mask = false;
    std::string text = "-";
};

// Sets about density percent of the pixels, then dumps the plane's whole memory as hex, padding
// included, so that the reference gets the same bytes. The stride goes into the text too, as rows
// cannot be found without it. Where mask rows have spare bits, the last byte gets ones to the
// right of the width: a width of 5 adds 0x07, a multiple of 8 adds nothing.
planecase RandomPlane(std::mt19937 &rng, bool mask, int32_t w, int32_t h, int density) {
    planecase p;
    p.mask = mask;
    p.plane = mask ? AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0) : AllocAlphaBitMap(w, h, 1, nullptr, 0);
    auto *bytes =
        reinterpret_cast<uint8_t *>(QueryBitMapAttr(p.plane, mask ? BMATTR_MASKMEMORY : BMATTR_ALPHAMEMORY));
    const long stride = QueryBitMapAttr(p.plane, mask ? BMATTR_PLANEBYTESPERROW : BMATTR_BYTESPERROW);
    std::uniform_int_distribution<int> percent(0, 99), level(1, 255);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            if (percent(rng) < density) {
                if (mask)
                    bytes[y * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
                else
                    bytes[y * stride + x] = uint8_t(level(rng));
            }
    // Padding bytes of masks carry set bits too: they must never count.
    if (mask && stride * 8 > w)
        for (int32_t y = 0; y < h; y++)
            bytes[y * stride + stride - 1] |= uint8_t(0xFF >> (w % 8 ? w % 8 : 8));
    char head[64];
    snprintf(head, sizeof head, "%d,%d,%ld,", w, h, stride);
    p.text = head;
    static const char digits[] = "0123456789abcdef";
    for (long i = 0; i < stride * h; i++)
        p.text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return p;
}

// Masks and alpha planes come from different allocators, so each goes back through its own free
// function.
void FreePlane(const planecase &p) {
    if (p.mask)
        FreeMaskBitMap(p.plane);
    else
        FreeAlphaBitMap(p.plane);
}

// Runs random cases through TestPixelCollision and writes each one as a line of text, has a Python
// script answer the whole file, and then compares the two lists. Answers are matched by position
// alone, so results and lines must be added in the same order.
TEST(Collision, RandomPairsAgreeWithNumpy) {
    // mkdtemp replaces the X letters in place, so pattern has to be a writable array.
    char pattern[] = "/tmp/qvcollisionXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, casesfile = dir + "/cases.txt", answersfile = dir + "/answers.txt";
    // With a fixed seed the same build repeats the same cases, so a reported case number can be
    // found again.
    std::mt19937 rng(45);
    std::uniform_int_distribution<int> percent(0, 99), small(-4, 4), size(1, 12), source(-2, 3);
    // The bases put the rectangles around 0 and near both ends of the int32 range. With the
    // largest step of -4, INT32_MIN + 4 gives INT32_MIN itself.
    const int32_t bases[] = {0, INT32_MAX - 20, INT32_MIN + 4};
    constexpr int kCases = 10000;
    std::vector<int32_t> ours;
    std::ofstream cases(casesfile);
    for (int n = 0; n < kCases; n++) {
        // One base serves all coordinates of a case, which keeps the origins of rectangles and
        // clip regions within 8 pixels of each other, so that they often meet.
        const int32_t base = bases[percent(rng) % 3];
        auto coordinate = [&] {
            return int32_t(std::clamp<int64_t>(int64_t{base} + small(rng), INT32_MIN, INT32_MAX));
        };
        auto extent = [&] {
            // About 3 percent of the extents are empty and 3 percent are INT32_MAX, which pushes
            // the far edge past 32 bits for positions above 0. The rest are 1 to 12.
            const int p = percent(rng);
            return p < 3 ? 0 : p < 6 ? INT32_MAX : size(rng);
        };
        const int32_t x1 = coordinate(), y1 = coordinate(), w1 = extent(), h1 = extent();
        const int32_t x2 = coordinate(), y2 = coordinate(), w2 = extent(), h2 = extent();
        // Source positions from -2 to 3, with planes sized apart from the rectangles, let parts of
        // a rectangle fall before or behind its planes, where they must count as clear.
        const int32_t sx1 = source(rng), sy1 = source(rng), sx2 = source(rng), sy2 = source(rng);
        const int kind1 = percent(rng) % 4, kind2 = percent(rng) % 4;  // neither, mask, alpha, both
        const int density = 30 + percent(rng) % 66;
        // Slots 0 and 1 hold the first image's mask and alpha, 2 and 3 the second's, 4 and 5 the
        // clip masks. An unused slot still writes "-", so each line keeps 20 fields.
        planecase planes[6];
        if (kind1 & 1) planes[0] = RandomPlane(rng, true, size(rng), size(rng), density);
        if (kind1 & 2) planes[1] = RandomPlane(rng, false, size(rng), size(rng), density);
        if (kind2 & 1) planes[2] = RandomPlane(rng, true, size(rng), size(rng), density);
        if (kind2 & 2) planes[3] = RandomPlane(rng, false, size(rng), size(rng), density);
        clipregioninfo clips[2]{};
        clipregioninfo *regions[2] = {nullptr, nullptr};
        std::string cliptext[2] = {"-", "-"};
        for (int i = 0; i < 2; i++) {
            if (percent(rng) >= 25) continue;
            clips[i].x = coordinate(), clips[i].y = coordinate();
            clips[i].width = size(rng), clips[i].height = size(rng);
            regions[i] = &clips[i];
            // About a fifth of the regions get no mask. The reference then sees "-" and knows
            // nothing of the region, so the result expected is that a region without a mask does
            // not narrow the collision.
            if (percent(rng) < 80) {
                planes[4 + i] = RandomPlane(rng, true, clips[i].width, clips[i].height, 60);
                clips[i].mask = planes[4 + i].plane;
                cliptext[i] = std::to_string(clips[i].x) + "," + std::to_string(clips[i].y) + "," +
                              std::to_string(clips[i].width) + "," + std::to_string(clips[i].height);
            }
        }
        ours.push_back(TestPixelCollision(x1, y1, w1, h1, planes[0].plane, planes[1].plane, sx1, sy1, x2, y2,
                                          w2, h2, planes[2].plane, planes[3].plane, sx2, sy2, regions[0],
                                          regions[1]));
        cases << x1 << ' ' << y1 << ' ' << w1 << ' ' << h1 << ' ' << sx1 << ' ' << sy1 << ' ' << x2 << ' '
              << y2 << ' ' << w2 << ' ' << h2 << ' ' << sx2 << ' ' << sy2;
        for (const planecase &p : planes)
            cases << ' ' << p.text;
        cases << ' ' << cliptext[0] << ' ' << cliptext[1] << '\n';
        for (const planecase &p : planes)
            if (p.plane) FreePlane(p);
    }
    // Closing flushes the buffered lines before the script opens the file.
    cases.close();
    ASSERT_EQ(std::system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/graphics/collision_oracle.py " +
                           casesfile + " " + answersfile)
                              .c_str()),
              0);
    std::ifstream answers(answersfile);
    int collisions = 0, mismatches = 0;
    for (int n = 0; n < kCases; n++) {
        // If the answers run out, the read leaves -1 here, which counts as a mismatch against a
        // result of 0 or 1.
        int expected = -1;
        answers >> expected;
        collisions += expected == 1;
        // The counter goes up for each mismatch, but just the first five are reported. n + 1 is
        // the line in the cases file.
        if (ours[n] != expected && ++mismatches <= 5)
            ADD_FAILURE() << "case " << n + 1 << " of " << casesfile;
    }
    EXPECT_EQ(mismatches, 0);
    // Both answers must be well represented for the comparison to mean anything.
    EXPECT_GT(collisions, kCases / 10);
    EXPECT_LT(collisions, kCases * 9 / 10);
    // After a mismatch the folder stays, so that the failing line can be looked up.
    if (!mismatches) std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace qv
