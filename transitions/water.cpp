// Water and strudel: the new picture fades in through concentric ripples (WATER1..WATER4) or a swirl
// (STRUDEL) that calm down as it arrives. On the display the distorted picture is blended over the old
// one; in a layer the item takes the distorted pixels and an alpha that rises with the frame (falls when
// hiding).
#include <algorithm>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/warp.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { WATER1 = 134 };

// The routine state of both: the work bitmap (display path: the frame), the layer alpha copy (target
// layer: the new picture's opacity), the frame or angle reached, and the kernel's record.
template <typename Job>
struct warpstate {
    bitmapinfo *work;
    bitmapinfo *layeralpha;
    int32_t position;
    Job job;
};

layeriteminfo *TargetItem(const effectinfo *e) {
    return e->inlayer && e->layer ? e->layer->current : nullptr;
}

// The layer alpha copy from the new picture's mask or alpha, and the item's alpha plane to write.
int32_t PrepareLayerAlpha(effectinfo *e, bitmapinfo **copy, const uint8_t **map, int32_t *mapstride,
                          uint8_t **itemalpha, int32_t *itemstride) {
    if (!(*copy = AllocAlphaBitMap(e->width, e->height, 0, nullptr, 0))) return ERR_MEM;
    InitEffectAlpha(*copy, e->sourcemask, e->sourcealpha, e->width, e->height);
    const planeinfo from = GetPlane(*copy);
    *map = from.pixels, *mapstride = from.bytesperrow;
    layeriteminfo *item = TargetItem(e);
    const planeinfo to = GetPlane(item ? item->effectalpha : nullptr);
    *itemalpha = to.pixels, *itemstride = to.bytesperrow;
    return 0;
}

// The last frame: the plain new picture, or on a layer that is hiding nothing.
void DrawFinalPicture(effectinfo *e, bitmapinfo *layeralpha) {
    if (layeriteminfo *item = TargetItem(e)) {
        const int32_t w = e->width, h = e->height;
        if (e->reverse) {
            FillAlphaRect(item->effectalpha, 0, 0, w, h, 0);
        } else {
            BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, w, h);
            if (layeralpha)
                CopyAlphaRectClipped(layeralpha, 0, 0, item->effectalpha, 0, 0, w, h, w, h, w, h, 0, 0);
        }
    } else if (!e->inlayer) {
        DrawEffectPicture(e, e->newpicture, nullptr, nullptr, 0, 0, e->width, e->height);
    }
}

// Locks the pictures of a distorted frame and runs kernel(source, second, target) with their pixels
// and strides; the display path then shows the work bitmap. Skips the pixel work when a lock fails.
template <typename Run>
void DrawWarpedFrame(effectinfo *e, bitmapinfo *work, Run run) {
    layeriteminfo *item = TargetItem(e);
    bitmapinfo *target = item ? item->effectbitmap : work;
    if (!target) return;
    {
        scopedlock source(e->newpicture, LOCKF_READ), second(item ? nullptr : e->oldpicture, LOCKF_READ),
            to(target, 0);
        if (source.Usable() && to.Usable() && (item || second.Usable()) &&
            source.info.bytesperpixel == to.info.bytesperpixel)
            run(source.info, item ? nullptr : &second.info, to.info);
    }
    if (!item) DrawEffectPicture(e, work, nullptr, nullptr, 0, 0, e->width, e->height);
}

template <typename Job>
void SetWarpPictures(Job *job, const bitmaplockinfo &source, const bitmaplockinfo *second,
                     const bitmaplockinfo &target) {
    job->source = source.pixels, job->sourcestride = source.rowstride;
    job->second = second ? second->pixels : nullptr, job->secondstride = second ? second->rowstride : 0;
    job->target = target.pixels, job->targetstride = target.rowstride;
    job->format = target.pixelformat;
}

int32_t Level(const effectinfo *e, int32_t value, int32_t full) {
    const int32_t level = int32_t(int64_t(value) * 255 / full);
    return e->reverse ? 255 - level : level;
}

// Phase 0's pictures: the work bitmap on the display, the layer alpha copy on a target layer.
template <typename Job>
int32_t PrepareWarp(effectinfo *e, warpstate<Job> *s) {
    if (!e->inlayer && !(s->work = AllocPixelBitMap(e->width, e->height, 0, nullptr))) return ERR_BITMAP;
    return 0;
}

template <typename Job>
int32_t PrepareWarpLayer(effectinfo *e, warpstate<Job> *s) {
    Job &job = s->job;
    job.fadeout = e->reverse;
    return PrepareLayerAlpha(e, &s->layeralpha, &job.alphamap, &job.alphamapstride, &job.targetalpha,
                             &job.targetalphabytesperrow);
}

// Phases 1 and 2: the position grows by advance up to end, where the plain picture ends the effect; the
// frames before it are the kernel's at the position reached.
template <typename Job>
int32_t StepWarp(effectinfo *e, int32_t *done, warpstate<Job> *s, int32_t advance, int32_t end,
                 void (*kernel32)(Job *, int32_t), void (*kernel16)(Job *, int32_t)) {
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    int32_t error = 0;
    if (seek) {
        // The layer alpha is remade on a target layer only: on the display an alpha map would make the
        // kernel copy the distorted picture instead of blending it over the old one.
        FreeAlphaBitMap(s->layeralpha);
        s->layeralpha = nullptr;
        if (e->inlayer) error = PrepareWarpLayer(e, s);
        s->position = EffectSeekOffset(e->currentstep, advance);
    } else {
        RevealEffectLayer(e);
        s->position = AdvanceEffectPosition(s->position, advance);
    }
    const int32_t f = std::min(s->position, end);
    e->fadelevel = Level(e, f, end);
    if (f >= end) {
        *done = 1;
        DrawFinalPicture(e, s->layeralpha);
    } else if (!error) {
        DrawWarpedFrame(
            e, s->work,
            [&](const bitmaplockinfo &from, const bitmaplockinfo *second, const bitmaplockinfo &to) {
                SetWarpPictures(&s->job, from, second, to);
                if (to.bytesperpixel == 4) kernel32(&s->job, f);
                if (to.bytesperpixel == 2) kernel16(&s->job, f);
            });
    }
    if (!seek) EndImageEffectStep(e, true);
    return error;
}

}  // namespace

int32_t WaterEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height;
    using waterstate = warpstate<ripplejobinfo>;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(waterstate))) return error;
        auto *s = static_cast<waterstate *>(e->routinestate);
        // Speeds that name no frame count (0, the default speed) take the smallest, as small ones do.
        const int32_t n = e->speed == -3   ? 50
                          : e->speed == -1 ? 25
                          : e->speed == -2 ? 10
                                           : std::clamp(e->speed, 5, 100);
        e->speed = n;
        static constexpr double wavelengths[4] = {32.0, 64.0, 16.0, 8.0};
        ripplejobinfo &job = s->job;
        job.wavelength = wavelengths[std::clamp(e->type - WATER1, 0, 3)];
        job.amplitudefactor = 0.05;
        job.frames = n;
        job.width = w, job.height = h;
        job.centrex = w / 2, job.centrey = h / 2;
        job.maxradius = std::max(w / 2, h / 2);
        if (int32_t error = PrepareWarp(e, s)) return error;
        job.distances = static_cast<int32_t *>(AllocateMemory(size_t(w) * size_t(h) * sizeof(int32_t), 0));
        job.sine = static_cast<double *>(AllocateMemory(kWarpTableSize * sizeof(double), 0));
        if (!job.distances || !job.sine) return ERR_MEM;
        InitRippleTables(&job);
        if (e->inlayer) {
            if (int32_t error = PrepareWarpLayer(e, s)) return error;
        }
        e->totalsteps = GetEffectStepCount(2 * n, 1, 1);
        return 0;
    }
    return StepWarp(e, done, static_cast<waterstate *>(e->routinestate), 1, 2 * e->speed, RipplePixels32,
                    RipplePixels16);
}

void FreeWaterEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<warpstate<ripplejobinfo> *>(e->routinestate);
    if (!s) return;
    FreeMemory(s->job.distances);
    FreeMemory(s->job.sine);
    FreePixelBitMap(s->work);
    FreeAlphaBitMap(s->layeralpha);
    s->job.distances = nullptr, s->job.sine = nullptr;
    s->work = s->layeralpha = nullptr;
}

int32_t StrudelEffectStep(effectinfo *e, int32_t *done) {
    using strudelstate = warpstate<swirljobinfo>;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(strudelstate))) return error;
        auto *s = static_cast<strudelstate *>(e->routinestate);
        // Speeds that name no step (0, the default speed) take the smallest, as small ones do.
        e->speed = e->speed == -3   ? 4
                   : e->speed == -1 ? 8
                   : e->speed == -2 ? 16
                                    : std::clamp(e->speed, 2, 16);
        swirljobinfo &job = s->job;
        job.width = e->width, job.height = e->height;
        if (int32_t error = PrepareWarp(e, s)) return error;
        job.sine = static_cast<double *>(AllocateMemory(kWarpTableSize * sizeof(double), 0));
        job.cosine = static_cast<double *>(AllocateMemory(kWarpTableSize * sizeof(double), 0));
        if (!job.sine || !job.cosine) return ERR_MEM;
        InitSwirlTables(&job);
        if (e->inlayer) {
            if (int32_t error = PrepareWarpLayer(e, s)) return error;
        }
        e->totalsteps = GetEffectStepCount(720, e->speed, 1);
        return 0;
    }
    return StepWarp(e, done, static_cast<strudelstate *>(e->routinestate), e->speed, 720, SwirlPixels32,
                    SwirlPixels16);
}

void FreeStrudelEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<warpstate<swirljobinfo> *>(e->routinestate);
    if (!s) return;
    FreeMemory(s->job.sine);
    FreeMemory(s->job.cosine);
    FreePixelBitMap(s->work);
    FreeAlphaBitMap(s->layeralpha);
    s->job.sine = s->job.cosine = nullptr;
    s->work = s->layeralpha = nullptr;
}

}  // namespace qv
