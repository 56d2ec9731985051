// The moveobject commands on a headless display with a clock that a step advances (no sleeping): where the
// moved object is drawn step by step, with layers and without, synchronously and asynchronously.
#include "scene/motion/moveobject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "draw/library/drawlibrary.h"
#include "draw/text/textlib.h"
#include "graphics/asyncdraw.h"
#include "graphics/brushrecord.h"
#include "graphics/framepacing.h"
#include "images/brush.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"
#include "media/anim/animobjects.h"
#include "platform/headless/windows.h"
#include "scene/layerstack.h"
#include "scene/library/layerslib.h"
#include "scene/motion/movejob.h"
#include "tests/support/headlessdisplay.h"

namespace qv {
namespace {

using calltest::value;

constexpr int32_t BOUNCE = 1, LAYERTYPE = 22, ATTRXPOS = 7;

// A clock that only moves when the pacing sleeps: one refresh wait is one frame.
uint64_t ClockMicros = 0;
void FakeNow(qvos_timeval *tv) {
    *tv = {uint32_t(ClockMicros / 1000000), uint32_t(ClockMicros % 1000000)};
}
// Set by a test: the refresh wait after the first step removes this layer, as an event callback might.
vmstateinfo *RemovingVM = nullptr;
int32_t RemoveAtSleep = 0;
void FakeSleep(int32_t milliseconds) {
    ClockMicros += uint64_t(milliseconds) * 1000;
    if (RemoveAtSleep && --RemoveAtSleep == 0) {
        bgpicinfo *bgpic = CurrentOutput();
        DeleteLayer(RemovingVM, bgpic, GetLayerByIndex(bgpic, 1), 0, nullptr, nullptr, nullptr, nullptr,
                    nullptr, 1);
    }
}
constexpr frameclockinfo FakeClock = {FakeNow, FakeSleep};

class MoveObjects : public testdisplay::HeadlessDisplayTest {
  protected:
    void SetUp() override {
        HeadlessDisplayTest::SetUp();
        InitLibrary(InitLayersLibrary);
        InitLibrary(InitMoveObjectLibrary);
        SetFrameClock(&FakeClock);
        qvidinfo id{1, nullptr};
        ASSERT_EQ(CreateBlankBrush(&id, 4, 4, 0xFF0000, 0, nullptr, &brush), 0);
    }
    void TearDown() override {
        FreeLayersLibrary(vm);
        SetFrameClock(nullptr);
        HeadlessDisplayTest::TearDown();
    }
    brushinfo *brush = nullptr;
};

TEST_F(MoveObjects, ErrorsAndMovesWithoutResult) {
    struct movecase {
        const char *command;
        std::vector<value> args;
        int error;
        size_t results;
    } cases[] = {
        {"MoveBrush", {1, 5, 5, 5, 5}, 0, 0},
        {"MoveBrush", {1, 5, 5, 5, 5, value::Table({{"async", 1}})}, 0, 0},
        {"MoveBrush", {1, 0, 0, 9, 0, 0}, ERR_WRONGUSAGE, 0},
        {"MoveBrush", {1, 0, 0, 9, 0, -4}, ERR_WRONGUSAGE, 0},
        {"MoveBrush", {1, 0, 0, 9, 0, -5}, ERR_WRONGUSAGE, 0},
        {"MoveBrush", {7, 0, 0, 9, 0}, ERR_FINDBRUSH, 0},
        {"MoveLayer", {1, 0, 0, 9, 0}, ERR_NOLAYERS, 0},
        {"MoveBrush", {1, 0, 0, 9, 0, 10, 0, 0}, ERR_TOOMANYARGS, 0},
        // Far ends and huge speeds end or fail cleanly.
        {"MoveBrush", {1, -2147483647, 0, 2147483647, 0, 2147483647}, ERR_MEM, 0},
        {"MoveBrush", {1, -2147483647, 3, 2147483647, 3, 2147483647, 4}, 0, 0},
        {"MoveTextObject", {1, 0, 0, 9, 0}, ERR_FINDTEXTOBJECT, 0},
    };
    for (const movecase &c : cases) {
        std::vector<value> r;
        EXPECT_EQ(Call(c.command, c.args, &r), c.error) << c.command;
        EXPECT_EQ(r.size(), c.results) << c.command;
    }
    EXPECT_EQ(brush->lockcount, 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, 3, 1, 0, 0}), 0);
    EXPECT_EQ(Call("MoveSprite", {1, 0, 0, 9, 0}), ERR_LAYERSOFF);
    EXPECT_EQ(Call("MoveLayer", {0, 0, 0, 9, 0}), ERR_LAYERRANGE);
    EXPECT_EQ(Call("MoveLayer", {2, 0, 0, 9, 0}), ERR_LAYERRANGE);
    // Relative to where the layer stands: 50 pixels right.
    ASSERT_EQ(Call("MoveLayer", {1, 100000, 100000, 100050, 100000, 15}), 0);
    EXPECT_EQ(GetLayerByIndex(CurrentOutput(), 1)->base->x, 50);
}

TEST_F(MoveObjects, AnAsynchronousBounceSteppedByTheScript) {
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    std::vector<value> r;
    ASSERT_EQ(Call("MoveBrush", {1, 0, 0, 100, 0, value::Table({{"fx", BOUNCE}, {"async", 1}})}, &r), 0);
    ASSERT_EQ(r.size(), 1u);
    const value handle = r[0];
    // The brush that no layer showed is the top layer now, locked while it moves.
    ASSERT_EQ(CountLayers(CurrentOutput()), 1);
    EXPECT_EQ(brush->lockcount, 1);
    EXPECT_EQ(Call("RemoveLayer", {1}), ERR_REMADLAYER);
    std::vector<int32_t> xs;
    for (int i = 0; i < 200 && AsyncDrawList; i++) {
        ASSERT_EQ(Call("AsyncDrawFrame", {handle}), 0);
        xs.push_back(int32_t(One("GetAttribute", {LAYERTYPE, 1, ATTRXPOS}).number));
    }
    ASSERT_GE(xs.size(), 10u);
    EXPECT_EQ(xs[0], 10);
    EXPECT_EQ(*std::max_element(xs.begin(), xs.end()), 260);
    EXPECT_EQ(xs.back(), 100);
    std::vector<int32_t> turns;
    for (size_t i = 1; i + 1 < xs.size(); i++)
        if ((xs[i] > xs[i - 1]) != (xs[i + 1] > xs[i])) turns.push_back(xs[i]);
    EXPECT_EQ(turns, (std::vector<int32_t>{260, 20, 140, 80, 110}));
    // Done, the job is gone with its locks; the layer stays.
    EXPECT_EQ(AsyncDrawList, nullptr);
    EXPECT_EQ(brush->lockcount, 0);
    EXPECT_EQ(CountLayers(CurrentOutput()), 1);
    // A cancelled move lets go of its layer and brush: the shown brush's layer moves, then both can go.
    ASSERT_EQ(Call("MoveBrush", {1, 100, 0, 0, 30, value::Table({{"async", 1}})}, &r), 0);
    ASSERT_EQ(Call("AsyncDrawFrame", {r[0]}), 0);
    EXPECT_EQ(CountLayers(CurrentOutput()), 1);
    EXPECT_EQ(Call("RemoveLayer", {1}), ERR_REMADLAYER);
    ASSERT_EQ(Call("CancelAsyncDraw", {r[0]}), 0);
    EXPECT_EQ(brush->lockcount, 0);
    EXPECT_EQ(Call("RemoveLayer", {1}), 0);
}

TEST_F(MoveObjects, DirectDrawingPresentsOnlyTheChangedArea) {
    const uint32_t ground = Pixel(39, 29);
    ClearPresentedRects();
    ASSERT_EQ(Call("MoveBrush", {1, 0, 10, 20, 10, 5}), 0);
    // Steps of 5 pixels: each presents the old and new 4 x 4 squares together.
    ASSERT_FALSE(PresentedRects().empty());
    for (const presentedrectinfo &p : PresentedRects()) {
        EXPECT_LE(p.width, 9);
        EXPECT_LE(p.height, 4);
    }
    EXPECT_EQ(Pixel(21, 11), 0xFF0000u);
    EXPECT_EQ(Pixel(2, 11), ground);
    EXPECT_EQ(brush->lockcount, 0);
}

TEST_F(MoveObjects, SpritesMoveAsSprites) {
    ASSERT_EQ(Call("CreateSprite", {1, 3, 1, 4, 4, 1, 0, 0, 0}), 0);
    ASSERT_EQ(Call("MoveSprite", {1, 0, 0, 30, 20, 10}), 0);
    EXPECT_EQ(Pixel(31, 21), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 1), Pixel(39, 0));
    EXPECT_EQ(One("GetAttribute", {32, 1, 23}).number, 1);  // on screen
}

TEST_F(MoveObjects, EmbeddedJobsAreSteppedAndFreedByTheirEffect) {
    // A picture handed in, drawn over the saved picture with layers off; nothing before the first step.
    const uint32_t ground = Pixel(39, 29);
    moveinfo job{};
    job.vm = vm, job.type = MOVE_PICTURE, job.bitmap = brush->bitmap, job.width = job.height = 4;
    job.path.x = 0, job.path.y = 10, job.path.x2 = 20, job.path.y2 = 10, job.path.speed = 5;
    ASSERT_EQ(PrepareMoveJob(&job), 0);
    ASSERT_EQ(job.step, &StepMoveJob);
    EXPECT_EQ(Pixel(1, 11), ground);
    int32_t done = 0, steps = 0;
    while (!done && steps < 100) {
        ASSERT_EQ(job.step(&job, &done), 0);
        steps++;
    }
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(Pixel(21, 11), 0xFF0000u);
    EXPECT_EQ(Pixel(16, 11), ground);
    job.free(&job, 1);

    // A layer handed in moves as a layer; a start equal to the end begins 10 pixels left of and above it.
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, 3, 1, 0, 0}), 0);
    moveinfo layerjob{};
    layerjob.vm = vm, layerjob.type = MOVE_PICTURE, layerjob.layer = GetLayerByIndex(CurrentOutput(), 1);
    layerjob.width = layerjob.height = 4;
    layerjob.path.x = layerjob.path.x2 = 30, layerjob.path.y = layerjob.path.y2 = 20;
    layerjob.path.speed = FASTSPEED;
    ASSERT_EQ(PrepareMoveJob(&layerjob), 0);
    EXPECT_EQ(layerjob.layer->base->x, 20);
    EXPECT_EQ(layerjob.layer->base->y, 10);
    for (done = 0; !done;)
        ASSERT_EQ(layerjob.step(&layerjob, &done), 0);
    EXPECT_EQ(layerjob.layer->base->x, 30);
    EXPECT_EQ(Pixel(31, 21), 0xFF0000u);
    layerjob.free(&layerjob, 1);

    moveinfo refused{};
    refused.vm = vm, refused.type = MOVE_PICTURE, refused.bitmap = brush->bitmap;
    refused.path.x2 = 5, refused.path.speed = 0;
    EXPECT_EQ(PrepareMoveJob(&refused), ERR_WRONGUSAGE);
    FreeMoveJob(&refused, 0);
}

TEST_F(MoveObjects, ASynchronousMoveEndsWhenItsLayerGoes) {
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("InsertLayer", {0, 3, 1, 0, 0}), 0);
    RemovingVM = vm, RemoveAtSleep = 3;
    EXPECT_EQ(Call("MoveLayer", {1, 0, 0, 300, 0, 10}), 0);
    EXPECT_EQ(RemoveAtSleep, 0);
    EXPECT_EQ(CountLayers(CurrentOutput()), 0);
}

// An asynchronous move follows its layer when a restyle makes the layer's record again: a brush layer made
// again by the style engine, a text layer that replaces itself.
TEST_F(MoveObjects, AnAsynchronousMoveFollowsItsRestyledLayer) {
    qvidinfo two{2, nullptr};
    brushinfo *green = nullptr;
    ASSERT_EQ(CreateBlankBrush(&two, 6, 6, 0x00FF00, 0, nullptr, &green), 0);
    InitLibrary(InitDrawLibrary);
    InitLibrary(InitTextLibrary);
    ASSERT_EQ(OpenDefaultFont(vm), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    struct restylecase {
        const char *show;
        std::vector<value> args;
        value style;
    } cases[] = {
        {"InsertLayer", {0, 3, 1, 0, 0}, value::Table({{"id", 2}})},
        {"TextOut", {0, 0, "a"}, value::Table({{"text", "b"}})},
    };
    for (const restylecase &c : cases) {
        const char *name = c.show;
        ASSERT_EQ(Call(c.show, c.args), 0) << name;
        std::vector<value> r;
        ASSERT_EQ(Call("MoveLayer", {1, 0, 0, 300, 0, value::Table({{"async", 1}})}, &r), 0) << name;
        ASSERT_EQ(Call("AsyncDrawFrame", {r[0]}), 0) << name;
        ASSERT_EQ(Call("SetLayerStyle", {1, c.style}), 0) << name;
        for (int i = 0; i < 100 && AsyncDrawList; i++)
            ASSERT_EQ(Call("AsyncDrawFrame", {r[0]}), 0) << name;
        EXPECT_EQ(AsyncDrawList, nullptr) << name;
        EXPECT_EQ(GetLayerByIndex(CurrentOutput(), 1)->base->x, 300) << name;
        ASSERT_EQ(Call("RemoveLayers", {}), 0);
    }
    FreeTextLibrary(vm);
    FreeDrawLibrary(vm);
}

// Two 4 x 4 frames, red and green, as anim 1.
animinfo *RedGreenAnim() {
    auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * 2, 1));
    for (int32_t i = 0; i < 2; i++) {
        frames[i] = {AllocPixelBitMap(4, 4, 0, nullptr), nullptr, nullptr, -1};
        FillBitMapRect(frames[i].image, 0, 0, 4, 4, i ? 0x00FF00u : 0xFF0000u);
    }
    qvidinfo id{1, nullptr};
    animinfo *anim = nullptr;
    EXPECT_EQ(CreateAnimRecord(&id, 4, 4, frames, 2, -1, 0, 0, 0, &anim), 0);
    return anim;
}

// A frame change makes the anim's layer again: the move goes on with the new record to its end, and an
// asynchronous move still holds its layer.
TEST_F(MoveObjects, AnAnimLayerMovesToTheEndThroughItsFrameChanges) {
    animinfo *anim = RedGreenAnim();
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("MoveAnim", {1, 0, 0, 200, 0, 5, -2}), 0);
    EXPECT_EQ(GetLayerByIndex(CurrentOutput(), 1)->base->x, 200);
    ASSERT_EQ(Call("RemoveLayers", {}), 0);
    std::vector<value> r;
    const value options = value::Table({{"speed", 5}, {"animspeed", -2}, {"async", 1}});
    ASSERT_EQ(Call("MoveAnim", {1, 0, 0, 200, 0, options}, &r), 0);
    ClockMicros += 1000;
    ASSERT_EQ(Call("AsyncDrawFrame", {r[0]}), 0);
    EXPECT_EQ(GetLayerByIndex(CurrentOutput(), 1)->base->frame, 1);  // the frame changed
    EXPECT_EQ(Call("RemoveLayer", {1}), ERR_REMADLAYER);
    ASSERT_EQ(Call("CancelAsyncDraw", {r[0]}), 0);
    EXPECT_EQ(anim->lockcount, 0);
    FreeAllAnims(vm);
}

// A frame that cannot be had ends a synchronous move with its error.
TEST_F(MoveObjects, AFailingFrameEndsTheMoveWithItsError) {
    animinfo *anim = RedGreenAnim();
    ASSERT_NE(anim, nullptr);
    // A disk anim without a reader copies its frames: the second has no picture left to copy.
    bitmapinfo *second = anim->frames[1].image;
    anim->frames[1].image = nullptr, anim->fromdisk = 1;
    EXPECT_EQ(Call("MoveAnim", {1, 0, 10, 20, 10, 5, -2}), ERR_WRONGUSAGE);
    anim->frames[1].image = second, anim->fromdisk = 0;
    EXPECT_EQ(anim->lockcount, 0);
    FreeAllAnims(vm);
}

TEST_F(MoveObjects, AnAnimMovesWithItsFramesChanging) {
    // Frames changing at every frame the clock allows (FASTSPEED: 0 ms).
    animinfo *anim = RedGreenAnim();
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(Call("MoveAnim", {1, 0, 10, 20, 10, 5, -2}), 0);
    // Steps at 5, 10, 15, 20: red, red, green, green (a frame shows until the clock has passed it).
    EXPECT_EQ(Pixel(21, 11), 0x00FF00u);
    EXPECT_EQ(Pixel(2, 11), Pixel(39, 29));
    EXPECT_EQ(anim->lockcount, 0);
    FreeAllAnims(vm);
}

}  // namespace
}  // namespace qv
