/*
 * Checks the GIF reader on files compiled from text by gifbuild, on files put together byte by
 * byte, and on one made by a script and decoded by giflib for comparison. Most tests get the file
 * as bytes, open it through openreader and compare whole composed screens, not single frame
 * rectangles. A frame's expected pixels therefore depend on the frames before it and on their
 * disposals. The random access test puts a logging stream under the reader to see where it seeks.
 */
#include "graphics/codecs/gifreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/codecs/picturelimit.h"
#include "kernel/os/memory.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv {
namespace {

using namespace codectest;

// Opaque 0xAARRGGBB words, in the order of the pens a, b, c and d in the screen maps below.
constexpr uint32_t K = 0xFF000000, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;

// A GIF made by giflib's gifbuild from its text form.
bytes BuildGIF(const std::string &name, const std::string &text) {
    std::string spec = TempPath(name + ".txt"), gif = TempPath(name + ".gif");
    WriteFile(spec, bytes(text.begin(), text.end()));
    // A failure is recorded with EXPECT because the ASSERT macros need a function that returns
    // void. The caller then still gets whatever gifbuild left in the file.
    EXPECT_EQ(Shell("gifbuild '" + spec + "' > '" + gif + "'"), 0) << text;
    return ReadFile(gif);
}

const char *ScreenHeader = R"(screen width 4
screen height 4
screen colors 4
screen background 0
screen map
	rgb 0 0 0 is a
	rgb 255 0 0 is b
	rgb 0 255 0 is c
	rgb 0 0 255 is d
end
)";

// Must stand directly before the image it governs. The delay is in hundredths of a second, and a
// transparent index of -1 means none.
std::string Control(int disposal, int delay, int transparent) {
    return "graphics control\n\tdisposal mode " + std::to_string(disposal) +
           "\n\tuser input flag off\n\tdelay " + std::to_string(delay) + "\n\ttransparent index " +
           std::to_string(transparent) + "\nend\n";
}

// The height follows from the number of rows, while width has to match the length of each string.
// The extra text goes between position and bits, where gifbuild expects the interlace flag or a
// local map.
std::string Image(int left, int top, const std::string &extra, int width,
                  const std::vector<std::string> &rows) {
    std::string s = "image\nimage left " + std::to_string(left) + "\nimage top " + std::to_string(top) +
                    "\n" + extra + "image bits " + std::to_string(width) + " by " +
                    std::to_string(rows.size()) + "\n";
    for (auto &r : rows)
        s += r + "\n";
    return s;
}

// Owns the reader, which in turn takes over the memory stream. The destructor also runs after a
// refused open, when reader is still null.
struct openreader {
    gifreaderinfo *reader = nullptr;
    int32_t width = 0, height = 0, frames = 0;
    openreader(const bytes &file, int picturemode = 0, int alpha = 0) {
        reader = OpenGIFReader(MemoryStream(file), &width, &height, &frames, 0, picturemode, alpha);
    }
    ~openreader() { CloseGIFReader(reader); }
    // Copies the frame and frees the reader's buffer. An empty vector means that the reader
    // returned no frame.
    std::vector<uint32_t> Frame(int32_t index, int32_t *transparency = nullptr) {
        uint32_t *p = GetGIFFrame(reader, index, transparency);
        if (!p) return {};
        std::vector<uint32_t> v = Words(p, size_t(width) * height);
        FreeMemory(p);
        return v;
    }
};

// Interlaced rows, a local colour table with a transparent pen, disposals 3 and 2, a frame that reaches
// past the screen, and no trailer.
TEST(GIFReader, ComposesFramesWithDisposalsTablesAndClipping) {
    std::string text =
        std::string(ScreenHeader) + Control(1, 7, -1) +
        Image(0, 0, "image interlaced\n", 4, {"abcd", "bcda", "cdab", "dabc"}) + Control(3, 0, 0) +
        Image(1, 1, "image map\n\trgb 10 20 30 is x\n\trgb 40 50 60 is y\nend\n", 2, {"xy", "yx"}) +
        Control(2, 0, -1) + Image(2, 2, "", 2, {"bb", "bb"}) + Image(0, 0, "", 1, {"c"}) +
        Image(3, 3, "", 2, {"dd", "dd"});
    bytes file = BuildGIF("compose", text);
    // Makes sure that the byte removed next is the trailer and not picture data.
    ASSERT_EQ(file.back(), 0x3B);
    file.pop_back();

    openreader r(file);
    ASSERT_NE(r.reader, nullptr);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 4);
    ASSERT_EQ(r.frames, 5);
    const std::vector<uint32_t> f0 = {K, R, G, B, R, G, B, K, G, B, K, R, B, K, R, G};
    // Frame 1 has disposal 3, so the screen goes back to f0 before frame 2 is drawn. That is why
    // f2 and f3 start from f0 and not from f1.
    std::vector<uint32_t> f1 = f0, f2 = f0, f3 = f0, f4;
    f1[1 * 4 + 2] = f1[2 * 4 + 1] = 0xFF28323C;  // pen x is transparent: the frame below shows
    for (int i : {10, 11, 14, 15})
        f2[i] = R;
    for (int i : {10, 11, 14, 15})
        f3[i] = 0x00000000;  // disposal 2: background pen, alpha 0
    f3[0] = G;
    f4 = f3;
    f4[15] = B;  // only the pixel inside the screen
    EXPECT_EQ(r.Frame(0), f0);
    EXPECT_EQ(r.Frame(1), f1);
    EXPECT_EQ(r.Frame(2), f2);
    EXPECT_EQ(r.Frame(3), f3);
    EXPECT_EQ(r.Frame(4), f4);
    EXPECT_EQ(r.Frame(1), f1) << "fetched again after a restart";
    EXPECT_EQ(GetGIFFrameDelay(r.reader, 0), 70);
    EXPECT_EQ(GetGIFFrameDelay(r.reader, 3), 0);
    EXPECT_TRUE(r.Frame(5).empty());
    EXPECT_TRUE(r.Frame(-1).empty());
}

TEST(GIFReader, FirstFrameDisposal2WithTransparencyClearsTheCanvas) {
    std::string text = std::string(ScreenHeader) + Control(2, 0, 1) + Image(1, 0, "", 2, {"bc", "cb"});
    bytes file = BuildGIF("clear", text);
    // A value the reader does not return in either case, so both the 1 and the later 0 must really
    // have been stored.
    int32_t transparency = -5;
    openreader wanted(file, 1, 1);
    std::vector<uint32_t> frame = wanted.Frame(0, &transparency);
    ASSERT_EQ(frame.size(), 16u);
    EXPECT_EQ(transparency, 1);
    // Pen 1 (red) with alpha 0 everywhere but the frame's green pixels.
    std::vector<uint32_t> expect(16, 0x00FF0000);
    // The rows "bc" and "cb" start at column 1, so the green pen c falls on (2, 0) and (1, 1),
    // which are words 2 and 5. The red pen b is transparent and leaves the cleared canvas showing.
    expect[2] = expect[5] = G;
    EXPECT_EQ(frame, expect);

    openreader plain(file);
    plain.Frame(0, &transparency);
    EXPECT_EQ(transparency, 0) << "no alpha asked for";
}

// Spies on a memory stream: every seek from the start is logged.
struct spystream {
    codecstream *inner;
    std::vector<int64_t> seeks;
};
int SpyRead(void *h, void *b, int n) {
    return ReadCodecBytes(static_cast<spystream *>(h)->inner, b, n);
}
int SpyWrite(void *, const void *, int) {
    return 0;
}
int64_t SpySeek(void *h, int64_t o, int m) {
    auto *s = static_cast<spystream *>(h);
    // Mode 1 counts from the start of the stream. Other modes are passed on without being logged.
    if (m == 1) s->seeks.push_back(o);
    return SeekCodecStream(s->inner, o, m);
}
int64_t SpySize(void *h) {
    return GetCodecStreamSize(static_cast<spystream *>(h)->inner);
}
// Closes the inner stream and leaves the spystream itself alone, since that lives on the test's
// stack.
int SpyClose(void *h) {
    return CloseCodecStream(static_cast<spystream *>(h)->inner);
}
constexpr codecstreamops SpyOps = {SpyRead, SpyWrite, SpySeek, SpySize, SpyClose};

// Frames 0 and 3 cover the whole screen without transparency, so decoding can start at either. The
// others change one pixel and need what came before. Going from frame 2 to frame 5 must seek once,
// to frame 3, and draw 3, 4 and 5 from there.
TEST(GIFReader, RandomAccessRestartsAtTheNearestKeyframe) {
    std::string text =
        "screen width 2\nscreen height 2\nscreen colors 4\nscreen background 0\nscreen map\n"
        "\trgb 0 0 0 is a\n\trgb 255 0 0 is b\n\trgb 0 255 0 is c\n\trgb 0 0 255 is d\nend\n";
    const char *full[6] = {"ab", "", "", "cd", "", ""};
    for (int i = 0; i < 6; i++) {
        text += Control(1, i, -1);
        // An empty string in full selects a 1 x 1 frame on the lower line: frame 1 puts b at (1,
        // 1), frame 5 puts d there, and frames 2 and 4 put d at (0, 1), which is blue already.
        text += *full[i] ? Image(0, 0, "", 2, {full[i], "dc"}) : Image(i % 2, 1, "", 1, {i == 1 ? "b" : "d"});
    }
    bytes file = BuildGIF("keyframes", text);
    // Frame k's blocks begin at its graphic control extension.
    std::vector<int64_t> starts;
    for (size_t i = 0; i + 2 < file.size(); i++)
        if (file[i] == 0x21 && file[i + 1] == 0xF9 && file[i + 2] == 4) starts.push_back(int64_t(i));
    // The search above looks at raw bytes and could also hit image data, so the count has to be
    // checked before the offsets are used.
    ASSERT_EQ(starts.size(), 6u);

    // Must outlive the reader, because the stream below keeps its address and CloseGIFReader still
    // calls into it.
    spystream spy = {MemoryStream(file), {}};
    auto *stream = static_cast<codecstream *>(AllocateMemory(sizeof(codecstream), 1));
    *stream = {&SpyOps, &spy};
    int32_t w, h, n;
    gifreaderinfo *r = OpenGIFReader(stream, &w, &h, &n, 0, 0, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(n, 6);
    std::vector<std::vector<uint32_t>> frames;
    for (int i : {0, 1, 2, 5}) {
        // Forgets the seeks made while opening and for earlier frames, so that each comparison
        // covers a single fetch.
        spy.seeks.clear();
        uint32_t *p = GetGIFFrame(r, i, nullptr);
        ASSERT_NE(p, nullptr);
        frames.push_back(Words(p, 4));
        FreeMemory(p);
        std::vector<int64_t> expect;  // frames 1 and 2 follow on without seeking
        if (i == 0) expect = {starts[0]};
        if (i == 5) expect = {starts[3]};
        EXPECT_EQ(spy.seeks, expect) << "frame " << i;
    }
    EXPECT_EQ(frames[1], (std::vector<uint32_t>{K, R, B, R}));
    EXPECT_EQ(frames[2], (std::vector<uint32_t>{K, R, B, R}));
    EXPECT_EQ(frames[3], (std::vector<uint32_t>{G, B, B, B}));
    EXPECT_EQ(GetGIFFrameDelay(r, 5), 50);
    CloseGIFReader(r);
}

// The code table fills up and the data goes on without a clear code: giflib decodes it with the table
// frozen, and so must we.
TEST(GIFReader, DeferredClearDecodesAsGiflibDoes) {
    std::string gif = TempPath("deferred.gif"), rgb = TempPath("deferred.rgb");
    ASSERT_EQ(Shell("/usr/bin/python3 '" + SourcePath("deferredclear.py") + "' '" + gif + "' 200 120 7"), 0);
    ASSERT_EQ(Shell("gif2rgb -1 -o '" + rgb + "' '" + gif + "'"), 0);
    openreader r(ReadFile(gif));
    ASSERT_NE(r.reader, nullptr);
    std::vector<uint32_t> frame = r.Frame(0);
    ASSERT_EQ(frame.size(), 200u * 120u);
    // The raw triplets from gif2rgb carry no alpha, so it is removed here before comparing.
    for (uint32_t &p : frame)
        p &= 0xFFFFFF;
    EXPECT_EQ(frame, RGBWords(ReadFile(rgb), 0, 200 * 120));
}

// The signature, then 7 bytes of screen descriptor with sizes low byte first (300 is 2C 01), then
// a global table of two colours: 19 bytes in all. The flag byte 0x80 says that the table is
// present and has 2 entries.
bytes Header(int width, int height, const std::string &magic = "GIF89a") {
    bytes b(magic.begin(), magic.end());
    b.insert(b.end(),
             {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0x80, 0, 0});
    b.insert(b.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});  // two colours: black, white
    return b;
}

// One 2 x 1 frame whose LZW data (minimum code size 2) is given as bytes.
bytes OneFrame(const bytes &lzw, int width = 2) {
    bytes b = Header(width, 1);
    // The image descriptor takes bytes 19 to 28, so the minimum code size is byte 29, which a case
    // below overwrites. The data goes out as one sub-block, whose length byte limits it to 255
    // bytes.
    b.insert(b.end(), {0x2C, 0, 0, 0, 0, uint8_t(width), 0, 1, 0, 0, 2, uint8_t(lzw.size())});
    b.insert(b.end(), lzw.begin(), lzw.end());
    b.insert(b.end(), {0, 0x3B});
    return b;
}

TEST(GIFReader, RefusesBrokenFiles) {
    // Codes of 3 bits, first in the lowest bits: clear 4, end 5. "4 0 1 5" is a good picture of pixels 0, 1.
    const bytes good = {0x44, 0x0A};
    // The good bytes form 0x0A44, which from the low end reads 4, 0, 1, 5. The bytes 44 01 read 4,
    // 0, 5 and end after one pixel. The bytes C4 01 read 4, 0, 7, but after a single pixel the
    // next free code is 6, so 7 cannot be decoded.
    struct {
        const char *what;
        bytes file;
        bool opens;
    } cases[] = {
        {"good", OneFrame(good), true},
        {"any sixth signature byte",
         [] {
             bytes b = OneFrame({0x44, 0x0A});
             b[5] = 'x';
             return b;
         }(),
         true},
        {"another fifth byte",
         [] {
             bytes b = OneFrame({0x44, 0x0A});
             b[4] = '8';
             return b;
         }(),
         false},
        {"end code before the last pixel", OneFrame({0x44, 0x01}), false},
        {"data ends before the last pixel", OneFrame({0x04}), false},
        {"code above the next free code", OneFrame({0xC4, 0x01}), false},
        {"minimum code size 9",
         [] {
             bytes b = OneFrame({0});
             b[29] = 9;
             return b;
         }(),
         false},
        {"no screen", bytes{'G', 'I', 'F', '8', '9', 'a'}, false},
        {"screen 0 wide", Header(0, 1), false},
        {"screen above the picture limit", Header(65535, 65535), false},
        {"header only, no frame", Header(2, 1), true},
    };
    for (auto &c : cases) {
        openreader r(c.file);
        EXPECT_EQ(r.reader != nullptr, c.opens) << c.what;
    }
    // A file without frames opens, so callers have to look at the frame count or at the fetched
    // frame and not just at the reader.
    openreader empty(Header(2, 1));
    EXPECT_EQ(empty.frames, 0);
    EXPECT_TRUE(empty.Frame(0).empty());
}

TEST(GIFReader, ProbeReadsOnlyTheHeader) {
    bytes file = Header(300, 2);  // far too short to decode
    int32_t w = 0, h = 0;
    // A probe returns null even when it succeeds. Its results are the width and height alone, and
    // no frame count is asked for.
    EXPECT_EQ(OpenGIFReader(MemoryStream(file), &w, &h, nullptr, 1, 1, 0), nullptr);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 2);
    w = h = -1;
    // Seven bytes hold the signature and one byte of the screen descriptor, too little for the
    // width.
    OpenGIFReader(MemoryStream(bytes{'G', 'I', 'F', '8', '7', 'a', 1}), &w, &h, nullptr, 1, 1, 0);
    EXPECT_EQ(w, -1) << "an unreadable screen leaves the outputs alone";
}

// Interlacing stores rows 0, 8, ... first, then 4, 12, ..., then 2, 6, ..., and last the odd ones.
// With height 3 the second pass has no row at all and must be skipped without writing. gifbuild
// takes the rows in picture order, so the file holds b, d, c and the reader has to give back b, c,
// d.
TEST(GIFReader, InterlacedFrameOfHeight3FillsRows0Then2Then1) {
    std::string text =
        "screen width 1\nscreen height 3\nscreen colors 4\nscreen background 0\nscreen map\n"
        "\trgb 0 0 0 is a\n\trgb 255 0 0 is b\n\trgb 0 255 0 is c\n\trgb 0 0 255 is d\nend\n" +
        Image(0, 0, "image interlaced\n", 1, {"b", "c", "d"});
    openreader r(BuildGIF("lace3", text));
    EXPECT_EQ(r.Frame(0), (std::vector<uint32_t>{R, G, B}));
}

}  // namespace
}  // namespace qv
