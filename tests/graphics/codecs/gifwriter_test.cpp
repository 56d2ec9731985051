#include "graphics/codecs/gifwriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/codecs/gifreader.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv {
namespace {

using namespace codectest;

struct frame {
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;  // 256 words
    int32_t colours;
    int32_t delay = 0;
    int32_t pen = -1;
    int optimise = -1;  // -1: the flag WriteFrames is given
};

// Writes the frames to a file and returns its bytes.
bytes WriteFrames(const std::string &name, int32_t width, int32_t height, std::vector<frame> frames,
                  int optimise, int animation) {
    std::string path = TempPath(name);
    gifwriterinfo *w = nullptr;
    EXPECT_EQ(CreateGIFWriter(path.c_str(), width, height, &w), 0);
    if (!w) return {};
    for (frame &f : frames)
        EXPECT_EQ(WriteGIFFrame(w, f.indices.data(), width, height, f.delay, f.palette.data(), f.colours,
                                f.pen, f.optimise >= 0 ? f.optimise : optimise, animation),
                  0);
    EXPECT_EQ(CloseGIFWriter(w), 0);
    return ReadFile(path);
}

std::string GifText(const std::string &name, const std::string &options = "") {
    std::string out = TempPath(name + ".txt");
    EXPECT_EQ(Shell("giftext " + options + " '" + TempPath(name) + "' > '" + out + "'"), 0);
    bytes text = ReadFile(out);
    return std::string(text.begin(), text.end());
}

frame RandomFrame(int32_t width, int32_t height, int32_t colours, unsigned seed) {
    std::mt19937 rng(seed);
    frame f;
    f.colours = colours;
    f.palette.assign(256, 0);
    for (int i = 0; i < colours; i++)
        f.palette[size_t(i)] = rng() & 0xFFFFFF;
    for (int i = 0; i < width * height; i++)
        f.indices.push_back(uint8_t(rng() % colours));
    return f;
}

// The blocks behind the header: introducer, label, and for images the data sub-block sizes.
struct block {
    int introducer, label;
    bytes data;              // extension sub-blocks joined, or the image descriptor and colour table
    std::vector<int> sizes;  // image data sub-block sizes
};

std::vector<block> Blocks(const bytes &f) {
    std::vector<block> out;
    size_t at = 13 + 768;
    while (at < f.size() && f[at] != 0x3B) {
        block b = {f[at], 0, {}, {}};
        if (f[at] == 0x21) {
            b.label = f[at + 1];
            at += 2;
            while (f[at]) {
                b.data.insert(b.data.end(), f.begin() + long(at) + 1, f.begin() + long(at) + 1 + f[at]);
                at += 1 + f[at];
            }
            at++;
        } else {
            size_t table = f[at + 9] & 0x80 ? 3u << ((f[at + 9] & 7) + 1) : 0;
            b.data.assign(f.begin() + long(at) + 1, f.begin() + long(at) + 10 + long(table));
            at += 10 + table + 1;  // and the minimum code size
            while (f[at]) {
                b.sizes.push_back(f[at]);
                at += 1 + f[at];
            }
            at++;
        }
        out.push_back(b);
    }
    return out;
}

TEST(GIFWriter, OnePictureHasTheFixedShape) {
    frame f = RandomFrame(10, 3, 2, 1);
    f.delay = 125;
    bytes file = WriteFrames("two.gif", 10, 3, {f}, 0, 0);
    ASSERT_GT(file.size(), 13u + 768);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
    EXPECT_EQ(file[10], 0xF7);
    EXPECT_EQ(std::string(file.begin() + 13, file.begin() + 25), "Amiga rules!");
    EXPECT_EQ(file.back(), 0x3B);
    std::vector<block> blocks = Blocks(file);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].label, 0xF9);
    EXPECT_EQ(blocks[1].label, 0xFF) << "the looping extension right after the first control extension";
    EXPECT_EQ(blocks[1].data, (bytes{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 1, 0, 0}));
    EXPECT_EQ(blocks[2].introducer, 0x2C);

    std::string text = GifText("two.gif", "-e -c");
    for (const char *line : {"Disposal Mode: 1", "Transparency on: no", "DelayTime: 12", "application block",
                             "Width = 10, Height = 3", "BitsPerPixel = 1", "Image Has Color Map",
                             "Code Size = 2", "GIF file terminated normally"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_LT(text.find("graphics control"), text.find("application block"));
}

TEST(GIFWriter, TwoHundredColoursGetA256EntryTableWithWhiteTail) {
    frame f = RandomFrame(20, 10, 200, 2);
    WriteFrames("many.gif", 20, 10, {f}, 0, 0);
    std::string text = GifText("many.gif", "-c");
    EXPECT_NE(text.find("BitsPerPixel = 8"), std::string::npos) << text;
    bytes file = ReadFile(TempPath("many.gif"));
    size_t table = 13 + 768 + 8 + 19 + 10;  // behind the control and looping extensions and the descriptor
    ASSERT_EQ(file[table - 1], 0x87);
    for (int i : {0, 199, 200, 255}) {
        uint32_t c = i < 200 ? f.palette[size_t(i)] : 0xFFFFFF;
        EXPECT_EQ(uint32_t(file[table + size_t(i) * 3]) << 16 | file[table + size_t(i) * 3 + 1] << 8 |
                      file[table + size_t(i) * 3 + 2],
                  c)
            << i;
    }
    gifwriterinfo *w = nullptr;
    ASSERT_EQ(CreateGIFStreamWriter(OpenMemoryCodecStream(nullptr, 0, 1 << 20), 20, 10, &w), 0);
    ASSERT_EQ(WriteGIFFrame(w, f.indices.data(), 20, 10, 0, f.palette.data(), 200, -1, 0, 0), 0);
    CloseGIFWriter(w);
    EXPECT_EQ(f.palette[200], 0xFFFFFFFFu) << "unused entries are marked in the caller's palette";
}

// Noise in 256 colours fills the code table again and again: the clear codes go out at 12 bits, the data
// in sub-blocks of 254 bytes, and giflib reads the same pixels as our reader.
TEST(GIFWriter, FullCodeTablesStayDecodable) {
    frame f = RandomFrame(120, 100, 256, 3);
    bytes file = WriteFrames("noise.gif", 120, 100, {f}, 0, 0);
    std::vector<block> blocks = Blocks(file);
    ASSERT_EQ(blocks.size(), 3u);
    const std::vector<int> &sizes = blocks[2].sizes;
    ASSERT_GT(sizes.size(), 10u);
    for (size_t i = 0; i + 1 < sizes.size(); i++)
        EXPECT_EQ(sizes[i], 254) << i;
    EXPECT_LE(sizes.back(), 254);

    std::string codes = GifText("noise.gif", "-z");
    size_t clears = 0;
    for (size_t at = codes.find(" 100"); at != std::string::npos; at = codes.find(" 100", at + 1))
        clears++;
    EXPECT_GE(clears, 3u) << "a clear code at the start and after every full table";

    std::string rgb = TempPath("noise.rgb");
    ASSERT_EQ(Shell("gif2rgb -1 -o '" + rgb + "' '" + TempPath("noise.gif") + "'"), 0);
    std::vector<uint32_t> expect;
    for (uint8_t i : f.indices)
        expect.push_back(f.palette[i]);
    EXPECT_EQ(RGBWords(ReadFile(rgb), 0, expect.size()), expect);

    int32_t w, h, n;
    gifreaderinfo *r = OpenGIFReader(MemoryStream(file), &w, &h, &n, 0, 1, 0);
    ASSERT_NE(r, nullptr);
    uint32_t *p = GetGIFFrame(r, 0, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Words(p, expect.size(), 0xFFFFFF), expect);
    FreeMemory(p);
    CloseGIFReader(r);
}

TEST(GIFWriter, PensAndOptimisationMarkTheControlExtension) {
    frame a = RandomFrame(6, 4, 5, 4), b = a;
    a.pen = 3;
    WriteFrames("pen.gif", 6, 4, {a}, 0, 0);
    std::string text = GifText("pen.gif");
    EXPECT_NE(text.find("Disposal Mode: 2"), std::string::npos);
    EXPECT_NE(text.find("Transparent Index: 3"), std::string::npos);

    // The second of two identical frames is a 2 x 1 rectangle of the spare pen, left in place.
    bytes file = WriteFrames("same.gif", 6, 4, {b, b}, 1, 1);
    text = GifText("same.gif");
    size_t second = text.find("Image #2");
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("Left = 0, Top = 0, Width = 2, Height = 1", second), std::string::npos) << text;
    size_t control = text.rfind("graphics control", second);
    EXPECT_NE(text.find("Disposal Mode: 1", control), std::string::npos);
    EXPECT_NE(text.find("Transparent Index: 4", control), std::string::npos) << "the spare pen";
    std::vector<block> blocks = Blocks(file);
    EXPECT_EQ(blocks.back().data[8], 0x82) << "the local table of 8 entries";
}

// Optimised frames whose palettes differ: pixels outside the changed rectangle keep their colour, and
// the next frame is compared with the colours shown, whatever palette they came from.
TEST(GIFWriter, OptimisedFramesShowTheirColoursAcrossPaletteChanges) {
    const int32_t w = 7, h = 5;
    frame f0 = RandomFrame(w, h, 6, 5);
    f0.colours = 7;  // pen 6 is the spare
    std::vector<frame> frames = {f0};
    // Frame 1: the same picture with its palette reversed and one pixel changed.
    frame f1 = f0;
    for (int i = 0; i < 6; i++)
        f1.palette[size_t(i)] = f0.palette[size_t(5 - i)];
    for (uint8_t &i : f1.indices)
        i = uint8_t(5 - i);
    f1.indices[8] = uint8_t((f1.indices[8] + 1) % 6);
    // Frame 2: frame 1's colours in frame 0's palette, another pixel changed.
    frame f2 = f0;
    for (size_t i = 0; i < f2.indices.size(); i++)
        f2.indices[i] = uint8_t(5 - f1.indices[i]);
    f2.indices[30] = uint8_t((f2.indices[30] + 2) % 6);
    frames.push_back(f1);
    frames.push_back(f2);
    std::vector<std::vector<uint32_t>> expect;
    for (const frame &f : frames) {
        std::vector<uint32_t> px;
        for (uint8_t i : f.indices)
            px.push_back(f.palette[i]);
        expect.push_back(px);
    }
    bytes file = WriteFrames("palettes.gif", w, h, frames, 1, 1);
    std::vector<block> blocks = Blocks(file);
    ASSERT_EQ(blocks.size(), 7u);
    EXPECT_EQ(blocks[6].data[4], 1) << "frame 2 writes only its changed pixel";
    EXPECT_EQ(blocks[6].data[6], 1);

    int32_t width, height, count;
    gifreaderinfo *r = OpenGIFReader(MemoryStream(file), &width, &height, &count, 0, 0, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(count, 3);
    for (int32_t n = 0; n < 3; n++) {
        uint32_t *p = GetGIFFrame(r, n, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Words(p, size_t(w) * h, 0xFFFFFF), expect[size_t(n)]) << "frame " << n;
        FreeMemory(p);
    }
    CloseGIFReader(r);
}

// A frame written without optimisation, or with a transparent pen (cleared after it is shown), is no
// reference for the next optimised frame: that one is written whole, so it does not leave the pixels it
// shares with an older frame to the different picture shown in between.
TEST(GIFWriter, OptimisedFrameAfterAnUnrememberedOneIsWhole) {
    const int32_t w = 6, h = 4;
    frame a = RandomFrame(w, h, 5, 7), b = a;
    a.colours = b.colours = 6;  // pen 5 is the spare
    for (size_t i = 0; i < b.indices.size(); i += 2)  // b shares every other pixel with a
        b.indices[i] = uint8_t((b.indices[i] + 1) % 5);
    frame plain = b, cleared = b;
    plain.optimise = 0;
    cleared.pen = 4;
    for (const frame &between : {plain, cleared}) {
        bytes file = WriteFrames("between.gif", w, h, {a, between, a}, 1, 1);
        std::vector<block> blocks = Blocks(file);
        ASSERT_EQ(blocks.size(), 7u);  // looping extension, then control and image per frame
        EXPECT_EQ(blocks[6].data[4], w) << "frame 3 is written whole";
        EXPECT_EQ(blocks[6].data[6], h);
        int32_t width, height, count;
        gifreaderinfo *r = OpenGIFReader(MemoryStream(file), &width, &height, &count, 0, 0, 0);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(count, 3);
        uint32_t *p = GetGIFFrame(r, 2, nullptr);
        ASSERT_NE(p, nullptr);
        std::vector<uint32_t> expect;
        for (uint8_t i : a.indices)
            expect.push_back(a.palette[i]);
        EXPECT_EQ(Words(p, size_t(w) * h, 0xFFFFFF), expect) << "between frame with pen " << between.pen;
        FreeMemory(p);
        CloseGIFReader(r);
    }
}

TEST(GIFWriter, RefusalsAndWriteErrors) {
    gifwriterinfo *w = nullptr;
    EXPECT_EQ(CreateGIFWriter(TempPath("big.gif").c_str(), 65536, 1, &w), ERR_OUTOFRANGE);
    EXPECT_EQ(CreateGIFWriter(TempPath("big.gif").c_str(), 1, 0, &w), ERR_BADDIMENSIONS);
    EXPECT_EQ(CreateGIFWriter(TempPath("no/such/folder.gif").c_str(), 1, 1, &w), ERR_WRITEFILE);

    frame f = RandomFrame(4, 4, 4, 6);
    ASSERT_EQ(CreateGIFWriter(TempPath("refuse.gif").c_str(), 4, 4, &w), 0);
    EXPECT_EQ(WriteGIFFrame(w, f.indices.data(), 4, 3, 0, f.palette.data(), 4, -1, 0, 0), ERR_OUTOFRANGE);
    EXPECT_EQ(WriteGIFFrame(w, f.indices.data(), 4, 4, 0, f.palette.data(), 0, -1, 0, 0), ERR_OUTOFRANGE);
    EXPECT_EQ(WriteGIFFrame(w, f.indices.data(), 4, 4, 0, f.palette.data(), 4, 256, 0, 0), ERR_OUTOFRANGE);
    f.indices[5] = 4;  // beyond a table of 4 entries: it would read as the clear code
    EXPECT_EQ(WriteGIFFrame(w, f.indices.data(), 4, 4, 0, f.palette.data(), 4, -1, 0, 0), ERR_OUTOFRANGE);
    EXPECT_EQ(CloseGIFWriter(w), 0);
    EXPECT_EQ(ReadFile(TempPath("refuse.gif")).size(), 13u + 768 + 1) << "refused frames write nothing";

    // A full disk: the error comes from the frame or at the latest from closing.
    frame big = RandomFrame(64, 64, 256, 7);
    ASSERT_EQ(CreateGIFWriter("/dev/full", 64, 64, &w), 0);
    WriteGIFFrame(w, big.indices.data(), 64, 64, 0, big.palette.data(), 256, -1, 0, 0);
    EXPECT_EQ(CloseGIFWriter(w), ERR_WRITE);

    ASSERT_EQ(CreateGIFStreamWriter(OpenMemoryCodecStream(nullptr, 0, 2000), 64, 64, &w), 0);
    EXPECT_EQ(WriteGIFFrame(w, big.indices.data(), 64, 64, 0, big.palette.data(), 256, -1, 0, 0), ERR_WRITE);
    EXPECT_EQ(WriteGIFFrame(w, big.indices.data(), 64, 64, 0, big.palette.data(), 256, -1, 0, 0), ERR_WRITE);
    EXPECT_EQ(CloseGIFWriter(w), ERR_WRITE);
    EXPECT_EQ(CreateGIFStreamWriter(OpenMemoryCodecStream(nullptr, 0, 100), 64, 64, &w), ERR_WRITE);
}

}  // namespace
}  // namespace qv
