#include "kernel/holds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "draw/library/drawlibrary.h"
#include "graphics/displayrecords.h"
#include "graphics/layerrecords.h"
#include "graphics/loaders/imagecache.h"
#include "kernel/errorcodes.h"
#include "media/anim/library/animlib.h"
#include "scene/library/layerslib.h"
#include "tests/support/headlessdisplay.h"
#include "tests/support/scriptinoptions.h"

namespace qv {
namespace {

using calltest::value;
using scriptinoptions::scriptcall;
using scriptinoptions::scriptinfo;

constexpr int32_t BRUSHTYPE = 3;

class SceneHolds : public scriptinoptions::ScriptInOptionsTest<testdisplay::HeadlessDisplayTest> {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitDrawLibrary);
        InitLibrary(InitLayersLibrary);
        InitLibrary(InitAnimLibrary);
        ASSERT_EQ(Call("EnableLayers", {}), 0);
        // Brush layers 1 and 2: red and green, 4 x 4, at x = 0 and 10.
        ASSERT_EQ(Call("CreateBrush", {1, 4, 4, 0xFF0000}), 0);
        ASSERT_EQ(Call("CreateBrush", {2, 4, 4, 0x00FF00}), 0);
        ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
        ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 2, 10, 0}), 0);
    }
    void TearDown() override {
        FreeAnimLibrary(vm);
        FreeLayersLibrary(vm);
        FreeDrawLibrary(vm);
        FreeImageCache();
        EXPECT_EQ(CountObjectHolds(), 0);
        HeadlessDisplayTest::TearDown();
    }
    int32_t LayerCount() {
        int32_t n = 0;
        for (const qvLayer *l = CurrentOutput()->layers.first; l; l = l->next)
            n++;
        return n;
    }
};

// The style engine reads a layer's table after it found the layer: the layers stay while the table's
// metamethods run script code, and the style is applied to them.
TEST_F(SceneHolds, StyleCommandsHoldTheLayersTheyStyle) {
    struct row {
        const char *command;
        std::vector<value> args;
        scriptcall call;
        int code;
    };
    const row rows[] = {
        {"SetLayerStyle", {1}, {"RemoveLayers", {}}, ERR_LOCKEDOBJ},
        {"SetLayerStyle", {1}, {"FreeLayers", {}}, ERR_LOCKEDOBJ},
        {"SetLayerStyle", {1}, {"RemoveLayer", {1}}, ERR_LOCKEDOBJ},
        {"SetLayerStyle",
         {1},
         {"SetLayerStyle", {1, value::Table({{"type", BRUSHTYPE}, {"id", 2}})}},
         ERR_LOCKEDOBJ},
        {"SetLayerFilter", {1}, {"RemoveLayers", {}}, ERR_LOCKEDOBJ},
        {"SetLayerFilter", {1}, {"Undo", {BRUSHTYPE, 1}}, ERR_LOCKEDOBJ},
        // The other layer is not held.
        {"SetLayerStyle", {1}, {"RemoveLayer", {2}}, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.command) + " with " + r.call.name);
        scriptinfo script;
        EXPECT_EQ(CallWithScript(r.command, r.args, value::Table({}), {r.call}, &script), 0);
        EXPECT_EQ(script.codes, std::vector<int>{r.code});
        EXPECT_EQ(LayerCount(), r.code ? 2 : 1);
        if (!r.code) {
            ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 2, 10, 0}), 0);
        }
    }
    // The layers still show their brushes, and go when asked to.
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(13, 3), 0x00FF00u);
    EXPECT_EQ(Call("RemoveLayers", {}), 0);
    EXPECT_EQ(LayerCount(), 0);
}

// LoadSprite re-entered for its own number from its options' script code leaves one sprite under it.
TEST_F(SceneHolds, LoadSpriteReenteredForItsIdLeavesOneSprite) {
    char pattern[] = "/tmp/qvspriteholdXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string file = std::string(pattern) + "/one.bmp";
    ASSERT_EQ(Call("SaveBrush", {1, file}), 0);
    scriptinfo script;
    EXPECT_EQ(CallWithScript("LoadSprite", {4, file}, value::Table({}), {{"LoadSprite", {4, file}}}, &script),
              0);
    EXPECT_EQ(script.codes, std::vector<int>{ERR_LOCKEDOBJ});
    EXPECT_EQ(Call("FreeSprite", {4}), 0);
    EXPECT_EQ(Call("FreeSprite", {4}), ERR_FINDSPRITE);
    std::system(("rm -rf " + std::string(pattern)).c_str());
}

}  // namespace
}  // namespace qv
