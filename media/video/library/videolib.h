// The video library: one videoinfo (images/mediarecords.h) per opened video in VideoList, its script
// commands, and the video helpers that the display, layer, sound and transition code call. A video plays
// directly on a display through its player (media/video/videoengine.h). Script thread unless said
// otherwise.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"
#include "images/mediarecords.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;

int InitVideoLibrary(vmstateinfo *vm);
// Shutdown: every video freed (their threads ended first), then VideoListLock.
void FreeVideoLibrary(vmstateinfo *vm);

// ---- Objects ----
// Opens the file as a video with the id (automatic: a NULL-handle id whose record becomes its handle),
// replacing a video of that number. 0 and the record, ERR_LOCKEDOBJ while a running command holds the video
// it would replace (kernel/holds.h), or the player's error.
int32_t LoadVideoObject(vmstateinfo *vm, const qvidinfo *id, int32_t automatic, const char *file,
                        const char *loaders, const char *adapter, int32_t closed, videoinfo **out);
// A video that layers show becomes anonymous and closed; any other is freed.
void CloseVideoObject(vmstateinfo *vm, videoinfo *video);
// Stops the video if it plays, unlinks and frees it with its player and temporary file.
void FreeVideo(vmstateinfo *vm, videoinfo *video);
// Frees the closed videos that no layer shows any more and no running command holds.
void FreePendingVideos(vmstateinfo *vm);
// GetAttribute's answer for the video (the result pushed): 1, or an error code.
int AnswerVideoAttribute(vmstateinfo *vm, videoinfo *video, int32_t attribute);
// "inbuilt", "native" or the plug-in's name: the loader list that opens the same file the same way.
const char *VideoLoaderName(const void *loader);
// The loader list OpenVideo uses when the script names none ("" by default; ForceVideoDriver sets it).
const char *GetVideoDriverName();

// ---- Playback ----
// 1 while the state is playing, paused or finished: the video has a display and a running player.
int IsVideoActive(const videoinfo *video);
// 1 while active or suspended (its window closed): the player runs and cannot be played or shown anew.
int IsVideoInUse(const videoinfo *video);
// Starts the video directly on the current display at x, y (resolved against its size); with keep the
// previous position stays. A suspended video is refused as in the state its window gives back. 0 or an
// error code.
int32_t StartVideoPlayback(vmstateinfo *vm, videoinfo *video, int32_t x, int32_t y, int32_t keep,
                           int32_t channel);
// Plays the video into a layer: the given one (PlayLayer), else a new one at x, y with the display options
// at optindex (0: none), showing black until the first frame; a video that already plays or that a layer
// shows is opened again as an anonymous clone for it. 0 or an error code.
int32_t StartVideoLayerPlayback(vmstateinfo *vm, videoinfo *video, int32_t x, int32_t y, int32_t optindex,
                                int32_t channel, qvLayer *layer);
// The frame at time (ms) as a new layer of the current display; 0 or an error code.
int32_t ShowVideoFrameAsLayer(vmstateinfo *vm, videoinfo *video, int32_t x, int32_t y, int32_t time,
                              int32_t optindex);
// ERR_VIDNOTPLAYING / ERR_VIDNOTPAUSED unless the state allows it; else the player pauses or resumes.
int32_t PauseVideoObject(videoinfo *video);
int32_t ResumeVideoObject(videoinfo *video);
// ERR_SEEKFORMAT, ERR_SEEKRANGE (a duration of 0 takes any position >= 0), or the player's seek.
// 1 when a seek may go to position (ms): 0 to the duration, any position >= 0 when the duration is unknown.
int IsSeekInRange(const videoinfo *video, int32_t position);
int32_t SeekVideoObject(videoinfo *video, int32_t position);
// ERR_VIDSTOPPED unless the video is active; else stopped (the display redrawn with refresh).
int32_t StopVideoPlayback(vmstateinfo *vm, videoinfo *video, int32_t refresh);
// Display and script positions and sizes after the display's scaling.
void ComputeVideoPlacement(const displayarrayinfo *display, videoinfo *video);
// The display adapter's sprite entry of a video that moved or changed size keeps its last frame where it
// was: no redraw draws it until a frame comes at the new place.
void HideVideoSpriteEntry(videoinfo *video);

// ---- Helpers of the other libraries ----
// Stops every active video of the display that is not a layer, without redraw. NULL stops every active
// video, layers too, and lets the stopped ones go of the layers they would draw into.
void StopDisplayVideos(vmstateinfo *vm, displayarrayinfo *display);
void StopVideoById(vmstateinfo *vm, const qvidinfo *id);
// Clamps to 0..64, stores and applies the volume while the video is active.
void ApplyVideoVolume(videoinfo *video, int32_t volume);
int IsVideoPlayingById(const qvidinfo *id);
// The display walks (graphics/displayvideos.h) go to the library once it has started.
void InstallDisplayVideoOps();

}  // namespace qv
