#include "kernel/holds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/library/drawlibrary.h"
#include "draw/library/vectorgraphics.h"
#include "draw/paths/pathrender.h"
#include "draw/shapes/drawlib.h"
#include "draw/text/textlib.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "kernel/errorcodes.h"
#include "records/display.h"
#include "system/string/stringlib.h"
#include "tests/support/headlessdisplay.h"
#include "tests/support/scriptinoptions.h"

namespace qv {
namespace {

using calltest::value;
using scriptinoptions::scriptcall;
using scriptinoptions::scriptinfo;

class DrawHolds : public scriptinoptions::ScriptInOptionsTest<testdisplay::HeadlessDisplayTest> {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitDrawLibrary);
        InitLibrary(InitVectorGraphicsLibrary);
        InitLibrary(InitStringLibrary);
        InitLibrary(InitTextLibrary);
        ASSERT_EQ(OpenDefaultFont(vm), 0);
    }
    void TearDown() override {
        FreeTextLibrary(vm);
        FreeVectorGraphicsLibrary(vm);
        FreeDrawLibrary(vm);
        EXPECT_EQ(CountObjectHolds(), 0);
        HeadlessDisplayTest::TearDown();
    }
    void Clear() {
        displayarrayinfo *d = CurrentDisplay();
        FillBitMapRect(d->windowbitmap, 0, 0, 40, 30, 0);
        FillBitMapRect(d->displaybitmap, 0, 0, 40, 30, 0);
    }
    // The window's pixels that are not black.
    int Lit() {
        int n = 0;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                n += Pixel(x, y) != 0;
        return n;
    }
    // Clears the window, runs the command with its options table running calls, and checks the calls'
    // codes; the lit pixel count.
    int Drawn(const char *command, const std::vector<value> &args, const scriptcall &call, int code) {
        Clear();
        scriptinfo script;
        EXPECT_EQ(CallWithScript(command, args, value::Table({}), {call}, &script), 0);
        EXPECT_EQ(script.codes, std::vector<int>{code});
        return Lit();
    }
};

// DrawPath reads its options while it draws the path's stream: changing or freeing the path from there is
// refused, and the path drawn is the one found.
TEST_F(DrawHolds, DrawPathHoldsThePathItDraws) {
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 16, 12}), 0);
    Clear();
    ASSERT_EQ(Call("DrawPath", {1, 4, 4, 0xFF0000}), 0);
    const int expected = Lit();
    ASSERT_GT(expected, 0);
    for (const scriptcall &c :
         {scriptcall{"FreePath", {1}}, scriptcall{"ClearPath", {1}}, scriptcall{"LineTo", {1, 30, 30}},
          scriptcall{"TranslatePath", {1, 5, 5}}, scriptcall{"StartPath", {1}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Drawn("DrawPath", {1, 4, 4, 0xFF0000}, c, ERR_LOCKEDOBJ), expected);
    }
    EXPECT_EQ(Call("FreePath", {1}), 0);
    EXPECT_EQ(Call("FreePath", {1}), ERR_FINDPATH);
}

// A path, or a shape drawn as one, reads its options while it draws: the path layer made keeps the dashes
// in force when the command was called, whatever SetDash does in the options' script code.
TEST_F(DrawHolds, PathLayersKeepTheDashesInForceAtTheCall) {
    ASSERT_EQ(EnableDisplayLayers(CurrentDisplay()), 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 16, 12}), 0);
    ASSERT_EQ(Call("ForcePathUse", {1}), 0);
    struct row {
        scriptcall command;
        std::vector<double> dashes;  // of the layer made
    };
    // Box reads the options once itself before it draws the path: the script's dashes are in force then.
    const row rows[] = {{{"DrawPath", {1, 4, 4, 0xFF0000}}, {2, 3}},
                        {{"Box", {4, 4, 16, 12, 0xFF0000}}, {1, 7, 9}}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.command.name);
        ASSERT_EQ(Call("SetDash", {0, 2, 3}), 0);
        scriptinfo script;
        script.once = false;
        EXPECT_EQ(CallWithScript(r.command.name, r.command.args, value::Table({}),
                                 {{"SetDash", {0, 1, 7, 9}}}, &script),
                  0);
        EXPECT_GT(script.runs, 1);
        const qvLayer *top = CurrentOutput()->layers.last;
        ASSERT_NE(top, nullptr);
        const vectorstyleinfo &drawn = static_cast<const pathiteminfo *>(top->base->typedata)->style.vector;
        EXPECT_EQ(std::vector<double>(drawn.dashes, drawn.dashes + drawn.numdashes), r.dashes);
    }
}

// DisplayTextObject reads its options after it found the object: freeing or changing it from there is
// refused, and the object shown is the one found.
TEST_F(DrawHolds, DisplayTextObjectHoldsItsObject) {
    ASSERT_EQ(Call("CreateTextObject", {7, "Hold"}), 0);
    Clear();
    ASSERT_EQ(Call("DisplayTextObject", {7, 0, 0}), 0);
    const int expected = Lit();
    ASSERT_GT(expected, 0);
    for (const scriptcall &c : {scriptcall{"FreeTextObject", {7}}, scriptcall{"ScaleTextObject", {7, 40, 30}},
                                scriptcall{"RotateTextObject", {7, 90}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Drawn("DisplayTextObject", {7, 0, 0}, c, ERR_LOCKEDOBJ), expected);
    }
    EXPECT_EQ(Call("FreeTextObject", {7}), 0);
    EXPECT_EQ(Call("FreeTextObject", {7}), ERR_FINDTEXTOBJECT);
}

// OpenFont, and PathToBrush reading its list of paths, re-entered for their own number from the script code
// their tables run leave one object under it.
TEST_F(DrawHolds, CreatingCommandsReenteredForTheirIdLeaveOneObject) {
    scriptinfo font;
    EXPECT_EQ(CallWithScript("OpenFont", {1, ":::default_bitmap", 8}, value::Table({}),
                             {{"OpenFont", {1, ":::default_bitmap", 8}}}, &font),
              0);
    EXPECT_EQ(font.codes, std::vector<int>{ERR_LOCKEDOBJ});
    EXPECT_EQ(Call("CloseFont", {1}), 0);
    EXPECT_EQ(Call("CloseFont", {1}), ERR_FINDFONT2);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 16, 12}), 0);
    const value paths = value::Array({value::Table({{"id", 1}})});
    scriptinfo brush;
    EXPECT_EQ(CallWithScript("PathToBrush", {4}, paths, {{"PathToBrush", {4, paths}}}, &brush, 0), 0);
    EXPECT_EQ(brush.codes, std::vector<int>{ERR_LOCKEDOBJ});
    EXPECT_EQ(Call("FreeBrush", {4}), 0);
    EXPECT_EQ(Call("FreeBrush", {4}), ERR_FINDBRUSH);
}

}  // namespace
}  // namespace qv
