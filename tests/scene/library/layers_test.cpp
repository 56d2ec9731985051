// The layers library through its commands, as a script calls them, on a headless display with layers on:
// the stack order, the style engine's keys and errors, collision tests and the argument gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "draw/library/drawlibrary.h"
#include "draw/library/vectorgraphics.h"
#include "draw/text/textlayers.h"
#include "draw/text/textlib.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/library/gfxlib.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/animrecord.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "media/anim/library/animlib.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "records/display.h"
#include "scene/layerstack.h"
#include "scene/library/layerslib.h"
#include "scene/sprite/spritelib.h"
#include "system/string/stringlib.h"
#include "tests/support/calltest.h"
#include "tests/support/headlessdisplay.h"

namespace qv {
namespace {

using calltest::value;

constexpr int32_t BRUSHTYPE = 3;

class Layers : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitDrawLibrary);
        InitLibrary(InitLayersLibrary);
        ASSERT_EQ(Call("EnableLayers", {}), 0);
        // Brushes 1 .. 3: 4 x 4 in red, green and blue.
        for (int32_t i = 0; i < 3; i++)
            Brush(i + 1, 4, 4, std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}[i], 0);
    }
    void TearDown() override {
        FreeLayersLibrary(vm);
        FreeDrawLibrary(vm);
        HeadlessDisplayTest::TearDown();
    }

    brushinfo *Brush(int32_t id, int32_t w, int32_t h, uint32_t colour, int32_t flags) {
        qvidinfo i{id, nullptr};
        brushinfo *b = nullptr;
        EXPECT_EQ(CreateBlankBrush(&i, w, h, colour, flags, nullptr, &b), 0);
        return b;
    }
    // Brushes 1, 2, 3 as layers from the bottom at x = 0, 10, 20.
    void ThreeLayers() {
        for (int32_t i = 1; i <= 3; i++)
            ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, i, (i - 1) * 10, 0}), 0);
    }
    bgpicinfo *Stack() { return CurrentOutput(); }
    qvLayer *At(int32_t n) { return GetLayerByIndex(Stack(), n); }
    // The brush ids of the layers, bottom first.
    std::vector<int32_t> Order() {
        std::vector<int32_t> out;
        for (const qvLayer *l = Stack()->layers.first; l; l = l->next)
            out.push_back(l->id.number);
        return out;
    }
    // A field of the table GetLayerStyle gives for the layer.
    double StyleNumber(value layer, const char *key) {
        EXPECT_EQ(CallKeep("GetLayerStyle", {layer}), 0);
        const double n = FieldNumber(1, key);
        SetStackTop(vm, 0);
        return n;
    }
    // The table GetLayerStyle gives for layer n kept as the global "saved"; applied to layer n.
    void SaveStyle(int32_t n) {
        ASSERT_EQ(CallKeep("GetLayerStyle", {n}), 0);
        PushString(vm, "saved");
        PushStackValue(vm, 1);
        SetTableValue(vm, VM_GLOBALS_INDEX);
        SetStackTop(vm, 0);
    }
    int ApplySaved(int32_t n) {
        return CallCommand(
            "SetLayerStyle",
            [&] {
                PushNumber(vm, n);
                PushString(vm, "saved");
                GetTableValue(vm, VM_GLOBALS_INDEX);
                return 2;
            },
            0);
    }
    // The box of the displayed pixels other than ground: left, top, width and height.
    std::vector<int32_t> PictureBox(uint32_t ground) {
        int32_t left = 40, top = 30, right = 0, bottom = 0;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                if (Pixel(x, y) != ground)
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x + 1),
                    bottom = std::max(bottom, y + 1);
        return {left, top, right - left, bottom - top};
    }
    // The displayed pixels, then the numeric fields of layer n's style table.
    std::vector<double> Snapshot(int32_t n, const std::vector<const char *> &keys) {
        std::vector<double> out;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                out.push_back(Pixel(x, y));
        EXPECT_EQ(CallKeep("GetLayerStyle", {n}), 0);
        for (const char *key : keys)
            out.push_back(FieldNumber(1, key));
        SetStackTop(vm, 0);
        return out;
    }
};

TEST_F(Layers, RestackingCommandsKeepTheOtherLayersInOrder) {
    struct stackcase {
        const char *command;
        std::vector<value> args;
        int error;
        std::vector<int32_t> want;
    } cases[] = {
        {"SwapLayers", {2, 2}, ERR_WRONGUSAGE, {1, 2, 3}},
        {"SwapLayers", {1, 2}, 0, {2, 1, 3}},
        {"SwapLayers", {3, 2}, 0, {1, 3, 2}},
        {"SwapLayers", {1, 3}, 0, {3, 2, 1}},
        {"SetLayerZPos", {1, 0}, 0, {2, 3, 1}},
        {"SetLayerZPos", {1, 9}, 0, {2, 3, 1}},
        {"SetLayerZPos", {3, 1}, 0, {3, 1, 2}},
        {"SetLayerZPos", {2, 2}, ERR_WRONGUSAGE, {1, 2, 3}},
        {"SetLayerZPos", {1, -1}, ERR_WRONGUSAGE, {1, 2, 3}},
        {"LayerToFront", {1}, 0, {3, 2, 1}},
        {"LayerToFront", {1, 0}, 0, {2, 3, 1}},
        {"LayerToFront", {3}, 0, {1, 2, 3}},
        {"LayerToBack", {3}, 0, {3, 2, 1}},
        {"LayerToBack", {3, 0}, 0, {3, 1, 2}},
        {"LayerToBack", {4}, ERR_LAYERRANGE, {1, 2, 3}},
    };
    for (const stackcase &c : cases) {
        ThreeLayers();
        EXPECT_EQ(Call(c.command, c.args), c.error) << c.command;
        EXPECT_EQ(Order(), c.want) << c.command;
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
}

TEST_F(Layers, InsertPositionsAndTheirErrors) {
    struct insertcase {
        int32_t position;
        int error;
        std::vector<int32_t> want;
    } cases[] = {
        {0, 0, {1, 2, 3, 1}}, {99, 0, {1, 2, 3, 1}}, {1, 0, {1, 1, 2, 3}}, {-1, ERR_INVINSERT, {1, 2, 3}}};
    for (const insertcase &c : cases) {
        ThreeLayers();
        EXPECT_EQ(Call("InsertLayer", {c.position, BRUSHTYPE, 1, 30, 20}), c.error) << c.position;
        EXPECT_EQ(Order(), c.want) << c.position;
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
    EXPECT_EQ(Call("InsertLayer", {0, 99, 1, 0, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 9, 0, 0}), ERR_FINDBRUSH);
    // Shown at once: the top layer covers the layer below at 30, 20.
    ThreeLayers();
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 3, 30, 20}), 0);
    EXPECT_EQ(Pixel(31, 21), 0x0000FFu);
}

TEST_F(Layers, ShowHideNameAndHitTest) {
    ThreeLayers();
    // Hidden with an ignored second argument, the layer keeps its place and is still hit.
    ASSERT_EQ(Call("HideLayer", {2, 77}), 0);
    EXPECT_EQ(At(2)->hidden, 1);
    EXPECT_EQ(Pixel(11, 1), Pixel(39, 29));
    std::vector<value> r;
    ASSERT_EQ(Call("GetLayerAtPos", {11, 1}, &r), 0);
    EXPECT_EQ(r[0].number, 2);
    ASSERT_EQ(Call("GetLayerAtPos", {35, 25}, &r), 0);
    EXPECT_EQ(r[0].number, 0);
    EXPECT_EQ(r[1].text, "");
    // Shown 15 pixels further right.
    ASSERT_EQ(Call("ShowLayer", {2, 100015}), 0);
    EXPECT_EQ(At(2)->base->x, 25);
    EXPECT_EQ(Pixel(26, 1), 0x00FF00u);

    ASSERT_EQ(Call("SetLayerName", {0, "a"}), 0);
    EXPECT_STREQ(At(3)->name, "a");
    ASSERT_EQ(Call("GetLayerAtPos", {21, 1}, &r), 0);
    EXPECT_EQ(r[0].number, 3);
    EXPECT_EQ(r[1].text, "a");
    EXPECT_EQ(Call("SetLayerName", {1, "A"}), ERR_NAMEUSED);
    ASSERT_EQ(Call("SetLayerName", {3, "A"}), 0);  // its own name in another case
    EXPECT_EQ(One("LayerExists", {"a"}).number, 1);
    ASSERT_EQ(Call("SetLayerName", {3, ""}), 0);
    EXPECT_EQ(At(3)->name, nullptr);
    EXPECT_EQ(One("LayerExists", {"a"}).number, 0);
    EXPECT_EQ(Call("SetLayerName", {4, "b"}), ERR_LAYERRANGE);

    // A refused rename keeps the whole old name, and so does a restyle that makes the layer again.
    const std::string longname(200, 'n');
    ASSERT_EQ(Call("SetLayerName", {1, longname}), 0);
    EXPECT_EQ(Call("SetLayerName", {1, std::string(256, 'm')}), ERR_NAMETOOLONG);
    EXPECT_EQ(At(1)->name, longname);
    ASSERT_EQ(Call("SetLayerStyle", {longname, value::Table({{"id", 3}})}), 0);
    EXPECT_EQ(At(1)->id.number, 3);
    EXPECT_EQ(At(1)->name, longname);
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
}

TEST_F(Layers, StyleKeysAndTheirErrors) {
    struct stylecase {
        value layer;
        value table;
        int error;
        const char *key;  // read back through GetLayerStyle
        double want;
    } cases[] = {
        {1, value::Table({{"x", 100010}}), 0, "x", 10},
        {1, value::Table({{"translatex", 10}}), 0, "x", 10},
        {1, value::Table({{"x", 10}}), 0, "x", 10},
        {1, value::Table({{"width", "50%"}}), 0, "scalex", 0.5},
        {1, value::Table({{"width", 0}}), 0, "width", 0},
        {1, value::Table({{"width", -1}}), ERR_BADDIMENSIONS, "width", 0},
        // A rotated layer still reports the size it was scaled to.
        {1, value::Table({{"width", 8}, {"rotate", 90}}), 0, "width", 8},
        {1, value::Table({{"height", 6}, {"rotate", 30}}), 0, "height", 6},
        {1, value::Table({{"transform", value::Array({1, 0, 0, 0})}}), ERR_WRONGUSAGE, "scalex", 1},
        {1, value::Table({{"tint", "50%"}}), 0, "tint", 127},
        {1, value::Table({{"tint", 0}}), 0, "tint", 0},
        {1, value::Table({{"rotate", 370}}), 0, "rotate", 10},
        {1, value::Table({{"anchorx", 1.5}}), ERR_WRONGUSAGE, "anchorx", 0},
        {1, value::Table({{"scalex", 0}}), ERR_BADDIMENSIONS, "scalex", 1},
        {1, value::Table({{"type", 50}}), ERR_WRONGUSAGE, "type", BRUSHTYPE},
        {1, value::Table({{"type", 4}}), ERR_MISSINGPARAMTR, "type", BRUSHTYPE},
        {1, value::Table({{"shadow", 1}, {"shadowradius", 0.5}}), ERR_WRONGUSAGE, "shadow", 0},
        // As SetLayerShadow does, a direction outside the eight named ones is kept: no shift.
        {1, value::Table({{"shadow", 1}, {"shadowdir", 12}}), 0, "shadowdir", 12},
        {1, value::Table({{"z", 3}}), 0, "z", 3},
        {"nobody", value::Table({{"x", 5}}), ERR_FINDLAYER, nullptr, 0},
        {0, value::Table({{"x", 5}}), ERR_LAYERRANGE, nullptr, 0},
    };
    for (const stylecase &c : cases) {
        ThreeLayers();
        EXPECT_EQ(Call("SetLayerStyle", {c.layer, c.table}), c.error) << (c.key ? c.key : "layer");
        if (c.key) {
            EXPECT_EQ(StyleNumber(c.key == std::string("z") ? 3 : 1, c.key), c.want) << c.key;
        }
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
    // The area a move leaves and the one it reaches are shown.
    ThreeLayers();
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"x", 30}, {"y", 20}})}), 0);
    EXPECT_EQ(Pixel(31, 21), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 1), Pixel(39, 0));
}

TEST_F(Layers, ShapeLayersTakeTheirKeysInPlace) {
    ASSERT_EQ(Call("Box", {2, 2, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Call("Box", {2, 20, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(CountLayers(Stack()), 2);
    ASSERT_EQ(At(1)->type, 14);
    // SHADOW alone switches the shadow on and keeps the box as it is.
    const void *box = At(1)->base->typedata;
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"formstyle", 32}})}), 0);
    EXPECT_EQ(At(1)->shadow.on, 1);
    EXPECT_EQ(At(1)->base->typedata, box);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"sizex", 10}, {"color", 0x00FF00}})}), 0);
    EXPECT_EQ(StyleNumber(1, "sizex"), 10);
    EXPECT_EQ(At(1)->current->drawnwidth, 10);
    EXPECT_EQ(Pixel(10, 2), 0x00FF00u);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"cornerb", 2}})}), 0);
    EXPECT_EQ(StyleNumber(1, "cornerb"), 2);
    EXPECT_EQ(StyleNumber(1, "cornera"), 0);

    // Between shapes: a circle needs its radius unless it was round before.
    EXPECT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", 15}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(At(2)->type, 14);
    ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", 15}, {"radius", 3}})}), 0);
    EXPECT_EQ(At(2)->type, 15);
    EXPECT_EQ(StyleNumber(2, "radius"), 3);
    ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", 16}})}), 0);
    EXPECT_EQ(StyleNumber(2, "radiusb"), 3);
    EXPECT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", 3}})}), ERR_MISSINGPARAMTR);

    // A brush layer becomes a shape where it stands, named as before.
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 30, 20}), 0);
    ASSERT_EQ(Call("SetLayerName", {3, "b"}), 0);
    EXPECT_EQ(Call("SetLayerStyle", {"b", value::Table({{"type", 15}})}), ERR_MISSINGPARAMTR);
    ASSERT_EQ(Call("SetLayerStyle",
                   {"b", value::Table({{"type", 14}, {"sizex", 6}, {"sizey", 3}, {"color", 0xFFFF00}})}),
              0);
    EXPECT_EQ(At(3)->type, 14);
    EXPECT_STREQ(At(3)->name, "b");
    EXPECT_EQ(Pixel(35, 21), 0xFFFF00u);
    EXPECT_EQ(StyleNumber(3, "sizex"), 6);
    ASSERT_EQ(Call("RemoveLayer", {3}), 0);
    // Without a size the box takes the size of the picture it replaces (brush 1: 4 x 4).
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 30, 20}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {3, value::Table({{"type", 14}, {"color", 0x00FFFF}})}), 0);
    EXPECT_EQ(At(3)->type, 14);
    EXPECT_EQ(StyleNumber(3, "sizex"), 4);
    EXPECT_EQ(StyleNumber(3, "sizey"), 4);
    EXPECT_EQ(Pixel(30, 20), 0x00FFFFu);
    EXPECT_EQ(Pixel(33, 23), 0x00FFFFu);
    EXPECT_EQ(Pixel(34, 23), Pixel(39, 29));
    ASSERT_EQ(Call("RemoveLayer", {3}), 0);

    // The table of the restyled box makes a fresh box the same.
    SaveStyle(1);
    const char *keys[] = {"sizex", "sizey", "color", "fillstyle", "cornerb", "shadow", "x", "y", "width"};
    std::vector<double> before;
    for (const char *key : keys)
        before.push_back(StyleNumber(1, key));
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    ASSERT_EQ(Call("Box", {0, 0, 1, 1, 0}), 0);
    ASSERT_EQ(ApplySaved(1), 0);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(StyleNumber(1, keys[i]), before[i]) << keys[i];
    EXPECT_EQ(Pixel(10, 2), 0x00FF00u);

    // A gradient's colour list is read once the fill is a gradient, and checked.
    ASSERT_EQ(Call("Box", {0, 10, 20, 4, 0}), 0);
    const value colours = value::Array({0xFF0000, 0, 0x0000FF, 1});
    EXPECT_EQ(Call("SetLayerStyle",
                   {2, value::Table({{"fillstyle", 2}, {"gradientcolors", value::Array({1, 0})}})}),
              ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"fillstyle", 2}, {"gradientcolors", colours}})}), 0);
    EXPECT_EQ(StyleNumber(2, "fillstyle"), 2);
    // From red to blue across the box, with nothing of the default colours.
    bool reddish = false, bluish = false;
    for (int32_t y = 10; y < 14; y++)
        for (int32_t x = 0; x < 20; x++) {
            const uint32_t p = Pixel(x, y);
            EXPECT_EQ(p >> 8 & 0xFF, 0u);
            reddish = reddish || (p >> 16) > 0xC0, bluish = bluish || (p & 0xFF) > 0xC0;
        }
    EXPECT_TRUE(reddish && bluish);
}

TEST_F(Layers, FiltersThroughStylesAndTheShortcut) {
    ThreeLayers();
    auto filters = [&](value entries, value clear = value()) {
        value t = value::Table({{"filters", entries}});
        if (clear.type != VT_NIL) t.fields.emplace_back(value("clearfilters"), clear);
        return Call("SetLayerStyle", {1, t});
    };
    ASSERT_EQ(filters(value::Array(
                  {value::Table({{"name", "BLUR"}, {"priority", 3}, {"args", value::Array({2.5})}})})),
              0);
    EXPECT_TRUE(At(1)->filters[0].enabled);
    EXPECT_EQ(At(1)->filters[0].priority, 3);
    EXPECT_EQ(At(1)->filters[0].realargs[0], 2.5f);
    // Disabled: priority and arguments stay for a later enable.
    ASSERT_EQ(filters(value::Array({value::Table({{"name", "blur"}, {"disable", 1}})})), 0);
    EXPECT_FALSE(At(1)->filters[0].enabled);
    EXPECT_EQ(At(1)->filters[0].priority, 3);
    EXPECT_EQ(At(1)->filters[0].realargs[0], 2.5f);
    EXPECT_EQ(filters(value::Array({value::Table({{"name", "foo"}})})), ERR_UNKNOWNFILTER);
    EXPECT_EQ(filters(value::Array({value::Table({{"priority", 1}})})), ERR_NOFILTERNAME);
    EXPECT_EQ(filters(value::Array({value::Table({{"name", "blur"}, {"args", value::Array({"x"})}})})),
              ERR_NUMTABLEARG);
    ASSERT_EQ(filters(value::Array({value::Table({{"name", "invert"}})}), 1), 0);
    for (const layerfilterinfo &f : At(1)->filters)
        EXPECT_FALSE(f.enabled);

    // The shortcut: a table, the number 0 (clear) or any other number (refused).
    ASSERT_EQ(Call("SetLayerFilter", {1, value::Array({value::Table({{"name", "invert"}})})}), 0);
    EXPECT_EQ(Pixel(1, 1), 0x00FFFFu);  // red inverted
    EXPECT_EQ(Call("SetLayerFilter", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SetLayerFilter", {1, 0}), 0);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    ASSERT_EQ(Call("SetLayerTint", {1, 0x0000FF, 255}), 0);
    EXPECT_EQ(StyleNumber(1, "tint"), 255);
    EXPECT_EQ(StyleNumber(1, "tintcolor"), 0x0000FF);
}

TEST_F(Layers, GetLayerStyleAppliedToAFreshLayerGivesTheSameTableAndPixels) {
    ThreeLayers();
    ASSERT_EQ(Call("SetLayerStyle",
                   {2, value::Table({{"x", 15},
                                     {"y", 12},
                                     {"width", 8},
                                     {"transparency", 64},
                                     {"border", 1},
                                     {"bordercolor", 0xFFFF00},
                                     {"shadow", 1},
                                     {"filters", value::Array({value::Table({{"name", "invert"}})})}})}),
              0);
    SaveStyle(2);
    const std::vector<const char *> keys = {
        "x",           "y",      "width",        "scalex",      "transparency", "border",
        "bordercolor", "shadow", "shadowradius", "shadowcolor", "tint",         "z",
        "type",        "id"};
    const std::vector<double> before = Snapshot(2, keys);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    ThreeLayers();
    ASSERT_EQ(ApplySaved(2), 0);
    const std::vector<double> after = Snapshot(2, keys);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(before[i], after[i]) << (i < 1200 ? "pixel " + std::to_string(i) : keys[i - 1200]);
    EXPECT_EQ(At(2)->filters[7].enabled, 1);
}

TEST_F(Layers, CollisionOfBoxesBrushesAndLayers) {
    struct boxcase {
        std::vector<value> args;
        double want;
    } boxes[] = {
        {{14, 0, 0, 10, 10, 10, 0, 10, 10}, 0},  // touching edges
        {{14, 0, 0, 10, 10, 9, 9, 10, 10}, 1},
        {{3, 1, 0, 0, 2, 3, 3}, 1},  // brushes without planes: their rectangles overlap
        {{3, 1, 0, 0, 2, 4, 0}, 0},
        {{46, 1, 0, 0, 3, 3, 5, 5}, 1},
    };
    for (const boxcase &c : boxes)
        EXPECT_EQ(One("Collision", c.args).number, c.want);
    EXPECT_EQ(Call("Collision", {99, 0, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Collision", {3, 9, 0, 0, 1, 0, 0}), ERR_FINDBRUSH);

    // A brush part layer collides where its shown part is solid: brush 4 is 8 x 2 with its left half
    // masked out; the layer shows the right half.
    brushinfo *b = Brush(4, 8, 2, 0xFFFFFF, BLANK_MASK);
    FillMaskRect(b->mask, 0, 0, 4, 2, MASKINVISIBLE);
    ASSERT_EQ(Call("DisplayBrushPart", {4, 4, 0, 0, 0, 4, 2}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 2, 0}), 0);
    EXPECT_EQ(One("Collision", {22, 1, 2}).number, 1);
    EXPECT_EQ(One("Collision", {47, 1, 3, 1, 1, 1}).number, 1);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"partx", 0}})}), 0);
    EXPECT_EQ(One("Collision", {47, 1, 3, 1, 1, 1}).number, 0);
    EXPECT_EQ(Call("Collision", {22, 1, 5}), ERR_LAYERRANGE);

    // A layer seen through a clip region collides only inside it.
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 3, 20, 0}), 0);
    ASSERT_EQ(Call("CreateClipRegion", {5, 14, 20, 0, 2, 2}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {3, value::Table({{"clipregion", 5}})}), 0);
    EXPECT_EQ(One("Collision", {47, 3, 21, 1, 1, 1}).number, 1);
    EXPECT_EQ(One("Collision", {47, 3, 22, 2, 1, 1}).number, 0);

    // With layers off only layers are refused, even while a mask is the output.
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    ASSERT_EQ(Call("SelectMask", {4}), 0);
    EXPECT_EQ(Call("Collision", {22, 1, 2}), ERR_NOLAYERS);
    EXPECT_EQ(One("Collision", {3, 1, 0, 0, 2, 3, 3}).number, 1);
    ASSERT_EQ(Call("EndSelect", {}), 0);
}

TEST_F(Layers, ShortcutsShadowsBordersAndCreatedLayers) {
    // Checked before the target check: even with layers off.
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    EXPECT_EQ(Call("SetLayerShadow", {1, 1, 0, 0.5}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetLayerBorder", {1, 1, 0, 0}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SetLayerShadow", {1, 1}), ERR_NOLAYERS);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ThreeLayers();
    ASSERT_EQ(Call("SetLayerBorder", {1, 1, 0xFFFF00, 1}), 0);
    EXPECT_EQ(Pixel(4, 1), 0xFFFF00u);
    ASSERT_EQ(Call("SetLayerBorder", {1, 0}), 0);
    EXPECT_EQ(Pixel(4, 1), Pixel(39, 29));
    ASSERT_EQ(Call("SetLayerShadow", {1, 1, 0, 1, 2, 3}), 0);
    EXPECT_EQ(At(1)->shadow.on, 1);
    EXPECT_NEAR(At(1)->shadow.sigma, 1.0 / 3, 1e-9);
    EXPECT_EQ(Call("PlayLayer", {1}), ERR_BADLAYERTYPE);
    ASSERT_EQ(Call("ScaleLayer", {2, 8, 8}), 0);
    EXPECT_EQ(At(2)->current->drawnwidth, 8);
    ASSERT_EQ(Call("TransformLayer", {3, 2, 0, 0, 1}), 0);
    EXPECT_EQ(At(3)->current->drawnwidth, 8);
    EXPECT_EQ(Call("TransformLayer", {3, 0, 0, 0, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SetLayerTransparency", {1, "100%"}), 0);
    EXPECT_EQ(At(1)->transparency, 255);

    EXPECT_EQ(Call("CreateLayer", {0, 0, 4, 4, value::Table({{"mask", 1}, {"alphachannel", 1}})}),
              ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CreateLayer", {30, 20, 4, 4, value::Table({{"mask", 1}, {"color", 0x00FFFF}})}), 0);
    EXPECT_EQ(CountLayers(Stack()), 4);
    EXPECT_EQ(Pixel(31, 21), 0x00FFFFu);
    ASSERT_EQ(Call("RemoveLayer", {4}), 0);
    EXPECT_EQ(Pixel(31, 21), Pixel(39, 0));
    // Each made layer shows a brush of its own.
    ASSERT_EQ(Call("CreateLayer", {30, 20, 4, 4, value::Table({{"color", 0xFF00FF}})}), 0);
    ASSERT_EQ(Call("CreateLayer", {34, 24, 4, 4, value::Table({{"color", 0xFFFF00}})}), 0);
    EXPECT_EQ(Pixel(31, 21), 0xFF00FFu);
    EXPECT_EQ(Pixel(35, 25), 0xFFFF00u);
}

// The border of a scaled layer grows with it, whether the layer's matrix or the display scales it: a
// 10 x 10 brush doubled with a 3-pixel border shows 6 border pixels on each side.
TEST_F(Layers, BordersOfScaledLayersAreScaledToo) {
    // The row through the red picture: border pixels left of it, its width, border pixels right of it.
    auto row = [&](int32_t y) {
        const bitmapinfo *window = CurrentDisplay()->windowbitmap;
        std::string line;
        for (int32_t x = 0; x < window->width; x++) {
            const uint32_t p = Pixel(x, y);
            line += p == 0xFF0000 ? 'r' : p == 0x00FF00 ? 'g' : '.';
        }
        return line;
    };
    Brush(4, 10, 10, 0xFF0000, 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 4, 10, 4}), 0);
    ASSERT_EQ(Call("SetLayerBorder", {1, 1, 0x00FF00, 3}), 0);
    EXPECT_EQ(row(9), std::string(7, '.') + "ggg" + std::string(10, 'r') + "ggg" + std::string(17, '.'));
    ASSERT_EQ(Call("ScaleLayer", {1, 20, 20}), 0);  // about the top left corner
    EXPECT_EQ(row(14),
              std::string(4, '.') + "gggggg" + std::string(20, 'r') + "gggggg" + std::string(4, '.'));
    ASSERT_EQ(Call("RemoveLayers", {}), 0);

    // The same unscaled layer on a display that scales its layers twice.
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 40},
                                                      {"height", 30},
                                                      {"scalemode", 2},
                                                      {"scalewidth", 80},
                                                      {"scaleheight", 60}})}),
              0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(CurrentDisplay()->windowbitmap->width, 80);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 4, 10, 4}), 0);
    ASSERT_EQ(Call("SetLayerBorder", {1, 1, 0x00FF00, 3}), 0);
    EXPECT_EQ(row(18),
              std::string(14, '.') + "gggggg" + std::string(20, 'r') + "gggggg" + std::string(34, '.'));
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
}

// A display that scales its layers shows what it shows unscaled, magnified by its factors: a layer's own
// matrix, its anchor and its clip region are kept and the display's factors come on top. Each case makes
// one layer on a 100 x 80 display shown at the scale size and gives the box of its red pixels in the
// window (left, top, width, height, count), worked out by hand from the unscaled picture.
TEST_F(Layers, ADisplayScalingItsLayersMagnifiesTheirTransformsAndClips) {
    struct scalecase {
        const char *what;
        std::vector<std::pair<const char *, std::vector<value>>> make;  // commands that make layer 1
        value style;
        int32_t scalewidth, scaleheight;
        std::vector<int32_t> want;
        uint32_t colour = 0xFF0000;  // whose pixels are counted
    };
    const value bordered = value::Table({{"rotate", 90},
                                         {"anchorx", 0.5},
                                         {"anchory", 0.5},
                                         {"border", 1},
                                         {"bordersize", 2},
                                         {"bordercolor", 0x00FF00}});
    const value clip = value::Table({{"clipregion", 1}, {"scalex", 2}, {"scaley", 2}});
    const scalecase cases[] = {
        // A 20 x 20 region doubled by the layer shows 40 x 40, doubled again by the display.
        {"clipped brush", {{"DisplayBrush", {4, 10, 10}}}, clip, 200, 160, {20, 20, 80, 80, 6400}},
        {"clipped brush, region not transformed",
         {{"DisplayBrush", {4, 10, 10}}},
         value::Table({{"clipregion", 1}, {"scalex", 2}, {"scaley", 2}, {"nocliptransform", 1}}),
         200,
         160,
         {20, 20, 40, 40, 1600}},
        {"clipped box", {{"Box", {10, 10, 40, 40, 0xFF0000}}}, clip, 200, 160, {20, 20, 80, 80, 6400}},
        // A box covers what a picture of its size covers: 1.5 x 20 by 2 x 20 pixels.
        {"box", {{"Box", {10, 10, 20, 20, 0xFF0000}}}, value::Table({}), 150, 160, {15, 20, 30, 40, 1200}},
        // Stretched 2 x 1.5 about its middle, which stays at 30, 30: (-10, 0) .. (69, 59) unscaled.
        {"anchored brush",
         {{"DisplayBrush", {4, 30, 30}}},
         value::Table({{"scalex", 2}, {"scaley", 1.5}, {"anchorx", 0.5}, {"anchory", 0.5}}),
         150,
         160,
         {0, 0, 105, 120, 12600}},
        // A 40 x 20 picture turned a quarter about its middle at 40, 40 stands 20 x 40 at (30, 20): the
        // display's factors stretch the turned picture, not the picture before it turns.
        {"turned brush",
         {{"DisplayBrush", {5, 40, 40}}},
         value::Table({{"rotate", 90}, {"anchorx", 0.5}, {"anchory", 0.5}}),
         150,
         160,
         {45, 40, 30, 80, 2400}},
        // The border of that picture drawn as a box, and of a path of that box, turned the same: 2 pixels
        // around it unscaled, (28, 18) .. (51, 61), so 3 across and 4 down at the display's scale.
        {"turned box's border",
         {{"Box", {40, 40, 40, 20, 0xFF0000}}},
         bordered,
         150,
         160,
         {42, 36, 36, 88, 768},
         0x00FF00},
        {"turned path's border",
         {{"StartPath", {1}}, {"AddBoxToPath", {1, 0, 0, 40, 20}}, {"DrawPath", {1, 40, 40, 0xFF0000}}},
         bordered,
         150,
         160,
         {52, 46, 36, 88, 768},
         0x00FF00},
        // A line from (10, 10) to (50, 40): ends at (20, 20) and (100, 80), two pixels thick.
        {"line", {{"Line", {10, 10, 50, 40, 0xFF0000}}}, value::Table({}), 200, 160, {20, 20, 83, 63, 0}},
    };
    InitLibrary(InitVectorGraphicsLibrary);
    Brush(4, 40, 40, 0xFF0000, 0);
    Brush(5, 40, 20, 0xFF0000, 0);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    for (const scalecase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 100},
                                                          {"height", 80},
                                                          {"scalemode", 2},
                                                          {"scalewidth", c.scalewidth},
                                                          {"scaleheight", c.scaleheight}})}),
                  0);
        ASSERT_EQ(Call("OpenDisplay", {2}), 0);
        ASSERT_EQ(Call("EnableLayers", {}), 0);
        ASSERT_EQ(Call("CreateClipRegion", {1, 14, 10, 10, 20, 20}), 0);
        for (const auto &[command, args] : c.make)
            ASSERT_EQ(Call(command, args), 0);
        ASSERT_EQ(Call("SetLayerStyle", {1, c.style}), 0);
        const bitmapinfo *window = CurrentDisplay()->windowbitmap;
        ASSERT_EQ(std::vector<int32_t>({window->width, window->height}),
                  std::vector<int32_t>({c.scalewidth, c.scaleheight}));
        int32_t left = window->width, top = window->height, right = -1, bottom = -1, count = 0;
        for (int32_t y = 0; y < window->height; y++)
            for (int32_t x = 0; x < window->width; x++)
                if (Pixel(x, y) == c.colour)
                    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                    bottom = std::max(bottom, y), count++;
        std::vector<int32_t> got{left, top, right - left + 1, bottom - top + 1, count};
        if (!c.want[4]) got[4] = 0;  // a line's pixels depend on how it is rasterised
        EXPECT_EQ(got, c.want);
        ASSERT_EQ(Call("SelectDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {2}), 0);
    }
    FreeVectorGraphicsLibrary(vm);
}

// Half a turn about the anchor point mirrors a layer's pixels through that point, the anchor being the
// fraction of the object's size from its corner: shapes turn as pictures do, whatever the anchor and
// whether their size is odd or even, so half a turn about the middle leaves them where they were.
TEST_F(Layers, HalfATurnMirrorsShapesThroughTheirAnchorPointAsPictures) {
    struct turncase {
        const char *command;
        std::vector<value> args;
        // A polygon's points are its outermost pixels: about a corner it mirrors through that pixel.
        std::vector<double> anchors = {0.0, 0.5, 1.0};
    } cases[] = {
        {"DisplayBrush", {6, 16, 12}},           // 7 x 5
        {"Box", {16, 12, 8, 4, 0xFF0000}},       // even
        {"Box", {16, 12, 9, 5, 0xFF0000}},       // odd
        {"Box", {16, 12, 10, 8, 0xFF0000, 50}},  // rounded corners
        {"Ellipse", {20, 15, 4, 3, 0xFF0000}},   // 9 x 7
        {"Circle", {20, 15, 2, 0xFF0000}},       // 5 x 5
        {"Polygon", {0, 0, value::Array({16, 12, 24, 12, 16, 18}), 3, 0xFF0000}, {0.5}},
    };
    Brush(6, 7, 5, 0xFF0000, 0);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    const uint32_t ground = Pixel(39, 29);
    for (const turncase &c : cases) {
        for (double anchor : c.anchors) {
            const std::string label = std::string(c.command) + " " + std::to_string(c.args[2].number) +
                                      " about " + std::to_string(anchor);
            ASSERT_EQ(Call(c.command, c.args), 0) << label;
            ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"anchorx", anchor}, {"anchory", anchor}})}),
                      0);
            const std::vector<int32_t> before = PictureBox(ground);
            const int32_t w = before[2], h = before[3];
            ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"rotate", 180}})}), 0) << label;
            const int32_t shiftx = NumberIntegerView((2 * anchor - 1) * w);
            const int32_t shifty = NumberIntegerView((2 * anchor - 1) * h);
            EXPECT_EQ(PictureBox(ground),
                      std::vector<int32_t>({before[0] + shiftx, before[1] + shifty, w, h}))
                << label;
            ASSERT_EQ(Call("RemoveLayers", {}), 0);
        }
    }
}

TEST_F(Layers, ArgumentGateOfEveryCommand) {
    struct gatecase {
        const char *command;
        int min, max;  // max -1: none
    } cases[] = {
        {"Undo", 1, 4},           {"EnableLayers", 0, 0},   {"DisableLayers", 0, 0},
        {"SwapLayers", 2, 2},     {"InsertLayer", 5, 6},    {"ShowLayer", 1, 3},
        {"HideLayer", 1, 2},      {"RemoveLayer", 1, 1},    {"SetLayerTransparency", 2, 2},
        {"SetLayerLight", 3, 3},  {"SetLayerTint", 3, 3},   {"FreeLayers", 0, 1},
        {"SetLayerName", 2, 2},   {"Collision", 3, -1},     {"DumpLayers", 0, 1},
        {"ScaleLayer", 3, 4},     {"RotateLayer", 2, 3},    {"SetLayerStyle", 2, -1},
        {"GetLayerStyle", 1, 1},  {"TransformLayer", 5, 6}, {"SetLayerAnchor", 3, 3},
        {"LayerExists", 1, 1},    {"SetLayerZPos", 2, 2},   {"TranslateLayer", 3, 3},
        {"SelectLayer", 1, 4},    {"CreateLayer", 4, 5},    {"ModifyLayerFrames", 2, 3},
        {"GetLayerAtPos", 2, 2},  {"SetLayerShadow", 2, 7}, {"SetLayerFilter", 2, 2},
        {"SetLayerBorder", 2, 4}, {"LayerToFront", 1, 2},   {"LayerToBack", 1, 2},
        {"PlayLayer", 1, 1},      {"StopLayer", 1, 1},      {"PauseLayer", 1, 1},
        {"ResumeLayer", 1, 1},    {"SeekLayer", 2, 2},      {"SetLayerVolume", 2, 2},
        {"RemoveLayers", 0, 0},   {"AddMove", 3, 6},        {"ClearMove", 1, 1},
        {"DoMove", 1, 1},         {"NextFrame", 1, 4},
    };
    for (const gatecase &c : cases) {
        if (c.min > 0) {
            EXPECT_EQ(Call(c.command, std::vector<value>(c.min - 1, value(1))), ERR_MISSINGPARAMTR)
                << c.command;
        }
        if (c.max >= 0) {
            EXPECT_EQ(Call(c.command, std::vector<value>(c.max + 1, value(1))), ERR_TOOMANYARGS) << c.command;
        }
    }
}

TEST_F(Layers, DumpListsEveryLayerInBothFormats) {
    ThreeLayers();
    ASSERT_EQ(Call("SetLayerName", {2, "mid"}), 0);
    ASSERT_EQ(Call("ScaleLayer", {2, 8, 4}), 0);
    ASSERT_EQ(Call("HideLayer", {3}), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(Call("DumpLayers", {2}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    char head[160];
    snprintf(head, sizeof head, "LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(qvLayer): %d\nLayers: 3\n",
             Stack()->header.id.number, Stack()->header.id.handle, int(sizeof(qvLayer)));
    const std::string want =
        std::string(head) +
        "(1) BRUSH #1 ((nil) / \"\") - X: 0 (0) - Y: 0 (0) - Width: 4 (4) - Height: 4 (4) - "
        "Visible: 1\n"
        "(2) BRUSH #2 ((nil) / \"mid\") - X: 10 (10) - Y: 0 (0) - Width: 4 (8) - Height: 4 "
        "(4) - Visible: 1\n"
        "(3) BRUSH #3 ((nil) / \"\") - X: 20 (20) - Y: 0 (0) - Width: 4 (4) - Height: 4 (4) "
        "- Visible: 0\n";
    EXPECT_EQ(out, want);
}

TEST_F(Layers, AttributesOfLayers) {
    ThreeLayers();
    ASSERT_EQ(Call("ScaleLayer", {2, 8, 6}), 0);
    ASSERT_EQ(Call("SetLayerName", {2, "two"}), 0);
    struct attributecase {
        value layer;
        int32_t attribute;
        int error;
        double want;
    } cases[] = {
        {"two", 0, 0, 8},
        {2, 1, 0, 6},
        {2, 7, 0, 10},
        {2, 67, 0, 4},
        {2, 74, 0, 2},
        {3, 13, 0, 3},
        {2, 9, 0, 3},
        {2, 10, 0, 1},
        {2, 6, 0, 3},
        {2, 82, 0, 2},
        {2, 12, ERR_NOANMLAYER, 0},
        {2, 11, ERR_BADLAYERTYPE, 0},
        {2, 36, ERR_NOTXTLAYER, 0},
        {2, 30, ERR_NOTXTLAYER, 0},
        {4, 0, ERR_LAYERRANGE, 0},
        {2, 60, ERR_UNKNOWNATTR, 0},
        {2, 90, ERR_UNKNOWNATTR, 0},
    };
    for (const attributecase &c : cases) {
        std::vector<value> r;
        EXPECT_EQ(Call("GetAttribute", {22, c.layer, c.attribute}, &r), c.error) << c.attribute;
        if (!c.error && !r.empty()) {
            EXPECT_EQ(r[0].number, c.want) << c.attribute;
        }
    }
    std::vector<value> r;
    ASSERT_EQ(Call("GetAttribute", {22, 2, 62}, &r), 0);
    EXPECT_EQ(r[0].text, "");
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    EXPECT_EQ(Call("GetAttribute", {22, 2, 0}), ERR_NOLAYERS);
}

TEST_F(Layers, LayerMovesGoThroughTheStyleEngine) {
    ThreeLayers();
    ASSERT_EQ(SetLayerXYFrame(vm, At(1), 100005, 7, 0, 0), 0);
    EXPECT_EQ(At(1)->base->x, 5);
    EXPECT_EQ(At(1)->base->y, 7);
    EXPECT_EQ(Pixel(6, 8), 0xFF0000u);
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    EXPECT_EQ(SetLayerXYFrame(vm, At(1), 0, 0, 0, 0), ERR_NOLAYERS);
}

TEST_F(Layers, RemovingAllLayersCanKeepTheirPicture) {
    ThreeLayers();
    // Kept: the composed picture becomes the background, so a later redraw of the spot still shows it.
    ASSERT_EQ(Call("FreeLayers", {}), 0);
    EXPECT_EQ(CountLayers(Stack()), 0);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 2, 0, 0}), 0);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
    EXPECT_EQ(Pixel(11, 1), 0x00FF00u);
    // Not kept: the background shows again.
    const uint32_t ground = Pixel(39, 29);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 3, 30, 20}), 0);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    EXPECT_EQ(Pixel(31, 21), ground);

    // SelectLayer makes the target check and finds its layer first.
    ThreeLayers();
    EXPECT_EQ(Call("SelectLayer", {"nobody"}), ERR_FINDLAYER);
    EXPECT_EQ(Call("SelectLayer", {4}), ERR_LAYERRANGE);
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    EXPECT_EQ(Call("SelectLayer", {1}), ERR_NOLAYERS);
}

TEST_F(Layers, PolygonLayersArePlacedByTheirVertices) {
    constexpr int32_t POLYGON = 27;
    const uint32_t ground = Pixel(39, 29);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    ASSERT_EQ(Call("Polygon", {0, 0, value::Array({2, 2, 10, 2, 6, 8}), 3, 0xFF0000}), 0);
    ASSERT_EQ(At(1)->type, POLYGON);
    EXPECT_EQ(Pixel(6, 4), 0xFF0000u);
    ASSERT_EQ(
        Call("SetLayerStyle", {1, value::Table({{"vertices", value::Array({20, 10, 30, 10, 25, 20})}})}), 0);
    EXPECT_EQ(Pixel(6, 4), ground);
    EXPECT_EQ(Pixel(25, 13), 0xFF0000u);
    EXPECT_EQ(StyleNumber(1, "numvertices"), 4);  // closed
    // With a position the outline lies that far from it.
    ASSERT_EQ(Call("SetLayerStyle",
                   {1, value::Table({{"vertices", value::Array({0, 0, 8, 0, 4, 6})}, {"x", 2}, {"y", 20}})}),
              0);
    EXPECT_EQ(Pixel(6, 22), 0xFF0000u);
    EXPECT_EQ(Pixel(25, 13), ground);

    ASSERT_EQ(Call("Box", {30, 2, 4, 4, 0x00FF00}), 0);
    struct polygoncase {
        value table;
        int error;
    } cases[] = {
        {value::Table({{"type", POLYGON}}), ERR_MISSINGPARAMTR},
        {value::Table({{"type", POLYGON}, {"vertices", 3}}), ERR_TABEXPECTED2},
        {value::Table({{"type", POLYGON}, {"vertices", value::Array({1, 2, "x"})}}), ERR_NUMTABLEARG},
        {value::Table({{"type", POLYGON}, {"vertices", value::Array({30, 2, 36, 2, 33, 8})}}), 0},
    };
    for (const polygoncase &c : cases)
        EXPECT_EQ(Call("SetLayerStyle", {2, c.table}), c.error);
    EXPECT_EQ(At(2)->type, POLYGON);
    EXPECT_EQ(Pixel(33, 4), 0x00FF00u);

    // Its table makes a fresh polygon the same.
    SaveStyle(1);
    const std::vector<const char *> keys = {"x", "y", "numvertices", "color", "type"};
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);
    const std::vector<double> before = Snapshot(1, keys);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    ASSERT_EQ(Call("Polygon", {0, 0, value::Array({0, 0, 3, 0, 0, 3}), 3, 0xFF0000}), 0);
    ASSERT_EQ(ApplySaved(1), 0);
    EXPECT_EQ(Snapshot(1, keys), before);
}

TEST_F(Layers, LineLayersFollowTheirEnds) {
    constexpr int32_t LINE = 17;
    const uint32_t ground = Pixel(39, 29);
    ASSERT_EQ(Call("Line", {2, 2, 12, 2, 0xFF0000}), 0);
    ASSERT_EQ(At(1)->type, LINE);
    EXPECT_EQ(Pixel(7, 2), 0xFF0000u);
    // New ends place the layer; the position keys are then not read.
    ASSERT_EQ(
        Call("SetLayerStyle", {1, value::Table({{"x1", 5}, {"y1", 20}, {"x2", 30}, {"y2", 20}, {"x", 0}})}),
        0);
    EXPECT_EQ(Pixel(7, 2), ground);
    EXPECT_EQ(Pixel(17, 20), 0xFF0000u);
    EXPECT_EQ(StyleNumber(1, "x"), 5);
    EXPECT_EQ(StyleNumber(1, "y"), 20);
    // Without new ends the ends move with the layer.
    ASSERT_EQ(
        Call("SetLayerStyle", {1, value::Table({{"x", 100003}, {"thickness", 3}, {"color", 0x00FF00}})}), 0);
    EXPECT_EQ(StyleNumber(1, "x1"), 8);
    EXPECT_EQ(StyleNumber(1, "x2"), 33);
    EXPECT_EQ(Pixel(6, 20), ground);
    EXPECT_EQ(Pixel(32, 20), 0x00FF00u);
    EXPECT_EQ(Pixel(20, 21), 0x00FF00u);
    EXPECT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", 29}})}), ERR_WRONGUSAGE);
    // A box becomes a line in its colour.
    ASSERT_EQ(Call("Box", {0, 0, 4, 4, 0x0000FF}), 0);
    ASSERT_EQ(Call("SetLayerStyle",
                   {2, value::Table({{"type", LINE}, {"x1", 2}, {"y1", 10}, {"x2", 2}, {"y2", 16}})}),
              0);
    EXPECT_EQ(At(2)->type, LINE);
    EXPECT_EQ(Pixel(2, 13), 0x0000FFu);
    EXPECT_EQ(Pixel(1, 1), ground);
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);

    // Its table makes a fresh line the same.
    SaveStyle(1);
    const std::vector<const char *> keys = {"x", "y", "x1", "y2", "thickness", "color"};
    const std::vector<double> before = Snapshot(1, keys);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    ASSERT_EQ(Call("Line", {0, 0, 1, 9, 0xFFFFFF}), 0);
    ASSERT_EQ(ApplySaved(1), 0);
    const std::vector<double> after = Snapshot(1, keys);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(before[i], after[i]) << (i < 1200 ? "pixel " + std::to_string(i) : keys[i - 1200]);
}

// A shape's or path's own keys resize and move its layer as a fresh layer of the new one would be: a size key
// given later scales from the new size, the anchor and a symbolic position place the new size, and the style
// table tells where the layer now stands. (Shapes scale about their pixels' centres: a side of n pixels
// scaled by f spans (n - 1) f + 1 pixels, a curve's one less where its points round inwards; a scaled line
// grows thicker, and its box is not measured.)
TEST_F(Layers, OwnKeysOfShapesGiveTheLayerTheNewShapesSizeAndPlace) {
    InitLibrary(InitVectorGraphicsLibrary);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    for (int32_t path = 1; path <= 2; path++) {
        ASSERT_EQ(Call("StartPath", {path}), 0);
        ASSERT_EQ(Call("AddBoxToPath", {path, 0, 0, 6 * path, 6}), 0);
    }
    const uint32_t ground = Pixel(39, 29);
    auto key = [](const char *name, value v) { return value::Table({{name, v}}); };
    const value none = value::Table({}), centred = value::Table({{"anchorx", 0.5}, {"anchory", 0.5}});
    const value green = key("color", 0x00FF00), thick = key("thickness", 3);
    const value bottom = value::Table({{"x", CENTER}, {"y", BOTTOM}});
    constexpr int32_t RED = 0xFF0000;
    struct resizecase {
        const char *command;
        std::vector<value> made, fresh;  // the layer restyled by own; a fresh one of the new shape
        value first, own, then;          // a style both get first; the shape's keys; a later key for both
        std::vector<int32_t> box;        // the picture's left, top, width and height at the end (or none)
    } cases[] = {
        {"Box", {2, 2, 8, 4, RED}, {2, 2, 4, 4, RED}, none, key("sizex", 4), key("width", 12), {2, 2, 12, 4}},
        {"Box",
         {2, 2, 8, 4, RED},
         {2, 2, 8, 8, RED},
         none,
         key("sizey", 8),
         key("height", 16),
         {2, 2, 8, 16}},
        {"Box", {10, 10, 4, 4, RED}, {10, 10, 8, 4, RED}, centred, key("sizex", 8), green, {6, 8, 8, 4}},
        {"Box",
         {2, 2, 4, 4, RED},
         {2, 2, 8, 4, RED},
         bottom,
         value::Table({{"sizex", 8}, {"x", CENTER}, {"y", BOTTOM}}),
         key("translatex", -2),
         {14, 26, 8, 4}},
        {"Circle",
         {10, 10, 3, RED},
         {10, 10, 6, RED},
         none,
         key("radius", 6),
         key("width", 26),
         {10, 10, 25, 13}},
        {"Ellipse",
         {10, 10, 3, 2, RED},
         {10, 10, 6, 2, RED},
         none,
         key("radiusa", 6),
         key("width", 26),
         {10, 10, 25, 5}},
        {"Ellipse",
         {10, 10, 3, 2, RED},
         {10, 10, 3, 5, RED},
         none,
         key("radiusb", 5),
         key("height", 22),
         {10, 10, 7, 20}},
        {"Arc",
         {10, 10, 3, 3, 0, 360, RED},
         {10, 10, 6, 3, 0, 360, RED},
         none,
         key("radiusa", 6),
         key("width", 26),
         {10, 10, 25, 7}},
        {"Line", {2, 2, 12, 2, RED}, {2, 2, 20, 2, RED}, none, key("x2", 20), key("width", 38), {}},
        {"Line", {2, 2, 12, 2, RED}, {6, 2, 12, 2, RED}, none, key("x1", 6), key("width", 14), {}},
        {"Line",
         {2, 2, 2, 6, RED},
         {2, 2, 2, 12, RED},
         none,
         key("y2", 12),
         key("height", 22),
         {2, 2, 1, 21}},
        {"Line",
         {2, 6, 2, 12, RED},
         {2, 2, 2, 12, RED},
         none,
         key("y1", 2),
         key("height", 22),
         {2, 2, 1, 21}},
        {"Line",
         {10, 10, 20, 10, RED, key("thickness", 8)},
         {10, 10, 20, 10, RED, thick},
         none,
         thick,
         key("width", 26),
         {}},
        {"Line", {10, 10, 20, 10, RED}, {10, 10, 20, 10, RED, thick}, centred, thick, green, {}},
        {"Polygon",
         {0, 0, value::Array({2, 2, 10, 2, 2, 6}), 3, RED},
         {0, 0, value::Array({2, 2, 6, 2, 2, 6}), 3, RED},
         none,
         key("vertices", value::Array({2, 2, 6, 2, 2, 6})),
         key("width", 10),
         {2, 2, 9, 5}},
        {"DrawPath", {1, 2, 2, RED}, {2, 2, 2, RED}, none, key("id", 2), key("width", 24), {2, 2, 24, 6}},
    };
    const std::vector<const char *> keys = {"x", "y", "width", "height", "type"};
    for (const resizecase &c : cases) {
        const std::string label = std::string(c.command) + " " + std::to_string(&c - cases);
        ASSERT_EQ(Call(c.command, c.made), 0) << label;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.first}), 0) << label;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.own}), 0) << label;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.then}), 0) << label;
        const std::vector<double> restyled = Snapshot(1, keys);
        if (!c.box.empty()) {
            EXPECT_EQ(PictureBox(ground), c.box) << label;
        }
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
        ASSERT_EQ(Call(c.command, c.fresh), 0) << label;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.first}), 0) << label;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.then}), 0) << label;
        const std::vector<double> fresh = Snapshot(1, keys);
        const auto pixels = restyled.begin() + 40 * 30;
        EXPECT_TRUE(std::equal(restyled.begin(), pixels, fresh.begin())) << label << ": other pixels";
        EXPECT_EQ(std::vector<double>(pixels, restyled.end()),
                  std::vector<double>(fresh.end() - 5, fresh.end()))
            << label << ": x, y, width, height, type";
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
    FreeVectorGraphicsLibrary(vm);
}

TEST_F(Layers, StyleTablesOfMoreTypesMakeFreshLayersTheSame) {
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    struct typecase {
        const char *command;
        std::vector<value> made, fresh;  // the restyled layer's maker, a different fresh one
        value style;                     // applied to the first before its table is taken
        std::vector<const char *> keys;
    } cases[] = {
        {"Circle",
         {10, 10, 5, 0xFF0000},
         {30, 20, 2, 0xFFFFFF},
         value::Table({{"radius", 7}, {"x", 12}}),
         {"radius", "x", "y", "color"}},
        {"Ellipse",
         {10, 10, 5, 3, 0xFF0000},
         {0, 0, 1, 2, 0},
         value::Table({{"radiusb", 6}, {"rotate", 30}}),
         {"radiusa", "radiusb", "rotate"}},
        {"Arc",
         {10, 10, 8, 6, 0, 180, 0x00FF00},
         {3, 3, 2, 2, 10, 20, 0},
         value::Table({{"endangle", 270}, {"clockwise", 1}}),
         {"startangle", "endangle", "clockwise"}},
        {"DisplayBrushPart",
         {2, 1, 1, 5, 5, 2, 3},
         {1, 0, 0, 20, 20, 4, 4},
         value::Table({{"partx", 2}, {"y", 7}}),
         {"partx", "party", "partwidth", "partheight", "id", "y"}},
    };
    for (const typecase &c : cases) {
        ASSERT_EQ(Call(c.command, c.made), 0) << c.command;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.style}), 0) << c.command;
        SaveStyle(1);
        std::vector<const char *> keys = c.keys;
        keys.push_back("type");
        const std::vector<double> before = Snapshot(1, keys);
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
        ASSERT_EQ(Call(c.command, c.fresh), 0) << c.command;
        ASSERT_EQ(ApplySaved(1), 0) << c.command;
        EXPECT_EQ(Snapshot(1, keys), before) << c.command;
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
}

TEST_F(Layers, MoveListsBatchLayerOperations) {
    constexpr int32_t BRUSH = 3, HIDEBRUSH = 23, INSERTBRUSH = 24, LAYER = 22, REMOVELAYER = 26,
                      MOVELIST = 51, ATTRCOUNT = 60;
    // Nil makes a list and gives its id; the id extends it; an unknown number makes a list of it.
    std::vector<value> r;
    ASSERT_EQ(Call("AddMove", {value(), BRUSH, 1, 20, 10}, &r), 0);
    ASSERT_EQ(r.size(), 1u);
    const value list = r[0];
    ASSERT_EQ(Call("AddMove", {list, BRUSH, 2, 0, 20}), 0);
    ASSERT_EQ(Call("AddMove", {7, HIDEBRUSH, 3}, &r), 0);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(One("GetAttribute", {MOVELIST, 0, ATTRCOUNT}).number, 2);

    // Brush 1 is shown twice (the lower layer moves), brush 2 not at all (inserted on top at its place).
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 30, 0}), 0);
    ASSERT_EQ(Call("DoMove", {list}), 0);
    EXPECT_EQ(At(1)->base->x, 20);
    EXPECT_EQ(At(2)->base->x, 30);
    EXPECT_EQ(At(3)->id.number, 2);
    EXPECT_EQ(At(3)->base->y, 20);
    EXPECT_EQ(Pixel(21, 11), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 21), 0x00FF00u);
    EXPECT_EQ(Pixel(1, 1), Pixel(39, 29));
    // A hidden brush that no layer shows cannot be hidden.
    EXPECT_EQ(Call("DoMove", {7}), ERR_WRONGUSAGE);

    // Two neighbouring moves refresh one rectangle, their union.
    ASSERT_EQ(Call("AddMove", {8, LAYER, 1, 21, 10}), 0);
    ASSERT_EQ(Call("AddMove", {8, LAYER, 2, 23, 12}), 0);
    ClearPresentedRects();
    ASSERT_EQ(Call("DoMove", {8}), 0);
    ASSERT_EQ(PresentedRects().size(), 1u);
    EXPECT_EQ(PresentedRects()[0].x, 20);
    EXPECT_EQ(PresentedRects()[0].y, 0);
    EXPECT_EQ(PresentedRects()[0].width, 14);
    EXPECT_EQ(PresentedRects()[0].height, 16);
    EXPECT_EQ(Pixel(24, 14), 0xFF0000u);

    // Inserting and removing in one go.
    ASSERT_EQ(Call("AddMove", {9, INSERTBRUSH, 3, 5, 25, 1}), 0);
    ASSERT_EQ(Call("AddMove", {9, REMOVELAYER, 4}), 0);
    ASSERT_EQ(Call("DoMove", {9}), 0);
    EXPECT_EQ(At(1)->id.number, 3);
    EXPECT_EQ(Pixel(6, 26), 0x0000FFu);
    EXPECT_EQ(CountLayers(Stack()), 3);
    EXPECT_EQ(Pixel(1, 21), Pixel(39, 29));  // the brush-2 layer went

    struct errorcase {
        const char *command;
        std::vector<value> args;
        int error;
    } cases[] = {
        {"ClearMove", {99}, ERR_FINDMOVE},
        {"DoMove", {99}, ERR_FINDMOVE},
        {"AddMove", {10, INSERTBRUSH, 1, 0, 0}, ERR_MISSINGPARAMTR},
        {"AddMove", {10, LAYER, "nobody"}, ERR_FINDLAYER},
        {"NextFrame", {1}, ERR_NOANMLAYER},
        {"NextFrame", {9}, ERR_LAYERRANGE},
    };
    for (const errorcase &c : cases)
        EXPECT_EQ(Call(c.command, c.args), c.error) << c.command;
    ASSERT_EQ(Call("AddMove", {11, LAYER, 9}), 0);
    EXPECT_EQ(Call("DoMove", {11}), ERR_LAYERRANGE);
    ASSERT_EQ(Call("ClearMove", {11}), 0);
    EXPECT_EQ(Call("ClearMove", {11}), ERR_FINDMOVE);

    // UNDO takes the most recent layer of the object away (level 0 counts as 1).
    const int32_t before = CountLayers(Stack());
    ASSERT_EQ(Call("AddMove", {13, 10, BRUSHTYPE, 1}), 0);
    ASSERT_EQ(Call("DoMove", {13}), 0);
    EXPECT_EQ(CountLayers(Stack()), before - 1);
    EXPECT_EQ(Pixel(26, 15), Pixel(39, 29));  // the newer brush-1 layer, at 23, 12, went
    EXPECT_EQ(Pixel(22, 11), 0xFF0000u);

    // 512 entries at the most.
    for (int32_t i = 0; i < 512; i++)
        ASSERT_EQ(Call("AddMove", {12, LAYER, 1}), 0);
    EXPECT_EQ(Call("AddMove", {12, LAYER, 1}), ERR_INTERNAL);

    // Layers off: refused before the selected mask is.
    ASSERT_EQ(Call("DisableLayers", {}), 0);
    Brush(5, 4, 4, 0, BLANK_MASK);
    ASSERT_EQ(Call("SelectMask", {5}), 0);
    EXPECT_EQ(Call("DoMove", {8}), ERR_NOLAYERS);
    ASSERT_EQ(Call("EndSelect", {}), 0);
}

TEST_F(Layers, MovesAnywhereOnAWideBGPicAreRefreshed) {
    // x = 10000 is a place like any other.
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 16000}, {"height", 6}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, BRUSHTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(Call("AddMove", {1, 22, 1, 10000, 1}), 0);
    ASSERT_EQ(Call("DoMove", {1}), 0);
    EXPECT_EQ(Pixel(10001, 2), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 2), Pixel(9000, 2));
    ASSERT_EQ(Call("CloseDisplay", {2}), 0);
}

TEST_F(Layers, PathLayersTakeTheirKeysInPlace) {
    constexpr int32_t VECTORPATH = 49;
    InitLibrary(InitVectorGraphicsLibrary);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);  // the paths take the draw style they start with
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 6, 6}), 0);
    ASSERT_EQ(Call("StartPath", {2}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {2, 0, 0, 12, 6}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 2, 2, 0xFF0000}), 0);
    ASSERT_EQ(At(1)->type, VECTORPATH);
    const qvLayer *layer = At(1);
    EXPECT_EQ(Pixel(4, 4), 0xFF0000u);
    EXPECT_EQ(StyleNumber(1, "id"), 1);  // the path it was drawn from
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"color", 0x00FF00}, {"id", 2}})}), 0);
    EXPECT_EQ(At(1), layer);  // drawn again in place
    EXPECT_EQ(Pixel(4, 4), 0x00FF00u);
    EXPECT_EQ(Pixel(12, 4), 0x00FF00u);  // the wider path
    EXPECT_EQ(StyleNumber(1, "id"), 2);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"dashes", value::Array({2, 3})}, {"miterlimit", 4}})}),
              0);
    EXPECT_EQ(At(1)->base->typedata != nullptr, true);
    EXPECT_EQ(StyleNumber(1, "id"), 2);  // a redraw for other keys keeps it
    ASSERT_EQ(CallKeep("GetLayerStyle", {1}), 0);
    EXPECT_EQ(FieldString(1, "vectorengine"), "default");
    EXPECT_EQ(FieldNumber(1, "miterlimit"), 4);
    SetStackTop(vm, 0);
    struct pathcase {
        value table;
        int error;
    } cases[] = {
        {value::Table({{"vectorengine", "nothing"}}), ERR_FINDPLUGIN},
        {value::Table({{"dashes", value::Array({1, "x"})}}), ERR_NUMTABLEARG},
        {value::Table({{"id", 7}}), ERR_FINDPATH},
    };
    for (const pathcase &c : cases)
        EXPECT_EQ(Call("SetLayerStyle", {1, c.table}), c.error);
    EXPECT_EQ(Pixel(4, 4), 0x00FF00u);

    // A shape becomes a path layer with the shape's fill and colour; it needs a path.
    ASSERT_EQ(Call("Box", {20, 20, 4, 4, 0x0000FF}), 0);
    EXPECT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", VECTORPATH}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(At(2)->type, 14);
    ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", VECTORPATH}, {"id", 1}})}), 0);
    EXPECT_EQ(At(2)->type, VECTORPATH);
    EXPECT_EQ(StyleNumber(2, "color"), 0x0000FF);
    EXPECT_EQ(StyleNumber(2, "id"), 1);
    EXPECT_EQ(Pixel(25, 24), 0x0000FFu);  // the 6 x 6 path box reaches past the 4 x 4 box
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);

    // Its table makes a fresh path layer the same.
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"dashes", value::Array({})}, {"x", 5}})}), 0);
    SaveStyle(1);
    const std::vector<const char *> keys = {"x", "y", "color", "fillstyle", "linejoin", "miterlimit", "id"};
    const std::vector<double> before = Snapshot(1, keys);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    ASSERT_EQ(Call("DrawPath", {1, 20, 20, 0xFFFFFF}), 0);
    ASSERT_EQ(ApplySaved(1), 0);
    EXPECT_EQ(Snapshot(1, keys), before);
    // A path layer becomes a box of the path's size.
    const int32_t width = At(1)->base->basewidth;
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", 14}})}), 0);
    EXPECT_EQ(StyleNumber(1, "sizex"), width);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    FreeVectorGraphicsLibrary(vm);
}

// Text layers on the same display, with the text library and its default font.
class TextLayers : public Layers {
  protected:
    void SetUp() override {
        Layers::SetUp();
        InitLibrary(InitStringLibrary);  // Print converts its values with tostring
        InitLibrary(InitTextLibrary);
        ASSERT_EQ(OpenDefaultFont(vm), 0);
    }
    void TearDown() override {
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
        FreeTextLibrary(vm);
        Layers::TearDown();
    }
    const textiteminfo &Text(int32_t n) {
        return static_cast<const textlayerinfo *>(At(n)->base->typedata)->item;
    }
    void OneFrameAnim(int32_t number, int32_t w, int32_t h, uint32_t colour) {
        auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo), 1));
        frames[0] = {AllocPixelBitMap(w, h, 0, nullptr), nullptr, nullptr, -1};
        FillBitMapRect(frames[0].image, 0, 0, w, h, colour);
        qvidinfo id{number, nullptr};
        animinfo *anim = nullptr;
        ASSERT_EQ(CreateAnimRecord(&id, w, h, frames, 1, -1, 0, 0, 0, &anim), 0);
    }
    std::string StyleText(int32_t n, const char *key) {
        EXPECT_EQ(CallKeep("GetLayerStyle", {n}), 0);
        const std::string text = FieldString(1, key);
        SetStackTop(vm, 0);
        return text;
    }
};

TEST_F(TextLayers, TextKeysMakeTheLayerAgain) {
    constexpr int32_t TEXTOUT = 9, PRINT = 11;
    ASSERT_EQ(Call("TextOut", {2, 2, "i"}), 0);
    ASSERT_EQ(At(1)->type, TEXTOUT);
    const int32_t narrow = At(1)->base->basewidth;
    ASSERT_EQ(Call("SetLayerName", {1, "t"}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {"t", value::Table({{"text", "iiii"}, {"color", 0x00FF00}})}), 0);
    EXPECT_EQ(At(1)->type, TEXTOUT);
    EXPECT_STREQ(At(1)->name, "t");
    EXPECT_GT(At(1)->base->basewidth, narrow);
    EXPECT_EQ(StyleText(1, "text"), "iiii");
    EXPECT_EQ(StyleNumber(1, "color"), 0x00FF00);
    // SHADOW alone switches the layer's shadow, the text stays as it is.
    const qvLayer *before = At(1);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"fontstyle", 32}})}), 0);
    EXPECT_EQ(At(1), before);
    EXPECT_EQ(At(1)->shadow.on, 1);
    EXPECT_EQ(Call("SetLayerStyle", {1, value::Table({{"encoding", 2}})}), ERR_WRONGUSAGE);
    // A value that raises its error mid-read leaves nothing behind (the text copy is freed).
    EXPECT_EQ(Call("SetLayerStyle", {1, value::Table({{"text", "x"}, {"fontsize", "big"}})}),
              ERR_NUMTABLEARG);
    EXPECT_EQ(StyleText(1, "text"), "iiii");

    // Into and out of text: a layer that showed no text needs one.
    ThreeLayers();
    EXPECT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", PRINT}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(At(2)->type, BRUSHTYPE);
    ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", PRINT}, {"text", "a"}})}), 0);
    EXPECT_EQ(At(2)->type, PRINT);
    EXPECT_EQ(At(2)->base->x, 0);  // the old layer's place
    ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"type", BRUSHTYPE}, {"id", 3}})}), 0);
    EXPECT_EQ(At(2)->type, BRUSHTYPE);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", PRINT}})}), 0);  // TEXTOUT keeps its text
    EXPECT_EQ(At(1)->type, PRINT);
    EXPECT_STREQ(Text(1).text, "iiii");

    // The cursor of a PRINT layer: not with a position, within the margins, no coordinate constants.
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"leftmargin", 3}, {"rightmargin", 30}})}), 0);
    struct cursorcase {
        value table;
        int error;
        int32_t cursorx;
    } cases[] = {
        {value::Table({{"cursorx", 10}, {"x", 5}}), ERR_WRONGUSAGE, 0},
        {value::Table({{"cursory", 10}, {"anchorx", 0.5}}), ERR_WRONGUSAGE, 0},
        {value::Table({{"cursorx", 12}}), 0, 12},
        {value::Table({{"cursorx", 31}}), 0, 3},
        {value::Table({{"cursorx", 2}}), 0, 3},
        {value::Table({{"cursorx", -80000}}), ERR_NOCOORDCST, 0},
        {value::Table({{"cursory", -60000}}), ERR_NOCOORDCST, 0},
        {value::Table({{"leftmargin", -1}}), ERR_WRONGUSAGE, 0},
    };
    for (const cursorcase &c : cases) {
        EXPECT_EQ(Call("SetLayerStyle", {1, c.table}), c.error) << c.cursorx;
        if (!c.error) {
            EXPECT_EQ(Text(1).cursorx, c.cursorx);
        }
    }

    // Tab stops: up to 31, sorted; a 32nd or a word is refused.
    value tabs = value::Array({});
    for (int32_t i = 31; i >= 1; i--)
        tabs.fields.emplace_back(value(31 - i), value(i * 2));
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"tabs", tabs}})}), 0);
    EXPECT_EQ(Text(1).tabcount, 31);
    EXPECT_EQ(Text(1).tabstops[0], 2);
    EXPECT_EQ(Text(1).tabstops[30], 62);
    tabs.fields.emplace_back(value(31), value(70));
    EXPECT_EQ(Call("SetLayerStyle", {1, value::Table({{"tabs", tabs}})}), ERR_INTERNAL);
    EXPECT_EQ(Call("SetLayerStyle", {1, value::Table({{"tabs", value::Array({"x"})}})}), ERR_NUMTABLEARG);
    EXPECT_EQ(Text(1).tabcount, 31);

    // Out of text into a shape.
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", 16}, {"radiusa", 3}, {"radiusb", 2}})}), 0);
    EXPECT_EQ(At(1)->type, 16);
    EXPECT_EQ(StyleNumber(1, "radiusa"), 3);
}

// A layer made by Print takes every restyle a TextOut layer takes: its options are as valid as TextOut's,
// and keys that name no shadow do not check the shadow.
TEST_F(TextLayers, PrintAndTextOutLayersTakeTheSameRestyles) {
    constexpr int32_t PRINT = 11;
    value tabs = value::Array({});
    for (int32_t i = 31; i >= 1; i--)
        tabs.fields.emplace_back(value(31 - i), value(i * 2));
    struct restyle {
        const char *command;
        std::vector<value> args;
    };
    const std::vector<restyle> restyles = {
        {"SetLayerStyle", {1, value::Table({{"transparency", 10}})}},
        {"SetLayerTransparency", {1, 20}},
        {"RotateLayer", {1, 90}},
        {"SetLayerStyle", {1, value::Table({{"tabs", tabs}})}},
        {"SetLayerStyle", {1, value::Table({{"cursorx", 500}})}},
        {"SetLayerStyle", {1, value::Table({{"text", "prr"}})}},
        {"SetLayerStyle", {1, value::Table({{"z", 5}})}},
        {"SetLayerStyle", {1, value::Table({{"shadow", 1}, {"shadowradius", 0}})}},
    };
    for (const char *maker : {"TextOut", "Print"}) {
        if (std::string(maker) == "Print") {
            ASSERT_EQ(Call("Print", {"pr"}), 0);
            ASSERT_EQ(At(1)->type, PRINT);
        } else {
            ASSERT_EQ(Call("TextOut", {2, 2, "pr"}), 0);
        }
        EXPECT_GE(At(1)->shadow.radius, 1) << maker;
        for (size_t i = 0; i + 1 < restyles.size(); i++)
            EXPECT_EQ(Call(restyles[i].command, restyles[i].args), 0) << maker << " restyle " << i;
        // A shadow key given is still checked.
        EXPECT_EQ(Call(restyles.back().command, restyles.back().args), ERR_WRONGUSAGE) << maker;
        EXPECT_EQ(StyleNumber(1, "transparency"), 20) << maker;
        EXPECT_EQ(StyleText(1, "text"), "prr") << maker;
        if (At(1)->type == PRINT) {
            EXPECT_EQ(Text(1).tabcount, 31);
            EXPECT_EQ(Text(1).tabstops[0], 2);
            EXPECT_EQ(Text(1).tabstops[30], 62);
            EXPECT_EQ(Text(1).cursorx, Text(1).leftmargin);  // beyond the right margin
        }
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
}

// Text drawn with layers on is in the window at once, before anything repaints it.
TEST_F(TextLayers, TextLayersShowAtOnce) {
    ASSERT_EQ(Call("SetFontColor", {0xFFFF00}), 0);
    auto shown = [&] {
        int32_t n = 0;
        for (int32_t y = 0; y < 30; y++)
            for (int32_t x = 0; x < 40; x++)
                n += Pixel(x, y) == 0xFFFF00u;
        return n;
    };
    const std::vector<std::pair<const char *, std::vector<value>>> calls = {
        {"TextOut", {2, 2, "Ww"}}, {"Print", {"Ww"}}, {"NPrint", {"Ww"}}};
    for (const auto &[command, args] : calls) {
        ASSERT_EQ(shown(), 0) << command;
        ASSERT_EQ(Call(command, args), 0) << command;
        EXPECT_EQ(CountLayers(Stack()), 1) << command;
        EXPECT_GT(shown(), 0) << command;
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
}

TEST_F(TextLayers, ARestyledTextLayerKeepsItsScaleAndVisibility) {
    ASSERT_EQ(Call("TextOut", {1, 1, "ab"}), 0);
    ASSERT_EQ(Call("ScaleLayer", {1, "200%", "200%"}), 0);
    const int32_t width = At(1)->current->drawnwidth;
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"text", "abab"}})}), 0);
    EXPECT_EQ(StyleNumber(1, "scalex"), 2);
    EXPECT_NEAR(At(1)->current->drawnwidth, 2 * width, 4);
    ASSERT_EQ(Call("HideLayer", {1}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"text", "a"}})}), 0);
    EXPECT_EQ(At(1)->hidden, 1);
    EXPECT_EQ(Pixel(2, 2), Pixel(39, 29));
}

TEST_F(TextLayers, GetLayerStyleMakesAFreshTextLayerTheSame) {
    for (int32_t kind : {9, 11}) {
        ASSERT_EQ(Call("TextOut", {1, 1, "x"}), 0);
        if (kind == 11) {
            ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", 11}})}), 0);
        }
        ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"text", "Ab"},
                                                          {"x", 6},
                                                          {"y", 4},
                                                          {"color", 0xFFFF00},
                                                          {"fontstyle", 2},
                                                          {"rightmargin", 36},
                                                          {"border", 1}})}),
                  0);
        SaveStyle(1);
        const std::vector<const char *> keys = {"type",       "x",        "y",        "color",
                                                "fontstyle",  "fontsize", "encoding", "rightmargin",
                                                "leftmargin", "align",    "border"};
        const std::vector<double> before = Snapshot(1, keys);
        const std::string font = StyleText(1, "font");
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
        ASSERT_EQ(Call("TextOut", {20, 20, "zzz"}), 0);
        if (kind == 11) {
            ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", 11}})}), 0);
        }
        ASSERT_EQ(ApplySaved(1), 0);
        const std::vector<double> after = Snapshot(1, keys);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); i++)
            EXPECT_EQ(before[i], after[i])
                << kind << " " << (i < 1200 ? "pixel " + std::to_string(i) : keys[i - 1200]);
        EXPECT_EQ(StyleText(1, "font"), font);
        EXPECT_EQ(StyleText(1, "text"), "Ab");
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
}

// A text or path layer made into a path or a line takes no shape style from its own data, whatever its x.
TEST_F(TextLayers, OnlyShapeLayersGiveTheirStyleToANewKind) {
    constexpr int32_t LINE = 17, POLYGONX = 27, VECTORPATH = 49;
    InitLibrary(InitVectorGraphicsLibrary);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 6, 6}), 0);
    ASSERT_EQ(Call("SetFontColor", {0xFF0000}), 0);
    ASSERT_EQ(Call("TextOut", {14, 5, "x"}), 0);  // its data starts with x = 14, a box's type
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", VECTORPATH}, {"id", 1}})}), 0);
    EXPECT_EQ(StyleNumber(1, "color"), 0xFF0000);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    // A text layer becomes a box of the text's size.
    ASSERT_EQ(Call("TextOut", {2, 2, "xy"}), 0);
    const int32_t width = At(1)->base->basewidth, height = At(1)->base->baseheight;
    ASSERT_GT(width, 0);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", 14}})}), 0);
    EXPECT_EQ(StyleNumber(1, "sizex"), width);
    EXPECT_EQ(StyleNumber(1, "sizey"), height);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    ASSERT_EQ(Call("DrawPath", {1, POLYGONX, 2, 0x00FF00}), 0);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"type", LINE}})}), 0);
    EXPECT_EQ(At(1)->type, LINE);
    EXPECT_EQ(StyleNumber(1, "color"), 0);  // not a shape: the line starts black
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    FreeVectorGraphicsLibrary(vm);
}

// A layer given another object or part shows it at its own size: only the transform keys scale it. Each row
// makes layer 1 at 10, 10 from an object of one size and restyles it to one of another size; the shown
// picture's box, its colour and the reported target size tell.
TEST_F(TextLayers, ANewObjectOrPartShowsAtItsOwnSize) {
    InitLibrary(InitVectorGraphicsLibrary);
    InitLibrary(InitAnimLibrary);
    Brush(4, 8, 6, 0xFFFF00, 0);
    ASSERT_EQ(Call("CreateBGPic", {2, 8, 6, 0xFF00FF}), 0);
    ASSERT_EQ(Call("CreateBGPic", {3, 12, 4, 0x00FFFF}), 0);
    // Anims 1 (4 x 4, red) and 2 (6 x 3, green), one frame each.
    OneFrameAnim(1, 4, 4, 0xFF0000);
    OneFrameAnim(2, 6, 3, 0x00FF00);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 4, 4}), 0);
    ASSERT_EQ(Call("StartPath", {2}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {2, 0, 0, 9, 3}), 0);
    ASSERT_EQ(Call("SetFontColor", {0x00FF00}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "I"}), 0);
    ASSERT_EQ(Call("CreateTextObject", {2, "IIII"}), 0);
    const uint32_t ground = Pixel(39, 29);
    auto key = [](const char *name, value v) { return value::Table({{name, v}}); };
    constexpr int32_t YELLOW = 0xFFFF00, MAGENTA = 0xFF00FF, CYAN = 0x00FFFF, GREEN = 0x00FF00,
                      RED = 0xFF0000;
    struct objectcase {
        const char *command;
        std::vector<value> made;
        value style;
        int32_t width, height;  // the shown picture's box from 10, 10 (0: the text's own size)
        int32_t colour;         // at 10, 10
        int32_t target;         // the "width" GetLayerStyle reports
    } cases[] = {
        {"DisplayBrush", {1, 10, 10}, key("id", 4), 8, 6, YELLOW, 0},
        {"DisplayBrush", {1, 10, 10, key("width", 6)}, key("id", 4), 6, 6, YELLOW, 6},
        {"DisplayBrush", {1, 10, 10, key("scalex", 2)}, key("id", 4), 16, 6, YELLOW, 0},
        {"DisplayBrush", {4, 10, 10}, value::Table({{"partwidth", 3}, {"partheight", 2}}), 3, 2, YELLOW, 0},
        {"DisplayBrushPart", {1, 0, 0, 10, 10, 3, 2}, key("id", 4), 3, 2, YELLOW, 0},
        {"DisplayBrushPart", {4, 0, 0, 10, 10, 3, 2}, key("partwidth", 7), 7, 2, YELLOW, 0},
        {"DisplayBrushPart", {4, 0, 0, 10, 10, 3, 2}, key("partheight", 5), 3, 5, YELLOW, 0},
        {"DisplayBrushPart", {4, 0, 0, 10, 10, 3, 2}, key("partx", 4), 3, 2, YELLOW, 0},
        {"DisplayBGPicPart", {2, 0, 0, 5, 3, 10, 10}, key("id", 3), 5, 3, CYAN, 0},
        {"DisplayBGPicPart", {2, 0, 0, 5, 3, 10, 10}, key("partwidth", 8), 8, 3, MAGENTA, 0},
        {"DisplayBGPicPart", {2, 0, 0, 5, 3, 10, 10}, key("partheight", 6), 5, 6, MAGENTA, 0},
        {"DisplayAnimFrame", {1, 10, 10, 1}, key("id", 2), 6, 3, GREEN, 0},
        {"DisplayAnimFrame", {2, 10, 10, 1}, key("frame", -1), 6, 3, GREEN, 0},
        {"DisplayTextObject", {1, 10, 10}, key("id", 2), 0, 0, 0, 0},
        {"TextOut", {10, 10, "I"}, key("text", "IIII"), 0, 0, 0, 0},
        {"DrawPath", {1, 10, 10, RED}, key("id", 2), 10, 4, RED, 0},
        {"Box", {10, 10, 4, 4, RED}, value::Table({{"sizex", 9}, {"sizey", 3}}), 9, 3, RED, 0},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const objectcase &c = cases[i];
        const std::string name = std::to_string(i) + " " + c.command;
        ASSERT_EQ(Call(c.command, c.made), 0) << name;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.style}), 0) << name;
        if (c.width) {
            int32_t right = 0, bottom = 0;
            for (int32_t y = 0; y < 30; y++)
                for (int32_t x = 0; x < 40; x++)
                    if (Pixel(x, y) != ground)
                        right = std::max(right, x + 1), bottom = std::max(bottom, y + 1);
            EXPECT_EQ(right - 10, c.width) << name;
            EXPECT_EQ(bottom - 10, c.height) << name;
            EXPECT_EQ(Pixel(10, 10), uint32_t(c.colour)) << name;
            EXPECT_EQ(Pixel(9, 9), ground) << name;
        } else {
            EXPECT_EQ(At(1)->current->drawnwidth, At(1)->base->basewidth) << name;
        }
        EXPECT_EQ(StyleNumber(1, "width"), c.target) << name;
        EXPECT_EQ(StyleNumber(1, "height"), 0) << name;
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
    FreeAnimLibrary(vm);
    FreeVectorGraphicsLibrary(vm);
}

// A layer given a centred anchor keeps its place and shows its picture around it; drawn again unchanged,
// stretched one way or turned, it stays about that point. Every kind of layer, with the picture's box as an
// oracle: stretching doubles each offset from the anchored corner, a half turn mirrors the box about the
// point.
TEST_F(TextLayers, AnchoredLayersStayAboutTheirAnchorPoint) {
    InitLibrary(InitVectorGraphicsLibrary);
    InitLibrary(InitAnimLibrary);
    OneFrameAnim(1, 6, 4, 0xFF0000);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 8, 4}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "II"}), 0);
    const uint32_t ground = Pixel(39, 29);
    auto key = [](const char *name, value v) { return value::Table({{name, v}}); };
    const value blue = key("color", 0x0000FF),
                edged = value::Table({{"border", 1}, {"bordersize", 2}, {"bordercolor", 0x00FF00}});
    constexpr int32_t RED = 0xFF0000;
    struct anchorcase {
        const char *command;
        std::vector<value> made;
        value redraw;           // keys that draw the layer again as it is
        value first = value();  // a style given before the anchor
        bool stretched = true;  // also stretched and turned (a border keeps its thickness all round)
    } cases[] = {
        {"DisplayBrush", {1, 16, 12}, key("id", 1)},
        {"DisplayAnimFrame", {1, 16, 12, 1}, key("frame", 1)},
        {"DisplayTextObject", {1, 16, 12}, key("id", 1)},
        {"TextOut", {16, 12, "II"}, blue},
        {"Box", {16, 12, 8, 4, RED}, blue},
        {"Ellipse", {16, 12, 4, 3, RED}, blue},
        {"Polygon", {0, 0, value::Array({16, 12, 24, 12, 16, 18}), 3, RED}, blue},
        {"Line", {16, 12, 24, 16, RED}, blue},
        {"DrawPath", {1, 16, 12, RED}, blue},
        {"DrawPath", {1, 16, 12, RED}, blue, edged, false},
        {"Box", {16, 12, 8, 4, RED}, blue, edged, false},
        {"DisplayBrush", {1, 16, 12}, key("id", 1), edged, false},
    };
    const value centred = value::Table({{"anchorx", 0.5}, {"anchory", 0.5}});
    for (const anchorcase &c : cases) {
        for (const char *change : {"", "width", "height", "rotate"}) {
            if (*change && !c.stretched) continue;
            // A line's stroke thickens with the horizontal factor.
            if (change == std::string("width") && c.command == std::string("Line")) continue;
            const std::string label = std::string(c.command) + " " + change;
            ASSERT_EQ(Call(c.command, c.made), 0) << label;
            if (c.first.type != VT_NIL) {
                ASSERT_EQ(Call("SetLayerStyle", {1, c.first}), 0) << label;
            }
            const std::vector<int32_t> made = PictureBox(ground);
            const int32_t x = StyleNumber(1, "x"), y = StyleNumber(1, "y");
            const int32_t w = At(1)->base->basewidth, h = At(1)->base->baseheight;
            ASSERT_EQ(Call("SetLayerStyle", {1, centred}), 0) << label;
            // The anchored corner: where the picture's box starts before it is stretched or turned.
            const int32_t ax = x - w / 2, ay = y - h / 2;
            std::vector<int32_t> box = {made[0] - x + ax, made[1] - y + ay, made[2], made[3]};
            ASSERT_EQ(PictureBox(ground), box) << label << ": anchored";
            // Outlines of curves, polygons, lines and text are stretched through their points, pictures
            // and boxes by their edges: either may end a pixel short of the other.
            const int32_t slack = *change ? 1 : 0;
            if (change == std::string("width")) {
                ASSERT_EQ(Call("SetLayerStyle", {1, key(change, 2 * w)}), 0) << label;
                box = {x - w + 2 * (box[0] - ax), box[1], 2 * box[2], box[3]};
            } else if (change == std::string("height")) {
                ASSERT_EQ(Call("SetLayerStyle", {1, key(change, 2 * h)}), 0) << label;
                box = {box[0], y - h + 2 * (box[1] - ay), box[2], 2 * box[3]};
            } else if (*change) {
                ASSERT_EQ(Call("SetLayerStyle", {1, key(change, 180)}), 0) << label;
                box = {2 * ax + w - box[0] - box[2], 2 * ay + h - box[1] - box[3], box[2], box[3]};
            }
            for (int32_t pass = 0; pass < 2; pass++) {
                const std::vector<int32_t> shown = PictureBox(ground);
                bool near = true;
                for (size_t i = 0; i < 4; i++)
                    near = near && std::abs(shown[i] - box[i]) <= slack;
                EXPECT_TRUE(near) << label << (pass ? ", drawn again" : "") << ": "
                                  << testing::PrintToString(shown) << " for " << testing::PrintToString(box);
                EXPECT_EQ(StyleNumber(1, "x"), x) << label;
                EXPECT_EQ(StyleNumber(1, "y"), y) << label;
                ASSERT_EQ(Call("SetLayerStyle", {1, c.redraw}), 0) << label;
            }
            ASSERT_EQ(Call("RemoveLayers", {}), 0);
        }
    }
    FreeAnimLibrary(vm);
    FreeVectorGraphicsLibrary(vm);
}

// A layer turned into another shape, line, path or text type keeps what the old kind had of the new one: a
// shape (a line too) keeps its colour and fill, a text its item between text kinds and its colour into a
// path; otherwise the new item starts from the current settings. Every pair of these types is checked
// through GetLayerStyle and the drawing.
TEST_F(TextLayers, ATypeChangeKeepsWhatTheOldShapeOrTextHad) {
    constexpr int32_t TEXTOUT = 9, PRINT = 11, BOX = 14, CIRCLE = 15, ELLIPSE = 16, LINE = 17, POLYGON = 27,
                      ARC = 31, VECTORPATH = 49;
    constexpr int32_t RED = 0xFF0000, BLUE = 0x0000FF;
    InitLibrary(InitVectorGraphicsLibrary);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 8, 6}), 0);
    struct typeinfo {
        int32_t type;
        const char *command;
        std::vector<value> made;
        value into;  // the keys the type needs when a layer becomes one
    } types[] = {
        {BOX, "Box", {10, 10, 8, 6, RED}, value::Table({{"type", BOX}, {"sizex", 8}, {"sizey", 6}})},
        {CIRCLE, "Circle", {14, 14, 4, RED}, value::Table({{"type", CIRCLE}, {"radius", 4}})},
        {ELLIPSE,
         "Ellipse",
         {14, 14, 5, 3, RED},
         value::Table({{"type", ELLIPSE}, {"radiusa", 5}, {"radiusb", 3}})},
        {ARC,
         "Arc",
         {14, 14, 5, 4, 0, 270, RED},
         value::Table({{"type", ARC}, {"startangle", 0}, {"endangle", 270}, {"radiusa", 5}, {"radiusb", 4}})},
        {LINE,
         "Line",
         {10, 10, 20, 16, RED},
         value::Table({{"type", LINE}, {"x1", 10}, {"y1", 10}, {"x2", 20}, {"y2", 16}})},
        {POLYGON,
         "Polygon",
         {0, 0, value::Array({10, 10, 18, 10, 10, 16}), 3, RED},
         value::Table({{"type", POLYGON}, {"vertices", value::Array({10, 10, 18, 10, 10, 16})}})},
        {TEXTOUT, "TextOut", {10, 10, "W"}, value::Table({{"type", TEXTOUT}})},
        {PRINT, "Print", {"W"}, value::Table({{"type", PRINT}})},
        {VECTORPATH, "DrawPath", {1, 10, 10, RED}, value::Table({{"type", VECTORPATH}, {"id", 1}})},
    };
    auto isshape = [&](int32_t type) { return type != VECTORPATH && type != TEXTOUT && type != PRINT; };
    auto istext = [](int32_t type) { return type == TEXTOUT || type == PRINT; };
    for (const typeinfo &from : types) {
        for (const typeinfo &to : types) {
            if (to.type == from.type) continue;
            const std::string pair = std::string(from.command) + " into " + to.command;
            // The old layer in red, filled; the current settings then blue text and an unfilled shape.
            ASSERT_EQ(Call("SetFillStyle", {1}), 0);
            ASSERT_EQ(Call("SetFontColor", {RED}), 0);
            ASSERT_EQ(Call(from.command, from.made), 0) << pair;
            ASSERT_EQ(At(1)->type, from.type) << pair;
            ASSERT_EQ(Call("SetFillStyle", {0}), 0);
            ASSERT_EQ(Call("SetFontColor", {BLUE}), 0);
            value into = to.into;
            // A layer that was no text needs its text.
            if (istext(to.type) && !istext(from.type)) into.fields.emplace_back(value("text"), value("W"));
            ASSERT_EQ(Call("SetLayerStyle", {1, into}), 0) << pair;
            ASSERT_EQ(At(1)->type, to.type) << pair;
            // A path gives a shape nothing of its own: black and the current fill.
            int32_t colour = 0, fill = 0;
            if (isshape(from.type) && !istext(to.type)) {
                colour = RED, fill = 1;
            } else if (istext(to.type)) {
                colour = istext(from.type) ? RED : BLUE;
            } else if (to.type == VECTORPATH) {
                colour = RED;  // a text's colour
            }
            EXPECT_EQ(StyleNumber(1, "color"), colour) << pair;
            if (!istext(to.type)) {
                EXPECT_EQ(StyleNumber(1, "fillstyle"), fill) << pair;
            }
            bool seen = false;
            for (int32_t y = 0; y < 30 && !seen; y++)
                for (int32_t x = 0; x < 40 && !seen; x++)
                    seen = Pixel(x, y) == uint32_t(colour);
            EXPECT_TRUE(seen || !colour) << pair << ": nothing drawn in its colour";
            ASSERT_EQ(Call("RemoveLayers", {}), 0);
        }
    }
    FreeVectorGraphicsLibrary(vm);
}

// A line layer's item reaches beyond the line by its thickness: a line made into another kind gives it the
// place of the line itself, and a shape the size of the box of its ends. Each row makes a red line of
// thickness 6 from 10, 10 to 20, 16 and restyles it; the place reported and the drawn picture's box tell.
TEST_F(TextLayers, ALineMadeIntoAnotherKindStartsWhereTheLineLies) {
    constexpr int32_t BRUSH = 3, BOX = 14, VECTORPATH = 49;
    InitLibrary(InitVectorGraphicsLibrary);
    Brush(4, 5, 3, 0x00FF00, 0);
    ASSERT_EQ(Call("StartPath", {1}), 0);
    ASSERT_EQ(Call("AddBoxToPath", {1, 0, 0, 5, 3}), 0);
    ASSERT_EQ(Call("SetFillStyle", {1}), 0);
    const uint32_t ground = Pixel(39, 29);
    struct intocase {
        value into;
        int32_t width, height;  // the drawn picture's box from 10, 10 (0: not measured)
    } cases[] = {
        {value::Table({{"type", BOX}}), 11, 7},
        {value::Table({{"type", BRUSH}, {"id", 4}}), 5, 3},
        {value::Table({{"type", VECTORPATH}, {"id", 1}}), 0, 0},
    };
    for (const intocase &c : cases) {
        ASSERT_EQ(Call("Line", {10, 10, 20, 16, 0xFF0000, value::Table({{"thickness", 6}})}), 0);
        ASSERT_EQ(Call("SetLayerStyle", {1, c.into}), 0);
        const int32_t type = At(1)->type;
        EXPECT_EQ(StyleNumber(1, "x"), 10) << type;
        EXPECT_EQ(StyleNumber(1, "y"), 10) << type;
        if (c.width) {
            EXPECT_EQ(PictureBox(ground), std::vector<int32_t>({10, 10, c.width, c.height})) << type;
        }
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
    FreeVectorGraphicsLibrary(vm);
}

TEST_F(TextLayers, TextObjectsAreInsertedAndRestyled) {
    constexpr int32_t TEXTOBJECT = 8;
    ASSERT_EQ(Call("SetFontColor", {0x00FF00}), 0);
    ASSERT_EQ(Call("CreateTextObject", {1, "Il"}), 0);
    ASSERT_EQ(Call("CreateTextObject", {2, "IlIl"}), 0);
    EXPECT_EQ(Call("InsertLayer", {0, TEXTOBJECT, 9, 0, 0}), ERR_FINDTEXTOBJECT);
    ASSERT_EQ(Call("InsertLayer", {0, TEXTOBJECT, 1, 3, 4}), 0);
    ASSERT_EQ(At(1)->type, TEXTOBJECT);
    EXPECT_EQ(At(1)->base->x, 3);
    EXPECT_EQ(At(1)->base->y, 4);
    const int32_t width = At(1)->base->basewidth;
    bool green = false;
    for (int32_t y = 4; y < 30; y++)
        for (int32_t x = 3; x < 3 + width && x < 40; x++)
            green = green || Pixel(x, y) == 0x00FF00u;
    EXPECT_TRUE(green);
    ASSERT_EQ(Call("SetLayerStyle", {1, value::Table({{"id", 2}})}), 0);
    EXPECT_GT(At(1)->base->basewidth, width);
    EXPECT_EQ(StyleNumber(1, "id"), 2);
    EXPECT_EQ(StyleNumber(1, "x"), 3);
}

}  // namespace
}  // namespace qv
