// Pixel zoom: the new picture appears out of large blocks that shrink to single pixels (PIXELZOOM1), or
// first the old picture dissolves into growing blocks and then the new one comes back out of them
// (PIXELZOOM2). Hiding pixelates the new picture with growing blocks, then clears it.
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/transition.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "transitions/effectpiece.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

enum : int32_t { PIXELZOOM1 = 132, PIXELZOOM2 = 133 };

struct pixelzoomstate {
    bitmapinfo *work;      // the pixelated picture
    bitmapinfo *workmask;  // its mask and alpha, for a new picture with either
    bitmapinfo *workalpha;
    bitmapinfo *composition;  // display path: the old picture with the work over it
    int32_t frame;
};

// On a layer without live pictures the second kind runs as the first.
int32_t EffectiveType(const effectinfo *e) {
    return e->type == PIXELZOOM2 && e->inlayer && !e->bgpicemu ? PIXELZOOM1 : e->type;
}

// Pixelates source into the work picture with blocks of the given size; with planes also the new
// picture's mask or alpha into the work planes. False when a lock failed.
bool Pixelate(effectinfo *e, pixelzoomstate *s, bitmapinfo *source, bool planes, int32_t block) {
    scopedlock from(source, LOCKF_READ), to(s->work, 0);
    if (!from.Usable() || !to.Usable() || from.info.bytesperpixel != to.info.bytesperpixel) return false;
    pixelatejobinfo job{};
    job.sourcepixels = from.info.pixels;
    job.targetpixels = to.info.pixels;
    job.sourcestride = from.info.rowstride;
    job.targetstride = to.info.rowstride;
    if (planes) {
        const planeinfo sm = GetPlane(e->sourcemask), sa = GetPlane(e->sourcealpha);
        const planeinfo tm = GetPlane(s->workmask), ta = GetPlane(s->workalpha);
        job.sourcemask = sm.pixels, job.sourcemaskbytesperrow = sm.bytesperrow;
        job.sourcealpha = sa.pixels, job.sourcealphabytesperrow = sa.bytesperrow;
        job.targetmask = tm.pixels, job.targetmaskbytesperrow = tm.bytesperrow;
        job.targetalpha = ta.pixels, job.targetalphabytesperrow = ta.bytesperrow;
    }
    job.width = e->width, job.height = e->height;
    job.blocksize = block;
    if (to.info.bytesperpixel == 4)
        PixelatePixels32(&job);
    else if (to.info.bytesperpixel == 2)
        PixelatePixels16(&job);
    return true;
}

}  // namespace

int32_t PixelZoomEffectStep(effectinfo *e, int32_t *done) {
    const int32_t w = e->width, h = e->height, type = EffectiveType(e);
    const bool planes = e->sourcemask || e->sourcealpha;
    if (e->phase == EFFECTPHASE_INIT) {
        if (int32_t error = AllocEffectState(e, sizeof(pixelzoomstate))) return error;
        auto *s = static_cast<pixelzoomstate *>(e->routinestate);
        if (!(s->work = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
        if (planes) {
            if (!(s->composition = AllocPixelBitMap(w, h, 0, nullptr))) return ERR_BITMAP;
            if (!(s->workmask = AllocMaskBitMap(s->work, w, h, 1, nullptr, 0))) return ERR_ALLOCMASK;
            if (!(s->workalpha = AllocAlphaBitMap(w, h, 1, nullptr, 0))) return ERR_ALLOCALPHA;
        }
        e->totalsteps = GetEffectStepCount(type == PIXELZOOM1 ? 25 : 49, 1, 1);
        return 0;
    }
    auto *s = static_cast<pixelzoomstate *>(e->routinestate);
    const bool seek = e->phase == EFFECTPHASE_SEEK;
    if (seek) {
        s->frame = e->currentstep;
    } else {
        RevealEffectLayer(e);
        s->frame = AdvanceEffectPosition(s->frame, 1);
    }
    int32_t a = s->frame;
    layeriteminfo *item = e->inlayer && e->layer ? e->layer->current : nullptr;
    const bool firsthalf = type == PIXELZOOM2 && a < 24 && !e->reverse;
    bool draw = true;
    if (e->reverse && a >= 25) {
        *done = 1;
        draw = false;
        if (item)
            BlitEffectRect(e->newpicture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0,
                           w, h, w, h, w, h, nullptr, nullptr, e, FXBLIT_ERASE | EffectLayerFlags(e));
        else if (!e->inlayer)
            DrawEffectPicture(e, e->oldpicture, nullptr, nullptr, 0, 0, w, h);
    } else if (!e->reverse && ((type == PIXELZOOM1 && a >= 25) || (type == PIXELZOOM2 && a > 48))) {
        // The frame before showed the plain picture already; a seek here draws that frame, so that it
        // leaves the item as the steps do.
        *done = 1;
        draw = seek;
        a = type == PIXELZOOM1 ? 24 : 48;
    }
    if (draw) {
        if (type == PIXELZOOM2) RefreshLivePictures(e, 2 | (firsthalf ? 1 : 0));
        const int32_t blocks = e->reverse ? a : type == PIXELZOOM1 ? 24 - a : firsthalf ? a : 48 - a;
        bitmapinfo *source = firsthalf ? e->oldpicture : e->newpicture;
        // The plain new picture goes with its own planes; a pixelated one with the work planes (none for
        // the old picture, whose blocks take no transparency).
        bitmapinfo *picture = s->work, *mask = nullptr, *alpha = nullptr;
        bool pixels = true;
        if (blocks > 0) {
            pixels = Pixelate(e, s, source, planes && !firsthalf, blocks + 1);
            if (planes && !firsthalf) mask = e->sourcemask ? s->workmask : nullptr;
            if (planes && !firsthalf) alpha = e->sourcemask ? nullptr : s->workalpha;
        } else if (!planes || firsthalf) {
            BlitBitMap(source, 0, 0, s->work, 0, 0, w, h);
        } else {
            picture = e->newpicture, mask = e->sourcemask, alpha = e->sourcealpha;
        }
        if (pixels && e->inlayer) {
            if (item)
                BlitEffectRect(picture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0,
                               w, h, w, h, w, h, mask, alpha, e, EffectLayerFlags(e));
        } else if (pixels && (mask || alpha) && s->composition) {
            BlitBitMap(e->oldpicture, 0, 0, s->composition, 0, 0, w, h);
            SafeBlt(e->context, picture, 0, 0, s->composition, 0, 0, w, h, w, h, w, h,
                    SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, mask, alpha, nullptr);
            DrawEffectPicture(e, s->composition, nullptr, nullptr, 0, 0, w, h);
        } else if (pixels) {
            DrawEffectPicture(e, picture, nullptr, nullptr, 0, 0, w, h);
        }
    }
    if (!seek) EndImageEffectStep(e, false);
    return 0;
}

void FreePixelZoomEffect(effectinfo *e, int32_t) {
    auto *s = static_cast<pixelzoomstate *>(e->routinestate);
    if (!s) return;
    FreePixelBitMap(s->composition);
    FreeMaskBitMap(s->workmask);
    FreeAlphaBitMap(s->workalpha);
    FreePixelBitMap(s->work);
    s->composition = s->work = s->workmask = s->workalpha = nullptr;
}

}  // namespace qv
