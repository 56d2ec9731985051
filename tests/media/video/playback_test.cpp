// Playing videos: frames reach the display in order through the frame queue, the end is reported once,
// and the refresh and server steps time pictures on a clock the test sets.
#include <cmath>

#include "display/events/eventlib.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "media/audio/channels.h"
#include "scene/layerstack.h"
#include "scene/sceneops.h"
#include "tests/kernel/os/taskprobe.h"
#include "tests/media/video/videotest.h"

namespace qv {
namespace {

std::vector<int32_t> TakeVideoEnds() {
    std::vector<int32_t> ids;
    int32_t type, v1, v2;
    qvidinfo id;
    while (PopAsyncEvent(&type, &id, &v1, &v2))
        if (type == ASYNC_VIDEOEND) ids.push_back(id.number);
    return ids;
}

TEST_F(VideoTest, FramesReachTheDisplayInOrderAndTheEndComesOnce) {
    SoundEventFlags[SOUNDEVENT_VIDEOEND] = 1;
    for (int32_t rgb : {1, 0}) {
        SCOPED_TRACE(rgb ? "RGB frames" : "YUV frames");
        fakevideo::Settings.rgb = rgb;
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(Play(), 0);
        EXPECT_EQ(Engine()->audiothread, nullptr);  // no sound: no channel, no audio server
        EXPECT_EQ(Engine()->audioslot, nullptr);
        std::vector<int32_t> shown = DrawUntil([this] { return Engine()->ended.load() != 0; });
        // Red byte: the frame number, or BT.601 of the luma 16 + 16 x the number.
        std::vector<int32_t> expected = {0, 1, 2, 3, 4, 5};
        if (!rgb) expected = {0, 19, 37, 56, 75, 93};
        EXPECT_EQ(shown, expected);
        // The server marks the video ended before it posts the end event, so that a script handling the
        // event finds the video finished: the event may come a moment after the mark.
        std::vector<int32_t> ends;
        EXPECT_TRUE(PollUntil([&] {
            ends = TakeVideoEnds();
            return !ends.empty();
        }));
        EXPECT_EQ(ends, std::vector<int32_t>{7});
        EXPECT_EQ(GetVideoPlayTime(handle), 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(TakeVideoEnds().empty());
        StopVideoHandle(handle, display.get(), 1);
        FreeVideoHandle(handle);
        handle = nullptr;
    }
    SoundEventFlags[SOUNDEVENT_VIDEOEND] = 0;
}

// A video played into a layer: every frame replaces the layer (at its place) by one showing that frame, and
// the engine follows the new layer, so the next frame finds it.
TEST_F(VideoTest, FramesOfAVideoPlayedIntoALayerBecomeThatLayersPicture) {
    InstallSceneOps();
    bgpicinfo bgpic{};
    bgpic.width = bgpic.basewidth = 20;
    bgpic.height = bgpic.baseheight = 10;
    BGPicList = &bgpic;
    const qvidinfo id{7, nullptr};
    qvLayer *layer = nullptr;
    for (int32_t number : {7, 8})
        ASSERT_EQ(AddLayer(nullptr, &bgpic, LAYER_VIDEO, &id, 2, 1, 8, 6, nullptr, nullptr,
                           AllocPixelBitMap(8, 6, 0, nullptr), nullptr, nullptr, nullptr, -1, 0,
                           number == 7 ? &layer : nullptr),
                  0);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(PlayVideoHandle(nullptr, handle, &id, display.get(), 2, 1, 8, 6, 64, 0, -1, layer), 0);
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < 5000 && shown.size() < 6; i++) {
        StepClock(true);
        DrawDisplayVideoFrames(display.get());
        auto *now = static_cast<qvLayer *>(Engine()->layertarget.load());
        ASSERT_EQ(now, GetLayerByIndex(&bgpic, 1));  // the bottom layer, the one above untouched
        bitmaplockinfo lock{};
        ASSERT_TRUE(LockBitMapPixels(now->base->bitmap, LOCKF_READ, &lock));
        const auto red = int32_t(ReadLockedPixel(&lock, 0, 0) >> 16 & 0xFF);
        UnlockBitMapPixels(&lock);
        if (now != layer) shown.push_back(red), layer = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(CountLayers(&bgpic), 2);
    EXPECT_TRUE(TakeBlits().empty());  // nothing went to the display itself
    StopVideoHandle(handle, display.get(), 1);
    FreeAllLayers(nullptr, &bgpic, 0);
    BGPicList = nullptr;
    SetLayerOps(nullptr);
}

TEST_F(VideoTest, UnknownTimestampsFollowTheVideoClock) {
    fakevideo::Settings.pts.assign(5, -1);
    fakevideo::Settings.frameduration = 0.01;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    uint64_t start = VideoMicros;
    EXPECT_EQ(DrawUntil([this] { return Engine()->ended.load() != 0; }),
              (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_NEAR(Engine()->currentpts, 0.04, 1e-9);
    EXPECT_NEAR(Engine()->videoclock, 0.05, 1e-9);
    EXPECT_NEAR(double(VideoMicros - start), 40000, 2);  // the last picture was due 40 ms after the first
}

TEST_F(VideoTest, ASuspendedEngineQueuesNothing) {
    ASSERT_EQ(Open(), 0);
    SetVideoEngineSuspended(Engine(), 1);
    ASSERT_EQ(Play(), 0);
    EXPECT_TRUE(DrawUntil([this] { return Engine()->ended.load() != 0; }).empty());
    SetVideoEngineSuspended(Engine(), 0);
}

TEST_F(VideoTest, StopJoinsTheThreadsAndLeavesNoFrameQueued) {
    fakevideo::Settings.pts = fakevideo::Ramp(100, 0.02);
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    // Frame 3 is output and waits in the queue for the main thread.
    ASSERT_TRUE(WaitUntil([this] {
        if (Engine()->currentpts > 0.05) return true;
        StepClock();
        return false;
    }));
    ASSERT_TRUE(WaitUntil([this] { return FramesWaiting(); }));
    StopVideoHandle(handle, display.get(), 1);
    videoengineinfo *e = Engine();
    EXPECT_EQ(display->frames, nullptr);
    for (qvos_threadinfo *t : {e->decoderthread, e->serverthread, e->refreshthread, e->audiothread})
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(e->videoqueue.first, nullptr);
    EXPECT_EQ(fakevideo::TakeLog().back(), "FlushAudio");  // rewound for the next play
    EXPECT_NEAR(GetVideoPlayTime(handle), 60, 1);          // the time at the stop stays readable
}

// A video that fits the display: the frames go to the display as the pictures themselves, and a frame that
// waits for the main thread keeps its pixels while the server decodes the next pictures.
TEST_F(VideoTest, AWholePictureWaitingToBeDrawnKeepsItsPixels) {
    display->width = 8;
    display->height = 6;
    fakevideo::Settings.rgb = 0;  // YUV frames: the engine converts them into pictures of its own
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    EXPECT_EQ(DrawUntil([this] { return Engine()->ended.load() != 0; }),
              (std::vector<int32_t>{0, 19, 37, 56, 75, 93}));
    StopVideoHandle(handle, display.get(), 1);
    FreeVideoHandle(handle);
    handle = nullptr;
    TakeBlits();
    fakevideo::Settings.pts = fakevideo::Ramp(100, 0.02);
    fakevideo::Settings.rgb = 0;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(Play(), 0);
    // Frame 3 is output and waits; the server then fills both pictures, the one frame 3 came from too.
    ASSERT_TRUE(StepUntilShownAfter(0.05));
    ASSERT_TRUE(WaitUntil([this] { return FramesWaiting() && Engine()->picturecount == 2; }));
    DrawDisplayVideoFrames(display.get());
    std::vector<blitrecord> blits = TakeBlits();
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].width, 8);
    EXPECT_EQ(blits[0].height, 6);
    EXPECT_EQ(int32_t(blits[0].first >> 16), 56);
}

// A picture whose pixel (x, y) has red x and green y.
void FillCoordinates(videopictureinfo *p, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            auto *px = reinterpret_cast<uint8_t *>(p->buffer + size_t(y) * p->stride + x);
            px[0] = 0xFF, px[1] = uint8_t(x), px[2] = uint8_t(y), px[3] = 0;
        }
}

TEST_F(VideoTest, AVideoPartlyOutsideTheDisplayShowsItsVisiblePart) {
    ASSERT_EQ(Open(), 0);  // 8 x 6 on a 6 x 4 display
    videoengineinfo *e = Engine();
    ASSERT_EQ(AllocVideoPictures(e, 1), 0);
    FillCoordinates(&e->pictures[0], 8, 6);
    struct variant {
        int32_t x, y;
        int32_t count, bx, by, width, height;
        uint32_t first;
    } variants[] = {
        {0, 0, 1, 0, 0, 6, 4, 0x000000},   {-2, -1, 1, 0, 0, 6, 4, 0x020100}, {3, 2, 1, 3, 2, 3, 2, 0x000000},
        {-7, -5, 1, 0, 0, 1, 1, 0x070500}, {6, 0, 0, 0, 0, 0, 0, 0},          {-8, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(std::to_string(v.x) + "," + std::to_string(v.y));
        e->x = v.x;
        e->y = v.y;
        OutputVideoFrame(display.get(), &e->pictures[0], e, 0);
        std::vector<blitrecord> blits = TakeBlits();
        ASSERT_EQ(int32_t(blits.size()), v.count);
        if (!v.count) continue;
        EXPECT_EQ(blits[0].x, v.bx);
        EXPECT_EQ(blits[0].y, v.by);
        EXPECT_EQ(blits[0].width, v.width);
        EXPECT_EQ(blits[0].height, v.height);
        EXPECT_EQ(blits[0].first, v.first);
    }
    FreeVideoPictures(e, 1);
}

TEST(VideoPixels, EveryTargetFormatGetsItsLayout) {
    // Bytes A, R, G, B of the working format.
    const uint8_t source[4] = {0x80, 0xF8, 0x84, 0x10};
    uint32_t word;
    std::memcpy(&word, source, 4);
    struct variant {
        int32_t format;
        std::vector<uint8_t> bytes;
    } variants[] = {
        {0, {0x02, 0x7E}},
        {1, {0x1F, 0x0A}},
        {2, {0x7E, 0x02}},
        {3, {0x0A, 0x1F}},
        {4, {0x22, 0xFC}},
        {5, {0x3F, 0x14}},
        {6, {0xFC, 0x22}},
        {7, {0x14, 0x3F}},
        {8, {0xF8, 0x84, 0x10}},
        {9, {0x10, 0x84, 0xF8}},
        {10, {0x10, 0x84, 0xF8, 0x80}},
        {11, {0x00, 0xF8, 0x84, 0x10}},
        {12, {0x00, 0x10, 0x84, 0xF8}},
        {13, {0xF8, 0x84, 0x10, 0x00}},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.format);
        std::vector<uint8_t> out(8, 0xEE);
        uint32_t two[2] = {word, word};
        ConvertVideoPixels(two, out.data(), 1, 2, 1, 1, v.format);
        std::vector<uint8_t> expected = v.bytes;
        expected.insert(expected.end(), v.bytes.begin(), v.bytes.end());
        expected.resize(8, 0xEE);
        EXPECT_EQ(out, expected);
    }
}

// ---- Scheduling on a clock the test sets ----

class VideoTiming : public VideoTest {
  protected:
    void SetUp() override {
        VideoTest::SetUp();
        ASSERT_EQ(Open(), 0);
        e = Engine();
        ASSERT_EQ(AllocVideoPictures(e, 2), 0);
    }
    void TearDown() override {
        FreeVideoPictures(e, 2);
        VideoTest::TearDown();
    }
    // Queues count pictures, the first due at due with pts 1.0, the next 0.04 later.
    void Queue(int32_t count, double due) {
        for (int32_t i = 0; i < 2; i++) {
            e->pictures[i].displaytime = due + 0.04 * i;
            e->pictures[i].pts = 1.0 + 0.04 * i;
        }
        e->picturecount = count;
        e->readindex = 0;
        e->videoclock = 1.04 + 0.04 * (count - 1);
        e->lastshown = 1;
        e->skipratio = 1.0;
    }
    videoengineinfo *e = nullptr;
};

TEST_F(VideoTiming, LatePicturesAreDroppedButOneASecondIsShown) {
    struct variant {
        const char *name;
        int32_t count;
        double now, lastshown;
        int32_t result, shown;  // shown: 1 shown, 0 dropped, -1 still queued
    } variants[] = {
        {"due later", 1, 9.75, 9.9, 250, -1},
        {"due", 1, 10.0, 9.9, REFRESH_DONE, 1},
        {"a little late", 1, 10.3, 9.9, REFRESH_DONE, 1},
        {"over half a second late", 1, 10.6, 9.9, REFRESH_DONE, 0},
        {"late, last shown a second ago", 1, 10.6, 9.6, REFRESH_DONE, 1},
        {"next one due too", 2, 10.05, 9.9, REFRESH_DONE, 0},
        {"next one due, last shown long ago", 2, 10.05, 8.0, REFRESH_DONE, 1},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        Queue(v.count, 10.0);
        e->lastshowntime = v.lastshown;
        EXPECT_EQ(RefreshVideoStep(e, v.now), v.result);
        EXPECT_EQ(e->picturecount, v.shown < 0 ? v.count : v.count - 1);
        EXPECT_EQ(e->lastshown, v.shown == 1 ? 0 : 1);
        if (v.shown >= 0) {
            EXPECT_DOUBLE_EQ(e->drift, 1.0 - v.now);
        }
        EXPECT_EQ(e->skipratio > 1.0, v.now > 10.04);  // late for the next picture: decode fewer
    }
}

TEST_F(VideoTiming, TimestampJumpsReuseThePreviousDelay) {
    e->nosound = 1;
    e->lastframepts = -10000;
    e->lastframedelay = 0;
    const double pts[] = {0, 0.04, 0.1, 12.0, 12.04, 11.0, 11.05};
    const double delays[] = {0, 0.04, 0.06, 0.06, 0.04, 0.04, 0.05};
    for (size_t i = 0; i < std::size(pts); i++) {
        SCOPED_TRACE(pts[i]);
        EXPECT_NEAR(ComputePictureDelay(e, pts[i], 100.0), delays[i], 1e-9);
    }
}

TEST_F(VideoTiming, PicturesFollowTheSoundClock) {
    e->nosound = 0;
    e->channels = 2;
    e->frequency = 8000;
    struct variant {
        const char *name;
        double diff;  // video time - audio time
        int32_t audioended;
        double delay;
    } variants[] = {
        {"in step", 0.02, 0, 0.04},           {"behind", -0.05, 0, 0},
        {"just behind", -0.04, 0, 0},         {"ahead", 0.05, 0, 0.08},
        {"far ahead", 12.0, 0, 0.04},         {"far behind", -12.0, 0, 0.04},
        {"sound track ended", -1.0, 1, 0.04},
    };
    for (const variant &v : variants) {
        SCOPED_TRACE(v.name);
        e->audioended = v.audioended;
        e->lastframepts = 4.96;
        e->lastframedelay = 0.04;
        e->audioclock = 5.0;
        e->fill = 0;
        e->readposition = 0;
        e->drift = 5.0 + v.diff - 100.0;  // video time at now = 100
        EXPECT_NEAR(ComputePictureDelay(e, 5.0, 100.0), v.delay, 1e-9);
    }
}

}  // namespace
}  // namespace qv
