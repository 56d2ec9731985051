/*
 * Finds, draws and replaces the pictures of a layer's items and looks after what is derived from
 * them: filtered copies, effect buffers, borders and shadows. Picture types go to the general
 * object display, while other types are served by operation tables that their own code registers
 * per layer type, so registration has to come before use. GetItemBitMaps decides which bitmaps
 * stand for an item, and the filter and border builders start from its answer. Filter copies and
 * borders are built on demand and kept while their bitmap pointer is set, so a change to filters,
 * border settings or graphics must free them first. ReplaceItemGraphics does this for new graphics
 * and then recomposes the affected area of the BGPic.
 */
#include "scene/layeritems.h"

#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/transform.h"
#include "images/applyfilters.h"
#include "images/bgpic.h"
#include "images/displayobject.h"
#include "images/mediarecords.h"
#include "kernel/args.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "records/display.h"
#include "scene/layerredraw.h"
#include "scene/layertransform.h"

namespace qv {

namespace {

// Three tables indexed by layer type. A slot stays null until its type registers, so users of the
// getters must expect null. The pointers are stored as given, and the tables they point to must
// live as long as they can be looked up.
const layertypeinfo *LayerTypes[LAYER_TYPECOUNT] = {};
const layerobjectopsinfo *LayerObjectOps[LAYER_TYPECOUNT] = {};
const layerstyletypeinfo *LayerStyleTypes[LAYER_TYPECOUNT] = {};

// Writes a result the caller may not want: a null destination is skipped.
template <typename T>
void Out(T *where, T value) {
    if (where) *where = value;
}

}  // namespace

// For these types partx and party select an area inside the object's picture, so code reading the
// object's own bitmaps has to start there.
bool HasPartOffset(int32_t type) {
    return type == LAYER_BRUSHPART || type == LAYER_BGPICPART || type == LAYER_VIDEO;
}

// A type outside the table is ignored without an error. Registering a type again replaces its
// earlier entry.
void RegisterLayerType(int32_t type, const layertypeinfo *ops) {
    if (type >= 0 && type < LAYER_TYPECOUNT) LayerTypes[type] = ops;
}

// Gives null both for a type outside the table and for one that has not registered.
const layertypeinfo *GetLayerType(int32_t type) {
    return type >= 0 && type < LAYER_TYPECOUNT ? LayerTypes[type] : nullptr;
}

void RegisterLayerObjectOps(int32_t type, const layerobjectopsinfo *ops) {
    if (type >= 0 && type < LAYER_TYPECOUNT) LayerObjectOps[type] = ops;
}

const layerobjectopsinfo *GetLayerObjectOps(int32_t type) {
    return type >= 0 && type < LAYER_TYPECOUNT ? LayerObjectOps[type] : nullptr;
}

void RegisterLayerStyleType(int32_t type, const layerstyletypeinfo *ops) {
    if (type >= 0 && type < LAYER_TYPECOUNT) LayerStyleTypes[type] = ops;
}

const layerstyletypeinfo *GetLayerStyleType(int32_t type) {
    return type >= 0 && type < LAYER_TYPECOUNT ? LayerStyleTypes[type] : nullptr;
}

// Shadow and edge are dropped first. If nothing else is left, or only the normal bit, the result
// is the normal bit; otherwise the normal bit is removed, so normal and a real style are not
// reported together. Edge alone gives normal, and normal with bold gives bold.
uint32_t LayerStyleBitsForTable(uint32_t style) {
    style &= ~uint32_t(STYLEBIT_SHADOW | STYLEBIT_EDGE);
    return style == STYLEBIT_NORMAL || !style ? STYLEBIT_NORMAL : style & ~uint32_t(STYLEBIT_NORMAL);
}

// Applies the set key first and the clear key second, so a bit named in both ends up cleared. The
// outputs are written only when a key asks for a change: the caller must fill in the current style
// and its defaults for changed, shadow and border beforehand.
void ReadLayerStyleBits(vmstateinfo *vm, int t, const char *setkey, const char *clearkey, uint32_t *style,
                        int32_t *changed, int32_t *shadow, int32_t *border) {
    int32_t bits = 0;
    for (int clear = 0; clear < 2; clear++) {
        if (!GetTableFieldInt(vm, t, clear ? clearkey : setkey, &bits, nullptr)) continue;
        // Normal in the set key resets the whole style and wins over the other bits in the same
        // value, shadow and edge included. The clear key is still read afterwards.
        if (!clear && (bits & STYLEBIT_NORMAL)) {
            *style = STYLEBIT_NORMAL;
            *changed = 1;
            continue;
        }
        // Shadow and edge are reported through their own switches and kept out of the style word.
        if (bits & STYLEBIT_SHADOW) *shadow = clear ? 0 : 1;
        if (bits & STYLEBIT_EDGE) *border = clear ? 0 : 1;
        const uint32_t rest = uint32_t(bits) & ~uint32_t(STYLEBIT_SHADOW | STYLEBIT_EDGE);
        // A value naming only shadow or edge leaves the style and its changed mark alone.
        if (!rest) continue;
        *style = clear ? *style & ~rest : *style | rest;
        *changed = 1;
    }
}

// Draws one item with transformation T. Returns 0 when nothing can draw it, otherwise what the
// object display or the type's render operation returns.
int32_t RenderLayerItem(vmstateinfo *vm, qvLayer *layer, bitmapinfo *videoframe, layeriteminfo *item,
                        const transforminfo *T, int32_t flags) {
    // The addresses are compared, not the values: a caller wanting the layer's own transformation
    // passes a copy of it.
    if (T == &layer->T) {
        PrintFormatted("ERROR! LT MUST BE INDEPENDENT OF THE LAYER!\n");
        return 0;
    }
    if (layer->type < LAYER_BRUSH || layer->type > LAYER_VIDEO) return 0;
    switch (layer->type) {
        case LAYER_BRUSH:
        case LAYER_BRUSHPART:
        case LAYER_BGPICPART:
        case LAYER_ANIM:
        case LAYER_VIDEO: {
            // Frame, part offset and size come from the base item, while the position comes from
            // the item being drawn.
            const layeriteminfo *base = layer->base;
            showcallerinfo caller{};
            caller.layer = layer;
            caller.T = const_cast<transforminfo *>(T);
            // The item's own place: a display pass has already scaled it.
            return DisplayObject(vm, layer->type, &layer->id, videoframe, base->frame, base->partx,
                                 base->party, item->anchoredx, item->anchoredy, base->basewidth,
                                 base->baseheight, 0, 0, SHOW_RERENDER | flags, &caller);
        }
        default:
            break;
    }
    // The remaining types draw through their registered operation; without one the item is not
    // drawn.
    const layertypeinfo *ops = GetLayerType(layer->type);
    if (!ops || !ops->render) return 0;
    return ops->render(vm, layer, item, videoframe, T, flags);
}

// Looks for the item's picture in a fixed order: filtered copy, effect buffer, the item's own
// graphics, then the object the layer shows. A null item means the current one. Each output may be
// null. The bitmaps still belong to the item or object, so the caller must not free them. Returns
// 0 or an error code; on an error the outputs other than source are left as they were.
int32_t GetItemBitMaps(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t filtered, int32_t effect,
                       int32_t frame, bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha,
                       int32_t *width, int32_t *height, imagesourceinfo **source) {
    // Cleared before anything can fail; only the brush case below fills it in.
    Out<imagesourceinfo *>(source, nullptr);
    if (!item) item = layer->current;
    if (layer->type == LAYER_NOOBJECT || !item) return ERR_WRONGUSAGE;
    auto give = [&](bitmapinfo *b, bitmapinfo *m, bitmapinfo *a, int32_t w, int32_t h) {
        Out(bitmap, b), Out(mask, m), Out(alpha, a), Out(width, w), Out(height, h);
        return 0;
    };
    // The filtered copy is normally preferred. When an effect buffer is wanted and exists, it goes
    // first unless the layer has a geometric filter, in which case the filtered copy is still
    // used.
    if (filtered) {
        BuildLayerFilterCache(vm, layer, item, effect);
        if (item->filteredbitmap && (!effect || !item->effectbitmap || layer->geometricfilter))
            return give(item->filteredbitmap, item->filteredmask, item->filteredalpha, item->drawnwidth,
                        item->drawnheight);
    }
    if (effect && item->effectbitmap)
        return give(item->effectbitmap, item->effectmask, item->effectalpha, item->drawnwidth,
                    item->drawnheight);
    if (item->bitmap) {
        int32_t w = item->drawnwidth, h = item->drawnheight;
        // A video's base item with a part offset reports the whole video's size instead of the
        // drawn size. If the video is not found, the drawn size stands.
        if (layer->type == LAYER_VIDEO && item == layer->base && (item->partx || item->party)) {
            videoinfo *v = nullptr;
            if (FindVideo(&layer->id, &v, 2) == 0) w = v->width, h = v->height;
        }
        return give(item->bitmap, item->mask, item->alpha, w, h);
    }
    switch (layer->type) {
        case LAYER_BRUSH:
        case LAYER_BRUSHPART: {
            brushinfo *b = nullptr;
            if (int32_t error = FindBrush(vm, &layer->id, &b, FINDBRUSH_FREED)) return error;
            Out(source, b->source);
            return give(b->bitmap, b->mask, b->alpha, b->width, b->height);
        }
        case LAYER_ANIM: {
            animinfo *a = nullptr;
            if (int32_t error = FindAnim(&layer->id, &a, 2)) return error;
            // A negative frame stands for the base item's frame. With 5 frames, 0 to 4 are
            // accepted and 5 gives ERR_ANIMFRAME.
            const int32_t n = frame < 0 ? layer->base->frame : frame;
            if (n < 0 || n >= a->framecount) return ERR_ANIMFRAME;
            return give(a->frames[n].image, a->frames[n].mask, a->frames[n].alpha, a->width, a->height);
        }
        case LAYER_BGPICPART: {
            bgpicinfo *b = nullptr;
            if (int32_t error = FindBGPic(vm, &layer->id, &b, FINDBGPIC_FREED)) return error;
            // Uses the logical-size set, so layer scaling on a display does not alter what is
            // returned here.
            return give(b->basebitmap, b->basemask, b->basealpha, b->basewidth, b->baseheight);
        }
        default:
            break;
    }
    const layerobjectopsinfo *ops = GetLayerObjectOps(layer->type);
    if (!ops || !ops->objectbitmaps) return ERR_WRONGUSAGE;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    int32_t w = 0, h = 0;
    if (int32_t error = ops->objectbitmaps(vm, layer, &b, &m, &a, &w, &h)) return error;
    return give(b, m, a, w, h);
}

int32_t HasGeometricFilter(const layerfilterinfo *slots) {
    for (int32_t slot = 0; slot < LAYERFILTER_COUNT; slot++)
        if (slots[slot].enabled && IsGeometricFilter(slot)) return 1;
    return 0;
}

// Does nothing without active filters or when a copy already exists, so an outdated copy must be
// freed before this can renew it. Any failure leaves the item without a filtered copy.
void BuildLayerFilterCache(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t effect) {
    if (!HasActiveFilters(layer->filters) || item->filteredbitmap) return;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    // Asks for the unfiltered picture; asking for the filtered one would lead straight back here.
    if (GetItemBitMaps(vm, layer, item, 0, effect, -1, &b, &m, &a, nullptr, nullptr, nullptr) || !b) return;
    // The part offset is into the object's picture, not into the item's own graphics.
    const bool part = HasPartOffset(layer->type) && !item->bitmap && !(effect && item->effectbitmap);
    const int32_t sx = part ? item->partx : 0, sy = part ? item->party : 0;
    bitmapinfo *nb = nullptr, *nm = nullptr, *na = nullptr;
    // The filters run on a private copy cut to the drawn size, which keeps the item's or object's
    // own bitmaps unfiltered.
    if (CopyBitmapArea(b, m, a, sx, sy, item->drawnwidth, item->drawnheight, 0, 0, nullptr, nullptr, &nb, &nm,
                       &na))
        return;
    if (ApplyFilters(layer->filters, nb, nm, na, item->drawnwidth, item->drawnheight, 0)) {
        FreeBitMapTriple(nb, nm, na);
        return;
    }
    item->filteredbitmap = nb, item->filteredmask = nm, item->filteredalpha = na;
}

void FreeItemFilterCache(layeriteminfo *item) {
    FreeBitMapTriple(item->filteredbitmap, item->filteredmask, item->filteredalpha);
}

void FreeLayerFilterCache(qvLayer *layer) {
    ForEachLayerItem(layer, [](layeriteminfo *item) { FreeItemFilterCache(item); });
}

void FreeLayerBorderCache(qvLayer *layer) {
    ForEachLayerItem(layer, [](layeriteminfo *item) {
        FreeBitMapTriple(item->borderbitmap, item->bordermask, item->borderalpha);
        item->borderx = item->bordery = item->borderwidth = item->borderheight = 0;
    });
}

// The pointers are cleared after freeing, so a repeated call does not hand over the same bitmaps
// again.
void FreeItemShadowCache(layeriteminfo *item) {
    FreeAlphaBitMap(item->shadowalpha);
    FreePixelBitMap(item->shadowfill);
    item->shadowalpha = item->shadowfill = nullptr;
}

void FreeLayerShadowCache(qvLayer *layer) {
    ForEachLayerItem(layer, FreeItemShadowCache);
}

// Describes the effect buffer in the form RenewEffectBuffer takes, so that a buffer with the same
// planes can be made at another size. An image with alpha but no mask gives EFFECT_IMAGE and
// EFFECT_ALPHA; without an image the answer is 0.
int32_t EffectPlanesOf(const layeriteminfo *item) {
    if (!item->effectbitmap) return 0;
    return EFFECT_IMAGE | (item->effectmask ? EFFECT_MASK : 0) | (item->effectalpha ? EFFECT_ALPHA : 0);
}

// Drops the old buffer and makes one at the item's drawn size, so drawnwidth and drawnheight must
// be up to date before the call. Without EFFECT_IMAGE in planes, no new buffer is made.
void RenewEffectBuffer(layeriteminfo *item, int32_t planes) {
    FreeBitMapTriple(item->effectbitmap, item->effectmask, item->effectalpha);
    if (!(planes & EFFECT_IMAGE)) return;
    const int32_t w = item->drawnwidth, h = item->drawnheight;
    item->effectbitmap = AllocPixelBitMap(w, h, 0, nullptr);
    if (!item->effectbitmap) return;
    // The mask is allocated from the effect bitmap, so the bitmap has to exist first.
    if (planes & EFFECT_MASK) item->effectmask = AllocMaskBitMap(item->effectbitmap, w, h, 1, nullptr, 0);
    if (planes & EFFECT_ALPHA) item->effectalpha = AllocAlphaBitMap(w, h, 1, nullptr, 0);
    // Half a buffer would draw the effect's picture without its shape: none then.
    if (((planes & EFFECT_MASK) && !item->effectmask) || ((planes & EFFECT_ALPHA) && !item->effectalpha))
        FreeBitMapTriple(item->effectbitmap, item->effectmask, item->effectalpha);
}

// Gives the layer's current item new graphics, size and place. The item takes over the bitmaps,
// and they are freed here if there is no current item. A null bitmap keeps the present graphics
// and changes only the geometry.
void ReplaceItemGraphics(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t width, int32_t height,
                         bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t flags) {
    layeriteminfo *item = layer->current;
    if (!item) {
        FreeBitMapTriple(bitmap, mask, alpha);
        return;
    }
    // Noted before the geometry changes, because the old place must be recomposed as well.
    const rectinfo old{item->drawnx, item->drawny, item->drawnwidth, item->drawnheight};
    item->drawnwidth = width, item->drawnheight = height;
    // A line layer keeps its drawn position during a display pass, though its size is still
    // updated.
    if (layer->type != LAYER_LINE || !(flags & LAYERRENDER_DISPLAYPASS)) item->drawnx = x, item->drawny = y;
    if (bitmap) {
        FreeBitMapTriple(item->bitmap, item->mask, item->alpha);
        item->bitmap = bitmap, item->mask = mask, item->alpha = alpha;
    }
    // A running effect draws into a buffer of the new size (its async-draw owner is told instead).
    if (IsUsedByAsyncDraw(layer)) {
        NotifyAsyncDraws(1, layer);
    } else if (int32_t planes = EffectPlanesOf(item)) {
        RenewEffectBuffer(item, planes);
    }
    // Caches follow the graphics.
    FreeItemFilterCache(item);
    FreeBitMapTriple(item->borderbitmap, item->bordermask, item->borderalpha);
    FreeItemShadowCache(item);
    // The item is already up to date at this point; only the recomposing is skipped.
    if (layer->hidden || layer->pending || (flags & LAYERRENDER_NOREFRESH)) return;
    // Covers both the old and the new place. An item of 20 by 20 moving from x 10 to x 25 on the
    // same row needs an area 35 wide from x 10.
    rectinfo area = old;
    UnionRects(&area, {item->drawnx, item->drawny, item->drawnwidth, item->drawnheight});
    if (bgpicinfo *bgpic = FindBGPicOfLayer(layer)) RecomposeRect(vm, bgpic, area);
}

namespace {

boxborderfunc BoxBorder = nullptr;

bool IsPictureType(int32_t type) {
    return type == LAYER_BRUSH || type == LAYER_ANIM || type == LAYER_BRUSHPART || type == LAYER_BGPICPART ||
           type == LAYER_VIDEO;
}

// A picture layer whose base graphics are a plain rectangle (no mask, no alpha) turned or sheared by its
// matrix: its border is the outline of a turned box, not the blurred edge of the turned picture.
bool IsTurnedPlainBox(vmstateinfo *vm, qvLayer *layer) {
    // Both off-diagonal matrix entries at zero mean the picture is at most scaled or mirrored,
    // which leaves its edges upright.
    if (!IsPictureType(layer->type) || (layer->T.matrix.m[1] == 0 && layer->T.matrix.m[2] == 0)) return false;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    // The base item is examined because the question is whether the picture was a plain rectangle
    // before the transformation.
    if (GetItemBitMaps(vm, layer, layer->base, 0, 0, -1, &b, &m, &a, nullptr, nullptr, nullptr) || !b)
        return false;
    return !m && !a;
}

// Steps every border takes: the colour's transparency, then the geometric filters, so that the border
// follows a distorted body.
void FinishBorder(qvLayer *layer, layeriteminfo *item) {
    const int32_t w = item->borderwidth, h = item->borderheight;
    // The colour's top byte is its transparency: 0x40FF0000 has 64, which gives an alpha level of
    // 191.
    const int32_t transparency = static_cast<int32_t>(layer->border.color >> 24);
    if (transparency) {
        const int32_t level = 255 - transparency;
        // An existing alpha plane is scaled down. Otherwise a new one is made, either from the
        // mask, which it then replaces, or as an even level over the whole border. If that
        // allocation fails, the border stays as it was.
        if (item->borderalpha) {
            ScaleAlphaPlane(item->borderalpha, item->borderalpha, h, level);
        } else if ((item->borderalpha = AllocAlphaBitMap(w, h, 0, nullptr, 0))) {
            if (item->bordermask) {
                MaskToAlpha(item->bordermask, 0, 0, item->borderalpha, 0, 0, w, h, level);
                FreeMaskBitMap(item->bordermask);
                item->bordermask = nullptr;
            } else {
                FillAlphaRect(item->borderalpha, 0, 0, w, h, level);
            }
        }
    }
    if (layer->geometricfilter)
        ApplyFilters(layer->filters, item->borderbitmap, item->bordermask, item->borderalpha, w, h, 1);
}

// The thickness of a picture's border in the item's pixels: the border size, grown or shrunk with the
// layer's matrix and, for the item drawn for a display that scales its layers, the display's factors.
int32_t ScaledBorderSize(const qvLayer *layer, const layeriteminfo *item) {
    const int32_t size = layer->border.size;
    // The unscaled item is measured without the display's factors.
    const displayarrayinfo *display =
        item != layer->unscaled ? ScalingDisplay(FindBGPicOfLayer(layer)) : nullptr;
    const double fx = display ? display->scalex : 1, fy = display ? display->scaley : 1;
    transformmatrixinfo scaled = layer->T.matrix;
    MagnifyLayerMatrix(&scaled, fx, fy);
    if (IsIdentityMatrix(&scaled)) return size;
    const int32_t w = item->drawnwidth, h = item->drawnheight;
    int32_t outer = 0, inner = 0;
    // Transforms the bordered box and the bare box inside it and takes the distance between their
    // left edges. A size of 4 under a plain doubling gives 8. The one value serves all four sides.
    GetTransformedBounds(0, 0, w + 2 * size, h + 2 * size, &scaled, &outer, 0.5, 0.5, nullptr, nullptr,
                         nullptr);
    GetTransformedBounds(size, size, w, h, &scaled, &inner, 0.5, 0.5, nullptr, nullptr, nullptr);
    return inner - outer;
}

}  // namespace

void RegisterBoxBorder(boxborderfunc draw) {
    BoxBorder = draw;
}

// Tries three ways in turn: the type's own border builder, the outline of a turned box, then a
// border made from the picture's shape. An existing border is kept, so FreeLayerBorderCache must
// run before changed settings can show.
void BuildLayerBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item) {
    if (item->borderbitmap) return;
    if (const layertypeinfo *ops = GetLayerType(layer->type); ops && ops->buildborder) {
        // A nonzero result means the type has dealt with the border, even if it made none. Zero
        // passes the item on to the general ways below.
        if (ops->buildborder(vm, layer, item)) {
            if (item->borderbitmap) FinishBorder(layer, item);
            return;
        }
    }
    if (BoxBorder && IsTurnedPlainBox(vm, layer)) {
        // Takes the base item's size, from before the turn. A failure here ends without a border
        // and does not fall back to the shape-based way.
        if (!BoxBorder(vm, layer, item, layer->base->drawnwidth, layer->base->drawnheight) ||
            !item->borderbitmap)
            return;
        // The box's own edge lies two pixels further in than the shape renderer counts.
        item->borderx += 2, item->bordery += 2;
        FinishBorder(layer, item);
        return;
    }
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    // Takes the picture without filters, since FinishBorder applies the geometric ones to the
    // finished border.
    if (GetItemBitMaps(vm, layer, item, 0, 0, -1, &b, &m, &a, nullptr, nullptr, nullptr) || !b) return;
    const int32_t w = item->drawnwidth, h = item->drawnheight;
    // Checked in 64 bits before ScaledBorderSize, which adds twice the size in 32 bits. A width of
    // 100 with a size of 1073741800 would need 2147483700, above INT32_MAX.
    if (layer->border.size < 0 || int64_t{w} + 2 * int64_t{layer->border.size} > INT32_MAX ||
        int64_t{h} + 2 * int64_t{layer->border.size} > INT32_MAX)
        return;
    const int32_t size = ScaledBorderSize(layer, item);
    // Checked again because scaling can enlarge the border, and the difference of the two edges
    // can be negative.
    if (size < 0 || int64_t{w} + 2 * int64_t{size} > INT32_MAX || int64_t{h} + 2 * int64_t{size} > INT32_MAX)
        return;
    bitmapinfo *image = AllocPixelBitMap(w + 2 * size, h + 2 * size, 0, nullptr);
    if (!image) return;
    // Only the RGB part is filled in; FinishBorder turns the top byte into alpha.
    FillBitMapRect(image, 0, 0, w + 2 * size, h + 2 * size, layer->border.color & 0xFFFFFF);
    bitmapinfo *alpha = nullptr;
    // A picture with neither mask nor alpha is a full rectangle, so its border needs no shape of
    // its own.
    if (m || a) {
        // The part offset applies only when the bitmaps are the object's; the item's own graphics
        // start at 0, 0.
        const bool part = HasPartOffset(layer->type) && !item->bitmap;
        alpha = CreateShadowAlpha(a, m, part ? item->partx : 0, part ? item->party : 0, w, h, size,
                                  size / 3.0, 255, 1, layer->border.size > 3);
        if (!alpha) {
            FreePixelBitMap(image);
            return;
        }
    }
    item->borderbitmap = image, item->bordermask = nullptr, item->borderalpha = alpha;
    // A picture of 100 by 50 with a size of 4 gets a border bitmap of 108 by 58 and an offset of 4
    // both ways.
    item->borderx = item->bordery = size;
    item->borderwidth = w + 2 * size, item->borderheight = h + 2 * size;
    FinishBorder(layer, item);
}

}  // namespace qv
