// Vector brushes: brushes made from a list of vector paths that keep the paths and draw them again at every
// new transform, so that they stay sharp; and the services of the drawing code (paths, their renderer, text
// objects) that the brush makers reach through an operation table, since this folder sits below draw/.
// Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct imagesourceinfo;

// What the path renderer hands back: a new bitmap and alpha plane (owned by the caller), their size, and
// where it placed the path's origin within them.
struct pathrenderinfo {
    bitmapinfo *bitmap, *alpha;
    int32_t width, height;
    double offsetx, offsety;
};

// The drawing code's services. Any slot left NULL keeps its stand-in.
struct brushsourceopsinfo {
    // The text object's picture (freed-but-kept ones included): 0 or FindTextObject's error.
    int32_t (*findtextobject)(vmstateinfo *vm, const qvidinfo *id, bitmapinfo **bitmap, bitmapinfo **mask,
                              bitmapinfo **alpha, int32_t *width, int32_t *height);
    // The path's command stream (length bytes) and style record, owned by the path: 0 or FindPath's error.
    int32_t (*findpath)(const qvidinfo *id, const uint8_t **commands, int32_t *length, const void **style);
    // A copy of a path's style record (NULL when out of memory), and its release.
    void *(*copystyle)(const void *style);
    void (*freestyle)(void *style);
    // The vector engine in use now, kept with each path of a brush.
    void *(*currentengine)();
    // Draws the command stream at x, y in the colour (0xRRGGBB; the alpha byte is the caller's) with the
    // style, the engine and the 2x2 matrix into new planes. 0 or an error code.
    int32_t (*renderpath)(vmstateinfo *vm, int32_t x, int32_t y, uint32_t colour, const void *style,
                          const uint8_t *commands, int32_t length, void *engine, const double matrix[4],
                          pathrenderinfo *out);
    // count (x, y) points turned in place by the 2x2 matrix about (anchorx width, anchory height): their
    // lowest corner and their size (highest - lowest + 1); with move set the points are moved so that the
    // lowest corner is at the origin.
    void (*transformpointbounds)(const double *matrix, double *points, int32_t count, int32_t move,
                                 double anchorx, double anchory, int32_t width, int32_t height, double *minx,
                                 double *miny, double *outwidth, double *outheight);
};
// Installs the table's non-NULL entries over the ones in use, so that the text library and the
// vector-graphics library each fill their own; NULL restores every stand-in.
void SetBrushSourceOps(const brushsourceopsinfo *ops);
const brushsourceopsinfo &BrushSourceOps();

// One path of a vector brush. Allocated zero-filled; the list belongs to the brush's image source.
struct vectorbrushiteminfo {
    vectorbrushiteminfo *next;
    vmstateinfo *vm;
    int32_t x, y;                         // in the brush; special coordinates until the first rendering
    int32_t width, height;                // as last rendered
    int32_t naturalwidth, naturalheight;  // rendered untransformed
    int32_t overallwidth, overallheight;  // the whole brush untransformed (first item only)
    uint32_t colour;                      // 0xTTRRGGBB; TT is a transparency, 0 opaque
    uint8_t *commands;                    // copy of the path's command stream
    int32_t length;
    bitmapinfo *bitmap, *alpha;  // the last rendering, freed once composed
    void *engine;
    double offsetx, offsety;  // where the renderer put the path's origin
    double naturaloffsetx, naturaloffsety;  // the same untransformed: the corner of the path's extents
    void *style;              // copy of the path's style record
};

// Draws every item at the matrix and composes them into a new bitmap and alpha plane. *width and *height
// both non-zero ask for that size; else the natural size is found (and special positions resolved) and
// returned. 0, the renderer's error, ERR_BITMAP or ERR_ALLOCALPHA.
int32_t RenderVectorBrushItems(vectorbrushiteminfo *items, const double matrix[4], bitmapinfo **bitmap,
                               bitmapinfo **alpha, int32_t *width, int32_t *height);
void FreeVectorBrushItems(vectorbrushiteminfo *items);

// The items of the path table at stack index t (entries from 0 up to the first nil, each {id, x, y,
// color}). 0, ERR_TABEXPECTED, ERR_TABEXPECTED3, ERR_MISSINGFIELD ("id"), ERR_EMPTYTABLE, FindPath's
// error or ERR_MEM; nothing is left made on error.
int32_t ReadVectorBrushItems(vmstateinfo *vm, int t, vectorbrushiteminfo **items);
// The picture of the items at their natural size and an image source that owns the items and renders
// them again at any transform. The items pass to the source, also on failure (then freed).
int32_t MakeVectorBrushPicture(vectorbrushiteminfo *items, imagesourceinfo **source, bitmapinfo **bitmap,
                               bitmapinfo **alpha, int32_t *width, int32_t *height);

}  // namespace qv
