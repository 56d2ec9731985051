#include "images/vectorbrush.h"

#include <algorithm>
#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/coordinates.h"
#include "graphics/geometry.h"
#include "graphics/kernels/alphablend.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/planes.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

// Before the text and vector-graphics libraries install their services, no text object and no path is
// found.
int32_t NotFound(const qvidinfo *id, int32_t error) {
    // A missed handle has its own error; for a numbered id the number is stored to go with the
    // caller's error code.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return error;
}
int32_t NoTextObject(vmstateinfo *, const qvidinfo *id, bitmapinfo **, bitmapinfo **, bitmapinfo **,
                     int32_t *, int32_t *) {
    return NotFound(id, ERR_FINDTEXTOBJECT);
}
int32_t NoPath(const qvidinfo *id, const uint8_t **, int32_t *, const void **) {
    return NotFound(id, ERR_FINDPATH);
}
void *NoStyle(const void *) {
    return nullptr;
}
void FreeNoStyle(void *) {}
void *NoEngine() {
    return nullptr;
}
int32_t NoRenderer(vmstateinfo *, int32_t, int32_t, uint32_t, const void *, const uint8_t *, int32_t, void *,
                   const double *, pathrenderinfo *) {
    return ERR_TFIMAGE;
}
// Without paths there is nothing to place.
void NoBounds(const double *, double *, int32_t, int32_t, double, double, int32_t, int32_t, double *minx,
              double *miny, double *outwidth, double *outheight) {
    *minx = *miny = *outwidth = *outheight = 0;
}

constexpr brushsourceopsinfo StandIns = {NoTextObject, NoPath,     NoStyle, FreeNoStyle,
                                         NoEngine,     NoRenderer, NoBounds};
brushsourceopsinfo Ops = StandIns;

bool IsSpecialX(int32_t x) {
    // An ordinary coordinate comes back from the resolver unchanged; one that changes is a special
    // position. The sizes 0 and 1 are just probe values.
    return ResolveSpecialX(x, 0, 1, 0) != x;
}
bool IsSpecialY(int32_t y) {
    return ResolveSpecialY(y, 0, 1, 0) != y;
}

// The lowest x and y of the four corners (x, y) .. (x + w - 1, y + h - 1) under the matrix.
void LowestTurnedCorner(const double m[4], double x, double y, int32_t w, int32_t h, double *minx,
                        double *miny) {
    // Corners are the outermost pixels, not the edges: x = 5 with w = 10 reaches 14.
    double corners[8] = {x, y, x + w - 1, y, x + w - 1, y + h - 1, x, y + h - 1};
    double width, height;
    Ops.transformpointbounds(m, corners, 4, 0, 0, 0, w, h, minx, miny, &width, &height);
}

// Clearing the pointers lets this run again on the same item, as the error paths and the next
// rendering do.
void FreeRendering(vectorbrushiteminfo *item) {
    FreePixelBitMap(item->bitmap);
    FreeAlphaBitMap(item->alpha);
    item->bitmap = item->alpha = nullptr;
}

// Items not rendered yet hold NULL planes because they are allocated zero-filled, so this can be
// called halfway through a rendering.
void FreeRenderings(vectorbrushiteminfo *items) {
    for (vectorbrushiteminfo *i = items; i; i = i->next)
        FreeRendering(i);
}

// The image source's render callback over the item list.
int RenderSourceItems(void *handle, const imagetransforminfo *transform, bitmapinfo **bitmap,
                      bitmapinfo **alpha, int32_t *width, int32_t *height) {
    return RenderVectorBrushItems(static_cast<vectorbrushiteminfo *>(handle), transform->matrix, bitmap,
                                  alpha, width, height);
}

void FreeSourceItems(void *handle) {
    FreeVectorBrushItems(static_cast<vectorbrushiteminfo *>(handle));
}

// One table entry into a new item.
int32_t ReadItem(vmstateinfo *vm, int entry, vectorbrushiteminfo **out) {
    if (GetValueType(vm, entry) != VT_TABLE) return ERR_TABEXPECTED3;
    int32_t x = 0, y = 0, colour = 0;
    int found = 0, hasid = 0;
    GetTableFieldInt(vm, entry, "x", &x, &found);
    GetTableFieldInt(vm, entry, "y", &y, &found);
    GetTableFieldColor(vm, entry, "color", &colour, &found);
    qvidinfo id{};
    GetTableFieldID(vm, entry, "id", &id, &hasid);
    // The id has its own flag, since x, y and color may be left out and then stay 0, while an
    // entry without an id is an error.
    if (!hasid) {
        SetErrorString("id");
        return ERR_MISSINGFIELD;
    }
    const uint8_t *commands = nullptr;
    int32_t length = 0;
    const void *style = nullptr;
    // The stream and style found here still belong to the path; they are copied below so that the
    // brush does not depend on the path staying alive.
    if (int32_t error = Ops.findpath(&id, &commands, &length, &style)) return error;
    auto *item = static_cast<vectorbrushiteminfo *>(AllocateMemory(sizeof(vectorbrushiteminfo), 1));
    if (!item) return ERR_MEM;
    *out = item;
    // The item already hangs in the caller's list through *out, so the error returns below leave
    // it, partly filled, for the list's owner to free.
    item->vm = vm;
    item->x = x, item->y = y;
    item->colour = static_cast<uint32_t>(colour);
    // Taken once at reading: later renderings use this engine even if another has become current
    // since.
    item->engine = Ops.currentengine();
    // An empty path is allowed and keeps NULL commands with length 0.
    if (length > 0) {
        item->commands = static_cast<uint8_t *>(AllocateMemory(size_t(length), 0));
        if (!item->commands) return ERR_MEM;
        std::memcpy(item->commands, commands, size_t(length));
        item->length = length;
    }
    if (style) {
        item->style = Ops.copystyle(style);
        if (!item->style) return ERR_MEM;
    }
    return 0;
}

}  // namespace

void SetBrushSourceOps(const brushsourceopsinfo *ops) {
    if (!ops) {
        Ops = StandIns;
        return;
    }
    // Slots are merged one by one, so a second library's table does not undo what the first
    // installed.
    if (ops->findtextobject) Ops.findtextobject = ops->findtextobject;
    if (ops->findpath) Ops.findpath = ops->findpath;
    if (ops->copystyle) Ops.copystyle = ops->copystyle;
    if (ops->freestyle) Ops.freestyle = ops->freestyle;
    if (ops->currentengine) Ops.currentengine = ops->currentengine;
    if (ops->renderpath) Ops.renderpath = ops->renderpath;
    if (ops->transformpointbounds) Ops.transformpointbounds = ops->transformpointbounds;
}

const brushsourceopsinfo &BrushSourceOps() {
    return Ops;
}

void FreeVectorBrushItems(vectorbrushiteminfo *items) {
    while (items) {
        // Read before the item is freed, as the link lies inside it.
        vectorbrushiteminfo *next = items->next;
        FreeRendering(items);
        FreeMemory(items->commands);
        if (items->style) Ops.freestyle(items->style);
        FreeMemory(items);
        items = next;
    }
}

int32_t RenderVectorBrushItems(vectorbrushiteminfo *items, const double matrix[4], bitmapinfo **bitmap,
                               bitmapinfo **alpha, int32_t *width, int32_t *height) {
    *bitmap = *alpha = nullptr;
    if (!items) return ERR_WRONGUSAGE;
    // Both sizes must be non-zero to count as a request; a single zero selects the natural size
    // and both values are overwritten.
    const bool target = *width != 0 && *height != 0;
    int32_t overallwidth = 0, overallheight = 0;
    for (vectorbrushiteminfo *i = items; i; i = i->next) {
        FreeRendering(i);
        pathrenderinfo r{};
        // A special position cannot be resolved before the overall size is known, so the path is
        // drawn at 0 for now.
        const int32_t x = IsSpecialX(i->x) ? 0 : i->x, y = IsSpecialY(i->y) ? 0 : i->y;
        if (int32_t error = Ops.renderpath(i->vm, x, y, i->colour & 0xFFFFFF, i->style, i->commands,
                                           i->length, i->engine, matrix, &r)) {
            FreeRenderings(items);
            return error;
        }
        i->bitmap = r.bitmap, i->alpha = r.alpha;
        i->width = r.width, i->height = r.height;
        i->offsetx = r.offsetx, i->offsety = r.offsety;
        if (i->bitmap && !i->alpha) {
            // A rendering without coverage covers its whole box.
            i->alpha = AllocAlphaBitMap(r.width, r.height, 0, nullptr, 0);
            if (!i->alpha) {
                FreeRenderings(items);
                return ERR_ALLOCALPHA;
            }
            FillAlphaRect(i->alpha, 0, 0, r.width, r.height, 255);
        }
        // The renderer gets the colour without its top byte, which is applied here: 0x40FF0000 has
        // transparency 64 and scales the coverage by 191.
        if (i->alpha && (i->colour >> 24))
            ScaleAlphaPlane(i->alpha, i->alpha, i->alpha->height, 255 - int32_t(i->colour >> 24));
        // A sized rendering must not touch the natural values, which the placement below still
        // needs.
        if (target) continue;
        i->naturalwidth = r.width, i->naturalheight = r.height;
        i->naturaloffsetx = r.offsetx, i->naturaloffsety = r.offsety;
        // An item at x = 10 that is 20 wide needs a brush 30 wide; one at a special position asks
        // for its own width alone.
        overallwidth = std::max(overallwidth, IsSpecialX(i->x) ? r.width : i->x + r.width);
        overallheight = std::max(overallheight, IsSpecialY(i->y) ? r.height : i->y + r.height);
    }
    if (!target) {
        *width = overallwidth, *height = overallheight;
        if (overallwidth < 1 || overallheight < 1) {
            FreeRenderings(items);
            return ERR_BITMAP;
        }
        // A second pass, because resolving needs the final overall size. The results are stored in
        // the items, so later renderings keep these positions.
        for (vectorbrushiteminfo *i = items; i; i = i->next) {
            i->x = ResolveSpecialX(i->x, i->naturalwidth, overallwidth, 0);
            i->y = ResolveSpecialY(i->y, i->naturalheight, overallheight, 0);
        }
        items->overallwidth = overallwidth, items->overallheight = overallheight;
    }
    const int32_t w = *width, h = *height;
    // Catches negative requested sizes, which pass the non-zero test above.
    if (w < 1 || h < 1) {
        FreeRenderings(items);
        return ERR_BITMAP;
    }
    // The paths cover only parts of the picture: the rest is black, not what the memory held before.
    *bitmap = AllocPixelBitMap(w, h, BMF_CLEAR, nullptr);
    if (!*bitmap) {
        FreeRenderings(items);
        return ERR_BITMAP;
    }
    *alpha = AllocAlphaBitMap(w, h, 1, nullptr, 0);
    if (!*alpha) {
        FreePixelBitMap(*bitmap);
        *bitmap = nullptr;
        FreeRenderings(items);
        return ERR_ALLOCALPHA;
    }
    double allx, ally;
    // The lowest turned corner of the whole brush becomes the origin of the output, so it is
    // subtracted from each placement.
    LowestTurnedCorner(matrix, 0, 0, items->overallwidth, items->overallheight, &allx, &ally);
    for (vectorbrushiteminfo *i = items; i; i = i->next) {
        double ownx, owny, atx, aty;
        // The item's box is turned once at the origin and once at its position; the difference
        // between the two corners is how far the matrix moves the item.
        LowestTurnedCorner(matrix, 0, 0, i->naturalwidth, i->naturalheight, &ownx, &owny);
        LowestTurnedCorner(matrix, i->x, i->y, i->naturalwidth, i->naturalheight, &atx, &aty);
        // An entry's picture starts at its path's own corner, not at the path's origin: the corner found
        // untransformed, turned with the matrix, is taken off.
        const double cornerx = matrix[0] * i->naturaloffsetx + matrix[2] * i->naturaloffsety;
        const double cornery = matrix[1] * i->naturaloffsetx + matrix[3] * i->naturaloffsety;
        // With a scale of 2, an item at x = 10 with natural offset 3 and a rendered offset of 6
        // gives 6 - 6 - 0 + 20 - 0 + 0.5 = 20.5; the added half serves to round to the nearest
        // pixel.
        int32_t tx = NumberIntegerView(i->offsetx - cornerx - ownx + atx - allx + 0.5);
        int32_t ty = NumberIntegerView(i->offsety - cornery - owny + aty - ally + 0.5);
        int32_t sx = 0, sy = 0, cw = i->width, ch = i->height;
        // Clipping adjusts the source, target and size in place and is false when nothing is left
        // to draw.
        if (i->bitmap && ClipBlitRect(nullptr, &sx, &sy, &tx, &ty, &cw, &ch, i->width, i->height, w, h, 0)) {
            // Items are composed in list order, so a later table entry lies over an earlier one.
            BlitAlphaComposite(i->bitmap, sx, sy, *bitmap, tx, ty, cw, ch, i->alpha, *alpha, COMPOSITE_OVER);
            if (i->alpha)
                CopyAlphaRectClipped(i->alpha, sx, sy, *alpha, tx, ty, cw, ch, i->width, i->height, w, h,
                                     ALPHACOMBINE_COVERAGE, 0);
        }
        FreeRendering(i);
    }
    return 0;
}

int32_t ReadVectorBrushItems(vmstateinfo *vm, int t, vectorbrushiteminfo **items) {
    *items = nullptr;
    // Made absolute first, since the entries pushed below would shift a relative index.
    t = AbsoluteIndex(vm, t);
    if (GetValueType(vm, t) != VT_TABLE) {
        SetErrorNumber(t);
        return ERR_TABEXPECTED;
    }
    // Owns what is read so far, also when a field's reader raises its error.
    struct itemlist {
        vectorbrushiteminfo *head = nullptr;
        ~itemlist() { FreeVectorBrushItems(head); }
    } list;
    // Points at the link the next item goes into, which keeps the list in table order without a
    // special case for the first item.
    vectorbrushiteminfo **tail = &list.head;
    // Counting starts at 0, so a table whose entries start at 1 is reported as empty.
    for (int index = 0;; index++) {
        CheckStackSpace(vm, 1);
        GetTableIndexRaw(vm, t, index);
        if (GetValueType(vm, -1) == VT_NIL) {
            SetStackTop(vm, -2);
            if (index == 0) return ERR_EMPTYTABLE;
            break;
        }
        const int32_t error = ReadItem(vm, GetStackTop(vm), tail);
        // The entry is popped before the error test, which keeps the stack level on both ways out.
        SetStackTop(vm, -2);
        if (error) return error;
        tail = &(*tail)->next;
    }
    *items = list.head;
    // The list now belongs to the caller; clearing the head leaves the destructor nothing to free.
    list.head = nullptr;
    return 0;
}

int32_t MakeVectorBrushPicture(vectorbrushiteminfo *items, imagesourceinfo **source, bitmapinfo **bitmap,
                               bitmapinfo **alpha, int32_t *width, int32_t *height) {
    static constexpr double identity[4] = {1, 0, 0, 1};
    *source = nullptr;
    *width = *height = 0;
    // The zeroed width and height ask for the natural size. A failed rendering has already
    // released its own planes, so the items are all that is left to free.
    if (int32_t error = RenderVectorBrushItems(items, identity, bitmap, alpha, width, height)) {
        FreeVectorBrushItems(items);
        return error;
    }
    *source = CreateCustomImageSource(items, nullptr, FreeSourceItems, nullptr, RenderSourceItems, *width,
                                      *height, 0);
    if (*source) return 0;
    // Without a source nobody else owns the items or the planes, so both are released here.
    FreeVectorBrushItems(items);
    FreePixelBitMap(*bitmap);
    FreeAlphaBitMap(*alpha);
    *bitmap = *alpha = nullptr;
    return ERR_MEM;
}

}  // namespace qv
