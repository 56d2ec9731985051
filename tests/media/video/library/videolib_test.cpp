// The video library through its commands, as a script calls them, on a headless display: the state table
// and its errors, a finished video, positions, frame grabs as brushes, the driver switch and shutdown with
// videos in every state. The videos are CDXL files.
#include <functional>

#include "kernel/holds.h"
#include "tests/media/video/library/videolibtest.h"
#include "tests/support/scriptinside.h"

namespace qv {
namespace {

using namespace videolibtest;

TEST_F(VideoLibrary, CommandsFollowTheStateTable) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    struct step {
        const char *command;
        std::vector<value> args;
        int32_t error, state;  // the state afterwards
    } steps[] = {
        {"StopVideo", {1}, ERR_VIDSTOPPED, VIDEOSTATE_STOPPED},
        {"PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_STOPPED},
        {"ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_STOPPED},
        {"PlayVideo", {1, 2, 3}, 0, VIDEOSTATE_PLAYING},
        {"PlayVideo", {1}, ERR_VIDPLAYING, VIDEOSTATE_PLAYING},
        {"ResumeVideo", {1}, ERR_VIDNOTPAUSED, VIDEOSTATE_PLAYING},
        {"PauseVideo", {1}, 0, VIDEOSTATE_PAUSED},
        {"PauseVideo", {1}, ERR_VIDNOTPLAYING, VIDEOSTATE_PAUSED},
        {"PlayVideo", {1}, ERR_VIDPAUSED, VIDEOSTATE_PAUSED},
        {"SeekVideo", {1, 1000}, 0, VIDEOSTATE_PAUSED},
        {"SeekVideo", {1, 2000}, ERR_SEEKRANGE, VIDEOSTATE_PAUSED},  // the duration is 2000 ms
        {"SeekVideo", {1, -1}, ERR_SEEKRANGE, VIDEOSTATE_PAUSED},
        {"ResumeVideo", {1}, 0, VIDEOSTATE_PLAYING},
        {"GetVideoFrame", {value::Nil(), 1, 1}, ERR_FGRABVIDSTATE, VIDEOSTATE_PLAYING},
        {"DumpVideo", {1}, ERR_WRONGUSAGE, VIDEOSTATE_PLAYING},
        {"StopVideo", {1}, 0, VIDEOSTATE_STOPPED},
        {"StopVideo", {1}, ERR_VIDSTOPPED, VIDEOSTATE_STOPPED},
        {"PlayVideo", {5}, ERR_FINDVIDEO, VIDEOSTATE_STOPPED},
    };
    for (const step &s : steps) {
        SCOPED_TRACE(std::string(s.command) + " " + std::to_string(&s - steps));
        EXPECT_EQ(Call(s.command, s.args), s.error);
        EXPECT_EQ(Video(1)->state, s.state);
        EXPECT_EQ(Number("IsVideoPlaying", {1}), s.state == VIDEOSTATE_PLAYING ? 1 : 0);
    }
    EXPECT_EQ(GetErrorNumber(), 5);  // "Could not find video %d!" names the id
}

TEST_F(VideoLibrary, AFinishedVideoStopsAndPlaysAgain) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("pal4.cdxl")}), 0);  // two frames at 150 a second
    ASSERT_EQ(Call("PlayVideo", {1, 4, 5}), 0);
    ASSERT_TRUE(WaitUntil([&] { return Video(1)->state == VIDEOSTATE_FINISHED; }));
    EXPECT_EQ(Number("IsVideoPlaying", {1}), 0);
    // Playing a finished video starts it again, where it was placed last.
    ASSERT_EQ(Call("PlayVideo", {1}), 0);
    videoengineinfo *e = GetVideoEngine(Video(1)->player);
    EXPECT_EQ(e->x, 4);
    EXPECT_EQ(e->y, 5);
    ASSERT_TRUE(WaitUntil([&] { return Video(1)->state == VIDEOSTATE_FINISHED; }));
    EXPECT_EQ(Call("StopVideo", {1}), 0);  // a finished video counts as playing for the stop
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_STOPPED);
}

TEST_F(VideoLibrary, AVideoPausedAtItsEndFinishesAfterItsResume) {
    // Three frames with sound: the decoder soon reaches the end, and the pause holds the last picture. A
    // paused video stays paused there, however long, until it is resumed and played out.
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 10, 20}), 0);
    // A pause holds the decoder where it is, so the pause waits until it has read to the end.
    videoengineinfo *e = GetVideoEngine(Video(1)->player);
    ASSERT_TRUE(WaitUntil([&] { return e->endoffile.load() != 0; }));
    // On a loaded machine all three frames may have played before the pause: nothing is left to pause.
    const int32_t paused = Call("PauseVideo", {1});
    ASSERT_TRUE(paused == 0 || paused == ERR_VIDNOTPLAYING) << paused;
    if (paused == 0) {
        EXPECT_EQ(Video(1)->state, VIDEOSTATE_PAUSED);
        EXPECT_EQ(Call("ResumeVideo", {1}), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return Video(1)->state == VIDEOSTATE_FINISHED; }));
}

// A display given another background picture stops the videos that play, are paused or finished on it.
TEST_F(VideoLibrary, AnotherBackgroundPictureStopsTheDisplaysVideos) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1}), 0);
    ASSERT_EQ(Call("PlayVideo", {2}), 0);
    ASSERT_EQ(Call("PauseVideo", {2}), 0);
    ASSERT_EQ(Call("CreateBGPic", {2, 64, 48, 0x336699}), 0);
    ASSERT_EQ(Call("SetDisplayAttributes", {value::Table({{"bgpic", 2}})}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_STOPPED);
    EXPECT_EQ(Video(2)->state, VIDEOSTATE_STOPPED);
    ASSERT_EQ(Call("PlayVideo", {1}), 0);  // and plays again on the new picture
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PLAYING);
}

TEST_F(VideoLibrary, AMissingFileIsAReadErrorAndAnUnknownOneIsNoVideo) {
    const std::string text = testfiles::TempPath("notavideo.txt");
    testfiles::WriteFile(text, {'n', 'o', ' ', 'v', 'i', 'd', 'e', 'o'});
    // Only the platform's decoder reads the file itself: without it a missing file is no video either.
    struct row {
        const char *loader;
        int32_t missing;
    } rows[] = {
        {"", ERR_READFILE},
        {"default", ERR_READFILE},
        {"native", ERR_READFILE},
        {"inbuilt", ERR_LOADVIDEO},
    };
    for (const auto &[loader, missing] : rows) {
        SCOPED_TRACE(loader);
        const value options = value::Table({{"loader", loader}});
        EXPECT_EQ(Call("OpenVideo", {1, testfiles::TempPath("missing.cdxl"), options}), missing);
        EXPECT_EQ(Call("OpenVideo", {1, text, options}), ERR_LOADVIDEO);
    }
}

TEST_F(VideoLibrary, GrabsBecomeBrushes) {
    std::vector<value> results;
    ASSERT_EQ(Call("OpenVideo", {value::Nil(), Data("pal8.cdxl")}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    value video = results[0];
    EXPECT_EQ(Call("GetVideoFrame", {7, 0, video}), ERR_VIDEOFRAME);
    EXPECT_EQ(Call("GetVideoFrame", {7, 1, video, 2}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("GetVideoFrame", {7, 3, video}), ERR_VIDEOFRAME);  // two frames
    ASSERT_EQ(Call("GetVideoFrame", {7, 2, video}), 0);
    qvidinfo seven{7, nullptr};
    brushinfo *b = nullptr;
    ASSERT_EQ(FindBrushRecord(vm, &seven, &b, 0), 0);
    EXPECT_EQ(b->width, 20);
    EXPECT_EQ(b->height, 6);
    testfiles::bytes reference = testfiles::ReadFile(Data("pal8.cdxl.rgb"));
    for (int32_t i = 0; i < 120; i++) {
        const uint8_t *p = reference.data() + (120 + i) * 3;
        ASSERT_EQ(ReadBitMapPixel(b->bitmap, i % 20, i / 20, 0) & 0xFFFFFF,
                  uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
            << i;
    }
    // By time: the first frame at 0 ms; the range ends before the duration (2 frames of 1,500 bytes: 19 ms).
    ASSERT_EQ(Call("GetVideoFrame", {value::Nil(), 0, video, 1}, &results), 0);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(Call("GetVideoFrame", {8, 19, video, 1, 1}), ERR_SEEKRANGE);
    EXPECT_EQ(Call("GetVideoFrame", {8, 18, video, 1, 1}), 0);
    // The default of up to 15 frames after the seek still gives the frame at the time.
    ASSERT_EQ(Call("GetVideoFrame", {8, 18, video, 1}), 0);
}

TEST_F(VideoLibrary, DriversAndProbes) {
    EXPECT_EQ(Call("ForceVideoMode", {}), ERR_UNSUPPORTEDFEAT);
    EXPECT_EQ(Number("IsVideo", {Data("pal1.cdxl")}), 1);
    EXPECT_EQ(Number("IsVideo", {Data("pal1.cdxl.rgb")}), 0);
    EXPECT_EQ(Number("IsVideo", {Data("pal1.cdxl"), value::Table({{"loader", "native"}})}), 0);
    ASSERT_EQ(Call("ForceVideoDriver", {1}), 0);
    EXPECT_STREQ(GetVideoDriverName(), "inbuilt|plugin");
    EXPECT_EQ(Call("OpenVideo", {1, Data("pal1.cdxl")}), 0);
    ASSERT_EQ(Call("ForceVideoDriver", {0}), 0);
    EXPECT_STREQ(GetVideoDriverName(), "native");
    // Only the platform back end is asked now, and IsVideo ignores the switch.
    EXPECT_EQ(Call("OpenVideo", {2, Data("pal1.cdxl")}), ERR_LOADVIDEO);
    EXPECT_EQ(Number("IsVideo", {Data("pal1.cdxl")}), 1);
    ASSERT_EQ(Call("ForceVideoDriver", {7}), 0);
    EXPECT_STREQ(GetVideoDriverName(), "native");
}

TEST_F(VideoLibrary, CloseAndReplaceFreeTheOldVideo) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    // Opening another video under the same id stops and frees the playing one.
    ASSERT_EQ(Call("OpenVideo", {1, Data("pal2.cdxl")}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_STOPPED);
    EXPECT_EQ(Video(1)->next, nullptr);
    EXPECT_EQ(Call("CloseVideo", {1}), 0);
    EXPECT_EQ(VideoList, nullptr);
    EXPECT_EQ(Call("CloseVideo", {1}), ERR_FINDVIDEO);
}

// Script code that runs inside PlayVideo or DisplayVideoFrame (an options table's metamethod) cannot close
// or replace the video: the step is refused, the command ends with that error and the video stays usable.
TEST_F(VideoLayers, OptionsCannotCloseTheVideoInHand) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    auto closing = [this] { return Call("CloseVideo", {1}); };
    auto replacing = [this] { return Call("OpenVideo", {1, Data("pal2.cdxl")}); };
    struct row {
        const char *command;
        std::vector<value> before;
        std::function<int()> step;
    } rows[] = {
        {"PlayVideo", {1, 0, 0}, closing},
        {"PlayVideo", {1, 0, 0}, replacing},
        {"DisplayVideoFrame", {1, 0, 0, 0}, closing},
        {"DisplayVideoFrame", {1, 0, 0, 0}, replacing},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.command);
        int code = CallCommand(
            r.command,
            [&] {
                for (const value &a : r.before)
                    Push(a);
                scriptinside::PushOptionsRunning(vm, r.step);
                return static_cast<int>(r.before.size() + 1);
            },
            0);
        SetStackTop(vm, 0);
        EXPECT_EQ(code, ERR_LOCKEDOBJ);
        EXPECT_EQ(CountObjectHolds(), 0);
        ASSERT_NE(VideoList, nullptr);
        EXPECT_EQ(VideoList->next, nullptr);
        EXPECT_EQ(Video(1)->duration, 2000) << "the video opened first";
        EXPECT_EQ(CountLayers(Stack()), 0);
    }
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PLAYING);
    EXPECT_EQ(Call("CloseVideo", {1}), 0);
}

// A video that already plays as a layer is played into a new layer as a clone that no layer shows yet;
// the new layer's options can remove the other layer, which frees the clones no layer shows: not this one.
TEST_F(VideoLayers, TheCloneForANewLayerStaysWhileItsOptionsRun) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0, value::Table({{"uselayer", 1}})}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 10, 0, value::Table({{"uselayer", 1}})}), 0);
    ASSERT_EQ(CountLayers(Stack()), 2);
    // PlayVideo's "channel" passes; the layer's first option removes the second layer, freeing its clone.
    int code = CallCommand(
        "PlayVideo",
        [&] {
            for (int n : {1, 20, 0})
                PushNumber(vm, n);
            scriptinside::PushOptionsRunning(vm, [this] { return Call("RemoveLayer", {2}); }, 1);
            PushString(vm, "uselayer");
            PushNumber(vm, 1);
            SetTableValueRaw(vm, -3);
            return 4;
        },
        0);
    SetStackTop(vm, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(CountObjectHolds(), 0);
    ASSERT_EQ(CountLayers(Stack()), 2);
    videoinfo *clone = Video(1)->next;
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->next, nullptr);
    EXPECT_EQ(clone->state, VIDEOSTATE_PLAYING);
    EXPECT_EQ(Layer(1)->video, clone);
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);
    EXPECT_EQ(Video(1)->next, nullptr);
}

TEST_F(VideoLibrary, AttributesAnswerForVideos) {
    constexpr int32_t VIDEOTYPE = 50;
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    struct answer {
        int32_t attribute;
        value want;
    } answers[] = {
        {0, 20}, {1, 6},  {11, 3}, {14, 250}, {18, 0},         {19, "CDXL"},
        {72, 1}, {75, 1}, {83, 0}, {84, 0},   {91, "inbuilt"}, {44, 20},
    };
    for (const answer &a : answers) {
        SCOPED_TRACE(a.attribute);
        std::vector<value> results;
        ASSERT_EQ(Call("GetAttribute", {VIDEOTYPE, 1, a.attribute}, &results), 0);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], a.want);
    }
    EXPECT_EQ(Call("GetAttribute", {VIDEOTYPE, 1, 5}), ERR_UNKNOWNATTR);
    EXPECT_EQ(Call("GetAttribute", {VIDEOTYPE, 2, 0}), ERR_FINDVIDEO);
    // A stopped video's seek is its next start: the position reads it at once.
    ASSERT_EQ(Call("SeekVideo", {1, 100}), 0);
    EXPECT_EQ(Number("GetAttribute", {VIDEOTYPE, 1, 18}), 100);
}

TEST_F(VideoLibrary, AVideoOfUnknownDurationSeeksAnywhere) {
    craft c;
    c.size = 40;  // 3,840 chunks a second: two of them last less than a millisecond
    std::string path = testfiles::TempPath("short.cdxl");
    testfiles::WriteFile(path, Chunks(c, 2));
    ASSERT_EQ(Call("OpenVideo", {1, path}), 0);
    EXPECT_EQ(Video(1)->duration, 0);
    EXPECT_EQ(Call("SeekVideo", {1, 123456}), 0);
    EXPECT_EQ(Call("SeekVideo", {1, -1}), ERR_SEEKRANGE);
}

TEST_F(VideoLayers, PlayingAsALayerClonesAVideoThatAlreadyPlays) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    value uselayer = value::Table({{"uselayer", 1}});
    EXPECT_EQ(Call("PlayVideo", {1, 0, 0, uselayer}), ERR_NOLAYERS);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0, uselayer}), 0);
    ASSERT_EQ(CountLayers(Stack()), 1);
    EXPECT_EQ(Layer(0)->type, LAYER_VIDEO);
    EXPECT_EQ(Video(1)->uselayer, 1);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PLAYING);
    // The crafted frames show palette entry 0, 0x0F80: the layer turns from black to it.
    EXPECT_TRUE(DrawUntil([&] { return LayerPixel(Layer(0)) == 0xFF8800; }));
    // Played again as a layer, the video plays as an anonymous clone in a second layer.
    ASSERT_EQ(Call("PlayVideo", {1, 10, 0, uselayer}), 0);
    ASSERT_EQ(CountLayers(Stack()), 2);
    videoinfo *clone = Video(1)->next;
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->closed, 1);
    EXPECT_EQ(clone->state, VIDEOSTATE_PLAYING);
    // Direct commands refuse a video shown as a layer; the layer commands reach it.
    EXPECT_EQ(Call("SetVideoPosition", {1, 5, 5}), ERR_VIDLAYERFUNC);
    // Effects on a layer whose video plays run asynchronously: the layer stack asks the library.
    EXPECT_TRUE(IsLayerVideoPlaying(Layer(0)));
    EXPECT_EQ(Call("PauseLayer", {1}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PAUSED);
    EXPECT_FALSE(IsLayerVideoPlaying(Layer(0)));
    EXPECT_EQ(Call("ResumeLayer", {1}), 0);
    EXPECT_EQ(Call("StopLayer", {2}), 0);
    EXPECT_EQ(clone->state, VIDEOSTATE_STOPPED);
    EXPECT_EQ(Call("StopLayer", {2}), ERR_VIDSTOPPED);
    EXPECT_EQ(Call("PlayLayer", {2}), 0);
    EXPECT_EQ(clone->state, VIDEOSTATE_PLAYING);
    // The layer goes: its video stops, and the clone no layer shows any more is freed.
    ASSERT_EQ(Call("RemoveLayer", {2}), 0);
    EXPECT_EQ(Video(1)->next, nullptr);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_STOPPED);
}

TEST_F(VideoLayers, OneFrameLayersAndTheirSeeks) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    EXPECT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), ERR_NOLAYERS);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    EXPECT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 250}), ERR_SEEKRANGE);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 90}), 0);  // frame 1 of 12 a second
    ASSERT_EQ(CountLayers(Stack()), 1);
    for (int32_t i : {0, 7, 119})
        EXPECT_EQ(LayerPixel(Layer(0), i % 20, i / 20), ReferencePixel("sound.cdxl.rgb", 1, i)) << i;
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_STOPPED);
    // A seek of the stopped layer draws the frame at the position into it.
    ASSERT_EQ(Call("SeekLayer", {1, 170}), 0);
    EXPECT_TRUE(
        DrawUntil([&] { return LayerPixel(Layer(0), 7, 0) == ReferencePixel("sound.cdxl.rgb", 2, 7); }));
    // The layer answers for its video.
    constexpr int32_t LAYERTYPE = 22;
    EXPECT_EQ(Number("GetAttribute", {LAYERTYPE, 1, 14}), 250);  // duration
    EXPECT_EQ(Number("GetAttribute", {LAYERTYPE, 1, 11}), 3);    // frames
    EXPECT_EQ(Number("GetAttribute", {LAYERTYPE, 1, 83}), 0);    // not playing
    // InsertLayer of a video shows its first frame.
    constexpr int32_t VIDEOTYPE = 50;
    ASSERT_EQ(Call("InsertLayer", {0, VIDEOTYPE, 1, 0, 0}), 0);
    ASSERT_EQ(CountLayers(Stack()), 2);
    EXPECT_EQ(LayerPixel(Layer(1), 7, 0), ReferencePixel("sound.cdxl.rgb", 0, 7));
}

// A one-frame layer shows a stopped video: it counts for the display only when background layers are asked
// for, and stopping every video lets go of the layer the seeks would draw into.
TEST_F(VideoLayers, AFrameLayerCountsWhenAskedAndLosesItsTargetWhenAllVideosStop) {
    ASSERT_EQ(Call("OpenVideo", {1, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0}), 0);
    displayarrayinfo *d = CurrentDisplay();
    EXPECT_EQ(IsVideoOnDisplay(d, 0, 0), 0);
    EXPECT_EQ(IsVideoOnDisplay(d, 1, 1), 1);
    videoengineinfo *e = GetVideoEngine(Video(1)->player);
    EXPECT_NE(e->layertarget.load(), nullptr);
    StopDisplayVideos(vm, d);  // one display: layer videos are left alone
    EXPECT_NE(e->layertarget.load(), nullptr);
    StopDisplayVideos(vm, nullptr);
    EXPECT_EQ(e->layertarget.load(), nullptr);
    ASSERT_EQ(Call("RemoveLayer", {1}), 0);
    EXPECT_EQ(IsVideoOnDisplay(d, 1, 1), 0);
}

// The frame of a video of unknown duration may be asked for at any time but a negative one.
TEST_F(VideoLayers, AFrameOfUnknownDurationShowsAtAnyTime) {
    craft c;
    c.size = 40;  // two chunks last less than a millisecond
    std::string path = testfiles::TempPath("shortframe.cdxl");
    testfiles::WriteFile(path, Chunks(c, 2));
    ASSERT_EQ(Call("OpenVideo", {1, path}), 0);
    ASSERT_EQ(Video(1)->duration, 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    EXPECT_EQ(Call("DisplayVideoFrame", {1, 0, 0, -5}), ERR_SEEKRANGE);
    EXPECT_EQ(CountLayers(Stack()), 0);
    EXPECT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 5}), 0);
    EXPECT_EQ(CountLayers(Stack()), 1);
}

// Options the layer refuses end the call with nothing left behind: not the first frame, not a clone.
TEST_F(VideoLayers, RefusedLayerOptionsLeaveNoFrameOrClone) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    value bad = value::Table({{"uselayer", 1}, {"anchorx", 2}});
    EXPECT_EQ(Call("PlayVideo", {1, 0, 0, bad}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0, bad}), ERR_WRONGUSAGE);
    EXPECT_EQ(Video(1)->uselayer, 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);  // played directly: a layer needs a clone
    EXPECT_EQ(Call("PlayVideo", {1, 0, 0, bad}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DisplayVideoFrame", {1, 0, 0, 0, bad}), ERR_WRONGUSAGE);
    EXPECT_EQ(Video(1)->next, nullptr);
    EXPECT_EQ(CountLayers(Stack()), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PLAYING);
}

TEST_F(VideoLibrary, TheRefreshKeepsClearOfPlayingVideos) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);  // 16 x 2
    displayarrayinfo *d = CurrentDisplay();
    bitmapinfo *window = AllocPixelBitMap(40, 30, 0, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CreateVideoAreaMask(window, d), nullptr);
    ASSERT_EQ(Call("PlayVideo", {1, 30, 3}), 0);
    EXPECT_EQ(IsVideoOnDisplay(d, 1), 1);
    EXPECT_EQ(IsPointInVideo(d, 30, 4), 1);
    EXPECT_EQ(IsPointInVideo(d, 29, 4), 0);
    bitmapinfo *mask = CreateVideoAreaMask(window, d);
    ASSERT_NE(mask, nullptr);
    // Clear where the video is (clipped at the right edge), set elsewhere.
    struct probe {
        int32_t x, y, bit;
    } probes[] = {{30, 3, 0}, {39, 4, 0}, {29, 3, 1}, {30, 5, 1}, {0, 0, 1}};
    for (const probe &p : probes)
        EXPECT_EQ(ReadBitMapPixel(mask, p.x, p.y, 1), uint32_t(p.bit)) << p.x << "," << p.y;
    FreeMaskBitMap(mask);
    FreePixelBitMap(window);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    EXPECT_EQ(IsVideoOnDisplay(d, 1), 0);
}

// Run again under ThreadSanitizer: the library's frees meet the videos' threads.
class VideoLibraryThreads : public VideoLibrary {};

TEST_F(VideoLibraryThreads, ShutdownEndsVideosInEveryState) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, LongVideo()}), 0);
    ASSERT_EQ(Call("OpenVideo", {3, Data("sound.cdxl")}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("PlayVideo", {2, 0, 0}), 0);
    ASSERT_EQ(Call("PauseVideo", {2}), 0);
    ASSERT_EQ(Call("PlayVideo", {3, 0, 0}), 0);
    // The window closes: its videos are suspended with their states kept, and go on when it opens again.
    ASSERT_EQ(Call("CloseDisplay", {1}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_SUSPENDED);
    EXPECT_EQ(Video(2)->state, VIDEOSTATE_SUSPENDED);
    ASSERT_EQ(Call("OpenDisplay", {1}), 0);
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PLAYING);
    EXPECT_EQ(Video(2)->state, VIDEOSTATE_PAUSED);
    ASSERT_EQ(Call("CloseDisplay", {1}), 0);
    // TearDown frees the library with one video suspended while playing, one while paused.
}

// A display freed while its closed window holds suspended videos takes them out of play: they stop, play
// again on another display, and nothing later reaches into the freed record.
TEST_F(VideoLibraryThreads, FreeingADisplayStopsItsSuspendedVideos) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, LongVideo()}), 0);
    ASSERT_EQ(Call("CreateDisplay", {2, value::Table({{"width", 64}, {"height", 48}})}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(Call("SelectDisplay", {2}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("PlayVideo", {2, 0, 0}), 0);
    ASSERT_EQ(Call("PauseVideo", {2}), 0);
    ASSERT_EQ(Call("CloseDisplay", {2}), 0);
    ASSERT_EQ(Call("SelectDisplay", {1}), 0);
    ASSERT_EQ(Call("FreeDisplay", {2}), 0);
    for (int32_t id : {1, 2}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Video(id)->state, VIDEOSTATE_STOPPED);
        EXPECT_EQ(Call("StopVideo", {id}), ERR_VIDSTOPPED);
    }
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    EXPECT_EQ(Video(1)->display, CurrentDisplay());
    // TearDown ends the library with video 1 playing on display 1 and video 2 stopped.
}

// What a playing video draws into changes under its threads: the display's size (plain and auto-scaled, the
// window's and the picture's), the video's size, smoothing and place (partly or wholly outside the display),
// a pause, and the window closing and opening again. Frames are shown after each change, where it says.
TEST_F(VideoLibraryThreads, DisplayAndVideoChangesWhilePlaying) {
    craft c;
    c.size = 12800;  // 12 frames a second, with 1,000 bytes of sound each: ten seconds
    c.width = 64;
    c.height = 48;
    c.soundbytes = 1000;
    const std::string path = testfiles::TempPath("soundlong.cdxl");
    testfiles::WriteFile(path, Chunks(c, 120));
    const value scaled = value::Table(
        {{"width", 64}, {"height", 48}, {"scalemode", 1}, {"scalewidth", 128}, {"scaleheight", 96}});
    displayarrayinfo *one = CurrentDisplay();
    ASSERT_EQ(Call("CreateDisplay", {2, scaled}), 0);
    ASSERT_EQ(Call("OpenDisplay", {2}), 0);
    ASSERT_EQ(Call("SelectDisplay", {2}), 0);
    displayarrayinfo *two = CurrentDisplay();
    ASSERT_EQ(Call("OpenVideo", {1, path}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, path}), 0);
    ASSERT_EQ(Call("SelectDisplay", {1}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("SelectDisplay", {2}), 0);
    ASSERT_EQ(Call("PlayVideo", {2, 0, 0}), 0);
    // A few frames shown by each video that plays, drawn as the main loop draws them.
    auto showframes = [&] {
        std::vector<std::pair<videoengineinfo *, double>> playing;
        for (int32_t id : {1, 2})
            if (Video(id)->state == VIDEOSTATE_PLAYING) {
                videoengineinfo *e = GetVideoEngine(Video(id)->player);
                playing.push_back({e, e->currentpts});
            }
        EXPECT_TRUE(WaitUntil([&] {
            DrawDisplayVideoFrames(one);
            DrawDisplayVideoFrames(two);
            for (const auto &[e, pts] : playing)
                if (e->currentpts < pts + 0.15) return false;
            return true;
        }));
    };
    struct change {
        int32_t display;
        const char *command;
        std::vector<value> args;
        int32_t x, y;  // a point of display 1 that shows the video afterwards (0xFF8800), or -1
    } changes[] = {
        {1, "SetVideoPosition", {1, 60, 10}, -1, -1},  // off the display
        {1, "ChangeDisplaySize", {200, 150}, 65, 15},
        {1, "SetVideoSize", {1, 160, 120}, 199, 129},
        {1, "SetVideoSize", {1, 48, 36, 1}, 60, 10},
        {1, "SetVideoPosition", {1, -10, -5}, 0, 0},
        {1, "SetVideoPosition", {1, 180, 140}, 199, 149},
        {1, "ChangeDisplaySize", {40, 30}, -1, -1},
        {1, "SetVideoPosition", {1, 0, 0}, 39, 29},
        {1, "PauseVideo", {1}, -1, -1},
        {1, "SetVideoSize", {1, 64, 48}, -1, -1},
        {1, "ResumeVideo", {1}, 39, 29},
        {1, "CloseDisplay", {1}, -1, -1},
        {1, "OpenDisplay", {1}, 39, 29},
        {2, "ChangeDisplaySize", {80, 60}, -1, -1},
        {2, "SetVideoSize", {2, 32, 24, 1}, -1, -1},
        {2, "SetVideoPosition", {2, 40, 30}, -1, -1},
        {2, "ChangeDisplaySize", {64, 48}, -1, -1},
        {1, "SetDisplayAttributes", {value::Table({{"title", "retitled"}})}, 39, 29},
        {2, "SetDisplayAttributes", {value::Table({{"scalewidth", 160}, {"scaleheight", 120}})}, -1, -1},
    };
    for (const change &ch : changes) {
        SCOPED_TRACE(std::to_string(&ch - changes) + " " + ch.command);
        ASSERT_EQ(Call("SelectDisplay", {ch.display}), 0);
        EXPECT_EQ(Call(ch.command, ch.args), 0);
        showframes();
        // Late frames may be dropped: one of the next ones shows there.
        if (ch.x >= 0) {
            EXPECT_TRUE(WaitUntil([&] {
                DrawDisplayVideoFrames(one);
                return Pixel(ch.x, ch.y) == 0xFF8800u;
            }));
        }
    }
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_PLAYING);
    EXPECT_EQ(Video(2)->state, VIDEOSTATE_PLAYING);
}

// The end reported by the refresh thread while the window closes and opens again is never lost.
TEST_F(VideoLibraryThreads, AnEndDuringSuspendIsKept) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("PauseVideo", {1}), 0);  // the engine itself reports nothing more
    videoengineinfo *e = GetVideoEngine(Video(1)->player);
    ASSERT_NE(e, nullptr);
    displayarrayinfo *d = CurrentDisplay();
    std::thread reporter([&] { SetVideoStateByPlayer(e, VIDEOSTATE_FINISHED); });
    for (int32_t i = 0; i < 200; i++) {
        SuspendDisplayVideos(d);
        ResumeDisplayVideos(d);
    }
    reporter.join();
    EXPECT_EQ(Video(1)->state, VIDEOSTATE_FINISHED);
}

}  // namespace
}  // namespace qv
