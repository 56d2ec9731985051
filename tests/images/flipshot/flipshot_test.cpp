// Double-buffered frames on a desktop window: after each Flip the window, captured by ImageMagick under a
// virtual X server, equals the frame drawn, which the test paints from its own pixels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "graphics/transform/transform.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/eventqueue.h"
#include "kernel/runtime.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/pump.h"
#include "tests/support/calltest.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

using calltest::value;

// Size of the display in pixels. The expected frames and the comparison of the capture use the
// same two numbers, so a frame holds 40 * 30 = 1200 pixels.
constexpr int32_t kWidth = 40, kHeight = 30;

// Fixture that opens the desktop platform once for the suite and installs its ops and the
// libraries afresh for each test. A test draws through Call, waits in PumpUntilDrawn, then
// compares with ExpectShot.
class FlipShots : public calltest::CallTest {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(DesktopPlatform.Open(), 0) << "no X display"; }
    void SetUp() override {
        CallTest::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        SetShellPlatform(DesktopPlatform.ops);
        SetPlatformOps(DesktopPlatform.ops);
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InstallImageScaler();
        ResetDefaultDisplayOptions();  // what the graphics library does at start
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
    }
    // Undoes SetUp. The current display is cleared and the brush and display libraries are freed
    // while the platform ops are still installed.
    void TearDown() override {
        SetCurrentDisplay(nullptr);
        FreeBrushLibrary(vm);
        FreeDisplayLibrary(vm);
        SetPlatformOps(nullptr);
        SetShellPlatform(nullptr);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        // Called through DesktopPlatform directly, since the installed ops pointers are already
        // null here.
        DesktopPlatform.ops->PumpPlatformEvents();
        FreeEventQueue(nullptr);
        CallTest::TearDown();
    }
    // Pumps until the window has been drawn again (5 s at most) and the X server has done everything.
    void PumpUntilDrawn(displayarrayinfo *d, int32_t draws) {
        // The argument draws is the count read before the action that should cause a redraw. 500
        // rounds of 10 ms make the 5 s. A timeout reports nothing here; the caller's comparison
        // has to show it.
        for (int i = 0; i < 500 && DesktopViewDrawCount(d) <= draws; i++) {
            DesktopPlatform.ops->PumpPlatformEvents();
            if (DesktopViewDrawCount(d) <= draws) g_usleep(10000);
        }
        // The capture runs in another process, so the X server must have handled the requests sent
        // so far before it starts. The second pump takes up events that arrived meanwhile.
        gdk_display_sync(gdk_display_get_default());
        DesktopPlatform.ops->PumpPlatformEvents();
    }
    // Display 1, titled for the capture, open and drawn once.
    displayarrayinfo *OpenFlips() {
        // EXPECT rather than ASSERT, because ASSERT can only return from a void function. Callers
        // check the returned pointer for null instead.
        EXPECT_EQ(Call("CreateDisplay",
                       {1, value::Table({{"width", kWidth}, {"height", kHeight}, {"title", "Flips"}})}),
                  0);
        EXPECT_EQ(Call("OpenDisplay", {1}), 0);
        displayarrayinfo *d = CurrentDisplay();
        if (d) PumpUntilDrawn(d, 0);
        return d;
    }
    // The window as the X server shows it equals the frame.
    void ExpectShot(const std::vector<uint32_t> &frame, const std::string &name) {
        const std::string raw = name + ".rgb", shot = name + ".png";
        FILE *file = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (uint32_t c : frame) {
            // Pixels are 0xRRGGBB and the top byte is dropped: 0x123456 is written as 12 34 56.
            // The file has no header, which is why the size goes on the command line below.
            unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            std::fwrite(rgb, 1, 3, file);
        }
        std::fclose(file);
        // The anchored pattern matches the title given in OpenFlips. Only the first id is kept,
        // and its newline is cut off before it goes into the next command.
        std::string id = RunCommand("xdotool search --name '^Flips$' | head -n 1");
        ASSERT_FALSE(id.empty());
        RunCommand("import -window " + id.substr(0, id.find('\n')) + " " + shot);
        const std::string size = std::to_string(kWidth) + " " + std::to_string(kHeight);
        // The word is echoed only if the script exits with 0, so a failed comparison leaves the
        // verdict different from "same".
        std::string verdict =
            RunCommand("/usr/bin/python3 " QV_SOURCE_DIR "/tests/platform/desktop/compare_shot.py " + shot +
                       " " + raw + " " + size + " " + size + " 0 0 && echo same");
        EXPECT_EQ(verdict, "same\n") << name;
    }
};

TEST_F(FlipShots, TheWindowShowsEachFlippedFrame) {
    displayarrayinfo *d = OpenFlips();
    ASSERT_NE(d, nullptr);
    const int32_t W = 6, H = 4;
    // The fixed seed gives the same pixels on every run.
    std::mt19937 random(17);
    std::vector<uint32_t> pixels(W * H);
    value table = value::Array({});
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint32_t(random()) & 0xFFFFFF;
        // With the top byte set the value exceeds the int32_t range, so it is passed as a double,
        // which holds any 32-bit integer exactly. Keys count from 0, row by row.
        table.fields.emplace_back(value(int(i)), value(double(0xFF000000u | pixels[i])));
    }
    ASSERT_EQ(Call("RGBArrayToBrush", {1, table, W, H}), 0);
    std::vector<uint32_t> frame(kWidth * kHeight, 0);
    // Copies the whole brush without clipping, so it must fit: at left 36, x = 4 would land in
    // column 0 of the next row.
    auto place = [&](int32_t left, int32_t top) {
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++)
                frame[size_t((top + y) * kWidth + left + x)] = pixels[size_t(y * W + x)];
    };

    ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0);
    // Frame 1; the window is still black until the Flip.
    ASSERT_EQ(Call("DisplayBrush", {1, 5, 6}), 0);
    // Read before the Flip, so that a draw made during the call still counts as new.
    int32_t draws = DesktopViewDrawCount(d);
    ASSERT_EQ(Call("Flip", {0}), 0);
    PumpUntilDrawn(d, draws);
    place(5, 6);
    ExpectShot(frame, "frame1");
    // Frame 2 is drawn over frame 1, as the drawing buffer keeps it.
    ASSERT_EQ(Call("DisplayBrush", {1, 30, 20}), 0);
    // At 36, 28 only columns 36 to 39 and rows 28 and 29 lie inside, which is 4 by 2 of the
    // brush's 6 by 4 pixels.
    ASSERT_EQ(Call("DisplayBrush", {1, 36, 28}), 0);  // runs over the edge
    draws = DesktopViewDrawCount(d);
    ASSERT_EQ(Call("Flip", {0}), 0);
    PumpUntilDrawn(d, draws);
    place(30, 20);
    // Paints that visible corner by hand, as place cannot clip. The last pixel, 39, 29, takes
    // pixels[1 * 6 + 3], the tenth.
    for (int32_t y = 28; y < kHeight; y++)
        for (int32_t x = 36; x < kWidth; x++)
            frame[size_t(y * kWidth + x)] = pixels[size_t((y - 28) * W + x - 36)];
    ExpectShot(frame, "frame2");
    ASSERT_EQ(Call("EndDoubleBuffer", {}), 0);
}

// A BGPic loaded from a file and shown: the window equals the file as Pillow decodes it.
TEST_F(FlipShots, TheWindowShowsTheBGPicDisplayed) {
    displayarrayinfo *d = OpenFlips();
    ASSERT_NE(d, nullptr);
    // The script saves a seeded random image as PNG, which is lossless, then reads it back and
    // prints each pixel as one decimal number, packed like the frame's.
    const std::string decoded = RunCommand(
        "/usr/bin/python3 -c 'import random, sys; from PIL import Image\n"
        "random.seed(5); i = Image.new(\"RGB\", (" +
        std::to_string(kWidth) + ", " + std::to_string(kHeight) +
        "))\n"
        "i.putdata([tuple(random.randrange(256) for _ in range(3)) for _ in range(i.width * i.height)])\n"
        "i.save(\"shown-bgpic.png\")\n"
        "print(\" \".join(str(r << 16 | g << 8 | b) for r, g, b in "
        "Image.open(\"shown-bgpic.png\").getdata()))'");
    std::vector<uint32_t> frame;
    for (size_t start = 0; start < decoded.size();) {
        size_t end = decoded.find_first_of(" \n", start);
        if (end == std::string::npos) end = decoded.size();
        // Empty pieces between separators are skipped, so the newline at the end adds no pixel:
        // "12 7\n" gives 12 and 7.
        if (end > start) frame.push_back(uint32_t(std::stoul(decoded.substr(start, end - start))));
        start = end + 1;
    }
    // Also stops the test if the script failed and printed nothing, as the frame would then be
    // empty.
    ASSERT_EQ(frame.size(), size_t(kWidth * kHeight));
    ASSERT_EQ(Call("LoadBGPic", {2, "shown-bgpic.png"}), 0);
    // There is no double buffer in this test, so DisplayBGPic itself must bring about the redraw
    // that is awaited.
    const int32_t draws = DesktopViewDrawCount(d);
    ASSERT_EQ(Call("DisplayBGPic", {2}), 0);
    PumpUntilDrawn(d, draws);
    ExpectShot(frame, "bgpic");
}

}  // namespace
}  // namespace qv
