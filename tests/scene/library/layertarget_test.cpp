// Layers as drawing targets (SelectLayer, and SelectMask with the layer type): what is drawn shows in the
// layer once the selection ends, while other layers and the script's objects keep their pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "draw/library/drawlibrary.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "images/bgpic.h"
#include "images/brush.h"
#include "images/displayobject.h"
#include "kernel/errorcodes.h"
#include "records/display.h"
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
    // BGPic number n of 8 x 6 in green with an opaque alpha channel.
    void GreenBGPic(int32_t n) {
        bitmapinfo *bitmap = AllocPixelBitMap(8, 6, 0, nullptr);
        bitmapinfo *alpha = AllocAlphaBitMap(8, 6, 0, nullptr, 0);
        FillBitMapRect(bitmap, 0, 0, 8, 6, 0x00FF00);
        FillAlphaRect(alpha, 0, 0, 8, 6, 255);
        qvidinfo id{n, nullptr};
        ASSERT_EQ(AddBGPic(&id, 0, 8, 6, 0, nullptr, bitmap, nullptr, -1, nullptr, alpha, nullptr, nullptr),
                  0);
    }
    // Pixel 1, 1 of layer 1 made invisible through the layer's mask.
    void CutPixelOfLayer1() {
        ASSERT_EQ(Call("SelectMask", {1, LAYERTYPE}), 0);
        ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
        ASSERT_EQ(Call("Plot", {1, 1}), 0);
        ASSERT_EQ(Call("SetMaskMode", {MASKVISIBLE}), 0);
        ASSERT_EQ(Call("EndSelect", {}), 0);
    }
    std::vector<uint32_t> Screen() {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                out.push_back(Pixel(x, y));
        return out;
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

// A selected layer removed while selected, whose record memory then comes back as a new layer at the same
// position (as the allocator may give it), is not taken for the selected one: drawing finds no layer, and
// the new layer keeps its picture. The sanitizer build's allocator never hands freed memory back, so the
// new record is stood in for by giving the selected record another layer's serial.
TEST_F(LayerTargets, ANewLayerInAFreedLayersMemoryIsNotTheSelectedOne) {
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 10, 0}), 0);
    const uint64_t other = At(2)->serial;
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    At(1)->serial = other + 1000;
    EXPECT_EQ(Call("Box", {0, 0, 2, 2, 0x0000FF}), ERR_LAYERRANGE);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(Pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(10, 0), 0xFF0000u);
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
    const std::vector<uint32_t> before = Screen();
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
    CutPixelOfLayer1();
    EXPECT_EQ(Pixel(1, 1), ground);
    EXPECT_EQ(Pixel(2, 2), 0xFF0000u);
    brushinfo *script = nullptr;
    qvidinfo id{1, nullptr};
    ASSERT_EQ(FindBrushRecord(vm, &id, &script, 0), 0);
    EXPECT_EQ(script->mask, nullptr);
}

// A redraw of the display while a layer's mask is selected composes the layers into the display's bitmap:
// that is no drawing into the mask, which keeps what was drawn into it (an opaque layer over the spot is
// composed after it).
TEST_F(LayerTargets, ARedrawDuringAMaskSelectionLeavesTheMaskAlone) {
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("SelectMask", {1, LAYERTYPE}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKINVISIBLE}), 0);
    ASSERT_EQ(Call("Plot", {1, 1}), 0);
    ASSERT_EQ(Call("SetMaskMode", {MASKVISIBLE}), 0);
    RefreshDisplayRect(vm, CurrentDisplay(), 0, 0, 40, 30);
    EXPECT_EQ(One("ReadPixel", {1, 1}), value(0));
    ASSERT_EQ(Call("EndSelect", {}), 0);
}

// A BGPic-part layer drawn in mask mode: the alpha plane its picture sets shared goes from all of them, so
// a redraw during the selection and a change of the display's BGPic before its end meet no freed plane.
TEST_F(LayerTargets, BGPicPartLayersLetGoOfTheirReplacedPlane) {
    GreenBGPic(5);
    qvidinfo five{5, nullptr};
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &five, nullptr, 0, 0, 0, 0, 0, 8, 6, 0, 0, 0), 0);
    CutPixelOfLayer1();
    EXPECT_EQ(Pixel(1, 1), ground);
    EXPECT_EQ(Pixel(2, 2), 0x00FF00u);

    GreenBGPic(6);
    qvidinfo six{6, nullptr};
    ASSERT_EQ(DisplayObject(vm, SHOW_BGPICPART, &six, nullptr, 0, 0, 0, 0, 20, 8, 6, 0, 0, 0), 0);
    ASSERT_EQ(Call("SelectMask", {2, LAYERTYPE}), 0);
    ASSERT_EQ(Call("Plot", {3, 3}), 0);
    RefreshDisplayRect(vm, CurrentDisplay(), 0, 0, 40, 30);
    GreenBGPic(7);
    ASSERT_EQ(Call("SetDisplayAttributes", {value::Table({{"bgpic", 7}})}), 0);
    EXPECT_EQ(CurrentDisplay()->outputkind, OUTPUT_DISPLAY);
}

// A BGPic with an alpha channel drawn into in mask mode keeps no freed plane in its other sets.
TEST_F(LayerTargets, ABGPicDrawnInMaskModeIsFreedCleanly) {
    GreenBGPic(5);
    ASSERT_EQ(Call("SelectMask", {5, 1}), 0);
    ASSERT_EQ(Call("Plot", {1, 1}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    qvidinfo five{5, nullptr};
    EXPECT_EQ(DeleteBGPic(vm, &five, 1), 0);
}

// Selecting a turned shape layer makes it a brush layer of its untransformed picture, turned again: it
// still shows turned (the turned picture may round a pixel differently from the turned outline).
TEST_F(LayerTargets, ATurnedShapeLayerStaysTurned) {
    ASSERT_EQ(Call("Box", {10, 10, 12, 4, 0x00FF00}), 0);
    ASSERT_EQ(Call("RotateLayer", {1, 90}), 0);
    // The box of the green pixels: x0, y0, x1, y1.
    auto extent = [this] {
        std::vector<int32_t> e{40, 30, -1, -1};
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                if (Pixel(x, y) == 0x00FF00u)
                    e = {std::min(e[0], x), std::min(e[1], y), std::max(e[2], x), std::max(e[3], y)};
        return e;
    };
    const std::vector<int32_t> before = extent();
    ASSERT_LT(before[2] - before[0], before[3] - before[1]);
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    RefreshDisplayRect(vm, CurrentDisplay(), 0, 0, 40, 30);
    const std::vector<int32_t> after = extent();
    for (size_t i = 0; i < 4; i++)
        EXPECT_NEAR(after[i], before[i], 1) << i;
}

// The private copy a layer takes of a brush the script freed leaves no orphaned record behind.
TEST_F(LayerTargets, TheCopiedFreedBrushGoes) {
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    qvidinfo one{1, nullptr};
    ASSERT_EQ(DeleteBrush(vm, &one, 1), 0);
    ASSERT_EQ(Call("SelectLayer", {1}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    int32_t records = 0;
    for (const brushinfo *b = BrushList; b; b = b->next)
        records++;
    EXPECT_EQ(records, 1);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
}

}  // namespace
}  // namespace qv
