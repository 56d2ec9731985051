// DisplayVideoFrame's own placement and drawing: the frame layer has the frame's size whatever size the
// script gave the video, its anchor is a fraction of that size, and a BGPic selected in layer mode takes
// the layer and shows it when the selection ends.
#include "tests/media/video/library/videolibtest.h"

namespace qv {
namespace {

using namespace videolibtest;

class VideoFrames : public VideoLayers {
  protected:
    // The window shows the first row of frame 0 of sound.cdxl (20 x 6) from x, y.
    void ExpectFrameRowAt(int32_t x, int32_t y) {
        for (int32_t i : {0, 7, 19})
            EXPECT_EQ(Pixel(x + i, y), ReferencePixel("sound.cdxl.rgb", 0, i)) << i;
    }
};

TEST_F(VideoFrames, AFrameLayerHasTheFrameSizeAndItsAnchor) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("SetVideoSize", {1, 40, 12}), 0);  // the size it would play at
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 15, 2, 0, value::Table({{"anchorx", 0.5}})}), 0);
    layeriteminfo *item = Layer(0)->base;
    EXPECT_EQ(item->basewidth, 20);
    EXPECT_EQ(item->baseheight, 6);
    EXPECT_EQ(Pixel(4, 2), 0u);  // left of the frame: the black display
    ExpectFrameRowAt(5, 2);      // 15 - 20 x 0.5
}

TEST_F(VideoFrames, ASelectedBGPicShowsTheFrameWhenTheSelectionEnds) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("SelectBGPic", {value::Nil()}), 0);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), 0);
    EXPECT_EQ(CountLayers(CurrentDisplay()->shownbgpic), 1);
    EXPECT_EQ(Pixel(0, 0), 0u);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    ExpectFrameRowAt(0, 0);
}

}  // namespace
}  // namespace qv
