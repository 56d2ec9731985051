#include "images/brush.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/primitives.h"
#include "images/bgpic.h"
#include "images/bgpiclib.h"
#include "images/brushlib.h"
#include "images/fills.h"
#include "graphics/layerops.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "system/system/commands.h"
#include "system/system/requesters.h"
#include "tests/graphics/transform/triple.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

// A list of pixel numbers as a script table from index 0.
value Px(std::initializer_list<double> items) {
    value v = value::Array({});
    int i = 0;
    for (double item : items)
        v.fields.emplace_back(value(i++), value(item));
    return v;
}

// The clipboard commands of the system library, as a script reaches them.
constexpr commandinfo ClipboardCommands[] = {
    {"SetClipboard", SysSetClipboard},
    {"GetClipboard", SysGetClipboard},
    {nullptr, nullptr},
};
int InitClipboardCommands(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, ClipboardCommands, 0);
    return 0;
}

class Brushes : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        ASSERT_EQ(InitDisplayRecords(), 0);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitClipboardCommands);
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        char pattern[] = "/tmp/qvbrushXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        FreeRequesterState();
        FreeBrushLibrary(vm);
        FreeBGPicLibrary(vm);
        FreeImageCache();
        FreeObjectTypes();
        FreeDisplayRecords();
        std::system(("rm -rf " + dir).c_str());
        CallTest::TearDown();
    }

    int PushArgs(const std::vector<value> &args) {
        for (const value &a : args)
            Push(a);
        return int(args.size());
    }
    std::string File(const std::string &name) const { return dir + "/" + name; }
    static void Shell(const std::string &command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // A binary PPM (netpbm's own input) of 0xRRGGBB pixels.
    void WritePPM(const std::string &path, int32_t width, int32_t height, const std::vector<uint32_t> &rgb) {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t p : rgb)
            out << char(p >> 16) << char(p >> 8) << char(p);
    }
    // A PAM with alpha, for pamtopng: 0xAARRGGBB pixels.
    void WritePAM(const std::string &path, int32_t width, int32_t height, const std::vector<uint32_t> &argb) {
        std::ofstream out(path, std::ios::binary);
        out << "P7\nWIDTH " << width << "\nHEIGHT " << height
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        for (uint32_t p : argb)
            out << char(p >> 16) << char(p >> 8) << char(p) << char(p >> 24);
    }
    // Pillow's RGBA decode of the file as 0xAARRGGBB words.
    std::vector<uint32_t> Pillow(const std::string &path) {
        const std::string raw = path + ".rgba";
        Shell(
            "/usr/bin/python3 -c 'import sys; from PIL import Image\n"
            "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' " +
            path + " " + raw);
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint32_t> words;
        unsigned char rgba[4];
        while (in.read(reinterpret_cast<char *>(rgba), 4))
            words.push_back(uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 |
                            rgba[2]);
        return words;
    }
    // BrushToRGBArray of the brush as words.
    std::vector<uint32_t> Array(const value &id, int invert = 0) {
        std::vector<value> results;
        EXPECT_EQ(Call("BrushToRGBArray", {id, invert}, &results), 0);
        std::vector<uint32_t> words;
        if (results.empty()) return words;
        for (const auto &[key, item] : results[0].fields)
            words.push_back(uint32_t(item.number));
        return words;
    }
    brushinfo *Find(int32_t number, int32_t flags = FINDBRUSH_HARDWARE) {
        qvidinfo id{number, nullptr};
        brushinfo *b = nullptr;
        EXPECT_EQ(FindBrushRecord(vm, &id, &b, flags), 0) << number;
        return b;
    }
    static int32_t Count() {
        int32_t n = 0;
        for (brushinfo *b = BrushList; b; b = b->next)
            n++;
        return n;
    }
    // A deterministic picture.
    static std::vector<uint32_t> Noise(size_t count, uint32_t seed, uint32_t mask = 0xFFFFFF) {
        std::mt19937 random(seed);
        std::vector<uint32_t> words(count);
        for (uint32_t &w : words)
            w = uint32_t(random()) & mask;
        return words;
    }

    std::string dir;
};

// ---- Loading against an independent decoder ----

TEST_F(Brushes, PicturesFromOtherToolsLoadAsPillowDecodesThem) {
    const int32_t W = 7, H = 5;
    std::vector<uint32_t> rgb = Noise(W * H, 1);
    rgb[3] = rgb[9] = rgb[20] = 0xFF0000;  // the transparent colour of the tRNS and GIF files
    for (uint32_t &p : rgb)
        if (p != 0xFF0000 && (p >> 16) == 0xFF) p ^= 0x010000;
    WritePPM(File("in.ppm"), W, H, rgb);
    std::vector<uint32_t> argb = Noise(W * H, 2, 0xFFFFFFFF);
    argb[0] = 0x00123456, argb[1] = 0xFF000000, argb[2] = 0x80FFFFFF;
    WritePAM(File("in.pam"), W, H, argb);
    Shell("pamtopng " + File("in.pam") + " > " + File("alpha.png"));
    Shell("pnmtopng -transparent rgb:ff/00/00 " + File("in.ppm") + " > " + File("trns.png"));
    Shell("ppmtobmp " + File("in.ppm") + " > " + File("plain.bmp") + " 2>/dev/null");
    Shell("cjpeg -quality 90 " + File("in.ppm") + " > " + File("photo.jpg"));
    Shell("/usr/bin/convert " + File("in.ppm") + " -transparent '#FF0000' " + File("keyed.gif"));
    Shell("/usr/bin/convert " + File("in.ppm") + " " + File("magick.bmp"));

    struct row {
        const char *file;
        value options;
        bool keepalpha;    // the top byte is the file's (else 255)
        int64_t key = -1;  // with a transparent colour: top byte 0 for it, 255 elsewhere
    } rows[] = {
        {"alpha.png", value::Table({{"loadalpha", 1}}), true},
        {"alpha.png", value::Table({}), false},
        {"trns.png", value::Table({{"loadalpha", 1}}), true},
        {"trns.png", value::Table({}), false},
        {"plain.bmp", value::Table({}), false},
        // 2: the alpha channel only when the file has one.
        {"alpha.png", value::Table({{"loadalpha", 2}}), true},
        {"plain.bmp", value::Table({{"loadalpha", 2}}), false},
        {"plain.bmp", value::Table({{"transparency", 0xFF0000}}), false, 0xFF0000},
        {"magick.bmp", value::Table({}), false},
        {"photo.jpg", value::Table({}), false},
        {"keyed.gif", value::Table({{"loadtransparency", 1}}), true},
        {"keyed.gif", value::Table({}), false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        ASSERT_EQ(Call("LoadBrush", {1, File(r.file), r.options}), 0);
        std::vector<uint32_t> expected = Pillow(File(r.file));
        std::vector<uint32_t> got = Array(1);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); i++) {
            uint32_t p = expected[i];
            // What a decoder shows under a transparent pixel it was not asked to keep is its own choice.
            if (!r.keepalpha && (p >> 24) == 0) continue;
            if (!r.keepalpha) p |= 0xFF000000u;
            if (r.key != -1 && (p & 0xFFFFFF) == r.key) p &= 0xFFFFFF;
            ASSERT_EQ(got[i], p) << std::hex << i;
        }
        EXPECT_EQ(Find(1)->mask != nullptr, r.key != -1);
    }
}

TEST_F(Brushes, SavedBrushesReadBackInPillow) {
    const int32_t W = 6, H = 3;
    std::vector<value> items;
    std::vector<uint32_t> words = Noise(W * H, 3, 0xFFFFFFFF);
    for (uint32_t w : words)
        items.push_back(double(w));
    value table = value::Array({});
    for (size_t i = 0; i < items.size(); i++)
        table.fields.emplace_back(value(int(i)), items[i]);
    ASSERT_EQ(Call("RGBArrayToBrush", {1, table, W, H, 30}), 0);
    ASSERT_EQ(Call("SaveBrush", {1, File("out.png"), 0, 1}), 0);
    ASSERT_EQ(Call("SaveBrush", {1, File("out.bmp")}), 0);
    EXPECT_EQ(Pillow(File("out.png")), words);
    std::vector<uint32_t> opaque = words;
    for (uint32_t &w : opaque)
        w |= 0xFF000000u;
    EXPECT_EQ(Pillow(File("out.bmp")), opaque);  // BMP keeps no alpha
    EXPECT_EQ(Call("SaveBrush", {7, File("x.png"), 0, 1}), ERR_FINDBRUSH);
}

// ---- Options of LoadBrush ----

TEST_F(Brushes, CutOutAndOptionEdgeCases) {
    const int32_t W = 10, H = 4;
    WritePPM(File("in.ppm"), W, H, Noise(W * H, 4));
    Shell("pnmtopng " + File("in.ppm") + " > " + File("ten.png"));
    const std::string ten = File("ten.png");
    struct row {
        value options;
        int error;
        int32_t width;
    } rows[] = {
        {value::Table({{"x", 10}}), ERR_COORDSRANGE, 0},
        {value::Table({{"x", 9}}), 0, 1},
        {value::Table({{"x", 4}, {"width", 0}}), 0, 6},
        {value::Table({{"x", 2}, {"width", 100}}), 0, 8},
        {value::Table({{"width", -3}}), ERR_BADDIMENSIONS, 0},
        {value::Table({{"height", -1}}), ERR_BADDIMENSIONS, 0},
        {value::Table({{"x", -1}}), ERR_NEGCOORDS, 0},
        {value::Table({{"transparency", 0}, {"loadalpha", 1}}), ERR_MASKNALPHA, 0},
        {value::Table({{"transparency", 0}, {"globalalpha", 5}}), ERR_MASKNALPHA, 0},
        {value::Table({{"loadalpha", 1}, {"loadtransparency", 1}}), ERR_WRONGUSAGE, 0},
        {value::Table({{"transparency", 0}, {"loadtransparency", 1}}), ERR_WRONGUSAGE, 0},
    };
    for (const row &r : rows) {
        ASSERT_EQ(Call("LoadBrush", {2, ten, r.options}), r.error) << r.width;
        if (r.error == 0) {
            EXPECT_EQ(Find(2)->width, r.width);
        }
    }
    // The conflicts are refused before any file is read: a missing file does not matter.
    EXPECT_EQ(
        Call("LoadBrush", {2, File("none.png"), value::Table({{"loadalpha", 1}, {"loadtransparency", 1}})}),
        ERR_WRONGUSAGE);
    EXPECT_EQ(Call("LoadBrush", {2, File("none.png"), value::Table({{"transparency", 5}, {"loadalpha", 1}})}),
              ERR_MASKNALPHA);
    EXPECT_EQ(Call("LoadBrush", {2, File("none.png")}), ERR_READFILE);
    EXPECT_EQ(Count(), 0);  // the replaced brush stays freed

    for (auto [given, expected] : {std::pair{300, 255}, {-5, 0}, {77, 77}}) {
        ASSERT_EQ(Call("LoadBrush", {3, ten, value::Table({{"globalalpha", given}})}), 0);
        for (uint32_t p : Array(3))
            ASSERT_EQ(p >> 24, uint32_t(expected)) << given;
    }

    std::vector<value> first, second;
    ASSERT_EQ(Call("LoadBrush", {value(), ten}, &first), 0);
    ASSERT_EQ(Call("LoadBrush", {value(), ten}, &second), 0);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].type, VT_LIGHTUSERDATA);
    EXPECT_NE(first[0].pointer, second[0].pointer);
    EXPECT_EQ(Array(first[0]), Array(second[0]));
}

TEST_F(Brushes, TheProgressLineEndsWithDoneOnlyOnSuccess) {
    WritePPM(File("in.ppm"), 2, 2, Noise(4, 5));
    Shell("pnmtopng " + File("in.ppm") + " > " + File("a.png"));
    SetRuntimeTags(vm, RTAG_QUIET, 0, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Call("LoadBrush", {1, File("a.png")}), 0);
    EXPECT_EQ(Call("LoadBrush", {1, File("a.png"), value::Table({{"x", 5}})}), ERR_COORDSRANGE);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Loading brush"), std::string::npos) << out;
    EXPECT_NE(out.find("...done"), std::string::npos) << out;
    EXPECT_EQ(out.find("done"), out.rfind("done")) << out;  // the second line does not end with it
}

// ---- The store ----

TEST_F(Brushes, FindBrushRefusesByKindBeforeLocksAndFreedRecords) {
    imagesourceinfo *source = CreateCustomImageSource(nullptr, nullptr, nullptr, nullptr, nullptr, 2, 2, 0);
    ASSERT_NE(source, nullptr);
    qvidinfo id{4, nullptr};
    brushinfo *vector = nullptr;
    ASSERT_EQ(AddBrush(&id, BRUSHKIND_VECTOR, 2, 2, 2, 0, source, AllocPixelBitMap(2, 2, 0, nullptr), -1,
                       nullptr, nullptr, nullptr, &vector),
              0);
    vector->lockcount = 1;
    brushinfo *b = nullptr;
    EXPECT_EQ(FindBrushRecord(vm, &id, &b, FINDBRUSH_MODIFY | FINDBRUSH_NOVECTOR), ERR_BRUSHTYPE);
    EXPECT_EQ(FindBrushRecord(vm, &id, &b, FINDBRUSH_MODIFY), ERR_LOCKEDOBJ);
    EXPECT_EQ(FindBrush(vm, &id, &b, 0), 0);  // through the graphics core's operation
    EXPECT_EQ(b, vector);
    vector->lockcount = 0;
    vector->hardware = 1;
    EXPECT_EQ(FindBrush(vm, &id, &b, 0), ERR_QVBRUSH);
    EXPECT_EQ(FindBrush(vm, &id, &b, FINDBRUSH_HARDWARE), 0);
    vector->hardware = 0;
    EXPECT_EQ(DeleteBrush(vm, &id, 1), 0);
    EXPECT_EQ(DeleteBrush(vm, &id, 0), 0);
    EXPECT_EQ(DeleteBrush(vm, &id, 1), ERR_FINDBRUSH);
    qvidinfo automatic{0, &id};
    EXPECT_EQ(FindBrush(vm, &automatic, &b, 0), ERR_FINDARRAY);
}

TEST_F(Brushes, LayersKeepTheOldPictureWhileTheScriptChangesOrFreesTheBrush) {
    ASSERT_EQ(Call("CreateBGPic", {1, 8, 8}), 0);
    qvidinfo bgid{1, nullptr};
    bgpicinfo *bgpic = nullptr;
    ASSERT_EQ(FindBGPic(vm, &bgid, &bgpic, 0), 0);
    ASSERT_EQ(Call("RGBArrayToBrush", {1, Px({0xFF111111, 0xFF222222}), 2, 1}), 0);
    qvLayer layer{};
    layer.type = LAYER_BRUSH;
    layer.id = {1, nullptr};
    AppendLayer(bgpic, &layer);

    // Changing the brush: the layer moves to a hidden copy of the old picture.
    ASSERT_EQ(Call("WriteBrushPixel", {1, 0, 0, 0x00ABCDEF}), 0);
    ASSERT_EQ(layer.id.number, 0);
    auto *copy = static_cast<brushinfo *>(layer.id.handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->freed, 1);
    EXPECT_EQ(ReadBitMapPixel(copy->bitmap, 0, 0, 0) & 0xFFFFFF, 0x111111u);
    EXPECT_EQ(Array(1)[0], 0xFFABCDEFu);
    EXPECT_EQ(Count(), 2);

    // Freeing it while a layer shows it: the number is free at once.
    layer.id = {1, nullptr};
    brushinfo *shown = Find(1);
    ASSERT_EQ(Call("FreeBrush", {1}), 0);
    EXPECT_EQ(layer.id.handle, shown);
    EXPECT_EQ(shown->freed, 1);
    EXPECT_EQ(Call("ReadBrushPixel", {1, 0, 0}), ERR_FINDBRUSH);
    ASSERT_EQ(Call("RGBArrayToBrush", {1, Px({0xFF333333}), 1, 1}), 0);
    EXPECT_EQ(Find(1)->width, 1);
    EXPECT_EQ(Count(), 3);
    FreeOrphanedBrushes(vm);  // the first copy is no longer shown; the freed record still is
    EXPECT_EQ(Count(), 2);
    UnlinkLayer(bgpic, &layer);
    FreeOrphanedBrushes(vm);
    EXPECT_EQ(Count(), 1);
}

// When the index cannot grow, no brush command fails for it and no brush is lost: making brushes past the
// index's first table, and freeing a brush that a layer shows (renamed to its own address), with each of
// the index's allocations in turn failing. Brushes are then found by a walk of the list.
TEST_F(Brushes, AnIndexThatCannotGrowLosesNoBrush) {
    ASSERT_EQ(Call("CreateBGPic", {1, 8, 8}), 0);
    qvidinfo bgid{1, nullptr};
    bgpicinfo *bgpic = nullptr;
    ASSERT_EQ(FindBGPic(vm, &bgid, &bgpic, 0), 0);
    constexpr int32_t COUNT = 40;
    bool failed = true;
    for (long fail = 0; failed; fail++) {
        ASSERT_EQ(Call("CreateBrush", {1, 2, 2}), 0);
        qvLayer layer{};
        layer.type = LAYER_BRUSH;
        layer.id = {1, nullptr};
        AppendLayer(bgpic, &layer);
        brushinfo *shown = Find(1);
        FailObjectIndexAllocationAfter(fail);
        for (int32_t number = 2; number <= COUNT; number++)
            ASSERT_EQ(Call("CreateBrush", {number, 1, 1}), 0) << number << ", failing allocation " << fail;
        EXPECT_EQ(Call("FreeBrush", {1}), 0) << "failing allocation " << fail;
        EXPECT_EQ(Call("FreeBrush", {COUNT}), 0) << "failing allocation " << fail;
        failed = FailObjectIndexAllocationAfter(-1) < 0;
        EXPECT_TRUE(IsObjectIndexInStep(ObjectListKey(&BrushList)));
        EXPECT_EQ(layer.id.handle, shown);
        EXPECT_EQ(FindObject(BRUSH, &layer.id), shown);
        EXPECT_EQ(FindObjectTypeByHandle(shown), BRUSH);
        EXPECT_EQ(Call("FreeBrush", {1}), ERR_FINDBRUSH);
        for (int32_t number = 2; number < COUNT; number++)
            EXPECT_EQ(Find(number)->width, 1) << number << ", failing allocation " << fail;
        EXPECT_EQ(Count(), COUNT - 1);
        UnlinkLayer(bgpic, &layer);
        FreeAllBrushes(vm);
        if (HasFailure()) break;
    }
}

TEST_F(Brushes, BlankBrushesHaveClearOrFullPlanes) {
    for (int32_t clear : {int32_t{0}, int32_t{BLANK_CLEAR}}) {
        qvidinfo id{1, nullptr};
        brushinfo *b = nullptr;
        ASSERT_EQ(CreateBlankBrush(&id, 9, 3, 0x102030, BLANK_MASK | clear, nullptr, &b), 0);
        EXPECT_EQ(b->transparent, BLANK_TRANSPARENT);
        EXPECT_EQ(ReadBitMapPixel(b->bitmap, 8, 2, 0) & 0xFFFFFF, 0x102030u);
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < 9; x++)
                ASSERT_EQ(ReadBitMapPixel(b->mask, x, y, 1), clear ? 0u : 1u) << x << "," << y;
        ASSERT_EQ(DeleteBrush(vm, &id, 1), 0);
        ASSERT_EQ(CreateBlankBrush(&id, 2, 2, 0, BLANK_ALPHA | clear, nullptr, &b), 0);
        for (uint32_t p : Array(1))
            EXPECT_EQ(p >> 24, clear ? 0u : 255u);
        ASSERT_EQ(DeleteBrush(vm, &id, 1), 0);
    }
    qvidinfo id{1, nullptr};
    EXPECT_EQ(CreateBlankBrush(&id, 0, 3, 0, 0, nullptr, nullptr), ERR_BADDIMENSIONS);
}

TEST_F(Brushes, FailedAllocationsLeaveNothingBehind) {
    FailEachAllocation([&] {
        qvidinfo id{1, nullptr};
        int32_t error = CreateBlankBrush(&id, 5, 5, 0, BLANK_MASK | BLANK_ALPHA, nullptr, nullptr);
        if (!error) DeleteBrush(vm, &id, 1);
        EXPECT_EQ(Count(), 0);
        return error;
    });
    qvidinfo id{1, nullptr};
    brushinfo *source = nullptr;
    ASSERT_EQ(CreateBlankBrush(&id, 5, 5, 0x445566, BLANK_MASK | BLANK_ALPHA, nullptr, &source), 0);
    FailEachAllocation([&] {
        qvidinfo copyid{2, nullptr};
        brushinfo *copy = nullptr;
        int32_t error = DuplicateBrush(vm, source, &copyid, 0, 0, nullptr, &copy);
        if (!error) {
            EXPECT_NE(copy->mask, nullptr);
            EXPECT_NE(copy->alpha, nullptr);
            DeleteBrush(vm, &copyid, 1);
        }
        EXPECT_EQ(Count(), 1);
        return error;
    });
}

TEST_F(Brushes, FailedAllocationsWhileLoadingLeaveNothingBehind) {
    WritePAM(File("in.pam"), 5, 4, Noise(20, 8, 0xFFFFFFFF));
    Shell("pamtopng " + File("in.pam") + " > " + File("a.png"));
    const value options = value::Table({{"x", 1}, {"height", 3}, {"loadalpha", 1}, {"globalalpha", 128}});
    FailEachAllocation([&] {
        int32_t error = Call("LoadBrush", {1, File("a.png"), options});
        EXPECT_EQ(Count(), error ? 0 : 1);
        return error;
    });
    EXPECT_EQ(Find(1)->width, 4);
}

// ---- Pixels ----

TEST_F(Brushes, AlphaMaskAndInversionInTheTopByte) {
    ASSERT_EQ(Call("RGBArrayToBrush", {1, Px({0x00010203, 0x40010203, 0x80010203, 0xFF010203}), 2, 2, 30}),
              0);
    std::vector<uint32_t> plain = Array(1), inverted = Array(1, 1);
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(inverted.size(), 4u);
    const uint32_t tops[] = {0, 64, 128, 255};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(plain[i], tops[i] << 24 | 0x010203);
        EXPECT_EQ(inverted[i], (255 - tops[i]) << 24 | 0x010203);
    }
    ASSERT_EQ(Call("RGBArrayToBrush", {2, Px({0x12345678, 0}), 2, 1}), 0);
    EXPECT_EQ(Array(2), (std::vector<uint32_t>{0xFF345678, 0xFF000000}));
    EXPECT_EQ(Array(2, 1), (std::vector<uint32_t>{0x00345678, 0x00000000}));

    // Kind 28: top byte 0 is invisible, anything else visible; with inversion the other way round.
    ASSERT_EQ(Call("RGBArrayToBrush", {3, Px({0x00FFFFFF, 0x01000000, 0xFF000000}), 3, 1, 28}), 0);
    EXPECT_EQ(Array(3), (std::vector<uint32_t>{0x00FFFFFF, 0xFF000000, 0xFF000000}));
    ASSERT_EQ(Call("RGBArrayToBrush", {3, Px({0x00FFFFFF, 0xFF000000}), 2, 1, 28, 1}), 0);
    EXPECT_EQ(Array(3), (std::vector<uint32_t>{0xFFFFFFFF, 0x00000000}));
}

TEST_F(Brushes, RGBArraysAreCheckedAndTruncated) {
    EXPECT_EQ(Call("RGBArrayToBrush", {1, Px({1, 2, 3}), 2, 2}), ERR_NOTENOUGHPIXELS);
    EXPECT_EQ(Call("RGBArrayToBrush", {1, value::Array({1, "x"}), 2, 1}), ERR_NUMCALLBACK);
    EXPECT_EQ(Call("RGBArrayToBrush", {1, Px({1}), 0, 1}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Call("RGBArrayToBrush", {1, Px({1}), 1, -1}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Call("RGBArrayToBrush", {1, 5, 1, 1}), ERR_TABEXPECTED);
    EXPECT_EQ(Count(), 0);
    // A pixel count beyond any bitmap fails allocating, before an entry is read.
    EXPECT_EQ(Call("RGBArrayToBrush", {1, value::Array({}), 65536, 65536}), ERR_BITMAP);

    // Truncated toward zero, modulo 2^32; NaN and the infinities are 0.
    struct row {
        double given;
        uint32_t stored;
    } rows[] = {
        {-1, 0xFFFFFFFF},
        {4294967296.0 + 5, 5},
        {3.9, 3},
        {-0.5, 0},
        {NAN, 0},
        {INFINITY, 0},
        {-INFINITY, 0},
        {-4294967297.0, 0xFFFFFFFF},
        {0x80123456 + 0.99, 0x80123456},
    };
    value table = value::Array({});
    for (size_t i = 0; i < std::size(rows); i++)
        table.fields.emplace_back(value(int(i)), value(rows[i].given));
    ASSERT_EQ(Call("RGBArrayToBrush", {1, table, int(std::size(rows)), 1, 30}), 0);
    std::vector<uint32_t> back = Array(1);
    for (size_t i = 0; i < std::size(rows); i++)
        EXPECT_EQ(back[i], rows[i].stored) << rows[i].given;

    // Random pictures travel unchanged.
    std::vector<uint32_t> words = Noise(37 * 11, 6, 0xFFFFFFFF);
    value random = value::Array({});
    for (size_t i = 0; i < words.size(); i++)
        random.fields.emplace_back(value(int(i)), value(double(words[i])));
    ASSERT_EQ(Call("RGBArrayToBrush", {2, random, 37, 11, 30}), 0);
    EXPECT_EQ(Array(2), words);
}

TEST_F(Brushes, SinglePixels) {
    ASSERT_EQ(Call("RGBArrayToBrush", {1, Px({0x80102030, 0xFF405060}), 2, 1, 30}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("ReadBrushPixel", {1, -1, 0}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{4294967295.0, -1}));
    ASSERT_EQ(Call("ReadBrushPixel", {1, 1, 0}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{0x405060, 255}));
    ASSERT_EQ(Call("WriteBrushPixel", {1, 5, 0, 0xFFFFFF, 0}), 0);
    ASSERT_EQ(Call("WriteBrushPixel", {1, 0, -1, 0xFFFFFF, 0}), 0);
    EXPECT_EQ(Array(1), (std::vector<uint32_t>{0x80102030, 0xFF405060}));
    ASSERT_EQ(Call("WriteBrushPixel", {1, 0, 0, double(0xAA0A0B0C), 7}), 0);
    EXPECT_EQ(Array(1)[0], 0x070A0B0Cu);
    ASSERT_EQ(Call("WriteBrushPixel", {1, 1, 0, 0x405060, 300}), 0);  // an alpha value is kept to 0..255
    EXPECT_EQ(Array(1)[1], 0xFF405060u);

    ASSERT_EQ(Call("RGBArrayToBrush", {2, Px({0xFF000001, 0}), 2, 1, 28}), 0);
    ASSERT_EQ(Call("ReadBrushPixel", {2, 1, 0}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{0, 0}));
    ASSERT_EQ(Call("WriteBrushPixel", {2, 1, 0, 5, 9}), 0);
    ASSERT_EQ(Call("ReadBrushPixel", {2, 1, 0}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{5, 1}));
    ASSERT_EQ(Call("RGBArrayToBrush", {3, Px({7}), 1, 1}), 0);
    ASSERT_EQ(Call("ReadBrushPixel", {3, 0, 0}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{7, -1}));
}

// ---- Transforms ----

// A transform's new picture holds black where the source does not reach (the mask or alpha marks it), never
// what the memory held before: freed brushes of a known colour are left behind first.
TEST_F(Brushes, TransformedPicturesAreBlackWhereTheSourceDoesNotReach) {
    auto litter = [&] {
        for (int32_t size = 40; size <= 120; size += 8) {
            ASSERT_EQ(Call("CreateBrush", {9, size, size, 0xABCDEF}), 0);
            ASSERT_EQ(Call("FreeBrush", {9}), 0);
        }
    };
    // The steps: the corner of the saved file and of the brush is black.
    litter();
    ASSERT_EQ(Call("CreateBrush", {2, 64, 64, 0x336699}), 0);
    ASSERT_EQ(Call("RotateBrush", {2, 33}), 0);
    ASSERT_EQ(Call("SetBrushTransparency", {2, 0x336699}), 0);
    ASSERT_EQ(Call("SaveBrush", {2, File("b.bmp")}), 0);
    EXPECT_EQ(Pillow(File("b.bmp"))[0], 0xFF000000u);
    std::vector<value> results;
    ASSERT_EQ(Call("ReadBrushPixel", {2, 0, 0}, &results), 0);
    EXPECT_EQ(results[0], value(0));

    const struct {
        const char *command;
        std::vector<value> args;
    } cases[] = {
        {"RotateBrush", {2, 33}},
        {"RotateBrush", {2, -20, 1.5, 0.75, 1}},
        {"TransformBrush", {2, 1, 0.4, -0.3, 1}},
        {"TransformBrush", {2, 0.5, -0.5, 0.7, 1.2, 1}},
        {"ScaleBrush", {2, 91, 37}},
        {"ScaleBrush", {2, 91, 37, 1}},
        {"PerspectiveDistortBrush", {2, 10, 0, 50, 8, 60, 60, 0, 40}},
        {"PerspectiveDistortBrush", {2, 10, 0, 50, 8, 60, 60, 0, 40, 1}},
        {"ArcDistortBrush", {2, 120}},
        {"ArcDistortBrush", {2, 200, 30}},
        {"PolarDistortBrush", {2, 40, 10}},
        {"BarrelDistortBrush", {2, 0.1, 0.1, 0.3, 0.5}},
    };
    for (const auto &c : cases) {
        for (bool masked : {false, true}) {
            SCOPED_TRACE(std::string(c.command) + (masked ? " of a masked brush" : ""));
            ASSERT_EQ(Call("CreateBrush", {2, 64, 48, 0x336699}), 0);
            // A transparent colour that is nowhere: a full mask.
            if (masked) {
                ASSERT_EQ(Call("SetBrushTransparency", {2, 0x010203}), 0);
            }
            litter();
            ASSERT_EQ(Call(c.command, c.args), 0);
            brushinfo *b = Find(2);
            ASSERT_TRUE(b && b->bitmap);
            const uncoveredinfo u = CountUncovered(b->bitmap, b->mask, b->alpha);
            if (std::string(c.command) != "ScaleBrush") {
                EXPECT_GT(u.uncovered, 0);
            }
            EXPECT_EQ(u.dirty, 0) << "of " << u.uncovered << " uncovered pixels";
        }
    }
}

// ---- Attributes, fills, clipboard ----

TEST_F(Brushes, GradientAndTextureBrushes) {
    ASSERT_EQ(Call("RGBArrayToBrush", {1, Px({0x0000FF, 0x00FF00, 0xFF0000}), 3, 1}), 0);
    ASSERT_EQ(InCommand(
                  [&] {
                      return PushArgs({value(2), 1, 7, 2, -1, 0});
                  },
                  [&] { EXPECT_EQ(CreateTexturedObject(vm, 1), 0); }),
              0);
    brushinfo *tiled = Find(2);
    ASSERT_NE(tiled, nullptr);
    EXPECT_EQ(tiled->width, 7);
    const uint32_t row[] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF0000, 0x0000FF, 0x00FF00, 0xFF0000};
    for (int32_t x = 0; x < 7; x++)
        EXPECT_EQ(ReadBitMapPixel(tiled->bitmap, x, 1, 0) & 0xFFFFFF, row[x]) << x;
    int code = 0;
    InCommand([&] { return PushArgs({value(1), 1, 4, 4}); }, [&] { code = CreateTexturedObject(vm, 1); });
    EXPECT_EQ(code, ERR_WRONGUSAGE);
    InCommand(
        [&] {
            return PushArgs({value(3), 2, 16, 2, 0x000000, 0xFFFFFF});  // the size comes first for brushes
        },
        [&] { code = CreateGradientObject(vm, 1); });
    EXPECT_EQ(code, 0);
    brushinfo *gradient = Find(3);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->height, 16);
    EXPECT_LT(ReadBitMapPixel(gradient->bitmap, 1, 0, 0) & 0xFF, 0x10u);  // dark to light, top to bottom
    EXPECT_GT(ReadBitMapPixel(gradient->bitmap, 1, 15, 0) & 0xFF, 0xF0u);
    EXPECT_EQ(gradient->mask, nullptr);
}

TEST_F(Brushes, ClipboardPicturesComeBackAsNewBrushes) {
    std::vector<uint32_t> words = Noise(5 * 3, 7, 0xFFFFFFFF);
    value table = value::Array({});
    for (size_t i = 0; i < words.size(); i++)
        table.fields.emplace_back(value(int(i)), value(double(words[i])));
    ASSERT_EQ(Call("RGBArrayToBrush", {1, table, 5, 3, 30}), 0);
    ASSERT_EQ(Call("SetClipboard", {2, 1}), 0);
    ASSERT_EQ(Call("FreeBrush", {1}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("GetClipboard", {}, &results), 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], value(2));
    EXPECT_EQ(Array(results[1]), words);
    EXPECT_EQ(Call("SetClipboard", {3, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetClipboard", {2, 9}), ERR_FINDBRUSH);
    ASSERT_EQ(Call("SetClipboard", {1, "text"}), 0);
    ASSERT_EQ(Call("GetClipboard", {}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{1, "text"}));
}

TEST_F(Brushes, Attributes) {
    ASSERT_EQ(Call("RGBArrayToBrush", {1, Px({1, 2}), 2, 1, 28}), 0);
    struct row {
        int attribute;
        value answer;
    } rows[] = {{0, 2},  {1, 1},   {5, BLANK_TRANSPARENT}, {9, 0}, {16, 1}, {17, 0},
                {73, 0}, {85, -1}, {91, "inbuilt"}};
    for (const row &r : rows) {
        int32_t countable = 0;
        attributefunc answer = FindAttributeAnswer(BRUSH, &countable);
        ASSERT_NE(answer, nullptr);
        int results = -1;
        InCommand(
            [&] {
                return PushArgs({value(BRUSH), 1, 0});
            },
            [&] {
                results = answer(vm, r.attribute);
                if (results == 1) {
                    EXPECT_EQ(Read(-1), r.answer) << r.attribute;
                }
            });
        EXPECT_EQ(results, 1) << r.attribute;
    }
}

}  // namespace
}  // namespace qv
