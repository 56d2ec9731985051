// Push, slide, card, gates and turn-downs in a layer standing in for a BGPic ("bgpicemu"): every frame
// equals the frame of the same BGPic transition, whose frames the numpy tables check
// (ImageEffects.MovingPicturesFollowTheirTables).
#include <numeric>

#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "platform/headless/windows.h"
#include "scene/layerstack.h"
#include "tests/transitions/fxfixture.h"
#include "tests/transitions/imagetypes.h"

namespace qv::fxtest {
namespace {

// After step ChangeAt: the emulated BGPic changes to one colour, as a change of its layers does.
constexpr uint32_t Changed = 0x5A1E33;
int32_t ChangeAt = 2;
void ChangeTheEmulatedBGPic(const effectinfo *e) {
    AfterStep(e);
    if (e->currentstep != ChangeAt || !e->emulatedbgpic) return;
    FillBitMapRect(e->emulatedbgpic->bitmap, 0, 0, e->width, e->height, Changed);
    e->emulatedbgpic->layerschanged = 1;
}

class MovingEffects : public Transitions {
  protected:
    static constexpr int32_t W = 21, H = 13;
    const std::vector<uint32_t> old = Noise(W * H, 31), fresh = Noise(W * H, 32), own = Noise(W * H, 33);
    std::vector<presentedrectinfo> presented;  // by the last run
    bool record = false;                       // the runs take place during a display video recording
    videorecordinginfo recording{};

    // Runs the type on a fresh display, in the layer with bgpicemu, else as a BGPic transition; the frames
    // of steps 1 to 60.
    capture Run(int32_t type, int32_t speed, bool emulated, bool endsfresh = true) {
        capture cap;
        OpenDisplay(W, H, old);
        qvidinfo one{1, nullptr}, two{2, nullptr}, four{4, nullptr};
        EXPECT_EQ(AddBGPic(&two, BGPICKIND_RASTER, W, H, W, nullptr, PictureOf(fresh, W, H), nullptr, -1,
                           nullptr, nullptr, nullptr, nullptr),
                  0);
        cap.display = display;
        cap.steps.resize(60);
        std::iota(cap.steps.begin(), cap.steps.end(), 1);
        cap.frames.resize(cap.steps.size());
        ClearPresentedRects();
        if (record) VideoRecording = &recording;
        int32_t result;
        if (emulated) {
            display->layers = 1;
            EXPECT_EQ(AddPictureBrush(4, W, H, own), 0);
            EXPECT_EQ(Call("DisplayBrush", {4, 0, 0, value::Table({{"hidden", 1}})}), 0);
            Capturing = &cap;
            result = Call("ShowLayerFX", {1, value::Table({{"type", type},
                                                           {"speed", speed},
                                                           {"parameter", 0x3040FF},
                                                           {"bgpicemu", 1},
                                                           {"bgpic", 2}})});
        } else {
            Capturing = &cap;
            result = Call("DisplayTransitionFX",
                          {2, value::Table({{"type", type}, {"speed", speed}, {"parameter", 0x3040FF}})});
        }
        Capturing = nullptr;
        VideoRecording = nullptr;
        presented = PresentedRects();
        EXPECT_EQ(result, 0);
        if (endsfresh) {
            EXPECT_EQ(WindowPixels(display), fresh);
        }
        if (emulated) FreeAllLayers(vm, display->shownbgpic, 0);
        SetCurrentDisplay(nullptr);
        EXPECT_EQ(Call("CloseDisplay", {1}), 0);
        EXPECT_EQ(Call("FreeDisplay", {1}), 0);
        DeleteBrush(vm, &four, 0);
        DeleteBGPic(vm, &one, 0);
        DeleteBGPic(vm, &two, 0);
        return cap;
    }
};

TEST_F(MovingEffects, EmulatedBGPicsShowTheTransitionsFrames) {
    for (int32_t type : MovingTypes)
        for (int32_t speed : {-1, 5}) {
            SCOPED_TRACE("type " + std::to_string(type) + " speed " + std::to_string(speed));
            const capture direct = Run(type, speed, false), layer = Run(type, speed, true);
            EXPECT_EQ(layer.inlayer, 1);
            EXPECT_EQ(layer.total, direct.total);
            EXPECT_EQ(layer.drawn, direct.total);
            for (size_t k = 0; k < direct.frames.size(); k++)
                EXPECT_EQ(layer.frames[k], direct.frames[k]) << "step " << k + 1;
        }
}

// A change of the emulated BGPic mid-effect rebuilds the new picture: the frame after it shows the change
// and nothing of the picture before, and the run ends with it whole, the strips drawn before the change
// included (the gates and turn-downs draw again what their step would not: the turn-downs change in their
// second half).
TEST_F(MovingEffects, AChangedEmulatedBGPicShowsInTheNextFrames) {
    hooks.afterstep = ChangeTheEmulatedBGPic;
    for (auto [type, at] :
         {std::pair{74, 2}, {76, 2}, {75, 2}, {78, 2}, {103, 2}, {111, 2}, {128, 9}, {130, 15}}) {
        SCOPED_TRACE("type " + std::to_string(type));
        ChangeAt = at;
        const capture cap = Run(type, 1, true, false);
        ASSERT_GT(cap.total, at + 1);
        // No pixel of the picture before the change is left.
        const std::vector<uint32_t> &next = cap.frames[size_t(at)];
        ASSERT_EQ(next.size(), fresh.size());
        size_t stale = 0;
        for (size_t i = 0; i < next.size(); i++)
            stale += next[i] == fresh[i];
        EXPECT_EQ(stale, 0u);
        EXPECT_EQ(cap.frames[size_t(cap.total - 1)], std::vector<uint32_t>(size_t(W * H), Changed));
    }
}

// While a display video recording runs, a slide's step reaches the screen whole: the strips and the picture
// go into the display buffer and only the effect rectangle is presented; the frames are those
// of a run without a recording.
TEST_F(MovingEffects, SlidesPresentWholeStepsWhileRecording) {
    for (int32_t type : {101, 104}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const capture plain = Run(type, 2, false);
        record = true;
        const capture recorded = Run(type, 2, false);
        record = false;
        EXPECT_EQ(recorded.frames, plain.frames);
        // The steps' presentations, and the run's own ones at its start and end.
        EXPECT_GE(presented.size(), size_t(recorded.total));
        for (const presentedrectinfo &r : presented)
            EXPECT_TRUE(r.x == 0 && r.y == 0 && r.width == W && r.height == H)
                << r.x << "," << r.y << " " << r.width << "x" << r.height;
    }
}

}  // namespace
}  // namespace qv::fxtest
