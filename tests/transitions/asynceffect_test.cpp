// Effects run with "async" and driven by the graphics library's async-draw commands: frame by frame, sought
// to any step (against the frames of the same effect run synchronously), finished, cancelled, forced to
// their end by a playing video layer, and freed once however they end (ASan).
#include "transitions/asynceffect.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>

#include "display/events/buttons.h"
#include "graphics/asyncdraw.h"
#include "graphics/library/gfxlib.h"
#include "graphics/planes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/windows.h"
#include "platform/shell/pump.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layervideo.h"
#include "scene/library/layerslib.h"
#include "tests/transitions/fxfixture.h"
#include "tests/transitions/imagetypes.h"
#include "transitions/effecttypes.h"
#include "transitions/layertargets.h"

namespace qv::fxtest {
namespace {

class AsyncEffects : public Transitions {
  protected:
    void SetUp() override {
        Transitions::SetUp();
        InitLibrary(InitGraphicsLibrary);
    }
    void TearDown() override {
        SetVideoLayerPlayingQuery(nullptr);
        FreeAsyncDraws(vm);
        if (display) Unstage();
        FreeGraphicsLibrary(vm);
        Transitions::TearDown();
    }

    // A 16 x 12 display with layers and brush 4 (10 x 8; masked: every third pixel transparent; else with
    // the planes of source) as layer 1 at (3, 2), hidden unless the effect hides it.
    void Stage() {
        OpenDisplay(16, 12, old);
        if (HasFatalFailure()) return;
        display->layers = 1;
        qvidinfo four{4, nullptr};
        bitmapinfo *mask = nullptr, *alpha = nullptr;
        MakeSourcePlanes(masked ? MASKED : source, 10, 8, &mask, &alpha);
        if (alpha && translucent)
            for (int32_t y = 0; y < 8; y++)
                for (int32_t x = 0; x < 10; x++)
                    GetPlane(alpha).pixels[y * GetPlane(alpha).bytesperrow + x] = TranslucentAlpha(x, y);
        ASSERT_EQ(AddBrush(&four, 0, 10, 8, 10, 0, nullptr, PictureOf(fresh, 10, 8), -1, mask, alpha, nullptr,
                           nullptr),
                  0);
        ASSERT_EQ(Call("DisplayBrush", {4, 3, 2, value::Table({{"hidden", hiding ? 0 : 1}})}), 0);
    }
    void Unstage() {
        FreeAsyncDraws(vm);
        FreeAllLayers(vm, display->shownbgpic, 0);
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        qvidinfo one{1, nullptr}, four{4, nullptr};
        DeleteBrush(vm, &four, 0);
        DeleteBGPic(vm, &one, 0);
        display = nullptr;
    }
    qvLayer *Layer() { return display->shownbgpic->layers.first; }

    // The frames of every step of the effect run synchronously.
    std::vector<std::vector<uint32_t>> SyncFrames(int32_t type, int32_t speed) {
        Stage();
        capture cap;
        cap.display = display;
        for (int32_t k = 1; k <= 300; k++)
            cap.steps.push_back(k);
        cap.frames.resize(cap.steps.size());
        Capturing = &cap;
        std::srand(7);  // the random parameters (a thickness, a colour) of every run alike
        EXPECT_EQ(Call("ShowLayerFX", {1, value::Table({{"type", type}, {"speed", speed}})}), 0);
        Capturing = nullptr;
        cap.frames.resize(size_t(cap.total) + 1);
        cap.frames.insert(cap.frames.begin(), WindowPixels(display));  // frame 0 unused
        cap.frames.pop_back();
        Unstage();
        return cap.frames;
    }

    // Starts the effect (hiding: HideLayerFX) with "async": the handle, or NULL.
    void *StartAsync(int32_t type, int32_t speed) {
        std::vector<value> results;
        std::srand(7);
        EXPECT_EQ(Call(hiding ? "HideLayerFX" : "ShowLayerFX",
                       {1, value::Table({{"type", type}, {"speed", speed}, {"async", 1}})}, &results),
                  0);
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? nullptr : results[0].pointer;
    }
    // Starts it and draws its first two frames.
    void *StartTwoFrames(int32_t type, int32_t speed) {
        void *handle = StartAsync(type, speed);
        if (handle) {
            EXPECT_EQ(Frame(handle), 0);
            EXPECT_EQ(Frame(handle), 0);
        }
        return handle;
    }
    static effectinfo *EffectOf(void *handle) {
        return static_cast<effectinfo *>(static_cast<asyncdrawinfo *>(handle)->userdata);
    }
    int32_t Frame(void *handle, int32_t frame = -1) {
        std::vector<value> results;
        const int code = frame < 0 ? Call("AsyncDrawFrame", {value::Pointer(handle)}, &results)
                                   : Call("AsyncDrawFrame", {value::Pointer(handle), frame}, &results);
        EXPECT_EQ(code, 0);
        return results.empty() ? -1 : int32_t(results[0].number);
    }

    // The display with the brush shown whole at (3, 2).
    std::vector<uint32_t> Landed() const {
        std::vector<uint32_t> want = old;
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 10; x++)
                want[size_t((y + 2) * 16 + x + 3)] = fresh[size_t(y * 10 + x)];
        return want;
    }
    // Replaces the layer record by a new one of brush 4 at (3, 2), as a restyle does, drawing the brush or
    // a picture of its own (taken): the error.
    int32_t ReplaceLayer(qvLayer **made, bitmapinfo *picture = nullptr) {
        qvidinfo four{4, nullptr};
        const int32_t width = picture ? picture->width : 10, height = picture ? picture->height : 8;
        return AddStackLayer(vm, display->shownbgpic, LAYER_BRUSH, &four, 3, 2, width, height, nullptr,
                             nullptr, picture, nullptr, nullptr, nullptr, 1,
                             ADDLAYER_REPLACE | ADDLAYER_KEEPPOSITIONS, made);
    }

    // A 16 x 12 display over BGPic 2 (noise) and brush 4, as large, hidden at (0, 0): a layer standing in
    // for the BGPic.
    void StageEmulated() {
        OpenDisplay(16, 12, old);
        if (HasFatalFailure()) return;
        display->layers = 1;
        qvidinfo two{2, nullptr};
        ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, 16, 12, 16, nullptr, PictureOf(Noise(16 * 12, 2), 16, 12),
                           nullptr, -1, nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(AddPictureBrush(4, 16, 12, Noise(16 * 12, 4)), 0);
        ASSERT_EQ(Call("DisplayBrush", {4, 0, 0, value::Table({{"hidden", 1}})}), 0);
    }
    void UnstageEmulated() {
        Unstage();
        qvidinfo two{2, nullptr};
        DeleteBGPic(vm, &two, 0);
    }
    void *StartEmulated(int32_t type, int32_t speed) {
        std::vector<value> results;
        EXPECT_EQ(
            Call("ShowLayerFX",
                 {1, value::Table(
                         {{"type", type}, {"speed", speed}, {"bgpicemu", 1}, {"bgpic", 2}, {"async", 1}})},
                 &results),
            0);
        EXPECT_EQ(results.size(), 1u);
        return results.empty() ? nullptr : results[0].pointer;
    }

    // What a frame leaves: the display, then the layer item's effect buffer as it shows, with its alpha
    // (a pixel its mask hides, or alpha 0, as ~0: what lies under it is never read).
    std::vector<uint32_t> Shown() {
        std::vector<uint32_t> shown = WindowPixels(display);
        layeriteminfo *item = Layer()->current;
        if (!item || !item->effectbitmap) return shown;
        const planeinfo mask = GetPlane(item->effectmask), alpha = GetPlane(item->effectalpha);
        for (int32_t y = 0; y < item->effectbitmap->height; y++)
            for (int32_t x = 0; x < item->effectbitmap->width; x++) {
                const uint32_t a = alpha.pixels ? alpha.pixels[y * alpha.bytesperrow + x] : 0;
                const bool hidden =
                    (mask.pixels && !(mask.pixels[y * mask.bytesperrow + (x >> 3)] & (0x80 >> (x & 7)))) ||
                    (alpha.pixels && !a);
                shown.push_back(hidden ? ~0u
                                       : (ReadBitMapPixel(item->effectbitmap, x, y, 0) & 0xFFFFFF) | a << 24);
            }
        return shown;
    }

    // Draws every frame of the effect start() begins (on a stage set by stage()), then begins it again and
    // seeks forward past its middle, back to its first step and forward to its last but one: each seek
    // leaves what stepping there left, and presents nothing but (at most) its target step. The run must
    // have at least least steps.
    void SeeksEqualSteps(const std::function<void()> &stage, const std::function<void *()> &start,
                         const std::function<void()> &unstage, int32_t least = 3) {
        std::vector<std::vector<uint32_t>> stepped(1);
        stage();
        if (HasFatalFailure()) return;
        srand48(7);
        void *handle = start();
        ASSERT_NE(handle, nullptr);
        while (Frame(handle) == 0 && stepped.size() < 300)
            stepped.push_back(Shown());
        unstage();
        const auto total = int32_t(stepped.size()) - 1;
        ASSERT_GE(total, least);
        stage();
        if (HasFatalFailure()) return;
        srand48(7);
        handle = start();
        ASSERT_NE(handle, nullptr);
        int32_t current = 0;
        for (int32_t target : {std::min(total / 2 + 1, total - 1), 1, total - 1}) {
            ClearPresentedRects();
            EXPECT_EQ(Frame(handle, target), 0);
            EXPECT_EQ(Shown(), stepped[size_t(target)]) << "sought to " << target << " of " << total;
            // The step after the current one is drawn as a step, presenting its pieces.
            if (target != current + 1) {
                EXPECT_LE(PresentedRects().size(), 1u) << "sought to " << target;
            }
            current = target;
        }
        // The run goes on from there to the same end.
        EXPECT_EQ(Frame(handle), 0);
        EXPECT_EQ(Shown(), stepped[size_t(total)]);
        EXPECT_EQ(Frame(handle), 1);
        EXPECT_EQ(AsyncDrawList, nullptr);
        unstage();
    }

    // The same stage with a width x height brush 4 over a display of noise 3, and the effect started on it.
    void *StartEmulated(int32_t type, int32_t speed, int32_t width, int32_t height) {
        OpenDisplay(16, 12, Noise(16 * 12, 3));
        if (HasFatalFailure()) return nullptr;
        display->layers = 1;
        qvidinfo two{2, nullptr};
        EXPECT_EQ(AddBGPic(&two, BGPICKIND_RASTER, 16, 12, 16, nullptr, PictureOf(Noise(16 * 12, 2), 16, 12),
                           nullptr, -1, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(AddPictureBrush(4, width, height, Noise(size_t(width * height), 4)), 0);
        EXPECT_EQ(Call("DisplayBrush", {4, 0, 0, value::Table({{"hidden", 1}})}), 0);
        return StartEmulated(type, speed);
    }

    // Replaces the layer an async effect draws (replace()) with the n-th allocation failing, for n = 0, 1,
    // ... until none fails, each time on a new stage that prepare() completes and cleanup() clears after it:
    // every refusal keeps the effect and the layer on the old record, and the effect runs to its end there.
    // At least one replacement must be refused.
    void ExpectRefusalsKeepTheOldRecord(const std::function<void()> &prepare,
                                        const std::function<int32_t()> &replace,
                                        const std::function<void()> &cleanup) {
        std::set<int> errors;
        for (long n = 0; n < 400; n++) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            Stage();
            prepare();
            void *handle = StartTwoFrames(30, 1);
            ASSERT_NE(handle, nullptr);
            qvLayer *old = Layer();
            FailAllocationAfter(n);
            const int32_t result = replace();
            const bool fired = FailAllocationAfter(-1) < 0;
            if (result) {
                errors.insert(result);
                EXPECT_EQ(Layer(), old);
                EXPECT_EQ(old->next, nullptr);
                EXPECT_TRUE(IsUsedByAsyncDraw(old));
            }
            int32_t frames = 0;
            while (Frame(handle) == 0 && frames < 100)
                frames++;
            EXPECT_EQ(AsyncDrawList, nullptr);
            Unstage();
            cleanup();
            if (!fired) {
                EXPECT_EQ(result, 0);
                break;
            }
        }
        EXPECT_FALSE(errors.empty());
    }

    // Every level from clear to opaque, most of them in between.
    static uint8_t TranslucentAlpha(int32_t x, int32_t y) { return uint8_t((x * 53 + y * 97 + 11) % 256); }

    std::vector<uint32_t> old = Noise(16 * 12, 7), fresh = Noise(10 * 8, 8);
    bool masked = false, hiding = false, translucent = false;
    fxsource source = OPAQUE;
};

// Replayed types (stripes, reveal, zoom rectangle, lines) and directly drawn ones (flow, stretch), some of
// them masked: frames drawn one by one, seeks forward and back, and a seek to the current step equal the
// synchronous run's frames; the frame after the last finishes the effect and the layer shows its brush.
TEST_F(AsyncEffects, FramesAndSeeksEqualTheSynchronousRun) {
    for (auto [type, mask] :
         {std::pair{0, false}, {30, true}, {38, false}, {70, true}, {55, false}, {36, true}}) {
        SCOPED_TRACE("type " + std::to_string(type));
        masked = mask;
        const std::vector<std::vector<uint32_t>> sync = SyncFrames(type, 1);
        const auto total = int32_t(sync.size()) - 1;
        ASSERT_GE(total, 5);
        Stage();
        void *handle = StartAsync(type, 1);
        ASSERT_NE(handle, nullptr);
        auto *object = static_cast<asyncdrawinfo *>(handle);
        auto *e = static_cast<effectinfo *>(object->userdata);
        EXPECT_EQ(QueryAsyncDraw(object, ADQ_FRAMES), total);
        EXPECT_TRUE(IsUsedByAsyncDraw(Layer()));
        for (int32_t k = 1; k <= 2; k++) {
            EXPECT_EQ(Frame(handle), 0);
            EXPECT_EQ(WindowPixels(display), sync[size_t(k)]) << "frame " << k;
        }
        // Forward and back: a replayed type shows nothing on the way to the target.
        for (int32_t target : {total - 1, 3}) {
            ClearPresentedRects();
            EXPECT_EQ(Frame(handle, target), 0);
            EXPECT_EQ(WindowPixels(display), sync[size_t(target)]) << "sought to " << target;
            EXPECT_LE(PresentedRects().size(), 1u) << "sought to " << target;
        }
        SeekAsyncEffect(e, e->currentstep, 0);
        HandleAsyncEffectMessage(ADQ_JUMPED, nullptr, e);
        EXPECT_EQ(WindowPixels(display), sync[3]) << "rebuilt at the current step";
        for (int32_t k = 4; k <= total; k++) {
            EXPECT_EQ(Frame(handle), 0);
            EXPECT_EQ(WindowPixels(display), sync[size_t(k)]) << "frame " << k;
        }
        EXPECT_EQ(Frame(handle), 1);
        EXPECT_EQ(AsyncDrawList, nullptr);
        EXPECT_EQ(Layer()->hidden, 0);
        EXPECT_EQ(WindowPixels(display), sync[size_t(total)]);
        Unstage();
    }
}

// Every directly drawn type that a layer runs, sought forward to its middle and back to its first step,
// shows what drawing its frames one by one showed there.
TEST_F(AsyncEffects, DirectlyDrawnTypesSeekToTheirSteppedFrames) {
    for (int32_t type : {56, 60, 64, 69, 71, 72, 73, 99, 100, 115, 116, 117, 132, 134, 138}) {
        SCOPED_TRACE("type " + std::to_string(type));
        std::vector<std::vector<uint32_t>> stepped(1);
        Stage();
        void *handle = StartAsync(type, -2);
        ASSERT_NE(handle, nullptr);
        while (Frame(handle) == 0 && stepped.size() < 300)
            stepped.push_back(WindowPixels(display));
        Unstage();
        const auto total = int32_t(stepped.size()) - 1;
        ASSERT_GE(total, 3);
        Stage();
        handle = StartAsync(type, -2);
        for (int32_t target : {total / 2 + 1, 1}) {
            EXPECT_EQ(Frame(handle, target), 0);
            EXPECT_EQ(WindowPixels(display), stepped[size_t(target)]) << "sought to " << target;
        }
        Unstage();
    }
}

// The strange pushes in a layer whose brush has translucent alpha: every frame shows each piece's pixels
// over the old picture by their alpha once, as the display path does, whatever the layer's buffer held
// before; a seek shows what stepping there showed.
TEST_F(AsyncEffects, StrangePushesBlendTranslucentPiecesOnceAndSeekToTheirSteppedFrames) {
    source = ALPHA;
    translucent = true;
    for (int32_t type : {99, 100})
        for (bool hide : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(type) + (hide ? " hidden" : " shown"));
            hiding = hide;
            Stage();
            void *handle = StartAsync(type, -2);
            ASSERT_NE(handle, nullptr);
            const bool horizontal = type == 99;
            const int32_t D = horizontal ? 10 : 8, s = EffectOf(handle)->speed;
            for (int32_t n = 1; Frame(handle) == 0 && n < 100; n++) {
                const int32_t k = hide ? std::max(D - n * s, 0) : std::min(n * s, D), d = D - k;
                std::vector<uint32_t> want = old;
                for (int32_t y = 0; y < 8; y++)
                    for (int32_t x = 0; x < 10; x++) {
                        // Odd rows of the picture come from its far side, even rows from its near side.
                        const int32_t a = horizontal ? x : y;
                        int32_t from = -1;
                        if (a < k && (horizontal ? y : y + d) % 2 == 1) from = a + d;
                        if (a >= d && (horizontal ? y : y - d) % 2 == 0) from = a - d;
                        if (from < 0) continue;
                        const int32_t sx = horizontal ? from : x, sy = horizontal ? y : from;
                        const uint32_t alpha = TranslucentAlpha(sx, sy), top = fresh[size_t(sy * 10 + sx)];
                        uint32_t &pixel = want[size_t((y + 2) * 16 + x + 3)], blended = 0;
                        for (int32_t shift : {0, 8, 16}) {
                            const uint32_t over = top >> shift & 255, under = pixel >> shift & 255;
                            blended |= (over * alpha + under * (255 - alpha) + 127) / 255 << shift;
                        }
                        pixel = blended;
                    }
                // The layer's blend rounds its own way: a level or two either side.
                const std::vector<uint32_t> shown = WindowPixels(display);
                int32_t off = 0;
                for (size_t i = 0; i < shown.size(); i++)
                    for (int32_t shift : {0, 8, 16})
                        off +=
                            std::abs(int32_t(shown[i] >> shift & 255) - int32_t(want[i] >> shift & 255)) > 2;
                EXPECT_EQ(off, 0) << "frame " << n << " k " << k;
            }
            Unstage();
            SeeksEqualSteps([&] { Stage(); }, [&] { return StartAsync(type, -2); }, [&] { Unstage(); });
        }
}

// Push, slide, card, gates and turn-downs stand in for a BGPic transition and seek straight to a step: the
// gates, which close on the old picture, and the turn-downs past their middle, draw their whole base first.
TEST_F(AsyncEffects, MovingTypesSeekToTheirSteppedFrames) {
    for (int32_t type : MovingTypes)
        for (int32_t speed : {1, -3}) {
            SCOPED_TRACE("type " + std::to_string(type) + " speed " + std::to_string(speed));
            SeeksEqualSteps([&] { StageEmulated(); }, [&] { return StartEmulated(type, speed); },
                            [&] { UnstageEmulated(); });
        }
}

// The tile and area types are replayed to a step, in a layer shown plain or masked (the puzzle with its
// order drawn again from the same seed).
TEST_F(AsyncEffects, TileTypesReplayToTheirSteppedFrames) {
    for (int32_t type : {82, 83, 105, 106, 107, 108, 109, 110})
        for (bool mask : {false, true}) {
            SCOPED_TRACE("type " + std::to_string(type) + (mask ? " masked" : ""));
            masked = mask;
            SeeksEqualSteps([&] { Stage(); }, [&] { return StartAsync(type, 1); }, [&] { Unstage(); });
        }
}

// Every type that is replayed to a step, shown and hidden, in a layer whose brush has a mask or an alpha
// channel: a seek leaves what stepping there left, so a hidden layer starts from its brush with the
// brush's own transparent parts, never from a wholly visible one.
TEST_F(AsyncEffects, ReplayedTypesSeekToTheirSteppedFramesThroughTheBrushsPlanes) {
    std::vector<int32_t> types;
    for (int32_t t = 0; t < 140; t++)
        if (!IsDirectlySeekableType(t) && !(t >= 47 && t <= 54) && t != 113) types.push_back(t);
    ASSERT_EQ(types.size(), 64u);
    for (fxsource planes : {MASKED, ALPHA})
        for (bool hide : {false, true})
            for (int32_t type : types) {
                SCOPED_TRACE("type " + std::to_string(type) + (planes == MASKED ? " masked" : " alpha") +
                             (hide ? " hidden" : " shown"));
                source = planes;
                hiding = hide;
                // The quarters open this brush in two steps: sought to the first, three times.
                SeeksEqualSteps([&] { Stage(); }, [&] { return StartAsync(type, 1); }, [&] { Unstage(); }, 2);
                if (HasFatalFailure()) return;
            }
}

// A second effect on the layer is refused; cancelling leaves a layer being shown hidden; finishing early
// keeps it; one still running when the objects go is freed with them.
TEST_F(AsyncEffects, SecondEffectsCancelsFinishesAndShutdown) {
    Stage();
    void *handle = StartAsync(30, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Call("ShowLayerFX", {1, value::Table({{"type", 0}, {"async", 1}})}), ERR_ALREADYASYNC);
    EXPECT_EQ(Frame(handle), 0);
    // A layer that is neither a number nor a name is the first argument's error, whatever came before.
    for (const char *command : {"ShowLayerFX", "HideLayerFX", "RemoveLayerFX"}) {
        SetErrorNumber(77);
        EXPECT_EQ(Call(command, {value::Table({})}), ERR_STRORNUM) << command;
        EXPECT_EQ(GetErrorNumber(), 1) << command;
    }
    ASSERT_EQ(Call("CancelAsyncDraw", {value::Pointer(handle)}), 0);
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Layer()->hidden, 1);
    EXPECT_EQ(WindowPixels(display), old);

    handle = StartAsync(30, 1);
    EXPECT_EQ(Frame(handle), 0);
    ASSERT_EQ(Call("FinishAsyncDraw", {value::Pointer(handle)}), 0);
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Layer()->current->effectbitmap, nullptr);

    handle = StartAsync(70, 1);
    EXPECT_EQ(Frame(handle), 0);
    FreeAsyncDraws(vm);
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Layer()->hidden, 1);
}

// A playing video layer runs an "async" request to its end inside the command, which returns no handle.
TEST_F(AsyncEffects, APlayingVideoLayerRunsToItsEndInTheCommand) {
    Stage();
    // The video library's answer for the layer.
    SetVideoLayerPlayingQuery([](const qvLayer *) { return true; });
    std::vector<value> results;
    EXPECT_EQ(Call("ShowLayerFX", {1, value::Table({{"type", 30}, {"speed", 3}, {"async", 1}})}, &results),
              0);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(LastType, 30);
    EXPECT_EQ(WindowPixels(display), Landed());
}

// A forced run that the event pump stops (a quit) returns at once with its effect still registered, which
// goes on as an ordinary async-draw object to the landed layer.
TEST_F(AsyncEffects, AStoppedForcedRunGoesOnAsAnObject) {
    Stage();
    SetVideoLayerPlayingQuery([](const qvLayer *) { return true; });
    SetShellClock([] {
        static uint64_t micros = 0;
        return micros += 20000;  // past the pump's throttle on every call
    });
    hooks.afterstep = [](const effectinfo *e) {
        if (e->currentstep == 1) TerminatePending = 1;
    };
    std::vector<value> results;
    const int32_t result =
        Call("ShowLayerFX", {1, value::Table({{"type", 30}, {"speed", 3}, {"async", 1}})}, &results);
    TerminatePending = 0;
    SetShellClock(nullptr);
    hooks.afterstep = AfterStep;
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(results.empty());
    asyncdrawinfo *object = AsyncDrawList;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(QueryAsyncDraw(object, ADQ_CURFRAME), 1);
    EXPECT_TRUE(IsUsedByAsyncDraw(Layer()));
    int32_t frames = 0;
    while (Frame(object) == 0 && frames < 100)
        frames++;
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(WindowPixels(display), Landed());
}

// An allocation failing anywhere in a forced run (preparation, registration or a frame's scaling) returns
// its error with no object left registered and nothing leaked.
TEST_F(AsyncEffects, AForcedRunThatFailsLeavesNoObject) {
    Stage();
    SetVideoLayerPlayingQuery([](const qvLayer *) { return true; });
    std::set<int> errors;
    for (long n = 0; n < 400; n++) {
        FailAllocationAfter(n);
        const int result =
            Call("ShowLayerFX", {1, value::Table({{"type", 63}, {"speed", -2}, {"async", 1}})});
        const bool fired = FailAllocationAfter(-1) < 0;
        EXPECT_EQ(AsyncDrawList, nullptr) << n;
        if (!fired) {
            EXPECT_EQ(result, 0);
            break;
        }
        if (result) errors.insert(result);
        Layer()->hidden = 1;
    }
    EXPECT_FALSE(errors.empty());
}

// The frames a playing video sends to its layer while a forced run shows it, as the display code hands
// them over: each one replaces the layer record, which the video then keeps.
struct videofeedinfo {
    vmstateinfo *vm = nullptr;
    displayarrayinfo *display = nullptr;
    qvLayer *layer = nullptr;
    std::vector<std::pair<int32_t, uint32_t>> frames;  // after which step, which colour
    size_t sent = 0;
    const std::vector<uint32_t> *under = nullptr;  // the display without the layer
    int32_t stale = 0, changed = 0;                // looks that found the first frame's red, or any drawing
};
videofeedinfo *Feed = nullptr;

// Every frame after the first has no red: the layer drawn from a newer frame (as it arrives and at each
// step after it, uncovered or blended over what lies under it) is nowhere redder than the display under it.
void CheckFollowedFrame(const std::vector<uint32_t> &shown) {
    bool stale = false, changed = false;
    for (int32_t y = 2; y < 10; y++)
        for (int32_t x = 3; x < 13; x++) {
            const uint32_t now = shown[size_t(y * 16 + x)], under = (*Feed->under)[size_t(y * 16 + x)];
            stale = stale || (now >> 16) > (under >> 16);
            changed = changed || now != under;
        }
    Feed->stale += stale;
    Feed->changed += changed;
}

void FeedVideoFrame(const effectinfo *e) {
    AfterStep(e);
    if (!Feed) return;
    if (Feed->sent < Feed->frames.size() && Feed->frames[Feed->sent].first == e->currentstep) {
        const uint32_t colour = Feed->frames[Feed->sent++].second;
        EXPECT_EQ(UpdateVideoLayerFrame(Feed->vm, Feed->display, &Feed->layer,
                                        PictureOf(std::vector<uint32_t>(10 * 8, colour), 10, 8)),
                  0);
    }
    if (Feed->sent > 0) CheckFollowedFrame(WindowPixels(Feed->display));
}

// A video layer follows its video through a forced run (masked and alpha-blended types): the steps after a
// new frame draw that frame, the run goes on in each new record, and the layer ends showing the newest
// frame, also one that came near the end after which the video sent no more.
TEST_F(AsyncEffects, AVideoLayerShowsItsNewestFrameAfterAForcedRun) {
    for (const int32_t type : {30, 115}) {
        SCOPED_TRACE(type);
        OpenDisplay(16, 12, old);
        ASSERT_FALSE(HasFatalFailure());
        display->layers = 1;
        const qvidinfo five{5, nullptr};
        videofeedinfo feed;
        feed.vm = vm, feed.display = display, feed.under = &old;
        ASSERT_EQ(AddLayer(vm, display->shownbgpic, LAYER_VIDEO, &five, 3, 2, 10, 8, nullptr, nullptr,
                           PictureOf(std::vector<uint32_t>(10 * 8, 0xFF0000), 10, 8), nullptr, nullptr,
                           nullptr, -1, ADDLAYER_HIDDEN, &feed.layer),
                  0);
        SetVideoLayerPlayingQuery([](const qvLayer *) { return true; });
        Feed = &feed;
        hooks.afterstep = FeedVideoFrame;
        feed.frames = {{1, 0x00FF00}, {3, 0x0000FF}};
        EXPECT_EQ(Call("ShowLayerFX", {1, value::Table({{"type", type}, {"speed", 3}})}), 0);
        hooks.afterstep = AfterStep;
        Feed = nullptr;
        EXPECT_EQ(LastType, type);
        EXPECT_EQ(feed.sent, 2u);
        EXPECT_GT(feed.changed, 0);
        EXPECT_EQ(feed.stale, 0);
        EXPECT_EQ(AsyncDrawList, nullptr);
        ASSERT_EQ(Layer(), feed.layer);
        EXPECT_EQ(Layer()->current->effectbitmap, nullptr);
        std::vector<uint32_t> want = old;
        for (int32_t y = 0; y < 8; y++)
            for (int32_t x = 0; x < 10; x++)
                want[size_t((y + 2) * 16 + x + 3)] = 0x0000FF;
        EXPECT_EQ(WindowPixels(display)[size_t(6 * 16 + 8)], 0x0000FFu);
        EXPECT_EQ(WindowPixels(display), want);
        FreeAllLayers(vm, display->shownbgpic, 0);
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        qvidinfo one{1, nullptr};
        DeleteBGPic(vm, &one, 0);
        display = nullptr;
    }
}

// A layer record replaced by a new one of the same size (a restyle) takes the running effect with it:
// the effect's buffers move over and the run goes on to the same end.
TEST_F(AsyncEffects, AReplacedLayerRecordTakesTheEffectAlong) {
    const std::vector<std::vector<uint32_t>> sync = SyncFrames(30, 1);
    Stage();
    void *handle = StartTwoFrames(30, 1);
    ASSERT_NE(handle, nullptr);
    effectinfo *e = EffectOf(handle);
    qvLayer *old = Layer();
    bitmapinfo *buffer = old->current->effectbitmap;
    qvLayer *made = nullptr;
    ASSERT_EQ(ReplaceLayer(&made), 0);
    ASSERT_EQ(Layer(), made);
    EXPECT_EQ(made->next, nullptr);  // the old record is gone
    EXPECT_EQ(e->layer, made);
    EXPECT_EQ(made->current->effectbitmap, buffer);
    EXPECT_TRUE(IsUsedByAsyncDraw(made));
    int32_t k = 2;
    while (Frame(handle) == 0 && k < 100)
        EXPECT_EQ(WindowPixels(display), sync[size_t(++k)]) << "frame " << k;
    EXPECT_EQ(k, int32_t(sync.size()) - 1);
    EXPECT_EQ(AsyncDrawList, nullptr);
}

// A scroll moves the layer record itself: once the record is replaced, the following frames move the new
// one (not the deleted one, ASan) and leave it at its place.
TEST_F(AsyncEffects, AReplacedLayerRecordIsScrolledOnToItsPlace) {
    Stage();
    void *handle = StartTwoFrames(47, 2);
    ASSERT_NE(handle, nullptr);
    effectinfo *e = EffectOf(handle);
    qvLayer *made = nullptr;
    ASSERT_EQ(ReplaceLayer(&made), 0);
    EXPECT_EQ(e->layer, made);
    int32_t frames = 0;
    while (Frame(handle) == 0 && frames < 100)
        frames++;
    EXPECT_GT(frames, 0);
    EXPECT_EQ(AsyncDrawList, nullptr);
    ASSERT_EQ(Layer(), made);
    EXPECT_EQ(made->current->x, 3);
    EXPECT_EQ(made->current->y, 2);
    EXPECT_EQ(WindowPixels(display), Landed());
}

// A replacement by a record of another size that cannot allocate (at any allocation) is refused and undone:
// the effect and a button stay with the old record, kept, and the effect's next frame ends it; nothing is
// used after it is freed (ASan).
TEST_F(AsyncEffects, AFailedReplacementLeavesTheEffectOnTheKeptRecord) {
    bitmapinfo *picture = nullptr;
    ExpectRefusalsKeepTheOldRecord([&] { picture = PictureOf(Noise(12 * 9, 9), 12, 9); },
                                   [&] {
                                       // A button on the layer goes with the record that stays.
                                       qvBGPicButton button{};
                                       button.layer = Layer();
                                       display->shownbgpic->buttons = &button;
                                       qvLayer *made = nullptr;
                                       const int32_t result = ReplaceLayer(&made, picture);
                                       display->shownbgpic->buttons = nullptr;
                                       EXPECT_EQ(button.layer, Layer());
                                       return result;
                                   },
                                   [] {});
}

// The same refusal when a restyle makes the layer again from another brush: the effect and the layer
// keep the old record, the new one goes, and the effect runs to its end on the old one.
TEST_F(AsyncEffects, ARefusedRestyleKeepsTheLayerTheEffectRunsOn) {
    InitLibrary(InitLayersLibrary);
    qvidinfo five{5, nullptr};
    ExpectRefusalsKeepTheOldRecord(
        [&] {
            ASSERT_EQ(AddBrush(&five, 0, 12, 9, 12, 0, nullptr, PictureOf(Noise(12 * 9, 9), 12, 9), -1,
                               nullptr, nullptr, nullptr, nullptr),
                      0);
        },
        [&] {
            return Call("SetLayerStyle", {1, value::Table({{"id", 5}})});
        },
        [&] { DeleteBrush(vm, &five, 0); });
}

// The layer an effect draws cannot be removed until the effect ends; a frame drawn while a BGPic is the
// output presents nothing, and its step comes on screen when the selection ends.
TEST_F(AsyncEffects, RemovalsWaitAndFramesIntoASelectedBGPicStayQuiet) {
    InitLibrary(InitLayersLibrary);
    const std::vector<std::vector<uint32_t>> sync = SyncFrames(30, 1);
    Stage();
    void *handle = StartTwoFrames(30, 1);
    ASSERT_NE(handle, nullptr);
    effectinfo *e = EffectOf(handle);
    EXPECT_EQ(Call("RemoveLayer", {1}), ERR_REMADLAYER);
    ASSERT_NE(Layer(), nullptr);
    EXPECT_EQ(e->layer, Layer());
    ASSERT_EQ(Call("SelectBGPic", {value::Nil()}), 0);
    ClearPresentedRects();
    EXPECT_EQ(Frame(handle), 0);
    EXPECT_TRUE(PresentedRects().empty());
    EXPECT_EQ(WindowPixels(display), sync[2]);
    EXPECT_EQ(e->quiet, 0);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(WindowPixels(display), sync[3]);
    EXPECT_EQ(Frame(handle), 0);
    EXPECT_EQ(WindowPixels(display), sync[4]);
    while (Frame(handle) == 0 && e->currentstep < 100) {
    }
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(Layer(), nullptr);
}

// With the shown BGPic selected for drawing its layers, an asynchronous layer effect runs and the
// selection stays; with another BGPic selected, for its layers or into its picture, it is refused.
TEST_F(AsyncEffects, AnAsyncLayerEffectKeepsTheShownBGPicSelected) {
    Stage();
    qvidinfo two{2, nullptr};
    ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, 16, 12, 16, nullptr, PictureOf(Noise(16 * 12, 2), 16, 12),
                       nullptr, -1, nullptr, nullptr, nullptr, nullptr),
              0);
    for (int32_t mode : {2, 0}) {
        ASSERT_EQ(Call("SelectBGPic", {2, mode}), 0);
        std::vector<value> results;
        EXPECT_EQ(Call("ShowLayerFX", {1, value::Table({{"type", 30}, {"async", 1}})}, &results),
                  ERR_SELECTBG)
            << "mode " << mode;
        EXPECT_TRUE(results.empty());
        ASSERT_EQ(Call("EndSelect", {}), 0);
    }
    ASSERT_EQ(Call("SelectBGPic", {1}), 0);
    void *handle = StartAsync(30, 1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(display->outputkind, OUTPUT_BGPIC);
    int32_t frames = 0;
    while (Frame(handle) == 0 && frames < 100)
        frames++;
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(display->outputkind, OUTPUT_BGPIC);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    EXPECT_EQ(WindowPixels(display), Landed());
    Unstage();
    DeleteBGPic(vm, &two, 0);
}

// A seek that cannot allocate (strange push's interlace planes, the crossfade's layer plane) is the
// command's error, not a seek drawn without them; the next frame ends the effect.
TEST_F(AsyncEffects, AFailedSeekIsTheCommandsError) {
    for (int32_t type : {99, 115}) {
        SCOPED_TRACE("type " + std::to_string(type));
        masked = true;
        Stage();
        void *handle = StartAsync(type, 1);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(Frame(handle), 0);
        FailAllocationAfter(0);
        const int code = Call("AsyncDrawFrame", {value::Pointer(handle), 3});
        FailAllocationAfter(-1);
        EXPECT_NE(code, 0);
        EXPECT_EQ(Frame(handle), 0);  // ends it without a step
        EXPECT_EQ(Frame(handle), 1);
        EXPECT_EQ(AsyncDrawList, nullptr);
        Unstage();
    }
}

// A layer standing in for a BGPic ("bgpicemu") uncovers the BGPic as composed; when the BGPic's layers
// change, the next frame composes it again and shows the steps so far with the new content.
TEST_F(AsyncEffects, AnEmulatedBGPicIsComposedAgainAfterItsLayersChange) {
    StageEmulated();
    void *handle = StartEmulated(30, 1);
    ASSERT_NE(handle, nullptr);
    qvidinfo two{2, nullptr};
    bgpicinfo *emulated = nullptr;
    ASSERT_EQ(FindBGPic(vm, &two, &emulated, 0), 0);
    EXPECT_EQ(FindAsyncFxBGPic(), emulated);
    EXPECT_EQ(Call("FreeBGPic", {2}), ERR_LOCKEDOBJ);  // every frame draws from it
    EXPECT_EQ(Frame(handle), 0);
    EXPECT_EQ(Frame(handle), 0);
    FillBitMapRect(emulated->bitmap, 0, 0, 16, 12, 0x00C0FFEE);
    emulated->layerschanged = 1;
    EXPECT_EQ(Frame(handle), 0);
    EXPECT_EQ(emulated->layerschanged, 0);
    // Three steps of two columns each, all of them in the new colour.
    const std::vector<uint32_t> shown = WindowPixels(display);
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 6; x++)
            EXPECT_EQ(shown[size_t(y * 16 + x)], 0xC0FFEEu) << x << "," << y;
    ASSERT_EQ(Call("CancelAsyncDraw", {value::Pointer(handle)}), 0);
    EXPECT_EQ(emulated->lockcount, 0);
    UnstageEmulated();
}

// On a display that scales its layers the emulated BGPic is scaled to the display first, which makes the
// layers' items anew: the effect reads the new ones.
TEST_F(AsyncEffects, AnEmulatedBGPicIsScaledToALayerScaledDisplayFirst) {
    StageEmulated();
    ASSERT_EQ(Call("SetDisplayAttributes",
                   {value::Table({{"scalemode", 2}, {"scalewidth", 32}, {"scaleheight", 24}})}),
              0);
    void *handle = StartEmulated(30, 1);
    ASSERT_NE(handle, nullptr);
    qvidinfo two{2, nullptr};
    bgpicinfo *emulated = nullptr;
    ASSERT_EQ(FindBGPic(vm, &two, &emulated, 0), 0);
    EXPECT_EQ(std::vector<int32_t>({emulated->width, emulated->height}), std::vector<int32_t>({32, 24}));
    EXPECT_EQ(Frame(handle), 0);
    UnstageEmulated();
}

// The display-only types (gates, pushes, slides, cards, zooms, crushes, coins, turn-downs) stand in for a
// BGPic over the whole display: a change of its layers between two frames shows in the next frame, which
// uncovers the new composition and nothing of the old one.
TEST_F(AsyncEffects, DisplayOnlyTypesShowTheEmulatedBGPicsNewComposition) {
    for (int32_t type : {74, 78, 101, 111, 118, 120, 124, 128}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const std::vector<uint32_t> before = Noise(16 * 12, 2), under = Noise(16 * 12, 3);
        void *handle = StartEmulated(type, 1, 16, 12);
        ASSERT_NE(handle, nullptr);
        qvidinfo two{2, nullptr};
        EXPECT_EQ(EffectOf(handle)->type, type);
        bgpicinfo *emulated = nullptr;
        ASSERT_EQ(FindBGPic(vm, &two, &emulated, 0), 0);
        EXPECT_EQ(Frame(handle), 0);
        EXPECT_EQ(Frame(handle), 0);
        FillBitMapRect(emulated->bitmap, 0, 0, 16, 12, 0x00C0FFEE);
        emulated->layerschanged = 1;
        int32_t frames = 0, done = 0;
        while (!done && frames++ < 400) {
            done = Frame(handle);
            EXPECT_EQ(emulated->layerschanged, 0);
            const std::vector<uint32_t> shown = WindowPixels(display);
            int32_t stale = 0;
            for (size_t i = 0; i < shown.size(); i++)
                stale += shown[i] == before[i] && before[i] != under[i];
            EXPECT_EQ(stale, 0) << "frame " << frames << " after the change";
        }
        EXPECT_GT(frames, 1);
        EXPECT_EQ(WindowPixels(display), std::vector<uint32_t>(16 * 12, 0xC0FFEEu));
        EXPECT_EQ(AsyncDrawList, nullptr);
        FreeAllLayers(vm, display->shownbgpic, 0);
        DeleteBGPic(vm, &two, 0);
        Unstage();
    }
}

// A scroll standing in for a BGPic fetches the layer's picture again when its content changes: the picture
// composed for the refreshes has the layer's new size and shows the BGPic there.
TEST_F(AsyncEffects, AnEmulatedScrollFollowsItsLayersNewContent) {
    const std::vector<uint32_t> background = Noise(16 * 12, 2);
    void *handle = StartEmulated(47, 2, 8, 6);
    ASSERT_NE(handle, nullptr);
    qvidinfo two{2, nullptr};
    effectinfo *e = EffectOf(handle);
    EXPECT_EQ(Frame(handle), 0);
    layeriteminfo *item = Layer()->current;
    item->bitmap = PictureOf(Noise(12 * 9, 6), 12, 9);
    item->drawnwidth = item->basewidth = 12;
    item->drawnheight = item->baseheight = 9;
    EXPECT_EQ(HandleAsyncEffectMessage(1, Layer(), e), 0);
    ASSERT_NE(e->newpicture, nullptr);
    EXPECT_EQ(e->newpicture->width, 12);
    EXPECT_EQ(e->newpicture->height, 9);
    std::vector<uint32_t> want(12 * 9);
    for (int32_t y = 0; y < 9; y++)
        for (int32_t x = 0; x < 12; x++)
            want[size_t(y * 12 + x)] = background[size_t(y * 16 + x)];
    EXPECT_EQ(BitmapPixels(e->newpicture, 12, 9), want);
    int32_t frames = 0;
    while (Frame(handle) == 0 && frames < 100)
        frames++;
    EXPECT_EQ(AsyncDrawList, nullptr);
    FreeAllLayers(vm, display->shownbgpic, 0);
    DeleteBGPic(vm, &two, 0);
}

// A layer whose content grows while its effect runs: VLINES from 40 steps (39 columns) to 60 (59) at step
// 10 goes on at step 15 and ends with the grown picture; a re-initialisation that cannot allocate ends the
// effect at its next frame.
TEST_F(AsyncEffects, ALayerThatChangesSizeKeepsItsShareOfTheRun) {
    const std::vector<uint32_t> wide = Noise(64 * 12, 5), grown = Noise(59 * 8, 6);
    OpenDisplay(64, 12, wide);
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(4, 39, 8, Noise(39 * 8, 4)), 0);
    ASSERT_EQ(Call("DisplayBrush", {4, 3, 2, value::Table({{"hidden", 1}})}), 0);
    void *handle = StartAsync(37, -1);
    ASSERT_NE(handle, nullptr);
    auto *object = static_cast<asyncdrawinfo *>(handle);
    EXPECT_EQ(QueryAsyncDraw(object, ADQ_FRAMES), 40);
    for (int32_t k = 0; k < 10; k++)
        EXPECT_EQ(Frame(handle), 0);
    // The layer code's news: the item draws a picture of its own now, 59 wide.
    layeriteminfo *item = Layer()->current;
    item->bitmap = PictureOf(grown, 59, 8);
    item->drawnwidth = item->basewidth = 59;
    NotifyAsyncDraws(1, Layer());
    RefreshLayer(vm, display->shownbgpic, Layer(), 0);  // as the layer code does after a change
    EXPECT_EQ(QueryAsyncDraw(object, ADQ_FRAMES), 60);
    EXPECT_EQ(QueryAsyncDraw(object, ADQ_CURFRAME), 15);
    int32_t frames = 0;
    while (Frame(handle) == 0 && frames < 100)
        frames++;
    EXPECT_EQ(frames, 45);
    EXPECT_EQ(AsyncDrawList, nullptr);
    std::vector<uint32_t> want = wide;
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 59; x++)
            want[size_t((y + 2) * 64 + x + 3)] = grown[size_t(y * 59 + x)];
    EXPECT_EQ(WindowPixels(display), want);

    handle = StartAsync(37, -1);
    ASSERT_NE(handle, nullptr);
    auto *e = static_cast<effectinfo *>(static_cast<asyncdrawinfo *>(handle)->userdata);
    EXPECT_EQ(Frame(handle), 0);
    FreePixelBitMap(item->bitmap);
    item->bitmap = PictureOf(Noise(30 * 8, 3), 30, 8);
    item->drawnwidth = item->basewidth = 30;
    FailAllocationAfter(0);
    EXPECT_NE(HandleAsyncEffectMessage(1, Layer(), e), 0);
    FailAllocationAfter(-1);
    EXPECT_EQ(Frame(handle), 0);  // this frame ends it without a step
    EXPECT_EQ(Frame(handle), 1);
    EXPECT_EQ(AsyncDrawList, nullptr);
}

}  // namespace
}  // namespace qv::fxtest
