// Drawing on a display where a video plays, is paused or has finished: every drawing command leaves the
// video's pixels on the window alone, whether it draws straight onto the window or through a bitmap.
#include "display/adapterdispatch.h"
#include "draw/library/drawlibrary.h"
#include "tests/media/video/library/videolibtest.h"
#include "transitions/library/transitionfxlib.h"

namespace qv {
namespace {

using namespace videolibtest;

// Two frames: finished within a fifth of a second.
const std::string &ShortVideo() {
    static std::string path = CraftedVideo("short.cdxl", 2);
    return path;
}

constexpr uint32_t kVideo = 0xFF8800;  // every pixel of the crafted frames
enum { PLAYING, PAUSED, FINISHED };

class VideoUnderDrawing : public VideoLayers {
  protected:
    void SetUp() override {
        VideoLayers::SetUp();
        InitLibrary(InitDrawLibrary);
        InitLibrary(InitTransitionLibrary);
    }
    void TearDown() override {
        FreeDrawLibrary(vm);
        VideoLayers::TearDown();
    }
    // Video 1 shown at (20, 20), covering x 20..35 and y 20..21, in the given state.
    void ShowVideo(int32_t state) {
        ASSERT_EQ(Call("OpenVideo", {1, state == FINISHED ? ShortVideo() : LongVideo()}), 0);
        ASSERT_EQ(Call("PlayVideo", {1, 20, 20}), 0);
        if (state == FINISHED) {
            ASSERT_TRUE(WaitUntil([&] { return Video(1)->state == VIDEOSTATE_FINISHED; }));
        }
        ASSERT_TRUE(DrawUntil([&] { return Pixel(35, 21) == kVideo; }));
        if (state == PAUSED) {
            ASSERT_EQ(Call("PauseVideo", {1}), 0);
        }
    }
};

const char *StateName(int32_t state) {
    return state == PLAYING ? "playing" : state == PAUSED ? "paused" : "finished";
}

// A fill straight onto the window, as transitions make them, across the video's right part.
void FillOverTheVideo(displayarrayinfo *d) {
    FillDisplayRect(d, 29, 18, 3, 6, 0xFF808080u);
}

TEST_F(VideoUnderDrawing, DrawingKeepsOffTheVideoInEveryState) {
    // The video covers x 20..35, y 20..21. Each drawing crosses it, and shows its colour at (outx, outy).
    struct drawing {
        const char *name;
        std::vector<std::pair<const char *, std::vector<value>>> calls;
        uint32_t colour;
        int32_t inx, iny, outx, outy;  // a pixel it draws in the video's area, and one outside it
        // Or, without calls, a drawing straight onto the window.
        void (*direct)(displayarrayinfo *) = nullptr;
    } drawings[] = {
        {"outline", {{"SetFillStyle", {0}}, {"Box", {18, 18, 10, 10, 0x0000FF}}}, 0x0000FF, 27, 20, 18, 20},
        {"filled box", {{"SetFillStyle", {1}}, {"Box", {22, 19, 4, 4, 0x00FF00}}}, 0x00FF00, 23, 21, 23, 22},
        {"line", {{"Line", {28, 21, 39, 21, 0xFF00FF}}}, 0xFF00FF, 30, 21, 37, 21},
        {"plot", {{"Plot", {33, 20, 0x00FFFF}}}, 0x00FFFF, 33, 20, -1, -1},
        {"window fill", {}, 0x808080, 31, 20, 31, 19, FillOverTheVideo},
        // The display shows its background picture again, where the outline was too.
        {"cls", {{"Cls", {0x123456}}}, 0, 21, 20, 18, 20},
    };
    for (int32_t state : {PLAYING, PAUSED, FINISHED}) {
        SCOPED_TRACE(StateName(state));
        ASSERT_NO_FATAL_FAILURE(ShowVideo(state));
        // A playing video draws its next frame only when the test drains the frame queue, which it does not:
        // what the drawing left on the window stays there to be seen.
        for (const drawing &d : drawings) {
            SCOPED_TRACE(d.name);
            for (const auto &[command, args] : d.calls)
                ASSERT_EQ(Call(command, args), 0);
            if (d.direct) d.direct(CurrentDisplay());
            EXPECT_EQ(Pixel(d.inx, d.iny), kVideo);
            if (d.outx >= 0) {
                EXPECT_EQ(Pixel(d.outx, d.outy), d.colour);
            }
        }
        ASSERT_EQ(Call("CloseVideo", {1}), 0);
        ASSERT_EQ(Call("Cls", {0}), 0);
    }
}

// A transition on a display with layers blits the pieces of its picture straight onto the window, from
// places in the picture that are not those on the display.
TEST_F(VideoUnderDrawing, LayeredTransitionsKeepOffTheVideo) {
    ASSERT_EQ(Call("CreateBrush", {5, 30, 10, 0x00FF00}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    for (int32_t state : {PLAYING, PAUSED, FINISHED}) {
        SCOPED_TRACE(StateName(state));
        ASSERT_NO_FATAL_FAILURE(ShowVideo(state));
        ASSERT_EQ(Call("DisplayBrushFX", {5, 15, 15, 1, 50}), 0);  // stripes
        EXPECT_EQ(Pixel(25, 20), kVideo);
        EXPECT_EQ(Pixel(16, 16), 0x00FF00u);
        ASSERT_EQ(Call("CloseVideo", {1}), 0);
    }
}

}  // namespace
}  // namespace qv
