/*
 * Composes a rectangle of a BGPic into a bitmap: background first, then the layers from bottom to
 * top, each as shadow, border and body, and the sprites last. ComposeDisplayRect does that work;
 * the refresh functions choose its target and rectangle and present the result, or record the
 * rectangle as dirty when a BGPic is the output. The bounds functions tell how far a layer reaches
 * with border and shadow, and both drawing and repositioning depend on them. Border, shadow and
 * filter caches live in the layer items and are built on first need, so even asking for bounds can
 * create a border cache.
 */
#include "scene/layerredraw.h"

#include <algorithm>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/clipregion.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "graphics/sprites.h"
#include "graphics/transform/filters.h"
#include "images/bgpic.h"
#include "images/mediarecords.h"
#include "kernel/console.h"
#include "kernel/util.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"

namespace qv {

namespace {

// The rectangle r cut to the region's rectangle when there is a region; false when nothing remains.
bool CutToRegion(rectinfo *r, const clipregioninfo *region) {
    // Without a region the rectangle is left as it is and only tested for being empty.
    if (!region) return r->width > 0 && r->height > 0;
    return ClipRectToRect(r, {region->x, region->y, region->width, region->height});
}

// Draws the item's shadow within cut. The blurred alpha map is made on the first draw and kept in
// the item, so later redraws only blit it. The border has to be built before the map, because the
// map is taken from the border's planes when there are any. When the map cannot be had, the layer
// is drawn without a shadow.
void DrawLayerShadow(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *target,
                     const rectinfo &cut) {
    // A bordered layer casts the shadow of its border.
    if (layer->border.on) BuildLayerBorder(vm, layer, item);
    if (!item->shadowalpha) {
        FreeItemShadowCache(item);  // the colour picture follows the alpha map's size
        // The colour's top byte is its transparency: 0x80 there gives 255 - 128 = 127 as the
        // strongest alpha of the shadow.
        int32_t level = 255 - static_cast<int32_t>(layer->shadow.color >> 24);
        // fade is stored one higher than its value, 0 meaning no fade: 1 gives level 0, 256 leaves
        // the level unchanged, and 129 turns level 255 into 128.
        if (layer->shadow.fade) level = level * (layer->shadow.fade - 1) / 255;
        if (item->borderbitmap) {
            item->shadowalpha =
                CreateShadowAlpha(item->borderalpha, item->bordermask, 0, 0, item->borderwidth,
                                  item->borderheight, layer->shadow.radius, layer->shadow.sigma, level, 0, 0);
        } else {
            bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
            if (GetItemBitMaps(vm, layer, item, 1, 1, -1, &b, &m, &a, nullptr, nullptr, nullptr)) return;
            // The part offset counts only while the planes come from the object's whole picture.
            // The item's own bitmap and its filtered and effect pictures are read from their
            // corner, so an offset there would shift the shadow's shape.
            const bool offset = HasPartOffset(layer->type) && !item->bitmap && b != item->filteredbitmap &&
                                b != item->effectbitmap;
            item->shadowalpha =
                CreateShadowAlpha(a, m, offset ? item->partx : 0, offset ? item->party : 0, item->drawnwidth,
                                  item->drawnheight, layer->shadow.radius, layer->shadow.sigma, level, 0, 0);
        }
        if (!item->shadowalpha) return;
    }
    // The alpha map's corner lies at shadow.x, shadow.y, so the difference from area's corner is
    // the place in the map to read from.
    rectinfo shadow{}, area{};
    GetLayerShadowBounds(vm, layer, item, &shadow);
    if (!IntersectRects(cut, shadow, &area)) return;
    const uint32_t colour = layer->shadow.color & 0xFFFFFF;
    const clipregioninfo *region = item->clipregion;
    // A region without a mask is a plain rectangle, and DrawLayer has already cut the area to it;
    // only a masked region needs the slower way below.
    if (!region || !region->mask) {
        BltAlphaChannelClipped(item->shadowalpha, area.x - shadow.x, area.y - shadow.y, target, area.x,
                               area.y, area.width, area.height, item->shadowalpha->width,
                               item->shadowalpha->height, target->width, target->height, colour,
                               ALPHACHANNEL_BLEND, nullptr, 0, nullptr, 0, nullptr);
        return;
    }
    // A picture of the colour as large as the shadow, drawn through the shadow alpha and the region; kept
    // with the shadow cache, which changes of the shadow's colour free.
    const int32_t fw = item->shadowalpha->width, fh = item->shadowalpha->height;
    if (!item->shadowfill) {
        item->shadowfill = AllocPixelBitMap(fw, fh, 0, nullptr);
        if (!item->shadowfill) return;
        FillBitMapRect(item->shadowfill, 0, 0, fw, fh, colour);
    }
    // The colour picture and the alpha map have the same size and share the source offset, while
    // the region is applied to the place in the target.
    SafeBlt(vm, item->shadowfill, area.x - shadow.x, area.y - shadow.y, target, area.x, area.y, area.width,
            area.height, fw, fh, target->width, target->height, SAFEBLT_NOSPRITES, nullptr, item->shadowalpha,
            region);
}

// Draws the item's graphics, filtered if the layer has filters, with the layer's transparency.
// Only the part of the drawn rectangle inside cut is touched; an error or a missing bitmap draws
// nothing.
void DrawLayerBody(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *target,
                   const rectinfo &cut) {
    rectinfo drawn{item->drawnx, item->drawny, item->drawnwidth, item->drawnheight}, area;
    if (!IntersectRects(cut, drawn, &area)) return;
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    int32_t w = 0, h = 0;
    if (GetItemBitMaps(vm, layer, item, 1, 1, -1, &b, &m, &a, &w, &h, nullptr) || !b) return;
    // The filtered picture already starts at the item's corner, so partx and party are added only
    // for other sources.
    const bool offset = HasPartOffset(layer->type) && b != item->filteredbitmap;
    // With the item drawn at x 100, the area starting at 130 and partx 20, reading starts at 130 -
    // 100 + 20 = 50 in the picture.
    const int32_t sx = area.x - drawn.x + (offset ? item->partx : 0);
    const int32_t sy = area.y - drawn.y + (offset ? item->party : 0);
    DrawLayerBitmap(vm, b, sx, sy, target, area.x, area.y, area.width, area.height, b->width, b->height,
                    target->width, target->height, m, a, layer->transparency, item->clipregion);
}

// Draws one layer in the order shadow, border, body, so that each covers the one before. cut is
// taken by value: narrowing it to this item's region leaves the caller's rectangle whole for the
// next layer.
void DrawLayer(vmstateinfo *vm, qvLayer *layer, bool unscaled, bitmapinfo *target, rectinfo cut) {
    layeriteminfo *item = unscaled ? layer->unscaled : layer->current;
    if (!item) return;
    if (!CutToRegion(&cut, item->clipregion)) return;
    // A layer that does not meet the rectangle costs no pixel work: no shadow and no filter cache is made.
    // The filter cache is built by the first GetItemBitMaps that asks for the filtered graphics.
    rectinfo bounds{}, meets{};
    // The bounds include border and shadow, so a layer whose body lies outside the rectangle is
    // still drawn when its shadow reaches in. With the border on, this call may already build the
    // border cache.
    GetLayerBounds(vm, layer, item, &bounds);
    if (!IntersectRects(cut, bounds, &meets)) return;
    if (layer->shadow.on) DrawLayerShadow(vm, layer, item, target, cut);
    if (layer->border.on) {
        rectinfo border{}, area{};
        // This falls back to the drawn rectangle when no border can be built, hence the test of
        // borderbitmap before drawing.
        GetLayerBorderRect(vm, layer, item, &border);
        if (item->borderbitmap && IntersectRects(cut, border, &area)) {
            // Opacity is worked out first and turned back into transparency for the call.
            // Transparency 55 gives level 200; a stored fade of 129 makes it 200 * 128 / 255 =
            // 100, so 155 is passed.
            int32_t level = 255 - layer->transparency;
            if (layer->border.fade) level = level * (layer->border.fade - 1) / 255;
            DrawLayerBitmap(vm, item->borderbitmap, area.x - border.x, area.y - border.y, target, area.x,
                            area.y, area.width, area.height, item->borderbitmap->width,
                            item->borderbitmap->height, target->width, target->height, item->bordermask,
                            item->borderalpha, 255 - level, item->clipregion);
        }
    }
    DrawLayerBody(vm, layer, item, target, cut);
}

// The topmost shown layer whose body is opaque (no mask, alpha, transparency or clip region) and covers
// the whole rectangle: nothing under it can show there, so the redraw starts with it. NULL when none.
qvLayer *FindCoveringLayer(vmstateinfo *vm, bgpicinfo *bgpic, bool unscaled, const rectinfo &cut) {
    // The walk goes from the top down and stops at the first layer that qualifies. A layer passed
    // over on the way lies above the result, so the caller still draws it.
    for (qvLayer *layer = bgpic->layers.last; layer; layer = layer->prev) {
        if (layer->type == LAYER_NOOBJECT || layer->hidden || layer->pending) continue;
        layeriteminfo *item = unscaled ? layer->unscaled : layer->current;
        if (!item || item->clipregion || layer->transparency > 0) continue;
        // 64-bit sums keep a layer near the end of the coordinate range from wrapping round and
        // seeming to cover the rectangle.
        const int64_t x0 = item->drawnx, y0 = item->drawny;
        if (x0 > cut.x || y0 > cut.y || x0 + item->drawnwidth < int64_t{cut.x} + cut.width ||
            y0 + item->drawnheight < int64_t{cut.y} + cut.height)
            continue;
        bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
        // The planes are tested as well as the layer's settings, since a mask or alpha can let the
        // background through even at transparency 0.
        if (GetItemBitMaps(vm, layer, item, 1, 1, -1, &b, &m, &a, nullptr, nullptr, nullptr) || !b || m || a)
            continue;
        // The body's picture must reach over the whole rectangle too.
        const bool offset = HasPartOffset(layer->type) && b != item->filteredbitmap;
        const int64_t sx = cut.x - x0 + (offset ? item->partx : 0),
                      sy = cut.y - y0 + (offset ? item->party : 0);
        // A drawn rectangle can be larger than the picture behind it. With sx 50, a cut 100 wide
        // and a picture 120 wide, 150 exceeds 120 and the layer does not count as covering.
        if (sx < 0 || sy < 0 || sx + cut.width > b->width || sy + cut.height > b->height) continue;
        return layer;
    }
    return nullptr;
}

// The sprite pass, drawn last: each instance's frame through its mask, alpha and clip region. With
// REDRAW_CHANGEDSPRITES only the marked instances; an instance with redraw state -1 never.
void DrawSprites(vmstateinfo *vm, const bgpicinfo *bgpic, bitmapinfo *target, const rectinfo &cut,
                 int32_t flags) {
    // Sprites are drawn in list order, so a later entry lies over an earlier one.
    for (const spriteentryinfo *s = bgpic->sprites; s; s = s->next) {
        if (s->redrawstate == -1 || ((flags & REDRAW_CHANGEDSPRITES) && s->redrawstate == 0)) continue;
        bitmapinfo *image = s->image, *mask = nullptr, *alpha = nullptr;
        // Frames count from 1 in the instance and from 0 in GetSpriteFrame. An instance without a
        // sprite keeps its own image, drawn without mask or alpha.
        if (s->sprite) GetSpriteFrame(s->sprite, s->frame - 1, &image, &mask, &alpha);
        // A fresh copy for each instance, as CutToRegion changes it and one sprite's region must
        // not narrow the next.
        rectinfo r = cut, area;
        if (!image || !CutToRegion(&r, s->clipregion)) continue;
        if (!IntersectRects(r, {s->x, s->y, s->width, s->height}, &area)) continue;
        SafeBlt(vm, image, area.x - s->x, area.y - s->y, target, area.x, area.y, area.width, area.height,
                image->width, image->height, target->width, target->height, SAFEBLT_NOSPRITES, mask, alpha,
                s->clipregion);
    }
}

}  // namespace

// Blits a piece of a picture at the given transparency (0 opaque, 255 and above invisible) by one
// of three ways: a plain blit when opaque, mixing straight into the target, or mixing in a copy
// when the region has a mask. The mixing calls take no region, so the caller must have cut the
// rectangle to the region's rectangle already, as DrawLayer does.
void DrawLayerBitmap(vmstateinfo *vm, bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t sourcewidth,
                     int32_t sourceheight, int32_t targetwidth, int32_t targetheight, bitmapinfo *mask,
                     bitmapinfo *alpha, int32_t transparency, const clipregioninfo *region) {
    if (transparency <= 0) {
        SafeBlt(vm, source, sx, sy, target, tx, ty, width, height, sourcewidth, sourceheight, targetwidth,
                targetheight, SAFEBLT_NOSPRITES, mask, alpha, region);
        return;
    }
    // Clamping keeps the level within 0 to 255: a transparency of 300 counts as 255 and gives
    // level 0.
    const int32_t level = 255 - std::min(transparency, 255);
    if (!region || !region->mask) {
        MixBitmaps(target, source, mask, tx, ty, sx, sy, width, height, level, alpha, sourcewidth,
                   sourceheight);
        return;
    }
    bitmapinfo *copy = AllocPixelBitMap(width, height, 0, nullptr);
    // Without memory for the copy the picture is drawn opaque, but still through its mask, alpha
    // and region.
    if (!copy) {
        SafeBlt(vm, source, sx, sy, target, tx, ty, width, height, sourcewidth, sourceheight, targetwidth,
                targetheight, SAFEBLT_NOSPRITES, mask, alpha, region);
        return;
    }
    // The copy starts as the target's present pixels, so that the mix blends with what lies under
    // the layer. Pixels the region then holds back stay unchanged in the target.
    BlitBitMap(target, tx, ty, copy, 0, 0, width, height);
    MixBitmaps(copy, source, mask, 0, 0, sx, sy, width, height, level, alpha, sourcewidth, sourceheight);
    // The copy goes back to where its pixels came from, through the region in target coordinates.
    SafeBlt(vm, copy, 0, 0, target, tx, ty, width, height, width, height, targetwidth, targetheight,
            SAFEBLT_NOSPRITES, nullptr, nullptr, region);
    FreePixelBitMap(copy);
}

// Builds the rectangle in target from background, layers and sprites; showing it on screen is left
// to the caller. The coordinates are the same in the BGPic and in target. Empty sizes, negative
// corners and a missing target print an error and draw nothing, while a missing BGPic returns
// silently.
void ComposeDisplayRect(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, bitmapinfo *target,
                        int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags) {
    if (width < 1 || height < 1) {
        PrintFormatted("ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n");
        return;
    }
    if (x < 0 || y < 0) {
        PrintFormatted("ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n");
        return;
    }
    if (!target) {
        PrintFormatted("ERROR! REDRAW CALLED WITHOUT DSTBM\n");
        return;
    }
    if (!bgpic) return;
    // Unscaled composition uses the base picture, the base size and the layers' unscaled items
    // together; mixing the two sets would put layers in the wrong places.
    const bool unscaled = flags & REDRAW_UNSCALED;
    rectinfo cut{x, y, width, height};
    if (!ClipRectToRect(&cut, {0, 0, unscaled ? bgpic->basewidth : bgpic->width,
                               unscaled ? bgpic->baseheight : bgpic->height}))
        return;
    // A pass for sprites alone draws over what target already holds, so background and layers are
    // left out.
    if (!(flags & (REDRAW_SPRITESONLY | REDRAW_CHANGEDSPRITES))) {
        bitmapinfo *source = unscaled ? bgpic->basebitmap : bgpic->bitmap;
        const bool shown = display && display->shownbgpic == bgpic;
        bitmapinfo *buffer = display ? display->displaybitmap : nullptr;
        // The display's own buffer replaces the BGPic's picture as background when this BGPic is
        // shown or the caller asks for it. It is not used when it is the target itself, which
        // would copy it onto itself.
        if (!unscaled && !(flags & REDRAW_BGPICPICTURE) && (shown || (flags & REDRAW_BACKGROUNDBUFFER)) &&
            buffer && buffer != target)
            source = buffer;
        // No covering layer is looked for when only the background is wanted: finding one would
        // suppress the background blit and leave target unfilled.
        qvLayer *cover =
            flags & REDRAW_BACKGROUNDONLY ? nullptr : FindCoveringLayer(vm, bgpic, unscaled, cut);
        if (source && !cover)
            SafeBlt(vm, source, cut.x, cut.y, target, cut.x, cut.y, cut.width, cut.height, source->width,
                    source->height, target->width, target->height, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES,
                    nullptr, nullptr, nullptr);
        // Returns before the sprite pass as well, so this flag gives neither layers nor sprites.
        if (flags & REDRAW_BACKGROUNDONLY) return;
        // Layers below the covering one are skipped, since its opaque body hides them in the whole
        // rectangle.
        for (qvLayer *layer = cover ? cover : bgpic->layers.first; layer; layer = layer->next) {
            if (layer->type == LAYER_NOOBJECT || layer->hidden || layer->pending) continue;
            DrawLayer(vm, layer, unscaled, target, cut);
        }
    }
    if (!(flags & REDRAW_NOSPRITES)) DrawSprites(vm, bgpic, target, cut, flags);
}

// Composes a rectangle of the shown BGPic into the display's buffer and puts the same rectangle on
// screen.
void RefreshComposedRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t flags) {
    bgpicinfo *bgpic = display ? display->shownbgpic : nullptr;
    if (!bgpic) return;
    // The second bitmap, when there is one, is the composition buffer. The first then stays free
    // to serve ComposeDisplayRect as the background source.
    bitmapinfo *target = display->seconddisplaybitmap ? display->seconddisplaybitmap : display->displaybitmap;
    rectinfo r{x, y, width, height};
    // Cutting to the BGPic first moves a rectangle that starts left of or above it to 0, so
    // ComposeDisplayRect does not refuse it for negative coordinates.
    if (!target || !ClipRectToRect(&r, {0, 0, bgpic->width, bgpic->height})) return;
    ComposeDisplayRect(vm, display, bgpic, target, r.x, r.y, r.width, r.height, flags);
    PresentBitMapRect(target, r.x, r.y, display, r.x, r.y, r.width, r.height, PRESENT_SCALED);
}

// With a BGPic as output the rectangle is only recorded for later; with the display as output it
// is refreshed at once. Other kinds of output ignore it.
void MarkComposedRectDirty(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                           int32_t height) {
    if (!display) return;
    if (display->outputkind == OUTPUT_BGPIC) {
        AddDirtyRect(&display->dirty, x, y, width, height, 1);
    } else if (display->outputkind == OUTPUT_DISPLAY) {
        RefreshDisplayRect(vm, display, x, y, width, height, 0);
    }
}

// Refreshes the rectangles of a list one by one, passing over those marked as absorbed. The list
// itself is left unchanged.
void RefreshListedRects(vmstateinfo *vm, displayarrayinfo *display, const rectctrlinfo *list) {
    for (int32_t i = 0; i < list->count; i++) {
        const qvrect2 &r = list->rects[i];
        if (IsDirtyAbsorbed(r)) continue;
        // The corners are inclusive: x1 10 and x2 19 make a width of 10. The difference is taken
        // in 64 bits because corners far apart could overflow 32.
        RefreshDisplayRect(vm, display, r.x1, r.y1, static_cast<int32_t>(int64_t{r.x2} - r.x1 + 1),
                           static_cast<int32_t>(int64_t{r.y2} - r.y1 + 1));
    }
}

// Gives the rectangle of the border picture, building the border when it is missing. borderx and
// bordery say how far it reaches left of and above the drawn corner: drawnx 50 with borderx 4
// starts at 46. If no border can be built, the drawn rectangle stands in, so callers always get a
// usable area.
void GetLayerBorderRect(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, rectinfo *out) {
    if (!item->borderbitmap) BuildLayerBorder(vm, layer, item);
    if (!item->borderbitmap) {
        *out = {item->drawnx, item->drawny, item->drawnwidth, item->drawnheight};
        return;
    }
    *out = {SaturateInt32(int64_t{item->drawnx} - item->borderx),
            SaturateInt32(int64_t{item->drawny} - item->bordery), item->borderwidth, item->borderheight};
}

// Gives the rectangle of the shadow alone, without the body. It starts from the border's rectangle
// when the border is on, grows by the blur radius on each side and moves by the shadow's size in
// its direction. DrawLayerShadow places the alpha map by this corner, so a change here must agree
// with how the map is built. Example at scale 1: x 100, width 50, radius 5, size 10, direction 2
// (right) give x 100 - 5 + 10 = 105 and width 60.
void GetLayerShadowBounds(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, rectinfo *out) {
    if (layer->border.on) {
        GetLayerBorderRect(vm, layer, item, out);
    } else {
        *out = {item->drawnx, item->drawny, item->drawnwidth, item->drawnheight};
    }
    const int32_t r = NumberIntegerView(layer->shadow.radius);
    const displayarrayinfo *display = CurrentDisplay();
    // The distance follows the display's scale on each axis separately; without a display it is
    // taken as it stands.
    const double fx = display ? display->scalex : 1, fy = display ? display->scaley : 1;
    const int64_t dx = NumberIntegerView(layer->shadow.size * fx),
                  dy = NumberIntegerView(layer->shadow.size * fy);
    // The shadow's offset by direction 0 (up) clockwise to 7 (up and left).
    static constexpr int8_t kStepX[8] = {0, 1, 1, 1, 0, -1, -1, -1}, kStepY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    const int32_t d = layer->shadow.direction;
    // A direction outside 0 to 7 gives no offset, which also keeps the tables from being read out
    // of range.
    const int64_t sx = d >= 0 && d < 8 ? kStepX[d] * dx : 0, sy = d >= 0 && d < 8 ? kStepY[d] * dy : 0;
    // Worked out in 64 bits: a layer at the very edge of the coordinate range keeps its bounds there.
    out->x = SaturateInt32(int64_t{out->x} - r + sx), out->y = SaturateInt32(int64_t{out->y} - r + sy);
    out->width = SaturateInt32(int64_t{out->width} + 2 * int64_t{r});
    out->height = SaturateInt32(int64_t{out->height} + 2 * int64_t{r});
}

// Gives the rectangle around body, border and shadow, the area to compose again when the layer
// changes. A NULL item means the layer's current one; without that either, the result is empty.
void GetLayerBounds(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, rectinfo *out) {
    if (!item) item = layer->current;
    if (!item) {
        *out = {};
        return;
    }
    *out = {item->drawnx, item->drawny, item->drawnwidth, item->drawnheight};
    if (layer->border.on) {
        rectinfo border{};
        GetLayerBorderRect(vm, layer, item, &border);
        UnionRects(out, border);
    }
    if (layer->shadow.on) {
        rectinfo shadow{};
        GetLayerShadowBounds(vm, layer, item, &shadow);
        UnionRects(out, shadow);
    }
}

// Brings a changed rectangle of bgpic up to date: recorded as dirty when bgpic is the current
// output, refreshed at once when the display shows it. For another BGPic nothing is done, as its
// change is not visible now.
void RecomposeRect(vmstateinfo *vm, bgpicinfo *bgpic, const rectinfo &r) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display || r.width < 1 || r.height < 1) return;
    if (display->outputkind == OUTPUT_BGPIC) {
        if (CurrentOutput() == bgpic) AddDirtyRect(&display->dirty, r.x, r.y, r.width, r.height, 1);
    } else if (display->outputkind == OUTPUT_DISPLAY && display->shownbgpic == bgpic) {
        RefreshDisplayRect(vm, display, r.x, r.y, r.width, r.height, 0);
    }
}

// 1 when no shown layer above this one overlaps its drawn rectangle. Only layers further up the
// list matter; those below cannot hide it. A layer without a current item counts as unobscured.
int32_t IsLayerUnobscured(const bgpicinfo *, const qvLayer *layer) {
    const layeriteminfo *item = layer->current;
    if (!item) return 1;
    for (const qvLayer *l = layer->next; l; l = l->next) {
        if (l->hidden || l->pending || !l->current) continue;
        const layeriteminfo *o = l->current;
        rectinfo overlap{};
        if (IntersectRects({item->drawnx, item->drawny, item->drawnwidth, item->drawnheight},
                           {o->drawnx, o->drawny, o->drawnwidth, o->drawnheight}, &overlap))
            return 0;
    }
    return 1;
}

namespace {

// The direct refresh of a layer whose picture changed in place: an opaque, unobscured layer drawn through
// a plain region goes straight into the composition buffer and on screen; false when the rectangle must
// be composed again (*r: the drawn rectangle cut to the region and the BGPic, empty when nothing is left).
bool BlitLayerDirectly(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, rectinfo *r) {
    layeriteminfo *item = layer->current;
    *r = {};
    if (!item) return true;
    int32_t width = item->drawnwidth, height = item->drawnheight;
    // For a base video item with a part offset, the size is taken from the video's record when the
    // video is found; the clipping below then limits it to the picture and the BGPic.
    if (layer->type == LAYER_VIDEO && item == layer->base && (item->partx || item->party)) {
        videoinfo *video = nullptr;
        if (FindVideo(&layer->id, &video, 2) == 0) width = video->width, height = video->height;
    }
    bitmapinfo *b = nullptr, *m = nullptr, *a = nullptr;
    if (GetItemBitMaps(vm, layer, item, 1, 1, -1, &b, &m, &a, nullptr, nullptr, nullptr) || !b) {
        // Nothing to draw from: the area is composed without it.
        *r = {item->drawnx, item->drawny, width, height};
        // True when the rectangle lies wholly outside the BGPic, as there is nothing to refresh;
        // otherwise false has the caller compose it again.
        return !ClipRectToRect(r, {0, 0, bgpic->width, bgpic->height});
    }
    const bool offset = HasPartOffset(layer->type) && b != item->filteredbitmap;
    int32_t sx = offset ? item->partx : 0, sy = offset ? item->party : 0;
    int32_t tx = item->drawnx, ty = item->drawny;
    // Clipping shifts source and target corners together and shrinks the size. When nothing is
    // left, true with an empty rectangle tells the caller that no work remains.
    if (!ClipBlitRect(item->clipregion, &sx, &sy, &tx, &ty, &width, &height, b->width, b->height,
                      bgpic->width, bgpic->height, item->clipregion ? 1 : 0) ||
        sx < 0 || sy < 0)
        return true;
    *r = {tx, ty, width, height};
    displayarrayinfo *display = CurrentDisplay();
    const clipregioninfo *region = item->clipregion;
    // A direct blit cannot restore what lies over or under the layer. Overlapping layers or
    // sprites would be painted over, and alpha or transparency would blend with the layer's former
    // picture still in the buffer. These cases go back to full composition.
    if (!display || display->outputkind != OUTPUT_DISPLAY || display->shownbgpic != bgpic ||
        (region && region->mask) || a || layer->transparency || !IsLayerUnobscured(bgpic, layer) ||
        IsRectUnderSprites(bgpic, tx, ty, width, height))
        return false;
    bitmapinfo *target = display->seconddisplaybitmap ? display->seconddisplaybitmap : display->displaybitmap;
    if (!target) return false;
    // The composition buffer keeps what the screen shows, so later partial refreshes agree with it.
    SafeBlt(vm, b, sx, sy, target, tx, ty, width, height, b->width, b->height, target->width, target->height,
            SAFEBLT_NOSPRITES, m, nullptr, region);
    PresentBitMapRect(target, tx, ty, display, tx, ty, width, height, PRESENT_SCALED);
    return true;
}

}  // namespace

// Updates the output after a layer changed. direct is for a picture that changed in place: the
// blit is tried first, and only the rectangle it hands back is composed again; a hidden layer
// needs nothing. Otherwise the full bounds with border and shadow are composed.
void RefreshLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int32_t direct) {
    rectinfo r{};
    if (direct) {
        if (layer->hidden || BlitLayerDirectly(vm, bgpic, layer, &r)) return;
    } else {
        GetLayerBounds(vm, layer, layer->current, &r);
    }
    RecomposeRect(vm, bgpic, r);
}

namespace {

// A coordinate of RepositionLayer: relative, kept with an offset (95001 .. 104999), or absolute.
int32_t ResolveCoordinate(int32_t base, int32_t value, bool relative) {
    // The sums are formed in 64 bits and saturated, so a large step stops at the end of the range
    // and does not wrap to the other side.
    if (relative) return SaturateInt32(int64_t{base} + value);
    // Values around POSITION_KEEP mean the present place plus the difference: with base 50, 100000
    // keeps 50 and 100010 gives 60.
    if (value > POSITION_KEEP - 5000 && value < POSITION_KEEP + 5000)
        return SaturateInt32(int64_t{base} + value - POSITION_KEEP);
    return value;
}

}  // namespace

// Moves an item to x, y without rendering it again. The anchored corner is worked out anew and the
// drawn corner moves by the same distance, so the gap a transform left between the two is kept.
// Example: x 300, width 200 and anchorx 0.5 give corner 200; if it was 150 and drawnx 140, drawnx
// becomes 190.
void MoveLayerItem(layeriteminfo *item, const qvLayer *layer, int32_t x, int32_t y, int32_t basewidth,
                   int32_t baseheight) {
    const int32_t ax = SaturateInt32(int64_t{x} - NumberIntegerView(basewidth * layer->T.anchorx));
    const int32_t ay = SaturateInt32(int64_t{y} - NumberIntegerView(baseheight * layer->T.anchory));
    // Must run before the new corner is stored below, since the distance is measured from the old
    // anchoredx and anchoredy.
    item->drawnx = SaturateInt32(int64_t{item->drawnx} + ax - item->anchoredx);
    item->drawny = SaturateInt32(int64_t{item->drawny} + ay - item->anchoredy);
    item->anchoredx = ax, item->anchoredy = ay;
    item->x = x, item->y = y;
}

// Moves a layer's items and reports the area to redraw, old place and new place together, so that
// the old one is cleared. The area goes to the accumulator if given, else to the list, else it is
// recomposed at once. Without a base or current item nothing happens.
void RepositionLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, rectinfo *accumulator, int32_t x,
                     int32_t y, int32_t norefresh, int32_t flags, rectctrlinfo *list) {
    layeriteminfo *base = layer->base, *current = layer->current;
    if (!base || !current) return;
    // Old rectangle and old bounds are read before the move, because the items' coordinates are
    // overwritten below.
    const rectinfo olddrawn{current->drawnx, current->drawny, current->drawnwidth, current->drawnheight};
    rectinfo oldbounds{};
    const bool effects = layer->shadow.on || layer->border.on;
    if (effects) GetLayerBounds(vm, layer, current, &oldbounds);
    // With both coordinates at POSITION_KEEP the items stay untouched, but the layer's area is
    // still reported for redrawing.
    if (!(x == POSITION_KEEP && y == POSITION_KEEP)) {
        // Bit 1 of flags makes x relative, bit 2 makes y relative; both start from the base item's
        // position.
        const int32_t nx = ResolveCoordinate(base->x, x, flags & 1);
        const int32_t ny = ResolveCoordinate(base->y, y, flags & 2);
        MoveLayerItem(base, layer, nx, ny, base->basewidth, base->baseheight);
        // The unscaled item can be the base item itself; moving it again would repeat work already
        // done, so it is moved only when distinct. It uses the base size, so both get the same
        // anchored corner.
        if (layer->unscaled != base)
            MoveLayerItem(layer->unscaled, layer, nx, ny, base->basewidth, base->baseheight);
        if (current != layer->unscaled) {
            const displayarrayinfo *display = CurrentDisplay();
            const double fx = display ? display->scalex : 1, fy = display ? display->scaley : 1;
            // A separate scaled item takes its corner from the unscaled one, which must be moved
            // first: drawnx 100 at scalex 1.5 becomes 150.
            current->drawnx = NumberIntegerView(layer->unscaled->drawnx * fx);
            current->drawny = NumberIntegerView(layer->unscaled->drawny * fy);
        }
    }
    rectinfo area = olddrawn;
    UnionRects(&area, {current->drawnx, current->drawny, current->drawnwidth, current->drawnheight});
    // The layer has moved by now; norefresh only leaves out the report, to the accumulator and the
    // list as well.
    if (norefresh) return;
    if (effects) {
        rectinfo newbounds{};
        GetLayerBounds(vm, layer, current, &newbounds);
        // Old and new bounds are both added, since border and shadow reach beyond the drawn
        // rectangles and would otherwise leave traces at the old place.
        UnionRects(&area, oldbounds);
        UnionRects(&area, newbounds);
    }
    if (accumulator) {
        UnionRects(accumulator, area);
    } else if (list) {
        AddDirtyRect(list, area.x, area.y, area.width, area.height, 1);
    } else {
        RecomposeRect(vm, bgpic, area);
    }
}

// Adds the layer's full area, with border and shadow, to a list of dirty rectangles. The area is
// that of the moment of the call, so a change of place or size needs one call before it and one
// after.
void AddLayerBoundsToList(vmstateinfo *vm, rectctrlinfo *list, qvLayer *layer, layeriteminfo *item) {
    rectinfo r{};
    GetLayerBounds(vm, layer, item, &r);
    AddDirtyRect(list, r.x, r.y, r.width, r.height, 1);
}

}  // namespace qv
