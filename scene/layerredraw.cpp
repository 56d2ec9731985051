#include "scene/layerredraw.h"

#include <algorithm>

#include "display/records.h"
#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/clipregion.h"
#include "graphics/dirtyrects.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/safeblit.h"
#include "images/bgpic.h"
#include "images/layers_standin.h"
#include "images/transform/filters.h"
#include "kernel/console.h"

namespace qv {

namespace {

// What a layer draws: its own graphics, or those of the object it shows, with the offset of its part.
struct layergraphics {
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t width, height;  // of the source bitmaps
    int32_t partx, party;
};

bool GetLayerGraphics(vmstateinfo *vm, const qvLayer *layer, layergraphics *g) {
    *g = {};
    if (layer->bitmap) {
        *g = {layer->bitmap, layer->mask, layer->alpha, layer->bitmap->width, layer->bitmap->height, 0, 0};
        return true;
    }
    const bool part = layer->type == LAYER_BRUSHPART || layer->type == LAYER_BGPICPART;
    if (part && layer->item) g->partx = layer->item->sx, g->party = layer->item->sy;
    if (layer->type == LAYER_BRUSH || layer->type == LAYER_BRUSHPART) {
        brushinfo *brush = nullptr;
        if (FindBrush(vm, &layer->id, &brush, FINDBRUSH_FREED) || !brush->bitmap) return false;
        g->bitmap = brush->bitmap, g->mask = brush->mask, g->alpha = brush->alpha;
        g->width = brush->width, g->height = brush->height;
        return true;
    }
    if (layer->type == LAYER_BGPICPART) {
        bgpicinfo *b = nullptr;
        if (FindBGPic(vm, &layer->id, &b, FINDBGPIC_FREED) || !b->basebitmap) return false;
        g->bitmap = b->basebitmap, g->mask = b->basemask, g->alpha = b->basealpha;
        g->width = b->basewidth, g->height = b->baseheight;
        return true;
    }
    return false;  // types whose renderers are not here draw nothing
}

// The rectangle r cut to the region's rectangle when there is a region; false when nothing remains.
bool CutToRegion(rectinfo *r, const clipregioninfo *region) {
    if (!region) return r->width > 0 && r->height > 0;
    return ClipRectToRect(r, {region->x, region->y, region->width, region->height});
}

void DrawLayerBody(vmstateinfo *vm, const qvLayer *layer, bitmapinfo *target, rectinfo cut) {
    if (!CutToRegion(&cut, layer->clipregion)) return;
    rectinfo drawn{layer->x, layer->y, layer->width, layer->height}, area;
    if (!IntersectRects(cut, drawn, &area)) return;
    layergraphics g;
    if (!GetLayerGraphics(vm, layer, &g)) return;
    DrawLayerBitmap(vm, g.bitmap, g.partx + area.x - drawn.x, g.party + area.y - drawn.y, target, area.x,
                    area.y, area.width, area.height, g.width, g.height, target->width, target->height, g.mask,
                    g.alpha, layer->transparency, layer->clipregion);
}

void DrawSprites(vmstateinfo *vm, const bgpicinfo *bgpic, bitmapinfo *target, const rectinfo &cut) {
    for (const spriteentryinfo *s = bgpic->sprites; s; s = s->next) {
        rectinfo r = cut, area;
        if (!s->image || !CutToRegion(&r, s->clipregion)) continue;
        if (!IntersectRects(r, {s->x, s->y, s->width, s->height}, &area)) continue;
        SafeBlt(vm, s->image, area.x - s->x, area.y - s->y, target, area.x, area.y, area.width, area.height,
                s->image->width, s->image->height, target->width, target->height, SAFEBLT_NOSPRITES, nullptr,
                nullptr, s->clipregion);
    }
}

}  // namespace

void DrawLayerBitmap(vmstateinfo *vm, bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t sourcewidth,
                     int32_t sourceheight, int32_t targetwidth, int32_t targetheight, bitmapinfo *mask,
                     bitmapinfo *alpha, int32_t transparency, const clipregioninfo *region) {
    if (transparency <= 0) {
        SafeBlt(vm, source, sx, sy, target, tx, ty, width, height, sourcewidth, sourceheight, targetwidth,
                targetheight, SAFEBLT_NOSPRITES, mask, alpha, region);
        return;
    }
    const int32_t level = 255 - std::min(transparency, 255);
    if (!region || !region->mask) {
        MixBitmaps(target, source, mask, tx, ty, sx, sy, width, height, level, alpha, sourcewidth,
                   sourceheight);
        return;
    }
    bitmapinfo *copy = AllocPixelBitMap(width, height, 0, nullptr);
    if (!copy) {
        SafeBlt(vm, source, sx, sy, target, tx, ty, width, height, sourcewidth, sourceheight, targetwidth,
                targetheight, SAFEBLT_NOSPRITES, mask, alpha, region);
        return;
    }
    BlitBitMap(target, tx, ty, copy, 0, 0, width, height);
    MixBitmaps(copy, source, mask, 0, 0, sx, sy, width, height, level, alpha, sourcewidth, sourceheight);
    // The copy goes back to where its pixels came from, through the region in target coordinates.
    SafeBlt(vm, copy, 0, 0, target, tx, ty, width, height, width, height, targetwidth, targetheight,
            SAFEBLT_NOSPRITES, nullptr, nullptr, region);
    FreePixelBitMap(copy);
}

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
    const bool unscaled = flags & REDRAW_UNSCALED;
    rectinfo cut{x, y, width, height};
    if (!ClipRectToRect(&cut, {0, 0, unscaled ? bgpic->basewidth : bgpic->width,
                               unscaled ? bgpic->baseheight : bgpic->height}))
        return;
    if (!(flags & (REDRAW_SPRITESONLY | REDRAW_CHANGEDSPRITES))) {
        bitmapinfo *source = unscaled ? bgpic->basebitmap : bgpic->bitmap;
        const bool shown = display && display->shownbgpic == bgpic;
        bitmapinfo *buffer = display ? display->displaybitmap : nullptr;
        if (!unscaled && !(flags & REDRAW_BGPICPICTURE) && (shown || (flags & REDRAW_BACKGROUNDBUFFER)) &&
            buffer && buffer != target)
            source = buffer;
        if (source)
            SafeBlt(vm, source, cut.x, cut.y, target, cut.x, cut.y, cut.width, cut.height, source->width,
                    source->height, target->width, target->height, SAFEBLT_NOCLIPREGION | SAFEBLT_NOSPRITES,
                    nullptr, nullptr, nullptr);
        if (flags & REDRAW_BACKGROUNDONLY) return;
        for (const qvLayer *layer = bgpic->layers.first; layer; layer = layer->next) {
            if (layer->hidden || layer->pending) continue;
            DrawLayerBody(vm, layer, target, cut);
        }
    }
    if (!(flags & REDRAW_NOSPRITES)) DrawSprites(vm, bgpic, target, cut);
}

void RefreshComposedRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t flags) {
    bgpicinfo *bgpic = display ? display->shownbgpic : nullptr;
    if (!bgpic) return;
    bitmapinfo *target = display->seconddisplaybitmap ? display->seconddisplaybitmap : display->displaybitmap;
    rectinfo r{x, y, width, height};
    if (!target || !ClipRectToRect(&r, {0, 0, bgpic->width, bgpic->height})) return;
    ComposeDisplayRect(vm, display, bgpic, target, r.x, r.y, r.width, r.height, flags);
    PresentBitMapRect(target, r.x, r.y, display, r.x, r.y, r.width, r.height, PRESENT_SCALED);
}

void MarkDisplayRectDirty(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
    if (!display) return;
    if (display->outputkind == OUTPUT_BGPIC) {
        AddDirtyRect(&display->dirty, x, y, width, height, 1);
    } else if (display->outputkind == OUTPUT_DISPLAY) {
        RefreshDisplayRect(vm, display, x, y, width, height, 0);
    }
}

void RefreshDirtyRects(vmstateinfo *vm, displayarrayinfo *display, const rectctrlinfo *list) {
    for (int32_t i = 0; i < list->count; i++) {
        const qvrect2 &r = list->rects[i];
        if (IsDirtyAbsorbed(r)) continue;
        RefreshDisplayRect(vm, display, r.x1, r.y1, static_cast<int32_t>(int64_t{r.x2} - r.x1 + 1),
                           static_cast<int32_t>(int64_t{r.y2} - r.y1 + 1));
    }
}

}  // namespace qv
