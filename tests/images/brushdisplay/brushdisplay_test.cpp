#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "images/transform/transform.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "platform/headless/windows.h"
#include "tests/support/calltest.h"
#include "tests/support/fakeadapter.h"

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

    displayadapterinfo adapter = MakeFakeAdapter();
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
    ASSERT_EQ(Call("CloseDisplay", {2}), 0);
    brushinfo *b = nullptr;
    EXPECT_EQ(FindBrushRecord(vm, &id, &b, FINDBRUSH_HARDWARE), ERR_FINDBRUSH);
}

}  // namespace
}  // namespace qv
