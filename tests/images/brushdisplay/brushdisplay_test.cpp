#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/displayvideos.h"
#include "graphics/argbimage.h"
#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/imagescaler.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/primitives.h"
#include "graphics/transform/distort.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushconvert.h"
#include "images/brushlib.h"
#include "images/displayobject.h"
#include "images/doublebuffer.h"
#include "images/mediarecords.h"
#include "images/showbgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/objecttypes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "platform/headless/screens.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "tests/support/calltest.h"
#include "tests/support/fakeadapter.h"
#include "tests/support/layerlist.h"

namespace qv {
namespace {

using calltest::value;

class BrushDisplays : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        FakeState = fakeadapterstate{};
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        SetPlatformOps(HeadlessPlatform.ops);
        InstallImageScaler();
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        char pattern[] = "/tmp/qvbrushdispXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        SetCurrentDisplay(nullptr);
        FreeBrushLibrary(vm);
        FreeDisplayLibrary(vm);
        UninstallDisplayAdapter();
        SetPlatformOps(nullptr);
        SetHeadlessMonitors(nullptr, 0);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        std::system(("rm -rf " + dir).c_str());
        EXPECT_EQ(FakeState.live, 0) << "adapter bitmaps leaked";
        CallTest::TearDown();
    }

    // A PNG made by netpbm from width x height 0xRRGGBB pixels.
    std::string Picture(const std::string &name, int32_t width, int32_t height,
                        const std::vector<uint32_t> &rgb) {
        const std::string ppm = dir + "/" + name + ".ppm", png = dir + "/" + name;
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (uint32_t p : rgb)
            out << char(p >> 16) << char(p >> 8) << char(p);
        out.close();
        EXPECT_EQ(std::system(("pnmtopng " + ppm + " > " + png).c_str()), 0);
        return png;
    }
    // Pillow's decode of a picture file as 0xRRGGBB words.
    std::vector<uint32_t> Pillow(const std::string &path) {
        const std::string raw = path + ".rgb";
        EXPECT_EQ(
            std::system(
                ("/usr/bin/python3 -c 'import sys; from PIL import Image\n"
                 "open(sys.argv[2], \"wb\").write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' " +
                 path + " " + raw)
                    .c_str()),
            0);
        std::ifstream in(raw, std::ios::binary);
        std::vector<uint32_t> words;
        unsigned char rgb[3];
        while (in.read(reinterpret_cast<char *>(rgb), 3))
            words.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
        return words;
    }
    // Pillow's picture of the file turned by 90 degrees (transpose ROTATE_90), as 0xRRGGBB words.
    std::vector<uint32_t> PillowTurned(const std::string &path) {
        const std::string turned = path + ".turned.png";
        EXPECT_EQ(
            std::system(("/usr/bin/python3 -c 'import sys; from PIL import Image\n"
                         "Image.open(sys.argv[1]).transpose(Image.Transpose.ROTATE_90).save(sys.argv[2])' " +
                         path + " " + turned)
                            .c_str()),
            0);
        return Pillow(turned);
    }
    // The window of the backfill display behind display 1 as 0xRRGGBB words, row by row.
    std::vector<uint32_t> BackfillWindow(int32_t *width, int32_t *height) {
        qvidinfo one{1, nullptr};
        displayarrayinfo *d = nullptr, *backfill = nullptr;
        std::vector<uint32_t> words;
        if (FindDisplay(&one, &d) || FindDisplay(&d->backfillid, &backfill) || !backfill->windowbitmap)
            return words;
        *width = backfill->windowwidth, *height = backfill->windowheight;
        for (int32_t y = 0; y < *height; y++)
            for (int32_t x = 0; x < *width; x++)
                words.push_back(ReadBitMapPixel(backfill->windowbitmap, x, y, 0) & 0xFFFFFF);
        return words;
    }
    // Display 1 full screen on the 64 x 48 monitor with the backfill; the backfill window's pixels.
    std::vector<uint32_t> OpenBackfilled(const value &backfill) {
        static const monitornodeinfo monitor = {nullptr, 0, 0, 64, 48};
        SetHeadlessMonitors(&monitor, 1);
        EXPECT_EQ(Call("CreateDisplay", {1, value::Table({{"mode", "fullscreen"}, {"backfill", backfill}})}),
                  0);
        EXPECT_EQ(Call("OpenDisplay", {1}), 0);
        int32_t width = 0, height = 0;
        std::vector<uint32_t> window = BackfillWindow(&width, &height);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 48);
        return window;
    }
    std::vector<uint32_t> Array(int32_t id) {
        std::vector<value> results;
        EXPECT_EQ(Call("BrushToRGBArray", {id}, &results), 0);
        std::vector<uint32_t> words;
        if (!results.empty())
            for (const auto &[key, item] : results[0].fields)
                words.push_back(uint32_t(item.number));
        return words;
    }
    brushinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        brushinfo *b = nullptr;
        EXPECT_EQ(FindBrushRecord(vm, &id, &b, FINDBRUSH_HARDWARE), 0) << number;
        return b;
    }
    static std::vector<uint32_t> Noise(size_t count, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<uint32_t> words(count);
        for (uint32_t &w : words)
            w = uint32_t(random()) & 0xFFFFFF;
        return words;
    }

    // Windows through the fake as well: an adapter that serves displays opens their windows.
    displayadapterinfo adapter = MakeFakeDisplayAdapter();
    std::string dir;
};

// Declared brushes are made before any display exists; the first display's start-up gives them their
// bitmaps, cut as asked. The second load of the same picture comes from the cache: the file is gone by then.
TEST_F(BrushDisplays, PendingBrushesGetTheirCutBitmapsAtStartUp) {
    const int32_t W = 6, H = 4;
    std::vector<uint32_t> rgb = Noise(W * H, 1);
    const std::string pic = Picture("pic.png", W, H, rgb);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("LoadBrush", {1, pic, value::Table({{"x", 1}, {"y", 2}, {"width", 3}, {"cache", "pic"}})}),
              0);
    ASSERT_EQ(std::remove(pic.c_str()), 0);  // a second decode would fail now
    ASSERT_EQ(Call("LoadBrush", {2, pic, value::Table({{"cachedload", "pic"}})}), 0);
    EXPECT_EQ(Call("LoadBrush", {3, pic, value::Table({{"cachedload", "other"}})}), ERR_CACHEERROR);
    for (int32_t id : {1, 2}) {
        brushinfo *b = Find(id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bitmap, nullptr);
        EXPECT_NE(b->source, nullptr);
    }
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 32}, {"height", 24}})}), 0);
    displaysettingsinfo settings{};
    ASSERT_EQ(OpenInitialDisplaysReal(vm, &settings), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);

    brushinfo *cut = Find(1);
    EXPECT_EQ(cut->width, 3);
    EXPECT_EQ(cut->height, 2);
    EXPECT_EQ(cut->source, nullptr);  // a raster brush needs its picture no more
    std::vector<uint32_t> expected;
    for (int32_t y = 2; y < 4; y++)
        for (int32_t x = 1; x < 4; x++)
            expected.push_back(0xFF000000u | rgb[size_t(y * W + x)]);
    EXPECT_EQ(Array(1), expected);
    std::vector<uint32_t> whole;
    for (uint32_t p : rgb)
        whole.push_back(0xFF000000u | p);
    EXPECT_EQ(Array(2), whole);
}

// A hardware brush keeps its picture while its display's window closes and opens again, in video memory
// while the adapter offers it and in software once it does not.
TEST_F(BrushDisplays, HardwareBrushesFollowTheirDisplayThroughAReopen) {
    adapter.flags = ADAPTERF_VIDEOBITMAPS | ADAPTERF_DISPLAYVIDEOBITMAPS;
    InstallDisplayAdapter(&adapter);
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 40}, {"height", 30}, {"title", "M"}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    std::vector<uint32_t> rgb = Noise(5 * 3, 2);
    rgb[4] = 0x00FF00;
    const std::string pic = Picture("hw.png", 5, 3, rgb);
    ASSERT_EQ(Call("LoadBrush", {1, pic, value::Table({{"hardware", 1}, {"display", 1}})}), 0);
    ASSERT_EQ(Call("LoadBrush", {2, pic, value::Table({{"hardware", 1}, {"transparency", 0x00FF00}})}), 0);
    std::vector<uint32_t> plain, keyed;
    for (uint32_t p : rgb) {
        plain.push_back(0xFF000000u | p);
        keyed.push_back(p == 0x00FF00 ? p : 0xFF000000u | p);
    }
    brushinfo *one = Find(1), *two = Find(2);
    ASSERT_EQ(one->hardware, 1);
    ASSERT_EQ(one->bitmap->hardware, 1);
    ASSERT_EQ(two->bitmap->hardware, 1);
    // The fake keeps no picture of its own: it is given what an adapter's video memory would hold.
    SetFakeVideoPixels(one->bitmap, plain);
    SetFakeVideoPixels(two->bitmap, keyed);
    EXPECT_EQ(two->hwflags, BRUSHHW_MASK);
    EXPECT_EQ(two->mask, nullptr);  // the video bitmap carries the transparency
    brushinfo *found = nullptr;
    qvidinfo id{1, nullptr};
    EXPECT_EQ(FindBrush(vm, &id, &found, 0), ERR_QVBRUSH);
    EXPECT_EQ(Call("BrushToRGBArray", {1}), ERR_QVBRUSH);
    EXPECT_EQ(Call("SaveBrush", {1, dir + "/hw.bmp"}), 0);

    displayarrayinfo *d = CurrentDisplay();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_KEEPHARDWARE), 0);
    EXPECT_EQ(one->bitmap, nullptr);
    EXPECT_NE(one->savedpixels, nullptr);
    ASSERT_EQ(OpenDisplayPlatformWindow(vm, d, 0, 1), 0);
    EXPECT_EQ(one->hardware, 1);
    ASSERT_NE(one->bitmap, nullptr);
    EXPECT_EQ(one->bitmap->hardware, 1);
    EXPECT_EQ(one->display, d);
    ASSERT_EQ(two->bitmap->hardware, 1);
    SetFakeVideoPixels(one->bitmap, plain);
    SetFakeVideoPixels(two->bitmap, keyed);

    // The reopened display offers no video bitmaps: the brushes go on in software, picture and mask kept.
    ASSERT_EQ(CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_KEEPHARDWARE), 0);
    adapter.flags = 0;
    ASSERT_EQ(OpenDisplayPlatformWindow(vm, d, 0, 1), 0);
    EXPECT_EQ(one->hardware, 0);
    EXPECT_EQ(one->display, nullptr);
    EXPECT_EQ(Array(1), plain);
    EXPECT_EQ(two->hardware, 0);
    ASSERT_NE(two->mask, nullptr);
    EXPECT_EQ(Array(2), keyed);

    // Asked for again without video bitmaps, hardware silently gives a software brush.
    ASSERT_EQ(Call("LoadBrush", {3, pic, value::Table({{"hardware", 1}})}), 0);
    EXPECT_EQ(Find(3)->hardware, 0);
    EXPECT_EQ(Array(3), plain);
}

// A hardware brush on a display double-buffered by the adapter: the adapter turns it and makes it
// transparent when it says it can (the matrix, the anchor and the level travel with the blit, unclipped),
// and without that a transparency is refused.
TEST_F(BrushDisplays, TheAdapterTurnsAndBlendsHardwareBrushesWhenItCan) {
    adapter.flags = ADAPTERF_VIDEOBITMAPS | ADAPTERF_DISPLAYVIDEOBITMAPS | ADAPTERF_DOUBLEBUFFER;
    adapter.drawcaps = 0x10 | 0x20;  // transforms, transparency
    InstallDisplayAdapter(&adapter);
    ResetDefaultDisplayOptions();
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 40}, {"height", 30}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    qvidinfo id{5, nullptr};
    ASSERT_EQ(CreateBlankBrush(&id, 6, 4, 0x123456, BLANK_HARDWARE, CurrentDisplay(), nullptr), 0);
    ASSERT_EQ(Find(5)->hardware, 1);
    ASSERT_EQ(Call("BeginDoubleBuffer", {1}), 0);
    ASSERT_EQ(CurrentDisplay()->hwdoublebuffer, 1);

    FakeState.log.clear();
    ASSERT_EQ(
        Call("DisplayBrush",
             {5, 20, 10,
              value::Table({{"rotate", 90}, {"anchorx", 0.5}, {"anchory", 0.5}, {"transparency", 55}})}),
        0);
    ASSERT_EQ(FakeState.log, (std::vector<std::string>{"blt 1 window"}));
    displayblitinfo r = FakeState.lastblit;
    // The 4 x 6 box of the turned brush centred on 20, 10, the whole brush as source.
    EXPECT_EQ(std::vector<int32_t>({r.sourcex, r.sourcey, r.targetx, r.targety, r.width, r.height}),
              std::vector<int32_t>({0, 0, 18, 7, 4, 6}));
    EXPECT_EQ(r.extravalue, 200);
    ASSERT_EQ(FakeState.lastextra.size(), 32u);
    double m[4], anchor[2];
    std::memcpy(m, FakeState.lastextra.data(), sizeof m);
    std::memcpy(anchor, r.extrabytes, sizeof anchor);
    EXPECT_NEAR(m[0], 0, 1e-9);
    EXPECT_NEAR(std::abs(m[1]), 1, 1e-9);
    EXPECT_NEAR(m[3], 0, 1e-9);
    EXPECT_EQ(anchor[0], 0.5);
    EXPECT_EQ(anchor[1], 0.5);

    // A plain brush goes without the extra record; past the edge it is clipped as usual.
    ASSERT_EQ(Call("DisplayBrush", {5, 37, 0}), 0);
    r = FakeState.lastblit;
    EXPECT_EQ(r.extravalue, -1);
    EXPECT_TRUE(FakeState.lastextra.empty());
    EXPECT_EQ(r.width, 3);

    // An adapter that cannot blend: transparency is refused for hardware brushes.
    adapter.drawcaps = 0x10;
    EXPECT_EQ(Call("DisplayBrush", {5, 0, 0, value::Table({{"transparency", 55}})}), ERR_QVBRUSHFUNC);
    ASSERT_EQ(Call("EndDoubleBuffer", {}), 0);
}

// Closing a display for good takes its hardware brushes with it.
TEST_F(BrushDisplays, FreeingTheDisplayFreesItsHardwareBrushes) {
    adapter.flags = ADAPTERF_VIDEOBITMAPS | ADAPTERF_DISPLAYVIDEOBITMAPS;
    InstallDisplayAdapter(&adapter);
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 20}, {"height", 20}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    qvidinfo id{5, nullptr};
    ASSERT_EQ(CreateBlankBrush(&id, 4, 4, 0x123456, BLANK_HARDWARE | BLANK_ALPHA, CurrentDisplay(), nullptr),
              0);
    EXPECT_EQ(Find(5)->hwflags, BRUSHHW_ALPHA);
    // The adapter is told the display's window and gets the colour to start from.
    ASSERT_FALSE(FakeState.videotags.empty());
    EXPECT_EQ(FakeState.videotags[0],
              (std::pair<int32_t, int64_t>{6, reinterpret_cast<intptr_t>(CurrentDisplay()->window)}));
    uint32_t first = 0;
    std::memcpy(&first, FakeBitmap(Find(5)->bitmap)->memory.data(), 4);
    EXPECT_EQ(first, 0xFF123456u);
    ASSERT_EQ(Call("CloseDisplay", {2}), 0);
    brushinfo *b = nullptr;
    EXPECT_EQ(FindBrushRecord(vm, &id, &b, FINDBRUSH_HARDWARE), ERR_FINDBRUSH);
}

// Pixels that cannot be written (the adapter owning the bitmaps refuses the lock) leave no half-made brush
// or picture behind.
TEST_F(BrushDisplays, ARefusedWriteLockMakesNoBrush) {
    adapter.flags = ADAPTERF_OWNSBITMAPS;
    InstallDisplayAdapter(&adapter);
    FakeState.faillock = true;
    const value table = value::Array({double(0xFF000001u), double(0xFF000002u), double(0xFF000003u), double(0xFF000004u)});
    EXPECT_EQ(Call("RGBArrayToBrush", {7, table, 2, 2}), ERR_LOCKBMAP);
    brushinfo *b = nullptr;
    qvidinfo seven{7, nullptr};
    EXPECT_EQ(FindBrushRecord(vm, &seven, &b, 0), ERR_FINDBRUSH);
    const uint32_t pixels[] = {1, 2, 3, 4};
    bitmapinfo *bitmap = nullptr;
    EXPECT_EQ(CreateBitMapFromARGB(pixels, -1, 2, 2, 8, 0, &bitmap, nullptr, nullptr), ERR_LOCKBMAP);
    EXPECT_EQ(bitmap, nullptr);
    FakeState.faillock = false;
}

// A video bitmap the adapter cannot make fails the brush, unless the adapter allows a software fallback.
TEST_F(BrushDisplays, FailedVideoBitmapsFallBackOnlyWhereTheAdapterAllows) {
    adapter.flags = ADAPTERF_VIDEOBITMAPS | ADAPTERF_DISPLAYVIDEOBITMAPS;
    InstallDisplayAdapter(&adapter);
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 20}, {"height", 20}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    FakeState.failalloc = true;
    qvidinfo id{5, nullptr};
    EXPECT_EQ(CreateBlankBrush(&id, 4, 4, 0, BLANK_HARDWARE | BLANK_MASK, CurrentDisplay(), nullptr),
              ERR_BITMAP);
    EXPECT_EQ(BrushList, nullptr);
    adapter.flags |= ADAPTERF_SOFTWAREFALLBACK;
    ASSERT_EQ(CreateBlankBrush(&id, 4, 4, 0, BLANK_HARDWARE | BLANK_MASK, CurrentDisplay(), nullptr), 0);
    FakeState.failalloc = false;
    brushinfo *b = Find(5);
    EXPECT_EQ(b->hardware, 0);
    EXPECT_EQ(b->hwflags, 0);
    EXPECT_NE(b->mask, nullptr);
}

// Backfills of a picture file: a picture backfill without colours puts the loaded brush in the middle of a
// black picture of the monitor's size, a texture backfill tiles it; both as Pillow decodes the file.
TEST_F(BrushDisplays, BackfillsShowTheLoadedPicture) {
    const int32_t W = 6, H = 4;
    const std::string pic = Picture("back.png", W, H, Noise(W * H, 3));
    const std::vector<uint32_t> decoded = Pillow(pic);
    ASSERT_EQ(decoded.size(), size_t(W * H));
    struct row {
        const char *type;
        bool tiled;
    } rows[] = {{"picture", false}, {"texture", true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.type);
        std::vector<uint32_t> window = OpenBackfilled(value::Table({{"type", r.type}, {"brushfile", pic}}));
        ASSERT_EQ(window.size(), size_t(64 * 48));
        const int32_t width = 64, height = 48;
        const int32_t left = (64 - W) / 2, top = (48 - H) / 2;
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                uint32_t want = 0;
                if (r.tiled)
                    want = decoded[size_t((y % H) * W + x % W)];
                else if (x >= left && x < left + W && y >= top && y < top + H)
                    want = decoded[size_t((y - top) * W + x - left)];
                ASSERT_EQ(window[size_t(y * width + x)], want) << x << "," << y;
            }
        SetCurrentDisplay(nullptr);  // the current display cannot be freed
        SetCurrentOutput(nullptr);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        EXPECT_EQ(BrushList, nullptr);  // the backfill's brush went with it
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Brushes shown on an open headless display, against Pillow's picture of the same file.
class ShownBrushes : public BrushDisplays {
  protected:
    void SetUp() override {
        BrushDisplays::SetUp();
        ResetDefaultDisplayOptions();  // what the graphics library does at start
        ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 40}, {"height", 30}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        qvidinfo one{1, nullptr};
        ASSERT_EQ(FindDisplay(&one, &display), 0);
        ASSERT_NE(display->windowbitmap, nullptr);
    }
    std::vector<uint32_t> Window() {
        std::vector<uint32_t> words;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                words.push_back(ReadBitMapPixel(display->windowbitmap, x, y, 0) & 0xFFFFFF);
        return words;
    }
    // Whether the window shows the w x h picture at (left, top) over black.
    static bool Shows(const std::vector<uint32_t> &window, const std::vector<uint32_t> &picture, int32_t w,
                      int32_t h, int32_t left, int32_t top) {
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++) {
                bool inside = x >= left && x < left + w && y >= top && y < top + h;
                uint32_t want = inside ? picture[size_t((y - top) * w + x - left)] : 0;
                if (window[size_t(y * 40 + x)] != want) return false;
            }
        return true;
    }
    void Clear() {
        std::vector<uint32_t> black(40 * 30, 0);
        value table = value::Array({});
        for (int i = 0; i < 40 * 30; i++)
            table.fields.emplace_back(value(i), value(double(0xFF000000u)));
        ASSERT_EQ(Call("RGBArrayToBrush", {99, table, 40, 30}), 0);
        ASSERT_EQ(Call("DisplayBrush", {99, 0, 0}), 0);
        ASSERT_EQ(Window(), black);
    }
    // The layers of the shown BGPic, bottom first; freed.
    std::vector<qvLayer *> Layers() { return testlayers::LayersOf(display->shownbgpic); }
    void FreeLayers() { FreeAllLayers(vm, display->shownbgpic, 0); }
    // Brush number: an 8 x 4 vector brush whose source draws with render.
    void AddVectorBrush(int32_t number, customrenderfunc render) {
        imagesourceinfo *source =
            CreateCustomImageSource(nullptr, nullptr, nullptr, nullptr, render, 8, 4, 0);
        ASSERT_NE(source, nullptr);
        qvidinfo id{number, nullptr};
        ASSERT_EQ(AddBrush(&id, BRUSHKIND_VECTOR, 8, 4, 8, 0, source, AllocPixelBitMap(8, 4, 0, nullptr), -1,
                           nullptr, nullptr, nullptr, nullptr),
                  0);
    }
    displayarrayinfo *display = nullptr;
};

TEST_F(ShownBrushes, RotatedAnchoredAndPartsLandWherePillowPutsThem) {
    const int32_t W = 7, H = 5;
    const std::string pic = Picture("b.png", W, H, Noise(W * H, 9));
    ASSERT_EQ(Call("LoadBrush", {1, pic}), 0);
    const std::vector<uint32_t> plain = Pillow(pic), rotated = PillowTurned(pic);

    Clear();
    ASSERT_EQ(
        Call("DisplayBrush", {1, 20, 15, value::Table({{"rotate", 90}, {"anchorx", 0.5}, {"anchory", 0.5}})}),
        0);
    // The centre of the turned 5 x 7 picture lands on 20, 15 (within the half pixel the odd sides leave).
    std::vector<uint32_t> window = Window();
    bool found = false;
    for (int32_t left : {17, 18})
        for (int32_t top : {11, 12})
            found = found || Shows(window, rotated, H, W, left, top);
    EXPECT_TRUE(found);

    // An "invert" filter draws what Pillow's ImageOps.invert makes of the file; the brush stays as it was.
    const std::string inverted = dir + "/inverted.png";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c 'import sys; from PIL import Image, ImageOps\n"
                           "ImageOps.invert(Image.open(sys.argv[1]).convert(\"RGB\")).save(sys.argv[2])' " +
                           pic + " " + inverted)
                              .c_str()),
              0);
    Clear();
    ASSERT_EQ(
        Call("DisplayBrush",
             {1, 2, 3, value::Table({{"filters", value::Array({value::Table({{"name", "invert"}})})}})}),
        0);
    EXPECT_TRUE(Shows(Window(), Pillow(inverted), W, H, 2, 3));
    EXPECT_EQ(Array(1)[0] & 0xFFFFFF, plain[0]);

    // {shadow = 1} without layers draws the brush alone.
    Clear();
    ASSERT_EQ(Call("DisplayBrush", {1, 3, 4, value::Table({{"shadow", 1}})}), 0);
    EXPECT_TRUE(Shows(Window(), plain, W, H, 3, 4));

    // Parts: out-of-range source positions fail, a part running past the edge is cut there.
    EXPECT_EQ(Call("DisplayBrushPart", {1, W, 0, 0, 0, 2, 2}), ERR_COORDSRANGE);
    EXPECT_EQ(Call("DisplayBrushPart", {1, -1, 0, 0, 0, 2, 2}), ERR_NEGCOORDS);
    Clear();
    ASSERT_EQ(Call("DisplayBrushPart", {1, 4, 1, 10, 10, 20, 2}), 0);
    std::vector<uint32_t> part;
    for (int32_t y = 1; y < 3; y++)
        for (int32_t x = 4; x < W; x++)
            part.push_back(plain[size_t(y * W + x)]);
    EXPECT_TRUE(Shows(Window(), part, W - 4, 2, 10, 10));
}

TEST_F(ShownBrushes, TransparencyBlendsAndShowingTheSelectedBrushEndsTheSelection) {
    const int32_t W = 6, H = 4;
    const std::string pic = Picture("t.png", W, H, Noise(W * H, 5));
    ASSERT_EQ(Call("LoadBrush", {1, pic}), 0);
    const std::vector<uint32_t> plain = Pillow(pic);
    Clear();
    ASSERT_EQ(Call("DisplayBrush", {1, 0, 0, value::Table({{"transparency", 128}})}), 0);
    EXPECT_EQ(Find(1)->alpha, nullptr);
    std::vector<uint32_t> window = Window();
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            uint32_t got = window[size_t(y * 40 + x)], src = plain[size_t(y * W + x)];
            for (int shift : {0, 8, 16}) {
                int want = int((src >> shift) & 255) * 127 / 255;
                EXPECT_NEAR(int((got >> shift) & 255), want, 1) << x << "," << y;
            }
        }

    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_TRUE(Shows(Window(), plain, W, H, 0, 0));
    EXPECT_EQ(Call("EndSelect", {}), ERR_WRONGUSAGE);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(ShownBrushes, DoubleBufferingShowsFramesOnlyWhenFlipped) {
    EXPECT_EQ(Call("Flip", {}), ERR_NODOUBLEBUFFER);
    EXPECT_EQ(Call("EndDoubleBuffer", {}), ERR_NODOUBLEBUFFER);
    const int32_t W = 3, H = 2;
    const std::string pic = Picture("f.png", W, H, Noise(W * H, 11));
    ASSERT_EQ(Call("LoadBrush", {1, pic}), 0);
    const std::vector<uint32_t> plain = Pillow(pic);
    Clear();
    // A video playing on the display would be drawn over by every flip.
    displayvideoopsinfo videos{};
    videos.IsVideoOnDisplay = [](const displayarrayinfo *, int32_t, int32_t) { return 1; };
    SetDisplayVideoOps(&videos);
    EXPECT_EQ(Call("BeginDoubleBuffer", {}), ERR_VIDATTACHED);
    SetDisplayVideoOps(nullptr);
    ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0);
    EXPECT_EQ(Call("BeginDoubleBuffer", {}), ERR_ENDDOUBLEBUFFER);

    ASSERT_EQ(Call("DisplayBrush", {1, 5, 6}), 0);
    EXPECT_EQ(Window(), std::vector<uint32_t>(40 * 30, 0));  // not yet shown
    // Flip (0) shows the frame without waiting for the refresh; Flip waits on the frame pacing's clock.
    static int sleeps;
    sleeps = 0;
    static const frameclockinfo clock = {[](qvos_timeval *tv) {
                                             *tv = {1000, 0};
                                         },
                                         [](int32_t) { sleeps++; }};
    SetFrameClock(&clock);
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(sleeps, 0);
    EXPECT_TRUE(Shows(Window(), plain, W, H, 5, 6));
    display->lastframetime = {1000, 0};
    ASSERT_EQ(Call("Flip", {}), 0);
    EXPECT_EQ(sleeps, 1);
    SetFrameClock(nullptr);

    // A frame without drawing presents nothing: a pixel put on the window directly stays.
    WriteBitMapPixel(display->windowbitmap, 30, 20, 0x123456, 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 30, 20, 0) & 0xFFFFFF, 0x123456u);
    // More changed rectangles than the list holds present the whole buffer.
    for (int i = 0; i < 1100; i++)
        ASSERT_EQ(Call("DisplayBrush", {1, 20 + i % 2, 0}), 0);
    EXPECT_EQ(display->dirty.count, display->dirty.capacity);
    ASSERT_EQ(Call("Flip", {0}), 0);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 30, 20, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(display->dirty.count, 0);

    // The last frame stays after double buffering ends, also through a redraw.
    ASSERT_EQ(Call("EndDoubleBuffer", {}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    FillBitMapRect(display->windowbitmap, 0, 0, 40, 30, 0xFFFFFF);
    RedrawDisplay(vm, display, 0);
    std::vector<uint32_t> window = Window();
    EXPECT_EQ(window[size_t(6 * 40 + 5)], plain[0]);
    EXPECT_EQ(window[size_t(0 * 40 + 21)], plain[0]);
}

TEST(DirtyRects, MergingFoldsTouchingRectanglesAndMarksTheRest) {
    rectctrlinfo list{};
    ASSERT_EQ(AllocDirtyList(&list, 4), 0);
    AddDirtyRect(&list, 0, 0, 2, 2, 0);       // 0..1
    AddDirtyRect(&list, 2, 2, 2, 2, 0);       // touches at the corner
    AddDirtyRect(&list, 200000, 0, 1, 1, 0);  // far right: a real rectangle, not a mark
    AddDirtyRect(&list, 10, 10, 1, 1, 0);
    AddDirtyRect(&list, 50, 50, 1, 1, 0);  // full: dropped
    EXPECT_EQ(list.count, 4);
    MergeDirtyRects(&list);
    EXPECT_EQ(list.rects[0].x2, 3);
    EXPECT_EQ(list.rects[0].y2, 3);
    EXPECT_TRUE(IsDirtyAbsorbed(list.rects[1]));
    EXPECT_FALSE(IsDirtyAbsorbed(list.rects[2]));
    EXPECT_FALSE(IsDirtyAbsorbed(list.rects[3]));
    AddDirtyRect(&list, 60, 60, 1, 1, 1);  // grows
    EXPECT_EQ(list.count, 5);
    EXPECT_EQ(list.capacity, 4 + DIRTY_CAPACITY);
    FreeDirtyList(&list);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(AdapterDoubleBuffering, TheAdapterDoesTheWholeJob) {
    FakeState = fakeadapterstate{};
    displayadapterinfo adapter = MakeFakeDisplayAdapter();
    adapter.flags = ADAPTERF_DOUBLEBUFFER;
    InstallDisplayAdapter(&adapter);
    bgpicinfo bgpic{};
    bgpic.basewidth = bgpic.width = 16, bgpic.baseheight = bgpic.height = 8;
    displayarrayinfo d{};
    int window = 0;
    d.window = &window;
    d.shownbgpic = &bgpic;
    d.outputkind = OUTPUT_DISPLAY;
    ASSERT_EQ(BeginDoubleBufferMode(nullptr, &d, 1), 0);
    EXPECT_EQ(d.hwdoublebuffer, 1);
    EXPECT_EQ(d.drawbitmap, nullptr);  // no buffers of our own
    ASSERT_EQ(FlipDisplay(nullptr, &d, 1), 0);
    ASSERT_EQ(FlipDisplay(nullptr, &d, 0), 0);
    ASSERT_EQ(EndDoubleBufferMode(nullptr, &d), 0);
    EXPECT_EQ(d.outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(FakeState.log,
              (std::vector<std::string>{"begindoublebuffer", "flip 1=1", "flip 1=0", "enddoublebuffer"}));
    EXPECT_EQ(FlipDisplay(nullptr, &d, 0), ERR_NODOUBLEBUFFER);
    FreeMemory(d.doublebuffer);
    FreeMemory(d.dirty.rects);
    UninstallDisplayAdapter();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(ShownBrushes, AnotherDisplayBecomingCurrentEndsTheSelection) {
    ASSERT_EQ(Call("RGBArrayToBrush", {1, value::Array({double(0xFF102030u)}), 1, 1}), 0);
    ASSERT_EQ(Call("SelectBrush", {1}), 0);
    ASSERT_EQ(display->outputkind, OUTPUT_BRUSH);
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 20}, {"height", 10}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(display->selectedbitmap, nullptr);
    EXPECT_NE(CurrentDisplay(), display);
    EXPECT_EQ(CurrentOutput(), CurrentDisplay()->shownbgpic);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Objects on a display with layers become layers; a plain copy is also drawn at once, anything that needs
// a transform or effects is left to the layer stack.
TEST_F(ShownBrushes, WithLayersObjectsBecomeLayersDrawnAtOnceOnlyWhenPlain) {
    const int32_t W = 3, H = 2;
    ASSERT_EQ(Call("LoadBrush", {1, Picture("l.png", W, H, Noise(W * H, 3))}), 0);
    Clear();
    display->layers = 1;
    // Drawing at once recomposes the rectangle from the layer stack: a pixel put on the window there is
    // redrawn, one elsewhere stays.
    WriteBitMapPixel(display->windowbitmap, 5, 6, 0xFFFFFF, 0);
    WriteBitMapPixel(display->windowbitmap, 20, 15, 0xFFFFFF, 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 5}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    const qvLayer *layer = Layers()[0];
    EXPECT_EQ(layer->type, LAYER_BRUSH);
    EXPECT_EQ(layer->id.number, 1);
    EXPECT_EQ(layer->base->x, 4);
    EXPECT_EQ(layer->base->basewidth, W);
    EXPECT_EQ(layer->base->bitmap, nullptr);  // the layer shows the brush itself
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 5, 6, 0) & 0xFFFFFF,
              ReadBitMapPixel(Find(1)->bitmap, 1, 1, 0) & 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 20, 15, 0) & 0xFFFFFF, 0xFFFFFFu);

    // Turned or semi-transparent: drawn by the layer stack, which makes the turned one its own picture.
    ASSERT_EQ(Call("DisplayBrush", {1, 20, 15, value::Table({{"rotate", 90}})}), 0);
    ASSERT_EQ(Call("DisplayBrushPart", {1, 1, 0, 30, 20, 2, 2, value::Table({{"transparency", 10}})}), 0);
    ASSERT_EQ(Layers().size(), 3u);
    const qvLayer *turned = Layers()[1], *part = Layers()[2];
    ASSERT_NE(turned->current->bitmap, nullptr);
    EXPECT_EQ(std::vector<int32_t>({turned->current->drawnwidth, turned->current->drawnheight}),
              std::vector<int32_t>({H, W}));
    EXPECT_NE(turned->current, turned->base);
    EXPECT_EQ(part->type, LAYER_BRUSHPART);
    EXPECT_EQ(part->base->partx, 1);
    EXPECT_EQ(part->transparency, 10);
    const std::vector<uint32_t> before = Window();
    // A vector brush transformed directly cannot become a layer.
    brushinfo *b = Find(1);
    b->kind = BRUSHKIND_VECTOR, b->transformed = 1;
    EXPECT_EQ(Call("DisplayBrush", {1, 0, 0}), ERR_TFVBRUSH);
    b->kind = BRUSHKIND_RASTER, b->transformed = 0;
    // Insert-only calls draw nothing even when plain.
    qvidinfo one{1, nullptr};
    ASSERT_EQ(DisplayObject(vm, SHOW_BRUSH, &one, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, SHOW_PREPAREONLY), 0);
    EXPECT_EQ(Window(), before);
    FreeLayers();
    display->layers = 0;
}

// A layer of the shown BGPic becomes a brush of what it shows: a brush-part layer of its part only.
TEST_F(ShownBrushes, LayersConvertToBrushes) {
    const int32_t W = 3, H = 2;
    ASSERT_EQ(Call("LoadBrush", {1, Picture("c.png", W, H, Noise(W * H, 5))}), 0);
    EXPECT_EQ(Call("ConvertToBrush", {CONVERT_LAYER, 1, 2}), ERR_NOLAYERS);
    display->layers = 1;
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 5}), 0);
    ASSERT_EQ(Call("DisplayBrushPart", {1, 1, 0, 30, 20, 2, 2}), 0);
    ASSERT_EQ(Call("ConvertToBrush", {CONVERT_LAYER, 1, 2}), 0);
    EXPECT_EQ(Array(2), Array(1));
    ASSERT_EQ(Call("ConvertToBrush", {CONVERT_LAYER, 2, 3}), 0);
    const std::vector<uint32_t> whole = Array(1);
    EXPECT_EQ(Array(3), std::vector<uint32_t>({whole[1], whole[2], whole[4], whole[5]}));
    EXPECT_EQ(Call("ConvertToBrush", {CONVERT_LAYER, 3, 4}), ERR_LAYERRANGE);
    EXPECT_EQ(Call("ConvertToBrush", {CONVERT_LAYER, "nameless", 4}), ERR_FINDLAYER);
    FreeLayers();
    display->layers = 0;
}

// Anim frames (from 0) at the anim's nominal size, and video frames, through the lists tests fill.
TEST_F(ShownBrushes, AnimAndVideoFramesAreShownAndInsertedAsLayers) {
    bitmapinfo *image = AllocPixelBitMap(2, 2, 0, nullptr);
    ASSERT_NE(image, nullptr);
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int32_t i = 0; i < 4; i++)
        WriteBitMapPixel(image, i % 2, i / 2, colours[i], 0);
    animframeinfo frames[1] = {{image, nullptr, nullptr, 20}};
    animinfo anim{};
    anim.header.type = ANIM;
    anim.header.id = {7, nullptr};
    anim.width = anim.height = 4;  // shown at twice the frames' size
    anim.sourcewidth = anim.sourceheight = 2;
    anim.framecount = 1;
    anim.frames = frames;
    videoinfo video{};
    video.header.id = {8, nullptr};
    video.width = video.height = 2;
    LinkIndexedObject(ObjectListKey(&AnimList), &anim);
    VideoList = &video;
    qvidinfo seven{7, nullptr}, eight{8, nullptr}, nine{9, nullptr};
    Clear();

    EXPECT_EQ(DisplayObject(vm, SHOW_ANIM, &seven, nullptr, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0), ERR_ANIMFRAME);
    EXPECT_EQ(DisplayObject(vm, SHOW_ANIM, &seven, nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0), ERR_ANIMFRAME);
    EXPECT_EQ(DisplayObject(vm, SHOW_ANIM, &nine, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), ERR_FINDANIM);
    EXPECT_EQ(DisplayObject(vm, SHOW_VIDEO, &nine, image, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), ERR_FINDVIDEO);
    ASSERT_EQ(DisplayObject(vm, SHOW_ANIM, &seven, nullptr, 0, 0, 0, 10, 10, 0, 0, 0, 0, 0), 0);
    std::vector<uint32_t> window = Window();
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
            EXPECT_EQ(window[size_t((10 + y) * 40 + 10 + x)], colours[(y / 2) * 2 + x / 2]) << x << "," << y;
    ASSERT_EQ(DisplayObject(vm, SHOW_VIDEO, &eight, image, 0, 0, 0, 30, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(Window()[size_t(1 * 40 + 31)], colours[3]);

    // With layers, a frame read from disk is a copy that the new layer owns; others show the anim itself.
    display->layers = 1;
    anim.fromdisk = 1;
    ASSERT_EQ(DisplayObject(vm, SHOW_ANIM, &seven, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    std::vector<qvLayer *> layers = Layers();
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_NE(layers[0]->base->bitmap, nullptr);
    EXPECT_NE(layers[0]->base->bitmap, image);
    EXPECT_EQ(layers[0]->type, LAYER_ANIM);
    anim.fromdisk = 0;
    ASSERT_EQ(DisplayObject(vm, SHOW_ANIM, &seven, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(Layers().size(), 2u);
    EXPECT_EQ(Layers()[1]->base->bitmap, nullptr);
    FreeLayers();
    display->layers = 0;
    UnlinkIndexedObject(ObjectListKey(&AnimList), &anim);
    VideoList = nullptr;
    FreePixelBitMap(image);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A double-buffered display shows its last finished frame through redraws, window reopenings and a scale
// mode switched off; the adapter's own double buffering is ended and begun again around a reopening.
TEST_F(ShownBrushes, RedrawsAndReopeningsKeepTheDoubleBufferedFrame) {
    const int32_t W = 3, H = 2;
    const std::string pic = Picture("r.png", W, H, Noise(W * H, 13));
    ASSERT_EQ(Call("LoadBrush", {1, pic}), 0);
    const std::vector<uint32_t> plain = Pillow(pic);
    Clear();
    ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 5, 6}), 0);
    ASSERT_EQ(Call("Flip", {0}), 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 20, 0}), 0);  // the next frame, not finished
    FillBitMapRect(display->windowbitmap, 0, 0, 40, 30, 0xFFFFFF);
    RedrawDisplay(vm, display, 0);
    EXPECT_TRUE(Shows(Window(), plain, W, H, 5, 6));
    // The window made again shows the same.
    ASSERT_EQ(CloseDisplayWindow(vm, display, nullptr, CLOSEWIN_KEEPHARDWARE), 0);
    ASSERT_EQ(OpenDisplayPlatformWindow(vm, display, 0, 1), 0);
    EXPECT_TRUE(Shows(Window(), plain, W, H, 5, 6));
    ASSERT_EQ(Call("Flip", {0}), 0);
    std::vector<uint32_t> window = Window();
    EXPECT_EQ(window[size_t(0 * 40 + 20)], plain[0]);

    // Switching auto-scaling off makes the next Flip copy the whole frame.
    display->scaled = 1, display->scaledwidth = 80, display->scaledheight = 60;
    Push(value::Table({{"scalemode", 0}}));
    const int top = GetStackTop(vm);
    ASSERT_EQ(ApplyDisplayAttributes(vm, top, display, 1), 0);
    SetStackTop(vm, top - 1);
    EXPECT_EQ(display->dirty.count, display->dirty.capacity);
    ASSERT_EQ(Call("EndDoubleBuffer", {}), 0);
}

TEST_F(BrushDisplays, AdapterDoubleBufferingFollowsTheWindowThroughAReopen) {
    adapter.flags = ADAPTERF_DOUBLEBUFFER;
    InstallDisplayAdapter(&adapter);
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 16}, {"height", 8}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    ASSERT_EQ(Call("BeginDoubleBuffer", {1}), 0);
    displayarrayinfo *d = CurrentDisplay();
    ASSERT_EQ(d->hwdoublebuffer, 1);
    FakeState.log.clear();
    ASSERT_EQ(CloseDisplayWindow(vm, d, nullptr, CLOSEWIN_KEEPHARDWARE), 0);
    ASSERT_EQ(OpenDisplayPlatformWindow(vm, d, 0, 1), 0);
    std::vector<std::string> calls;
    for (const std::string &line : FakeState.log)
        if (line.find("doublebuffer") != std::string::npos) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"enddoublebuffer", "begindoublebuffer"}));
    // Closing for good with the adapter's double buffering on is refused.
    EXPECT_EQ(Call("CloseDisplay", {1}), ERR_QVDBFREEDISP);
    ASSERT_EQ(Call("EndDoubleBuffer", {}), 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A rectangle of a BGPic at a position, at its own position for -1, and as a layer that keeps a copy of
// the rectangle composed with the BGPic's layers.
TEST_F(ShownBrushes, BGPicPartsShowTheirRectangleAndBecomeLayers) {
    bitmapinfo *bitmap = AllocPixelBitMap(8, 6, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    auto colour = [](int32_t x, int32_t y) { return uint32_t(0x102030 + x * 0x0A0000 + y * 0x000B07); };
    for (int32_t y = 0; y < 6; y++)
        for (int32_t x = 0; x < 8; x++)
            WriteBitMapPixel(bitmap, x, y, colour(x, y), 0);
    qvidinfo five{5, nullptr};
    ASSERT_EQ(AddBGPic(&five, 0, 8, 6, 0, nullptr, bitmap, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    Clear();
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &five, nullptr, 0, 2, 1, 10, 12, 3, 2, 0, 0, 0), 0);
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &five, nullptr, 0, 6, 4, -1, -1, 5, 5, 0, 0, 0), 0);  // cut
    std::vector<uint32_t> window = Window();
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) {
            uint32_t want = 0;
            if (x >= 10 && x < 13 && y >= 12 && y < 14) want = colour(x - 8, y - 11);
            if (x >= 6 && x < 8 && y >= 4 && y < 6) want = colour(x, y);
            ASSERT_EQ(window[size_t(y * 40 + x)], want) << x << "," << y;
        }
    EXPECT_EQ(DisplayObject(vm, SHOW_BGPICPART, &five, nullptr, 0, 8, 0, 0, 0, 1, 1, 0, 0, 0),
              ERR_COORDSRANGE);

    display->layers = 1;
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &five, nullptr, 0, 2, 1, 0, 0, 3, 2, 1, 0, 0), 0);
    ASSERT_EQ(Layers().size(), 1u);
    EXPECT_EQ(Layers()[0]->type, LAYER_BGPICPART);
    const layeriteminfo *item = Layers()[0]->base;
    EXPECT_EQ(item->partx, 0);
    ASSERT_NE(item->bitmap, nullptr);
    EXPECT_EQ(item->bitmap->width, 3);
    EXPECT_EQ(ReadBitMapPixel(item->bitmap, 0, 0, 0) & 0xFFFFFF, colour(2, 1));
    EXPECT_EQ(ReadBitMapPixel(item->bitmap, 2, 1, 0) & 0xFFFFFF, colour(4, 2));
    FreeLayers();
    display->layers = 0;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Drawing into the shown BGPic selected in layer mode makes layers of it; their area comes on screen when
// the selection ends.
TEST_F(ShownBrushes, DrawingIntoTheBGPicInLayerModeShowsTheLayersWhenTheSelectionEnds) {
    ASSERT_EQ(Call("LoadBrush", {1, Picture("s.png", 3, 2, Noise(6, 4))}), 0);
    Clear();
    EXPECT_EQ(Call("SelectBGPic", {value::Nil()}), ERR_NOLAYERS);
    display->layers = 1;
    ASSERT_EQ(Call("SelectBGPic", {value::Nil()}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_BGPIC);
    WriteBitMapPixel(display->windowbitmap, 5, 6, 0xFFFFFF, 0);
    WriteBitMapPixel(display->windowbitmap, 20, 15, 0xFFFFFF, 0);
    ASSERT_EQ(Call("DisplayBrush", {1, 4, 5}), 0);
    ASSERT_EQ(Layers().size(), 1u);
    EXPECT_EQ(Layers()[0]->pending, 1);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 5, 6, 0) & 0xFFFFFF, 0xFFFFFFu);  // not yet
    ASSERT_EQ(Call("SelectBGPic", {value::Nil()}), 0);  // selected already: the list stays
    EXPECT_EQ(display->dirty.count, 1);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(display->dirty.count, 0);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 5, 6, 0) & 0xFFFFFF,
              ReadBitMapPixel(Find(1)->bitmap, 1, 1, 0) & 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 20, 15, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(display->layers, 1);
    EXPECT_EQ(Layers()[0]->pending, 0);
    FreeLayers();
    display->layers = 0;
}

// The layer library's calls: a layer made again takes the replaced layer's position, gets the given
// transform recomputed for the object and draws nothing; a re-render gives a layer the turned picture as
// its graphics; a BGPic part is handed back instead of drawn.
TEST_F(ShownBrushes, LayersAreMadeAgainRenderedAgainAndPartsHandedBack) {
    const int32_t W = 3, H = 2;
    ASSERT_EQ(Call("LoadBrush", {1, Picture("c.png", W, H, Noise(W * H, 8))}), 0);
    Clear();
    qvidinfo one{1, nullptr};
    transforminfo T{};
    displayoptionsinfo O{};
    InitDisplayOptions(&T, &O, W, H, 0, DISPOPT_DEFAULTS);
    T.rotate = 90;  // the matrix is still the identity
    display->layers = 1;
    showcallerinfo caller{};
    caller.position = 2;
    caller.T = &T;
    for (double angle : {90.0, 0.0}) {
        T.rotate = angle;
        ASSERT_EQ(
            DisplayObject(vm, SHOW_BRUSH, &one, nullptr, 0, 0, 0, 10, 10, 0, 0, 0, 0, SHOW_RECREATE, &caller),
            0);
    }
    ASSERT_EQ(Layers().size(), 2u);
    EXPECT_NEAR(Layers()[0]->T.matrix.m[0], 0, 1e-9);  // turned
    EXPECT_EQ(Layers()[1]->T.matrix.m[0], 1);
    FreeLayers();

    // Re-rendered: the layer's graphics become the brush turned by 90 degrees, at their new place.
    qvLayer *made = nullptr;
    auto *base = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    ASSERT_NE(base, nullptr);
    base->basewidth = W, base->baseheight = H;
    ASSERT_EQ(AddLayer(vm, display->shownbgpic, LAYER_BRUSH, &one, 10, 10, W, H, nullptr, nullptr, nullptr,
                       nullptr, nullptr, base, -1, ADDLAYER_HIDDEN, &made),
              0);
    T.rotate = 90;
    MakeTransformMatrix(&T.matrix, 0, 0, W, H, 1, 1, 90);
    caller = {};
    caller.layer = made;
    caller.T = &T;
    ASSERT_EQ(
        DisplayObject(vm, SHOW_BRUSH, &one, nullptr, 0, 0, 0, 10, 10, W, H, 0, 0, SHOW_RERENDER, &caller), 0);
    const layeriteminfo *item = made->current;
    ASSERT_NE(item->bitmap, nullptr);
    EXPECT_EQ(std::vector<int32_t>(
                  {item->drawnwidth, item->drawnheight, item->bitmap->width, item->bitmap->height}),
              std::vector<int32_t>({H, W, H, W}));
    for (int32_t y = 0; y < W; y++)
        for (int32_t x = 0; x < H; x++)
            EXPECT_EQ(ReadBitMapPixel(item->bitmap, x, y, 0) & 0xFFFFFF,
                      ReadBitMapPixel(Find(1)->bitmap, W - 1 - y, x, 0) & 0xFFFFFF)
                << x << "," << y;
    FreeLayers();

    const std::vector<uint32_t> composed = Window();
    // Handed back: the whole shown BGPic is its base bitmap, a part a copy; with layers the part becomes one.
    bitmapinfo *out = nullptr;
    int32_t copied = -1;
    caller = {};
    caller.outbitmap = &out;
    caller.outcopied = &copied;
    qvidinfo shown{-1, nullptr};
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &shown, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &caller), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(copied, 0);
    ASSERT_EQ(Layers().size(), 1u);
    EXPECT_EQ(Layers()[0]->type, LAYER_BGPICPART);
    FreeLayers();
    display->layers = 0;
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &shown, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &caller), 0);
    EXPECT_EQ(out, display->shownbgpic->basebitmap);
    EXPECT_EQ(copied, 0);
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &shown, nullptr, 0, 2, 1, 0, 0, 3, 2, 0, 0, 0, &caller), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(out->width, 3);
    FreePixelBitMap(out);
    EXPECT_EQ(Window(), composed);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Showing another BGPic: the display takes its picture and size, the picture it made for itself stays under
// its automatic id (no longer the display's), and double buffering ends.
TEST_F(ShownBrushes, DisplayBGPicShowsAnotherPicture) {
    bgpicinfo *own = display->shownbgpic;
    // The list after the display's own picture: the script's pictures.
    auto scripts = [&] {
        std::vector<int32_t> numbers;
        EXPECT_EQ(BGPicList, own);
        for (bgpicinfo *b = own ? own->next : nullptr; b; b = b->next)
            numbers.push_back(b->header.id.number);
        return numbers;
    };
    ASSERT_EQ(Call("CreateBGPic", {2, 40, 30, 0x336699}), 0);
    ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0);
    ASSERT_EQ(Call("DisplayBGPic", {2}), 0);
    EXPECT_EQ(display->swdoublebuffer, 0);
    ASSERT_EQ(display->shownbgpic->header.id.number, 2);
    EXPECT_EQ(CurrentOutput(), display->shownbgpic);
    EXPECT_EQ(Window(), std::vector<uint32_t>(40 * 30, 0x336699));
    EXPECT_EQ(scripts(), std::vector<int32_t>{2});
    ASSERT_EQ(Call("DisplayBGPic", {2}), 0);  // shown already: no error

    // Another size sizes the display; the shown one stays while the script frees it, and goes after.
    ASSERT_EQ(Call("CreateBGPic", {3, 20, 10, 0xFF0000}), 0);
    ASSERT_EQ(Call("FreeBGPic", {2}), 0);
    ASSERT_EQ(Call("DisplayBGPic", {3}), 0);
    EXPECT_EQ(display->width, 20);
    EXPECT_EQ(display->height, 10);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 19, 9, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(scripts(), std::vector<int32_t>{3});
    EXPECT_EQ(Call("DisplayBGPic", {9}), ERR_FINDBGPIC);

    // A brush selected while double buffering: both end, and the new picture is what the window shows.
    ASSERT_EQ(Call("CreateBGPic", {4, 20, 10, 0x00FF00}), 0);
    ASSERT_EQ(Call("CreateBrush", {5, 4, 4}), 0);
    ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0);
    ASSERT_EQ(Call("SelectBrush", {5}), 0);
    ASSERT_EQ(Call("DisplayBGPic", {4}), 0);
    EXPECT_EQ(display->swdoublebuffer + display->dbsuspended, 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(CurrentOutput(), display->shownbgpic);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 19, 9, 0) & 0xFFFFFF, 0x00FF00u);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Brushes made, copied, cropped and filled by the brush commands.
TEST_F(ShownBrushes, BrushesAreMadeCopiedCroppedAndFilled) {
    ASSERT_EQ(Call("CreateBrush", {1, 3, 2, 0x102030}), 0);
    EXPECT_EQ(Call("CreateBrush", {1, 0, 2}), ERR_BADDIMENSIONS);
    EXPECT_NE(Find(1), nullptr);  // still there: the size is checked first
    EXPECT_EQ(Call("CreateBrush", {2, 3, 2, 0, value::Table({{"mask", 1}, {"alphachannel", 1}})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Array(1), std::vector<uint32_t>(6, 0xFF102030u));
    std::vector<value> results;
    ASSERT_EQ(Call("CreateBrush", {value::Nil(), 2, 2, 0, value::Table({{"alphachannel", 1}})}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, VT_LIGHTUSERDATA);

    EXPECT_EQ(Call("CopyBrush", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CopyBrush", {1, 3}), 0);
    EXPECT_EQ(Array(3), Array(1));
    EXPECT_NE(Find(3)->bitmap, Find(1)->bitmap);

    // CENTER with width 10 in a 30-pixel brush keeps columns 10 to 19.
    value row = value::Array({});
    for (int i = 0; i < 30; i++)
        row.fields.emplace_back(value(i), value(double(0xFF000000u | uint32_t(i))));
    ASSERT_EQ(Call("RGBArrayToBrush", {4, row, 30, 1}), 0);
    ASSERT_EQ(Call("CropBrush", {4, CENTER, 0, 10, 5}), 0);
    std::vector<uint32_t> kept;
    for (uint32_t i = 10; i < 20; i++)
        kept.push_back(0xFF000000u | i);
    EXPECT_EQ(Array(4), kept);
    EXPECT_EQ(Call("CropBrush", {4, 10, 0, 1, 1}), ERR_COORDSRANGE);
    EXPECT_EQ(Call("CropBrush", {4, -1, 0, 1, 1}), ERR_NEGCOORDS);
    EXPECT_EQ(Call("CropBrush", {4, 0, 0, 0, 1}), ERR_BADDIMENSIONS);

    // Gradients and textures.
    ASSERT_EQ(Call("CreateGradientBrush", {5, 4, 2, 2, 0xFF0000, 0x0000FF}), 0);
    EXPECT_EQ(Find(5)->width, 4);
    EXPECT_EQ(Call("CreateGradientBrush", {5, 0, 2, 2, 0xFF0000, 0x0000FF}), ERR_BADDIMENSIONS);
    // A style that draws no gradient leaves a black picture, not what the memory held.
    for (int32_t style : {5, -1, 100}) {
        ASSERT_EQ(Call("CreateGradientBrush", {5, 3, 2, style, 0xFF0000, 0x0000FF}), 0);
        EXPECT_EQ(Array(5), std::vector<uint32_t>(6, 0xFF000000u)) << "style " << style;
    }
    EXPECT_EQ(Call("CreateTexturedBrush", {1, 1, 4, 4}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CreateTexturedBrush", {6, 1, 4, 4}), 0);
    EXPECT_EQ(Array(6), std::vector<uint32_t>(16, 0xFF102030u));
}

// A fill inside a closed outline is what Pillow's floodfill with a border makes; starting on the border
// changes nothing.
TEST_F(ShownBrushes, FloodFillStopsAtTheBorderAsPillowDoes) {
    const int32_t W = 9, H = 7;
    std::vector<uint32_t> rgb = Noise(W * H, 21);
    for (uint32_t &p : rgb)
        if (p == 0xFF0000) p = 0xFE0000;
    // A closed outline from 1, 1 to 6, 5 with a notch, and one border pixel inside.
    for (int32_t x = 1; x <= 6; x++)
        rgb[size_t(1 * W + x)] = rgb[size_t(5 * W + x)] = 0xFF0000;
    for (int32_t y = 1; y <= 5; y++)
        rgb[size_t(y * W + 1)] = rgb[size_t(y * W + 6)] = 0xFF0000;
    rgb[size_t(3 * W + 4)] = 0xFF0000;
    rgb[size_t(2 * W + 5)] = 0xFF0000;
    const std::string pic = Picture("fill.png", W, H, rgb);
    ASSERT_EQ(Call("LoadBrush", {1, pic}), 0);
    const std::vector<uint32_t> before = Array(1);
    ASSERT_EQ(Call("FloodFill", {1, 1, 1, 0xFF0000, 0x00FF00}), 0);
    EXPECT_EQ(Array(1), before);

    ASSERT_EQ(Call("FloodFill", {1, 3, 3, 0xFF0000, 0x00FF00}), 0);
    const std::string filled = dir + "/filled.png";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c 'import sys; from PIL import Image, ImageDraw\n"
                           "i = Image.open(sys.argv[1]).convert(\"RGB\")\n"
                           "ImageDraw.floodfill(i, (3, 3), (0, 255, 0), border=(255, 0, 0))\n"
                           "i.save(sys.argv[2])' " +
                           pic + " " + filled)
                              .c_str()),
              0);
    std::vector<uint32_t> got;
    for (uint32_t p : Array(1))
        got.push_back(p & 0xFFFFFF);
    EXPECT_EQ(got, Pillow(filled));
    EXPECT_EQ(Call("FloodFill", {1, W, 0}), ERR_COORDSRANGE);
}

// The desktop under the display's monitor, as the headless back end was given it.
TEST_F(ShownBrushes, GrabDesktopReadsTheMonitorsPicture) {
    EXPECT_EQ(Call("GrabDesktop", {1, value::Table({{"x", -1}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GrabDesktop", {1}), ERR_MEM) << "a failed grab is reported as out of memory";
    const int32_t W = 1920, H = 1080;
    std::vector<uint32_t> screen(size_t(W) * H);
    for (size_t i = 0; i < screen.size(); i++)
        screen[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    SetHeadlessScreenPicture(0, 0, 0, W, H, screen);
    // Cut at the monitor's right edge.
    ASSERT_EQ(Call("GrabDesktop", {1, value::Table({{"x", 1910}, {"y", 100}, {"width", 50}, {"height", 3}})}),
              0);
    std::vector<uint32_t> want;
    for (int32_t y = 100; y < 103; y++)
        for (int32_t x = 1910; x < W; x++)
            want.push_back(screen[size_t(y) * W + size_t(x)]);
    EXPECT_EQ(Find(1)->width, 10);
    EXPECT_EQ(Array(1), want);
    EXPECT_EQ(Call("GrabDesktop", {1, value::Table({{"x", W}})}), ERR_WRONGUSAGE);
    SetHeadlessScreenPicture(0, 0, 0, 0, 0, {});
}

// A display on a monitor right of the first grabs that monitor's whole picture: the area is cut at that
// monitor's edges, not at its width counted from the desktop's left edge.
TEST_F(BrushDisplays, GrabDesktopOnASecondMonitorTakesItsWholePicture) {
    static const monitornodeinfo monitors[2] = {{nullptr, 0, 0, 32, 24}, {nullptr, 32, 0, 16, 12}};
    SetHeadlessMonitors(monitors, 2);
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 8}, {"height", 6}, {"monitor", 2}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    const std::vector<uint32_t> screen = Noise(16 * 12, 51);
    SetHeadlessScreenPicture(1, 32, 0, 16, 12, screen);
    ASSERT_EQ(Call("GrabDesktop", {1}), 0);
    std::vector<uint32_t> opaque;
    for (uint32_t p : screen)
        opaque.push_back(0xFF000000u | p);
    EXPECT_EQ(Array(1), opaque);
    ASSERT_EQ(Call("GrabDesktop", {2, value::Table({{"x", 40}, {"width", 100}})}), 0);
    EXPECT_EQ(Find(2)->width, 8);
    SetHeadlessScreenPicture(1, 0, 0, 0, 0, {});
}

// Copies of a hardware brush stay hardware brushes of its display; asking for a software copy is refused.
TEST_F(BrushDisplays, CopiesOfHardwareBrushesStayOnTheirDisplay) {
    adapter.flags = ADAPTERF_VIDEOBITMAPS | ADAPTERF_DISPLAYVIDEOBITMAPS;
    InstallDisplayAdapter(&adapter);
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 20}, {"height", 20}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    ASSERT_EQ(Call("CreateBrush", {1, 4, 4, 0x123456, value::Table({{"hardware", 1}})}), 0);
    ASSERT_EQ(Find(1)->hardware, 1);
    EXPECT_EQ(Call("CopyBrush", {1, 2, value::Table({{"hardware", 0}})}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CopyBrush", {1, 2}), 0);
    EXPECT_EQ(Find(2)->hardware, 1);
    EXPECT_EQ(Find(2)->display, Find(1)->display);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Scaling, turning and transforming brushes in place.
TEST_F(ShownBrushes, BrushesAreScaledTurnedAndTransformed) {
    ASSERT_EQ(Call("CreateBrush", {1, 100, 50}), 0);
    ASSERT_EQ(Call("ScaleBrush", {1, 100000, 100}), 0);  // KEEPASPRAT
    EXPECT_EQ(std::vector<int32_t>({Find(1)->width, Find(1)->height}), std::vector<int32_t>({200, 100}));
    ASSERT_EQ(Call("CreateBrush", {2, 100, 50}), 0);
    ASSERT_EQ(Call("ScaleBrush", {2, "50%", 25}), 0);
    EXPECT_EQ(std::vector<int32_t>({Find(2)->width, Find(2)->height}), std::vector<int32_t>({50, 25}));
    const bitmapinfo *same = Find(2)->bitmap;
    ASSERT_EQ(Call("ScaleBrush", {2, 50, 25}), 0);
    EXPECT_EQ(Find(2)->bitmap, same);
    EXPECT_EQ(Call("ScaleBrush", {2, 0, 25}), ERR_BADDIMENSIONS);

    // Turned by 90 degrees: Pillow's ROTATE_90 of the file.
    const int32_t W = 10, H = 20;
    const std::string pic = Picture("r.png", W, H, Noise(W * H, 17));
    ASSERT_EQ(Call("LoadBrush", {3, pic}), 0);
    ASSERT_EQ(Call("RotateBrush", {3, 90}), 0);
    EXPECT_EQ(std::vector<int32_t>({Find(3)->width, Find(3)->height}), std::vector<int32_t>({H, W}));
    std::vector<uint32_t> got;
    for (uint32_t p : Array(3))
        got.push_back(p & 0xFFFFFF);
    EXPECT_EQ(got, PillowTurned(pic));
    EXPECT_EQ(Call("TransformBrush", {3, 0, 1, 1, 1}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("RotateBrush", {3, 10, 0}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("TransformBrush", {3, 2, 0, 0, 1}), 0);
    EXPECT_EQ(Find(3)->width, 2 * H);

    // A vector brush is drawn again from its source at the new size and counts as transformed.
    static int renders;
    renders = 0;
    auto render = [](void *, const imagetransforminfo *, bitmapinfo **bitmap, bitmapinfo **, int32_t *width,
                     int32_t *height) {
        renders++;
        *bitmap = AllocPixelBitMap(*width, *height, 0, nullptr);
        return *bitmap ? 0 : int(ERR_BITMAP);
    };
    AddVectorBrush(4, render);
    ASSERT_EQ(Call("ScaleBrush", {4, 16, 12}), 0);
    EXPECT_EQ(std::vector<int32_t>({Find(4)->width, Find(4)->height, Find(4)->transformed, renders}),
              std::vector<int32_t>({16, 12, 1, 1}));
}

// A scaled vector brush shown at a scale is that scale of the brush as it is, not of its paths' own size.
TEST_F(ShownBrushes, ScaledVectorBrushesShowAtTheirOwnSizeTimesTheOptions) {
    // White over the natural 8 x 4 under the matrix, black around it.
    auto render = [](void *, const imagetransforminfo *t, bitmapinfo **bitmap, bitmapinfo **, int32_t *width,
                     int32_t *height) {
        *bitmap = AllocPixelBitMap(*width, *height, BMF_CLEAR, nullptr);
        if (!*bitmap) return int(ERR_BITMAP);
        FillBitMapRect(*bitmap, 0, 0, int32_t(std::lround(8 * t->matrix[0])),
                       int32_t(std::lround(4 * t->matrix[3])), 0xFFFFFF);
        return 0;
    };
    AddVectorBrush(4, render);
    ASSERT_EQ(Call("ScaleBrush", {4, 16, 12}), 0);
    Clear();
    ASSERT_EQ(Call("DisplayBrush", {4, 2, 3, value::Table({{"scalex", 0.5}, {"scaley", 0.5}})}), 0);
    EXPECT_TRUE(Shows(Window(), std::vector<uint32_t>(8 * 6, 0xFFFFFF), 8, 6, 2, 3));
}

// Colours replaced, filters' range checks, the border and shadow brushes, and a distortion.
TEST_F(ShownBrushes, ColoursFiltersEffectBrushesAndDistortions) {
    ASSERT_EQ(Call("RGBArrayToBrush", {1,
                                       value::Array({double(0xFFFF0000u), double(0xFF00FF00u),
                                                     double(0xFF0000FFu), double(0xFF123456u)}),
                                       2, 2}),
              0);
    ASSERT_EQ(Call("ReplaceColors", {1, value::Array({0xFF0000, 0x00FF00, 0x00FF00, 0x0000FF})}), 0);
    EXPECT_EQ(Array(1), (std::vector<uint32_t>{0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF123456u}));
    EXPECT_EQ(Call("ReplaceColors", {1, value::Array({0xFF0000})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ReplaceColors", {9, value::Array({})}), 0);  // nothing to do: not even looked up
    for (int colours : {0, 257})
        EXPECT_EQ(Call("QuantizeBrush", {1, colours}), ERR_WRONGUSAGE) << colours;
    EXPECT_EQ(Call("PixelateBrush", {1, 3}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("BlurBrush", {9, -1}), ERR_WRONGUSAGE);  // checked before the lookup
    EXPECT_EQ(Call("BlurBrush", {9, 1}), ERR_FINDBRUSH);
    ASSERT_EQ(Call("InvertBrush", {1}), 0);
    EXPECT_EQ(Array(1)[3], 0xFFEDCBA9u);

    // A border of an opaque brush is an opaque rectangle grown by the size on every side.
    ASSERT_EQ(Call("CreateBrush", {2, 4, 3, 0xFFFFFF}), 0);
    ASSERT_EQ(Call("CreateBorderBrush", {3, 2, 0x00FF00, 2}), 0);
    EXPECT_EQ(std::vector<int32_t>({Find(3)->width, Find(3)->height}), std::vector<int32_t>({8, 7}));
    EXPECT_EQ(Find(3)->alpha, nullptr);
    EXPECT_EQ(Array(3), std::vector<uint32_t>(56, 0xFF00FF00u));
    ASSERT_EQ(Call("CreateShadowBrush", {4, 2, 0x000000, 2}), 0);
    EXPECT_NE(Find(4)->alpha, nullptr);
    EXPECT_EQ(Call("CreateShadowBrush", {2, 2, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateShadowBrush", {5, 2, 0, 0.5}), ERR_WRONGUSAGE);
    // Grown past what a bitmap can hold: an allocation failure, not a wrapped size.
    EXPECT_EQ(Call("CreateBorderBrush", {5, 2, 0, 2e9}), ERR_BITMAP);

    // ArcDistortBrush(id, 60, 1): the 1 is the second number; the result is sampled without smoothing,
    // so a masked brush keeps a mask.
    ASSERT_EQ(Call("CreateBrush", {6, 20, 10, 0xFF0000, value::Table({{"mask", 1}})}), 0);
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    int32_t w = 0, h = 0;
    const double numbers[2] = {60, 1};
    brushinfo *six = Find(6);
    ASSERT_EQ(DistortBitmaps(six->bitmap, six->mask, six->alpha, 20, 10, DISTORT_ARC, 2, numbers, 0, &nb, &nm,
                             &na, &w, &h),
              0);
    ASSERT_EQ(Call("ArcDistortBrush", {6, 60, 1}), 0);
    EXPECT_EQ(std::vector<int32_t>({Find(6)->width, Find(6)->height}), std::vector<int32_t>({w, h}));
    EXPECT_NE(Find(6)->mask, nullptr);
    EXPECT_EQ(Find(6)->alpha, nullptr);
    FreePixelBitMap(nb);
    FreeMaskBitMap(nm);
    FreeAlphaBitMap(na);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// BGPics loaded from files, with their option checks, shown, scaled, copied and converted.
TEST_F(ShownBrushes, BGPicsAreLoadedShownScaledCopiedAndConverted) {
    std::vector<uint32_t> rgb = Noise(40 * 30, 31);
    for (int i = 0; i < 40; i++)
        rgb[size_t(i * 31 % (40 * 30))] = 0xFF00FF;
    const std::string pic = Picture("bg.png", 40, 30, rgb);
    EXPECT_EQ(Call("LoadBGPic", {1, pic, value::Table({{"loadalpha", 1}, {"transparency", 0xFF00FF}})}),
              ERR_MASKNALPHA);
    EXPECT_EQ(Call("LoadBGPic", {1, pic, value::Table({{"loadalpha", 1}, {"loadtransparency", 1}})}),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Call("LoadBGPic", {1, pic, value::Table({{"fillstyle", 4}})}), ERR_WRONGUSAGE);
    // With a palette the third argument is not read at all.
    ASSERT_EQ(Call("LoadBGPic", {1, pic, "not a colour", value::Array({0x000000, -1})}), 0);

    // A transparent colour over a fill colour: opaque, the fill where the picture was transparent.
    ASSERT_EQ(
        Call("LoadBGPic",
             {2, pic, value::Table({{"transparency", 0xFF00FF}, {"fillstyle", 1}, {"fillcolor", 0x00FF00}})}),
        0);
    qvidinfo two{2, nullptr};
    bgpicinfo *b = nullptr;
    ASSERT_EQ(FindBGPic(vm, &two, &b, 0), 0);
    EXPECT_EQ(b->mask, nullptr);
    EXPECT_EQ(b->alpha, nullptr);
    const std::vector<uint32_t> decoded = Pillow(pic);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++) {
            const uint32_t want =
                decoded[size_t(y * 40 + x)] == 0xFF00FF ? 0x00FF00 : decoded[size_t(y * 40 + x)];
            ASSERT_EQ(ReadBitMapPixel(b->bitmap, x, y, 0) & 0xFFFFFF, want) << x << "," << y;
        }

    // Shown, the window holds the file as Pillow decodes it; a shown BGPic cannot be scaled.
    ASSERT_EQ(Call("DisplayBGPic", {1}), 0);
    EXPECT_EQ(Window(), decoded);
    EXPECT_EQ(Call("ScaleBGPic", {1, 20, 15}), ERR_SCALEBGPIC);
    ASSERT_EQ(Call("DisplayBGPicPart", {2, 2, 3, 5, 4, 10, 12}), 0);
    EXPECT_EQ(Window()[size_t(12 * 40 + 10)], ReadBitMapPixel(b->bitmap, 2, 3, 0) & 0xFFFFFF);

    ASSERT_EQ(Call("ScaleBGPic", {2, "50%", 100000}), 0);  // KEEPASPRAT follows the width
    EXPECT_EQ(std::vector<int32_t>({b->basewidth, b->baseheight}), std::vector<int32_t>({20, 15}));

    EXPECT_EQ(Call("CopyBGPic", {2, 2}), ERR_WRONGUSAGE);
    std::vector<value> results;
    ASSERT_EQ(Call("CopyBGPic", {2, value::Nil()}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].type, VT_LIGHTUSERDATA);

    // Brushes and BGPics into each other; a scaled re-renderable BGPic is no brush.
    ASSERT_EQ(Call("BGPicToBrush", {2, 5}), 0);
    EXPECT_EQ(std::vector<int32_t>({Find(5)->width, Find(5)->height}), std::vector<int32_t>({20, 15}));
    ASSERT_EQ(Call("BrushToBGPic", {5, 6}), 0);
    qvidinfo six{6, nullptr};
    ASSERT_EQ(FindBGPic(vm, &six, &b, 0), 0);
    EXPECT_EQ(b->basewidth, 20);
    ASSERT_EQ(Call("CreateGradientBGPic", {7, 2, 0xFF0000, 0x0000FF, 8, 8}), 0);
    ASSERT_EQ(Call("ScaleBGPic", {7, 16, 16}), 0);
    EXPECT_EQ(Call("BGPicToBrush", {7, 8}), ERR_TFVBGPICBRUSH);
}

// A BGPic loaded while the applet starts keeps only its decoded picture until the first display opens.
TEST_F(BrushDisplays, BGPicsLoadedAtStartUpGetTheirBitmapsWithTheFirstDisplay) {
    const std::string pic = Picture("pending.png", 4, 3, Noise(12, 41));
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("LoadBGPic", {3, pic}), 0);
    qvidinfo three{3, nullptr};
    bgpicinfo *b = nullptr;
    ASSERT_EQ(FindBGPic(vm, &three, &b, 0), 0);
    EXPECT_EQ(b->bitmap, nullptr);
    EXPECT_NE(b->source, nullptr);
    ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"bgpic", 3}})}), 0);
    displaysettingsinfo settings{};
    ASSERT_EQ(OpenInitialDisplaysReal(vm, &settings), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    ASSERT_NE(b->bitmap, nullptr);
    EXPECT_EQ(b->source, nullptr);
    const std::vector<uint32_t> decoded = Pillow(pic);
    for (int32_t i = 0; i < 12; i++)
        EXPECT_EQ(ReadBitMapPixel(b->bitmap, i % 4, i / 4, 0) & 0xFFFFFF, decoded[size_t(i)]) << i;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A picture backfill from a brush with "scalepicture": a copy of the brush scaled to the whole monitor.
TEST_F(BrushDisplays, PictureBackfillsOfABrushAreScaledToTheScreen) {
    const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    value table = value::Array({});
    for (int i = 0; i < 4; i++)
        table.fields.emplace_back(value(i), value(double(0xFF000000u | colours[i])));
    ASSERT_EQ(Call("RGBArrayToBrush", {5, table, 2, 2}), 0);
    std::vector<uint32_t> window =
        OpenBackfilled(value::Table({{"type", "picture"}, {"brush", 5}, {"scalepicture", 1}}));
    ASSERT_EQ(window.size(), size_t(64 * 48));
    const int32_t width = 64, height = 48;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            ASSERT_EQ(window[size_t(y * width + x)], colours[(y / 24) * 2 + x / 32]) << x << "," << y;
    EXPECT_EQ(Find(5)->width, 2);  // the brush itself stays as it was
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(Call("FreeDisplay", {1}), 0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Changing the BGPic for a transition: the screen keeps the old picture, and the caller gets the old one at
// the new size and the new one.
TEST_F(ShownBrushes, ASnapshotShowKeepsTheOldPictureOnScreen) {
    Clear();
    ASSERT_EQ(Call("CreateBGPic", {2, 20, 10, 0x336699}), 0);
    qvidinfo two{2, nullptr};
    bitmapinfo *next = nullptr, *old = nullptr;
    EXPECT_EQ(ShowBGPic(vm, &two, POSITION_NOTGIVEN, POSITION_NOTGIVEN, 1, nullptr, nullptr), ERR_WRONGUSAGE);
    ASSERT_EQ(ShowBGPic(vm, &two, POSITION_NOTGIVEN, POSITION_NOTGIVEN, 1, &next, &old), 0);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(display->shownbgpic->header.id.number, 2);
    EXPECT_EQ(std::vector<int32_t>({old->width, old->height, next->width, next->height}),
              std::vector<int32_t>({20, 10, 20, 10}));
    EXPECT_EQ(ReadBitMapPixel(old, 19, 9, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(ReadBitMapPixel(next, 19, 9, 0) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 19, 9, 0) & 0xFFFFFF, 0u);  // not shown yet
    FreePixelBitMap(next);
    FreePixelBitMap(old);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Every filter command reaches its operation with the brush and its arguments: it changes the picture,
// refuses a missing brush and the brush drawing goes to.
TEST_F(ShownBrushes, FilterCommandsChangeTheirBrush) {
    struct row {
        const char *command;
        std::vector<value> args;  // after the id
    } rows[] = {
        {"TintBrush", {0xFF0000, 128}},
        {"BrushToGray", {}},
        {"FlipBrush", {1}},
        {"MixBrush", {2, "50%"}},
        {"BlurBrush", {2}},
        {"EmbossBrush", {1}},
        {"EdgeBrush", {1}},
        {"SharpenBrush", {1}},
        {"SolarizeBrush", {"50%"}},
        {"GammaBrush", {2, 2, 2}},
        {"ContrastBrush", {1}},
        {"ModulateBrush", {1.5, 0.5, 1.2}},
        {"SepiaToneBrush", {200}},
        {"CharcoalBrush", {1}},
        {"SwirlBrush", {90}},
        {"PixelateBrush", {2}},
        {"BrushToMonochrome", {}},
        {"WaterRippleBrush", {4, 2}},
        {"OilPaintBrush", {1}},
        {"QuantizeBrush", {2}},
        {"PerspectiveDistortBrush", {0, 0, 8, 1, 8, 7, 0, 8}},
        {"BarrelDistortBrush", {0.2, 0.1, 0.1, 0.6}},
    };
    value table = value::Array({});
    for (uint32_t p : Noise(64, 61))
        table.fields.emplace_back(value(int(table.fields.size())), value(double(0xFF000000u | p)));
    value second = value::Array({});
    for (uint32_t p : Noise(64, 62))
        second.fields.emplace_back(value(int(second.fields.size())), value(double(0xFF000000u | p)));
    ASSERT_EQ(Call("RGBArrayToBrush", {2, second, 8, 8}), 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        ASSERT_EQ(Call("RGBArrayToBrush", {1, table, 8, 8}), 0);
        const std::vector<uint32_t> before = Array(1);
        std::vector<value> args = {1};
        args.insert(args.end(), r.args.begin(), r.args.end());
        ASSERT_EQ(Call(r.command, args), 0);
        EXPECT_NE(Array(1), before);
        args[0] = 9;
        EXPECT_EQ(Call(r.command, args), ERR_FINDBRUSH);
        ASSERT_EQ(Call("SelectBrush", {1}), 0);
        args[0] = 1;
        EXPECT_EQ(Call(r.command, args), ERR_MODIFYABR);
        ASSERT_EQ(Call("EndSelect", {}), 0);
    }
}

}  // namespace
}  // namespace qv
