/*
 * Checks quarter turns of a picture together with its 1-bit mask and 8-bit alpha plane, then the
 * export of pixel rectangles as 32-bit ARGB and of their alpha bytes. The small cases compare
 * against literals worked out by hand. The larger turn case fills a padded picture with seeded
 * noise, describes each turn with a freshly built job, and feeds the output of one turn into the
 * next until the picture is back where it began. Sources and targets mostly have strides wider
 * than the picture, so a mix-up of width and stride shows.
 */
#include "graphics/kernels/quarterturn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/kernels/pixelexport.h"

namespace qv {
namespace {

TEST(RotateQuarter, TurnsA3x2PictureBothWays) {
    // 1 2 3
    // 4 5 6
    const uint32_t src[6] = {1, 2, 3, 4, 5, 6};
    uint32_t dst[6] = {};
    quarterturninfo job{};
    // Value-initialising leaves the mask and alpha pointers null, so this job turns pixels alone.
    job.sourcepixels = src;
    job.targetpixels = dst;
    job.sourcewidth = 3, job.sourceheight = 2, job.sourcerowlength = 3;
    job.targetwidth = 2, job.targetheight = 3, job.targetrowlength = 2;
    job.bytesperpixel = 4;
    job.direction = 1;  // first row: the last column from the top
    RotateQuarter(&job);
    // Target row 0 is source column 2 read downwards: src[2] = 3, then src[5] = 6.
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 6), (std::vector<uint32_t>{3, 6, 2, 5, 1, 4}));
    job.direction = 2;  // first row: the first column from the bottom
    RotateQuarter(&job);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 6), (std::vector<uint32_t>{4, 1, 5, 2, 6, 3}));

    // Two rejected jobs share this target: an unknown direction at a good depth, then a good
    // direction at 3 bytes per pixel. Neither may write to it.
    uint32_t untouched[6] = {9, 9, 9, 9, 9, 9};
    job.targetpixels = untouched;
    job.direction = 3;
    RotateQuarter(&job);
    job.direction = 1;
    job.bytesperpixel = 3;
    RotateQuarter(&job);
    EXPECT_EQ(std::vector<uint32_t>(untouched, untouched + 6), std::vector<uint32_t>(6, 9));
}

// A picture with a mask and an alpha plane whose rows are wider than the picture.
struct turnable {
    int32_t width, height, bytesperpixel;
    // rowlength counts pixels, while the other two strides count bytes.
    int32_t rowlength, maskbpr, alphabpr;
    std::vector<uint8_t> pixels, mask, alpha;

    // The strides are declared before the vectors, and so initialised first; the vector sizes
    // depend on that order. Mask rows round w + 3 bits up to an even number of bytes: w = 13 gives
    // 31 >> 3 = 3, cut to 2.
    turnable(int32_t w, int32_t h, int32_t bpp)
        : width(w),
          height(h),
          bytesperpixel(bpp),
          rowlength(w + 3),
          maskbpr(((w + 3 + 15) >> 3) & ~1),
          alphabpr(w + 4),
          pixels(size_t(rowlength) * h * bpp),
          mask(size_t(maskbpr) * h),
          alpha(size_t(alphabpr) * h) {}
};

// Describes turning the w x h rectangle at (x, y) of one picture into the top left corner of
// another, which must have room for h x w pixels.
quarterturninfo Job(const turnable &from, int32_t x, int32_t y, int32_t w, int32_t h, turnable &to,
                    int32_t direction) {
    quarterturninfo job{};
    job.sourcepixels = from.pixels.data() + (size_t(y) * from.rowlength + x) * from.bytesperpixel;
    job.targetpixels = to.pixels.data();
    job.sourcemask = from.mask.data() + size_t(y) * from.maskbpr;
    job.targetmask = to.mask.data();
    job.sourcealpha = from.alpha.data() + size_t(y) * from.alphabpr + x;
    job.targetalpha = to.alpha.data();
    // A pointer cannot address a single bit, so the mask pointer moves by whole rows only and the
    // column travels separately as a bit offset.
    job.maskbitoffset = x;
    job.sourcewidth = w, job.sourceheight = h, job.sourcerowlength = from.rowlength;
    job.targetwidth = h, job.targetheight = w, job.targetrowlength = to.rowlength;
    job.sourcemaskbytesperrow = from.maskbpr, job.targetmaskbytesperrow = to.maskbpr;
    job.sourcealphabytesperrow = from.alphabpr, job.targetalphabytesperrow = to.alphabpr;
    job.bytesperpixel = from.bytesperpixel;
    job.direction = direction;
    return job;
}

// The leftmost pixel is the highest bit of its byte: x = 11 tests 0x10 in byte 1.
bool Bit(const std::vector<uint8_t> &mask, int32_t bpr, int32_t x, int32_t y) {
    return mask[size_t(y) * bpr + x / 8] & (0x80 >> (x % 8));
}

TEST(RotateQuarter, TwoTurnsEachWayRestoreAMaskedSubRectangle) {
    for (int32_t bpp : {2, 4}) {
        SCOPED_TRACE(bpp);
        // A fixed seed per depth keeps a failure repeatable.
        std::mt19937 rng(bpp);
        turnable brush(13, 6, bpp);
        for (auto &b : brush.pixels)
            b = uint8_t(rng());
        for (auto &b : brush.mask)
            b = uint8_t(rng());
        for (auto &b : brush.alpha)
            b = uint8_t(rng());

        // The sub-rectangle x 3..11, y 1..4 (9 x 4).
        const int32_t x = 3, y = 1, w = 9, h = 4;
        turnable a(h, w, bpp), b(w, h, bpp), c(h, w, bpp), d(w, h, bpp);
        auto turn = [&](const turnable &from, int32_t fx, int32_t fy, int32_t fw, int32_t fh, turnable &to,
                        int dir) {
            quarterturninfo job = Job(from, fx, fy, fw, fh, to, dir);
            RotateQuarter(&job);
        };
        turn(brush, x, y, w, h, a, 1);
        // One turn: target (j, i) = source (W - 1 - i, j); mask bits come from columns 3 onward.
        for (int32_t i = 0; i < w; i++) {
            for (int32_t j = 0; j < h; j++) {
                // For i = 0 this reads column 3 + 9 - 1 = 11, in the second mask byte, while i = 8
                // reads column 3 in the first.
                ASSERT_EQ(Bit(a.mask, a.maskbpr, j, i), Bit(brush.mask, brush.maskbpr, x + w - 1 - i, y + j));
                ASSERT_EQ(a.alpha[i * a.alphabpr + j], brush.alpha[(y + j) * brush.alphabpr + x + w - 1 - i]);
            }
        }
        turn(a, 0, 0, h, w, b, 1);
        turn(b, 0, 0, w, h, c, 2);
        turn(c, 0, 0, h, w, d, 2);
        // Only the w x h area is compared, since the noise in the brush's padding is never carried
        // over.
        for (int32_t j = 0; j < h; j++) {
            EXPECT_EQ(
                0, std::memcmp(&d.pixels[size_t(j) * d.rowlength * bpp],
                               &brush.pixels[(size_t(y + j) * brush.rowlength + x) * bpp], size_t(w) * bpp));
            EXPECT_EQ(0, std::memcmp(&d.alpha[size_t(j) * d.alphabpr],
                                     &brush.alpha[size_t(y + j) * brush.alphabpr + x], w));
            for (int32_t i = 0; i < w; i++)
                EXPECT_EQ(Bit(d.mask, d.maskbpr, i, j), Bit(brush.mask, brush.maskbpr, x + i, y + j))
                    << i << "," << j;
        }
    }
}

TEST(PixelExport, ExportsEachFormatAsARGB) {
    const uint8_t bytes[4] = {0x80, 0x10, 0x20, 0x30};
    uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    struct row {
        int32_t format;
        uint32_t want;
    };
    // Format 11 keeps its alpha byte, 12 and 13 export it as zero, and 10 passes the word through
    // unchanged.
    for (row r : {row{11, 0x80102030}, row{12, 0x00302010}, row{13, 0x00801020}, row{10, pixel}}) {
        uint32_t out = 0;
        ExportARGB(&pixel, &out, 0, 0, 1, 1, 1, 4, r.format);
        EXPECT_EQ(out, r.want) << r.format;
    }
    const uint16_t rgb565[4] = {0, 0xFC08, 0xFFFF, 0x0000};
    uint32_t out[2] = {};
    ExportARGB(rgb565, out, 1, 0, 2, 1, 4, 2, 4);
    // Fields widen by shifting, without filling the low bits, so 0xFFFF gives F8FCF8 rather than
    // FFFFFF.
    EXPECT_EQ(out[0], 0x00F88040u);
    EXPECT_EQ(out[1], 0x00F8FCF8u);

    // Other formats, or a size that does not match the format, leave the output alone.
    uint32_t keep = 0x12345678;
    for (auto [format, bpp] : {std::pair{0, 2}, {4, 4}, {11, 2}, {8, 3}, {14, 1}}) {
        ExportARGB(&pixel, &keep, 0, 0, 1, 1, 1, bpp, format);
    }
    EXPECT_EQ(keep, 0x12345678u);
}

TEST(PixelExport, ExportWalksTheRectangleRowByRow) {
    const uint32_t src[3 * 4] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    uint32_t out[4] = {};
    ExportARGB(src, out, 1, 1, 2, 2, 4, 4, 10);
    // The first pixel is 1 * 4 + 1 = 5 and the next row starts 4 later at 9; the output rows are
    // packed without gaps.
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{5, 6, 9, 10}));
}

TEST(PixelExport, ExtractsAlphaBytes) {
    const uint32_t src[2 * 3] = {0x7F00FF00, 0xFF000000, 0, 0x01FFFFFF, 0x80000000, 0};
    uint8_t plane[4 * 2];
    std::memset(plane, 0xAA, sizeof plane);
    ExtractAlphaBytes(src, 2, 2, 3, plane, 4);
    // The third word of each source row lies beyond the width, and the 0xAA bytes show that target
    // padding is left alone.
    const uint8_t want[8] = {0x7F, 0xFF, 0xAA, 0xAA, 0x01, 0x80, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(plane, want, 8));
}

}  // namespace
}  // namespace qv
