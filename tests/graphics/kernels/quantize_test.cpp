#include "graphics/kernels/quantize.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "graphics/kernels/pixelformat.h"

namespace qv {
namespace {

constexpr uint32_t kUnwritten = 0xDEADBEEF;

// A 32-bit (format 10) picture and the outputs of one quantiser run.
struct quantized {
    std::vector<uint8_t> indexes;
    std::vector<uint32_t> palette = std::vector<uint32_t>(256, kUnwritten);
    int32_t count = 0;
    quantizeinfo job{};

    quantized(const void *pixels, int32_t format, int32_t w, int32_t h, int32_t wanted,
              int32_t transparent = -1, int32_t reserve = 0, int32_t dither = 0)
        : indexes(size_t(w) * h, 0xEE), count(wanted) {
        job = {pixels,
               format,
               GetFormatBytesPerPixel(format),
               w,
               h,
               w,
               indexes.data(),
               palette.data(),
               &count,
               transparent,
               reserve,
               dither,
               -7,
               -7};
        QuantizePalette(&job);
    }
    // The palette colour each pixel was given.
    uint32_t Colour(size_t i) const { return palette[indexes[i]]; }
};

std::vector<uint32_t> DistinctColours(int32_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<uint32_t> seen;
    std::vector<uint32_t> v;
    while (int32_t(v.size()) < n) {
        uint32_t c = rng() & 0xFFFFFF;
        if (seen.insert(c).second) v.push_back(c);
    }
    return v;
}

TEST(QuantizePalette, ExactPathUpToTheWantedCountThenMedianCut) {
    // 256 colours, each twice: the palette lists them in order of appearance and no colour changes.
    std::vector<uint32_t> colours = DistinctColours(257, 1), pixels;
    for (int32_t i = 0; i < 512; i++)
        pixels.push_back(colours[size_t(i % 256)] | 0xFF000000u);
    quantized exact(pixels.data(), PIXFMT_ARGB32, 32, 16, 256);
    EXPECT_EQ(exact.job.success, 1);
    EXPECT_EQ(exact.count, 256);
    EXPECT_EQ(exact.job.transparentpen, -1);
    for (size_t i = 0; i < pixels.size(); i++) {
        EXPECT_EQ(exact.indexes[i], i % 256);
        EXPECT_EQ(exact.Colour(i), pixels[i] & 0xFFFFFF);
    }
    // One more colour: the median cut, whose palette cannot hold every colour.
    pixels[511] = colours[256];
    quantized cut(pixels.data(), PIXFMT_ARGB32, 32, 16, 256);
    EXPECT_EQ(cut.job.success, 1);
    EXPECT_LE(cut.count, 256);
    size_t changed = 0;
    for (size_t i = 0; i < pixels.size(); i++)
        changed += cut.Colour(i) != (pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, 0u);
}

TEST(QuantizePalette, SparePenAndTransparentColourOnTheExactPath) {
    std::vector<uint32_t> colours = DistinctColours(255, 2);
    quantized spare(colours.data(), PIXFMT_ARGB32, 255, 1, 256, -1, 1);
    EXPECT_EQ(spare.count, 256);
    EXPECT_EQ(spare.palette[254], colours[254]);
    EXPECT_EQ(spare.palette[255], kUnwritten);  // the spare entry's word is not written
    // 256 colours with a spare pen wanted do not fit: median cut, 255 colours and a black spare pen.
    std::vector<uint32_t> more = DistinctColours(256, 3);
    quantized tight(more.data(), PIXFMT_ARGB32, 256, 1, 256, -1, 1);
    // (Random colours may share histogram cells, so there may be fewer boxes than 255.)
    EXPECT_LE(tight.count, 256);
    EXPECT_GT(tight.count, 200);
    EXPECT_EQ(tight.palette[size_t(tight.count - 1)], 0u);
    for (uint8_t i : tight.indexes)
        EXPECT_LT(i, tight.count - 1);  // no pixel takes the spare pen
    // A transparent colour that occurs keeps its place and becomes the pen; one that does not leaves -1.
    quantized present(colours.data(), PIXFMT_ARGB32, 255, 1, 256, int32_t(colours[17]));
    EXPECT_EQ(present.job.transparentpen, 17);
    EXPECT_EQ(present.count, 255);
    uint32_t missing = 0x123456;
    while (std::find(colours.begin(), colours.end(), missing) != colours.end())
        missing++;
    quantized absent(colours.data(), PIXFMT_ARGB32, 255, 1, 256, int32_t(missing));
    EXPECT_EQ(absent.job.transparentpen, -1);
}

TEST(QuantizePalette, MedianCutKeepsTheLastPenForTheTransparentColour) {
    std::vector<uint32_t> pixels = DistinctColours(4000, 4);
    const uint32_t key = pixels[100];
    for (size_t i = 0; i < pixels.size(); i += 7)
        pixels[i] = key;
    for (int32_t wanted : {256, 16}) {
        quantized q(pixels.data(), PIXFMT_ARGB32, 80, 50, wanted, int32_t(key));
        ASSERT_EQ(q.job.success, 1);
        int32_t pen = q.job.transparentpen;
        EXPECT_EQ(pen, q.count - 1);
        EXPECT_LE(q.count, wanted == 256 ? 256 : 17);
        EXPECT_EQ(q.palette[size_t(pen)], key);
        for (size_t i = 0; i < pixels.size(); i++)
            EXPECT_EQ(q.indexes[i] == pen, pixels[i] == key) << i;
    }
}

TEST(QuantizePalette, ColoursOfOneCellGiveTheCellCentre) {
    // 300 pixels of the 256 colours that differ only in their low bits (red 0x40-0x47, green 0x80-0x83,
    // blue 0x10-0x17): more colours than wanted, all in one histogram cell.
    std::vector<uint32_t> pixels;
    for (uint32_t i = 0; i < 300; i++)
        pixels.push_back((0x40 + i % 8) << 16 | (0x80 + i / 8 % 4) << 8 | (0x10 + i / 32 % 8));
    quantized q(pixels.data(), PIXFMT_ARGB32, 30, 10, 64);
    ASSERT_EQ(q.job.success, 1);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(q.palette[0], uint32_t((8 * 8 + 4) << 16 | (32 * 4 + 2) << 8 | (2 * 8 + 4)));
    for (uint8_t i : q.indexes)
        EXPECT_EQ(i, 0);
}

TEST(QuantizePalette, AlphaAndUnusedBitsNeverSeparateColoursInAnyFormat) {
    // Two colours per picture, written with different alpha or spare bits.
    struct {
        int32_t format;
        std::vector<uint8_t> bytes;  // four pixels
        uint32_t first, second;
    } cases[] = {
        {PIXFMT_ARGB32,
         {0x30, 0x20, 0x10, 0x00, 0x30, 0x20, 0x10, 0xFF, 1, 2, 3, 4, 1, 2, 3, 0},
         0x102030,
         0x030201},
        {PIXFMT_BGRA32,
         {0x00, 0x10, 0x20, 0x30, 0x77, 0x10, 0x20, 0x30, 9, 1, 2, 3, 0, 1, 2, 3},
         0x102030,
         0x010203},
        {PIXFMT_RGB888, {0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 1, 2, 3, 1, 2, 3}, 0x102030, 0x010203},
        {PIXFMT_BGR888, {0x30, 0x20, 0x10, 0x30, 0x20, 0x10, 3, 2, 1, 3, 2, 1}, 0x102030, 0x010203},
        // RGB555 with the top bit free, and its byte-swapped twin: 0x7C00 is red, 0x03E0 green.
        {PIXFMT_RGB555, {0x00, 0x7C, 0x00, 0xFC, 0xE0, 0x03, 0xE0, 0x83}, 0xF80000, 0x00F800},
        {PIXFMT_RGB555X, {0x7C, 0x00, 0xFC, 0x00, 0x03, 0xE0, 0x83, 0xE0}, 0xF80000, 0x00F800},
        {PIXFMT_BGR565, {0x1F, 0x00, 0x1F, 0x00, 0x00, 0xF8, 0x00, 0xF8}, 0xF80000, 0x0000F8},
    };
    for (auto &c : cases) {
        quantized q(c.bytes.data(), c.format, 4, 1, 8);
        EXPECT_EQ(q.count, 2) << c.format;
        EXPECT_EQ(q.palette[0], c.first) << c.format;
        EXPECT_EQ(q.palette[1], c.second) << c.format;
        EXPECT_EQ(q.indexes, (std::vector<uint8_t>{0, 0, 1, 1})) << c.format;
    }
}

TEST(QuantizePalette, DitheringATwoColourRampMixesBothInTheMiddle) {
    std::vector<uint32_t> ramp(256 * 8);
    for (uint32_t i = 0; i < ramp.size(); i++)
        ramp[i] = (i % 256) * 0x010101u;
    quantized q(ramp.data(), PIXFMT_ARGB32, 256, 8, 2, -1, 0, 1);
    ASSERT_EQ(q.count, 2);
    EXPECT_LT(q.palette[0] & 0xFF, 0x80u);
    EXPECT_GT(q.palette[1] & 0xFF, 0x80u);
    // The dark end is all pen 0, the bright end all pen 1, the middle a mixture.
    int32_t middle[2] = {};
    for (int32_t y = 0; y < 8; y++) {
        for (int32_t x = 0; x < 16; x++) {
            EXPECT_EQ(q.indexes[size_t(y * 256 + x)], 0);
            EXPECT_EQ(q.indexes[size_t(y * 256 + 240 + x)], 1);
        }
        for (int32_t x = 112; x < 144; x++)
            middle[q.indexes[size_t(y * 256 + x)]]++;
    }
    EXPECT_GT(middle[0], 64);
    EXPECT_GT(middle[1], 64);
    // Without dithering, pixels of one histogram cell share their index.
    quantized plain(ramp.data(), PIXFMT_ARGB32, 256, 8, 2);
    for (size_t i = 0; i + 1 < 256; i++) {
        if (i / 4 == (i + 1) / 4) {
            EXPECT_EQ(plain.indexes[i], plain.indexes[i + 1]) << i;
        }
    }
}

// libjpeg, compressing and decompressing in memory.
std::vector<uint8_t> EncodeJPEG(const std::vector<uint8_t> &rgb, int32_t w, int32_t h) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h), c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 92, TRUE);
    for (int32_t i = 0; i < 3; i++)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * size_t(w) * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return out;
}

// Decodes to RGB bytes, or with colours > 0 through libjpeg's two-pass quantiser without dithering into
// indexes and a palette.
struct jpegpicture {
    std::vector<uint8_t> samples;
    std::vector<uint32_t> palette;
};

jpegpicture DecodeJPEG(std::vector<uint8_t> &file, int32_t colours) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    if (colours > 0) {
        d.quantize_colors = TRUE;
        d.two_pass_quantize = TRUE;
        d.dither_mode = JDITHER_NONE;
        d.desired_number_of_colors = colours;
    }
    jpeg_start_decompress(&d);
    jpegpicture out;
    size_t stride = size_t(d.output_width) * size_t(d.output_components);
    out.samples.resize(stride * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out.samples[d.output_scanline * stride];
        jpeg_read_scanlines(&d, &row, 1);
    }
    for (int32_t i = 0; colours > 0 && i < d.actual_number_of_colors; i++)
        out.palette.push_back(uint32_t(d.colormap[0][i]) << 16 | uint32_t(d.colormap[1][i]) << 8 |
                              d.colormap[2][i]);
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

TEST(QuantizePalette, MedianCutMatchesLibjpegTwoPassQuantiser) {
    // A colourful picture: crossing gradients with noise, far more than 256 colours after decoding.
    const int32_t w = 96, h = 72;
    std::mt19937 rng(12);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
            p[0] = uint8_t(x * 255 / w ^ (rng() & 15));
            p[1] = uint8_t(y * 255 / h + (rng() & 7));
            p[2] = uint8_t((x + y) * 2 ^ (rng() & 31));
        }
    std::vector<uint8_t> file = EncodeJPEG(rgb, w, h);
    jpegpicture plain = DecodeJPEG(file, 0);
    ASSERT_EQ(plain.samples.size(), rgb.size());
    for (int32_t colours : {8, 16, 256}) {
        jpegpicture reference = DecodeJPEG(file, colours);
        quantized q(plain.samples.data(), PIXFMT_RGB888, w, h, colours);
        ASSERT_EQ(q.job.success, 1);
        ASSERT_EQ(size_t(q.count), reference.palette.size()) << colours;
        EXPECT_EQ(std::vector<uint32_t>(q.palette.begin(), q.palette.begin() + q.count), reference.palette)
            << colours;
        EXPECT_EQ(q.indexes, reference.samples) << colours;
    }
}

}  // namespace
}  // namespace qv
