#include "kernel/holds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/loaders/imagecache.h"
#include "images/iconcommands.h"
#include "kernel/errorcodes.h"
#include "media/anim/library/animlib.h"
#include "tests/support/headlessdisplay.h"
#include "tests/support/scriptinoptions.h"

namespace qv {
namespace {

using calltest::value;
using scriptinoptions::scriptcall;
using scriptinoptions::scriptinfo;

class PictureHolds : public scriptinoptions::ScriptInOptionsTest<testdisplay::HeadlessDisplayTest> {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitIconLibrary);
        InitLibrary(InitAnimLibrary);
        char pattern[] = "/tmp/qvholdsXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Brush 1: red, 8 x 8; anim 2: two 4 x 4 frames cut from green brush 9; BGPic 3: blue, 6 x 6.
        ASSERT_EQ(Call("CreateBrush", {1, 8, 8, 0xFF0000}), 0);
        ASSERT_EQ(Call("CreateBrush", {9, 8, 4, 0x00FF00}), 0);
        ASSERT_EQ(Call("CreateAnim", {2, 9, 4, 4, 2, 2}), 0);
        ASSERT_EQ(Call("CreateBGPic", {3, 6, 6, 0x0000FF}), 0);
        ASSERT_EQ(Call("CreateBrush", {10, 40, 30, 0x123456}), 0);
    }
    void TearDown() override {
        FreeAnimLibrary(vm);
        FreeIconLibrary(vm);
        FreeImageCache();
        std::system(("rm -rf " + dir).c_str());
        EXPECT_EQ(CountObjectHolds(), 0);
        HeadlessDisplayTest::TearDown();
    }
    std::string File(const std::string &name) const { return dir + "/" + name; }

    std::string dir;
};

// A command showing an object reads its options after it found the object: freeing or replacing the
// object from there is refused, and the command shows what it found.
TEST_F(PictureHolds, ShowingCommandsHoldTheirObjectWhileOptionsRunScript) {
    struct row {
        const char *command;
        std::vector<value> args;
        scriptcall call;
        uint32_t shown;  // at 0, 0 afterwards
        value fields = value::Table({});
    };
    const row rows[] = {
        {"DisplayBrush", {1, 0, 0}, {"FreeBrush", {1}}, 0xFF0000},
        {"DisplayBrush", {1, 0, 0}, {"ScaleBrush", {1, 200, 200}}, 0xFF0000},
        {"DisplayBrushPart", {1, 0, 0, 0, 0, 4, 4}, {"FreeBrush", {1}}, 0xFF0000},
        {"DisplayBrushPart", {1, 0, 0, 0, 0, 4, 4}, {"ScaleBrush", {1, 200, 200}}, 0xFF0000},
        {"DisplayAnimFrame", {2, 0, 0, 1}, {"FreeAnim", {2}}, 0x00FF00},
        // "layers" is read before the BGPic is found: the script code runs at the display options.
        {"DisplayBGPicPart",
         {3, 0, 0, 4, 4, 0, 0},
         {"FreeBGPic", {3}},
         0x0000FF,
         value::Table({{"layers", 0}})},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.command) + " with " + r.call.name);
        ASSERT_EQ(Call("DisplayBrush", {10, 0, 0}), 0);
        scriptinfo script;
        EXPECT_EQ(CallWithScript(r.command, r.args, r.fields, {r.call}, &script), 0);
        EXPECT_EQ(script.runs, 1);
        EXPECT_EQ(script.codes, std::vector<int>{ERR_LOCKEDOBJ});
        EXPECT_EQ(Pixel(0, 0), r.shown);
        EXPECT_EQ(Pixel(3, 3), r.shown);
    }
    // Every object is still there, unchanged, and goes when freed.
    ASSERT_EQ(Call("DisplayBrush", {1, 10, 10}), 0);
    EXPECT_EQ(Pixel(17, 17), 0xFF0000u);
    EXPECT_EQ(Pixel(18, 18), 0x123456u);
    for (const scriptcall &c :
         {scriptcall{"FreeBrush", {1}}, scriptcall{"FreeAnim", {2}}, scriptcall{"FreeBGPic", {3}}})
        EXPECT_EQ(Call(c.name, c.args), 0) << c.name;
}

// CopyBrush reads its options after it found the source: the source stays while they run script code.
TEST_F(PictureHolds, CopyBrushHoldsItsSource) {
    scriptinfo script;
    EXPECT_EQ(CallWithScript("CopyBrush", {1, 5}, value::Table({}), {{"FreeBrush", {1}}}, &script), 0);
    EXPECT_EQ(script.codes, std::vector<int>{ERR_LOCKEDOBJ});
    ASSERT_EQ(Call("DisplayBrush", {5, 0, 0}), 0);
    EXPECT_EQ(Pixel(7, 7), 0xFF0000u);
    EXPECT_EQ(Call("FreeBrush", {1}), 0);
    EXPECT_EQ(Call("FreeBrush", {5}), 0);
}

// The icon AddIconImage adds to stays while the entry's fields run script code.
TEST_F(PictureHolds, AddIconImageHoldsTheIcon) {
    ASSERT_EQ(Call("CreateIcon", {8, value::Array({value::Table({{"image", 9}})})}), 0);
    scriptinfo script;
    EXPECT_EQ(CallWithScript("AddIconImage", {8}, value::Table({{"image", 1}}),
                             {{"FreeIcon", {8}}, {"RemoveIconImage", {8, 1}}}, &script),
              0);
    EXPECT_EQ(script.codes, (std::vector<int>{ERR_LOCKEDOBJ, ERR_LOCKEDOBJ}));
    EXPECT_EQ(Call("RemoveIconImage", {8, 1}), 0);
    EXPECT_EQ(Call("FreeIcon", {8}), 0);
    EXPECT_EQ(Call("FreeIcon", {8}), ERR_FINDICON);
}

// A command making an object under a number, run again from its own options' script code for the same
// number, leaves one object under it: the inner one is refused.
TEST_F(PictureHolds, CreatingCommandsReenteredForTheirIdLeaveOneObject) {
    ASSERT_EQ(Call("SaveBrush", {1, File("one.bmp")}), 0);
    const std::string file = File("one.bmp");
    const value entry = value::Table({{"image", 1}});
    struct row {
        const char *command;
        std::vector<value> args;  // before the options table
        value fields;
        scriptcall call;
        const char *freer;
        int missing;
    };
    const row rows[] = {
        {"LoadBrush", {4, file}, value::Table({}), {"LoadBrush", {4, file}}, "FreeBrush", ERR_FINDBRUSH},
        {"CopyBrush", {1, 4}, value::Table({}), {"CopyBrush", {1, 4}}, "FreeBrush", ERR_FINDBRUSH},
        {"CopyBrush", {1, 4}, value::Table({}), {"LoadBrush", {4, file}}, "FreeBrush", ERR_FINDBRUSH},
        {"LoadBGPic", {4, file}, value::Table({}), {"LoadBGPic", {4, file}}, "FreeBGPic", ERR_FINDBGPIC},
        {"LoadBGPic", {4, file}, value::Table({}), {"CreateBGPic", {4, 5, 5}}, "FreeBGPic", ERR_FINDBGPIC},
        {"LoadIcon",
         {4, file},
         value::Table({}),
         {"CreateIcon", {4, value::Array({entry})}},
         "FreeIcon",
         ERR_FINDICON},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.command) + " with " + r.call.name);
        scriptinfo script;
        const int code = CallWithScript(r.command, r.args, r.fields, {r.call}, &script);
        // An icon file of this picture is not one: the outer load fails after the options, and nothing is
        // left under the number either.
        const bool made = std::string(r.command) != "LoadIcon";
        if (made) {
            EXPECT_EQ(code, 0);
        }
        EXPECT_EQ(script.codes, std::vector<int>{ERR_LOCKEDOBJ});
        if (made) {
            EXPECT_EQ(Call(r.freer, {4}), 0);
        }
        EXPECT_EQ(Call(r.freer, {4}), r.missing);
    }
    // CreateIcon's entries run script code as well.
    scriptinfo script;
    EXPECT_EQ(CallWithScript("CreateIcon", {4}, value::Array({entry}),
                             {{"CreateIcon", {4, value::Array({value::Table({{"image", 9}})})}}}, &script, 0),
              0);
    EXPECT_EQ(script.codes, std::vector<int>{ERR_LOCKEDOBJ});
    EXPECT_EQ(Call("FreeIcon", {4}), 0);
    EXPECT_EQ(Call("FreeIcon", {4}), ERR_FINDICON);
}

}  // namespace
}  // namespace qv
