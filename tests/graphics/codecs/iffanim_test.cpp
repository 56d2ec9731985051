#include "graphics/codecs/iffanim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/os/memory.h"
#include "tests/graphics/codecs/codectest.h"

namespace qv::iffanimtest {
namespace {

using namespace codectest;

struct openanim {
    iffanimreaderinfo *anim = nullptr;
    int32_t width = 0, height = 0, frames = 0;
    explicit openanim(const bytes &file, int deinterlace = DEINTERLACE_DEFAULT, int loadtransparency = 0) {
        anim = OpenIFFAnim(MemoryStream(file), deinterlace, &width, &height, &frames, loadtransparency);
    }
    ~openanim() { CloseIFFAnim(anim); }
    std::vector<uint32_t> Frame(int32_t n, uint32_t mask = 0xFFFFFF, int32_t *transparency = nullptr) {
        uint32_t *p = GetIFFAnimFrame(anim, n, transparency);
        if (!p) return {};
        std::vector<uint32_t> v = Words(p, size_t(width) * height, mask);
        FreeMemory(p);
        return v;
    }
};

// An anim made by the test generator; expected holds the generator's own frames.
bytes Generate(const std::string &mode, int width, int height, int planes, int frames, int seed, bool xorred,
               bytes *expected) {
    std::string path = TempPath("gen" + mode + std::to_string(width) + "x" + std::to_string(seed) + ".anim");
    std::string command = "/usr/bin/python3 '" + SourcePath("animgen.py") + "' '" + path + "' " + mode + " " +
                          std::to_string(width) + " " + std::to_string(height) + " " +
                          std::to_string(planes) + " " + std::to_string(frames) + " " + std::to_string(seed) +
                          (xorred ? " xor" : "");
    EXPECT_EQ(Shell(command), 0) << command;
    if (expected) *expected = ReadFile(path + ".rgb");
    return ReadFile(path);
}

bytes FFmpegFrames(const bytes &anim) {
    std::string in = TempPath("ffmpeg.anim"), out = TempPath("ffmpeg.rgb");
    WriteFile(in, anim);
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + in + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y '" +
                    out + "'"),
              0);
    return ReadFile(out);
}

TEST(IFFAnim, VerticalDeltasMatchFFmpeg) {
    for (const char *mode : {"5", "7s", "7l", "8s", "8l"}) {
        bytes generated;
        bytes file = Generate(mode, 64, 24, 4, 8, 11, false, &generated);
        bytes reference = FFmpegFrames(file);
        ASSERT_EQ(reference, generated) << mode << ": the generator and ffmpeg disagree";
        openanim a(file);
        ASSERT_NE(a.anim, nullptr) << mode;
        ASSERT_EQ(a.frames, 8) << mode;
        for (int32_t n = 0; n < 8; n++)
            EXPECT_EQ(a.Frame(n), RGBWords(reference, size_t(n) * 64 * 24 * 3, 64 * 24))
                << mode << " frame " << n;
    }
}

// Rows that end in part of a column element: every byte of a row is decoded, so no pixel keeps a stale
// value (ffmpeg leaves some of them alone; the generator's frames are the reference).
TEST(IFFAnim, PartialColumnsAreDecoded) {
    for (const char *mode : {"7s", "7l", "8s", "8l"})
        for (int width : {20, 40, 48}) {
            bytes generated;
            bytes file = Generate(mode, width, 10, 3, 6, width, false, &generated);
            openanim a(file);
            ASSERT_NE(a.anim, nullptr);
            for (int32_t n = 0; n < 6; n++)
                EXPECT_EQ(a.Frame(n), RGBWords(generated, size_t(n) * width * 10 * 3, size_t(width) * 10))
                    << mode << " width " << width << " frame " << n;
        }
}

// Frames out of order: rewinds, sequential steps and the wrap after the last frame give the same
// pictures as in order; the delays are known once their frames are decoded.
TEST(IFFAnim, RandomAccessWrapAndDelays) {
    bytes generated;
    bytes file = Generate("5", 32, 12, 3, 9, 5, false, &generated);
    openanim a(file);
    ASSERT_EQ(a.frames, 9);
    auto expect = [&](int n) { return RGBWords(generated, size_t(n) * 32 * 12 * 3, 32 * 12); };
    EXPECT_EQ(GetIFFAnimFrameDelay(a.anim, 5), 0) << "not decoded yet";
    for (int n : {7, 5, 8, 0, 1, 8, 3, 4})
        EXPECT_EQ(a.Frame(n), expect(n)) << "frame " << n;
    EXPECT_EQ(a.Frame(0), expect(0)) << "after the last frame";
    // The generator's reltime is frame % 5 + 1 sixtieths of a second.
    EXPECT_EQ(GetIFFAnimFrameDelay(a.anim, 1), 33);
    EXPECT_EQ(GetIFFAnimFrameDelay(a.anim, 5), 16);
    EXPECT_EQ(GetIFFAnimFrameDelay(a.anim, 0), 0);
    EXPECT_TRUE(a.Frame(9).empty());
}

// The outer "FORM" and the frames' "FORM"s: offsets of the second and later ones.
std::vector<size_t> FrameForms(const bytes &file) {
    std::vector<size_t> forms;
    for (size_t at = 12; at + 8 <= file.size();) {
        forms.push_back(at);
        uint32_t size = uint32_t(file[at + 4]) << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
        at += 8 + size + (size & 1);
    }
    return forms;
}

void SetBE32(bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST(IFFAnim, ExclusiveOrDeltaAppliedTwiceRestoresThePicture) {
    bytes generated;
    bytes file = Generate("5", 48, 6, 3, 2, 2, true, &generated);
    std::vector<size_t> forms = FrameForms(file);
    ASSERT_EQ(forms.size(), 2u);
    bytes again(file.begin() + long(forms[1]), file.end());
    file.insert(file.end(), again.begin(), again.end());
    SetBE32(file, 4, uint32_t(file.size() - 8));
    openanim a(file);
    ASSERT_EQ(a.frames, 3);
    EXPECT_EQ(a.Frame(1), RGBWords(generated, 48 * 6 * 3, 48 * 6));
    EXPECT_EQ(a.Frame(2), a.Frame(0));
    EXPECT_NE(a.Frame(1), a.Frame(0));
}

// ---- Hand-made anims ----

void Put32(bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b.push_back(uint8_t(v >> (24 - 8 * i)));
}
void Put16(bytes &b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
}

bytes Chunk(const char *id, const bytes &data) {
    bytes b(id, id + 4);
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}

struct deltaframe {
    int operation;
    uint32_t bits;
    bytes dlta;
    bytes cmap = {};  // a palette of the frame's own, when not empty
};

// One plane of white on black, uncompressed; frames after the first carry the given deltas. A frame count
// of 0 leaves out the "DPAN" chunk.
bytes MakeAnim(int width, int height, const bytes &firstplane, const std::vector<deltaframe> &deltas,
               int dpanframes = 0) {
    bytes bmhd;
    Put16(bmhd, uint32_t(width));
    Put16(bmhd, uint32_t(height));
    Put32(bmhd, 0);
    bmhd.insert(bmhd.end(), {1, 0, 0, 0, 0, 0, 1, 1});
    Put16(bmhd, uint32_t(width));
    Put16(bmhd, uint32_t(height));
    bytes first = {'I', 'L', 'B', 'M'};
    for (const bytes &c : {Chunk("BMHD", bmhd), Chunk("CMAP", {0, 0, 0, 255, 255, 255})})
        first.insert(first.end(), c.begin(), c.end());
    if (dpanframes) {
        bytes dpan = {0, 1};
        Put16(dpan, uint32_t(dpanframes));
        Put32(dpan, 0);
        bytes c = Chunk("DPAN", dpan);
        first.insert(first.end(), c.begin(), c.end());
    }
    bytes body = Chunk("BODY", firstplane);
    first.insert(first.end(), body.begin(), body.end());
    bytes all = {'A', 'N', 'I', 'M'};
    bytes f = Chunk("FORM", first);
    all.insert(all.end(), f.begin(), f.end());
    for (const deltaframe &d : deltas) {
        bytes anhd = {uint8_t(d.operation), 0};
        anhd.resize(20, 0);
        anhd[17] = 1;  // reltime 1
        Put32(anhd, d.bits);
        anhd.resize(40, 0);
        bytes form = {'I', 'L', 'B', 'M'};
        std::vector<bytes> chunks = {Chunk("ANHD", anhd), Chunk("DLTA", d.dlta)};
        if (!d.cmap.empty()) chunks.insert(chunks.begin() + 1, Chunk("CMAP", d.cmap));
        for (const bytes &c : chunks)
            form.insert(form.end(), c.begin(), c.end());
        bytes c = Chunk("FORM", form);
        all.insert(all.end(), c.begin(), c.end());
    }
    return Chunk("FORM", all);
}

// A delta for plane 0: the eight plane offsets, then the data.
bytes Delta(const bytes &data, uint32_t heads = 8) {
    bytes d;
    Put32(d, heads * 4);
    for (uint32_t i = 1; i < heads; i++)
        Put32(d, 0);
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

std::vector<uint32_t> Row(uint32_t bits, int width) {
    std::vector<uint32_t> row;
    for (int x = 0; x < width; x++)
        row.push_back(bits >> (31 - x) & 1 ? 0xFFFFFF : 0);
    return row;
}

std::vector<uint32_t> Rows(std::initializer_list<uint32_t> rows, int width) {
    std::vector<uint32_t> all;
    for (uint32_t r : rows) {
        std::vector<uint32_t> row = Row(r, width);
        all.insert(all.end(), row.begin(), row.end());
    }
    return all;
}

// Operations 100 and 101: groups of one element written down n rows, or -n elements one per row, at a
// byte offset into the plane.
TEST(IFFAnim, ElementDeltas) {
    bytes op101;  // 2 groups
    Put16(op101, 2);
    Put16(op101, 0xFFFE);  // n = -2: two words, rows 0 and 1, at byte 0
    Put32(op101, 0);
    Put16(op101, 0xFFFF);
    Put16(op101, 0x00FF);
    Put16(op101, 3);  // n = 3: one word down 3 rows, at byte 2
    Put32(op101, 2);
    Put16(op101, 0xF0F0);
    bytes op100;  // 1 group: n = 1, a long at byte 0 of row 0
    Put32(op100, 1);
    Put32(op100, 1);
    Put32(op100, 0);
    Put32(op100, 0x80000001);
    bytes file = MakeAnim(32, 4, bytes(16, 0), {{101, 0, Delta(op101)}, {100, 0, Delta(op100)}}, 3);
    openanim a(file);
    ASSERT_NE(a.anim, nullptr);
    ASSERT_EQ(a.frames, 3);
    EXPECT_EQ(a.Frame(1), Rows({0xFFFFF0F0, 0x00FFF0F0, 0x0000F0F0, 0}, 32));
    // Frame 2 is made from the buffer that still holds frame 0.
    EXPECT_EQ(a.Frame(2), Rows({0x80000001, 0, 0, 0}, 32));
}

// Interlaced element deltas write every other row; the frame shows the missing field as a copy of its
// neighbour (DEINTERLACE_DOUBLE) or from the frame before (DEINTERLACE_DEFAULT).
TEST(IFFAnim, InterlacedFieldsAreFilledIn) {
    auto field = [](uint16_t top, uint16_t second) {
        bytes d;
        Put16(d, 1);
        Put16(d, 0xFFFE);  // two words, one per field row
        Put32(d, 0);
        Put16(d, top);
        Put16(d, second);
        return Delta(d);
    };
    bytes file = MakeAnim(16, 4, bytes(8, 0),
                          {{101, 0x40, field(0xFF00, 0x0F00)}, {101, 0x40, field(0x00FF, 0x00F0)}}, 3);
    openanim doubled(file, DEINTERLACE_DOUBLE);
    ASSERT_NE(doubled.anim, nullptr);
    EXPECT_EQ(doubled.Frame(1), Rows({0xFF000000, 0xFF000000, 0x0F000000, 0x0F000000}, 16));
    openanim previous(file, DEINTERLACE_DEFAULT);
    ASSERT_NE(previous.anim, nullptr);
    EXPECT_EQ(previous.Frame(1), Rows({0xFF000000, 0, 0x0F000000, 0}, 16));
}

TEST(IFFAnim, FrameCountFromDPANOrCounted) {
    bytes op5 = Delta({1, 0x81, 0x55, 1, 0x81, 0xAA});  // per column: one operation, copy 1 byte
    openanim dpan(MakeAnim(16, 2, bytes(4, 0), {{5, 0, op5}}, 10));
    EXPECT_EQ(dpan.frames, 10);
    openanim counted(MakeAnim(16, 2, bytes(4, 0), {{5, 0, op5}, {5, 0, op5}}));
    EXPECT_EQ(counted.frames, 3);
    EXPECT_EQ(counted.Frame(1), Rows({0x55AA0000, 0}, 16));
}

// A frame's own palette lasts until the anim is rewound: frames before it show the first palette again.
TEST(IFFAnim, PalettesOfLaterFramesAreUndoneByRewinding) {
    bytes nochange = Delta({0, 0});
    bytes file =
        MakeAnim(16, 1, {0xF0, 0x0F}, {{5, 0, nochange}, {5, 0, nochange, {0, 0, 255, 255, 0, 0}}}, 3);
    openanim a(file);
    const std::vector<uint32_t> first = Row(0xF00F0000, 16);
    std::vector<uint32_t> swapped;
    for (uint32_t p : first)
        swapped.push_back(p ? 0xFF0000 : 0x0000FF);
    EXPECT_EQ(a.Frame(2), swapped);
    EXPECT_EQ(a.Frame(1), first);
    EXPECT_EQ(a.Frame(2), swapped);
    EXPECT_EQ(a.Frame(0), first);
}

// Masking 2 with loadtransparency: the transparent pen's pixels get alpha 0, all others 0xFF.
TEST(IFFAnim, TransparentPenBecomesAlpha) {
    bytes file = MakeAnim(16, 1, {0xF0, 0x0F}, {{5, 0, Delta({0, 0})}}, 2);
    file[24 + 8 + 9] = 2;   // masking
    file[24 + 8 + 13] = 1;  // transparent colour: pen 1
    int32_t transparency = -1;
    openanim plain(file);
    std::vector<uint32_t> frame = plain.Frame(0, 0xFFFFFFFF, &transparency);
    EXPECT_EQ(transparency, 0);
    EXPECT_EQ(frame, Row(0xF00F0000, 16));
    openanim alpha(file, DEINTERLACE_DEFAULT, 1);
    frame = alpha.Frame(1, 0xFFFFFFFF, &transparency);
    EXPECT_EQ(transparency, 1);
    for (int x = 0; x < 16; x++)
        EXPECT_EQ(frame[size_t(x)], (x < 4 || x >= 12) ? 0x00FFFFFFu : 0xFF000000u) << x;
}

// Deltas that point, count or skip outside the chunk or the plane fail their frame; the anim stays usable.
TEST(IFFAnim, CraftedDeltasFailTheFrame) {
    bytes farskip = Delta({2, 100, 0x81, 0xFF, 0});  // skip 100 rows, then copy: below the plane
    bytes longrun = Delta({1, 0, 200, 0xFF, 0});     // a run of 200 rows in a 2-row plane
    bytes shortcopy = Delta({1, 0x85, 1, 2});        // copies 5 bytes, the chunk holds 2
    bytes badhead;
    Put32(badhead, 0x7FFFFFF0);  // plane 0's data far outside the chunk
    for (int i = 1; i < 8; i++)
        Put32(badhead, 0);
    bytes op8;  // op 8, words: count 1, run of 0x7FFF copies
    Put16(op8, 1);
    Put16(op8, 0xFFFF);
    Put16(op8, 0x1234);
    bytes op100;
    Put32(op100, 1);
    Put32(op100, 4);
    Put32(op100, 0xFFFFFF);  // byte offset beyond the plane
    Put32(op100, 0xFFFFFFFF);
    bytes op101;
    Put16(op101, 0xFFFF);  // 65535 groups in a few bytes
    Put16(op101, 0x8000);
    bytes op7 = Delta({1, 0x81}, 16);  // its data list offset is 0: elements come from the chunk's head
    struct {
        const char *what;
        int operation;
        bytes dlta;
    } cases[] = {
        {"skip below the plane", 5, farskip},
        {"run below the plane", 5, longrun},
        {"copy beyond the chunk", 5, shortcopy},
        {"plane offset outside", 5, badhead},
        {"op 8 copy beyond the chunk", 8, Delta(op8)},
        {"op 100 offset beyond the plane", 100, Delta(op100)},
        {"op 101 groups beyond the chunk", 101, Delta(op101)},
        {"empty delta", 5, {}},
        {"unknown operation", 9, Delta({})},
    };
    for (auto &c : cases) {
        bytes file =
            MakeAnim(16, 2, {0x12, 0x34, 0x56, 0x78}, {{5, 0, Delta({0, 0})}, {c.operation, 0, c.dlta}}, 3);
        openanim a(file);
        ASSERT_NE(a.anim, nullptr) << c.what;
        EXPECT_TRUE(a.Frame(2).empty()) << c.what;
        EXPECT_EQ(a.Frame(0), Rows({0x12340000, 0x56780000}, 16)) << c.what;
        EXPECT_EQ(a.Frame(1), Rows({0x12340000, 0x56780000}, 16)) << c.what;
    }
    // The list operation's data list may be anywhere in the chunk, even its head, or just behind its end
    // when the operations only skip and take no element; the later frames still decode.
    bytes skiponly;
    Put32(skiponly, 64);
    for (int i = 1; i < 8; i++)
        Put32(skiponly, 0);
    Put32(skiponly, 66);  // plane 0's data list: empty, at the chunk's end
    for (int i = 1; i < 8; i++)
        Put32(skiponly, 0);
    skiponly.insert(skiponly.end(), {1, 0x01});  // one operation: skip a row
    struct {
        bytes dlta;
        uint32_t firstrow;
    } lists[] = {{op7, 0}, {skiponly, 0x12340000}};
    for (auto &l : lists) {
        bytes file =
            MakeAnim(16, 2, {0x12, 0x34, 0x56, 0x78}, {{7, 0, l.dlta}, {5, 0, Delta({1, 0x81, 0xFF, 0})}}, 3);
        openanim a(file);
        EXPECT_EQ(a.Frame(1), Rows({l.firstrow, 0x56780000}, 16));
        EXPECT_EQ(a.Frame(2), Rows({0xFF340000, 0x56780000}, 16));
    }
}

TEST(IFFAnim, RefusesFilesItCannotPlay) {
    bytes good = MakeAnim(16, 2, bytes(4, 0), {{5, 0, Delta({0, 0})}});
    struct {
        const char *what;
        bytes file;
    } cases[] = {
        {"no second frame",
         [&] {
             bytes b(good.begin(), good.begin() + long(FrameForms(good)[1]));
             return b;
         }()},
        {"first delta of operation 3", MakeAnim(16, 2, bytes(4, 0), {{3, 0, Delta({0, 0})}})},
        {"width 0", MakeAnim(0, 2, bytes(4, 0), {{5, 0, Delta({0, 0})}})},
        {"cut inside the first frame", bytes(good.begin(), good.begin() + 40)},
        {"nothing", {}},
    };
    for (auto &c : cases) {
        openanim a(c.file);
        EXPECT_EQ(a.anim, nullptr) << c.what;
    }
    openanim a(good);
    EXPECT_NE(a.anim, nullptr);
}

}  // namespace
}  // namespace qv::iffanimtest
