// Clip regions as the graphics core sees them: the record, the list of the script's regions, finding one
// by id, freeing regions that the script freed while layers still used them, and the transformed copies
// that layers keep. The script commands that create, activate and free regions build on this.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

// Object type number of clip regions.
inline constexpr int32_t CLIPREGION = 35;

struct clipregioninfo {
    objectheaderinfo header;
    clipregioninfo *next;  // right after the header, as every object list has it
    int32_t x, y, width, height;
    bitmapinfo *mask;  // NULL: a plain rectangle
    int32_t maskbytesperrow;
    int32_t orphaned;  // the script freed it while layers still used it
    int32_t locked;
    int32_t owncopy;  // 1 in the copies that layers keep
};

// The script's regions in creation order.
extern clipregioninfo *ClipRegionList;

// Flags of FindClipRegion.
enum : int32_t { FINDCLIP_ORPHANS = 2 };

// The first region whose handle and number both equal the id's, orphans only with FINDCLIP_ORPHANS.
// 0; ERR_FINDARRAY for an automatic id that names none; ERR_FINDCLIPREGION with the number for a number.
int32_t FindClipRegion(const qvidinfo *id, clipregioninfo **region, int32_t flags);

// Unlinks and frees every orphan that no layer uses any more.
void FreeOrphanClipRegions(vmstateinfo *vm);

// The transformed copy of a region's width x height mask placed at x, y, turned about the anchor (fractions
// of the size): the new mask and where it lands. Made by the image operations above the graphics core,
// which install it at start; without it masked regions cannot be transformed.
struct cliptransformopsinfo {
    int32_t (*transformmask)(bitmapinfo *mask, int32_t x, int32_t y, int32_t width, int32_t height,
                             double anchorx, double anchory, const transformmatrixinfo *matrix,
                             bitmapinfo **newmask, int32_t *newx, int32_t *newy, int32_t *newwidth,
                             int32_t *newheight);
};
// The table must outlive its installation; NULL uninstalls.
void SetClipTransformOps(const cliptransformopsinfo *ops);

// How TransformClipRegion places the copy: where the matrix puts it, or from the bounds of the region under
// boundsmatrix, scaled by the display's factors or (for an item the display does not scale) not.
enum : int32_t { CLIPPOSITION_MATRIX = 0, CLIPPOSITION_BOUNDS = 1, CLIPPOSITION_UNSCALEDBOUNDS = 2 };

// A copy of the region transformed for a layer, or NULL (the region is left as it was). With
// usedisplayscale both matrices become the current display's scale; transformposition (a CLIPPOSITION_
// value) places it when usedisplayscale is not given.
clipregioninfo *TransformClipRegion(const clipregioninfo *region, const transformmatrixinfo *matrix,
                                    const transformmatrixinfo *boundsmatrix, int32_t transformposition,
                                    int32_t usedisplayscale, double anchorx, double anchory);

// Cuts a negative origin away. A mask is re-cut to the moved origin; with alwayscopy an unmoved mask is
// copied too. With freeold the replaced mask is freed. 0 or ERR_ALLOCMASK (nothing changed).
int32_t NormalizeClipRect(int32_t *x, int32_t *y, int32_t *width, int32_t *height, bitmapinfo **mask,
                          int32_t alwayscopy, int32_t freeold);

// Frees a layer copy's mask and data list; the caller frees the record.
void FreeClipRegionCopy(vmstateinfo *vm, clipregioninfo *copy);

}  // namespace qv
