// The desktop's picture decoder from memory and its encoder, against pictures made by ImageMagick and
// netpbm, Pillow's pixels, pngcheck and cjpeg.
#include "platform/desktop/nativeimage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "tests/graphics/codecs/pictureoracle.h"

namespace qv {
namespace {

using namespace codectest;

// Checks in-memory picture decoding and encoding against results from separate programs. Decoding
// tests make a file with a command line tool, read it back as bytes, and compare the decoder's
// words with Pillow's, with alpha both merged into the pixels and split into a plane. Encoding
// tests write a computed picture to a file and to memory, then have other tools read the result or
// produce the same bytes. The encoder may change the pixels it is given, so the helper works on a
// copy and the last test examines that effect directly.
constexpr int64_t LIMIT = int64_t(1) << 26;

struct decoded {
    int error = -1;
    int32_t width = 0, height = 0, alpha = -1;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> plane;
    bool hasplane = false;
};

// Without wantplane the plane argument is null and the alpha is expected in the top byte of each
// pixel. On an error the function returns at once with empty vectors. The plane is copied and
// freed here, while the pixel buffer is handed to TakePixels.
decoded Decode(const bytes &file, bool wantplane) {
    decoded d;
    uint32_t *pixels = nullptr;
    uint8_t *plane = nullptr;
    d.error = DecodeNativeImageFromMemory(file.data(), file.size(), 0, &pixels, &d.width, &d.height, &d.alpha,
                                          wantplane ? &plane : nullptr, LIMIT);
    if (d.error) return d;
    d.pixels = TakePixels(pixels, d.width, d.height);
    d.hasplane = plane != nullptr;
    if (plane) d.plane.assign(plane, plane + size_t(d.width) * size_t(d.height));
    FreeMemory(plane);
    return d;
}

// Every channel within tolerance; the index of the first pixel off, -1 when none.
long Differs(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int tolerance) {
    // A size mismatch returns 0, which callers read as a difference because only -1 means equal.
    // With tolerance 1, channel values 0x80 and 0x81 match, while 0x80 and 0x82 give that pixel's
    // index.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); i++)
        for (int shift = 0; shift < 32; shift += 8)
            if (abs(int(a[i] >> shift & 255) - int(b[i] >> shift & 255)) > tolerance) return long(i);
    return -1;
}

const char *const CONVERT = "/usr/bin/convert";

// A gradient with a diagonal alpha ramp: every alpha value differs from its neighbour's.
std::string AlphaArgs() {
    // The ramp is made at 17x23 and turned by 90 degrees, so it ends up at 23x17 like the colours.
    // The parentheses are escaped because the string goes through a shell.
    return "-size 23x17 gradient:red-blue \\( -size 17x23 gradient:white-black -rotate 90 \\) -alpha off "
           "-compose copy_opacity -composite";
}

TEST(NativeImage, DecodesPicturesFromMemoryAsPillowDoes) {
    struct fixture {
        const char *name;
        std::string command;
        int32_t alpha;
        int tolerance;
    };
    std::string alpha = AlphaArgs();
    // The 16-bit picture is allowed a difference of 1, because reducing to 8 bits can round either
    // way; the others must match exactly. The TIFF's second page is 31x9 and the GIF's second
    // frame is flat green, so decoding the wrong one shows up as a wrong size or wrong colours.
    const fixture fixtures[] = {
        {"plain.png", "%C -size 23x17 gradient:red-blue PNG24:%O", 0, 0},
        {"alpha.png", ("%C " + alpha + " PNG32:%O").c_str(), 1, 0},
        {"alpha16.png", ("%C " + alpha + " -depth 16 PNG64:%O").c_str(), 1, 1},
        {"grey.png", "pgmramp -diag 23 17 | pnmtopng > %O", 0, 0},
        {"pages.tif", "%C -size 23x17 gradient:yellow-navy -size 31x9 xc:green -compress none %O", 0, 0},
        {"frames.gif", "%C -delay 10 -size 23x17 gradient:red-blue -size 23x17 xc:green %O", 0, 0},
    };
    for (const fixture &f : fixtures) {
        SCOPED_TRACE(f.name);
        std::string path = TempPath(f.name), command = f.command;
        // Each loop runs until its placeholder is gone, so the replacement text must not contain
        // that placeholder itself, or the loop would never end.
        for (size_t at; (at = command.find("%C")) != std::string::npos;)
            command.replace(at, 2, CONVERT);
        for (size_t at; (at = command.find("%O")) != std::string::npos;)
            command.replace(at, 2, "'" + path + "'");
        ASSERT_EQ(Shell(command), 0) << command;
        picture want = PillowDecode(path);
        ASSERT_GT(want.width, 0);
        bytes file = ReadFile(path);
        decoded merged = Decode(file, false), separate = Decode(file, true);
        ASSERT_EQ(merged.error, 0);
        ASSERT_EQ(separate.error, 0);
        EXPECT_EQ(merged.width, want.width);
        EXPECT_EQ(merged.height, want.height);
        EXPECT_EQ(merged.alpha, f.alpha);
        EXPECT_EQ(separate.alpha, f.alpha);
        // The expected colours have their top byte cleared, because pixels delivered beside a
        // separate plane carry no alpha of their own.
        std::vector<uint32_t> colours = Words(want.pixels.data(), want.pixels.size(), 0xFFFFFF);
        if (f.alpha) {
            EXPECT_EQ(Differs(merged.pixels, want.pixels, f.tolerance), -1) << "merged alpha";
            ASSERT_TRUE(separate.hasplane);
            EXPECT_EQ(Differs(separate.pixels, colours, f.tolerance), -1) << "top bytes 0 beside a plane";
            std::vector<uint32_t> plane, wantplane;
            // Each alpha value is widened to a word so that Differs can compare the planes too;
            // only the lowest byte then carries data.
            for (size_t i = 0; i < want.pixels.size(); i++) {
                plane.push_back(separate.plane[i]);
                wantplane.push_back(want.pixels[i] >> 24);
            }
            EXPECT_EQ(Differs(plane, wantplane, f.tolerance), -1);
        } else {
            // An opaque picture yields no plane even when one was asked for. Its top byte is
            // masked out of the comparison, so only the colours count.
            EXPECT_FALSE(separate.hasplane);
            EXPECT_EQ(
                Differs(Words(merged.pixels.data(), merged.pixels.size(), 0xFFFFFF), colours, f.tolerance),
                -1);
        }
    }
}

TEST(NativeImage, ProbesWithoutDecodingAndRefusesUnknownBytes) {
    std::string path = TempPath("probe.png");
    ASSERT_EQ(Shell(std::string(CONVERT) + " -size 40x30 gradient:red-blue PNG24:'" + path + "'"), 0);
    bytes file = ReadFile(path);
    // The address 1 is a marker that is compared but never dereferenced. If it is still there
    // after a call, that call did not write to the output pointer.
    uint32_t *pixels = reinterpret_cast<uint32_t *>(uintptr_t(1));
    uint8_t *plane = reinterpret_cast<uint8_t *>(uintptr_t(1));
    int32_t w = 0, h = 0, a = -1;
    EXPECT_EQ(DecodeNativeImageFromMemory(file.data(), file.size(), 1, &pixels, &w, &h, &a, &plane, LIMIT),
              0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(pixels, reinterpret_cast<uint32_t *>(uintptr_t(1))) << "nothing allocated in probe mode";
    EXPECT_EQ(plane, reinterpret_cast<uint8_t *>(uintptr_t(1)));
    // Bytes of no format, nothing, and a picture above the limit.
    bytes junk(200, 0x5A);
    EXPECT_EQ(DecodeNativeImageFromMemory(junk.data(), junk.size(), 0, &pixels, &w, &h, &a, nullptr, LIMIT),
              ERR_LOADPICTURE2);
    // A valid pointer with length 0 counts as an unreadable picture, whereas a null pointer gives
    // a different error even with a nonzero length.
    EXPECT_EQ(DecodeNativeImageFromMemory(junk.data(), 0, 0, &pixels, &w, &h, &a, nullptr, LIMIT),
              ERR_LOADPICTURE2);
    // The picture has 40 * 30 = 1200 pixels, one more than the limit of 1199 passed here.
    EXPECT_EQ(DecodeNativeImageFromMemory(file.data(), file.size(), 0, &pixels, &w, &h, &a, nullptr, 1199),
              ERR_LOADPICTURE2);
    EXPECT_EQ(DecodeNativeImageFromMemory(nullptr, 10, 0, &pixels, &w, &h, &a, nullptr, LIMIT),
              ERR_COREFOUNDATION);
    EXPECT_EQ(pixels, reinterpret_cast<uint32_t *>(uintptr_t(1))) << "no output on failure";
}

// A fixed picture with colour and alpha, rows padded to stride bytes.
std::vector<uint32_t> Busy(int32_t width, int32_t height, int32_t stridewords) {
    // The padding words hold a conspicuous value, so an encoder that read past the row width would
    // produce visibly wrong pixels. Width and height must be at least 2, because the ramps divide
    // by width - 1 and height - 1. In a 29x19 picture pixel (1, 0) has alpha 37 and red 255 / 28 =
    // 9, which gives 0x25090000.
    std::vector<uint32_t> v(size_t(stridewords) * size_t(height), 0xDEADBEEF);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            v[size_t(y) * size_t(stridewords) + size_t(x)] =
                uint32_t((x * 37 + y * 11) & 255) << 24 | uint32_t(x * 255 / (width - 1)) << 16 |
                uint32_t(y * 255 / (height - 1)) << 8 | uint32_t((x * y * 7) & 255);
    return v;
}

// The pixels are taken by value because encoding can reorder the buffer it is given. A null name
// selects output to memory, which is copied and then freed; otherwise the written file is read
// back. The stride is in words and becomes bytes here, so 32 turns into 128. After an error the
// result is empty.
bytes Encode(const char *name, std::vector<uint32_t> pixels, int32_t w, int32_t h, int32_t stride,
             int32_t type, int32_t alpha, int32_t quality, int32_t prepared, int *error) {
    uint8_t *data = nullptr;
    size_t size = 0;
    *error = EncodeNativeImage(name, pixels.data(), w, h, stride * 4, type, alpha, quality, prepared,
                               name ? nullptr : &data, name ? nullptr : &size);
    bytes b = *error ? bytes() : name ? ReadFile(name) : bytes(data, data + size);
    FreeMemory(data);
    return b;
}

TEST(NativeImage, EncodesWhatIndependentToolsRead) {
    const int32_t w = 29, h = 19, stride = 32;
    std::vector<uint32_t> pixels = Busy(w, h, stride), packed;
    // The outside tools return rows without padding, so the three spare words at the end of each
    // row are dropped before comparing.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            packed.push_back(pixels[size_t(y) * stride + size_t(x)]);
    for (int32_t alpha : {0, 1}) {
        SCOPED_TRACE(alpha);
        std::string path = TempPath("out" + std::to_string(alpha) + ".png");
        int error = -1;
        bytes file = Encode(path.c_str(), pixels, w, h, stride, NATIVEIMAGE_PNG, alpha, 0, 0, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(Shell("pngcheck -q '" + path + "' >/dev/null"), 0);
        picture back = PillowDecode(path);
        // Without alpha the top byte is left out of the comparison, since the file is only
        // expected to keep the colours.
        uint32_t mask = alpha ? 0xFFFFFFFF : 0xFFFFFF;
        EXPECT_EQ(Words(back.pixels.data(), back.pixels.size(), mask),
                  Words(packed.data(), packed.size(), mask));
        EXPECT_EQ(Encode(nullptr, pixels, w, h, stride, NATIVEIMAGE_PNG, alpha, 0, 0, &error), file);
        EXPECT_EQ(error, 0);
    }
    // JPEG: byte-equal to cjpeg at the same quality; bytes A, R, G, B (prepared) give the same file.
    std::string ppm = TempPath("in.ppm"), jpg = TempPath("out.jpg"), cj = TempPath("cjpeg.jpg");
    WritePPM(ppm, w, h, packed);
    for (int32_t quality : {35, 90}) {
        SCOPED_TRACE(quality);
        ASSERT_EQ(Shell("cjpeg -quality " + std::to_string(quality) + " '" + ppm + "' > '" + cj + "'"), 0);
        int error = -1;
        bytes file = Encode(jpg.c_str(), pixels, w, h, stride, NATIVEIMAGE_JPEG, 0, quality, 0, &error);
        ASSERT_EQ(error, 0);
        EXPECT_EQ(file, ReadFile(cj));
        EXPECT_EQ(Encode(nullptr, pixels, w, h, stride, NATIVEIMAGE_JPEG, 0, quality, 0, &error), file);
        std::vector<uint32_t> reversed = pixels;
        // On a little-endian machine a 0xAARRGGBB word lies in memory as B, G, R, A. Swapping its
        // bytes gives A, R, G, B, the order that the prepared flag announces.
        for (uint32_t &p : reversed)
            p = __builtin_bswap32(p);
        EXPECT_EQ(Encode(nullptr, reversed, w, h, stride, NATIVEIMAGE_JPEG, 0, quality, 1, &error), file);
        EXPECT_EQ(Encode(nullptr, reversed, w, h, stride, NATIVEIMAGE_PNG, 1, 0, 1, &error),
                  Encode(nullptr, pixels, w, h, stride, NATIVEIMAGE_PNG, 1, 0, 0, &error));
    }
}

TEST(NativeImage, EncoderReportsFailedWritesByTypeAndReversesTheCallersPixels) {
    std::vector<uint32_t> pixels = Busy(40, 40, 40), before = pixels;
    for (int32_t type : {NATIVEIMAGE_PNG, NATIVEIMAGE_JPEG}) {
        int error = -1;
        // Opening /dev/full succeeds but every write to it fails for lack of space, while the path
        // in a missing folder below fails on opening. Both must give the error that belongs to the
        // picture type.
        Encode("/dev/full", pixels, 40, 40, 40, type, 1, 80, 1, &error);
        EXPECT_EQ(error, type == NATIVEIMAGE_PNG ? ERR_SAVEPNG : ERR_WRITEJPEG);
        Encode(TempPath("no/such/folder.png").c_str(), pixels, 40, 40, 40, type, 1, 80, 1, &error);
        EXPECT_EQ(error, type == NATIVEIMAGE_PNG ? ERR_SAVEPNG : ERR_WRITEJPEG);
    }
    uint8_t *data = nullptr;
    size_t size = 0;
    // This calls the encoder directly on the vector, not through the copying helper, so its effect
    // on the caller's buffer can be seen. The stride is 40 * 4 = 160 bytes.
    ASSERT_EQ(EncodeNativeImage(nullptr, pixels.data(), 40, 40, 160, NATIVEIMAGE_PNG, 1, 0, 0, &data, &size),
              0);
    FreeMemory(data);
    // After a successful encode with prepared 0 every word is left byte-swapped, so a caller that
    // needs the picture again must swap it back or keep a copy.
    for (size_t i = 0; i < pixels.size(); i++)
        ASSERT_EQ(pixels[i], __builtin_bswap32(before[i])) << i;
}

}  // namespace
}  // namespace qv
