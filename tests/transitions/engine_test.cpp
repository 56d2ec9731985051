// The engine's shared routines, its type choice, its refusals and the repairs of its failure paths, and
// the transitionfx library's commands and constants.
#include <cstdlib>
#include <fstream>
#include <map>

#include "display/library/displays.h"
#include "draw/text/textobjects.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/do.h"
#include "platform/shell/pump.h"
#include "scene/layerstack.h"
#include "tests/transitions/fxfixture.h"
#include "transitions/effecttypes.h"
#include "transitions/steps.h"

namespace qv::fxtest {
namespace {

TEST(EffectSteps, SizesAndCounts) {
    struct sizerow {
        int32_t speed, size, want;
    } sizes[] = {{-2, 640, 21}, {-3, 640, 3}, {-1, 640, 9}, {0, 640, 1},
                 {-4, 640, 1},  {-1, 60, 1},  {77, 640, 77}};
    for (const sizerow &r : sizes)
        EXPECT_EQ(GetEffectStepSize(r.speed, r.size, 70, 30, 200), r.want) << r.speed << " " << r.size;
    struct countrow {
        int32_t distance, step, exact, want;
    } counts[] = {{629, 21, 0, 31}, {630, 21, 0, 31}, {630, 21, 1, 30}, {0, 5, 0, 1}, {-3, 5, 1, 1}};
    for (const countrow &r : counts)
        EXPECT_EQ(GetEffectStepCount(r.distance, r.step, r.exact), r.want) << r.distance << " " << r.step;
    // BARS at normal speed: 13 steps.
    effectinfo e{};
    e.type = FXTYPE_BARS;
    e.speed = -1;
    e.width = e.height = 64;
    ASSERT_EQ(BarsEffectStep(&e, nullptr), 0);
    EXPECT_EQ(e.totalsteps, 13);
    FreeMemory(e.routinestate);
}

TEST(EffectSteps, ClippedBlitsKeepInsideBothBitmaps) {
    bitmapinfo *source = PictureOf(Noise(8 * 6, 3), 8, 6);
    bitmapinfo *target = AllocPixelBitMap(5, 4, 0, nullptr);
    struct cliprow {
        int32_t sx, sy, dx, dy, w, h;
        int32_t fromx, fromy, tox, toy, cw, ch;  // the copy expected, cw 0: none
    } rows[] = {
        {0, 0, 0, 0, 3, 2, 0, 0, 0, 0, 3, 2},  {-2, 0, 3, 0, 4, 1, 0, 0, 2, 0, 2, 1},
        {1, 1, -2, 0, 4, 2, 3, 1, 0, 0, 2, 2}, {6, 0, 0, 0, 5, 1, 6, 0, 0, 0, 2, 1},
        {0, 0, 3, 3, 5, 5, 0, 0, 3, 3, 2, 1},  {-9, 0, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0},
    };
    for (const cliprow &r : rows) {
        FillBitMapRect(target, 0, 0, 5, 4, 0);
        BlitEffectClipped(source, r.sx, r.sy, target, r.dx, r.dy, r.w, r.h, 8, 6, 5, 4);
        for (int32_t y = 0; y < 4; y++)
            for (int32_t x = 0; x < 5; x++) {
                const bool in = x >= r.tox && x < r.tox + r.cw && y >= r.toy && y < r.toy + r.ch;
                const uint32_t want =
                    in ? ReadBitMapPixel(source, r.fromx + x - r.tox, r.fromy + y - r.toy, 0) : 0;
                ASSERT_EQ(ReadBitMapPixel(target, x, y, 0) & 0xFFFFFF, want & 0xFFFFFF)
                    << "row sx " << r.sx << " dx " << r.dx << " at " << x << "," << y;
            }
    }
    FreePixelBitMap(source);
    FreePixelBitMap(target);
}

TEST(EffectTypes, RandomPicksReversalAndRoutines) {
    srand48(55);
    bool displayonly = false;
    for (int i = 0; i < 100000; i++) {
        const int32_t any = PickRandomEffectType(1), object = PickRandomEffectType(0);
        ASSERT_TRUE(any >= 0 && any < 140 && any != 113) << any;
        ASSERT_TRUE(object >= 0 && object < 140 && object != 113 && !IsDisplayOnlyType(object)) << object;
        displayonly |= IsDisplayOnlyType(any);
    }
    EXPECT_TRUE(displayonly);
    const std::pair<int32_t, int32_t> pairs[] = {{24, 25}, {26, 27}, {30, 31}, {32, 33},
                                                 {38, 88}, {46, 96}, {42, 92}};
    for (auto [a, b] : pairs) {
        EXPECT_EQ(ReversalPartner(a), b);
        EXPECT_EQ(ReversalPartner(b), a);
    }
    EXPECT_EQ(ReversalPartner(0), 0);
    effectstepfunc step;
    effectfreefunc free;
    for (int32_t bad : {-1, 113, 140, 200})
        EXPECT_EQ(FindEffectRoutine(bad, &step, &free), ERR_WRONGUSAGE) << bad;
    // Every type has its family's routine: only the stripes (0..13) run the stripe step.
    for (int32_t type = 0; type < FXTYPE_COUNT; type++) {
        if (type == FXTYPE_RANDOMALIAS) continue;
        ASSERT_EQ(FindEffectRoutine(type, &step, &free), 0) << type;
        EXPECT_EQ(step == StripesEffectStep, type <= 13) << type;
    }
}

// A stripe step alone, quiet: it draws into the display's bitmap but presents nothing. The next step, not
// quiet, shows its pieces.
TEST_F(Transitions, AQuietStepPresentsNothing) {
    OpenDisplay(20, 10, Noise(200, 1));
    ClearPresentedRects();
    bitmapinfo *fresh = PictureOf(Noise(200, 2), 20, 10);
    effectinfo e{};
    e.context = vm;
    e.width = e.outputwidth = 20;
    e.height = e.outputheight = 10;
    e.speed = -2;
    e.parameter = 2;
    e.newpicture = fresh;
    e.blitflags = 4;
    ASSERT_EQ(StripesEffectStep(&e, nullptr), 0);
    e.phase = EFFECTPHASE_STEP;
    e.quiet = 1;
    int32_t done = 0;
    EXPECT_EQ(StripesEffectStep(&e, &done), 0);
    EXPECT_TRUE(PresentedRects().empty());
    EXPECT_EQ(ReadBitMapPixel(display->displaybitmap, 0, 0, 0), ReadBitMapPixel(fresh, 0, 0, 0));
    EXPECT_EQ(e.currentstep, 1);
    e.quiet = 0;
    EXPECT_EQ(StripesEffectStep(&e, &done), 0);
    EXPECT_FALSE(PresentedRects().empty());
    // Position 1, step 1, 2-pixel bands: even bands 0, 4, 8 at the left, odd ones 2, 6 at the right.
    for (int32_t y = 0; y < 10; y++) {
        const int32_t x = y % 4 < 2 ? 1 : 18;
        EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, x, y, 0) & 0xFFFFFF,
                  Noise(200, 2)[size_t(y * 20 + x)])
            << y;
    }
    FreeMemory(e.routinestate);
    FreePixelBitMap(fresh);
}

class Refusals : public Transitions {
  protected:
    void SetUp() override {
        Transitions::SetUp();
        OpenDisplay(16, 12, old);
        qvidinfo two{2, nullptr}, three{3, nullptr};
        ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, 16, 12, 16, nullptr, PictureOf(fresh, 16, 12), nullptr, -1,
                           nullptr, nullptr, nullptr, nullptr),
                  0);
        // Black made transparent: a BGPic that a transition may not show.
        ASSERT_EQ(AddBGPic(&three, BGPICKIND_RASTER, 16, 12, 16, nullptr, PictureOf(fresh, 16, 12), nullptr,
                           0, nullptr, nullptr, nullptr, nullptr),
                  0);
    }
    bool ShowsOld() { return WindowPixels(display) == old && display->shownbgpic->header.id.number == 1; }
    std::vector<uint32_t> old = Noise(16 * 12, 7), fresh = Noise(16 * 12, 8);
};

// Refusals leave the display as it was: an unknown type, a transparent BGPic, an empty rectangle.
TEST_F(Refusals, BadRequestsChangeNothing) {
    EXPECT_EQ(Call("DisplayTransitionFX", {2, 200}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DisplayTransitionFX", {2, -2}), ERR_WRONGUSAGE);
    EXPECT_TRUE(ShowsOld());
    EXPECT_EQ(Call("DisplayTransitionFX", {3, 0}), ERR_WRONGUSAGE);
    EXPECT_TRUE(ShowsOld());
    qvidinfo empty{5, nullptr};
    ASSERT_EQ(AddBrush(&empty, 0, 0, 0, 0, 0, nullptr, PictureOf({0}, 1, 1), -1, nullptr, nullptr, nullptr,
                       nullptr),
              0);
    EXPECT_EQ(Call("DisplayBrushFX", {5, 0, 0, 0}), ERR_BADDIMENSIONS);
    EXPECT_TRUE(ShowsOld());
    EXPECT_EQ(Call("DisplayTransitionFX", {2, value::Table({{"async", 1}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DisplayTransitionFX", {2, "x"}), ERR_NUMEXPECTED);
    EXPECT_EQ(Call("DisplayBrushFX", {5, 0}), ERR_MISSINGPARAMTR);
    EXPECT_TRUE(ShowsOld());
    // An output of another kind: nothing happens, unless refreshes are batched.
    display->outputkind = OUTPUT_LAYER;
    EXPECT_EQ(Call("DisplayTransitionFX", {2, 0}), 0);
    display->refreshbatching = 1;
    EXPECT_EQ(Call("DisplayTransitionFX", {2, 0}), ERR_BEGINREFRESH);
    display->outputkind = OUTPUT_DISPLAY;
    display->refreshbatching = 0;
    EXPECT_TRUE(ShowsOld());
}

// A failure after the display switched ends the run as a finished one: the new picture whole on screen
// and in the buffers, never the old picture on screen over the new BGPic's record.
TEST_F(Refusals, AFailureAfterTheSwitchShowsTheNewPicture) {
    hooks.afterswitch = [](effectinfo *) { return int32_t(ERR_MEM); };
    EXPECT_EQ(Call("DisplayTransitionFX", {2, 0}), ERR_MEM);
    EXPECT_EQ(display->shownbgpic->header.id.number, 2);
    EXPECT_EQ(WindowPixels(display), fresh);
    EXPECT_EQ(ReadBitMapPixel(display->displaybitmap, 15, 11, 0) & 0xFFFFFF, fresh.back());
    EXPECT_EQ(display->bgpictransition, 0);
}

// The flag is set while a BGPic run steps, and a whole-display redraw then shows the background buffer
// rather than composing the new BGPic's layers over it.
TEST_F(Refusals, RedrawsDuringABGPicRunShowOnlyTheBackground) {
    LastTransitionFlag = -1;
    ASSERT_EQ(Call("DisplayTransitionFX", {2, 0, -2}), 0);
    EXPECT_EQ(LastTransitionFlag, 1);
    EXPECT_EQ(display->bgpictransition, 0);
    auto *layer = static_cast<qvLayer *>(AllocateMemory(sizeof(qvLayer), 1));
    auto *item = static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1));
    item->drawnwidth = item->drawnheight = 2;
    item->bitmap = PictureOf({1, 2, 3, 4}, 2, 2);
    layer->type = LAYER_BRUSH;
    layer->base = layer->unscaled = layer->current = item;
    AppendLayer(display->shownbgpic, layer);
    display->bgpictransition = 1;
    RedrawDisplay(vm, display, 0);
    EXPECT_EQ(WindowPixels(display), fresh);
    display->bgpictransition = 0;
    RedrawDisplay(vm, display, 0);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 1, 1, 0) & 0xFFFFFF, 4u);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

TEST_F(Refusals, SelectionsAndDisplayOnlyTypesForBrushes) {
    qvidinfo four{4, nullptr}, six{6, nullptr};
    for (qvidinfo *id : {&four, &six})
        ASSERT_EQ(AddBrush(id, 0, 4, 3, 4, 0, nullptr, PictureOf(Noise(12, 9), 4, 3), -1, nullptr, nullptr,
                           nullptr, nullptr),
                  0);
    ASSERT_EQ(Call("SelectBrush", {6}), 0);
    EXPECT_EQ(Call("DisplayBrushFX", {4, 1, 1, 0}), ERR_SELECTBRUSH);
    ASSERT_EQ(Call("SelectBrush", {4}), 0);
    // The named brush selected: the selection ends and the effect runs, a display-only type as stripes.
    EXPECT_EQ(Call("DisplayBrushFX", {4, 1, 1, 78}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(LastType, FXTYPE_HSTRIPES);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 1, 1, 0) & 0xFFFFFF, Noise(12, 9)[0]);
    // The same while double buffering: the effect leaves the double buffer (and the selection within it)
    // and draws on the display.
    ASSERT_EQ(Call("BeginDoubleBuffer", {}), 0);
    ASSERT_EQ(Call("SelectBrush", {6}), 0);
    EXPECT_EQ(Call("DisplayBrushFX", {6, 5, 1, 0}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(display->swdoublebuffer, 0);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 5, 1, 0) & 0xFFFFFF, Noise(12, 9)[0]);
}

// A BGPic selected as the output, in its layers (the default) or into its picture, lets a transition to it
// run and ends the selection; another BGPic selected now refuses it, whatever was selected before.
TEST_F(Refusals, ATransitionRunsToTheBGPicTheSelectionNames) {
    display->layers = 1;
    ASSERT_EQ(Call("SelectBGPic", {2}), 0);
    EXPECT_EQ(Call("DisplayTransitionFX", {2, 0, -2}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_EQ(display->shownbgpic->header.id.number, 2);
    EXPECT_EQ(WindowPixels(display), fresh);
    ASSERT_EQ(Call("SelectBGPic", {1, 0}), 0);
    EXPECT_EQ(Call("DisplayTransitionFX", {1, 0, -2}), 0);
    EXPECT_EQ(display->outputkind, OUTPUT_DISPLAY);
    EXPECT_TRUE(ShowsOld());
    // BGPic 2 selected into its picture and ended, then BGPic 3 selected.
    ASSERT_EQ(Call("SelectBGPic", {2, 0}), 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    for (int32_t mode : {2, 0, 1}) {
        ASSERT_EQ(Call("SelectBGPic", {3, mode}), 0);
        EXPECT_EQ(Call("DisplayTransitionFX", {2, 0, -2}), ERR_SELECTBG) << "mode " << mode;
        EXPECT_TRUE(ShowsOld());
        ASSERT_EQ(Call("EndSelect", {}), 0);
    }
}

TEST_F(Refusals, ClearScreenLeavesABlackBGPicThatGoesWithTheNextOne) {
    ASSERT_EQ(Call("ClearScreen", {116}), 0);  // FADE runs as stripes until its family is built
    EXPECT_EQ(WindowPixels(display), std::vector<uint32_t>(16 * 12, 0));
    bgpicinfo *black = display->shownbgpic;
    EXPECT_EQ(black->header.id.number, 0);
    EXPECT_TRUE(black->freed);
    ASSERT_EQ(Call("DisplayBGPic", {2}), 0);
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        EXPECT_NE(b, black);
}

// ClearScreen's tail after the colour is speed and parameter, or a table whose type is not read: the
// reveal's step count on the 16-wide display follows the speed given (4 pixels: 4 steps; 1 pixel or the
// normal speed: 8), and a parameter is not taken for the speed.
TEST_F(Refusals, ClearScreenTakesTheSpeedAfterTheColour) {
    struct clearrow {
        std::vector<value> args;
        int32_t steps;
    };
    const clearrow rows[] = {
        {{30}, 8},
        {{30, 0, 4}, 4},
        {{30, 0, 1, 4}, 8},
        {{30, 0, -1, 4}, 8},
        {{30, 0x102030, value::Table({{"type", 0}, {"speed", 4}})}, 4},
        {{30, 0, value::Table({{"speed", 1}, {"parameter", 4}})}, 8},
    };
    for (size_t n = 0; n < std::size(rows); n++) {
        SCOPED_TRACE("row " + std::to_string(n));
        capture cap;
        Capturing = &cap;
        LastType = -1;
        EXPECT_EQ(Call("ClearScreen", rows[n].args), 0);
        Capturing = nullptr;
        EXPECT_EQ(LastType, 30);  // REVEALLEFT
        EXPECT_EQ(cap.total, rows[n].steps);
        EXPECT_EQ(cap.drawn, rows[n].steps);
    }
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 15, 11, 0) & 0xFFFFFF, 0u);
}

TEST_F(Transitions, RandomFXAndTheConstantTable) {
    srand48(1);
    std::vector<value> results;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(Call("GetRandomFX", {1}, &results), 0);
        const auto t = int32_t(results.at(0).number);
        ASSERT_TRUE(t >= 0 && t < 140 && t != 113 && !IsDisplayOnlyType(t)) << t;
    }
    std::map<std::string, double> want;
    std::ifstream in(QV_SOURCE_DIR "/tests/transitions/fxconstants.txt");
    std::string name;
    double number;
    while (in >> name >> number)
        want[name] = number;
    std::map<std::string, double> have;
    for (const constantinfo *c = TransitionConstantTable(); c->name; c++)
        EXPECT_TRUE(have.emplace(c->name, c->number).second) << c->name << " twice";
    EXPECT_EQ(have, want);
}

}  // namespace
}  // namespace qv::fxtest

namespace qv::fxtest {
namespace {

// The layer commands find their layer by number, by name or as the n-th drawing of an object from the
// top, and refuse what they cannot use.
TEST_F(Refusals, LayerCommandsFindTheirLayerAndRemoveIt) {
    EXPECT_EQ(Call("UndoFX", {3, 4}), ERR_NOLAYERS);
    EXPECT_EQ(Call("ShowLayerFX", {1, 0}), ERR_NOLAYERS);
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(4, 2, 2, {1, 2, 3, 4}), 0);
    for (int32_t x : {0, 4, 8})
        ASSERT_EQ(Call("DisplayBrush", {4, x, 0}), 0);
    EXPECT_EQ(Call("ShowLayerFX", {9, 0}), ERR_LAYERRANGE);
    EXPECT_EQ(Call("ShowLayerFX", {"nosuch", 0}), ERR_FINDLAYER);
    EXPECT_EQ(Call("ShowLayerFX", {value::Table({}), 0}), ERR_STRORNUM);
    EXPECT_EQ(Call("ShowLayerFX", {1, value::Table({{"bgpicemu", 1}})}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Call("UndoFX", {3, 4, 0, -1, -1, 4}), ERR_FINDARRAY);
    EXPECT_EQ(Call("UndoFX", {3, 5, 0}), ERR_FINDARRAY);
    // Level 2: the second drawing from the top, the one at x 4.
    ASSERT_EQ(Call("UndoFX", {3, 4, value::Table({{"type", 0}, {"undolevel", 2}})}), 0);
    std::vector<int32_t> xs;
    for (qvLayer *l = display->shownbgpic->layers.first; l; l = l->next)
        xs.push_back(l->current->drawnx);
    EXPECT_EQ(xs, (std::vector<int32_t>{0, 8}));
    // The removed layer's place shows the background again.
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 5, 1, 0) & 0xFFFFFF, old[16 + 5]);
    ASSERT_EQ(Call("RemoveLayerFX", {2, 0}), 0);
    EXPECT_EQ(CountLayers(display->shownbgpic), 1);
    ASSERT_EQ(Call("HideLayerFX", {1, 28}), 0);
    EXPECT_EQ(display->shownbgpic->layers.first->hidden, 1);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 1, 1, 0) & 0xFFFFFF, old[16 + 1]);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// A layer with a shadow runs in the layer, its border and shadow faded with the steps; at the end it draws
// its own graphics again, the fades cleared, and the screen equals a fresh composition.
TEST_F(Refusals, AShadowedLayerRunsInTheLayerAndEndsAsItsOwnPicture) {
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(4, 5, 4, Noise(20, 4)), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 3, 2,
                                    value::Table({{"shadow", 1},
                                                  {"shadowsize", 2},
                                                  {"shadowradius", 1},
                                                  {"border", 1},
                                                  {"bordersize", 1},
                                                  {"bordercolor", 0xFF0000}})}),
              0);
    const std::vector<uint32_t> shown = WindowPixels(display);
    qvLayer *layer = display->shownbgpic->layers.first;
    for (const char *command : {"HideLayerFX", "ShowLayerFX"}) {
        LastInLayer = -1;
        ASSERT_EQ(Call(command, {1, 19, -2}), 0) << command;
        EXPECT_EQ(LastInLayer, 1) << command;
        EXPECT_EQ(layer->current->effectbitmap, nullptr);
        EXPECT_EQ(layer->effectprepared, 0);
        EXPECT_EQ(layer->border.fade, 0);
        EXPECT_EQ(layer->shadow.fade, 0);
        const std::vector<uint32_t> after = WindowPixels(display);
        RedrawDisplay(vm, display, 0);
        EXPECT_EQ(WindowPixels(display), after) << command;
    }
    EXPECT_EQ(layer->hidden, 0);
    EXPECT_EQ(WindowPixels(display), shown);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// An in-layer effect whose buffers cannot all be made fails and leaves the layer drawing its own picture.
TEST_F(Refusals, AFailedInLayerPrepareLeavesTheLayerAsItWas) {
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(4, 5, 4, Noise(20, 4)), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 3, 2, value::Table({{"shadow", 1}, {"shadowsize", 2}})}), 0);
    const std::vector<uint32_t> shown = WindowPixels(display);
    qvLayer *layer = display->shownbgpic->layers.first;
    int32_t failures = 0;
    for (long n = 0; n < 200; n++) {
        FailAllocationAfter(n);
        const int32_t error = Call("HideLayerFX", {1, 19, -2});
        FailAllocationAfter(-1);
        if (!error) break;
        failures++;
        EXPECT_EQ(layer->effectprepared, 0) << n;
        EXPECT_EQ(layer->current->effectbitmap, nullptr) << n;
        EXPECT_EQ(layer->hidden, 0) << n;
        RedrawDisplay(vm, display, 0);
        EXPECT_EQ(WindowPixels(display), shown) << n;
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(layer->hidden, 1);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// A part of a BGPic lands where it is in the BGPic or where dx, dy say; on a display with layers it
// becomes the top layer.
TEST_F(Refusals, BGPicPartsLandWhereAsked) {
    auto shows = [&](int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy,
                     const std::vector<uint32_t> &under) {
        std::vector<uint32_t> want = under;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                want[size_t((y + dy) * 16 + x + dx)] = fresh[size_t((y + sy) * 16 + x + sx)];
        return WindowPixels(display) == want;
    };
    EXPECT_EQ(Call("DisplayBGPicPartFX", {2, 4, 3, 6, 5, 0, 0, 0, 0, 0, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("DisplayBGPicPartFX", {2, 4, 3, 6, 5, 14}), 0);
    EXPECT_TRUE(shows(4, 3, 6, 5, 4, 3, old));
    std::vector<uint32_t> now = WindowPixels(display);
    ASSERT_EQ(
        Call("DisplayBGPicPartFX", {2, 10, 8, 9, 9, value::Table({{"type", 29}, {"dx", 0}, {"dy", 1}})}), 0);
    EXPECT_TRUE(shows(10, 8, 6, 4, 0, 1, now));  // cut to the BGPic
    EXPECT_EQ(Call("DisplayBGPicPartFX", {2, 16, 0, 2, 2}), ERR_COORDSRANGE);
    display->layers = 1;
    now = WindowPixels(display);
    ASSERT_EQ(Call("DisplayBGPicPartFX", {2, 1, 1, 4, 4, 28, -2, -1, 9, 2}), 0);
    ASSERT_EQ(CountLayers(display->shownbgpic), 1);
    EXPECT_EQ(display->shownbgpic->layers.first->type, LAYER_BGPICPART);
    EXPECT_TRUE(shows(1, 1, 4, 4, 9, 2, now));
    RedrawDisplay(vm, display, 0);
    EXPECT_TRUE(shows(1, 1, 4, 4, 9, 2, now));
    FreeAllLayers(vm, display->shownbgpic, 0);
    // Drawn in the layer, a part layer addresses its buffers from 0, 0 meanwhile and gets its part offset
    // back at the end.
    RedrawDisplay(vm, display, 0);
    now = WindowPixels(display);
    LastInLayer = -1;
    ASSERT_EQ(
        Call("DisplayBGPicPartFX",
             {2, 2, 3, 4, 4,
              value::Table({{"type", 0}, {"speed", -2}, {"forcerealtimelayers", 1}, {"dx", 9}, {"dy", 2}})}),
        0);
    EXPECT_EQ(LastInLayer, 1);
    const layeriteminfo *item = display->shownbgpic->layers.first->current;
    EXPECT_EQ(item->partx, 2);
    EXPECT_EQ(item->party, 3);
    EXPECT_TRUE(shows(2, 3, 4, 4, 9, 2, now));
    RedrawDisplay(vm, display, 0);
    EXPECT_TRUE(shows(2, 3, 4, 4, 9, 2, now));
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// The output changing size under a display that does not scale: a layer effect starts again from its
// beginning, a BGPic transition stops with the new BGPic in place.
int32_t FirstSteps = 0;
void GrowOutputOnce(const effectinfo *e) {
    AfterStep(e);
    if (e->currentstep == 1 && FirstSteps++ == 0) CurrentOutput()->width++;
}

TEST_F(Refusals, AResizeRestartsLayerEffectsAndStopsBGPicOnes) {
    hooks.afterstep = GrowOutputOnce;
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(4, 5, 4, Noise(20, 4)), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 3, 2, value::Table({{"hidden", 1}})}), 0);
    FirstSteps = 0;
    ASSERT_EQ(Call("ShowLayerFX", {1, 0, 1}), 0);
    CurrentOutput()->width--;
    EXPECT_EQ(FirstSteps, 2);  // begun twice
    EXPECT_EQ(display->shownbgpic->layers.first->hidden, 0);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 3, 2, 0) & 0xFFFFFF, Noise(20, 4)[0]);
    FreeAllLayers(vm, display->shownbgpic, 0);
    // A brush the effect shows as a new layer: the run begun again shows it once, not a second time.
    FirstSteps = 0;
    ASSERT_EQ(Call("DisplayBrushFX", {4, 3, 2, 0, 1}), 0);
    CurrentOutput()->width--;
    EXPECT_EQ(FirstSteps, 2);
    EXPECT_EQ(CountLayers(display->shownbgpic), 1);
    FreeAllLayers(vm, display->shownbgpic, 0);
    display->layers = 0;

    FirstSteps = 0;
    capture cap;
    cap.display = display;
    Capturing = &cap;
    ASSERT_EQ(Call("DisplayTransitionFX", {2, 0, 1}), 0);
    Capturing = nullptr;
    CurrentOutput()->width--;
    EXPECT_EQ(FirstSteps, 1);
    EXPECT_EQ(cap.drawn, 1);
    EXPECT_LT(cap.drawn, cap.total);
    EXPECT_EQ(display->shownbgpic->header.id.number, 2);
    EXPECT_EQ(display->bgpictransition, 0);
}

// A text object is placed by its text origin (its picture starts at the drawing offsets); an empty one
// is refused before anything changes, since there is nothing to uncover.
TEST_F(Refusals, TextObjectsLandByTheirOriginAndEmptyOnesAreRefused) {
    textobjectinfo text{}, empty{};
    text.header.id = {7, nullptr};
    text.width = 6, text.height = 4;
    text.xoffset = -1, text.yoffset = -2;
    text.bitmap = PictureOf(Noise(24, 5), 6, 4);
    empty.header.id = {8, nullptr};
    empty.bitmap = PictureOf({0}, 1, 1);
    text.next = &empty;
    TextObjectList = &text;
    EXPECT_EQ(Call("DisplayTextObjectFX", {8, 0, 0, 0}), ERR_BADDIMENSIONS);
    EXPECT_TRUE(ShowsOld());
    EXPECT_EQ(Call("DisplayTextObjectFX", {9, 0, 0, 0}), ERR_FINDTEXTOBJECT);
    ASSERT_EQ(Call("DisplayTextObjectFX", {7, 5, 5, 28}), 0);
    std::vector<uint32_t> want = old;
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++)
            want[size_t((y + 3) * 16 + x + 4)] = Noise(24, 5)[size_t(y * 6 + x)];
    EXPECT_EQ(WindowPixels(display), want);
    EXPECT_EQ(text.lockcount, 0);
    // With layers it becomes the top layer at the same place, which a redraw draws again.
    RegisterTextObjectLayerType();  // what the text library does at start
    display->layers = 1;
    text.basewidth = 6, text.baseheight = 4;
    ASSERT_EQ(Call("DisplayTextObjectFX", {7, 5, 5, 0, -2}), 0);
    ASSERT_EQ(CountLayers(display->shownbgpic), 1);
    EXPECT_EQ(WindowPixels(display), want);
    RedrawDisplay(vm, display, 0);
    EXPECT_EQ(WindowPixels(display), want);
    EXPECT_EQ(text.lockcount, 0);
    FreeAllLayers(vm, display->shownbgpic, 0);
    TextObjectList = nullptr;
    FreePixelBitMap(text.bitmap);
    FreePixelBitMap(empty.bitmap);
}

// A quit asked for while a BGPic transition runs ends it at once, with the whole new picture shown.
uint64_t ShellMicros = 0;
uint64_t ShellClock() {
    return ShellMicros += 20000;  // past the pump's 10 ms throttle on every call
}
void QuitAfterFirstStep(const effectinfo *e) {
    AfterStep(e);
    if (e->currentstep == 1) TerminatePending = 1;
}

TEST_F(Refusals, AQuitDuringABGPicRunShowsTheWholeNewPicture) {
    hooks.afterstep = QuitAfterFirstStep;
    SetShellClock(ShellClock);
    capture cap;
    cap.display = display;
    Capturing = &cap;
    const int32_t result = Call("DisplayTransitionFX", {2, 0, 1});
    Capturing = nullptr;
    TerminatePending = 0;
    SetShellClock(nullptr);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(cap.drawn, 1);
    EXPECT_LT(cap.drawn, cap.total);
    EXPECT_EQ(display->shownbgpic->header.id.number, 2);
    EXPECT_EQ(WindowPixels(display), fresh);
    RedrawDisplay(vm, display, 0);
    EXPECT_EQ(WindowPixels(display), fresh);
    EXPECT_EQ(display->bgpictransition, 0);
}

// Hiding a layer straight starts from what the display shows without it (the layers below included),
// black where the layer reaches past the output.
std::vector<uint32_t> FirstPicture;
void KeepFirstPicture(const effectinfo *e) {
    AfterStep(e);
    if (e->currentstep == 1) FirstPicture = BitmapPixels(e->newpicture, e->width, e->height);
}

TEST_F(Refusals, HidingStraightStartsFromTheDisplayWithoutTheLayer) {
    hooks.afterstep = KeepFirstPicture;
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(4, 6, 4, Noise(24, 4)), 0);
    ASSERT_EQ(AddPictureBrush(5, 2, 2, {11, 12, 13, 14}), 0);
    ASSERT_EQ(Call("DisplayBrush", {5, 12, 9}), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 11, 9}), 0);  // 1 past the right edge and 1 past the bottom
    LastInLayer = -1;
    FirstPicture.clear();
    ASSERT_EQ(Call("HideLayerFX", {2, 0, -2}), 0);
    EXPECT_EQ(LastInLayer, 0);
    std::vector<uint32_t> want;
    for (int32_t y = 9; y < 13; y++)
        for (int32_t x = 11; x < 17; x++) {
            if (x >= 16 || y >= 12)
                want.push_back(0);
            else if (x >= 12 && x < 14 && y < 11)
                want.push_back(uint32_t(11 + (y - 9) * 2 + x - 12));
            else
                want.push_back(old[size_t(y * 16 + x)]);
        }
    EXPECT_EQ(FirstPicture, want);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// With "bgpicemu" the layer stands in for the named BGPic: the steps uncover that BGPic as composed, a
// display-only type keeps its routine and marks the layer, and the brush the layer shows stays untouched:
// a redraw after the run draws it again.
TEST_F(Refusals, ALayerStandingInForABGPicUncoversIt) {
    display->layers = 1;
    const std::vector<uint32_t> own = Noise(16 * 12, 4);
    ASSERT_EQ(AddPictureBrush(4, 16, 12, own), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 0, 0, value::Table({{"hidden", 1}})}), 0);
    capture cap;
    cap.display = display;
    cap.steps = {2};
    cap.frames.resize(1);
    Capturing = &cap;
    LastType = -1;
    const int32_t result = Call(
        "ShowLayerFX",
        {1, value::Table({{"type", 74}, {"speed", 3}, {"parameter", 12}, {"bgpicemu", 1}, {"bgpic", 2}})});
    Capturing = nullptr;
    ASSERT_EQ(result, 0);
    EXPECT_EQ(LastType, 74);
    EXPECT_EQ(cap.drawn, 2);
    EXPECT_EQ(cap.frames[0], fresh);
    qvLayer *layer = display->shownbgpic->layers.first;
    EXPECT_EQ(layer->emudisplayonly, 1);
    EXPECT_EQ(layer->current->effectbitmap, nullptr);
    RedrawDisplay(vm, display, 0);
    EXPECT_EQ(WindowPixels(display), own);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// On a display that scales its layers, the emulated BGPic is brought to the display's scale size first.
TEST_F(Refusals, AnEmulatedBGPicTakesTheScaleSizeOfALayerScaledDisplay) {
    display->layers = 1;
    qvidinfo two{2, nullptr};
    ASSERT_EQ(AddPictureBrush(4, 16, 12, Noise(16 * 12, 4)), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 0, 0, value::Table({{"hidden", 1}})}), 0);
    display->layerscaled = 1;
    display->scaledwidth = 32, display->scaledheight = 24;
    const int32_t result = Call(
        "ShowLayerFX", {1, value::Table({{"type", 0}, {"speed", 10000}, {"bgpicemu", 1}, {"bgpic", 2}})});
    display->layerscaled = 0;
    display->scaledwidth = display->scaledheight = 0;
    ASSERT_EQ(result, 0);
    bgpicinfo *emulated = nullptr;
    ASSERT_EQ(FindBGPic(vm, &two, &emulated, 0), 0);
    EXPECT_EQ(emulated->width, 32);
    EXPECT_EQ(emulated->height, 24);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// The pictures of a stand-in run are composed again only when asked for and only after their BGPic's
// layers changed: the old one without the target layer, the new one from the emulated BGPic.
TEST_F(Refusals, EffectPicturesFollowChangedLayers) {
    display->layers = 1;
    qvidinfo two{2, nullptr};
    ASSERT_EQ(AddPictureBrush(4, 5, 4, Noise(20, 4)), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 3, 2}), 0);
    bgpicinfo *emulated = nullptr, *shown = display->shownbgpic;
    ASSERT_EQ(FindBGPic(vm, &two, &emulated, 0), 0);
    auto pixels = [](bitmapinfo *b) { return BitmapPixels(b, 16, 12); };
    effectinfo e{};
    e.context = vm;
    e.layer = shown->layers.first;
    e.width = e.outputwidth = 16;
    e.height = e.outputheight = 12;
    e.emulatedbgpic = emulated;
    e.newpicture = AllocPixelBitMap(16, 12, 0, nullptr);
    e.oldpicture = AllocPixelBitMap(16, 12, 0, nullptr);
    const std::vector<uint32_t> black = pixels(e.newpicture);
    shown->layerschanged = emulated->layerschanged = 0;
    EXPECT_EQ(RefreshEffectPictures(&e, FXREFRESH_OLD | FXREFRESH_NEW), 0);
    EXPECT_EQ(pixels(e.newpicture), black);
    shown->layerschanged = emulated->layerschanged = 1;
    EXPECT_EQ(RefreshEffectPictures(&e, FXREFRESH_NEW), FXREFRESH_NEW);
    EXPECT_EQ(pixels(e.newpicture), fresh);
    EXPECT_EQ(pixels(e.oldpicture), black);
    EXPECT_EQ(RefreshEffectPictures(&e, FXREFRESH_OLD | FXREFRESH_NEW), FXREFRESH_OLD);
    EXPECT_EQ(pixels(e.oldpicture), old);
    EXPECT_EQ(e.layer->hidden, 0);
    EXPECT_EQ(shown->layerschanged, 0);
    EXPECT_EQ(emulated->layerschanged, 0);
    FreePixelBitMap(e.newpicture);
    FreePixelBitMap(e.oldpicture);
    FreeAllLayers(vm, shown, 0);
}

// The BGPic-transition flag belongs to the display whose BGPic changes: meanwhile a redraw of another
// display still composes that display's layers.
displayarrayinfo *Other = nullptr;
std::vector<uint32_t> OtherRedraw;
void RedrawTheOtherDisplay(const effectinfo *e) {
    AfterStep(e);
    if (e->currentstep != 1 || !Other) return;
    RedrawDisplay(e->context, Other, 0);
    OtherRedraw = WindowPixels(Other);
}

TEST_F(Refusals, ATransitionLeavesTheOtherDisplaysRedrawsAlone) {
    qvidinfo two{2, nullptr}, five{5, nullptr};
    const std::vector<uint32_t> back = Noise(8 * 6, 9);
    ASSERT_EQ(AddBGPic(&five, BGPICKIND_RASTER, 8, 6, 8, nullptr, PictureOf(back, 8, 6), nullptr, -1, nullptr,
                       nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(AddPictureBrush(4, 2, 2, {1, 2, 3, 4}), 0);
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"bgpic", 5}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(FindDisplay(&two, &Other), 0);
    ASSERT_EQ(Call("SelectDisplay", {2}), 0);
    Other->layers = 1;
    ASSERT_EQ(Call("DisplayBrush", {4, 1, 1}), 0);
    ASSERT_EQ(Call("SelectDisplay", {1}), 0);
    hooks.afterstep = RedrawTheOtherDisplay;
    OtherRedraw.clear();
    ASSERT_EQ(Call("DisplayTransitionFX", {2, 0, -2}), 0);
    std::vector<uint32_t> want = back;
    want[9] = 1, want[10] = 2, want[17] = 3, want[18] = 4;
    EXPECT_EQ(OtherRedraw, want);
    FreeAllLayers(vm, Other->shownbgpic, 0);
    Other = nullptr;
}

// A fill lands at the effect's place plus its own offset: in the background buffer when the steps use it,
// else on the display itself.
TEST_F(Refusals, FillsLandAtTheEffectsPlace) {
    for (int32_t usebuffer : {1, 0}) {
        effectinfo e{};
        e.context = vm;
        e.x = 3, e.y = 2;
        e.width = 6, e.height = 5;
        e.usedisplaybuffer = usebuffer;
        FillEffectRect(&e, 1, 1, 2, 2, 0xABCDEF, 0);
        bitmapinfo *b = usebuffer ? display->displaybitmap : display->windowbitmap;
        EXPECT_EQ(ReadBitMapPixel(b, 4, 3, 0) & 0xFFFFFF, 0xABCDEFu) << usebuffer;
        EXPECT_EQ(ReadBitMapPixel(b, 5, 4, 0) & 0xFFFFFF, 0xABCDEFu) << usebuffer;
        EXPECT_EQ(ReadBitMapPixel(b, 3, 2, 0) & 0xFFFFFF, old[2 * 16 + 3]) << usebuffer;
        EXPECT_EQ(ReadBitMapPixel(b, 6, 5, 0) & 0xFFFFFF, old[5 * 16 + 6]) << usebuffer;
    }
}

// A reversed flow drawn straight onto the display (the engine runs reversed flows in the layer) pours the
// picture back up and ends by showing the display's own picture of the rectangle again.
TEST_F(Refusals, AReversedFlowOnTheDisplayEndsWithTheDisplaysPicture) {
    effectinfo e{};
    e.context = vm;
    e.type = 70, e.reverse = 1, e.speed = 2;
    e.x = 3, e.y = 2, e.width = 6, e.height = 5;
    e.outputwidth = 16, e.outputheight = 12;
    e.newpicture = PictureOf(Noise(30, 9), 6, 5);
    e.oldpicture = AllocPixelBitMap(6, 5, 0, nullptr);
    effectfreefunc free = nullptr;
    ASSERT_EQ(FindEffectRoutine(e.type, &e.steproutine, &free), 0);
    ASSERT_EQ(e.steproutine(&e, nullptr), 0);
    EXPECT_EQ(e.totalsteps, 2);
    e.phase = EFFECTPHASE_STEP;
    int32_t done = 0;
    ASSERT_EQ(e.steproutine(&e, &done), 0);
    EXPECT_EQ(done, 0);
    // Rows 1 and 2 of the picture, then row 2 smeared over rows 3 and 4.
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 3, 4, 0) & 0xFFFFFF,
              ReadBitMapPixel(e.newpicture, 0, 2, 0) & 0xFFFFFF);
    EXPECT_EQ(ReadBitMapPixel(display->windowbitmap, 5, 6, 0) & 0xFFFFFF,
              ReadBitMapPixel(e.newpicture, 2, 2, 0) & 0xFFFFFF);
    EXPECT_NE(WindowPixels(display), old);
    ASSERT_EQ(e.steproutine(&e, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(e.currentstep, 2);
    EXPECT_EQ(WindowPixels(display), old);
    free(&e, 1);
    FreeMemory(e.routinestate);
    FreePixelBitMap(e.newpicture);
    FreePixelBitMap(e.oldpicture);
}

}  // namespace
}  // namespace qv::fxtest
