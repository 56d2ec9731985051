// Videos played while a display adapter draws the display: each gets an entry of the shown BGPic's sprite
// list that keeps its newest frame for the redraws, and loses it with the stop.
#include "draw/library/drawlibrary.h"
#include "graphics/adapter.h"
#include "graphics/planes.h"
#include "graphics/sprites.h"
#include "tests/media/video/library/videolibtest.h"

namespace qv {
namespace {

using namespace videolibtest;

std::atomic<int32_t> AdapterBlits{0};

class VideoOnAdapter : public VideoLayers {
  protected:
    void SetUp() override {
        VideoLayers::SetUp();
        AdapterBlits = 0;
        adapter.pixelformat = 10;
        adapter.BltBitMap = [](void *, void *, const blitinfo *, uint32_t, const adaptertaginfo *) {
            AdapterBlits++;
            return 0;
        };
        InstallDisplayAdapter(&adapter);
    }
    void TearDown() override {
        // The display closes through the headless windows again.
        FreeVideoLibrary(vm);
        UninstallDisplayAdapter();
        VideoLayers::TearDown();
    }
    spriteentryinfo *Entry() { return CurrentDisplay()->shownbgpic->sprites; }
    displayadapterinfo adapter{};
};

TEST_F(VideoOnAdapter, TheSpriteEntryKeepsTheNewestFrame) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);  // 16 x 2
    ASSERT_EQ(Call("PlayVideo", {1, 30, 3}), 0);
    videoinfo *v = Video(1);
    spriteentryinfo *entry = Entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->next, nullptr);
    EXPECT_EQ(entry->video, v);
    EXPECT_EQ(entry->sprite, nullptr);
    EXPECT_EQ(v->spriteentry, entry);
    EXPECT_EQ(GetVideoEngine(v->player)->spriteentry, entry);
    EXPECT_EQ(entry->width, 16);
    EXPECT_GE(entry->redrawstate, 1);  // drawn by every redraw
    // Frames come: the video keeps each one (the one before goes), clipped at the display's right edge.
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != nullptr; }));
    bitmapinfo *first = v->adapterframe;
    EXPECT_EQ(entry->image, first);
    EXPECT_EQ(entry->x, 30);
    EXPECT_EQ(entry->y, 3);
    EXPECT_EQ(entry->width, 10);
    EXPECT_EQ(entry->height, 2);
    EXPECT_EQ(ReadBitMapPixel(first, 0, 0, 0) & 0xFFFFFF, 0xFF8800u);
    EXPECT_GT(AdapterBlits.load(), 0);  // put on screen as well
    // A redraw of the display composes the kept frame above the BGPic.
    displayarrayinfo *d = CurrentDisplay();
    bitmapinfo *composed = AllocPixelBitMap(40, 30, 0, nullptr);
    ASSERT_NE(composed, nullptr);
    RedrawDisplayRect(vm, d, d->shownbgpic, composed, 0, 0, 40, 30, 0);
    EXPECT_EQ(ReadBitMapPixel(composed, 39, 4, 0) & 0xFFFFFF, 0xFF8800u);
    EXPECT_EQ(ReadBitMapPixel(composed, 29, 4, 0) & 0xFFFFFF, 0u);
    FreePixelBitMap(composed);
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != first; }));
    EXPECT_EQ(entry->image, v->adapterframe);
    // The stop takes the entry out of the list with the frame it kept.
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    EXPECT_EQ(Entry(), nullptr);
    EXPECT_EQ(v->spriteentry, nullptr);
    EXPECT_EQ(v->adapterframe, nullptr);
    EXPECT_EQ(GetVideoEngine(v->player)->spriteentry, nullptr);
}

// After a rescale of a display that scales its layers, no redraw draws the entry's stale frame until a frame
// of the new size comes.
TEST_F(VideoOnAdapter, ARescaleHidesTheEntryUntilTheNextFrame) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    videoinfo *v = Video(1);
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != nullptr; }));
    displayarrayinfo *d = CurrentDisplay();
    spriteentryinfo *entry = Entry();
    RescaleDisplayVideos(vm, d, 0);  // not scaling its layers: the entry stays
    EXPECT_EQ(entry->redrawstate, 1);
    d->layerscaled = 1;
    d->scaledwidth = 40, d->scaledheight = 30;
    RescaleDisplayVideos(vm, d, 0);
    EXPECT_EQ(entry->redrawstate, -1);
    EXPECT_TRUE(DrawUntil([&] { return entry->redrawstate == 1; }));
    d->layerscaled = 0;
    d->scaledwidth = d->scaledheight = 0;
}

// Cls with layers off takes the sprites off the shown BGPic but not the entries of the videos that play
// there: their frames reach the screen only through the entry (a paused one's at every redraw).
TEST_F(VideoOnAdapter, ClsKeepsTheVideosEntry) {
    InitLibrary(InitDrawLibrary);
    ASSERT_EQ(Call("CreateBrush", {2, 4, 4, 0x0000FF}), 0);
    ASSERT_EQ(Call("CreateSprite", {2, BRUSH, 2}), 0);
    ASSERT_EQ(Call("DisplaySprite", {2, 0, 20}), 0);
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    videoinfo *v = Video(1);
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != nullptr; }));
    ASSERT_EQ(Call("Cls", {}), 0);
    displayarrayinfo *d = CurrentDisplay();
    EXPECT_EQ(CountSpritesOnScreen(d->shownbgpic), 0);
    EXPECT_EQ(Entry(), v->spriteentry);
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(Entry()->next, nullptr);
    bitmapinfo *old = v->adapterframe;
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != old; }));
    ASSERT_EQ(Call("PauseVideo", {1}), 0);
    bitmapinfo *composed = AllocPixelBitMap(40, 30, 0, nullptr);
    ASSERT_NE(composed, nullptr);
    RedrawDisplayRect(vm, d, d->shownbgpic, composed, 0, 0, 40, 30, 0);
    EXPECT_EQ(ReadBitMapPixel(composed, 0, 0, 0) & 0xFFFFFF, 0xFF8800u);
    EXPECT_EQ(ReadBitMapPixel(composed, 1, 21, 0) & 0xFFFFFF, 0u);  // the sprite is gone
    FreePixelBitMap(composed);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    EXPECT_EQ(Entry(), nullptr);
    FreeDrawLibrary(vm);
}

// A BGPic that goes lets go of a playing video's entry, which stays the video's until its stop.
TEST_F(VideoOnAdapter, AFreedBGPicLeavesTheEntryToTheVideo) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    videoinfo *v = Video(1);
    FreeSpriteInstances(vm, CurrentDisplay()->shownbgpic, FREESPRITES_BGPICGOES);
    EXPECT_EQ(Entry(), nullptr);
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != nullptr; }));  // frames keep coming
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    EXPECT_EQ(v->spriteentry, nullptr);
}

// A video whose window is closed keeps its state, player and one entry until the window opens: PlayVideo
// refuses it as in the state it comes back to.
TEST_F(VideoOnAdapter, PlayVideoRefusesASuspendedVideo) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("OpenVideo", {2, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_EQ(Call("PlayVideo", {2, 20, 0}), 0);
    ASSERT_EQ(Call("PauseVideo", {2}), 0);
    videoinfo *one = Video(1), *two = Video(2);
    displayarrayinfo *d = CurrentDisplay();
    SuspendDisplayVideos(d);
    EXPECT_EQ(Call("PlayVideo", {1, 0, 0}), ERR_VIDPLAYING);
    EXPECT_EQ(Call("PlayVideo", {2}), ERR_VIDPAUSED);
    EXPECT_EQ(one->state, VIDEOSTATE_SUSPENDED);
    EXPECT_EQ(two->state, VIDEOSTATE_SUSPENDED);
    ASSERT_EQ(Entry(), one->spriteentry);
    ASSERT_EQ(Entry()->next, two->spriteentry);
    EXPECT_EQ(Entry()->next->next, nullptr);
    ResumeDisplayVideos(d);
    EXPECT_EQ(one->state, VIDEOSTATE_PLAYING);
    EXPECT_EQ(two->state, VIDEOSTATE_PAUSED);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
    ASSERT_EQ(Call("StopVideo", {2}), 0);
    EXPECT_EQ(Entry(), nullptr);
}

// On an autoscaled display the kept frame is put on screen by a refresh drawn as the display's own: a
// mask the script has selected is not drawn into, and no current display is needed.
TEST_F(VideoOnAdapter, AScaledRefreshLeavesTheSelectedOutputAlone) {
    ASSERT_EQ(Call("SetDisplayAttributes",
                   {value::Table({{"scalemode", 1}, {"scalewidth", 80}, {"scaleheight", 60}})}),
              0);
    ASSERT_EQ(Call("CreateBrush", {2, 40, 30, 0, value::Table({{"mask", 1}})}), 0);
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    videoinfo *v = Video(1);
    displayarrayinfo *d = CurrentDisplay();
    ASSERT_TRUE(d->scaled && d->scaledwidth == 80);
    ASSERT_EQ(Call("SelectMask", {2}), 0);
    bitmapinfo *mask = d->selectedmask;
    ASSERT_NE(mask, nullptr);
    FillMaskRect(mask, 0, 0, 40, 30, MASKINVISIBLE);
    ASSERT_TRUE(DrawUntil([&] { return v->adapterframe != nullptr; }));
    EXPECT_EQ(ReadBitMapPixel(mask, 0, 0, 1), 0u);
    EXPECT_EQ(d->outputkind, OUTPUT_MASK);
    EXPECT_EQ(d->selectedmask, mask);
    ASSERT_EQ(Call("EndSelect", {}), 0);
    // Without a current display the refresh still draws the frame.
    bitmapinfo *target = d->seconddisplaybitmap ? d->seconddisplaybitmap : d->displaybitmap;
    FillBitMapRect(target, 0, 0, 16, 2, 0);
    SetCurrentDisplay(nullptr);
    bitmapinfo *old = v->adapterframe;
    EXPECT_TRUE(WaitUntil([&] {
        DrawDisplayVideoFrames(d);
        return v->adapterframe != old;
    }));
    EXPECT_EQ(CurrentDisplay(), nullptr);
    SetCurrentDisplay(d);
    EXPECT_EQ(ReadBitMapPixel(target, 0, 0, 0) & 0xFFFFFF, 0xFF8800u);
    ASSERT_EQ(Call("StopVideo", {1}), 0);
}

// A paused video moved by the script leaves no copy of its frame where it was for the redraws.
TEST_F(VideoOnAdapter, AMovedPausedVideoLeavesNoFrameBehind) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0}), 0);
    ASSERT_TRUE(DrawUntil([&] { return Video(1)->adapterframe != nullptr; }));
    ASSERT_EQ(Call("PauseVideo", {1}), 0);
    ASSERT_EQ(Call("SetVideoPosition", {1, 20, 10}), 0);
    displayarrayinfo *d = CurrentDisplay();
    bitmapinfo *composed = AllocPixelBitMap(40, 30, 0, nullptr);
    ASSERT_NE(composed, nullptr);
    RedrawDisplayRect(vm, d, d->shownbgpic, composed, 0, 0, 40, 30, 0);
    EXPECT_EQ(ReadBitMapPixel(composed, 0, 0, 0) & 0xFFFFFF, 0u);
    FreePixelBitMap(composed);
}

// A layer takes its video's frames on a display adapter as anywhere: no sprite entry is made for it.
TEST_F(VideoOnAdapter, AVideoLayerPlaysWithoutAnEntry) {
    ASSERT_EQ(Call("OpenVideo", {1, LongVideo()}), 0);
    ASSERT_EQ(Call("EnableLayers", {}), 0);
    ASSERT_EQ(Call("PlayVideo", {1, 0, 0, value::Table({{"uselayer", 1}})}), 0);
    EXPECT_EQ(Entry(), nullptr);
    EXPECT_TRUE(DrawUntil([&] { return LayerPixel(Layer(0)) == 0xFF8800; }));
    EXPECT_EQ(Video(1)->adapterframe, nullptr);
}

}  // namespace
}  // namespace qv
