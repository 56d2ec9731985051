// What the display, drawing and refresh code asks of the videos that play on a display. The video library
// answers through the table it installs; without it no video plays.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/geometry.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;
struct clipregioninfo;

struct displayvideoopsinfo {
    bitmapinfo *(*CreateVideoAreaMask)(const bitmapinfo *bitmap, const displayarrayinfo *display, int32_t dx,
                                       int32_t dy);
    int32_t (*IsVideoOnDisplay)(const displayarrayinfo *display, int32_t ignorelayers, int32_t bglayers);
    int32_t (*IsPointInVideo)(const displayarrayinfo *display, int32_t x, int32_t y);
    void (*RescaleDisplayVideos)(vmstateinfo *vm, displayarrayinfo *display, int32_t flags);
    void (*SuspendDisplayVideos)(displayarrayinfo *display);
    void (*ResumeDisplayVideos)(displayarrayinfo *display);
    void (*RedrawDisplayVideos)(displayarrayinfo *display);
    void (*DisplayVideosResized)(displayarrayinfo *display);
    void (*StopDisplayVideos)(vmstateinfo *vm, displayarrayinfo *display);
    void (*DisplayFreed)(vmstateinfo *vm, displayarrayinfo *display);
};
// NULL: no videos.
void SetDisplayVideoOps(const displayvideoopsinfo *ops);

// A mask the size of the bitmap, set everywhere but in the areas of videos playing directly on the
// display, or NULL when there are none. The caller frees it. The bitmap's pixel (x, y) goes to (x + dx,
// y + dy) on the display: a picture blitted from elsewhere than its display place is masked where it lands.
bitmapinfo *CreateVideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *display, int32_t dx = 0,
                                int32_t dy = 0);
// 1 when a video plays, is paused or finished on the display (video layers ignored when asked), or, with
// bglayers, when the display's background picture holds a video layer.
int32_t IsVideoOnDisplay(const displayarrayinfo *display, int32_t ignorelayers, int32_t bglayers = 0);
// 1 when the point lies in the rectangle of a video playing directly on the display.
int32_t IsPointInVideo(const displayarrayinfo *display, int32_t x, int32_t y);
// The display's scale changed: its videos move and resize with it (one redraw when any moved).
void RescaleDisplayVideos(vmstateinfo *vm, displayarrayinfo *display, int32_t flags);
// The display's window closes (its videos are suspended) or opens again (they go on).
void SuspendDisplayVideos(displayarrayinfo *display);
void ResumeDisplayVideos(displayarrayinfo *display);
// After a whole-display redraw: held and finished videos show their last picture again.
void RedrawDisplayVideos(displayarrayinfo *display);
// The display's size or scaling changed: the videos on it clip their frames to the new size.
void DisplayVideosResized(displayarrayinfo *display);
// The display shows another background picture: the videos playing, paused or finished on it (not as
// layers) stop, without a redraw.
void StopVideosOnDisplay(vmstateinfo *vm, displayarrayinfo *display);
// The display record is about to be freed: every video on it stops, those its closed window suspended
// included, while the record they point to is still there.
void StopVideosOfFreedDisplay(vmstateinfo *vm, displayarrayinfo *display);

}  // namespace qv
