// The clip-region list, look-up by id, orphan freeing, layer copies and origin normalisation.
#include "graphics/clipregion.h"

#include <algorithm>

#include "graphics/displayvideos.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

// Head of a singly linked list chained through next. Orphaned regions stay linked here until
// FreeOrphanClipRegions removes them, while the copies made by TransformClipRegion are not linked
// in.
clipregioninfo *ClipRegionList = nullptr;

namespace {

// While this is null, TransformRegionMask fails, and with it every transform of a masked, turned,
// sheared or mirrored region. Plain rectangles that are only stretched do without it.
const cliptransformopsinfo *ClipTransform = nullptr;

// Clears both pointers after freeing, because a layer copy's record outlives this call and must
// not keep dangling ones.
void FreeRegionParts(vmstateinfo *vm, clipregioninfo *region) {
    FreeMaskBitMap(region->mask);
    region->mask = nullptr;
    FreeObjectDataList(vm, region->header.data);
    region->header.data = nullptr;
}

int32_t MaskBytesPerRowOf(const bitmapinfo *mask) {
    return mask ? GetPlane(mask).bytesperrow : 0;
}

// The region's mask (an all-set one for a plain rectangle) through the same image transform as the pictures
// it clips, so that the copy covers what a layer's turned, sheared or mirrored picture covers, where it is.
bool TransformRegionMask(clipregioninfo *copy, const clipregioninfo *region,
                         const transformmatrixinfo *matrix, double anchorx, double anchory) {
    if (!ClipTransform || !ClipTransform->transformmask) return false;
    bitmapinfo *full = nullptr;
    if (!region->mask) {
        full = AllocMaskBitMap(nullptr, region->width, region->height, 1, nullptr, 0);
        if (!full) return false;
        FillMaskRect(full, 0, 0, region->width, region->height, MASKVISIBLE);
    }
    // The results go straight into copy, and a return of 0 means success. On failure the caller
    // still owns copy and whatever mask it holds, so nothing of it is released here; only the
    // temporary full mask is.
    const bool ok =
        ClipTransform->transformmask(region->mask ? region->mask : full, region->x, region->y, region->width,
                                     region->height, anchorx, anchory, matrix, &copy->mask, &copy->x,
                                     &copy->y, &copy->width, &copy->height) == 0;
    FreeMaskBitMap(full);
    return ok;
}

}  // namespace

// On failure *region is left unwritten, so callers must test the result before using it.
int32_t FindClipRegion(const qvidinfo *id, clipregioninfo **region, int32_t flags) {
    for (clipregioninfo *r = ClipRegionList; r; r = r->next) {
        // An orphan still in use by a layer is passed over by default, so a later region with the
        // same id can be found behind it.
        if (r->orphaned && !(flags & FINDCLIP_ORPHANS)) continue;
        if (r->header.id.handle == id->handle && r->header.id.number == id->number) {
            *region = r;
            return 0;
        }
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDCLIPREGION;
}

// Walks by the address of the incoming link, so removing the head needs no special case. After an
// unlink, link stays put because *link already names the successor; advancing it would skip that
// region.
void FreeOrphanClipRegions(vmstateinfo *vm) {
    clipregioninfo **link = &ClipRegionList;
    while (clipregioninfo *r = *link) {
        if (!r->orphaned || PictureStore()->isobjectusedbylayer(CLIPREGION, r)) {
            link = &r->next;
            continue;
        }
        *link = r->next;
        FreeRegionParts(vm, r);
        FreeMemory(r);
    }
}

void SetClipTransformOps(const cliptransformopsinfo *ops) {
    ClipTransform = ops;
}

// The new record shares no mask with the region: a mask comes only from TransformRegionMask, and
// the stretch branch never writes copy->mask, so the record has to start with a null one.
clipregioninfo *TransformClipRegion(const clipregioninfo *region, const transformmatrixinfo *matrix,
                                    const transformmatrixinfo *boundsmatrix, int32_t transformposition,
                                    int32_t usedisplayscale, double anchorx, double anchory) {
    auto *copy = static_cast<clipregioninfo *>(AllocateMemory(sizeof(clipregioninfo), 1));
    if (!copy) return nullptr;
    copy->owncopy = 1;
    copy->x = region->x, copy->y = region->y;
    copy->width = region->width, copy->height = region->height;

    const displayarrayinfo *display = CurrentDisplay();
    // Without a display, or with a scale of zero or less, the factor falls back to 1.0 and changes
    // nothing.
    double scalex = display && display->scalex > 0 ? display->scalex : 1.0;
    double scaley = display && display->scaley > 0 ? display->scaley : 1.0;
    transformmatrixinfo m = *matrix, bounds = *boundsmatrix;
    if (usedisplayscale) m = bounds = {{scalex, 0.0, 0.0, scaley}};

    bool ok = true;
    // Only a stretch without turning, shearing or mirroring keeps a plain rectangle describable by
    // four numbers. Any other matrix needs a mask even if the region has none.
    const bool stretch = m.m[1] == 0.0 && m.m[2] == 0.0 && m.m[0] >= 0.0 && m.m[3] >= 0.0;
    if (region->mask || !stretch) {
        ok = TransformRegionMask(copy, region, &m, anchorx, anchory);
    } else {
        // Position and size are both scaled from the origin, ignoring the anchor: x 10 and width
        // 20 under a factor of 1.5 become 15 and 30.
        copy->x = NumberIntegerView(region->x * m.m[0]);
        copy->width = NumberIntegerView(region->width * m.m[0]);
        copy->y = NumberIntegerView(region->y * m.m[3]);
        copy->height = NumberIntegerView(region->height * m.m[3]);
    }
    // The display's scale scales positions too, from the display's origin, not about the region.
    if (ok && region->mask && usedisplayscale) {
        // Replaces the position that the mask transform chose. A plain rectangle needs no such
        // step: the display factors are positive, so it took the stretch branch above.
        copy->x = NumberIntegerView(region->x * scalex);
        copy->y = NumberIntegerView(region->y * scaley);
    }
    if (ok && transformposition && !usedisplayscale) {
        int32_t bx, by;
        TransformedCorner(&bounds, region->x, region->y, region->width, region->height, anchorx, anchory, &bx,
                          &by);
        copy->x = NumberIntegerView(bx * scalex);
        copy->y = NumberIntegerView(by * scaley);
    }
    // Normalising runs only after a successful transform, and both failures share this cleanup.
    // The copy owns its mask, hence freeold; when normalising fails, copy->mask is still the old
    // mask and is freed once, here.
    if (!ok || NormalizeClipRect(&copy->x, &copy->y, &copy->width, &copy->height, &copy->mask, 0, 1) != 0) {
        FreeMaskBitMap(copy->mask);
        FreeMemory(copy);
        return nullptr;
    }
    // Has to follow the normalising, which may have put a narrower mask in place.
    copy->maskbytesperrow = MaskBytesPerRowOf(copy->mask);
    return copy;
}

// Cuts off what lies left of or above 0: x -10 with width 100 becomes x 0 with width 90, and mask
// column 10 becomes column 0. A rectangle wholly outside ends with a zero or negative size, such
// as x -50 with width 30 giving -20.
int32_t NormalizeClipRect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, bitmapinfo **mask,
                          int32_t alwayscopy, int32_t freeold) {
    // In 64 bits: the most negative origin has no positive int32 counterpart.
    const int64_t dx = *x < 0 ? -int64_t{*x} : 0, dy = *y < 0 ? -int64_t{*y} : 0;
    // Only the lower end needs a clamp, since dx is never negative and the result cannot exceed
    // the old width.
    const auto w = static_cast<int32_t>(std::max<int64_t>(*width - dx, INT32_MIN));
    const auto h = static_cast<int32_t>(std::max<int64_t>(*height - dy, INT32_MIN));
    bitmapinfo *old = *mask;
    bitmapinfo *replacement = old;
    if (old && (dx || dy || alwayscopy)) {
        replacement = AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0);
        // Leaves before any output is written, so the caller's rectangle and mask still match each
        // other.
        if (!replacement) return ERR_ALLOCMASK;
        CombineMaskRect(old, static_cast<int32_t>(dx), static_cast<int32_t>(dy), replacement, 0, 0, w, h,
                        MASKVANILLACOPY, nullptr, 0);
        // Without freeold the old mask stays alive, and the caller needs its own pointer to it
        // because *mask is overwritten below.
        if (freeold) FreeMaskBitMap(old);
    }
    if (dx) *x = 0;
    if (dy) *y = 0;
    *width = w, *height = h;
    *mask = replacement;
    return 0;
}

void FreeClipRegionCopy(vmstateinfo *vm, clipregioninfo *copy) {
    if (copy) FreeRegionParts(vm, copy);
}

}  // namespace qv
