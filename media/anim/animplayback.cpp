// Anim playback: the frames shown one after another at a speed, a number of times, straight onto the
// display over a saved background or through one anim layer, run to its end or advanced frame by frame as
// an asynchronous drawing object. Time is read from the frame clock, so tests need not sleep.
#include "media/anim/animplayback.h"

#include <algorithm>

#include "display/events/eventlib.h"
#include "display/events/platformpump.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/coordinates.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "images/showeffects.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/api.h"
#include "records/display.h"
#include "scene/layerstack.h"

namespace qv {

namespace {

struct animplaybackinfo {
    vmstateinfo *vm;
    animinfo *anim;
    qvidinfo id;
    // Layers off: what lay under the anim, and where masked frames are composed over a copy of it.
    bitmapinfo *work, *background;
    qvLayer *layer;                       // layers on, asynchronous
    int32_t layerindex;                   // layers on: 1-based position of the layer when it was inserted
    int32_t x, y;                         // the clipped rectangle's place on the output
    int32_t clippedwidth, clippedheight;  // its size
    int32_t drawx, drawy;                 // the frame's top-left corner before any transform
    int32_t speed;                        // milliseconds per frame, or DEFAULTSPEED
    int32_t times;                        // loops, 0 endless
    int32_t frame, loop;                  // next frame (1-based), current loop
    qvos_timeval timer;
    int32_t async;
    transforminfo transform;            // layers off: the display options' transform, about its anchor
    int32_t transformed;                // the transform is not the identity
    int32_t outputwidth, outputheight;  // the output's size when the background was grabbed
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

void FreePlaybackBitmaps(animplaybackinfo *job) {
    FreePixelBitMap(job->work);
    FreePixelBitMap(job->background);
    job->work = job->background = nullptr;
}

// Saves the output under the rectangle where frames are drawn, cut to the output. A rectangle that starts
// left of or above the output is shortened: an anim wholly off the left or top edge is ERR_WRONGUSAGE, one
// with nothing on the output otherwise ERR_BITMAP.
int32_t GrabAnimBackground(animplaybackinfo *job, int32_t x, int32_t y, int32_t width, int32_t height) {
    FreePlaybackBitmaps(job);
    // What the display shows without layers is in its display bitmap, drawn over the BGPic.
    const bgpicinfo *output = CurrentOutput();
    const displayarrayinfo *display = CurrentDisplay();
    if (!output) return ERR_WRONGUSAGE;
    bitmapinfo *buffer = display && display->displaybitmap ? display->displaybitmap : output->bitmap;
    if (!buffer) return ERR_WRONGUSAGE;
    int64_t w = width, h = height;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (w <= 0 || h <= 0) return ERR_WRONGUSAGE;
    if (x + w > output->width) w = output->width - int64_t(x);
    if (y + h > output->height) h = output->height - int64_t(y);
    if (w <= 0 || h <= 0) return ERR_BITMAP;
    job->background = AllocPixelBitMap(int32_t(w), int32_t(h), 0, nullptr);
    job->work = AllocPixelBitMap(int32_t(w), int32_t(h), 0, nullptr);
    if (!job->background || !job->work) {
        FreePlaybackBitmaps(job);
        return ERR_BITMAP;
    }
    BlitBitMap(buffer, x, y, job->background, 0, 0, int32_t(w), int32_t(h));
    job->x = x, job->y = y, job->clippedwidth = int32_t(w), job->clippedheight = int32_t(h);
    job->outputwidth = output->width, job->outputheight = output->height;
    return 0;
}

// The rectangle a frame covers on the output: the box of the transformed frame, or the frame at its place.
void GetDrawRect(const animplaybackinfo *job, int32_t *x, int32_t *y, int32_t *width, int32_t *height) {
    const animinfo *a = job->anim;
    *x = job->drawx, *y = job->drawy, *width = a->sourcewidth, *height = a->sourceheight;
    if (!job->transformed) return;
    const transforminfo &T = job->transform;
    TransformedCorner(&T.matrix, job->drawx, job->drawy, a->sourcewidth, a->sourceheight, T.anchorx,
                      T.anchory, x, y);
    if (GetScaledSize(&T, a->sourcewidth, a->sourceheight, width, height)) *width = *height = 0;
    *width = std::max(*width, 1), *height = std::max(*height, 1);
}

int32_t GrabAtDrawRect(animplaybackinfo *job) {
    int32_t x, y, width, height;
    GetDrawRect(job, &x, &y, &width, &height);
    return GrabAnimBackground(job, x, y, width, height);
}

void FreeAnimPlayback(void *data, int32_t) {
    auto *job = static_cast<animplaybackinfo *>(data);
    job->anim->lockcount--;
    FreePlaybackBitmaps(job);
    FreeMemory(job);
}

// Layers off: the frame onto the display, a masked one composed over the saved background first so that
// the display never shows half a frame and no trail remains.
int32_t DrawPlaybackFrame(animplaybackinfo *job) {
    // No display to draw on (a callback closed it): nothing is shown.
    if (!CurrentOutput()) return 0;
    animinfo *a = job->anim;
    bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t owned = 0;
    if (int32_t error = FetchAnimFrame(a, job->frame - 1, &image, &mask, &alpha, &owned, 1)) return error;
    int32_t fx = job->drawx, fy = job->drawy, fw = a->sourcewidth, fh = a->sourceheight;
    if (job->transformed) {
        const transforminfo &T = job->transform;
        bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
        const int32_t error =
            TransformBitmaps(0, nullptr, image, mask, alpha, 0, 0, job->drawx, job->drawy, fw, fh, T.anchorx,
                             T.anchory, &T, T.smoothscale, nullptr, &nb, &nm, &na, &fx, &fy, &fw, &fh);
        if (owned) FreeBitMapTriple(image, mask, alpha);
        if (error) return error;
        image = nb, mask = nm, alpha = na, owned = 1;
    }
    vmstateinfo *vm = job->vm;
    const bgpicinfo *output = CurrentOutput();
    if (!mask && !alpha) {
        SafeBlt(vm, image, 0, 0, nullptr, fx, fy, fw, fh, fw, fh, output->width, output->height,
                SAFEBLT_DISPLAYFIRST, nullptr, nullptr, output->clipregion);
    } else {
        const int32_t cw = job->clippedwidth, ch = job->clippedheight;
        BlitBitMap(job->background, 0, 0, job->work, 0, 0, cw, ch);
        // The visible part of the frame: from the clip offset on, within the saved rectangle.
        int32_t sx = 0, sy = 0, tx = fx - job->x, ty = fy - job->y;
        if (tx < 0) sx = -tx, tx = 0;
        if (ty < 0) sy = -ty, ty = 0;
        const int32_t w = std::min(fw - sx, cw - tx), h = std::min(fh - sy, ch - ty);
        if (w > 0 && h > 0) {
            if (mask) {
                BlitMasked(image, sx, sy, job->work, tx, ty, w, h, mask);
            } else {
                BlitAlpha(image, sx, sy, job->work, tx, ty, w, h, alpha);
            }
        }
        SafeBlt(vm, job->work, 0, 0, nullptr, job->x, job->y, cw, ch, cw, ch, output->width, output->height,
                SAFEBLT_DISPLAYFIRST, nullptr, nullptr, output->clipregion);
    }
    if (owned) FreeBitMapTriple(image, mask, alpha);
    return 0;
}

// Sleeps out the rest of a synchronous frame's delay in the platform's event wait, which a terminal signal,
// the window's quit and scripted input wake: a long frame must not hold off the end. Non-zero when the
// playback is to stop (*code: the error, or 0 for a quit). What the frame clock still counts then is slept
// on it (a test's clock moves only there).
int WaitFrameDelay(animplaybackinfo *job, int32_t delay, int *code) {
    *code = 0;
    int32_t left = delay - ElapsedMilliseconds(job->timer);
    if (left <= 0) return 0;
    const uint64_t end = GetMonotonicMicros() + uint64_t(left) * 1000;
    for (;;) {
        if (ProcessPendingEvents(job->vm, 2, code)) return 1;
        const uint64_t now = GetMonotonicMicros();
        if (now >= end) break;
        WaitPlatformEvent(job->vm, int((end - now + 999) / 1000));
    }
    left = delay - ElapsedMilliseconds(job->timer);
    if (left > 0) FrameClockSleep(left);
    return 0;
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
    int32_t error = 0;
    if (job->background) {
        error = DrawPlaybackFrame(job);
    } else {
        qvLayer *layer = job->async ? job->layer : GetLayerByIndex(CurrentOutput(), job->layerindex);
        error = layer ? SetLayerXYFrame(job->vm, layer, 100000, 100000, job->frame, 0) : ERR_LAYERRANGE;
    }
    if (error) return error;
    const int32_t delay =
        job->speed == DEFAULTSPEED ? GetAnimFrameDelay(job->anim, job->frame - 1) : job->speed;
    if (job->async) {
        const qvos_timeval add{uint32_t(delay / 1000), uint32_t(delay % 1000) * 1000};
        AddTimeVal(&job->timer, &add);
    } else {
        // The display's refresh puts the frame on screen: its delay starts once it shows, not when the
        // next pump gets to it (which would show every frame for the next one's delay).
        WaitCurrentDisplayRefresh(job->vm, 0);
        if (delay > 0) {
            // The time spent drawing and showing counts towards the delay.
            int code = 0;
            if (WaitFrameDelay(job, delay, &code)) {
                *done = 1;
                return code;
            }
            FrameClockNow(&job->timer);
        }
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
    // Batched refreshes would keep every frame off the screen until EndRefresh.
    if (display->refreshbatching) return ERR_BEGINREFRESH;
    animinfo *anim = nullptr;
    if (int32_t error = FindAnim(vm, id, &anim, 0)) return error;
    // The options' metamethods run script code before the playback locks the anim.
    ObjectHold hold(vm, anim);
    // Without layers the options are read before anything is locked: a mistyped one raises.
    transforminfo T{};
    const int32_t w = anim->sourcewidth, h = anim->sourceheight;
    if (!display->layers) {
        // Frames are read at the source size; a display size that differs is the transform's default scale.
        displayoptionsinfo O;
        if (o.optindex) {
            if (int32_t error = ReadDisplayOptions(vm, o.optindex, w, h, anim->width, anim->height, 0, &T, &O,
                                                   DISPOPT_DEFAULTS | DISPOPT_NEEDTABLE))
                return error;
        } else {
            InitDisplayOptions(&T, &O, w, h, 0, DISPOPT_DEFAULTS);
            if (anim->width != w || anim->height != h)
                MakeTransformMatrix(&T.matrix, anim->width, anim->height, w, h, T.scalex, T.scaley, T.rotate);
        }
    }
    auto *job = static_cast<animplaybackinfo *>(AllocateMemory(sizeof(animplaybackinfo), 1));
    if (!job) return ERR_MEM;
    job->vm = vm, job->anim = anim, job->id = anim->header.id;
    job->speed = SpeedMilliseconds(o.speed), job->times = o.times, job->async = o.async;
    job->frame = job->loop = 1;
    job->transform = T;
    anim->lockcount++;
    int32_t error = 0;
    if (display->layers) {
        error = DisplayObject(vm, SHOW_ANIM, &job->id, nullptr, 0, 0, 0, o.x, o.y, 0, 0, 0, o.optindex, 0);
        if (!error) {
            job->layer = CurrentOutput()->layers.last;
            job->layerindex = CountLayers(CurrentOutput());
        }
    } else {
        int32_t shownwidth = w, shownheight = h;
        error = GetScaledSize(&T, w, h, &shownwidth, &shownheight);
        if (!error) {
            // Symbolic positions are placed once; the anchor point lands on the position.
            const int32_t x = ResolveSpecialX(o.x, shownwidth, 0, T.anchorx);
            const int32_t y = ResolveSpecialY(o.y, shownheight, 0, T.anchory);
            job->drawx = x - int32_t(w * T.anchorx), job->drawy = y - int32_t(h * T.anchory);
            job->transformed = !IsIdentityMatrix(&T.matrix);
            error = GrabAtDrawRect(job);
        }
    }
    if (error) {
        FreeAnimPlayback(job, 0);
        return error;
    }
    FrameClockNow(&job->timer);
    if (o.async) {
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
        // A callback may have closed the display or made another one current: the playback ends (the
        // record is compared, never followed).
        if (CurrentDisplay() != display || !CurrentOutput()) break;
        // A display that changed its size (and does not scale to it) has a new picture under the anim.
        const bgpicinfo *output = CurrentOutput();
        if (job->background && !display->scaled &&
            (output->width != job->outputwidth || output->height != job->outputheight) &&
            (error = GrabAtDrawRect(job)))
            break;
        // The step waits for the display's refresh itself, before the frame's delay.
        if ((error = PlayAnimStep(job, &done))) break;
        if (done) break;
    }
    FreeAnimPlayback(job, 0);
    return error;
}

}  // namespace qv
