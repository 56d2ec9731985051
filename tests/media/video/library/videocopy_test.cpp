// A video that layers show, looked up to be changed: the layers keep what they show on a closed copy, which
// takes the player that draws into them, and the script's video is left free.
#include <cstdio>

#include "tests/media/video/library/videolibtest.h"

namespace qv {
namespace {

using namespace videolibtest;

class VideoCopies : public VideoLayers {
  protected:
    videoinfo *Modify(int32_t number, int32_t flags = 0) {
        qvidinfo id{number, nullptr};
        videoinfo *v = nullptr;
        EXPECT_EQ(FindVideo(&id, &v, FINDVIDEO_MODIFY | flags), 0);
        return v;
    }
    void *Target(const videoinfo *v) { return GetVideoEngine(v->player)->layertarget.load(); }
};

TEST_F(VideoCopies, AFrameLayerKeepsItsFrameAndSeeksOnTheCopy) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), 0);
    qvLayer *layer = Layer(0);
    videoinfo *v = Video(1);
    ASSERT_EQ(layer->video, v);
    // Locked, or asked not to copy: the layer keeps the script's video.
    v->lockcount = 1;
    qvidinfo one{1, nullptr};
    videoinfo *found = nullptr;
    EXPECT_EQ(FindVideo(&one, &found, FINDVIDEO_MODIFY), ERR_LOCKEDOBJ);
    v->lockcount = 0;
    EXPECT_EQ(Modify(1, FINDVIDEO_NOCOPY), v);
    EXPECT_EQ(layer->video, v);
    EXPECT_EQ(Call("PlayVideo", {1, 0, 0}), ERR_DBVIDEOLAYER);

    EXPECT_EQ(Modify(1), v);
    videoinfo *copy = v->next;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->closed, 1);
    EXPECT_EQ(layer->id.number, 0);
    EXPECT_EQ(layer->id.handle, copy);
    EXPECT_EQ(layer->video, copy);
    EXPECT_EQ(Target(copy), layer);
    EXPECT_EQ(Target(v), nullptr);
    EXPECT_EQ(v->uselayer, 0);
    // The layer's seeks go to the copy and draw into the layer.
    ASSERT_EQ(Call("SeekLayer", {1, 170}), 0);
    EXPECT_TRUE(
        DrawUntil([&] { return LayerPixel(Layer(0), 7, 0) == ReferencePixel("sound.cdxl.rgb", 2, 7); }));
    // The script's video plays on its own, and the copy goes with the layer.
    EXPECT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    EXPECT_EQ(Call("StopVideo", {1}), 0);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(v->next, nullptr);
}

TEST_F(VideoCopies, APlayingLayerGoesOnPlayingOnTheCopy) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0, value::Table({{"uselayer", 1}})}), 0);
    videoinfo *v = Modify(1);
    videoinfo *copy = v->next;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->state, VIDEOSTATE_PLAYING);
    EXPECT_EQ(v->state, VIDEOSTATE_STOPPED);
    EXPECT_EQ(Layer(0)->video, copy);
    EXPECT_TRUE(DrawUntil([&] { return LayerPixel(Layer(0)) == 0xFF8800; }));
    // The layer commands reach the copy; the script's video answers as stopped.
    EXPECT_EQ(Call("PauseLayer", {1}), 0);
    EXPECT_EQ(copy->state, VIDEOSTATE_PAUSED);
    EXPECT_EQ(Call("StopVideo", {1}), ERR_VIDSTOPPED);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(v->next, nullptr);
}

// The moved player speaks for the copy: its end event and its sound channel name the copy, so that the
// sound commands reach the video that plays.
TEST_F(VideoCopies, TheMovedPlayerAndItsChannelNameTheCopy) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0, value::Table({{"uselayer", 1}})}), 0);
    ASSERT_EQ(Call("PauseLayer", {1}), 0);  // the channel stays the video's
    videoengineinfo *e = GetVideoEngine(Video(1)->player);
    ASSERT_NE(e->audioslot, nullptr);
    videoinfo *copy = Modify(1)->next;
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(GetVideoEngine(copy->player), e);
    EXPECT_EQ(e->videoid.number, 0);
    EXPECT_EQ(e->videoid.handle, copy);
    int32_t kind = 0;
    qvidinfo owner{1, nullptr};
    ASSERT_EQ(GetChannelOwner(e->audioindex, &kind, &owner, nullptr), 0);
    EXPECT_EQ(kind, OBJECTTYPE_VIDEO);
    EXPECT_EQ(owner.number, 0);
    EXPECT_EQ(owner.handle, copy);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
}

// A video whose window is closed still runs its player: a layer of it shows a clone, and the video comes
// back with its window.
TEST_F(VideoCopies, ALayerOfASuspendedVideoShowsAClone) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("PauseVideo", {1}), 0);
    videoinfo *v = Video(1);
    SuspendDisplayVideos(CurrentDisplay());
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0, value::Table({{"uselayer", 1}})}), 0);
    EXPECT_EQ(v->state, VIDEOSTATE_SUSPENDED);
    EXPECT_EQ(v->uselayer, 0);
    ASSERT_NE(Layer(0)->video, v);
    ASSERT_NE(Layer(1)->video, v);
    EXPECT_EQ(static_cast<const videoinfo *>(Layer(0)->video)->closed, 1);
    ResumeDisplayVideos(CurrentDisplay());
    EXPECT_EQ(v->state, VIDEOSTATE_PAUSED);
    EXPECT_EQ(Call("StopVideo", {1}), 0);
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(v->next, nullptr);
}

// A copy that cannot be made ends the lookup with its error, and the layer keeps the video.
TEST_F(VideoCopies, AFailedCopyLeavesTheLayerAlone) {
    std::string path = testfiles::TempPath("gone.cdxl");
    testfiles::WriteFile(path, testfiles::ReadFile(Data("sound.cdxl")));
    ASSERT_EQ(Call("OpenVideo", {1, path}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), 0);
    std::remove(path.c_str());
    qvidinfo one{1, nullptr};
    videoinfo *v = nullptr;
    // Its file is gone: the built-in reader that opened it recognises no video there.
    EXPECT_EQ(FindVideo(&one, &v, FINDVIDEO_MODIFY), ERR_LOADVIDEO);
    EXPECT_EQ(Layer(0)->video, Video(1));
    EXPECT_EQ(Video(1)->next, nullptr);
    EXPECT_EQ(Target(Video(1)), Layer(0));
}

}  // namespace
}  // namespace qv
