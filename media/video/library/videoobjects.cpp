// Video objects: loading and freeing them, starting and stopping their players, and the walks over the
// videos of a display that the display, sound and transition code ask for.
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "display/library/displays.h"
#include "graphics/adapter.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "images/bgpic.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/channels.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "media/video/library/videolib.h"
#include "media/video/videoengine.h"
#include "records/display.h"
#include "scene/sprite/spritestore.h"

namespace qv {

void RemoveVideoLayers();

namespace {

void LockList() {
    if (VideoListLock) LockMutex(VideoListLock);
}
void UnlockList() {
    if (VideoListLock) UnlockMutex(VideoListLock);
}

int UsedByLayer(const videoinfo *v) {
    return IsObjectUsedByLayer(OBJECTTYPE_VIDEO, &v->header.id, nullptr, nullptr, nullptr);
}

// The display adapter's sprite entry of a video that stops or goes, with the frame it showed.
void ReleaseSpriteEntry(videoinfo *v) {
    if (v->spriteentry) {
        DetachVideoFromBGPics(v);
        FreeMemory(v->spriteentry);
        v->spriteentry = nullptr;
    }
    if (v->player) SetVideoSpriteEntry(v->player, nullptr);
    FreePixelBitMap(v->adapterframe);
    v->adapterframe = nullptr;
}

// Unlinks the record under the list lock, then frees its player (whose threads end first), its temporary
// copy and the record.
void UnlinkAndFree(vmstateinfo *vm, videoinfo *v) {
    LockList();
    for (videoinfo **link = &VideoList; *link; link = &(*link)->next)
        if (*link == v) {
            *link = v->next;
            break;
        }
    UnlockList();
    ReleaseSpriteEntry(v);
    FreeVideoHandle(v->player);
    if (v->tempfile[0]) std::remove(v->tempfile);
    FreeObjectDataList(vm, v->header.data);
    v->~videoinfo();
    FreeMemory(v);
}

int32_t Scaled(int32_t value, double factor) {
    return int32_t(double(value) * factor);
}

// A layer-scaled display draws at its window's size, so a video's rectangle is scaled with it. An
// auto-scaled display keeps its picture at the script's size, videos included, and the whole picture is
// scaled as the window shows it: scaling the video's rectangle too would scale it twice.
int DisplayScalesVideos(const displayarrayinfo *d, const videoinfo *) {
    return d->layerscaled && d->scaledwidth > 0 && d->scaledheight > 0;
}

// The engine's refresh thread reports the end of its video; the walk holds the list lock so that the
// script thread cannot free a record under it.
void KeepStateOfPlayer(videohandleinfo *player, int32_t state) {
    LockList();
    for (videoinfo *v = VideoList; v; v = v->next)
        if (v->player == player) {
            // A video paused on its last picture ends too; one whose window is closed ends when it opens.
            int32_t now = v->state;
            if (now == VIDEOSTATE_SUSPENDED)
                v->savedstate = state;
            else if (now == VIDEOSTATE_PLAYING || now == VIDEOSTATE_PAUSED)
                v->state.compare_exchange_strong(now, state);
            break;
        }
    UnlockList();
}

// The moved player's end event names the copy from now on: the refresh thread reads the engine's id under
// the suspend mutex when it posts the end.
void SetEngineVideoId(videoinfo *copy) {
    videoengineinfo *e = GetVideoEngine(copy->player);
    if (!e) return;
    LockMutex(e->suspendmutex);
    e->videoid = copy->header.id;
    UnlockMutex(e->suspendmutex);
}

// So does its sound channel, whose owner the sound commands read under the channel lock; the engine's
// channel mutex keeps the audio server from letting the slot go meanwhile.
void SetChannelOwnerOfCopy(videoinfo *copy) {
    videoengineinfo *e = GetVideoEngine(copy->player);
    if (!e || !AudioChannelLock) return;
    LockMutex(AudioChannelLock);
    LockMutex(e->channelmutex);
    if (e->audioslot) e->audioslot->owner = copy->header.id;
    UnlockMutex(e->channelmutex);
    UnlockMutex(AudioChannelLock);
}

// The copy that layers showing a video get before the script's video changes (FindVideo with
// FINDVIDEO_MODIFY): a record on a fresh player of the same file. The layers keep what they show, so the
// player that draws into them goes to the copy with its playing state, and the script's video is left
// stopped on the fresh player, free to be played or changed. The exchange holds the list lock, so that an
// end the refresh thread reports lands on the record that has the player then.
int32_t CopyVideoForLayers(vmstateinfo *vm, void *object, qvidinfo *newid) {
    auto *v = static_cast<videoinfo *>(object);
    const qvidinfo none{0, nullptr};
    videoinfo *copy = nullptr;
    if (int32_t error =
            LoadVideoObject(vm, &none, 1, v->filename, VideoLoaderName(v->loader), v->adapter, 1, &copy))
        return error;
    LockList();
    std::swap(v->player, copy->player);
    copy->state = v->state.load();
    copy->savedstate = v->savedstate;
    copy->display = v->display;
    copy->uselayer = 1;
    copy->adapterframe = v->adapterframe;
    copy->spriteentry = v->spriteentry;
    if (copy->spriteentry) static_cast<spriteentryinfo *>(copy->spriteentry)->video = copy;
    copy->x = v->x, copy->y = v->y;
    copy->width = v->width, copy->height = v->height;
    copy->displayx = v->displayx, copy->displayy = v->displayy;
    copy->displaywidth = v->displaywidth, copy->displayheight = v->displayheight;
    copy->scaledx = v->scaledx, copy->scaledy = v->scaledy;
    copy->scaledwidth = v->scaledwidth, copy->scaledheight = v->scaledheight;
    copy->smooth = v->smooth;
    copy->volume = v->volume;
    v->state = VIDEOSTATE_STOPPED;
    v->display = nullptr;
    v->uselayer = 0;
    v->adapterframe = nullptr;
    v->spriteentry = nullptr;
    SetEngineVideoId(copy);
    UnlockList();
    SetChannelOwnerOfCopy(copy);
    newid->handle = copy;
    return 0;
}

}  // namespace

void HideVideoSpriteEntry(videoinfo *v) {
    if (v->spriteentry) static_cast<spriteentryinfo *>(v->spriteentry)->redrawstate = -1;
}

int IsVideoActive(const videoinfo *v) {
    int32_t s = v->state;
    return s == VIDEOSTATE_PLAYING || s == VIDEOSTATE_PAUSED || s == VIDEOSTATE_FINISHED;
}

int IsVideoInUse(const videoinfo *v) {
    return IsVideoActive(v) || v->state == VIDEOSTATE_SUSPENDED;
}

void ComputeVideoPlacement(const displayarrayinfo *d, videoinfo *v) {
    double fx = d && d->scaledwidth > 0 ? d->scalex : 1.0, fy = d && d->scaledheight > 0 ? d->scaley : 1.0;
    v->scaledx = Scaled(v->x, fx), v->scaledy = Scaled(v->y, fy);
    v->scaledwidth = Scaled(v->width, fx), v->scaledheight = Scaled(v->height, fy);
    if (d && DisplayScalesVideos(d, v)) {
        v->displayx = v->scaledx, v->displayy = v->scaledy;
        v->displaywidth = v->scaledwidth, v->displayheight = v->scaledheight;
    } else {
        v->displayx = v->x, v->displayy = v->y;
        v->displaywidth = v->width, v->displayheight = v->height;
    }
}

int32_t LoadVideoObject(vmstateinfo *vm, const qvidinfo *id, int32_t automatic, const char *file,
                        const char *loaders, const char *adapter, int32_t closed, videoinfo **out) {
    if (!automatic) {
        videoinfo *old = nullptr;
        if (FindVideo(id, &old, 0) == 0) {
            // A command that plays or shows it runs the script code that got here.
            if (IsObjectHeld(vm, old)) return ERR_LOCKEDOBJ;
            CloseVideoObject(vm, old);
        }
    }
    PrintProgress("Loading video %s", file, 1);
    videohandleinfo *player = nullptr;
    int32_t width = 0, height = 0, duration = 0, seekable = 0;
    char temp[1024] = "";
    int32_t error =
        OpenVideoHandle(file, loaders, adapter, temp, &player, &width, &height, &duration, &seekable);
    if (error) {
        if (temp[0]) std::remove(temp);
        PrintFailed();
        return error;
    }
    auto *v = static_cast<videoinfo *>(AllocateMemory(sizeof(videoinfo), 1));
    if (!v) {
        FreeVideoHandle(player);
        if (temp[0]) std::remove(temp);
        PrintFailed();
        return ERR_MEM;
    }
    new (v) videoinfo();
    v->header.type = OBJECTTYPE_VIDEO;
    v->header.id = automatic ? qvidinfo{0, v} : *id;
    v->player = player;
    v->sourcewidth = v->width = v->displaywidth = width;
    v->sourceheight = v->height = v->displayheight = height;
    v->duration = duration;
    v->volume = 64;
    v->seekable = seekable;
    v->closed = closed;
    v->loader = player->loader;
    std::snprintf(v->filename, sizeof v->filename, "%s", file);
    std::snprintf(v->adapter, sizeof v->adapter, "%s", adapter ? adapter : "");
    std::snprintf(v->tempfile, sizeof v->tempfile, "%s", temp);
    LockList();
    videoinfo **tail = &VideoList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = v;
    UnlockList();
    PrintDone();
    *out = v;
    return 0;
}

void CloseVideoObject(vmstateinfo *vm, videoinfo *v) {
    // Layers that show it keep it, anonymous, until they go.
    if (RedirectLayersToObject(OBJECTTYPE_VIDEO, &v->header.id, v)) {
        v->header.id = {0, v};
        v->closed = 1;
        return;
    }
    FreeVideo(vm, v);
}

void FreeVideo(vmstateinfo *vm, videoinfo *v) {
    if (IsVideoActive(v)) StopVideoPlayback(vm, v, 1);
    UnlinkAndFree(vm, v);
}

void FreePendingVideos(vmstateinfo *vm) {
    for (videoinfo *v = VideoList, *next; v; v = next) {
        next = v->next;
        if (v->closed && !UsedByLayer(v) && !IsObjectHeld(vm, v)) FreeVideo(vm, v);
    }
}

int32_t StartVideoPlayback(vmstateinfo *vm, videoinfo *v, int32_t x, int32_t y, int32_t keep,
                           int32_t channel) {
    displayarrayinfo *d = CurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    // A video whose window is closed keeps its player, its threads and its entry until the window opens
    // again and gives it back its state: it is refused as in that state.
    if (v->state == VIDEOSTATE_SUSPENDED)
        return v->savedstate == VIDEOSTATE_PAUSED ? ERR_VIDPAUSED : ERR_VIDPLAYING;
    // A finished video plays again from its start.
    if (v->state == VIDEOSTATE_FINISHED) StopVideoPlayback(vm, v, 1);
    if (v->state == VIDEOSTATE_PLAYING) return ERR_VIDPLAYING;
    if (v->state == VIDEOSTATE_PAUSED) return ERR_VIDPAUSED;
    if (v->uselayer || UsedByLayer(v)) return ERR_DBVIDEOLAYER;
    // Videos of the platform back end are not shown on a display adapter's displays.
    if (v->loader == reinterpret_cast<const void *>(uintptr_t(1)) && GetDisplayAdapter())
        return ERR_DISPLAYADAPTERSUPPORT;
    if (!keep) {
        v->x = ResolveSpecialX(x, v->width, d->width, 0.0);
        v->y = ResolveSpecialY(y, v->height, d->height, 0.0);
    }
    ComputeVideoPlacement(d, v);
    if (DisplayScalesVideos(d, v)) v->smooth = d->smoothscale;
    // A display adapter draws the video's frames as an entry of the shown BGPic's sprite list, drawn by
    // every redraw. A video has one entry at most: the list must never hold one that the video forgot.
    if (GetDisplayAdapter() && d->shownbgpic && GetVideoEngine(v->player)) {
        ReleaseSpriteEntry(v);
        spriteentryinfo *entry = nullptr;
        if (int32_t error = AddSpriteInstance(d->shownbgpic, v->displayx, v->displayy, v->displaywidth,
                                              v->displayheight, 0, nullptr, v, nullptr, nullptr, &entry))
            return error;
        entry->redrawstate = 1;
        v->spriteentry = entry;
        SetVideoSpriteEntry(v->player, entry);
    }
    v->state = VIDEOSTATE_PLAYING;
    v->display = d;
    v->uselayer = 0;
    int32_t error =
        PlayVideoHandle(vm, v->player, &v->header.id, d, v->displayx, v->displayy, v->displaywidth,
                        v->displayheight, v->volume, v->smooth, channel, nullptr);
    if (error) {
        StopVideoHandle(v->player, d, 0);
        ReleaseSpriteEntry(v);
        v->state = VIDEOSTATE_STOPPED;
        v->display = nullptr;
    }
    return error;
}

int32_t StopVideoPlayback(vmstateinfo *vm, videoinfo *v, int32_t refresh) {
    if (!IsVideoActive(v)) return ERR_VIDSTOPPED;
    displayarrayinfo *d = v->display;
    StopVideoHandle(v->player, d, 1);
    v->state = VIDEOSTATE_STOPPED;
    ReleaseSpriteEntry(v);
    // The display's own picture comes back where the video was.
    if (refresh && d && !v->uselayer) RedrawDisplay(vm, d, 2);
    v->display = nullptr;
    return 0;
}

int32_t PauseVideoObject(videoinfo *v) {
    if (v->state != VIDEOSTATE_PLAYING) return ERR_VIDNOTPLAYING;
    PauseVideoHandle(v->player);
    // The video may have ended while the pause waited for its threads: finished it stays.
    int32_t playing = VIDEOSTATE_PLAYING;
    v->state.compare_exchange_strong(playing, VIDEOSTATE_PAUSED);
    return 0;
}

int32_t ResumeVideoObject(videoinfo *v) {
    if (v->state != VIDEOSTATE_PAUSED) return ERR_VIDNOTPAUSED;
    ResumeVideoHandle(v->player);
    int32_t paused = VIDEOSTATE_PAUSED;
    v->state.compare_exchange_strong(paused, VIDEOSTATE_PLAYING);
    return 0;
}

int IsSeekInRange(const videoinfo *v, int32_t position) {
    // A duration of 0 (unknown) takes any position that is not negative.
    return position >= 0 && (v->duration <= 0 || position < v->duration);
}

int32_t SeekVideoObject(videoinfo *v, int32_t position) {
    if (!v->seekable) return ERR_SEEKFORMAT;
    if (!IsSeekInRange(v, position)) return ERR_SEEKRANGE;
    return SeekVideoHandle(v->player, position, v);
}

void StopDisplayVideos(vmstateinfo *vm, displayarrayinfo *d) {
    for (videoinfo *v = VideoList; v; v = v->next) {
        // All videos stop before their layers go: a stopped layer video must not keep the layer that a
        // seek would draw into.
        if (!d && !IsVideoActive(v)) SetVideoLayerTarget(v->player, nullptr);
        if (!IsVideoActive(v) || (d && v->display != d)) continue;
        if (v->uselayer && d) continue;
        StopVideoPlayback(vm, v, 0);
    }
}

void StopVideoById(vmstateinfo *vm, const qvidinfo *id) {
    videoinfo *v = nullptr;
    if (FindVideo(id, &v, 0) == 0 && IsVideoActive(v)) StopVideoPlayback(vm, v, 1);
}

void ApplyVideoVolume(videoinfo *v, int32_t volume) {
    v->volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
    if (IsVideoActive(v)) SetVideoHandleVolume(v->player, v->volume);
}

int IsVideoPlayingById(const qvidinfo *id) {
    videoinfo *v = nullptr;
    return FindVideo(id, &v, 0) == 0 && v->state == VIDEOSTATE_PLAYING;
}

namespace {

int32_t VideosOnDisplay(const displayarrayinfo *d, int32_t ignorelayers, int32_t bglayers) {
    for (const videoinfo *v = VideoList; v; v = v->next)
        if (IsVideoActive(v) && v->display == d && !(ignorelayers && v->uselayer)) return 1;
    // A video layer counts whatever its video does: a stopped one still shows a frame.
    if (bglayers && d->shownbgpic)
        for (const qvLayer *l = d->shownbgpic->layers.first; l; l = l->next)
            if (l->type == LAYER_VIDEO) return 1;
    return 0;
}

int32_t PointInVideos(const displayarrayinfo *d, int32_t x, int32_t y) {
    for (const videoinfo *v = VideoList; v; v = v->next)
        if (IsVideoActive(v) && v->display == d && !v->uselayer && x >= v->displayx &&
            x < v->displayx + v->displaywidth && y >= v->displayy && y < v->displayy + v->displayheight)
            return 1;
    return 0;
}

// Both transitions hold the list lock, as the refresh thread does when it reports an end: an end that came
// between reading the state and suspending would otherwise be lost.
void SuspendVideos(displayarrayinfo *d) {
    LockList();
    for (videoinfo *v = VideoList; v; v = v->next) {
        if (!IsVideoActive(v) || v->display != d || v->uselayer) continue;
        if (videoengineinfo *e = GetVideoEngine(v->player)) SetVideoEngineSuspended(e, 1);
        v->savedstate = v->state;
        v->state = VIDEOSTATE_SUSPENDED;
    }
    UnlockList();
}

void ResumeVideos(displayarrayinfo *d) {
    LockList();
    for (videoinfo *v = VideoList; v; v = v->next) {
        if (v->state != VIDEOSTATE_SUSPENDED || v->display != d) continue;
        if (videoengineinfo *e = GetVideoEngine(v->player)) SetVideoEngineSuspended(e, 0);
        v->state = v->savedstate;
    }
    UnlockList();
}

void RedrawVideos(displayarrayinfo *d) {
    for (videoinfo *v = VideoList; v; v = v->next) {
        if (v->display != d || v->uselayer || !IsVideoActive(v)) continue;
        videoengineinfo *e = GetVideoEngine(v->player);
        if (e && (e->hold || e->ended)) RedrawHeldVideoFrame(e);
    }
}

bitmapinfo *VideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *d, int32_t dx, int32_t dy) {
    bitmapinfo *mask = nullptr;
    for (const videoinfo *v = VideoList; v; v = v->next) {
        if (!IsVideoActive(v) || v->display != d || v->uselayer || !GetVideoEngine(v->player)) continue;
        if (!mask) {
            mask = AllocMaskBitMap(bitmap, bitmap->width, bitmap->height, 0, nullptr, 0);
            if (!mask) return nullptr;
            FillMaskRect(mask, 0, 0, bitmap->width, bitmap->height, MASKVISIBLE);
        }
        // The video's place in the bitmap's own coordinates.
        const int64_t vx = int64_t(v->displayx) - dx, vy = int64_t(v->displayy) - dy;
        const int64_t x0 = std::max<int64_t>(vx, 0), y0 = std::max<int64_t>(vy, 0);
        const int64_t x1 = std::min<int64_t>(vx + v->displaywidth, bitmap->width);
        const int64_t y1 = std::min<int64_t>(vy + v->displayheight, bitmap->height);
        if (x1 > x0 && y1 > y0)
            FillMaskRect(mask, int32_t(x0), int32_t(y0), int32_t(x1 - x0), int32_t(y1 - y0), MASKINVISIBLE);
    }
    return mask;
}

// The display's scale changed: its videos' display places follow, and the display is redrawn once.
void RescaleVideos(vmstateinfo *vm, displayarrayinfo *d, int32_t flags) {
    bool moved = false;
    for (videoinfo *v = VideoList; v; v = v->next) {
        if (!IsVideoActive(v) || v->display != d || v->uselayer) continue;
        ComputeVideoPlacement(d, v);
        if (DisplayScalesVideos(d, v)) v->smooth = d->smoothscale;
        SetVideoHandleFrame(v->player, d, v->displayx, v->displayy, v->displaywidth, v->displayheight,
                            v->smooth);
        // On a display that scales its layers the entry's frame no longer fits.
        if (d->layerscaled && d->scaledwidth > 0 && d->scaledheight > 0) HideVideoSpriteEntry(v);
        moved = moved || GetVideoEngine(v->player) != nullptr;
    }
    if (moved) RedrawDisplay(vm, d, flags | 2);
}

// The display's size changed: every video that plays, is paused or finished on it, suspended ones included.
void ClipVideosToDisplay(displayarrayinfo *d) {
    for (videoinfo *v = VideoList; v; v = v->next)
        if (videoengineinfo *e = GetVideoEngine(v->player); e && e->display == d) UpdateVideoOutputLimit(e);
}

void StopVideosOfDisplay(vmstateinfo *vm, displayarrayinfo *d) {
    if (d) StopDisplayVideos(vm, d);
}

// A suspended video would keep the freed record as its display: it could then never be stopped or played
// again, and its stop at the end would reach into the freed record.
void StopVideosOfGoneDisplay(vmstateinfo *vm, displayarrayinfo *d) {
    ResumeVideos(d);
    StopDisplayVideos(vm, d);
}

const displayvideoopsinfo DisplayVideoOps = {
    VideoAreaMask, VideosOnDisplay, PointInVideos,       RescaleVideos,       SuspendVideos,
    ResumeVideos,  RedrawVideos,    ClipVideosToDisplay, StopVideosOfDisplay, StopVideosOfGoneDisplay};

}  // namespace

void InstallDisplayVideoOps() {
    SetDisplayVideoOps(&DisplayVideoOps);
}

void InstallVideoServices() {
    SetVideoStateKeeper(KeepStateOfPlayer);
    SetVideoLayerCopier(CopyVideoForLayers);
}

void FreeVideoLibrary(vmstateinfo *vm) {
    // Every thread ends before any player goes, suspended videos' included.
    for (videoinfo *v = VideoList; v; v = v->next)
        if (videoengineinfo *e = GetVideoEngine(v->player); e && v->state != VIDEOSTATE_STOPPED)
            StopVideoHandle(v->player, v->display, 1);
    while (VideoList)
        UnlinkAndFree(vm, VideoList);
    SetVideoStateKeeper(nullptr);
    SetVideoLayerCopier(nullptr);
    RemoveVideoLayers();
    SetSoundVideoOps(nullptr);
    SetDisplayVideoOps(nullptr);
    RemoveAttributeAnswer(OBJECTTYPE_VIDEO);
    FreeMutex(VideoListLock);
    VideoListLock = nullptr;
}

}  // namespace qv
