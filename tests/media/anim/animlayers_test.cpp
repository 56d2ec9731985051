// Anim layers through the layers library's commands on a headless display with layers on: CreateLayer's
// blank anims that live with their layer, and ModifyLayerFrames on the script's anims and the layers' own.
#include <gtest/gtest.h>

#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "display/records.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "graphics/layerops.h"
#include "graphics/library/gfxlib.h"
#include "graphics/primitives.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "images/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "media/anim/animlib.h"
#include "media/anim/animobjects.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "scene/layerstack.h"
#include "scene/library/layerslib.h"
#include "scene/sprite/spritelib.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class AnimLayers : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitGraphicsLibrary);
        InitLibrary(InitSpriteLibrary);
        InitLibrary(InitLayersLibrary);
        InitLibrary(InitAnimLibrary);
        SetPlatformOps(HeadlessPlatform.ops);
        InstallImageScaler();
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        ResetDefaultDisplayOptions();
        ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"width", 40}, {"height", 30}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        ASSERT_EQ(Call("EnableLayers", {}), 0);
    }
    void TearDown() override {
        FreeLayersLibrary(vm);
        FreeSpriteLibrary(vm);
        SetCurrentDisplay(nullptr);
        FreeBrushLibrary(vm);
        FreeDisplayLibrary(vm);
        FreeAnimLibrary(vm);
        SetPlatformOps(nullptr);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        CallTest::TearDown();
    }
    qvLayer *At(int32_t n) { return GetLayerByIndex(CurrentOutput(), n); }
    animinfo *Shown(int32_t n) {
        animinfo *a = nullptr;
        EXPECT_EQ(FindAnim(&At(n)->id, &a, FINDANIM_FREED), 0);
        return a;
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        return ReadBitMapPixel(CurrentDisplay()->windowbitmap, x, y, 0) & 0xFFFFFF;
    }
    // The script's anim 1: count 4 x 3 frames, frame k filled with colour k * 0x40.
    animinfo *ScriptAnim(int32_t count) {
        auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(count), 1));
        for (int32_t k = 0; k < count; k++) {
            EXPECT_EQ(MakeBlankFrame(4, 3, uint32_t(k) * 0x40, 0, 0, 0, &frames[k]), 0);
            frames[k].delay = -1;
        }
        qvidinfo id{1, nullptr};
        animinfo *a = nullptr;
        EXPECT_EQ(CreateAnimRecord(&id, 4, 3, frames, count, -1, 0, 0, 0, &a), 0);
        return a;
    }
    static void ShowFrame(qvLayer *layer, int32_t frame) {
        for (layeriteminfo *item : {layer->base, layer->unscaled, layer->current})
            if (item) item->frame = frame;
    }
};

TEST_F(AnimLayers, CreateLayerMakesABlankAnimThatGoesWithItsLayer) {
    ASSERT_EQ(
        Call("CreateLayer", {10, 5, 4, 3, value::Table({{"frames", 3}, {"color", 0x00FF00}, {"mask", 1}})}),
        0);
    ASSERT_EQ(At(1)->type, LAYER_ANIM);
    animinfo *a = Shown(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->framecount, 3);
    EXPECT_EQ(a->delayedfree, 1);  // the script cannot reach it
    EXPECT_EQ(a->transparency, BLANK_TRANSPARENT);
    EXPECT_NE(a->frames[2].mask, nullptr);
    EXPECT_EQ(GetAnimFrameDelay(a, 2), 0);
    EXPECT_EQ(Pixel(11, 6), 0x00FF00u);
    EXPECT_EQ(Pixel(14, 6), 0u);
    // The layer's own anim changes in place.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, 2}), 0);
    EXPECT_EQ(Shown(1), a);
    EXPECT_EQ(a->framecount, 5);
    EXPECT_EQ(Call("ModifyLayerFrames", {1, -5}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(AnimList, nullptr);
    // A clear alpha plane shows nothing.
    ASSERT_EQ(
        Call("CreateLayer",
             {0, 0, 4, 3, value::Table({{"frames", 1}, {"alphachannel", 1}, {"clear", 1}, {"color", 0xFF}})}),
        0);
    EXPECT_EQ(Shown(1)->transparency, -1);
    EXPECT_EQ(Pixel(1, 1), 0u);
}

TEST_F(AnimLayers, ModifyLayerFramesGivesTheLayerACopyOfTheScriptsAnim) {
    animinfo *script = ScriptAnim(2);
    ASSERT_EQ(InsertAnimLayer(vm, &script->header.id, 0, 0, 0), 0);
    ShowFrame(At(1), 1);
    // One frame in front: the layer's copy grows, the script's anim does not, and the layer still shows
    // the frame it showed.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, 1, 1}), 0);
    animinfo *copy = Shown(1);
    ASSERT_NE(copy, script);
    EXPECT_EQ(copy->delayedfree, 1);
    EXPECT_EQ(copy->framecount, 3);
    EXPECT_EQ(script->framecount, 2);
    EXPECT_EQ(At(1)->base->frame, 2);
    EXPECT_EQ(At(1)->current->frame, 2);
    // Removing the shown frame falls back to the first.
    ASSERT_EQ(Call("ModifyLayerFrames", {1, -1, 3}), 0);
    EXPECT_EQ(Shown(1), copy);
    EXPECT_EQ(At(1)->base->frame, 0);
    EXPECT_EQ(Call("ModifyLayerFrames", {1, 0}), ERR_WRONGUSAGE);
    qvidinfo one{1, nullptr};
    ASSERT_EQ(DisposeAnim(vm, &one, 1), 0);
    EXPECT_EQ(AnimList, copy);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(AnimList, nullptr);
}

// Every allocation of CreateLayer's anim layer failing in turn leaves neither an anim nor a layer.
TEST_F(AnimLayers, AFailedAnimLayerLeavesNothing) {
    for (long n = 0;; n++) {
        FailAllocationAfter(n);
        const int error =
            Call("CreateLayer", {0, 0, 4, 3, value::Table({{"frames", 2}, {"alphachannel", 1}})});
        FailAllocationAfter(-1);
        if (!error) break;
        EXPECT_EQ(AnimList, nullptr) << n;
        EXPECT_EQ(CountLayers(CurrentOutput()), 0) << n;
        ASSERT_LT(n, 300);
    }
    EXPECT_EQ(CountLayers(CurrentOutput()), 1);
}

}  // namespace
}  // namespace qv
