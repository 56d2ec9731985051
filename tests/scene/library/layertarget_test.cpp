// Layers as drawing targets (SelectLayer, and SelectMask with the layer type): what is drawn shows in the
// layer once the selection ends, while other layers and the script's objects keep their pictures.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "display/records.h"
#include "draw/library/drawlibrary.h"
#include "graphics/displayrecords.h"
#include "graphics/planes.h"
#include "images/brush.h"
#include "kernel/errorcodes.h"
#include "scene/layerstack.h"
#include "scene/library/layerslib.h"
#include "tests/support/headlessdisplay.h"

namespace qv {
namespace {

using calltest::value;

constexpr int32_t BRUSHTYPE = 3, LAYERTYPE = 22;

class LayerTargets : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitDrawLibrary);
        InitLibrary(InitLayersLibrary);
        ASSERT_EQ(Call("EnableLayers", {}), 0);
        qvidinfo id{1, nullptr};
        ASSERT_EQ(CreateBlankBrush(&id, 4, 4, 0xFF0000, 0, nullptr, nullptr), 0);
        ground = Pixel(39, 29);
    }
    void TearDown() override {
        FreeLayersLibrary(vm);
        FreeDrawLibrary(vm);
        HeadlessDisplayTest::TearDown();
    }
    // The n-th layer of the shown BGPic (the output is the selection while one lasts).
    qvLayer *At(int32_t n) { return GetLayerByIndex(CurrentDisplay()->shownbgpic, n); }
    // The pixel of brush 1 as the script sees it.
    value BrushPixel(int32_t x, int32_t y) {
        EXPECT_EQ(Call("SelectBrush", {1}), 0);
        const value v = One("ReadPixel", {x, y});
        EXPECT_EQ(Call("EndSelect", {}), 0);
        return v;
    }
    uint32_t ground = 0;
};

TEST_F(LayerTargets, DrawingIntoABrushLayerLeavesItsSharersAndTheBrushAlone) {
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 10, 0}), 0);
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    // The selection draws in the layer's coordinates and nothing shows until it ends.
    ASSERT_EQ(Call("Box", {0, 0, 2, 2, 0x0000FF}), 0);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    for (auto [x, y, want] : {std::tuple{0, 0, 0x0000FFu},
                              {1, 1, 0x0000FFu},
                              {3, 3, 0xFF0000u},
                              {10, 0, 0xFF0000u},
                              {11, 1, 0xFF0000u}})
        EXPECT_EQ(Pixel(x, y), want) << x << "," << y;
    EXPECT_EQ(BrushPixel(0, 0), value(0xFF0000));
    // The layer keeps its own picture: a second selection draws on it without another copy.
    const qvidinfo own = At(1)->id;
    EXPECT_NE(own.handle, nullptr);
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    ASSERT_EQ(Call("Box", {2, 2, 2, 2, 0x00FF00}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(At(1)->id.handle, own.handle);
    EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(3, 3), 0x00FF00u);
    EXPECT_EQ(Pixel(13, 3), 0xFF0000u);
}

// A scaled layer is made again from what was drawn into it.
TEST_F(LayerTargets, ATransformedLayerShowsTheDrawingTransformed) {
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"width", 8}, {"height", 8}})}), 0);
    ASSERT_EQ(Pixel(7, 7), 0xFF0000u);
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    ASSERT_EQ(Call("Box", {2, 2, 2, 2, 0x0000FF}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    for (auto [x, y, want] : {std::tuple{3, 3, 0xFF0000u}, {4, 4, 0x0000FFu}, {7, 7, 0x0000FFu}, {8, 8, 0}})
        EXPECT_EQ(Pixel(x, y), want ? want : ground) << x << "," << y;
}

TEST_F(LayerTargets, ARenderedLayerBecomesABrushLayerOfItsPicture) {
    ASSERT_EQ(Call("Box", {5, 5, 6, 4, 0x00FF00}), 0);
    ASSERT_NE(At(1)->type, LAYER_BRUSH);
    std::vector<uint32_t> before;
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++)
            before.push_back(Pixel(x, y));
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    EXPECT_EQ(At(1)->type, LAYER_BRUSH);
    ASSERT_EQ(Call("Plot", {5, 3}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    // Pen colour over the green box at its sixth column, fourth row; everything else as it was.
    const uint32_t pen = Pixel(10, 8);
    EXPECT_NE(pen, 0x00FF00u);
    for (int32_t y = 0; y < 30; y++) {
        for (int32_t x = 0; x < 40; x++) {
            if (x != 10 || y != 8) {
                ASSERT_EQ(Pixel(x, y), before[size_t(y * 40 + x)]) << x << "," << y;
            }
        }
    }
}

TEST_F(LayerTargets, AnimLayersAreDrawnFrameByFrame) {
    ASSERT_EQ(Call("CreateLayer", {0, 0, 4, 4, value::Table({{"frames", 2}, {"color", 0xFF0000}})}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 10, 0}), 0);
    struct errorcase {
        std::vector<value> args;
        int error;
    } cases[] = {{{1}, ERR_MISSINGPARAMTR},
                 {{1, 0, 3}, ERR_ANIMFRAME},
                 {{2, 0, 1}, ERR_NOANMLAYER},
                 {{9}, ERR_LAYERRANGE}};
    for (const errorcase &c : cases)
        EXPECT_EQ(Call("SelectLayer", c.args), c.error) << c.args.size();
    // A failed selection leaves the display drawing to itself.
    EXPECT_EQ(CurrentDisplay()->outputkind, OUTPUT_DISPLAY);

    // The frame not shown changes nothing on screen; the shown one does.
    ASSERT_EQ(Call("SelectLayer", {1, 0, 2}), 0);
    ASSERT_EQ(Call("Box", {0, 0, 4, 4, 0x00FF00}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    ASSERT_EQ(Call("SelectLayer", {1, 0, 1}), 0);
    ASSERT_EQ(Call("Box", {0, 0, 2, 2, 0x0000FF}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(3, 3), 0xFF0000u);
}

TEST_F(LayerTargets, MaskDrawingCutsTheLayerNotTheBrush) {
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("SelectMask", {1, LAYERTYPE}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
    ASSERT_EQ(Call("Plot", {1, 1}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKVISIBLE}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(Pixel(1, 1), ground);
    EXPECT_EQ(Pixel(2, 2), 0xFF0000u);
    brushinfo *script = nullptr;
    qvidinfo id{1, nullptr};
    ASSERT_EQ(FindBrushRecord(vm, &id, &script, 0), 0);
    EXPECT_EQ(script->mask, nullptr);
}

}  // namespace
}  // namespace qv
