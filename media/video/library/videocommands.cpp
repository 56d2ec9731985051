// The script commands of the video library and its start-up.
#include <cstdio>
#include <cstring>

#include "display/library/displays.h"
#include "graphics/argbimage.h"
#include "graphics/codecs/pictureformat.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "images/brush.h"
#include "images/fills.h"
#include "images/outputselect.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/mutex.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "media/sound/library/soundlib.h"
#include "media/video/library/videolib.h"
#include "media/video/videoengine.h"
#include "records/display.h"

namespace qv {

// Turns script calls on videos into calls to the player and layer code, and starts the library up.
// Most commands check their arguments, find the record through VideoArg and act on it, returning
// either an error code or the number of values pushed. PlayVideo and DisplayVideoFrame also pass
// CheckVideoOutput first, while size and position changes go through ApplyVideoFrame so that a
// showing video follows at once. The forced driver name is shared state: ForceVideoDriver sets it
// and OpenVideo starts from it. InitVideoLibrary has to run before the commands, as it creates the
// list lock and registers them.
void InstallVideoServices();
void InstallVideoLayers();
int AddVideoAttributes();

namespace {

// As large as the loaders buffer in OpenVideo, so copying it there cannot cut it short.
char VideoDriverName[256] = "";

// The video named by argument n; the lookup's error goes back as the command's, so that an error
// handler sees it.
int32_t VideoArg(vmstateinfo *vm, int n, videoinfo **video) {
    qvidinfo id = GetObjectIDArg(vm, n);
    // Flag 0 leaves out FINDVIDEO_CLOSED, which the attribute lookup passes to reach closed videos
    // that layers keep.
    return FindVideo(&id, video, 0);
}

// The options "loader" and "adapter" of the table at n, when it is given.
void ReadVideoLoaderOptions(vmstateinfo *vm, int n, char *loaders, char *adapter) {
    // Without a table the buffers keep what the caller put in them, which is how defaults work.
    // Both must hold 256 bytes, the size passed below.
    if (GetStackTop(vm) < n) return;
    CheckTableArg(vm, n);
    GetTableFieldString(vm, n, "loader", loaders, 256, nullptr);
    GetTableFieldString(vm, n, "adapter", adapter, 256, nullptr);
}

// OpenVideo(id, file[, options])
int OpenVideo(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int isnil = 0;
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    char loaders[256], adapter[256] = "";
    // The forced driver goes in before the options are read, so that a "loader" option replaces it
    // for this one video.
    std::snprintf(loaders, sizeof loaders, "%s", VideoDriverName);
    ReadVideoLoaderOptions(vm, 3, loaders, adapter);
    videoinfo *v = nullptr;
    if (int32_t error = LoadVideoObject(vm, &id, isnil, file, loaders, adapter, 0, &v)) return error;
    // Only a script that passed no id of its own needs the new one back; otherwise the command
    // returns no values.
    return isnil ? PushObjectID(vm, &v->header.id) : 0;
}

// CloseVideo(id)
int CloseVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    // A command that plays or shows it runs the script code that got here.
    if (IsObjectHeld(vm, v)) return ERR_LOCKEDOBJ;
    CloseVideoObject(vm, v);
    return 0;
}

// The current output must be the display itself (or, with bgpicok, a BGPic selected in layer mode), and a
// display without layers must be able to show a video over its picture.
int32_t CheckVideoOutput(displayarrayinfo *d, bool bgpicok = false) {
    // Callers pass CurrentDisplay() unchecked, so this test is what makes their later use of the
    // display valid.
    if (!d) return ERR_WRONGUSAGE;
    if (!(bgpicok && d->outputkind == OUTPUT_BGPIC))
        if (int32_t error = CheckOutputIsDisplay(d)) return error;
    if (VideoRecording) return ERR_WRONGCMDRECVIDEO;
    if (!d->layers) {
        // A closed display without satellites has nowhere to show the video.
        if (d->state == DISPSTATE_CLOSED && !d->satellites) return ERR_WRONGUSAGE;
        // Without layers, a background picture that has a mask or alpha channel cannot have a
        // video over it.
        if (d->shownbgpic && (d->shownbgpic->basemask || d->shownbgpic->basealpha)) return ERR_VIDEOTRANS;
    }
    return 0;
}

// PlayVideo(id[, x, y, options])
int PlayVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    // The options' metamethods run script code.
    ObjectHold hold(vm, v);
    // Both stay 0 when the table or the field is absent. The hold above is what CloseVideo tests,
    // so a metamethod that tries to close this video gets ERR_LOCKEDOBJ and v stays valid.
    int32_t uselayer = 0, channel = 0;
    if (GetStackTop(vm) >= 4) {
        CheckTableArg(vm, 4);
        GetTableFieldInt(vm, 4, "uselayer", &uselayer, nullptr);
        GetTableFieldInt(vm, 4, "channel", &channel, nullptr);
    }
    // Read after the options, because their metamethods run script code that could change the
    // current display.
    displayarrayinfo *d = CurrentDisplay();
    if (int32_t error = CheckVideoOutput(d)) return error;
    if (uselayer) {
        if (!CheckAppletVersion(6, 0)) return ERR_OLDAPPLET;
        int32_t x = GetOptionalIntegerArg(vm, 2, 0), y = GetOptionalIntegerArg(vm, 3, 0);
        // The options are passed on as a stack index, with 0 for none. Script channels count from
        // 1: channel 1 becomes 0, and the default 0 becomes -1, the value a layer's play operation
        // also passes when no channel is chosen.
        return StartVideoLayerPlayback(vm, v, x, y, GetStackTop(vm) >= 4 ? 4 : 0, channel - 1, nullptr);
    }
    // A position counts only when both coordinates are given. PlayVideo(1) and PlayVideo(1, 10)
    // both have fewer than three arguments, so keep is 1 and the 10 is not read; PlayVideo(1, 10,
    // 20) plays at 10, 20.
    int32_t keep = GetStackTop(vm) < 3;
    int32_t x = keep ? 0 : CheckIntegerArg(vm, 2), y = keep ? 0 : CheckIntegerArg(vm, 3);
    return StartVideoPlayback(vm, v, x, y, keep, channel - 1);
}

// StopVideo(id)
int StopVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    return StopVideoPlayback(vm, v, 1);
}

// PauseVideo(id)
int PauseVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    return PauseVideoObject(v);
}

// ResumeVideo(id)
int ResumeVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    return ResumeVideoObject(v);
}

// SeekVideo(id, position)
int SeekVideo(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    return SeekVideoObject(v, CheckIntegerArg(vm, 2));
}

// IsVideo(file[, options])
int IsVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *file = GetFileNameArg(vm, 1, 0, nullptr);
    // Unlike in OpenVideo, the loader list does not start from VideoDriverName; only the options
    // fill it.
    char loaders[256] = "", adapter[256] = "";
    ReadVideoLoaderOptions(vm, 2, loaders, adapter);
    PushNumber(vm, ProbeVideoFile(file, loaders, adapter));
    return 1;
}

// After a change of place or size: the player follows while the video shows.
void ApplyVideoFrame(vmstateinfo *vm, videoinfo *v) {
    // A video that is not showing has nothing to move; its new values wait in the record.
    if (!IsVideoActive(v) || !v->display) return;
    // The placement has to be computed first, because the display coordinates passed to the player
    // in the next call depend on it.
    ComputeVideoPlacement(v->display, v);
    SetVideoHandleFrame(v->player, v->display, v->displayx, v->displayy, v->displaywidth, v->displayheight,
                        v->smooth);
    HideVideoSpriteEntry(v);
    if (GetVideoEngine(v->player)) RedrawDisplay(vm, v->display, 2);
}

// SetVideoSize(id, width, height[, smooth])
int SetVideoSize(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    // While a video plays into a layer its size belongs to the layer, so the call is refused.
    if (v->uselayer) return ERR_VIDLAYERFUNC;
    // Percentages refer to the source size, not the current one, so repeated calls do not add up:
    // 50% of a 640 wide source is 320 each time.
    int32_t width = int32_t(GetNumberOrPercentArg(vm, 2, v->sourcewidth, 1, nullptr));
    int32_t height = int32_t(GetNumberOrPercentArg(vm, 3, v->sourceheight, 1, nullptr));
    int32_t smooth = GetOptionalIntegerArg(vm, 4, 0);
    // This may rewrite either size, so the test for positive dimensions has to follow it.
    if (int32_t error = ApplyKeepAspectRatio(v->sourcewidth, v->sourceheight, &width, &height)) return error;
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    // Nothing changed, so the player update and the redraw are spared.
    if (width == v->width && height == v->height && smooth == v->smooth) return 0;
    v->width = width;
    v->height = height;
    v->smooth = smooth;
    ApplyVideoFrame(vm, v);
    return 0;
}

// SetVideoPosition(id, x, y)
int SetVideoPosition(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    if (v->uselayer) return ERR_VIDLAYERFUNC;
    // A video already on a display is placed relative to that one, even if another display is
    // current now.
    displayarrayinfo *d = v->display ? v->display : CurrentDisplay();
    int32_t cw = d ? d->width : 0, ch = d ? d->height : 0;
    // Special coordinates are resolved with the scaled width, not the source width, and stored as
    // the result. A later SetVideoSize therefore does not work them out again.
    v->x = ResolveSpecialX(CheckIntegerArg(vm, 2), v->width, cw, 0.0);
    v->y = ResolveSpecialY(CheckIntegerArg(vm, 3), v->height, ch, 0.0);
    ApplyVideoFrame(vm, v);
    return 0;
}

// SetVideoVolume(id, volume)
int SetVideoVolume(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    // Percentages are taken of 64, so 50% gives 32.
    ApplyVideoVolume(v, int32_t(GetNumberOrPercentArg(vm, 2, 64, 0, nullptr)));
    return 0;
}

// GetVideoFrame(brush, position, video[, mode, frames])
int GetVideoFrame(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    qvidinfo brush = ReadNewId(vm, 1);
    int32_t position = CheckIntegerArg(vm, 2);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 3, &v)) return error;
    int32_t mode = GetOptionalIntegerArg(vm, 4, 0), frames = GetOptionalIntegerArg(vm, 5, 15);
    // The grab below works on the video's own player, so paused and finished videos are refused as
    // well as playing ones.
    if (v->state != VIDEOSTATE_STOPPED) return ERR_FGRABVIDSTATE;
    if (v->uselayer || IsObjectUsedByLayer(OBJECTTYPE_VIDEO, &v->header.id, nullptr, nullptr, nullptr))
        return ERR_WRONGUSAGE;
    if (mode == 1) {
        if (!v->seekable) return ERR_SEEKFORMAT;
        // In mode 1 the position is a time and the end is exclusive: with a duration of 5000, 4999
        // is accepted and 5000 gives ERR_SEEKRANGE.
        if (position < 0 || position >= v->duration) return ERR_SEEKRANGE;
    } else if (mode == 0) {
        if (position < 1) return ERR_VIDEOFRAME;
        // Scripts count frames from 1 and the player from 0, so frame 1 is grabbed as 0.
        position--;
    } else {
        return ERR_WRONGUSAGE;
    }
    // No handle means the script chose a number, so a brush that already has it makes way. The
    // mode and position were checked above, so a wrong one leaves that brush alone.
    if (!brush.handle) {
        if (int32_t error = DeleteBrush(vm, &brush, 0)) return error;
    }
    uint32_t *pixels = nullptr;
    int32_t width, height, stride;
    if (int32_t error =
            GrabVideoFrame(v->player, position, mode, frames, 0, &pixels, &width, &height, &stride))
        return error;
    bitmapinfo *bitmap = nullptr;
    // The stride counts 32-bit pixels and the call wants bytes: a stride of 640 is passed as 2560.
    if (int32_t error =
            CreateBitMapFromARGB(pixels, -1, width, height, stride * 4, 0, &bitmap, nullptr, nullptr))
        return error;
    if (int32_t error = AddBrush(&brush, BRUSHKIND_RASTER, width, height, width, 0, nullptr, bitmap, -1,
                                 nullptr, nullptr, nullptr, nullptr)) {
        // The bitmap belongs to the brush only once AddBrush succeeds; until then it has to be
        // freed here.
        FreePixelBitMap(bitmap);
        return error;
    }
    return PushNewId(vm, brush);
}

// IsVideoPlaying(id)
int IsVideoPlaying(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    // Only the playing state gives 1; a paused or finished video gives 0.
    PushNumber(vm, v->state == VIDEOSTATE_PLAYING ? 1 : 0);
    return 1;
}

// ForceVideoMode(): no display modes are switched for videos here.
int ForceVideoMode(vmstateinfo *) {
    return ERR_UNSUPPORTEDFEAT;
}

// ForceVideoDriver(driver)
int ForceVideoDriver(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    // The choice affects later OpenVideo calls, since a record keeps the loader it was opened
    // with. An unknown number leaves the previous choice in force.
    switch (CheckIntegerArg(vm, 1)) {
        case 0:  // VIDDRV_OS: the platform back end only
            std::snprintf(VideoDriverName, sizeof VideoDriverName, "native");
            break;
        case 1:  // VIDDRV_QUARVELLE: the portable engine only
            std::snprintf(VideoDriverName, sizeof VideoDriverName, "inbuilt|plugin");
            break;
        default:
            break;
    }
    return 0;
}

// DumpVideo(id[, x, y, prefix, format])
int DumpVideo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 5, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    displayarrayinfo *d = CurrentDisplay();
    int32_t cw = d ? d->width : 0, ch = d ? d->height : 0;
    int32_t x = ResolveSpecialX(GetOptionalIntegerArg(vm, 2, 0), v->width, cw, 0.0);
    int32_t y = ResolveSpecialY(GetOptionalIntegerArg(vm, 3, 0), v->height, ch, 0.0);
    const char *prefix = GetStackTop(vm) >= 4 ? GetFileNameArg(vm, 4, 0, nullptr) : nullptr;
    int32_t format = GetOptionalIntegerArg(vm, 5, IMGFMT_BMP);
    // Indexed by the format number, so the order must follow the formats: 1 is "png" and 2 is
    // "jpg".
    static const char *const extensions[] = {"bmp", "png", "jpg", "gif", "iff"};
    // The range test has to come before the table is indexed in the next line.
    if (format < 0 || format > 4 || v->state != VIDEOSTATE_STOPPED) return ERR_WRONGUSAGE;
    return DumpVideoObject(vm, v->player, d, x, y, prefix, format, extensions[format]);
}

// DisplayVideoFrame(id, x, y, time[, options])
int DisplayVideoFrame(vmstateinfo *vm) {
    CheckArgs(vm, 4, 5, 0, 0);
    videoinfo *v = nullptr;
    if (int32_t error = VideoArg(vm, 1, &v)) return error;
    // The options' metamethods run script code.
    ObjectHold hold(vm, v);
    // May be null here; the output check that follows rejects that.
    displayarrayinfo *d = CurrentDisplay();
    // The frame layer may go into a BGPic selected in layer mode.
    if (int32_t error = CheckVideoOutput(d, true)) return error;
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3), time = CheckIntegerArg(vm, 4);
    return ShowVideoFrameAsLayer(vm, v, x, y, time, GetStackTop(vm) >= 5 ? 5 : 0);
}

// Registration gets no count, so the null row has to stay last.
const commandinfo VIDEO_COMMANDS[] = {
    {"OpenVideo", OpenVideo},
    {"CloseVideo", CloseVideo},
    {"PlayVideo", PlayVideo},
    {"StopVideo", StopVideo},
    {"PauseVideo", PauseVideo},
    {"ResumeVideo", ResumeVideo},
    {"SeekVideo", SeekVideo},
    {"IsVideo", IsVideo},
    {"SetVideoSize", SetVideoSize},
    {"SetVideoPosition", SetVideoPosition},
    {"SetVideoVolume", SetVideoVolume},
    {"GetVideoFrame", GetVideoFrame},
    {"IsVideoPlaying", IsVideoPlaying},
    {"ForceVideoMode", ForceVideoMode},
    {"ForceVideoDriver", ForceVideoDriver},
    {"DumpVideo", DumpVideo},
    {"DisplayVideoFrame", DisplayVideoFrame},
    {nullptr, nullptr},
};

// The sound library knows displays only as untyped pointers, hence the cast.
void SoundStopsDisplayVideos(vmstateinfo *vm, void *display) {
    StopDisplayVideos(vm, static_cast<displayarrayinfo *>(display));
}
void SoundSetsVideoVolume(const qvidinfo *id, int32_t volume, int32_t) {
    videoinfo *v = nullptr;
    // There is no way to report an error from here, so an id that names no open video is ignored.
    if (FindVideo(id, &v, 0) == 0) ApplyVideoVolume(v, volume);
}
constexpr soundvideoopsinfo VideoSoundOps = {SoundStopsDisplayVideos, StopVideoById, SoundSetsVideoVolume};

}  // namespace

const char *GetVideoDriverName() {
    // This is the live buffer, not a copy: a later ForceVideoDriver changes the text behind a
    // pointer already handed out.
    return VideoDriverName;
}

int InitVideoLibrary(vmstateinfo *vm) {
    VideoDriverName[0] = 0;
    // An existing lock is kept, so running start-up again does not replace a mutex that may be in
    // use.
    if (!VideoListLock) VideoListLock = CreateMutex();
    if (!VideoListLock) return ERR_SEMAPHORE;
    RegisterCommands(vm, nullptr, VIDEO_COMMANDS, 0);
    if (RegisterCommandTable(VIDEO_COMMANDS, "video")) return ERR_MEM;
    // The address of the list head is registered, not its present value, so videos added later are
    // reached too.
    if (RegisterObjectList(reinterpret_cast<void **>(&VideoList))) return ERR_MEM;
    if (int error = AddVideoAttributes()) return error;
    // The steps that can fail are done, so a failed start-up returns before any of these hooks is
    // installed.
    InstallVideoServices();
    InstallVideoLayers();
    SetSoundVideoOps(&VideoSoundOps);
    InstallDisplayVideoOps();
    return 0;
}

}  // namespace qv
