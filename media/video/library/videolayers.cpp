// Videos shown as layers: played into a layer ("uselayer", PlayLayer), one frame shown as a layer
// (DisplayVideoFrame, InsertLayer of a video), and the layer commands' video operations. A video that is
// already playing or shown by a layer is opened again as an anonymous clone, so one video object can be
// shown by several layers.
#include "scene/library/videolayers.h"

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "images/displayobject.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/vm/api.h"
#include "media/video/library/videolib.h"
#include "media/video/videoengine.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layervideo.h"
#include "scene/library/layersinternal.h"

namespace qv {

namespace {

int UsedByLayer(const videoinfo *v) {
    return IsObjectUsedByLayer(OBJECTTYPE_VIDEO, &v->header.id, nullptr, nullptr, nullptr);
}

int IsPlatform(const videoinfo *v) {
    return v->loader == reinterpret_cast<const void *>(uintptr_t(1));
}

// The video itself, or a clone when it already plays or a layer shows it.
int32_t VideoForNewLayer(vmstateinfo *vm, videoinfo *v, videoinfo **out) {
    *out = v;
    if (!IsVideoInUse(v) && !UsedByLayer(v)) return 0;
    qvidinfo none{0, nullptr};
    return LoadVideoObject(vm, &none, 1, v->filename, VideoLoaderName(v->loader), v->adapter, 1, out);
}

// A call that fails lets go of the clone it made for the new layer, unless a layer came to show it.
int32_t DropClone(vmstateinfo *vm, const videoinfo *original, videoinfo *v, int32_t error) {
    if (v != original && !UsedByLayer(v)) FreeVideo(vm, v);
    return error;
}

// The newest layer of the current stack that shows the video and that no video code has claimed yet.
qvLayer *ClaimNewLayer(videoinfo *v) {
    bgpicinfo *bgpic = CurrentOutput();
    qvLayer *found = nullptr;
    for (qvLayer *l = bgpic ? bgpic->layers.first : nullptr; l; l = l->next)
        if (l->type == LAYER_VIDEO && !l->video && l->id.number == v->header.id.number &&
            l->id.handle == v->header.id.handle)
            found = l;
    if (found) found->video = v;
    return found;
}

// The video a layer shows: by its record, else by the layer's id.
videoinfo *VideoOfLayer(qvLayer *layer) {
    for (videoinfo *v = VideoList; v; v = v->next)
        if (layer->video == v) return v;
    videoinfo *v = nullptr;
    return FindVideo(&layer->id, &v, FINDVIDEO_CLOSED) == 0 ? v : nullptr;
}

int32_t PlayInto(vmstateinfo *vm, videoinfo *v, displayarrayinfo *d, qvLayer *layer, int32_t channel) {
    v->state = VIDEOSTATE_PLAYING;
    v->display = d;
    v->uselayer = 1;
    int32_t error = PlayVideoHandle(vm, v->player, &v->header.id, d, 0, 0, v->width, v->height, v->volume,
                                    v->smooth, channel, layer);
    if (error) {
        StopVideoHandle(v->player, d, 1);
        v->state = VIDEOSTATE_STOPPED;
        v->display = nullptr;
        v->uselayer = 0;
    }
    return error;
}

// Whether the video a VIDEO layer shows plays (an effect on such a layer runs asynchronously).
bool LayerVideoPlays(const qvLayer *layer) {
    if (layer->type != LAYER_VIDEO) return false;
    videoinfo *v = VideoOfLayer(const_cast<qvLayer *>(layer));
    return v && v->state == VIDEOSTATE_PLAYING;
}

// The layer stack drops a video layer: its video stops and lets go of the layer.
void StopVideoOfLayer(vmstateinfo *vm, qvLayer *layer) {
    videoinfo *v = VideoOfLayer(layer);
    if (!v) return;
    if (IsVideoActive(v)) StopVideoPlayback(vm, v, 0);
    SetVideoLayerTarget(v->player, nullptr);
}

// A frame layer that needs no transform is put on screen here at once, over the frame's anchored
// rectangle; the layer system draws every other.
void ShowFrameLayer(vmstateinfo *vm, displayarrayinfo *d, qvLayer *layer, bitmapinfo *frame,
                    const transforminfo &T, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!layer || layer->hidden || !IsIdentityMatrix(&T.matrix)) return;
    bgpicinfo *output = CurrentOutput();
    if (d->outputkind == OUTPUT_BGPIC) {
        // Drawing into the shown BGPic selected in layer mode: its layer shows when the selection ends.
        if (output == d->shownbgpic) AddLayerDirtyRect(vm, &d->dirty, layer, nullptr);
        return;
    }
    if (d->layerscaled && d->scaledwidth > 0 && d->scaledheight > 0 && (d->scalex != 1 || d->scaley != 1))
        return;
    x -= int32_t(width * T.anchorx);
    y -= int32_t(height * T.anchory);
    if (d->swdoublebuffer && !d->hwdoublebuffer) AddDisplayDirtyRect(d, x, y, width, height);
    SafeBlt(vm, frame, 0, 0, nullptr, x, y, width, height, width, height, output->width, output->height,
            SAFEBLT_DISPLAYFIRST | SAFEBLT_RECOMPOSE | SAFEBLT_HARDWAREBUFFER, nullptr, nullptr,
            output->clipregion);
}

// The frame at time (ms) of the video as a new layer at x, y, placed at the frame's own size with the
// options at optindex (without them: the stack position and the hidden flag).
int32_t InsertFrameLayer(vmstateinfo *vm, videoinfo *v, int32_t x, int32_t y, int32_t time, int32_t optindex,
                         int32_t position, int32_t hidden) {
    displayarrayinfo *d = CurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    if (!d->layers) return ERR_NOLAYERS;
    if (IsPlatform(v)) return ERR_VIDEOLAYERDRV;
    if (time != 0 && !v->seekable) return ERR_SEEKFORMAT;
    if (time != 0 && !IsSeekInRange(v, time)) return ERR_SEEKRANGE;
    // The options come first: a table that raises leaves nothing behind.
    transforminfo T;
    displayoptionsinfo O;
    if (optindex && GetStackTop(vm) >= optindex) {
        if (int error = ReadDisplayOptions(vm, optindex, v->sourcewidth, v->sourceheight, v->sourcewidth,
                                           v->sourceheight, 0, &T, &O, DISPOPT_DEFAULTS | DISPOPT_NEEDTABLE))
            return error;
    } else {
        InitDisplayOptions(&T, &O, v->sourcewidth, v->sourceheight, 0, DISPOPT_DEFAULTS);
        O.hidden = hidden;
    }
    if (v->state == VIDEOSTATE_FINISHED) StopVideoPlayback(vm, v, !v->uselayer);
    videoinfo *const original = v;
    const int32_t uselayer = v->uselayer;
    if (int32_t error = VideoForNewLayer(vm, v, &v)) return error;
    // A failure leaves the video as it was, so that it can still play without layers.
    auto fail = [&](int32_t error) {
        if (v == original) v->uselayer = uselayer;
        return DropClone(vm, original, v, error);
    };
    v->state = VIDEOSTATE_STOPPED;
    v->uselayer = 1;
    uint32_t *pixels;
    int32_t width, height, stride;
    if (int32_t error = GrabVideoFrame(v->player, time, 1, 15, 1, &pixels, &width, &height, &stride))
        return fail(error);
    bitmapinfo *bitmap = nullptr;
    if (int32_t error =
            CreateBitMapFromARGB(pixels, -1, width, height, stride * 4, 0, &bitmap, nullptr, nullptr))
        return fail(error);
    x = ResolveSpecialX(x, width, 0, T.anchorx);
    y = ResolveSpecialY(y, height, 0, T.anchory);
    if (int32_t error = InsertObjectLayer(vm, LAYER_VIDEO, &v->header.id, 0, 0, 0, x, y, width, height, &T,
                                          &O, bitmap, nullptr, nullptr, position, ADDLAYER_CALLERDRAWS))
        return fail(error);
    qvLayer *layer = ClaimNewLayer(v);
    // A seek of the stopped layer draws into the layer.
    if (layer) SetVideoLayerTarget(v->player, layer);
    ShowFrameLayer(vm, d, layer, layer ? layer->base->bitmap : nullptr, T, x, y, width, height);
    return 0;
}

int32_t InsertVideoLayerOp(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t position,
                           int32_t hidden) {
    videoinfo *v = nullptr;
    if (int32_t error = FindVideo(id, &v, 0)) return error;
    return InsertFrameLayer(vm, v, x, y, 0, 0, position, hidden);
}

int32_t VideoLayerOp(vmstateinfo *vm, qvLayer *layer, int32_t operation, int32_t value) {
    videoinfo *v = VideoOfLayer(layer);
    if (!v) return ERR_FINDVIDEO;
    switch (operation) {
        case VIDEOLAYER_PLAY:
            return StartVideoLayerPlayback(vm, v, 0, 0, 0, -1, layer);
        case VIDEOLAYER_STOP: {
            int32_t error = StopVideoPlayback(vm, v, 0);
            SetVideoLayerTarget(v->player, error ? nullptr : layer);
            return error;
        }
        case VIDEOLAYER_PAUSE:
            return PauseVideoObject(v);
        case VIDEOLAYER_RESUME:
            return ResumeVideoObject(v);
        case VIDEOLAYER_SEEK:
            return SeekVideoObject(v, value);
        case VIDEOLAYER_VOLUME:
            ApplyVideoVolume(v, value);
            return 0;
        default:
            return ERR_WRONGUSAGE;
    }
}

int VideoLayerAttributeOp(vmstateinfo *vm, qvLayer *layer, int32_t attribute) {
    videoinfo *v = VideoOfLayer(layer);
    return v ? AnswerVideoAttribute(vm, v, attribute) : ERR_FINDVIDEO;
}

const videolayeropsinfo LayerOps = {InsertVideoLayerOp, VideoLayerOp, VideoLayerAttributeOp};
const layerobjectopsinfo LayerObjectOps = {nullptr, FreePendingVideos};

}  // namespace

int32_t StartVideoLayerPlayback(vmstateinfo *vm, videoinfo *v, int32_t x, int32_t y, int32_t optindex,
                                int32_t channel, qvLayer *layer) {
    displayarrayinfo *d = CurrentDisplay();
    if (!d) return ERR_WRONGUSAGE;
    if (!d->layers) return ERR_NOLAYERS;
    if (IsPlatform(v)) return ERR_VIDEOLAYERDRV;
    if (v->state == VIDEOSTATE_FINISHED) StopVideoPlayback(vm, v, !v->uselayer);
    if (layer) {
        if (v->state == VIDEOSTATE_PLAYING) return ERR_VIDPLAYING;
        if (v->state == VIDEOSTATE_PAUSED) return ERR_VIDPAUSED;
        return PlayInto(vm, v, d, layer, channel);
    }
    videoinfo *const original = v;
    if (int32_t error = VideoForNewLayer(vm, v, &v)) return error;
    // The layer's options run script code: a clone that no layer shows yet is not freed under us.
    ObjectHold hold(vm, v);
    // The layer shows black until the first frame comes.
    bitmapinfo *first = AllocPixelBitMap(v->width, v->height, 0, nullptr);
    if (!first) return DropClone(vm, original, v, ERR_BITMAP);
    FillBitMapRect(first, 0, 0, v->width, v->height, 0);
    v->uselayer = 1;
    if (int32_t error = DisplayObject(vm, SHOW_VIDEO, &v->header.id, first, 0, 0, 0, x, y, 0, 0, 0, optindex,
                                      SHOW_FREEDOK)) {
        v->uselayer = 0;
        return DropClone(vm, original, v, error);
    }
    qvLayer *made = ClaimNewLayer(v);
    if (!made) {
        v->uselayer = 0;
        return DropClone(vm, original, v, ERR_WRONGUSAGE);
    }
    return PlayInto(vm, v, d, made, channel);
}

int32_t ShowVideoFrameAsLayer(vmstateinfo *vm, videoinfo *v, int32_t x, int32_t y, int32_t time,
                              int32_t optindex) {
    return InsertFrameLayer(vm, v, x, y, time, optindex, -1, 0);
}

void InstallVideoLayers() {
    SetVideoLayerOps(&LayerOps);
    SetVideoLayerStopper(StopVideoOfLayer);
    SetVideoLayerPlayingQuery(LayerVideoPlays);
    RegisterLayerObjectOps(LAYER_VIDEO, &LayerObjectOps);
}

void RemoveVideoLayers() {
    SetVideoLayerOps(nullptr);
    SetVideoLayerStopper(nullptr);
    SetVideoLayerPlayingQuery(nullptr);
    RegisterLayerObjectOps(LAYER_VIDEO, nullptr);
}

}  // namespace qv
