/*
 * Turns a layer into the target of a transition, draws the transition's pieces and puts the layer
 * back at the end. PrepareLayerTarget checks the layer, fetches its picture with mask or alpha,
 * and decides whether the steps draw into effect buffers hung on the layer's current item.
 * BlitEffectRect writes a piece into such buffers and passes it to PresentEffectStep, which either
 * recomposes the display area or copies the piece straight out. RestoreEffectLayer undoes the
 * preparation and then hides or deletes the layer if asked. The own flags in effectinfo tell which
 * source planes belong to the effect and which are borrowed from the layer.
 */
#include "transitions/layertargets.h"

#include <algorithm>

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/util.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"
#include "scene/layervideo.h"
#include "transitions/effecttypes.h"
#include "transitions/steps.h"

namespace qv {

namespace {

bool HasShapeFilters(const qvLayer *l) {
    for (const layerfilterinfo &f : l->filters)
        if (f.enabled) return true;
    return false;
}

}  // namespace

// Decorations change along with the picture, so a decorated layer is forced into the in-layer path
// and each presented step redraws its whole bounds (fadedlayer).
bool IsDecorated(const qvLayer *l) {
    return l->shadow.on || l->border.on || HasShapeFilters(l);
}

namespace {

// A shown layer above the target overlaps its item.
bool IsOverlapped(const qvLayer *layer) {
    const layeriteminfo *a = layer->current;
    // The next links lead up the stack, so layers below the target are not looked at. A layer
    // without a current item is skipped.
    for (const qvLayer *l = layer->next; l; l = l->next) {
        const layeriteminfo *b = l->current;
        if (b && BoxesOverlap(a->drawnx, a->drawny, int32_t(FarEdge(a->drawnx, a->drawnwidth)),
                              int32_t(FarEdge(a->drawny, a->drawnheight)), b->drawnx, b->drawny,
                              int32_t(FarEdge(b->drawnx, b->drawnwidth)),
                              int32_t(FarEdge(b->drawny, b->drawnheight))))
            return true;
    }
    return false;
}

// True sends the steps through the item's own buffers, so that the layer can be composed with what
// lies around it. The overlap walk comes last, as it is needed only when no property of the run or
// the layer has settled the matter.
bool DecideInLayer(effectinfo *e, const displayarrayinfo *d, const qvLayer *layer) {
    // A side effect that outlasts the decision: the flag stays set on the effect.
    if (d->adaptertransitions) e->realtimelayers = 1;
    if (e->realtimelayers || e->async || e->bgpicemu || layer->transparency || IsDecorated(layer) ||
        layer->current->clipregion || (d->scaled && d->scaledwidth && d->scaledheight))
        return true;
    if (e->reverse && IsWholeImageType(e->type)) return true;
    return IsOverlapped(layer);
}

// The layer types whose item may show a section of a larger picture, starting at partx, party.
bool IsPartLayer(const qvLayer *l) {
    return l->type == LAYER_BRUSHPART || l->type == LAYER_BGPICPART || l->type == LAYER_VIDEO;
}

}  // namespace

// Gives the effect a private copy, so that composing into the picture does not alter the layer's
// own. A second call does nothing. The width and height of the effect must already be those of the
// picture, and if the allocation fails the borrowed picture stays in place.
int32_t OwnNewPicture(effectinfo *e) {
    if (e->ownpicture) return 0;
    bitmapinfo *copy = AllocPixelBitMap(e->width, e->height, 0, nullptr);
    if (!copy) return ERR_BITMAP;
    BlitBitMap(e->newpicture, 0, 0, copy, 0, 0, e->width, e->height);
    e->newpicture = copy;
    e->ownpicture = 1;
    return 0;
}

// The stack recorded at preparation wins, then the BGPic that holds the layer, then the current
// output.
bgpicinfo *StackOf(const effectinfo *e) {
    if (e->layerstack) return e->layerstack;
    bgpicinfo *b = FindBGPicOfLayer(e->layer);
    return b ? b : CurrentOutput();
}

// A scrolled layer moves whole, from its own position and with its border and shadow: its move job draws
// it, never the steps. Standing in for a BGPic, its picture is composed with that BGPic for the refreshes.
static int32_t PrepareScrollLayer(effectinfo *e, qvLayer *layer) {
    e->scrolltype = 1;
    // Position and bounds come from the unscaled item when there is one, so both are in the same
    // coordinates.
    layeriteminfo *unscaled = layer->unscaled ? layer->unscaled : layer->current;
    e->x = e->savedlayerx = unscaled->x;
    e->y = e->savedlayery = unscaled->y;
    rectinfo bounds{};
    GetLayerBounds(e->context, layer, unscaled, &bounds);
    if (e->bgpicemu) {
        layer->emuscroll = 1;
        if (int32_t error = ComposeScrollLayerPicture(e)) return error;
    }
    e->width = bounds.width, e->height = bounds.height;
    return 0;
}

// Frees only what the effect owns, but clears borrowed pointers too. With pointers and flags at
// zero, a second call frees nothing.
void DropEffectSources(effectinfo *e) {
    if (e->ownpicture) FreePixelBitMap(e->newpicture);
    if (e->ownmask) FreeMaskBitMap(e->sourcemask);
    if (e->ownalpha) FreeAlphaBitMap(e->sourcealpha);
    e->newpicture = e->sourcemask = e->sourcealpha = nullptr;
    e->ownpicture = e->ownmask = e->ownalpha = 0;
}

// Can be repeated for a refresh, because the previous sources are dropped first.
int32_t ComposeScrollLayerPicture(effectinfo *e) {
    DropEffectSources(e);
    // The picture is composed at the layer's size; the effect's own size (the layer's bounds) stays.
    const int32_t width = e->width, height = e->height;
    int32_t error =
        GetEffectLayerBitMaps(e, e->layer, &e->newpicture, &e->sourcemask, &e->sourcealpha, &e->emulatedwidth,
                              &e->emulatedheight, &e->ownpicture, &e->ownmask, &e->ownalpha);
    if (!error) {
        // OwnNewPicture works with the effect's size, so the picture's size is swapped in for the
        // time of the call. With a 200 x 100 layer whose bounds are 210 x 110, the copy is 200 x
        // 100 and the effect then returns to 210 x 110, on failure as well.
        e->width = e->emulatedwidth, e->height = e->emulatedheight;
        error = OwnNewPicture(e);
        if (!error) ComposeEmulatedBGPic(e);
    }
    e->width = width, e->height = height;
    return error;
}

// Fetches the item's picture and planes, borrowed from the layer unless the own flags come back
// set. Any output pointer may be null, and on an error none of the outputs is written.
int32_t GetEffectLayerBitMaps(effectinfo *e, qvLayer *layer, bitmapinfo **picture, bitmapinfo **mask,
                              bitmapinfo **alpha, int32_t *width, int32_t *height, int32_t *ownpicture,
                              int32_t *ownmask, int32_t *ownalpha) {
    layeriteminfo *item = layer->current;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    int32_t w = 0, h = 0;
    if (int32_t error = GetLayerItemBitMaps(e->context, layer, item, !HasShapeFilters(layer), 0, -1, &b, &m,
                                            &a, &w, &h, nullptr))
        return error;
    int32_t own = 0;
    // A difference in size is enough even at offset 0, 0. An item that shows 100 x 80 pixels at
    // partx 40, party 20 of a 640 x 480 picture gets a 100 x 80 copy whose pixel 0, 0 is the
    // source's pixel 40, 20.
    if (IsPartLayer(layer) && !item->bitmap &&
        (item->partx || item->party || w != item->drawnwidth || h != item->drawnheight)) {
        // A part of a larger picture: its drawn area copied out, so that the steps address it from 0, 0.
        w = item->drawnwidth, h = item->drawnheight;
        bitmapinfo *cb = AllocPixelBitMap(w, h, 0, nullptr);
        bitmapinfo *cm = m ? AllocMaskBitMap(cb, w, h, 1, nullptr, 0) : nullptr;
        bitmapinfo *ca = a ? AllocAlphaBitMap(w, h, 1, nullptr, 0) : nullptr;
        // A plane counts as failed only if the source has it. One failure releases all three, so
        // no partial set reaches the caller.
        if (!cb || (m && !cm) || (a && !ca)) {
            FreePixelBitMap(cb);
            FreeMaskBitMap(cm);
            FreeAlphaBitMap(ca);
            return ERR_BITMAP;
        }
        BlitBitMap(b, item->partx, item->party, cb, 0, 0, w, h);
        if (m) CombineMaskRect(m, item->partx, item->party, cm, 0, 0, w, h, MASKVANILLACOPY, nullptr, 0);
        if (a) CopyAlphaRect(a, item->partx, item->party, ca, 0, 0, w, h, 0, 0);
        b = cb, m = cm, a = ca;
        own = 1;
    }
    if (picture) *picture = b;
    if (mask) *mask = m;
    if (alpha) *alpha = a;
    if (width) *width = w;
    if (height) *height = h;
    if (ownpicture) *ownpicture = own;
    // A copied picture does not imply a copied mask: the flag is set only if there is a mask to
    // free, and likewise for alpha.
    if (ownmask) *ownmask = own && m;
    if (ownalpha) *ownalpha = own && a;
    return 0;
}

// Hangs the effect buffers on the current item. The sources must have been fetched before, since
// this clears the part offset that GetEffectLayerBitMaps reads. An error leaves the buffers made
// so far in place for RestoreEffectLayer.
int32_t PrepareInLayerEffect(effectinfo *e) {
    qvLayer *layer = e->layer;
    layeriteminfo *item = layer->current;
    if (IsPartLayer(layer)) {
        // The effect bitmap holds just the visible part from 0, 0, so the old offset would point
        // past it. RestoreEffectLayer puts the saved values back.
        e->savedpartx = item->partx, e->savedparty = item->party;
        item->partx = item->party = 0;
    }
    FreeLayerItemImages(layer);
    const int32_t w = e->width, h = e->height;
    // Cleared: what a step leaves unwritten under a clear alpha or a hiding mask is never old memory.
    if (!(item->effectbitmap = AllocPixelBitMap(w, h, BMF_CLEAR, nullptr))) return ERR_BITMAP;
    layer->effectprepared = 1;
    // These types work on an alpha plane even when the source has none, so they take the alpha
    // branch below.
    const bool fading = (e->type >= 115 && e->type <= 117) || (e->type >= 134 && e->type <= 138);
    const bool hiding = e->kind == FXKIND_HIDELAYER || e->kind == FXKIND_REMOVELAYER;
    if (!e->sourcealpha && !fading) {
        if (!IsDisplayOnlyType(e->type)) {
            if (!(item->effectmask = AllocMaskBitMap(item->effectbitmap, w, h, 1, nullptr, 0)))
                return ERR_ALLOCMASK;
        }
        // The asynchronous mask is needed only for a source with a mask; BlitEffectRect writes it
        // in step with the item's mask.
        if (e->sourcemask && e->async && !(e->asyncmask = AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0)))
            return ERR_ALLOCMASK;
    } else {
        if (!(item->effectalpha = AllocAlphaBitMap(w, h, 1, nullptr, 0))) return ERR_ALLOCALPHA;
        if (e->async && !(e->asyncalpha = AllocAlphaBitMap(w, h, 1, nullptr, 0))) return ERR_ALLOCALPHA;
        // A fade that hides starts from the full picture, with its alpha taken from the source's
        // mask or alpha.
        if (fading && hiding) {
            BlitBitMap(e->newpicture, 0, 0, item->effectbitmap, 0, 0, w, h);
            InitEffectAlpha(item->effectalpha, e->sourcemask, e->sourcealpha, w, h);
        }
    }
    // The other hiding effects also start with the whole layer in the buffers, from which the
    // steps then take pieces away.
    if (!fading && hiding)
        BlitEffectRect(e->newpicture, 0, 0, item->effectbitmap, item->effectmask, item->effectalpha, 0, 0, w,
                       h, w, h, w, h, e->sourcemask, e->sourcealpha, e, FXBLIT_NOPRESENT);
    return 0;
}

// Covers the items ForEachLayerItem visits, not just the current one. The pointers are cleared, so
// preparing and restoring can both call it.
void FreeLayerItemImages(qvLayer *layer) {
    ForEachLayerItem(layer, [](layeriteminfo *item) {
        FreePixelBitMap(item->effectbitmap);
        FreeMaskBitMap(item->effectmask);
        FreeAlphaBitMap(item->effectalpha);
        item->effectbitmap = item->effectmask = item->effectalpha = nullptr;
    });
}

// Needs the part offset saved by PrepareInLayerEffect, and does nothing once the layer pointer is
// gone.
void RestoreEffectLayer(effectinfo *e) {
    qvLayer *layer = e->layer;
    if (!layer) return;
    FreeLayerItemImages(layer);
    layer->effectprepared = 0;
    if (IsPartLayer(layer) && layer->current) {
        layer->current->partx = e->savedpartx;
        layer->current->party = e->savedparty;
    }
    // Looked up before the deletion, while the layer can still be searched for.
    bgpicinfo *stack = StackOf(e);
    if (e->deleteatend) {
        DeleteLayer(e->context, stack, layer, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
        // The record is gone, so nothing may reach it through the effect any more.
        e->layer = nullptr;
    } else if (e->hideatend) {
        // The layer is rebuilt while marked hidden. Afterwards only FXKIND_LAYER keeps the mark;
        // for other kinds it is cleared, and the second reposition runs with the final value.
        layer->hidden = 1;
        RepositionLayer(e->context, stack, layer, nullptr, 100000, 100000, 0, 0, nullptr);
        RebuildLayerGraphics(e->context, layer, REBUILD_DISPLAY | REBUILD_NOREFRESH);
        layer->hidden = e->kind == FXKIND_LAYER ? 1 : 0;
        RepositionLayer(e->context, stack, layer, nullptr, 100000, 100000, 0, 0, nullptr);
    }
}

// The checks before the layer is stored in the effect return without having changed it. Later
// errors can leave a marked or half-prepared layer, which the effect's fields describe.
int32_t PrepareLayerTarget(effectinfo *e, displayarrayinfo *d) {
    if (!d->layers) return ERR_NOLAYERS;
    bgpicinfo *stack = CurrentOutput();
    qvLayer *layer = GetLayerByIndex(stack, e->objectid.number);
    if (!layer || !layer->current) return ERR_LAYERRANGE;
    if (IsUsedByAsyncDraw(layer)) return ERR_ALREADYASYNC;
    // Removing a layer that a running command holds would free it under that command.
    if (e->kind == FXKIND_REMOVELAYER)
        if (int32_t error = CheckObjectHeld(e->context, layer)) return error;
    e->layer = layer;
    e->layerstack = stack;
    layer->effecttarget = 1;
    // A playing video keeps changing the layer: synchronous or not, the run becomes an asynchronous one
    // that the command drives to its end.
    if (IsLayerVideoPlaying(layer)) e->async = e->forcedasync = 1;
    if (e->bgpicemu) {
        stack->layerschanged = 0;
        if (IsDisplayOnlyType(e->type)) layer->emudisplayonly = 1;
        bgpicinfo *emulated = e->emulatedbgpic;
        if (emulated && d->layerscaled && d->scaledwidth && d->scaledheight &&
            (d->scaledwidth != emulated->width || d->scaledheight != emulated->height)) {
            if (int32_t error = ScaleBGPicToDisplay(e->context, d, emulated, 0)) return error;
        }
    }
    // Taken only now: scaling the emulated BGPic rebuilds the layers' items.
    layeriteminfo *item = layer->current;
    // Checked again, because the scaling above may have replaced the items.
    if (!item) return ERR_LAYERRANGE;
    if (e->type >= 47 && e->type <= 54) return PrepareScrollLayer(e, layer);
    e->inlayer = DecideInLayer(e, d, layer);
    e->x = item->drawnx;
    e->y = item->drawny;
    // A reverse run outside the layer uncovers what lies behind it, so it needs no picture of the
    // layer and takes a snapshot further down instead.
    if (!e->reverse || e->inlayer) {
        if (int32_t error =
                GetEffectLayerBitMaps(e, layer, &e->newpicture, &e->sourcemask, &e->sourcealpha, &e->width,
                                      &e->height, &e->ownpicture, &e->ownmask, &e->ownalpha))
            return error;
    }
    if (e->inlayer) {
        e->fadedlayer = IsDecorated(layer);
        // Marked before the buffers are made, so that a prepare failing halfway is undone like a finished
        // one (effect buffers freed, part offset and drawing back to the layer's own).
        e->layerprepared = 1;
        if (int32_t error = PrepareInLayerEffect(e)) return error;
        if (d->outputkind == OUTPUT_DISPLAY && !layer->hidden && !layer->pending)
            RefreshLayer(e->context, stack, layer, 0);
        if (e->bgpicemu) {
            // The copy must come first, or the composition would work on a picture borrowed from
            // the layer.
            if (int32_t error = OwnNewPicture(e)) return error;
            ComposeEmulatedBGPic(e);
        }
        return 0;
    }
    if (e->reverse) {
        // What the display shows without the layer, black where the rectangle leaves the output.
        e->width = item->drawnwidth;
        e->height = item->drawnheight;
        if (e->width < 1 || e->height < 1) return ERR_BADDIMENSIONS;
        if (!(e->newpicture = AllocPixelBitMap(e->width, e->height, 0, nullptr))) return ERR_BITMAP;
        e->ownpicture = 1;
        FillBitMapRect(e->newpicture, 0, 0, e->width, e->height, 0);
        const int32_t type = layer->type;
        // The type is changed only for the snapshot, to keep the layer out of it, and is put back
        // before the error is looked at.
        layer->type = LAYER_NOOBJECT;
        const int32_t error = SnapshotDisplayArea(e, e->newpicture, e->x, e->y, e->width, e->height);
        layer->type = type;
        if (error) return error;
    }
    return 0;
}

// The target position counts from the item's corner, and the effect's x and y are added only for
// presenting. The effect may be null, in which case there are no asynchronous copies and no
// presentation.
void BlitEffectRect(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *image, bitmapinfo *mask,
                    bitmapinfo *alpha, int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sourcewidth,
                    int32_t sourceheight, int32_t targetwidth, int32_t targetheight, bitmapinfo *sourcemask,
                    bitmapinfo *sourcealpha, effectinfo *e, int32_t flags) {
    // A negative source position drops the piece, while a negative target position is clipped: 50
    // rows from source row 0 to target row -40 leave 10 rows, from source row 40 to target row 0.
    if (sx < 0 || sy < 0) return;
    int32_t tx = dx, ty = dy;
    if (!ClipRectPair(&sx, &sy, &tx, &ty, &w, &h, sourcewidth, sourceheight, targetwidth, targetheight))
        return;
    const bool copies = !(flags & FXBLIT_NOASYNCCOPY) && e;
    // Erasing changes only the planes and leaves the pixels; alpha takes precedence over a mask.
    // FXBLIT_VISIBLE turns it round and uncovers the rectangle.
    if (flags & FXBLIT_ERASE) {
        if (!alpha) {
            const int32_t mode = flags & FXBLIT_VISIBLE ? MASKVISIBLE : MASKINVISIBLE;
            if (mask) FillMaskRect(mask, tx, ty, w, h, mode);
            if (copies && e->asyncmask) FillMaskRect(e->asyncmask, tx, ty, w, h, mode);
        } else {
            const int32_t value = flags & FXBLIT_VISIBLE ? 255 : 0;
            FillAlphaRect(alpha, tx, ty, w, h, value);
            if (copies && e->asyncalpha) FillAlphaRect(e->asyncalpha, tx, ty, w, h, value);
        }
    } else {
        if (sourcemask) {
            if (mask)
                CombineMaskRect(sourcemask, sx, sy, mask, tx, ty, w, h,
                                flags & FXBLIT_COMBINE ? MASKVISIBLE : MASKVANILLACOPY, nullptr, 0);
            // The asynchronous plane marks the whole rectangle, not the picture's shape, so it
            // records the area the steps have covered. The alpha branch does the same with 255.
            if (copies && e->asyncmask) FillMaskRect(e->asyncmask, tx, ty, w, h, MASKVISIBLE);
        } else if (sourcealpha) {
            if (alpha)
                CopyAlphaRect(sourcealpha, sx, sy, alpha, tx, ty, w, h, flags & FXBLIT_COMBINE ? 1 : 0, 0);
            if (copies && e->asyncalpha) FillAlphaRect(e->asyncalpha, tx, ty, w, h, 255);
        } else if (mask) {
            FillMaskRect(mask, tx, ty, w, h, MASKVISIBLE);
        }
        // Normally all pixels are copied and the planes decide later what shows. With
        // FXBLIT_THROUGH the source's mask or alpha is applied while drawing, so pixels outside
        // the shape keep what the image held.
        if (!(flags & FXBLIT_THROUGH) || (!sourcemask && !sourcealpha))
            BlitBitMap(source, sx, sy, image, tx, ty, w, h);
        else if (sourcemask)
            BlitMasked(source, sx, sy, image, tx, ty, w, h, sourcemask);
        else
            BltAlphaChannel(sourcealpha, sx, sy, image, tx, ty, w, h, 0,
                            flags & FXBLIT_STENCIL ? ALPHACHANNEL_STENCIL : ALPHACHANNEL_BLEND, nullptr, 0,
                            nullptr, 0, source, nullptr, 0);
    }
    if (!(flags & FXBLIT_NOPRESENT) && e && e->layer)
        // The piece as drawn: the source at its own place (the item may hold it elsewhere), clipped as the
        // item's copy was, so a picture moved partly past the item shows nothing outside it; the source's
        // planes decide, so an opaque piece of an unobscured plain layer goes straight to the screen.
        PresentEffectStep(e, source, sx, sy, tx + e->x, ty + e->y, w, h, sourcewidth, sourceheight,
                          sourcemask, sourcealpha, flags);
}

// Takes display coordinates. Does nothing without a display, a layer or a current item.
void PresentEffectStep(effectinfo *e, bitmapinfo *image, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t w, int32_t h, int32_t sourcewidth, int32_t sourceheight, bitmapinfo *mask,
                       bitmapinfo *alpha, int32_t flags) {
    displayarrayinfo *d = CurrentDisplay();
    qvLayer *layer = e->layer;
    if (!d || !layer || !layer->current) return;
    bgpicinfo *stack = StackOf(e);
    layeriteminfo *item = layer->current;
    if (e->fadedlayer) {
        rectinfo bounds{};
        GetLayerBounds(e->context, layer, item, &bounds);
        // Border, shadow and filters reach beyond the piece, so the whole bounds replace it. The
        // image no longer matches these coordinates, which is why a faded layer must take the
        // recompose path.
        sx = sy = 0;
        dx = bounds.x, dy = bounds.y, w = sourcewidth = bounds.width, h = sourceheight = bounds.height;
        // The cached shadow was made for the previous step's shape, so it has to be made anew.
        if (layer->shadow.on) FreeLayerShadowCache(layer);
        if (!e->noborderfade) {
            const bool fades = (e->type >= 115 && e->type <= 117) || (e->type >= 134 && e->type <= 138);
            if (fades) {
                layer->shadow.fade = layer->border.fade = e->fadelevel + 1;
            } else {
                // Step 5 of 20 gives 63.75, cut to 63, so the border's fade is 64; in reverse it
                // is 255 - 63 + 1 = 193. Without a step count the progress is taken as complete.
                // The result lies in 1..256.
                const double progress = e->totalsteps > 0 ? double(e->currentstep) / e->totalsteps : 1.0;
                int32_t v = std::clamp(TruncateSaturated(progress * 255.0), 0, 255);
                if (e->reverse) v = 255 - v;
                layer->border.fade = v + 1;
            }
        }
        if (HasShapeFilters(layer)) FreeLayerFilterCache(layer);
    }
    // Clip to the picture, the output and the output's clip region.
    const int32_t ow = e->outputwidth, oh = e->outputheight;
    if (sx < 0 || sy < 0) return;
    if (!ClipRectPair(&sx, &sy, &dx, &dy, &w, &h, sourcewidth, sourceheight, ow, oh)) return;
    const bool scaled = e->scaleddisplay;
    // A direct copy is right only for an opaque piece of a plain layer with nothing over it.
    // Everything else must be mixed with the rest of the stack, and an erased piece has to show
    // what lies beneath.
    const bool recompose = e->fadedlayer || mask || alpha || (flags & FXBLIT_ERASE) || item->clipregion ||
                           layer->transparency || !IsLayerUnobscured(stack, layer);
    if (recompose) {
        // The area is composed off screen first and then copied in one go. On a scaled display it
        // stays in the second bitmap unless FXBLIT_SCALEDPRESENT asks for the copy.
        RedrawDisplayRect(e->context, d, stack, d->seconddisplaybitmap, dx, dy, w, h, 0);
        if (!scaled || (flags & FXBLIT_SCALEDPRESENT))
            SafeBlt(e->context, d->seconddisplaybitmap, dx, dy, nullptr, dx, dy, w, h, ow, oh, ow, oh,
                    SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES, nullptr, nullptr, nullptr);
    } else if (!scaled) {
        PresentBitMapRect(image, sx, sy, d, dx, dy, w, h, 0);
    } else {
        // On a scaled display the piece only updates the second bitmap; nothing is put on the
        // screen here.
        BlitBitMap(image, sx, sy, d->seconddisplaybitmap, dx, dy, w, h);
    }
}

}  // namespace qv
