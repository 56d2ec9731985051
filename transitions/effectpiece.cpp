/*
 * Gives effect step routines one set of drawing calls for two destinations. When the effect draws
 * in a layer, pixels go through BlitEffectRect into the current item's bitmap, mask and alpha;
 * otherwise SafeBlt puts them on the output, clipped by the current output's region. A step
 * reveals its layer, refreshes live pictures, draws, and calls EndImageEffectStep last, because
 * that call presents what was drawn and moves currentstep on.
 */
#include "transitions/effectpiece.h"

#include <algorithm>
#include <cstdint>

#include "display/adapterdispatch.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "graphics/transform/transform.h"
#include "records/display.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv {

namespace {

// Looked up anew for each blit, from the current output and not from the effect's targetbitmap.
// NULL when there is no current output.
const clipregioninfo *OutputClipRegion() {
    bgpicinfo *output = CurrentOutput();
    return output ? output->clipregion : nullptr;
}

// The inlayer flag alone is not enough: without a layer or a current item, drawing falls back to
// the display path.
bool DrawsInLayer(const effectinfo *e) {
    return e->inlayer && e->layer && e->layer->current;
}

}  // namespace

void BlitEffectPiece(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *output, int32_t dx, int32_t dy,
                     int32_t w, int32_t h, int32_t sourcewidth, int32_t sourceheight, int32_t outputwidth,
                     int32_t outputheight, int32_t blitflags, int32_t layerflags, bitmapinfo *oldpicture,
                     bitmapinfo *mask, bitmapinfo *work, bitmapinfo *alpha, effectinfo *e) {
    if (w < 1 || h < 1) return;
    if (DrawsInLayer(e)) {
        layeriteminfo *item = e->layer->current;
        // The caller passes display positions and the item starts at the effect's corner: with x =
        // 100, a dx of 130 lands in item column 30.
        BlitEffectRect(source, sx, sy, item->effectbitmap, item->effectmask, item->effectalpha, dx - e->x,
                       dy - e->y, w, h, sourcewidth, sourceheight, e->width, e->height, mask, alpha, e,
                       layerflags | EffectLayerFlags(e));
        return;
    }
    const int32_t local = SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES;
    // The old piece must go into work first and without a mask, so that it shows wherever the next
    // blit leaves pixels transparent.
    SafeBlt(e->context, oldpicture, sx, sy, work, 0, 0, w, h, sourcewidth, sourceheight, work->width,
            work->height, local, nullptr, nullptr, nullptr);
    SafeBlt(e->context, source, sx, sy, work, 0, 0, w, h, sourcewidth, sourceheight, work->width,
            work->height, local, mask, alpha, nullptr);
    // The finished piece reaches the output in one opaque blit, so the old piece is not shown
    // there on its own first. Only this blit uses the clip region and the caller's blitflags.
    SafeBlt(e->context, work, 0, 0, output, dx, dy, w, h, w, h, outputwidth, outputheight, blitflags, nullptr,
            nullptr, OutputClipRegion());
}

int32_t RefreshLivePictures(effectinfo *e, int32_t bits) {
    // Only a layer standing in for a BGPic is live; other runs keep the pictures taken at the start.
    return e->bgpicemu ? RefreshEffectPictures(e, bits) : 0;
}

void RevealEffectLayer(effectinfo *e) {
    if (e->layer) e->layer->hidden = e->layer->pending = 0;
}

int32_t EffectLayerFlags(const effectinfo *e) {
    // The conditional binds last, so any one of the three conditions is enough to suppress
    // presenting.
    return e->phase == EFFECTPHASE_SEEK || e->quiet || e->usedisplaybuffer ? FXBLIT_NOPRESENT : 0;
}

void DrawEffectPicture(effectinfo *e, bitmapinfo *picture, bitmapinfo *mask, bitmapinfo *alpha, int32_t ax,
                       int32_t ay, int32_t w, int32_t h) {
    if (!picture || w < 1 || h < 1) return;
    if (DrawsInLayer(e)) {
        layeriteminfo *item = e->layer->current;
        BlitEffectRect(picture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, ax, ay, w, h,
                       w, h, e->width, e->height, mask, alpha, e, EffectLayerFlags(e));
        return;
    }
    // Unlike the layer path, this one adds the effect's position, and only quiet suppresses
    // presenting here.
    SafeBlt(e->context, picture, 0, 0, e->targetbitmap, e->x + ax, e->y + ay, w, h, w, h, e->outputwidth,
            e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), mask, alpha,
            OutputClipRegion());
}

// Passes dx and dy on unchanged in both paths. EffectLayerFlags is not consulted, so a caller that
// must not present during a seek has to say so in layerflags.
void DrawEffectPictureRect(effectinfo *e, bitmapinfo *picture, int32_t sx, int32_t sy, int32_t sourcewidth,
                           int32_t sourceheight, int32_t dx, int32_t dy, int32_t w, int32_t h,
                           int32_t layerflags) {
    if (!picture || w < 1 || h < 1) return;
    if (DrawsInLayer(e)) {
        layeriteminfo *item = e->layer->current;
        BlitEffectRect(picture, sx, sy, item->effectbitmap, item->effectmask, item->effectalpha, dx, dy, w, h,
                       sourcewidth, sourceheight, e->width, e->height, nullptr, nullptr, e, layerflags);
        return;
    }
    SafeBlt(e->context, picture, sx, sy, e->targetbitmap, dx, dy, w, h, sourcewidth, sourceheight,
            e->outputwidth, e->outputheight, e->blitflags | (e->quiet ? SAFEBLT_NOPRESENT : 0), nullptr,
            nullptr, OutputClipRegion());
}

// Needs only a current item and tests neither inlayer nor quiet, so callers check quiet
// themselves.
void PresentEffectItem(effectinfo *e) {
    layeriteminfo *item = e->layer ? e->layer->current : nullptr;
    if (!item) return;
    PresentEffectStep(e, item->effectbitmap, 0, 0, item->drawnx, item->drawny, item->drawnwidth,
                      item->drawnheight, item->drawnwidth, item->drawnheight, item->effectmask,
                      item->effectalpha, FXBLIT_SCALEDPRESENT);
}

void EndImageEffectStep(effectinfo *e, bool wholeitem) {
    if (!e->quiet) {
        if (wholeitem && DrawsInLayer(e))
            PresentEffectItem(e);
        else
            PresentEffectStepEnd(e);
    }
    // Quiet steps count too, so a replay ends on the same step number as a shown run.
    e->currentstep++;
}

int32_t ScaleEffectPicture(bitmapinfo *picture, bitmapinfo *mask, bitmapinfo *alpha, int32_t sx, int32_t sy,
                           int32_t w, int32_t h, int32_t tw, int32_t th, scaledpictureinfo *out) {
    return ScaleBitmaps(picture, mask, alpha, sx, sy, nullptr, w, h, tw, th, 0, CurrentDisplay(),
                        &out->bitmap, &out->mask, &out->alpha);
}

// The reset keeps a second call from freeing the same bitmaps again.
void FreeScaledPicture(scaledpictureinfo *s) {
    FreePixelBitMap(s->bitmap);
    FreeMaskBitMap(s->mask);
    FreeAlphaBitMap(s->alpha);
    *s = scaledpictureinfo{};
}

int32_t DrawScaledEffectPicture(effectinfo *e, bitmapinfo *picture, int32_t x, int32_t y, int32_t w,
                                int32_t h) {
    if (w < 1 || h < 1) return 0;
    // Nearest-neighbour scaling to the same size copies every pixel: the picture is drawn as it is.
    if (w == e->width && h == e->height) {
        DrawEffectPicture(e, picture, nullptr, nullptr, x, y, w, h);
        return 0;
    }
    // Starts with three NULL pointers. If the scaler fails and leaves bitmap NULL,
    // DrawEffectPicture draws nothing, the cleanup still runs and the error goes back to the
    // caller.
    scaledpictureinfo scaled;
    const int32_t error =
        ScaleEffectPicture(picture, nullptr, nullptr, 0, 0, e->width, e->height, w, h, &scaled);
    DrawEffectPicture(e, scaled.bitmap, nullptr, nullptr, x, y, w, h);
    FreeScaledPicture(&scaled);
    return error;
}

int32_t AdvanceEffectPosition(int32_t value, int32_t step) {
    // The sum is formed in 64 bits, since a signed 32-bit overflow would be undefined: 2147483647
    // + 10 stays 2147483647, and an end test such as position >= limit still holds.
    return int32_t(std::clamp<int64_t>(int64_t(value) + step, INT32_MIN, INT32_MAX));
}

int32_t EffectSeekOffset(int32_t step, int32_t size) {
    // Step 3 of size 10 gives 30; 70000 x 40000 would be 2800000000 and is held at 2147483647.
    return int32_t(std::clamp<int64_t>(int64_t(step) * size, INT32_MIN, INT32_MAX));
}

}  // namespace qv
