// The crossfade with a display adapter that blends video bitmaps itself: which runs hand it the composed
// picture each step, which mix in software, and a run that must leave the adapter when the layers around
// its target change. The fake adapter's window is the oracle: every blit it gets is logged and painted.
#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>

#include "graphics/adapter.h"
#include "graphics/asyncdraw.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/library/gfxlib.h"
#include "graphics/pixelbuffer.h"
#include "kernel/os/memory.h"
#include "scene/layerredraw.h"
#include "scene/library/layerslib.h"
#include "scene/sprite/spritelib.h"
#include "tests/support/fakeadapter.h"
#include "tests/transitions/fxfixture.h"

namespace qv::fxtest {
namespace {

constexpr int32_t DW = 24, DH = 16;  // the display
// The target brush (12 x 8, every third diagonal transparent) goes to (6, 4); brush 3 (8 x 6)
// lies under its top-left corner; brush 4 (5 x 4) waits at the bottom right, clear of the target.
constexpr int32_t TX = 6, TY = 4, TW = 12, TH = 8;
constexpr int32_t UX = 2, UY = 3, UW = 8, UH = 6;
constexpr int32_t MX = 19, MY = 12, MW = 5, MH = 4;
// Where layers 1, 2 and 3 (brushes 3, 2 and 4) are: x and y of each.
using places = std::array<int32_t, 6>;
constexpr places Places = {UX, UY, TX, TY, MX, MY};

// Where a run draws: a brush onto a display without layers; layer 2 drawn in the layer, or straight onto
// the display.
enum runkind { DISPLAY, INLAYER, STRAIGHT };

// One blit onto the window: whether its source is a bitmap of the display's own (a presentation) or
// another one handed over directly, and where it went.
struct windowblit {
    bool direct;
    int32_t x, y, width, height;
};

// One step as the adapter saw it: the level the effect published and the blits it got.
struct adapterstep {
    int32_t level, inlayer;
    std::vector<windowblit> blits;
    std::vector<uint32_t> screen;  // the window after the step
};

class CrossfadeAdapter : public Transitions {
  protected:
    void SetUp() override {
        Running = this;
        hooks.afterstep = AfterAdapterStep;
        Transitions::SetUp();
        FakeState = fakeadapterstate{};
        table = MakeFakeDisplayAdapter();
        FakeBlt = table.BltBitMap;
        table.BltBitMap = PaintingBlt;
        table.flags = ADAPTERF_VIDEOBITMAPS;
        InstallDisplayAdapter(&table);
        ResetDefaultDisplayOptions();
        SetVideoCapsTestSeam(0x2);
        InitLibrary(InitGraphicsLibrary);
        InitLibrary(InitLayersLibrary);
        InitLibrary(InitSpriteLibrary);
    }
    void TearDown() override {
        SetVideoCapsTestSeam(0);
        if (display) Unstage();
        FreeGraphicsLibrary(vm);
        FreeLayersLibrary(vm);
        FreeSpriteLibrary(vm);
        Transitions::TearDown();
        UninstallDisplayAdapter();
        EXPECT_EQ(FakeState.live, 0) << "adapter bitmaps leaked";
        Running = nullptr;
    }

    // Paints the window as the adapter would show it: unscaled blits without mask or alpha copy their
    // rectangle of the source (a software buffer of the adapter's 32-bit format).
    static int32_t PaintingBlt(void *source, void *target, const blitinfo *info, uint32_t flags,
                               const adaptertaginfo *tags) {
        CrossfadeAdapter *t = Running;
        const auto &r = *reinterpret_cast<const displayblitinfo *>(info);
        const displayarrayinfo *d = CurrentDisplay();
        bool own = false;
        for (const bitmapinfo *b : {d ? d->displaybitmap : nullptr, d ? d->seconddisplaybitmap : nullptr,
                                    d ? d->scratchbitmap : nullptr})
            own |= b && b->handle == source;
        const bool scaled = r.scaledwidth && r.scaledheight;
        t->blits.push_back({!own, r.targetx, r.targety, r.width, r.height});
        EXPECT_EQ(r.mask, nullptr);
        EXPECT_EQ(r.alpha, nullptr);
        const auto *data = static_cast<const bitmapdatainfo *>(source);
        if (!scaled && data->bytesperpixel == 4)
            for (int32_t y = 0; y < r.height; y++)
                for (int32_t x = 0; x < r.width; x++) {
                    const int32_t wx = r.targetx + x, wy = r.targety + y;
                    if (wx < 0 || wy < 0 || wx >= DW || wy >= DH) continue;
                    uint32_t pixel;
                    std::memcpy(&pixel,
                                static_cast<const uint8_t *>(data->pixels) +
                                    (r.sourcey + y) * data->bytesperrow + (r.sourcex + x) * 4,
                                4);
                    t->screen[size_t(wy * DW + wx)] = PixelToRGB(pixel, data->pixelformat, 0) & 0xFFFFFF;
                }
        return t->FakeBlt(source, target, info, flags, tags);
    }

    static void AfterAdapterStep(const effectinfo *e) {
        CrossfadeAdapter *t = Running;
        t->steps.push_back({e->fadelevel, e->inlayer, std::exchange(t->blits, {}), t->screen});
        if (t->duringrun) t->duringrun(int32_t(t->steps.size()));
    }

    // Display 1 (DW x DH) showing BGPic 1; brushes 2 (the target, masked), 3 and 4. With layers, brush 3
    // is layer 1, the target layer 2 (hidden unless the run hides it) and brush 4 layer 3.
    void Stage(bool layers, bool hiding) {
        qvidinfo one{1, nullptr}, two{2, nullptr};
        ASSERT_EQ(AddBGPic(&one, BGPICKIND_RASTER, DW, DH, DW, nullptr, PictureOf(old, DW, DH), nullptr, -1,
                           nullptr, nullptr, nullptr, nullptr),
                  0);
        screen = std::vector<uint32_t>(DW * DH, 0);
        ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"bgpic", 1}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        ASSERT_EQ(FindDisplay(&one, &display), 0);
        bitmapinfo *mask = AllocMaskBitMap(nullptr, TW, TH, 1, nullptr, 0);
        for (int32_t y = 0; y < TH; y++)
            for (int32_t x = 0; x < TW; x++)
                if ((x + y) % 3) FillMaskRect(mask, x, y, 1, 1, MASKVISIBLE);
        ASSERT_EQ(AddBrush(&two, 0, TW, TH, TW, 0, nullptr, PictureOf(fresh, TW, TH), -1, mask, nullptr,
                           nullptr, nullptr),
                  0);
        ASSERT_EQ(AddPictureBrush(3, UW, UH, under), 0);
        ASSERT_EQ(AddPictureBrush(4, MW, MH, mover), 0);
        layered = layers;
        if (layers) {
            display->layers = 1;
            ASSERT_EQ(Call("DisplayBrush", {3, UX, UY}), 0);
            ASSERT_EQ(Call("DisplayBrush", {2, TX, TY, value::Table({{"hidden", hiding ? 0 : 1}})}), 0);
            ASSERT_EQ(Call("DisplayBrush", {4, MX, MY}), 0);
        }
        steps.clear();
        blits.clear();
    }
    void Unstage() {
        if (display->shownbgpic) FreeAllLayers(vm, display->shownbgpic, 0);
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        for (int32_t id : {2, 3, 4}) {
            qvidinfo brush{id, nullptr};
            DeleteBrush(vm, &brush, 0);
        }
        qvidinfo one{1, nullptr};
        DeleteBGPic(vm, &one, 0);
        display = nullptr;
    }

    // The crossfade at speed 60 (levels 60, 120, 180, 240, 255): brush 2 onto the display, or showing or
    // hiding layer 2 drawn in the layer (or, asked to, straight onto the display).
    int Crossfade(bool hiding, bool straight = false) {
        if (!layered)
            return Call("DisplayBrushFX", {2, TX, TY, value::Table({{"type", 115}, {"speed", 60}})});
        value options =
            value::Table({{"type", 115}, {"speed", 60}, {"forcerealtimelayers", straight ? 0 : 1}});
        return Call(hiding ? "HideLayerFX" : "ShowLayerFX", {2, options});
    }

    // The window with the target shown or not over what lies there, brushes 3, 2 and 4 at these places.
    std::vector<uint32_t> Expected(bool shown, const places &at = Places) const {
        std::vector<uint32_t> want = old;
        auto put = [&](const std::vector<uint32_t> &rgb, int32_t x0, int32_t y0, int32_t w, int32_t h,
                       bool masked) {
            for (int32_t y = 0; y < h; y++)
                for (int32_t x = 0; x < w; x++)
                    if ((!masked || (x + y) % 3) && x0 + x < DW && y0 + y < DH)
                        want[size_t((y0 + y) * DW + x0 + x)] = rgb[size_t(y * w + x)];
        };
        if (layered) put(under, at[0], at[1], UW, UH, false);
        if (shown) put(fresh, at[2], at[3], TW, TH, true);
        if (layered) put(mover, at[4], at[5], MW, MH, false);
        return want;
    }
    // The effect area of a window.
    static std::vector<uint32_t> Area(const std::vector<uint32_t> &window) {
        std::vector<uint32_t> area;
        for (int32_t y = 0; y < TH; y++)
            for (int32_t x = 0; x < TW; x++)
                area.push_back(window[size_t((TY + y) * DW + TX + x)]);
        return area;
    }

    // Whether step k (from 1) handed the adapter the effect area showing final (the adapter blends it in
    // itself): its one blit of a bitmap that is not the display's comes last. (The first step's blits
    // include the presentation of the prepared layer.)
    bool HandedOver(size_t k, const std::vector<uint32_t> &final) const {
        const std::vector<windowblit> &b = steps[k - 1].blits;
        if (b.empty() || std::count_if(b.begin(), b.end(), [](const windowblit &x) { return x.direct; }) != 1)
            return false;
        const windowblit &last = b.back();
        return last.direct && last.x == TX && last.y == TY && last.width == TW && last.height == TH &&
               Area(steps[k - 1].screen) == Area(final);
    }
    // Whether the window after step k shows a mix between without and with: every channel between theirs
    // and somewhere neither of them.
    bool Mixed(size_t k, const std::vector<uint32_t> &without, const std::vector<uint32_t> &with) const {
        const std::vector<uint32_t> &shown = steps[k - 1].screen;
        bool between = false;
        for (size_t i = 0; i < shown.size(); i++) {
            for (int shift : {0, 8, 16}) {
                const uint32_t a = without[i] >> shift & 0xFF, b = with[i] >> shift & 0xFF,
                               c = shown[i] >> shift & 0xFF;
                if (c < std::min(a, b) || c > std::max(a, b)) return false;
            }
            between |= shown[i] != without[i] && shown[i] != with[i];
        }
        return between;
    }
    // A trace of the steps: level and blits.
    std::string Trace() const {
        std::string s;
        for (const adapterstep &step : steps) {
            s += "\nlevel " + std::to_string(step.level);
            for (const windowblit &b : step.blits)
                s += std::string(b.direct ? " direct " : " own ") + std::to_string(b.x) + "," +
                     std::to_string(b.y) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
        }
        return s;
    }

    inline static CrossfadeAdapter *Running = nullptr;
    displayadapterinfo table{};
    decltype(displayadapterinfo::BltBitMap) FakeBlt = nullptr;
    std::vector<uint32_t> old = Noise(DW * DH, 1), fresh = Noise(TW * TH, 2), under = Noise(UW * UH, 3),
                          mover = Noise(MW * MH, 4);
    bool layered = false;
    std::vector<uint32_t> screen;
    std::vector<windowblit> blits;
    std::vector<adapterstep> steps;
    std::function<void(int32_t)> duringrun;
};

// The adapter path is taken only when every condition holds: an adapter that blends video bitmaps, an
// unscaled display; on the display no masked clip region and no sprite over the area; on a layer a layer
// neither transformed, shadowed nor clipped, nothing shown above it and no asynchronously drawn layer
// under it. On it each step hands the adapter the finished picture and the level (the last step of a
// display run leaves it in the display's buffer); otherwise the window shows the mix. Either way the run
// ends on the plain new picture.
TEST_F(CrossfadeAdapter, TheAdapterPathIsTakenExactlyWhenItsConditionsHold) {
    struct row {
        const char *name;
        runkind kind;
        bool hiding, scaled;
        std::function<void()> before;
        bool adapter;
        bool painted;  // the window ends as Expected (no scaling, clipping or decoration)
    };
    auto none = [] {};
    const row rows[] = {
        {"display", DISPLAY, false, false, none, true, true},
        {"display, the adapter cannot blend", DISPLAY, false, false, [] { SetVideoCapsTestSeam(0); }, false,
         true},
        {"display, the adapter has no video bitmaps", DISPLAY, false, false, [&] { table.flags = 0; }, false,
         true},
        {"display, scaled", DISPLAY, false, true, none, false, false},
        {"display, a sprite over the area", DISPLAY, false, false,
         [&] {
             ASSERT_EQ(Call("CreateSprite", {1, 3, 4, MW, MH, 1, 1, 0, 0}), 0);
             ASSERT_EQ(Call("DisplaySprite", {1, TX + TW - 1, TY}), 0);
         },
         false, false},
        {"display, a sprite beside it", DISPLAY, false, false,
         [&] {
             ASSERT_EQ(Call("CreateSprite", {1, 3, 4, MW, MH, 1, 1, 0, 0}), 0);
             ASSERT_EQ(Call("DisplaySprite", {1, TX + TW, TY}), 0);
         },
         true, false},
        {"display, a box clip region", DISPLAY, false, false,
         [&] {
             ASSERT_EQ(Call("CreateClipRegion", {1, 14, 0, 0, DW, DH}), 0);
             ASSERT_EQ(Call("SetClipRegion", {1}), 0);
         },
         true, true},
        {"display, a masked clip region", DISPLAY, false, false,
         [&] {
             ASSERT_EQ(Call("CreateClipRegion", {1, 28, 2, TX, TY}), 0);
             ASSERT_EQ(Call("SetClipRegion", {1}), 0);
         },
         false, false},
        {"layer over another", INLAYER, false, false, none, true, true},
        {"layer hiding", INLAYER, true, false, none, true, true},
        {"layer shown straight onto the display", STRAIGHT, false, false, none, true, true},
        {"layer hidden straight onto the display", STRAIGHT, true, false, none, true, true},
        {"layer, the adapter cannot blend", INLAYER, false, false, [] { SetVideoCapsTestSeam(0); }, false,
         true},
        {"layer, covered", INLAYER, false, false,
         [&] {
             RepositionLayer(vm, display->shownbgpic, display->shownbgpic->layers.first->next->next, nullptr,
                             TX + 1, TY + 1, 0, 0, nullptr);
         },
         false, false},
        {"layer, rotated", INLAYER, false, false,
         [&] {
             ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"rotate", 90}})}), 0);
         },
         false, false},
        {"layer, shadowed", INLAYER, false, false,
         [&] {
             ASSERT_EQ(Call("SetLayerShadow", {2, 1}), 0);
         },
         false, false},
        {"layer, clipped", INLAYER, false, false,
         [&] {
             ASSERT_EQ(Call("CreateClipRegion", {1, 14, 0, 0, DW, DH}), 0);
             ASSERT_EQ(Call("SetLayerStyle", {2, value::Table({{"clipregion", 1}})}), 0);
         },
         false, true},
        {"layer, scaled display", INLAYER, false, true, none, false, false},
        {"layer, an asynchronously drawn layer under it", INLAYER, false, false,
         [&] {
             std::vector<value> handle;
             value options = value::Table({{"type", 115}, {"async", 1}});
             ASSERT_EQ(Call("HideLayerFX", {1, options}, &handle), 0);
             ASSERT_EQ(handle.size(), 1u);
         },
         false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        table.flags = ADAPTERF_VIDEOBITMAPS;
        SetVideoCapsTestSeam(0x2);
        Stage(r.kind != DISPLAY, r.hiding);
        if (HasFatalFailure()) return;
        if (r.scaled) {
            value scale = value::Table({{"scalemode", 1}, {"scalewidth", 2 * DW}, {"scaleheight", 2 * DH}});
            ASSERT_EQ(Call("SetDisplayAttributes", {scale}), 0);
            ASSERT_EQ(display->scaledwidth, 2 * DW);
        }
        r.before();
        if (HasFatalFailure()) return;
        const std::vector<uint32_t> final = Expected(!r.hiding);
        steps.clear();
        blits.clear();
        ASSERT_EQ(Crossfade(r.hiding, r.kind == STRAIGHT), 0);
        ASSERT_EQ(steps.size(), 5u) << Trace();
        EXPECT_EQ(steps[0].inlayer, r.kind == INLAYER ? 1 : 0);
        for (size_t k = 1; k <= 5; k++) {
            const int32_t level = k == 5 ? 255 : int32_t(60 * k);
            EXPECT_EQ(steps[k - 1].level, r.hiding ? 255 - level : level) << k;
            // A display run's last step draws into the display's buffer, which is then shown.
            const bool handed = r.adapter && (r.kind != DISPLAY || k < 5);
            EXPECT_EQ(HandedOver(k, final), handed) << "step " << k << Trace();
            if (!r.adapter && r.painted && k < 5) {
                EXPECT_TRUE(Mixed(k, Expected(false), Expected(true))) << k;
            }
        }
        if (r.painted) {
            EXPECT_EQ(screen, final);
            if (r.kind != DISPLAY) {
                RedrawDisplay(vm, display, 0);
                EXPECT_EQ(screen, final) << "after a redraw";
            }
        }
        Call("SetClipRegion", {-1});
        Call("FreeClipRegion", {1});
        Call("RemoveSprite", {1});
        Call("FreeSprite", {1});
        FreeAsyncDraws(vm);
        Unstage();
    }
}

// Moving another layer over the target or a layer under it, or shadowing or turning the target, during an
// adapter-path run hands the rest of the run to the software path, which mixes from the level reached to
// the plain new picture under the moved layers; a run in which nothing changes stays on the adapter path
// to its end.
TEST_F(CrossfadeAdapter, ChangesAroundTheTargetSwitchTheRestToSoftware) {
    struct row {
        const char *name;
        int32_t layer;  // the layer moved after step 2, to (x, y); 0: none, -1: the target restyled
        int32_t x, y;
        bool hiding;
    } rows[] = {
        {"nothing changes", 0, 0, 0, false},
        {"another layer moved over the target", 3, TX + 3, TY + 2, false},
        {"another layer moved over the target while hiding", 3, TX + 3, TY + 2, true},
        {"the layer under the target moved", 1, UX + 1, UY - 1, false},
        {"the layer under the target moved off it", 1, 200, 0, false},
        {"the target moved", 2, TX + 1, TY + 1, false},
        {"the target shadowed", -1, 0, 0, false},
        {"the target turned", -1, 1, 0, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        Stage(true, r.hiding);
        if (HasFatalFailure()) return;
        duringrun = [&](int32_t k) {
            if (k != 2 || !r.layer) return;
            if (r.layer < 0) {
                const int code = r.x ? Call("SetLayerStyle", {2, value::Table({{"rotate", 90}})})
                                     : Call("SetLayerShadow", {2, 1});
                EXPECT_EQ(code, 0);
                return;
            }
            qvLayer *l = display->shownbgpic->layers.first;
            for (int32_t i = 1; i < r.layer; i++)
                l = l->next;
            RepositionLayer(vm, display->shownbgpic, l, nullptr, r.x, r.y, 0, 0, nullptr);
        };
        places at = Places;
        if (r.layer > 0) at[size_t(2 * r.layer - 2)] = r.x, at[size_t(2 * r.layer - 1)] = r.y;
        const std::vector<uint32_t> before = Expected(!r.hiding), after = Expected(!r.hiding, at);
        ASSERT_EQ(Crossfade(r.hiding), 0);
        duringrun = nullptr;
        ASSERT_EQ(steps.size(), 5u) << Trace();
        for (size_t k = 1; k <= 5; k++) {
            const bool handed = !r.layer || k <= 2;
            EXPECT_EQ(HandedOver(k, k <= 2 ? before : after), handed) << "step " << k << Trace();
            // A restyled target shows its decoration: only the path is judged.
            if (!handed && k < 5 && r.layer > 0) {
                EXPECT_TRUE(Mixed(k, Expected(false, at), Expected(true, at))) << k;
            }
        }
        if (r.layer >= 0) {
            EXPECT_EQ(screen, after);
        }
        Unstage();
    }
}

// Each allocation of an adapter run failing in turn, on the display and on a layer: the run returns an
// allocation error (its steps allocate nothing, so every failure comes before them; a snapshot of the
// display that cannot be taken is one, not a picture of whatever the memory held) and leaves nothing
// allocated (LeakSanitizer, the fake's count).
TEST_F(CrossfadeAdapter, EveryFailedAllocationOfAnAdapterRunIsReturned) {
    for (bool layers : {false, true}) {
        std::set<int> errors;
        for (long n = 0; n < 1000; n++) {
            SCOPED_TRACE(std::string(layers ? "layer" : "display") + ", allocation " + std::to_string(n));
            Stage(layers, false);
            if (HasFatalFailure()) return;
            FailAllocationAfter(n);
            const int code = Crossfade(false);
            const bool fired = FailAllocationAfter(-1) < 0;
            Unstage();
            if (!fired) {
                EXPECT_EQ(code, 0);
                ASSERT_EQ(steps.size(), 5u);
                break;
            }
            EXPECT_NE(code, 0);
            errors.insert(code);
        }
        EXPECT_TRUE(errors.count(ERR_MEM));  // the crossfade's own
        for (int code : errors)
            EXPECT_TRUE(code == ERR_MEM || code == ERR_BITMAP || code == ERR_ALLOCMASK ||
                        code == ERR_ALLOCALPHA)
                << code;
    }
}

}  // namespace
}  // namespace qv::fxtest
