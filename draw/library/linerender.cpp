// The line renderer and line layers.
#include "draw/library/linerender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "display/adapterdispatch.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/polygonraster.h"
#include "draw/shapes/shapelayer.h"
#include "draw/shapes/shaperender.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerfilters.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"

namespace qv {

int32_t ThinLineDirectRoute = 1;

namespace {

constexpr int64_t kMaxLineBox = 32767;
constexpr int32_t kMaxThickness = 64;

// What a line layer keeps: the ends relative to the item's place, so that a moved layer draws the line
// where it now is, and the style, colour and thickness of the request.
struct linelayerdata {
    drawstyleinfo style;
    int32_t x1, y1, x2, y2;
    uint32_t colour;
    int32_t thickness;
};

// The bitmaps of one line; freed unless handed on.
struct linebitmaps {
    bitmapinfo *pixels = nullptr, *mask = nullptr, *alpha = nullptr;
    ~linebitmaps() {
        FreePixelBitMap(pixels);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
    }
    void Release() { pixels = nullptr, mask = nullptr, alpha = nullptr; }
};

int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The drawable rectangle of the output: the active clip region's, else the output's, as x0..x1 and
// y0..y1 inclusive; false when it is empty.
bool DrawableRect(const bgpicinfo *output, int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1) {
    int64_t l = 0, t = 0, r = int64_t{output->width} - 1, b = int64_t{output->height} - 1;
    if (const clipregioninfo *clip = output->clipregion) {
        l = std::max<int64_t>(l, clip->x), t = std::max<int64_t>(t, clip->y);
        r = std::min<int64_t>(r, int64_t{clip->x} + clip->width - 1);
        b = std::min<int64_t>(b, int64_t{clip->y} + clip->height - 1);
    }
    if (r < l || b < t) return false;
    *x0 = Saturate(l), *y0 = Saturate(t), *x1 = Saturate(r), *y1 = Saturate(b);
    return true;
}

// The segment clipped to the rectangle; false when nothing is left.
bool ClipLineToRect(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2, int32_t l, int32_t t, int32_t r,
                    int32_t b) {
    return ClipLineToRange(x1, y1, x2, y2, l, r) && ClipLineToRange(y1, x1, y2, x2, t, b);
}

// Thin opaque lines onto the display itself: clipped, then straight onto the window and into the display
// bitmap. false leaves the line to the bitmap path, which draws the same pixels.
bool DrawDirectOnDisplay(displayarrayinfo *display, const displayoptionsinfo *options, int32_t x1, int32_t y1,
                         int32_t x2, int32_t y2, uint32_t colour) {
    const bgpicinfo *output = CurrentOutput();
    if (!output || display->outputkind != OUTPUT_DISPLAY || !display->displaybitmap) return false;
    if (display->swdoublebuffer || display->hwdoublebuffer || display->refreshbatching || display->scaled)
        return false;
    if (options && (options->transparency || options->needseffects || HasActiveFilters(options->filters)))
        return false;
    if ((output->clipregion && output->clipregion->mask) || VideoPlaysOnDisplay(display)) return false;
    int32_t l, t, r, b;
    if (!DrawableRect(output, &l, &t, &r, &b) || !ClipLineToRect(&x1, &y1, &x2, &y2, l, t, r, b)) return true;
    const int32_t bx = std::min(x1, x2), by = std::min(y1, y2);
    if (IsRectUnderSprites(display->shownbgpic, bx, by, std::abs(x2 - x1) + 1, std::abs(y2 - y1) + 1))
        return false;
    DrawDisplayLine(display, x1, y1, x2, y2, 0xFF000000u | colour);
    DrawBitMapLine(display->displaybitmap, x1, y1, x2, y2, colour);
    return true;
}

// Thin lines into a selected brush, anim frame or layer, or its mask or alpha channel, straight into the
// selected planes. false leaves the line to the bitmap path.
bool DrawDirectIntoSelection(displayarrayinfo *display, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             uint32_t colour, int32_t T, int32_t antialias) {
    const int32_t kind = display->outputkind;
    if (kind != OUTPUT_BRUSH && kind != OUTPUT_ANIM && kind != OUTPUT_LAYER && kind != OUTPUT_MASK &&
        kind != OUTPUT_ALPHACHANNEL)
        return false;
    const bgpicinfo *output = CurrentOutput();
    if (!output || display->hwdoublebuffer) return false;
    const clipregioninfo *clip = output->clipregion;
    int32_t l, t, r, b;
    if (!DrawableRect(output, &l, &t, &r, &b) || !ClipLineToRect(&x1, &y1, &x2, &y2, l, t, r, b)) return true;
    if (display->hwtarget) {
        if (antialias || T || (clip && clip->mask) || !display->selectedbitmap) return false;
        DrawBitMapLine(display->selectedbitmap, x1, y1, x2, y2, static_cast<uint32_t>(T) << 24 | colour);
    } else {
        bitmapinfo *pixels = display->selectedbitmap;
        int32_t maskmode = MASKVISIBLE, transparency = T;
        if (!pixels) {
            maskmode = DrawSettings.maskmode;
            // An explicit intensity is the alpha value written, without anti-aliasing.
            if (DrawSettings.alphaintensity != VANILLACOPY) {
                transparency = 255 - std::clamp(DrawSettings.alphaintensity, 0, 255);
                antialias = 0;
            } else {
                transparency = 0;
            }
        }
        const int32_t points[4] = {x1, y1, x2, y2};
        RasterizePolygon(0, 0, 1, 1, pixels, points, 2, colour, transparency, maskmode, 0,
                         display->selectedmask, display->selectedalpha, clip, nullptr, 1, 1, antialias, 1, 0,
                         0, 0, 0);
    }
    if (display->swdoublebuffer && !display->hwdoublebuffer)
        AddDisplayDirtyRect(display, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1,
                            std::abs(y2 - y1) + 1);
    return true;
}

// Where a line's bitmaps lie: the box of its ends grown by the anti-aliasing and thickness margins. false
// past what a bitmap holds.
struct linebox {
    int64_t x, y;
    int32_t width, height;
};
bool LineBitmapBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t thickness, bool antialias,
                   linebox *box) {
    int64_t boxw = std::abs(int64_t{x2} - x1) + 1, boxh = std::abs(int64_t{y2} - y1) + 1, shift = 0;
    if (antialias && thickness > 1) boxw += 5, boxh += 5, shift += 2;
    if (thickness > 1) boxw += thickness, boxh += thickness, shift += thickness / 2;
    if (boxw > kMaxLineBox || boxh > kMaxLineBox) return false;
    box->x = int64_t{std::min(x1, x2)} - shift, box->y = int64_t{std::min(y1, y2)} - shift;
    box->width = static_cast<int32_t>(boxw), box->height = static_cast<int32_t>(boxh);
    return true;
}

void *MakeLineLayerData(const drawstyleinfo *style, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        uint32_t colour, int32_t thickness) {
    auto *d = static_cast<linelayerdata *>(AllocateMemory(sizeof(linelayerdata), 1));
    if (!d) return nullptr;
    d->style = *style;
    d->x1 = x1, d->y1 = y1, d->x2 = x2, d->y2 = y2;
    d->colour = colour, d->thickness = thickness;
    return d;
}

// The item's line drawn for the layer (SHAPEF_REDRAW) or as a new layer at a stack position (SHAPEF_REBUILD
// with layer the position).
int32_t DrawLineItem(vmstateinfo *vm, void *layer, const layeriteminfo *item, const transforminfo *T,
                     displayoptionsinfo *O, int32_t flags) {
    const auto *d = static_cast<const linelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    drawstyleinfo style = d->style;
    transforminfo t = *T;
    // A layer's line is laid out from the item's anchored corner, where the layer stack placed it; a
    // transform turns its ends about the anchor point inside that box.
    const bool anchored = flags & SHAPEF_REDRAW;
    const int64_t x = anchored ? item->anchoredx : item->x, y = anchored ? item->anchoredy : item->y;
    const int32_t x1 = Saturate(x + d->x1), y1 = Saturate(y + d->y1);
    const int32_t x2 = Saturate(x + d->x2), y2 = Saturate(y + d->y2);
    return DrawLineShape(vm, layer, 0, &style, std::min(x1, x2), std::min(y1, y2), x1, y1, x2, y2, d->colour,
                         d->thickness, &t, O, flags);
}

int32_t RenderLineLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                        const transforminfo *T, int32_t flags) {
    return DrawLineItem(vm, layer, item, T, nullptr, flags | SHAPEF_REDRAW);
}

int32_t CopyLineData(const layeriteminfo *item, layeriteminfo *copy) {
    copy->typedata = nullptr;
    const auto *d = static_cast<const linelayerdata *>(item->typedata);
    if (!d) return 0;
    copy->typedata = MakeLineLayerData(&d->style, d->x1, d->y1, d->x2, d->y2, d->colour, d->thickness);
    return copy->typedata ? 0 : ERR_MEM;
}

void FreeLineData(vmstateinfo *, layeriteminfo *item) {
    FreeMemory(item->typedata);
    item->typedata = nullptr;
}

const layertypeinfo LineLayerType = {RenderLineLayer, CopyLineData, FreeLineData, nullptr};

// The style keys of line layers. New ends place the layer at their smaller x and y; without them the ends
// move with the layer.
int32_t ReadLineStyle(vmstateinfo *vm, int t, int32_t oldtype, int32_t newtype, layeriteminfo *item,
                      int32_t *itemchanged, int32_t *shadow, int32_t *border, int32_t *placed) {
    auto *d = static_cast<linelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    int32_t changed = oldtype != newtype, colour = 0;
    if (GetTableFieldColor(vm, t, "color", &colour, nullptr)) d->colour = uint32_t(colour), changed = 1;
    if (int32_t error = ReadLayerFillStyle(vm, t, &d->style, &changed, shadow, border)) return error;
    int32_t ends[4] = {Saturate(int64_t{item->x} + d->x1), Saturate(int64_t{item->y} + d->y1),
                       Saturate(int64_t{item->x} + d->x2), Saturate(int64_t{item->y} + d->y2)};
    const char *keys[4] = {"x1", "y1", "x2", "y2"};
    int given = 0;
    for (int i = 0; i < 4; i++)
        GetTableFieldInt(vm, t, keys[i], &ends[i], &given);
    int found = 0;
    GetTableFieldInt(vm, t, "thickness", &d->thickness, &found);
    if (found) d->thickness = std::clamp(d->thickness, 1, kMaxThickness), changed = 1;
    if (given) {
        item->x = std::min(ends[0], ends[2]), item->y = std::min(ends[1], ends[3]);
        d->x1 = ends[0] - item->x, d->y1 = ends[1] - item->y;
        d->x2 = ends[2] - item->x, d->y2 = ends[3] - item->y;
        *placed = 1, changed = 1;
    }
    ClampDrawStyle(&d->style);
    if (changed) *itemchanged = 1;
    return 0;
}

void PushLineStyle(vmstateinfo *vm, int32_t, const layeriteminfo *item) {
    const auto *d = static_cast<const linelayerdata *>(item->typedata);
    if (!d) return;
    SetTableFieldUInt(vm, "color", d->colour);
    PushFillStyleKeys(vm, &d->style);
    SetTableFieldInt(vm, "thickness", d->thickness);
    SetTableFieldInt(vm, "x1", Saturate(int64_t{item->x} + d->x1));
    SetTableFieldInt(vm, "y1", Saturate(int64_t{item->y} + d->y1));
    SetTableFieldInt(vm, "x2", Saturate(int64_t{item->x} + d->x2));
    SetTableFieldInt(vm, "y2", Saturate(int64_t{item->y} + d->y2));
}

// Another kind of layer becomes a line in the old shape's style and colour, else in the current draw style.
int32_t StartLineStyle(const qvLayer *old, int32_t, layeriteminfo *item) {
    drawstyleinfo style = *GetDrawStyle();
    uint32_t colour = 0;
    GetShapeLayerStyle(old, &style, &colour);
    item->typedata = MakeLineLayerData(&style, 0, 0, 0, 0, colour, 1);
    return item->typedata ? 0 : ERR_MEM;
}

int32_t RecreateLine(vmstateinfo *vm, int32_t position, int32_t, const layeriteminfo *item,
                     const transforminfo *T, displayoptionsinfo *O) {
    return DrawLineItem(vm, reinterpret_cast<void *>(intptr_t{position}), item, T, O, SHAPEF_REBUILD);
}

// The item placed and sized as a new layer of its line would be: its ends stay, its place is where the line's
// bitmaps begin.
int32_t PlaceLine(vmstateinfo *, layeriteminfo *item) {
    auto *d = static_cast<linelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    const int32_t x1 = Saturate(int64_t{item->x} + d->x1), y1 = Saturate(int64_t{item->y} + d->y1);
    const int32_t x2 = Saturate(int64_t{item->x} + d->x2), y2 = Saturate(int64_t{item->y} + d->y2);
    linebox box{};
    if (!LineBitmapBox(x1, y1, x2, y2, std::clamp(d->thickness, 1, kMaxThickness),
                       d->style.formstyle & FORMSTYLE_ANTIALIAS, &box))
        return ERR_BITMAP;
    item->x = Saturate(box.x), item->y = Saturate(box.y);
    item->basewidth = box.width, item->baseheight = box.height;
    d->x1 = Saturate(int64_t{x1} - item->x), d->y1 = Saturate(int64_t{y1} - item->y);
    d->x2 = Saturate(int64_t{x2} - item->x), d->y2 = Saturate(int64_t{y2} - item->y);
    return 0;
}

const layerstyletypeinfo LineStyleType = {ReadLineStyle, PushLineStyle, StartLineStyle, RecreateLine,
                                          PlaceLine};

// A line's style, colour and box for a layer that becomes another shape, a path or another kind.
int32_t LineLayerStyle(const qvLayer *layer, drawstyleinfo *style, uint32_t *colour, int32_t box[4]) {
    // The layer's own type tells what its data is: another kind's data must never be read as a line's.
    if (!layer->base || GetLayerStyleType(layer->type) != &LineStyleType) return 0;
    const layeriteminfo *item = layer->base;
    const auto *d = static_cast<const linelayerdata *>(item->typedata);
    if (!d) return 0;
    *style = d->style, *colour = d->colour;
    if (box) {
        const int64_t x1 = int64_t{item->x} + d->x1, y1 = int64_t{item->y} + d->y1;
        const int64_t x2 = int64_t{item->x} + d->x2, y2 = int64_t{item->y} + d->y2;
        box[0] = Saturate(std::min(x1, x2)), box[1] = Saturate(std::min(y1, y2));
        box[2] = Saturate(std::abs(x2 - x1) + 1), box[3] = Saturate(std::abs(y2 - y1) + 1);
    }
    return 1;
}

}  // namespace

int32_t VideoPlaysOnDisplay(const displayarrayinfo *display) {
    return IsVideoOnDisplay(display, 1);
}

int32_t WriteVideoPixel(displayarrayinfo *display, int32_t x, int32_t y, uint32_t) {
    return IsPointInVideo(display, x, y);
}

int32_t ClipLineToRange(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2, int32_t low, int32_t high) {
    if ((*x1 < low && *x2 < low) || (*x1 > high && *x2 > high)) return 0;
    const int64_t ax = *x1, ay = *y1, bx = *x2, by = *y2;
    // The other coordinate at a given one, from end a towards end b; the product needs 65 bits.
    auto at = [&](int64_t x) {
        const __int128 num = static_cast<__int128>(by - ay) * (x - ax);
        return static_cast<int32_t>(ay + static_cast<int64_t>(num / (bx - ax)));
    };
    auto fit = [&](int32_t *x, int32_t *y) {
        if (*x < low) *y = at(low), *x = low;
        if (*x > high) *y = at(high), *x = high;
    };
    fit(x1, y1);
    fit(x2, y2);
    return 1;
}

int32_t DrawLineShape(vmstateinfo *vm, void *layer, int32_t, drawstyleinfo *style, int32_t minx, int32_t miny,
                      int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour, int32_t thickness,
                      transforminfo *transform, displayoptionsinfo *options, int32_t flags) {
    displayarrayinfo *display = CurrentDisplay();
    if (display && HasOutputSelection(display) && display->selection && !display->selection->modified) {
        if (int32_t error = PrepareSelectedTarget(vm)) return error;
    }
    const double anchorx = transform ? transform->anchorx : 0, anchory = transform ? transform->anchory : 0;
    x1 = ResolveSpecialX(x1, 1, 0, anchorx), x2 = ResolveSpecialX(x2, 1, 0, anchorx);
    y1 = ResolveSpecialY(y1, 1, 0, anchory), y2 = ResolveSpecialY(y2, 1, 0, anchory);
    minx = std::min(x1, x2), miny = std::min(y1, y2);
    const int64_t width = std::abs(int64_t{x2} - x1) + 1, height = std::abs(int64_t{y2} - y1) + 1;
    if ((flags & SHAPEF_REBUILD) && transform)
        ComputeLayerMatrix(transform, Saturate(width), Saturate(height));
    const drawstyleinfo snapshot = *style;
    const uint32_t snapshotcolour = colour;
    const int32_t snapshotthickness = thickness;
    const int32_t sx1 = x1, sy1 = y1, sx2 = x2, sy2 = y2;

    const bool layers = display && display->layers;
    bool deferred = false;
    if (transform && !IsIdentityMatrix(&transform->matrix)) {
        if (layers && !(flags & SHAPEF_REDRAW)) {
            deferred = true;
        } else {
            const double *m = transform->matrix.m;
            const int64_t ax = int64_t{minx} + NumberIntegerView(static_cast<double>(width) * anchorx);
            const int64_t ay = int64_t{miny} + NumberIntegerView(static_cast<double>(height) * anchory);
            // A whole turn's sine and cosine carry rounding noise: a product a hair below a whole number is
            // that number, not the one below it.
            auto whole = [](double v) {
                const double nearest = std::nearbyint(v);
                return NumberIntegerView(std::fabs(v - nearest) < 1e-9 ? nearest : v);
            };
            auto turn = [&](int32_t *x, int32_t *y) {
                const double dx = static_cast<double>(*x - ax), dy = static_cast<double>(*y - ay);
                *x = Saturate(ax + whole(m[0] * dx + m[2] * dy));
                *y = Saturate(ay + whole(m[1] * dx + m[3] * dy));
            };
            turn(&x1, &y1);
            turn(&x2, &y2);
            const double scaled = std::nearbyint(std::fabs(m[0]) * thickness);
            thickness = scaled >= kMaxThickness ? kMaxThickness
                        : scaled < 1            ? 1
                                                : static_cast<int32_t>(scaled);
        }
    }
    thickness = std::clamp(thickness, 1, kMaxThickness);
    const bool antialias = style->formstyle & FORMSTYLE_ANTIALIAS;
    const int32_t T = static_cast<int32_t>(colour >> 24);
    colour &= 0xFFFFFF;

    if (ThinLineDirectRoute && display && !layers && !deferred &&
        !(flags & (SHAPEF_REDRAW | SHAPEF_REBUILD)) && thickness == 1) {
        if (!antialias && !T && DrawDirectOnDisplay(display, options, x1, y1, x2, y2, colour)) return 0;
        if (DrawDirectIntoSelection(display, x1, y1, x2, y2, colour, T, antialias ? 1 : 0)) return 0;
    }

    // The general path. Without layers only the part of the line near the output is drawn, so that a long
    // line needs no bitmap larger than the output.
    const int32_t margin = thickness + 5;
    if (display && !layers && !(flags & (SHAPEF_REDRAW | SHAPEF_REBUILD))) {
        const bgpicinfo *output = CurrentOutput();
        int32_t l, t, r, b;
        if (!output || !DrawableRect(output, &l, &t, &r, &b)) return 0;
        if (!ClipLineToRect(&x1, &y1, &x2, &y2, Saturate(int64_t{l} - margin), Saturate(int64_t{t} - margin),
                            Saturate(int64_t{r} + margin), Saturate(int64_t{b} + margin)))
            return 0;
    }
    linebox box{};
    if (!LineBitmapBox(x1, y1, x2, y2, thickness, antialias, &box)) return ERR_BITMAP;
    const int64_t ox = box.x, oy = box.y;
    const int32_t w = box.width, h = box.height;
    const auto originx = Saturate(ox), originy = Saturate(oy);

    linebitmaps b;
    if (!deferred) {
        b.pixels = AllocPixelBitMap(w, h, 0, nullptr);
        if (!b.pixels) return ERR_BITMAP;
        if (antialias || T) {
            b.alpha = AllocAlphaBitMap(w, h, 1, nullptr, 0);
            if (!b.alpha) return ERR_ALLOCALPHA;
        } else {
            b.mask = AllocMaskBitMap(b.pixels, w, h, 1, nullptr, 0);
            if (!b.mask) return ERR_ALLOCMASK;
        }
        const int32_t points[4] = {Saturate(x1 - ox), Saturate(y1 - oy), Saturate(x2 - ox),
                                   Saturate(y2 - oy)};
        RasterizePolygon(0, 0, w, h, b.pixels, points, 2, colour, T, MASKVISIBLE, 0, b.mask, b.alpha, nullptr,
                         nullptr, 1, thickness, antialias ? 1 : 0, 1, 0, 0, 0, 0);
    }

    if (flags & SHAPEF_REDRAW) {
        auto *target = static_cast<qvLayer *>(layer);
        if (!target) return ERR_WRONGUSAGE;
        ReplaceLayerGraphics(vm, target, originx, originy, w, h, b.pixels, b.mask, b.alpha, flags);
        b.Release();
        return 0;
    }
    if (layers) {
        void *data = MakeLineLayerData(&snapshot, Saturate(sx1 - ox), Saturate(sy1 - oy), Saturate(sx2 - ox),
                                       Saturate(sy2 - oy), snapshotcolour, snapshotthickness);
        const int32_t position =
            flags & SHAPEF_REBUILD ? static_cast<int32_t>(reinterpret_cast<intptr_t>(layer)) : -1;
        const int32_t error =
            InsertLayerWithData(vm, LAYER_LINE, originx, originy, w, h, transform, options, b.pixels, b.mask,
                                b.alpha, data, position, flags + ADDLAYER_CALLERDRAWS);
        bitmapinfo *pixels = b.pixels, *mask = b.mask, *alpha = b.alpha;
        // The layer owns the bitmaps now (or freed them on failure); the blit below only borrows them.
        b.Release();
        if (error) return error;
        if ((flags & (SHAPEF_REBUILD | SHAPEF_INSERTONLY)) || (options && options->needseffects) || deferred)
            return 0;
        ShowShapeBitmaps(vm, options, pixels, &mask, &alpha, originx, originy, w, h);
        return 0;
    }
    ShowShapeBitmaps(vm, options, b.pixels, &b.mask, &b.alpha, originx, originy, w, h);
    return 0;
}

void RegisterLineLayers() {
    RegisterLayerType(LAYER_LINE, &LineLayerType);
    RegisterLayerStyleType(LAYER_LINE, &LineStyleType);
    SetLineLayerStyleReader(LineLayerStyle);
}

}  // namespace qv
