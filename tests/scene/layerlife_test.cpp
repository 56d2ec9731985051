// Layers made, removed and freed through the real stack; their bounds, moves and matrix splitting.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"
#include "scene/layervideo.h"
#include "scene/sceneops.h"

namespace qv {

inline bool operator==(const rectinfo &a, const rectinfo &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

std::ostream &operator<<(std::ostream &o, const rectinfo &r) {
    return o << r.x << "," << r.y << " " << r.width << "x" << r.height;
}

namespace {

// A display whose shown BGPic (the only one in the BGPic list) is also the selected output, so that every
// refresh lands in its dirty list.
class LayerLife : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallSceneOps();
        ResetDefaultDisplayOptions();  // identity, no shadow, no border
        bgpic.width = bgpic.basewidth = 200;
        bgpic.height = bgpic.baseheight = 100;
        display.shownbgpic = &bgpic;
        display.layers = 1;
        display.outputkind = OUTPUT_BGPIC;
        display.scalex = display.scaley = 1;
        SetCurrentDisplay(&display);
        SetCurrentOutput(&bgpic);
        BGPicList = &bgpic;  // where layers find their BGPic
    }
    void TearDown() override {
        BGPicList = nullptr;
        FreeAllLayers(nullptr, &bgpic, 0);
        FreeDirty();
        SetCurrentOutput(nullptr);
        SetCurrentDisplay(nullptr);
    }
    void FreeDirty() {
        FreeMemory(display.dirty.rects);
        display.dirty = {};
    }
    // A layer of its own 4 x 3 picture at x, y, made from the object (type, number).
    int32_t Add(int32_t type, int32_t number, int32_t x, int32_t y, displayoptionsinfo *O = nullptr,
                int32_t position = -1, int32_t flags = 0, qvLayer **out = nullptr) {
        const qvidinfo id{number, nullptr};
        return AddLayer(nullptr, &bgpic, type, &id, x, y, 4, 3, nullptr, O,
                        AllocPixelBitMap(4, 3, 0, nullptr), nullptr, nullptr, nullptr, position, flags, out);
    }
    // A hidden 4 x 3 layer at (10, 20) on the display shown at 1.5 times in layer mode: its current item is
    // a scaled copy. NULL when that did not come about.
    qvLayer *ScaledLayer() {
        display.outputkind = OUTPUT_DISPLAY;
        display.layerscaled = 1, display.scaledwidth = 300, display.scaledheight = 150;
        display.scalex = display.scaley = 1.5;
        qvLayer *l = nullptr;
        if (Add(LAYER_BRUSH, 1, 10, 20, nullptr, -1, ADDLAYER_CALLERDRAWS | ADDLAYER_HIDDEN, &l))
            return nullptr;
        return l->current != l->base ? l : nullptr;
    }
    std::vector<int32_t> Numbers() {
        std::vector<int32_t> out;
        for (const qvLayer *l = bgpic.layers.first; l; l = l->next)
            out.push_back(l->sourceid.number);
        return out;
    }
    std::vector<rectinfo> Dirty() {
        std::vector<rectinfo> out;
        for (int32_t i = 0; i < display.dirty.count; i++) {
            const qvrect2 &r = display.dirty.rects[i];
            out.push_back({r.x1, r.y1, r.x2 - r.x1 + 1, r.y2 - r.y1 + 1});
        }
        return out;
    }
    displayarrayinfo display{};
    bgpicinfo bgpic{};
};

TEST_F(LayerLife, OptionsGiveInsertPositionNameAndEffects) {
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 0, 0), 0);
    ASSERT_EQ(Add(LAYER_BRUSH, 2, 0, 0), 0);
    displayoptionsinfo O{};
    GetDefaultDisplayOptions(&O);
    O.insertpos = 5;
    O.transparency = 40;
    snprintf(O.name, sizeof O.name, "Tree");
    qvLayer *made = nullptr;
    ASSERT_EQ(Add(LAYER_BRUSH, 3, 10, 20, &O, -1, 0, &made), 0);
    EXPECT_EQ(O.insertpos, 3);  // lowered to one above the top and written back
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(made->transparency, 40);
    EXPECT_STREQ(made->name, "Tree");
    EXPECT_EQ(bgpic.layerschanged, 1);
    // The same name in other letters is refused and leaves the stack as it was.
    snprintf(O.name, sizeof O.name, "tREE");
    O.insertpos = 1;
    EXPECT_EQ(Add(LAYER_BRUSH, 4, 0, 0, &O), ERR_NAMEUSED);
    const std::string toolong(256, 'n');
    EXPECT_EQ(AssignLayerName(&bgpic, made, toolong.c_str()), ERR_NAMETOOLONG);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3}));
    // A plain layer appended on top was drawn by its caller: only the transparent one was listed.
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{10, 20, 4, 3}}));
    // Inserted at the bottom, even a plain layer is composed again.
    FreeDirty();
    ASSERT_EQ(Add(LAYER_BRUSH, 5, 50, 60, nullptr, 1), 0);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 1, 2, 3}));
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{50, 60, 4, 3}}));
    // Made while the BGPic is the selected output: pending until that ends.
    EXPECT_EQ(bgpic.layers.first->pending, 1);
}

TEST_F(LayerLife, UndoRemovesTheNthMatchFromTheTop) {
    for (int32_t x : {0, 10, 20})
        ASSERT_EQ(Add(LAYER_BRUSH, 7, x, 0), 0);
    ASSERT_EQ(Add(LAYER_ANIM, 7, 30, 0), 0);
    FreeDirty();
    struct undocase {
        int32_t type, number, n;
        std::vector<int32_t> wantx;
    } cases[] = {
        {LAYER_BRUSH, 7, 2, {0, 20, 30}},  // the second-highest brush layer of 7
        {LAYER_BRUSH, 8, 1, {0, 20, 30}},  // no match: nothing happens
        {LAYER_BRUSH, 7, 3, {0, 20, 30}},  // fewer matches than n
        {LAYER_ANIM, 7, 1, {0, 20}},
    };
    for (const undocase &c : cases) {
        const qvidinfo id{c.number, nullptr};
        EXPECT_EQ(UndoLayer(nullptr, &bgpic, c.type, &id, c.n, 0, nullptr, nullptr, nullptr, nullptr), 0);
        std::vector<int32_t> xs;
        for (const qvLayer *l = bgpic.layers.first; l; l = l->next)
            xs.push_back(l->base->x);
        EXPECT_EQ(xs, c.wantx) << c.type << " " << c.number << " " << c.n;
    }
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{10, 0, 4, 3}, {30, 0, 4, 3}}));
    const qvidinfo seven{7, nullptr};
    display.outputkind = OUTPUT_MASK;
    EXPECT_EQ(UndoLayer(nullptr, &bgpic, LAYER_BRUSH, &seven, 1, 0, nullptr, nullptr, nullptr, nullptr),
              ERR_SELECTMASK);
    display.outputkind = OUTPUT_DISPLAY;
    display.layers = 0;
    EXPECT_EQ(UndoLayer(nullptr, &bgpic, LAYER_BRUSH, &seven, 1, 0, nullptr, nullptr, nullptr, nullptr),
              ERR_NOLAYERS);
    display.outputkind = OUTPUT_BGPIC;
}

TEST_F(LayerLife, DeletingAHiddenLayerRefreshesItsAreaAndGivesItsBounds) {
    qvLayer *hidden = nullptr;
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 30, 40, nullptr, -1, ADDLAYER_HIDDEN, &hidden), 0);
    EXPECT_EQ(display.dirty.count, 0);  // a hidden layer shows nothing yet
    int32_t x = 0, y = 0, w = 0, h = 0;
    DeleteLayer(nullptr, &bgpic, hidden, 0, &x, &y, &w, &h, nullptr, 0);
    EXPECT_EQ(std::vector<int32_t>({x, y, w, h}), std::vector<int32_t>({30, 40, 4, 3}));
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{30, 40, 4, 3}}));
    EXPECT_EQ(CountLayers(&bgpic), 0);
}

TEST_F(LayerLife, RepositionKeepsOffsetsAndRefreshesOldAndNewArea) {
    qvLayer *l = nullptr;
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 10, 10, nullptr, -1, 0, &l), 0);
    RepositionLayer(nullptr, &bgpic, l, nullptr, 100003, 20, 0, 0, nullptr);
    EXPECT_EQ(std::vector<int32_t>({l->base->x, l->base->drawnx, l->base->y}),
              std::vector<int32_t>({13, 13, 20}));
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{10, 10, 7, 13}}));
    FreeDirty();
    RepositionLayer(nullptr, &bgpic, l, nullptr, 100000, 100000, 0, 0, nullptr);  // only refreshes
    EXPECT_EQ(l->base->x, 13);
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{13, 20, 4, 3}}));
    rectinfo accumulated{13, 20, 4, 3};
    RepositionLayer(nullptr, &bgpic, l, &accumulated, -2, 1, 0, 3, nullptr);  // relative
    EXPECT_EQ(accumulated, (rectinfo{11, 20, 6, 4}));
}

TEST_F(LayerLife, ShadowBoundsMoveByTheSizeScaledForTheDisplay) {
    qvLayer *l = nullptr;
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 40, 40, nullptr, -1, ADDLAYER_HIDDEN, &l), 0);
    l->shadow = {1, 0x000000, 5, 3, 2.0, 1.0, 0};
    display.scalex = display.scaley = 2;
    rectinfo r{};
    GetLayerShadowBounds(nullptr, l, l->current, &r);
    EXPECT_EQ(r, (rectinfo{40 - 2 + 10, 40 - 2 + 10, 4 + 4, 3 + 4}));
    GetLayerBounds(nullptr, l, nullptr, &r);
    EXPECT_EQ(r, (rectinfo{40, 40, 16, 15}));
    // A direction outside the eight named ones leaves the shadow right under the layer.
    for (int32_t direction : {8, -1, 1000}) {
        l->shadow.direction = direction;
        GetLayerShadowBounds(nullptr, l, l->current, &r);
        EXPECT_EQ(r, (rectinfo{40 - 2, 40 - 2, 4 + 4, 3 + 4})) << direction;
    }
}

TEST_F(LayerLife, EnablingLayersIsRefusedWhileTheDisplayIsBusy) {
    display.layers = 0;
    display.outputkind = OUTPUT_BGPIC;
    EXPECT_EQ(EnableDisplayLayers(&display), ERR_LAYERSON);
    display.outputkind = OUTPUT_DISPLAY;
    display.swdoublebuffer = 1;
    EXPECT_EQ(EnableDisplayLayers(&display), ERR_ENDDOUBLEBUFFER);
    display.swdoublebuffer = 0;
    display.dbsuspended = 1;  // a selection suspends double buffering, which has not ended
    EXPECT_EQ(EnableDisplayLayers(&display), ERR_ENDDOUBLEBUFFER);
    display.dbsuspended = 0;
    // Ended double buffering keeps its picture record with the display, and refuses nothing.
    bgpicinfo picture{};
    display.doublebuffer = &picture;
    spriteentryinfo sprite{};
    bgpic.sprites = &sprite;
    EXPECT_EQ(EnableDisplayLayers(&display), ERR_NOSPRITES);
    bgpic.sprites = nullptr;
    EXPECT_EQ(EnableDisplayLayers(&display), 0);
    EXPECT_EQ(display.layers, 1);
    EXPECT_EQ(EnableDisplayLayers(&display), 0);
    display.doublebuffer = nullptr;
}

// A layer of its own w x h picture with a mask whose left column is hidden.
qvLayer *MaskedLayer(bgpicinfo *bgpic, int32_t x, int32_t y, int32_t w, int32_t h) {
    bitmapinfo *b = AllocPixelBitMap(w, h, 0, nullptr);
    FillBitMapRect(b, 0, 0, w, h, 0x336699);
    bitmapinfo *m = AllocMaskBitMap(b, w, h, 1, nullptr, 0);
    for (int32_t py = 0; py < h; py++)
        for (int32_t px = 1; px < w; px++)
            WriteBitMapPixel(m, px, py, MASKVISIBLE, 1);
    qvLayer *l = nullptr;
    const qvidinfo id{1, nullptr};
    EXPECT_EQ(AddLayer(nullptr, bgpic, LAYER_BRUSH, &id, x, y, w, h, nullptr, nullptr, b, m, nullptr, nullptr,
                       -1, ADDLAYER_HIDDEN, &l),
              0);
    return l;
}

std::vector<int32_t> AlphaRows(const bitmapinfo *alpha) {
    std::vector<int32_t> out;
    const planeinfo p = GetPlane(const_cast<bitmapinfo *>(alpha));
    for (int32_t y = 0; y < alpha->height; y++)
        for (int32_t x = 0; x < alpha->width; x++)
            out.push_back(p.pixels[y * p.bytesperrow + x]);
    return out;
}

TEST_F(LayerLife, BordersFollowGeometricFiltersAndTheirColoursTransparency) {
    qvLayer *l = MaskedLayer(&bgpic, 10, 10, 6, 4);
    l->border = {1, 0x00FF0000, 2, 0};
    BuildLayerBorder(nullptr, l, l->current);
    ASSERT_NE(l->current->borderalpha, nullptr);
    const std::vector<int32_t> plain = AlphaRows(l->current->borderalpha);
    const int32_t w = l->current->borderwidth, h = l->current->borderheight;
    EXPECT_EQ(std::vector<int32_t>({w, h, l->current->borderx}), std::vector<int32_t>({10, 8, 2}));
    std::vector<int32_t> mirrored(plain.size());
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            mirrored[size_t(y * w + x)] = plain[size_t(y * w + w - 1 - x)];
    ASSERT_NE(plain, mirrored);  // the hidden column makes it lopsided
    struct filtercase {
        int32_t slot;
        bool flipped;
    } cases[] = {{LAYERFILTER_XFLIP, true}, {LAYERFILTER_BLUR, false}};
    for (const filtercase &c : cases) {
        FreeLayerBorderCache(l);
        l->filters[c.slot] = {1, 0, {0, 0, 0, 0}, {1, 0, 0, 0}};
        l->geometricfilter = HasGeometricFilter(l->filters);
        BuildLayerBorder(nullptr, l, l->current);
        EXPECT_EQ(AlphaRows(l->current->borderalpha), c.flipped ? mirrored : plain) << c.slot;
        l->filters[c.slot] = {};
    }
    // A plain picture's border of colour transparency 128 has alpha 127 throughout.
    bitmapinfo *b = AllocPixelBitMap(3, 3, 0, nullptr);
    qvLayer *plainlayer = nullptr;
    const qvidinfo id{2, nullptr};
    ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_BRUSH, &id, 0, 0, 3, 3, nullptr, nullptr, b, nullptr, nullptr,
                       nullptr, -1, ADDLAYER_HIDDEN, &plainlayer),
              0);
    plainlayer->border = {1, 0x80FFFFFF, 1, 0};
    BuildLayerBorder(nullptr, plainlayer, plainlayer->current);
    ASSERT_NE(plainlayer->current->borderalpha, nullptr);
    EXPECT_EQ(AlphaRows(plainlayer->current->borderalpha), std::vector<int32_t>(25, 127));
}

// A turned plain picture takes the shape renderer's box outline as its border, two pixels further out than
// the renderer counts; a masked or unturned picture keeps the picture path.
TEST_F(LayerLife, TurnedPlainPicturesTakeTheBoxBorder) {
    static std::vector<std::pair<int32_t, int32_t>> boxes;
    boxes.clear();
    RegisterBoxBorder([](vmstateinfo *, qvLayer *, layeriteminfo *item, int32_t w, int32_t h) {
        boxes.push_back({w, h});
        item->borderbitmap = AllocPixelBitMap(w + 6, h + 6, 0, nullptr);
        item->borderx = item->bordery = 3;
        item->borderwidth = w + 6, item->borderheight = h + 6;
        return int32_t{1};
    });
    transforminfo turned{};
    GetDefaultTransform(&turned);
    turned.matrix = {{0, 1, -1, 0}};
    qvLayer *plain = nullptr;
    const qvidinfo id{1, nullptr};
    ASSERT_EQ(
        AddLayer(nullptr, &bgpic, LAYER_BRUSH, &id, 40, 40, 6, 4, &turned, nullptr,
                 AllocPixelBitMap(6, 4, 0, nullptr), nullptr, nullptr, nullptr, -1, ADDLAYER_HIDDEN, &plain),
        0);
    plain->border = {1, 0x80FF0000, 3, 0};
    BuildLayerBorder(nullptr, plain, plain->current);
    EXPECT_EQ(boxes, (std::vector<std::pair<int32_t, int32_t>>{{6, 4}}));
    EXPECT_EQ(std::vector<int32_t>({plain->current->borderx, plain->current->bordery}),
              std::vector<int32_t>({5, 5}));
    ASSERT_NE(plain->current->borderalpha, nullptr);  // the colour's transparency still applies
    EXPECT_EQ(AlphaRows(plain->current->borderalpha)[0], 127);
    qvLayer *masked = MaskedLayer(&bgpic, 10, 10, 6, 4);
    masked->T = turned;
    masked->border = {1, 0x00FF0000, 2, 0};
    BuildLayerBorder(nullptr, masked, masked->current);
    plain->T.matrix = {{1, 0, 0, 1}};
    FreeLayerBorderCache(plain);
    BuildLayerBorder(nullptr, plain, plain->current);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(plain->current->borderx, 3);  // the picture path: the border size
    RegisterBoxBorder(nullptr);
}

TEST_F(LayerLife, CachesAreBuiltOnceOverManyRedraws) {
    qvLayer *l = MaskedLayer(&bgpic, 10, 10, 6, 4);
    l->hidden = 0;
    l->shadow = {1, 0x40000000, 3, 3, 2.0, 1.0, 0};
    l->border = {1, 0x0000FF00, 2, 0};
    l->filters[LAYERFILTER_INVERT].enabled = 1;
    // Through a clip region with a mask the shadow is drawn from a picture of its colour.
    clipregioninfo region{};
    region.width = 200, region.height = 100;
    region.mask = AllocMaskBitMap(nullptr, 200, 100, 1, nullptr, 0);
    region.maskbytesperrow = GetPlane(region.mask).bytesperrow;
    for (int32_t py = 0; py < 100; py++)
        for (int32_t px = 0; px < 200; px++)
            WriteBitMapPixel(region.mask, px, py, MASKVISIBLE, 1);
    l->current->clipregion = &region;
    bitmapinfo *background = AllocPixelBitMap(200, 100, 0, nullptr);
    bgpic.bitmap = bgpic.basebitmap = background;
    bitmapinfo *target = AllocPixelBitMap(200, 100, 0, nullptr);
    RedrawDisplayRect(nullptr, nullptr, &bgpic, target, 0, 0, 200, 100, 0);
    const layeriteminfo *item = l->current;
    const std::vector<const void *> built = {item->shadowalpha, item->borderbitmap, item->filteredbitmap,
                                             item->shadowfill};
    for (const void *cache : built)
        ASSERT_NE(cache, nullptr);
    for (int i = 0; i < 10; i++)
        RedrawDisplayRect(nullptr, nullptr, &bgpic, target, i, i, 30, 30, 0);
    EXPECT_EQ(built, (std::vector<const void *>{item->shadowalpha, item->borderbitmap, item->filteredbitmap,
                                                item->shadowfill}));
    l->current->clipregion = nullptr;
    FreeMaskBitMap(region.mask);
    FreePixelBitMap(target);
    FreePixelBitMap(background);
    bgpic.bitmap = bgpic.basebitmap = nullptr;
}

// A small redraw builds no cache for layers it does not meet.
TEST_F(LayerLife, ASmallRedrawTouchesOnlyTheLayersItMeets) {
    qvLayer *near = MaskedLayer(&bgpic, 5, 5, 6, 4), *far = MaskedLayer(&bgpic, 100, 50, 6, 4);
    for (qvLayer *l : {near, far}) {
        l->hidden = 0, l->filters[LAYERFILTER_INVERT].enabled = 1;
        l->shadow = {1, 0x40000000, 2, 3, 1.0, 1.0, 0};
    }
    bitmapinfo *target = AllocPixelBitMap(200, 100, 0, nullptr);
    RedrawDisplayRect(nullptr, nullptr, &bgpic, target, 0, 0, 10, 10, 0);
    EXPECT_NE(near->current->filteredbitmap, nullptr);
    EXPECT_NE(near->current->shadowalpha, nullptr);
    EXPECT_EQ(far->current->filteredbitmap, nullptr);
    EXPECT_EQ(far->current->shadowalpha, nullptr);
    FreePixelBitMap(target);
}

// While an effect draws an item, its buffer wins over filters that only change colours; a filter that
// moves pixels wins over the buffer.
TEST_F(LayerLife, EffectBuffersBeatColourFiltersOnly) {
    qvLayer *l = MaskedLayer(&bgpic, 5, 5, 6, 4);
    l->current->effectbitmap = AllocPixelBitMap(6, 4, 0, nullptr);
    for (int32_t slot : {LAYERFILTER_INVERT, LAYERFILTER_XFLIP}) {
        FreeLayerFilterCache(l);
        l->filters[LAYERFILTER_INVERT] = l->filters[LAYERFILTER_XFLIP] = {};
        l->filters[slot].enabled = 1;
        l->geometricfilter = HasGeometricFilter(l->filters);
        bitmapinfo *drawn = nullptr;
        ASSERT_EQ(GetLayerItemBitMaps(nullptr, l, nullptr, 1, 1, -1, &drawn, nullptr, nullptr, nullptr,
                                      nullptr, nullptr),
                  0);
        EXPECT_EQ(drawn, slot == LAYERFILTER_XFLIP ? l->current->filteredbitmap : l->current->effectbitmap)
            << slot;
    }
}

TEST_F(LayerLife, ADisplayScaledInLayerModeGetsScaledCurrentItems) {
    qvLayer *l = ScaledLayer();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->unscaled, l->base);
    EXPECT_EQ(std::vector<int32_t>({l->current->x, l->current->drawnx, l->current->drawny}),
              std::vector<int32_t>({15, 15, 30}));
    EXPECT_EQ(l->base->drawnx, 10);
    ResetBGPicGraphics(nullptr, &display, &bgpic, 0);
    EXPECT_EQ(l->current, l->base);  // the scaled item freed, the base item kept
}

// Back at the unscaled size the display's buffers are made again for the BGPic's picture when asked (a
// resize), and kept when not (the old BGPic of a display that shows another one now).
TEST_F(LayerLife, AResetGivesTheDisplayBuffersOfTheUnscaledPicture) {
    bgpic.basebitmap = AllocPixelBitMap(200, 100, 0, nullptr);
    ASSERT_NE(bgpic.basebitmap, nullptr);
    FillBitMapRect(bgpic.basebitmap, 0, 0, 200, 100, 0x123456);
    bgpic.bitmap = AllocPixelBitMap(300, 150, 0, nullptr);
    bgpic.width = 300, bgpic.height = 150;
    ASSERT_EQ(AllocDisplayBuffers(&display, &bgpic), 0);
    auto sizes = [this] {
        return std::vector<int32_t>({display.displaybitmap->width, display.displaybitmap->height,
                                     display.seconddisplaybitmap->width,
                                     display.seconddisplaybitmap->height});
    };
    for (int32_t realloc : {0, 1}) {
        if (realloc)
            bgpic.bitmap = AllocPixelBitMap(300, 150, 0, nullptr), bgpic.width = 300, bgpic.height = 150;
        EXPECT_EQ(ResetBGPicGraphics(nullptr, &display, &bgpic, realloc), 0);
        EXPECT_EQ(bgpic.bitmap, bgpic.basebitmap);
        EXPECT_EQ(std::vector<int32_t>({bgpic.width, bgpic.height}), std::vector<int32_t>({200, 100}));
        if (!realloc) {
            EXPECT_EQ(sizes(), std::vector<int32_t>({300, 150, 300, 150}));
            continue;
        }
        EXPECT_EQ(sizes(), std::vector<int32_t>({200, 100, 200, 100}));
        bitmaplockinfo lock{};
        ASSERT_TRUE(LockBitMapPixels(display.displaybitmap, LOCKF_READ, &lock));
        EXPECT_EQ(ReadLockedPixel(&lock, 199, 99) & 0xFFFFFF, 0x123456u);
        UnlockBitMapPixels(&lock);
    }
    FreePixelBitMap(display.displaybitmap);
    FreePixelBitMap(display.seconddisplaybitmap);
    FreePixelBitMap(bgpic.basebitmap);
    bgpic.bitmap = bgpic.basebitmap = nullptr;
}

// A shape type drawing a 4 x 3 picture scaled by T, at the item's anchored corner moved right by BoxShift.
int32_t BoxShift = 0;
int32_t RenderScaledBox(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                        const transforminfo *T, int32_t flags) {
    const int32_t w = NumberIntegerView(4 * T->matrix.m[0]), h = NumberIntegerView(3 * T->matrix.m[3]);
    ReplaceLayerGraphics(vm, layer, item->anchoredx + BoxShift, item->anchoredy, w, h,
                         AllocPixelBitMap(w, h, 0, nullptr), nullptr, nullptr, flags);
    return 0;
}
constexpr layertypeinfo ScaledBox{RenderScaledBox, nullptr, nullptr, nullptr};

TEST_F(LayerLife, ANewTransformOnAScaledDisplayReplacesAndRefreshesTheDisplaysItem) {
    RegisterLayerType(LAYER_BOX, &ScaledBox);
    BoxShift = 0;
    display.layerscaled = 1, display.scaledwidth = 300, display.scaledheight = 150;
    display.scalex = display.scaley = 1.5;
    qvLayer *l = nullptr;
    ASSERT_EQ(Add(LAYER_BOX, 1, 10, 20, nullptr, -1, ADDLAYER_CALLERDRAWS | ADDLAYER_HIDDEN, &l), 0);
    ASSERT_NE(l->current, l->unscaled);
    // The old display item and its picture are freed (the leak checker watches).
    l->T.matrix.m[0] = l->T.matrix.m[3] = 2;
    ASSERT_EQ(RebuildLayerGraphics(nullptr, l, REBUILD_NOREFRESH), 0);
    EXPECT_NE(l->unscaled, l->base);
    EXPECT_NE(l->current, l->unscaled);
    EXPECT_EQ(
        std::vector<int32_t>({l->unscaled->drawnwidth, l->current->drawnwidth, l->current->drawnheight}),
        std::vector<int32_t>({8, 12, 9}));
    // A shown layer: the display pass refreshes from where the old display item was to the new one.
    l->hidden = 0;
    const rectinfo before{l->current->drawnx, l->current->drawny, l->current->drawnwidth,
                          l->current->drawnheight};
    BoxShift = 40;
    FreeDirty();
    ASSERT_EQ(RebuildLayerGraphics(nullptr, l, 0), 0);
    rectinfo want = before;
    UnionRects(&want,
               {l->current->drawnx, l->current->drawny, l->current->drawnwidth, l->current->drawnheight});
    EXPECT_EQ(l->current->drawnx, before.x + 40);
    EXPECT_EQ(Dirty(), std::vector<rectinfo>{want});
    RegisterLayerType(LAYER_BOX, nullptr);
}

// A doubled layer's 8 x 6 clip region at (10, 20) on a display scaled by 1.5: the unscaled item, which the
// picture without the display's scale is composed from, keeps it in the picture's coordinates; the display's
// item has it at the display's scale. Without the layer's transform on the region only the display's scale
// is left.
TEST_F(LayerLife, ClipRegionsOfTheUnscaledItemStayInThePicturesCoordinates) {
    RegisterLayerType(LAYER_BOX, &ScaledBox);
    BoxShift = 0;
    display.layerscaled = 1, display.scaledwidth = 300, display.scaledheight = 150;
    display.scalex = display.scaley = 1.5;
    clipregioninfo region{};
    region.x = 10, region.y = 20, region.width = 8, region.height = 6;
    auto place = [](const clipregioninfo *r) {
        return std::vector<int32_t>({r->x, r->y, r->width, r->height});
    };
    for (int32_t untransformed : {0, 1}) {
        qvLayer *l = nullptr;
        ASSERT_EQ(Add(LAYER_BOX, 1, 10, 20, nullptr, -1, ADDLAYER_CALLERDRAWS | ADDLAYER_HIDDEN, &l), 0);
        l->base->clipregion = &region;
        l->nocliptransform = untransformed;
        l->T.matrix.m[0] = l->T.matrix.m[3] = 2;
        ASSERT_EQ(RebuildLayerGraphics(nullptr, l, REBUILD_NOREFRESH), 0);
        EXPECT_EQ(place(l->unscaled->clipregion),
                  untransformed ? place(&region) : std::vector<int32_t>({10, 20, 16, 12}));
        EXPECT_EQ(place(l->current->clipregion), untransformed ? std::vector<int32_t>({15, 30, 12, 9})
                                                               : std::vector<int32_t>({15, 30, 24, 18}));
        l->base->clipregion = nullptr;
        DeleteLayer(nullptr, &bgpic, l, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    RegisterLayerType(LAYER_BOX, nullptr);
}

TEST_F(LayerLife, EffectBuffersFollowTheItemThroughResetsAndNewGraphics) {
    qvLayer *l = ScaledLayer();
    ASSERT_NE(l, nullptr);
    // An effect draws the scaled item through a mask.
    l->current->effectbitmap = AllocPixelBitMap(6, 4, 0, nullptr);
    l->current->effectmask = AllocMaskBitMap(l->current->effectbitmap, 6, 4, 1, nullptr, 0);
    ResetBGPicGraphics(nullptr, &display, &bgpic, 0);
    ASSERT_EQ(l->current, l->base);
    // The effect goes on at the unscaled size, with the same planes, empty.
    ASSERT_NE(l->current->effectbitmap, nullptr);
    EXPECT_NE(l->current->effectmask, nullptr);
    EXPECT_EQ(l->current->effectalpha, nullptr);
    EXPECT_EQ(std::vector<int32_t>({l->current->effectbitmap->width, l->current->effectbitmap->height}),
              std::vector<int32_t>({4, 3}));
    // New graphics of another size get a new buffer of that size; the filter cache goes.
    l->filters[LAYERFILTER_INVERT].enabled = 1;
    BuildLayerFilterCache(nullptr, l, l->current, 0);
    ASSERT_NE(l->current->filteredbitmap, nullptr);
    ReplaceLayerGraphics(nullptr, l, 10, 20, 8, 5, AllocPixelBitMap(8, 5, 0, nullptr), nullptr, nullptr, 0);
    EXPECT_EQ(l->current->filteredbitmap, nullptr);
    ASSERT_NE(l->current->effectbitmap, nullptr);
    EXPECT_EQ(std::vector<int32_t>({l->current->effectbitmap->width, l->current->effectbitmap->height}),
              std::vector<int32_t>({8, 5}));
    EXPECT_NE(l->current->effectmask, nullptr);
}

// Every new frame of a video replaces its layer at the same place; what the script gave the layer stays.
TEST_F(LayerLife, VideoLayersKeepTheirNameAndStyleAcrossFrames) {
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 0, 0), 0);
    qvLayer *video = nullptr;
    const qvidinfo id{9, nullptr};
    ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_VIDEO, &id, 20, 10, 8, 6, nullptr, nullptr,
                       AllocPixelBitMap(8, 6, 0, nullptr), nullptr, nullptr, nullptr, -1, 0, &video),
              0);
    ASSERT_EQ(Add(LAYER_BRUSH, 3, 0, 0), 0);
    const std::string name(LAYERNAME_MAX, 'v');
    ASSERT_EQ(AssignLayerName(&bgpic, video, name.c_str()), 0);
    video->hidden = 1, video->transparency = 60;
    video->shadow = {1, 0x20000000, 4, 3, 1.0, 0.5, 0};
    video->border = {1, 0x00FF00FF, 2, 0};
    video->filters[LAYERFILTER_XFLIP].enabled = 1;
    video->geometricfilter = 1;
    for (int frame = 0; frame < 3; frame++) {
        bitmapinfo *picture = AllocPixelBitMap(8, 6, 0, nullptr);
        qvLayer *before = video;
        ASSERT_EQ(UpdateVideoLayerFrame(nullptr, &display, &video, picture), 0);
        EXPECT_EQ(GetLayerByIndex(&bgpic, 2), video) << frame;
        EXPECT_NE(video, before);
        EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 9, 3}));
        EXPECT_EQ(video->base->bitmap, picture);
        EXPECT_EQ(std::vector<int32_t>({video->base->drawnx, video->base->drawny}),
                  std::vector<int32_t>({20, 10}));
        EXPECT_EQ(FindLayerByName(&bgpic, name.c_str()), 2);
        EXPECT_EQ(
            std::vector<int32_t>({video->hidden, video->transparency, video->shadow.size, video->border.size,
                                  video->filters[LAYERFILTER_XFLIP].enabled, video->geometricfilter}),
            std::vector<int32_t>({1, 60, 4, 2, 1, 1}));
    }
    // The display's state is given back.
    EXPECT_EQ(display.outputkind, OUTPUT_BGPIC);
    EXPECT_EQ(CurrentOutput(), &bgpic);
    // A frame for a layer in no stack is refused and freed.
    qvLayer stray{};
    qvLayer *strayp = &stray;
    EXPECT_EQ(UpdateVideoLayerFrame(nullptr, &display, &strayp, AllocPixelBitMap(2, 2, 0, nullptr)),
              ERR_WRONGUSAGE);
}

// A layer that goes stops the video it plays (through the video library's stop), wherever it goes.
TEST_F(LayerLife, VideoLayersStopTheirVideoWhenTheyGo) {
    static std::vector<int32_t> stopped;
    stopped.clear();
    SetVideoLayerStopper([](vmstateinfo *, qvLayer *l) { stopped.push_back(l->sourceid.number); });
    for (int32_t n : {1, 2, 3})
        ASSERT_EQ(Add(LAYER_VIDEO, n, 0, 0), 0);
    ASSERT_EQ(Add(LAYER_BRUSH, 4, 0, 0), 0);
    const qvidinfo one{1, nullptr};
    EXPECT_EQ(UndoLayer(nullptr, &bgpic, LAYER_VIDEO, &one, 1, 1, nullptr, nullptr, nullptr, nullptr), 0);
    DeleteLayer(nullptr, &bgpic, GetLayerByIndex(&bgpic, 1), 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                0);  // not asked to stop
    FreeAllLayers(nullptr, &bgpic, 0);
    EXPECT_EQ(stopped, (std::vector<int32_t>{1, 3}));
    SetVideoLayerStopper(nullptr);
}

// A frame of an async-draw object drawn into the selected BGPic comes on screen with the selection's end:
// its layer's area, shadow included, waits in the display's dirty list.
TEST_F(LayerLife, AsyncFramesListTheirLayersArea) {
    static qvLayer *drawn = nullptr;
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 30, 40, nullptr, -1, ADDLAYER_HIDDEN, &drawn), 0);
    drawn->hidden = 0;
    drawn->shadow = {1, 0, 2, 4, 0, 0, 0};
    asyncdrawinfo *object = nullptr;
    auto frame = [](void *, int32_t *) { return 0; };
    auto query = [](int32_t message, void *argument, void *) -> intptr_t {
        if (message == ADQ_DRAWNOBJECT) *static_cast<void **>(argument) = drawn;
        return 0;
    };
    ASSERT_EQ(AddAsyncDraw(ADF_ANIM, frame, nullptr, nullptr, nullptr, query, nullptr, &object), 0);
    FreeDirty();
    ASSERT_EQ(DrawAsyncFrame(nullptr, object, 0), 0);
    EXPECT_EQ(Dirty(), (std::vector<rectinfo>{{30, 40, 4, 5}}));
    FreeAsyncDraws(nullptr);
}

// The stacks of every BGPic answer which objects and clip regions layers still use.
TEST_F(LayerLife, LayerUseIsFoundInEveryBGPicsStack) {
    bgpicinfo other{};
    other.width = other.basewidth = other.height = other.baseheight = 50;
    bgpic.next = &other;
    clipregioninfo region{};
    bgpic.clipregion = &region;
    ASSERT_EQ(Add(LAYER_BRUSH, 1, 0, 0), 0);
    bgpic.clipregion = nullptr;
    qvLayer *part = nullptr;
    const qvidinfo five{5, nullptr};
    ASSERT_EQ(AddLayer(nullptr, &other, LAYER_BRUSHPART, &five, 0, 0, 2, 2, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, -1, ADDLAYER_HIDDEN, &part),
              0);
    const qvidinfo one{1, nullptr}, regionid{0, &region};
    bgpicinfo *where = nullptr;
    qvLayer *which = nullptr;
    EXPECT_EQ(IsObjectUsedByLayer(LAYER_BRUSH, &five, nullptr, &where, &which), 1);  // parts count
    EXPECT_EQ(std::make_pair(where, which), std::make_pair(&other, part));
    EXPECT_EQ(IsObjectUsedByLayer(LAYER_BRUSH, &five, part, nullptr, nullptr), 0);
    EXPECT_EQ(IsObjectUsedByLayer(LAYER_ANIM, &one, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(IsObjectUsedByLayer(CLIPREGION, &regionid, nullptr, nullptr, nullptr), 1);
    int copy = 0;
    EXPECT_EQ(RedirectLayersToObject(LAYER_BRUSH, &five, &copy), 1);
    EXPECT_EQ(part->id.handle, &copy);
    EXPECT_EQ(RedirectLayersToObject(LAYER_BRUSH, &five, &copy), 0);  // none shows 5 any more
    ForgetClipRegionInLayers(&region);
    EXPECT_EQ(bgpic.layers.first->base->clipregion, nullptr);
    EXPECT_EQ(IsObjectUsedByLayer(CLIPREGION, &regionid, nullptr, nullptr, nullptr), 0);
    FreeAllLayers(nullptr, &other, 0);
    bgpic.next = nullptr;
}

TEST(LayerTransform, FindMatrixAngleSplitsScaleFromTurning) {
    struct anglecase {
        double scalex, scaley, degrees;
        double result;
        int32_t general;
        double wantx, wanty;
    } cases[] = {
        {2, 2, 0, 0, 0, 0, 0},   // neither turned nor sheared: untouched
        {2, 2, 30, 0, 0, 2, 2},  // one size, turned
        {2, 3, 30, 0, 1, 2, 3},  // two sizes: a general matrix
    };
    for (const anglecase &c : cases) {
        transforminfo T{};
        const double r = c.degrees * std::numbers::pi / 180;
        T.matrix = {{c.scalex * std::cos(r), c.scalex * std::sin(r), -c.scaley * std::sin(r),
                     c.scaley * std::cos(r)}};
        EXPECT_EQ(FindMatrixAngle(&T), c.result) << c.degrees;
        EXPECT_EQ(T.generalmatrix, c.general) << c.scalex << " " << c.scaley;
        EXPECT_NEAR(T.textscalex, c.wantx, 1e-3);
        EXPECT_NEAR(T.textscaley, c.wanty, 1e-3);
    }
}

}  // namespace
}  // namespace qv
