// Push, slide, card, gates and turn-downs in a layer standing in for a BGPic ("bgpicemu"): every frame
// equals the frame of the same BGPic transition, whose frames the numpy tables check
// (ImageEffects.MovingPicturesFollowTheirTables).
#include <numeric>

#include "scene/layerstack.h"
#include "tests/transitions/fxfixture.h"
#include "tests/transitions/imagetypes.h"

namespace qv::fxtest {
namespace {

class MovingEffects : public Transitions {
  protected:
    static constexpr int32_t W = 21, H = 13;
    const std::vector<uint32_t> old = Noise(W * H, 31), fresh = Noise(W * H, 32), own = Noise(W * H, 33);

    // Runs the type on a fresh display, in the layer with bgpicemu, else as a BGPic transition; the frames
    // of steps 1 to 60.
    capture Run(int32_t type, int32_t speed, bool emulated) {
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
        EXPECT_EQ(result, 0);
        EXPECT_EQ(WindowPixels(display), fresh);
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

}  // namespace
}  // namespace qv::fxtest
