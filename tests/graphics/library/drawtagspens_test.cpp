// The graphics library's default draw tags, palette pens, real colours by display depth, and screen grabs
// on the headless back end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "graphics/adapter.h"
#include "graphics/displayoptions.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/library/gfxlib.h"
#include "graphics/outputselection.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "platform/headless/screens.h"
#include "platform/headless/windows.h"
#include "records/display.h"
#include "tests/graphics/codecs/pictureoracle.h"
#include "tests/graphics/scripttable.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

using scripttable::L;
using scripttable::T;
using scripttable::value;

// Starts the graphics library on the VM of CommandTest and makes two zeroed records, display and
// output, the current ones. Zeroed means a display that is not open and an output without a
// palette; tests fill in just the fields they need.
class GraphicsDefaults : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        PushNewTable(vm);  // the library table the commands go into
        ASSERT_EQ(InitGraphicsLibrary(vm), 0);
        SetStackTop(vm, 0);
        SetCurrentDisplay(&display);
        SetCurrentOutput(&output);
    }
    void TearDown() override {
        // Done even when a test installed no adapter, so that an adapter record local to a test
        // body does not stay registered after it.
        UninstallDisplayAdapter();
        FreeGraphicsLibrary(vm);
        FreeObjectTypes();
        // The current display and output are pointers into this fixture, so they are cleared
        // before the fixture goes away.
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        CommandTest::TearDown();
    }
    // 0 with the first result in *out (when given and there is one), or the error code.
    int Call(commandfunc command, const std::vector<value> &args, double *out = nullptr) {
        PushNativeClosure(vm, command, 0);
        for (const value &a : args)
            scripttable::Push(vm, a);
        // The -1 keeps however many results the command returns. The stack was empty before the
        // closure was pushed, so the first result is at index 1.
        int code = CallProtected(vm, int(args.size()), -1, 0);
        if (!code && out && GetStackTop(vm) >= 1) *out = GetNumberValue(vm, 1);
        // Empties the stack after success and failure alike; the next Call again relies on index 1
        // being its own first result.
        SetStackTop(vm, 0);
        return code;
    }
    double One(commandfunc command, const std::vector<value> &args) {
        // Stays in place if the command fails or returns nothing, so the caller's comparison fails
        // too, with a number that is easy to recognise.
        double out = -12345;
        EXPECT_EQ(Call(command, args, &out), 0);
        return out;
    }
    displayarrayinfo display{};
    bgpicinfo output{};
};

// The built-in defaults, field by field. They are checked both before a change and after the
// library is started anew, which shows that starting it resets them.
void ExpectPresets() {
    const transforminfo &t = DefaultTransformOptions;
    EXPECT_EQ(t.matrix.m[0], 1);
    EXPECT_EQ(t.matrix.m[1], 0);
    EXPECT_EQ(t.matrix.m[2], 0);
    EXPECT_EQ(t.matrix.m[3], 1);
    EXPECT_EQ(t.scalex, 1);
    EXPECT_EQ(t.scaley, 1);
    // Or-ing integer fields lets one comparison cover them: a set bit in any one of them makes the
    // result non-zero.
    EXPECT_EQ(t.width | t.height | t.explicitflag | t.smoothscale, 0);
    EXPECT_EQ(t.rotate, 0);
    EXPECT_EQ(t.anchorx, 0);
    EXPECT_EQ(t.anchory, 0);
    for (double e : t.explicitmatrix.m)
        EXPECT_EQ(e, 0);
    const displayoptionsinfo &o = DefaultDisplayOptions;
    EXPECT_EQ(o.name[0], '\0');
    EXPECT_EQ(o.hidden | o.insertpos | o.transparency | o.border | o.needseffects, 0);
    EXPECT_EQ(o.bordercolor, 0u);
    EXPECT_EQ(o.bordersize, 2);
    EXPECT_EQ(o.shadow.shadow, 0);
    EXPECT_EQ(o.shadow.shadowcolor, 0x80000000u);
    EXPECT_EQ(o.shadow.shadowsize, 4);
    EXPECT_EQ(o.shadow.shadowdir, 3);
    EXPECT_EQ(o.shadow.shadowradius, 5.0);
    // Seventeen significant digits pin down a single double, so exact equality is meant here.
    EXPECT_EQ(o.shadow.shadowsigma, 1.6666666666666667);
    for (const layerfilterinfo &f : o.filters) {
        EXPECT_EQ(f.enabled | f.priority, 0);
        for (int32_t a : f.intargs)
            EXPECT_EQ(a, 0);
        for (float a : f.realargs)
            EXPECT_EQ(a, 0);
    }
}

TEST_F(GraphicsDefaults, SetDrawTagsDefaultChangesTheDefaultsUntilTheNextInit) {
    ExpectPresets();
    // One call mixes keys that may become defaults with two that may not, width and name. The call
    // still succeeds; those two are passed over, not refused.
    ASSERT_EQ(Call(SetDrawTagsDefault, {T({{"scalex", 2},
                                           {"rotate", 450},
                                           {"width", 80},
                                           {"anchorx", 0.5},
                                           {"transparency", 10},
                                           {"shadow", 1},
                                           {"shadowsize", 6},
                                           {"insertpos", 2},
                                           {"name", "top"}})}),
              0);
    const transforminfo &t = DefaultTransformOptions;
    EXPECT_EQ(t.scalex, 2);
    // Angles are brought into one turn: 450 - 360 = 90.
    EXPECT_EQ(t.rotate, 90);
    EXPECT_EQ(t.width, 0) << "sizes are not default draw tags";
    // At 90 degrees the sine is 1, and scalex 2 makes the entry -2. It comes from floating-point
    // trigonometry, hence the tolerance.
    EXPECT_NEAR(t.matrix.m[1], -2, 1e-12);
    EXPECT_EQ(t.anchorx, 0.5);
    const displayoptionsinfo &o = DefaultDisplayOptions;
    EXPECT_EQ(o.transparency, 10);
    EXPECT_EQ(o.shadow.shadow, 1);
    EXPECT_EQ(o.shadow.shadowsize, 6);
    EXPECT_EQ(o.insertpos, 2);
    EXPECT_EQ(o.name[0], '\0') << "names are never default";
    // No key of this name was given and the preset is 0: the flag is derived from the other
    // options.
    EXPECT_EQ(o.needseffects, 1);

    // Readers start from the new defaults, and so do their copies.
    transforminfo read{};
    displayoptionsinfo options{};
    // Both records were zeroed just before, so the 0.5 and the 6 can only come from the defaults.
    InitDisplayOptions(&read, &options, 0, 0, 0, 0);
    EXPECT_EQ(read.anchorx, 0.5);
    EXPECT_EQ(options.shadow.shadowsize, 6);
    GetDefaultTransform(&read);
    GetDefaultDisplayOptions(&options);
    EXPECT_EQ(read.scalex, 2);
    EXPECT_EQ(options.transparency, 10);

    // Keys not given keep the earlier defaults.
    ASSERT_EQ(Call(SetDrawTagsDefault, {T({{"border", 1}})}), 0);
    EXPECT_EQ(DefaultDisplayOptions.border, 1);
    EXPECT_EQ(DefaultDisplayOptions.transparency, 10);

    // Stops and restarts the library inside the test, in the order TearDown uses. It is left
    // running, so TearDown has a started library to free.
    FreeGraphicsLibrary(vm);
    FreeObjectTypes();
    PushNewTable(vm);
    ASSERT_EQ(InitGraphicsLibrary(vm), 0);
    SetStackTop(vm, 0);
    ExpectPresets();
}

TEST_F(GraphicsDefaults, AFailedSetDrawTagsDefaultChangesNothing) {
    // Moves the defaults away from the presets first. A failing call that fell back to the presets
    // would then be noticed as well as one that applied its new values.
    ASSERT_EQ(Call(SetDrawTagsDefault, {T({{"scalex", 2}, {"transparency", 10}})}), 0);
    transforminfo transform;
    displayoptionsinfo options;
    // Byte copies, because memcmp below compares padding too; a memberwise copy need not carry
    // padding over.
    std::memcpy(&transform, &DefaultTransformOptions, sizeof transform);
    std::memcpy(&options, &DefaultDisplayOptions, sizeof options);
    struct row {
        value argument;
        int code;
    };
    // The table rows pair acceptable new values with one bad entry, such as a name of 256
    // characters. If a command stored values as it read them, scalex 3 or transparency 20 would
    // show up in the comparison.
    const row rows[] = {
        {T({{"scalex", 3}, {"transparency", 20}, {"anchorx", 2}}), ERR_WRONGUSAGE},  // returned late
        {T({{"scalex", 3}, {"transparency", "x%"}}), ERR_PERCENTFORMAT},             // raised
        {T({{"transparency", 20}, {"name", std::string(256, 'n')}}), ERR_NAMETOOLONG},
        {T({{"transparency", 20}, {"filters", L({T({{"name", "nofilter"}})})}}), ERR_UNKNOWNFILTER},
        {5, ERR_TABEXPECTED},
    };
    for (const row &r : rows) {
        EXPECT_EQ(Call(SetDrawTagsDefault, {r.argument}), r.code);
        EXPECT_EQ(std::memcmp(&transform, &DefaultTransformOptions, sizeof transform), 0);
        EXPECT_EQ(std::memcmp(&options, &DefaultDisplayOptions, sizeof options), 0);
    }
    // No argument at all is a different error from an argument of the wrong type, which is the
    // last row above.
    EXPECT_EQ(Call(SetDrawTagsDefault, {}), ERR_MISSINGPARAMTR);
}

TEST_F(GraphicsDefaults, PensComeFromTheOutputsPalette) {
    EXPECT_EQ(One(GetPen, {300}), 4294967295.0);  // no palette
    std::vector<uint32_t> palette(256);
    // Every entry differs from the others in red and green, so a wrong index shows. Entry 7 is
    // 0x07F840: red 7, green 255 - 7 = 248, blue 0x40.
    for (uint32_t i = 0; i < 256; i++)
        palette[i] = i << 16 | (255 - i) << 8 | 0x40;
    output.palette = palette.data();
    EXPECT_EQ(One(GetPen, {7}), palette[7]);
    EXPECT_EQ(One(GetPen, {7, "ignored"}), palette[7]);
    // Pens out of range are clamped to the nearest end of the 256 entries: 300 gives entry 255, -5
    // gives entry 0.
    EXPECT_EQ(One(GetPen, {300}), palette[255]);
    EXPECT_EQ(One(GetPen, {-5}), palette[0]);
    EXPECT_EQ(One(GetPen, {4294967295.0}), palette[0]);  // the 32-bit view: -1
    // Having no output at all gives the same answer as an output without a palette: all 32 bits
    // set, read as a positive number.
    SetCurrentOutput(nullptr);
    EXPECT_EQ(One(GetPen, {7}), 4294967295.0);
}

TEST_F(GraphicsDefaults, RealColoursFollowTheDisplaysPixelFormat) {
    struct row {
        int32_t format;  // -1: no adapter, the default 32-bit buffers
        uint32_t colour, real;
    };
    // A channel keeps its top bits and the lost ones become 0; they are not filled up again. With
    // 5 bits 0xFF becomes 0xF8 and 0x0C becomes 0x08, with 6 bits 0xFF becomes 0xFC. That is why
    // white on a 565 display is 0xF8FCF8.
    const row rows[] = {
        {-1, 0xFFFFFF, 0xFFFFFF},
        {PIXFMT_RGB565, 0xFFFFFF, 0xF8FCF8},
        {PIXFMT_BGR565X, 0x070307, 0x000000},
        {PIXFMT_RGB555, 0xFFFFFF, 0xF8F8F8},
        {PIXFMT_BGR555X, 0x0C0C0C, 0x080808},
        {PIXFMT_RGB888, 0x123457, 0x123457},
        {PIXFMT_BGRA32, 0x123457, 0x123457},
    };
    for (const row &r : rows) {
        displayadapterinfo adapter{};
        adapter.pixelformat = r.format;
        if (r.format >= 0) InstallDisplayAdapter(&adapter);
        EXPECT_EQ(One(GetRealColor, {r.colour}), r.real) << "format " << r.format;
        // The adapter record lives for one turn of the loop, so it is taken out before the turn
        // ends. The first row gets here without having installed one.
        UninstallDisplayAdapter();
    }
}

TEST_F(GraphicsDefaults, ScreenGrabsFailHeadless) {
    std::string path = codectest::TempPath("grab.png");
    // The zeroed display record counts as closed, and that is found before any grab is tried.
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 0}), ERR_CLOSEDDISPLAY);
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str()}), ERR_CLOSEDDISPLAY);  // the window is the default
    // Marks the record open without opening a window behind it, so the command gets past the state
    // check and fails at the grab itself.
    display.state = DISPSTATE_OPEN;
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 0}), ERR_GRABSCREEN);
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 2, 1, T({{"quality", 50}})}), ERR_GRABSCREEN);
    // Source 2, the desktop, needs no current display: the error is still the failed grab, not a
    // closed display.
    SetCurrentDisplay(nullptr);
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 2}), ERR_GRABSCREEN);
    struct stat info;
    EXPECT_NE(stat(path.c_str(), &info), 0) << "nothing is written";
}

// A headless monitor that a test gave a picture can be grabbed: the desktop snapshot is that picture,
// opaque, as Pillow reads the PNG; the window snapshot its part under the window.
TEST_F(GraphicsDefaults, SnapshotsGrabTheMonitor) {
    // One monitor at desktop position 100, 50 that is 4 pixels wide and 3 high, small enough to
    // compare pixel by pixel.
    const monitornodeinfo small = {nullptr, 100, 50, 4, 3};
    SetHeadlessMonitors(&small, 1);
    // The top bytes differ on purpose, from 0x00 to 0xFF, to show that the saved picture is opaque
    // whatever they held.
    const std::vector<uint32_t> screen = {0x00102030, 0x80FF0000, 0xFF00FF00, 0x000000FF,
                                          0x12345678, 0xFFFFFFFF, 0x01020304, 0x05060708,
                                          0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x15161718};
    SetHeadlessScreenPicture(0, 100, 50, 4, 3, screen);
    // The graphics library grabs through the display-record table the display library installs.
    ASSERT_EQ(InitDisplayRecords(), 0);
    SetCurrentDisplay(&display);
    SetPlatformOps(HeadlessPlatform.ops);
    std::string path = codectest::TempPath("desktop.png");
    ASSERT_EQ(Call(SaveSnapshot, {path.c_str(), 2, 1}), 0);
    codectest::picture saved = codectest::PillowDecode(path);
    ASSERT_EQ(saved.pixels.size(), screen.size());
    for (size_t i = 0; i < screen.size(); i++)
        EXPECT_EQ(saved.pixels[i], screen[i] | 0xFF000000u) << i;
    display.state = DISPSTATE_OPEN;
    // Relative to the monitor the window starts at column 101 - 100 = 1, row 51 - 50 = 1. The
    // border height is added to the height, so 2 x (1 + 1) pixels are grabbed: entries 5, 6, 9 and
    // 10 of the picture.
    display.x = 101, display.y = 51, display.width = 2, display.height = 1, display.borderheight = 1;
    ASSERT_EQ(Call(SaveSnapshot, {path.c_str(), 0, 1}), 0);
    saved = codectest::PillowDecode(path);
    EXPECT_EQ(saved.pixels, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFF020304u, 0xFF0E0F10u, 0xFF121314u}));
    // A window reaching past the monitor's edge cannot be grabbed.
    display.width = 4;
    // Columns 1 to 4 are wanted, but the monitor ends at column 3.
    EXPECT_EQ(Call(SaveSnapshot, {path.c_str(), 0, 1}), ERR_GRABSCREEN);
    // The fixture's TearDown does not undo the platform operations, the display records or the
    // headless monitors, so the test that set them up does it here.
    SetPlatformOps(nullptr);
    FreeDisplayRecords();
    ResetHeadlessScreens();
    SetHeadlessMonitors(nullptr, 0);
}

}  // namespace
}  // namespace qv
