// Anim playback: the frames shown one after another at a speed, a number of times, straight onto the
// display over a saved background or through one anim layer, run to its end or advanced frame by frame as
// an asynchronous drawing object. Time is read from the frame clock, so tests need not sleep.
#include "media/anim/animplayback.h"

#include "display/events/eventlib.h"
#include "display/records.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "scene/layerstack.h"

namespace qv {

namespace {

struct animplaybackinfo {
    vmstateinfo *vm;
    animinfo *anim;
    qvidinfo id;
    bitmapinfo *background;           // layers off: what lay under the anim
    qvLayer *layer;                   // layers on, asynchronous
    int32_t layerindex;               // layers on: 1-based position of the layer when it was inserted
    int32_t x, y;                     // where the frames go
    int32_t bx, by, bwidth, bheight;  // the saved background's rectangle on the output
    int32_t speed;                    // milliseconds per frame, or DEFAULTSPEED
    int32_t times;                    // loops, 0 endless
    int32_t frame, loop;              // next frame (1-based), current loop
    qvos_timeval timer;
    int32_t async;
    int32_t optindex;  // the display options' argument while the command runs
    int32_t optref;    // asynchronous: the options table kept in the registry, or -1
};

constexpr int32_t DEFAULTSPEED = -4;

// Milliseconds per frame for a speed: a tick count (the named speeds are counts too) of 20 ms each, or
// DEFAULTSPEED for the frames' own delays.
int32_t SpeedMilliseconds(int32_t speed) {
    switch (speed) {
        case DEFAULTSPEED:
            return DEFAULTSPEED;
        case -3:  // SLOWSPEED
            return 8 * 20;
        case -1:  // NORMALSPEED
            return 3 * 20;
        default:
            return speed < 0 ? 0 : speed * 20;
    }
}

int32_t ElapsedMilliseconds(const qvos_timeval &since) {
    qvos_timeval now;
    FrameClockNow(&now);
    if (CompareTimeVal(&now, &since) < 0) return 0;
    SubTimeVal(&now, &since);
    return int32_t(now.seconds * 1000 + now.microseconds / 1000);
}

// The rectangle of the output under the anim (whole: all of the output), cut to the output; an anim wholly
// off the output is ERR_WRONGUSAGE.
int32_t GrabAnimBackground(animplaybackinfo *job, int32_t whole) {
    bgpicinfo *output = CurrentOutput();
    if (!output || !output->bitmap) return ERR_WRONGUSAGE;
    int64_t x = job->x, y = job->y, w = job->anim->width, h = job->anim->height;
    if (x + w <= 0 || y + h <= 0) return ERR_WRONGUSAGE;
    if (whole) x = y = 0, w = output->width, h = output->height;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > output->width) w = output->width - x;
    if (y + h > output->height) h = output->height - y;
    if (w <= 0 || h <= 0) return ERR_WRONGUSAGE;
    FreePixelBitMap(job->background);
    job->background = AllocPixelBitMap(int32_t(w), int32_t(h), 0, nullptr);
    if (!job->background) return ERR_BITMAP;
    BlitBitMap(output->bitmap, int32_t(x), int32_t(y), job->background, 0, 0, int32_t(w), int32_t(h));
    job->bx = int32_t(x), job->by = int32_t(y), job->bwidth = int32_t(w), job->bheight = int32_t(h);
    return 0;
}

void FreeAnimPlayback(void *data, int32_t) {
    auto *job = static_cast<animplaybackinfo *>(data);
    ReleaseReference(job->vm, VM_REGISTRY_INDEX, job->optref);
    job->anim->lockcount--;
    FreePixelBitMap(job->background);
    FreeMemory(job);
}

int PlayAnimStep(void *data, int32_t *done) {
    auto *job = static_cast<animplaybackinfo *>(data);
    *done = 0;
    if (job->async) {
        // Not yet due: nothing is drawn.
        qvos_timeval now;
        FrameClockNow(&now);
        if (CompareTimeVal(&now, &job->timer) < 0) return 0;
        job->timer = now;
    }
    vmstateinfo *vm = job->vm;
    int32_t error = 0;
    if (job->background) {
        // The background first, so that masked frames leave no trail.
        SafeBlt(vm, job->background, 0, 0, nullptr, job->bx, job->by, job->bwidth, job->bheight, job->bwidth,
                job->bheight, 0, 0, 0, nullptr, nullptr, nullptr);
        // An asynchronous frame is drawn from another command: its options table comes from the registry.
        int32_t optindex = job->optindex;
        const int top = GetStackTop(vm);
        if (job->async) {
            optindex = 0;
            if (job->optref >= 0) {
                GetTableIndexRaw(vm, VM_REGISTRY_INDEX, job->optref);
                optindex = GetStackTop(vm);
            }
        }
        error = DisplayObject(vm, SHOW_ANIM, &job->id, nullptr, job->frame - 1, 0, 0, job->x, job->y, 0, 0, 0,
                              optindex, 0);
        SetStackTop(vm, top);
    } else {
        qvLayer *layer = job->async ? job->layer : GetLayerByIndex(CurrentOutput(), job->layerindex);
        error = layer ? SetLayerXYFrame(vm, layer, 100000, 100000, job->frame, 0) : ERR_LAYERRANGE;
    }
    if (error) return error;
    const int32_t delay =
        job->speed == DEFAULTSPEED ? GetAnimFrameDelay(job->anim, job->frame - 1) : job->speed;
    if (job->async) {
        const qvos_timeval add{uint32_t(delay / 1000), uint32_t(delay % 1000) * 1000};
        AddTimeVal(&job->timer, &add);
    } else if (delay > 0) {
        // The time spent drawing counts towards the delay.
        const int32_t left = delay - ElapsedMilliseconds(job->timer);
        if (left > 0) FrameClockSleep(left);
        FrameClockNow(&job->timer);
    }
    if (++job->frame > job->anim->framecount) {
        if (job->loop == job->times) {
            *done = 1;
            return 0;
        }
        job->frame = 1;
        job->loop++;
    }
    return 0;
}

intptr_t AnimPlaybackQuery(int32_t message, void *argument, void *data) {
    auto *job = static_cast<animplaybackinfo *>(data);
    if (message == ADQ_DRAWNOBJECT) {
        *static_cast<qvLayer **>(argument) = job->layer;
    } else if (message == 0 && argument && argument == job->layer) {
        // The layer is replaced: the replacement stands where the old one's second link points.
        job->layer = static_cast<qvLayer *>(argument)->prev;
    }
    return 0;
}

}  // namespace

int32_t RunAnimPlayback(vmstateinfo *vm, const qvidinfo *id, const animplayoptionsinfo &o) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    if (display->swdoublebuffer || display->hwdoublebuffer) return ERR_ENDDOUBLEBUFFER;
    if (int32_t error = CheckOutputIsDisplay(display)) return error;
    animinfo *anim = nullptr;
    if (int32_t error = FindAnim(vm, id, &anim, 0)) return error;
    auto *job = static_cast<animplaybackinfo *>(AllocateMemory(sizeof(animplaybackinfo), 1));
    if (!job) return ERR_MEM;
    *job = {vm,
            anim,
            anim->header.id,
            nullptr,
            nullptr,
            0,
            o.x,
            o.y,
            0,
            0,
            0,
            0,
            SpeedMilliseconds(o.speed),
            o.times,
            1,
            1,
            {},
            o.async,
            o.optindex,
            -1};
    anim->lockcount++;
    int32_t error = 0;
    if (display->layers) {
        error = DisplayObject(vm, SHOW_ANIM, &job->id, nullptr, 0, 0, 0, o.x, o.y, 0, 0, 0, o.optindex, 0);
        if (!error) {
            job->layer = CurrentOutput()->layers.last;
            job->layerindex = CountLayers(CurrentOutput());
        }
    } else {
        // Symbolic positions are placed once; with display options (which may turn, scale or anchor the
        // frames) the whole output is kept, so that no frame leaves a trail.
        job->x = ResolveSpecialX(o.x, anim->width, 0, 0), job->y = ResolveSpecialY(o.y, anim->height, 0, 0);
        error = GrabAnimBackground(job, o.optindex != 0);
    }
    if (error) {
        FreeAnimPlayback(job, 0);
        return error;
    }
    FrameClockNow(&job->timer);
    if (o.async) {
        if (job->background && o.optindex) {
            PushStackValue(vm, o.optindex);
            job->optref = CreateReference(vm, VM_REGISTRY_INDEX);
        }
        asyncdrawinfo *object = nullptr;
        if ((error = AddAsyncDraw(ADF_ANIM, PlayAnimStep, nullptr, nullptr, FreeAnimPlayback,
                                  AnimPlaybackQuery, job, &object))) {
            FreeAnimPlayback(job, 0);
            return error;
        }
        PushLightUserData(vm, object->header.id.handle);
        return 1;
    }
    for (int32_t done = 0;;) {
        int code = 0;
        if (ProcessPendingEvents(vm, 0, &code)) {
            error = code;
            break;
        }
        if ((error = PlayAnimStep(job, &done))) break;
        WaitCurrentDisplayRefresh(vm, 0);
        if (done) break;
    }
    FreeAnimPlayback(job, 0);
    return error;
}

}  // namespace qv
