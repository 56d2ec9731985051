// Showing an object on the current output: the transformed copy of a picture, and the routine that puts a
// brush or a rectangle of one onto the display or the selected target with the standard display options.
#pragma once
#include <cstdint>

#include "graphics/displayoptions.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct imagesourceinfo;
struct displayarrayinfo;

struct qvLayer;

// What a caller hands the display routine besides the object; any field may be NULL. T and O replace the
// options table (the caller read or built them).
struct showcallerinfo {
    qvLayer *layer;    // SHOW_RERENDER: the layer whose graphics are made again
    int32_t position;  // SHOW_RECREATE: the stack position of the layer that is replaced
    transforminfo *T;
    const displayoptionsinfo *O;
    // A BGPic part's rectangle handed back instead of drawn (transitions): the base bitmap itself, NULL on
    // a display with layers (the part becomes a layer), or a copy (*outcopied 1) the caller frees.
    bitmapinfo **outbitmap;
    int32_t *outcopied;
};

// Object types of DisplayObject.
enum : int32_t { SHOW_BRUSH = 3, SHOW_ANIM = 4, SHOW_BRUSHPART = 12, SHOW_BGPICPART = 13, SHOW_VIDEO = 50 };
// Flags of DisplayObject.
enum : int32_t {
    SHOW_PREPAREONLY = 0x1,   // insert or prepare only, never draw
    SHOW_LAYERDRAWS = 0x4,    // in layer mode the layer stack draws the new layer, transformed or not
    SHOW_RECREATE = 0x8,      // the layer library makes a layer again: freed objects count, the caller's T
                              // is recomputed for the object, the new layer takes the caller's position,
                              // nothing is drawn
    SHOW_RERENDER = 0x10,     // the caller's layer gets its graphics made again with the caller's T
    SHOW_LAYERFLAGS = 0x300,  // passed on to the new layer
    SHOW_FREEDOK = 0x400,     // the object may be one freed but kept for layers
};

// The transformed copy of the rectangle (sx, sy, width, height) of a picture (kind 0 raster, 1 vector from
// its image source), and where it lands when the anchor (ax, ay, fractions of the size) of the rectangle
// placed at x, y stays put. The outputs are new objects. 0 or an error code.
int32_t TransformBitmaps(int32_t kind, imagesourceinfo *source, bitmapinfo *bitmap, bitmapinfo *mask,
                         bitmapinfo *alpha, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                         int32_t height, double ax, double ay, const transforminfo *T, int32_t smooth,
                         displayarrayinfo *display, bitmapinfo **outbitmap, bitmapinfo **outmask,
                         bitmapinfo **outalpha, int32_t *outx, int32_t *outy, int32_t *outwidth,
                         int32_t *outheight);

// Start-up: clip regions of the graphics core transform their masks through TransformBitmaps.
void InstallClipTransform();

// Shows the object (width and height 0: its own size; whole brushes and anim frames always use it) at x, y
// with the options table at script argument optindex (0: none): a brush, a part of one, an anim's frame
// (from 0), a part of a BGPic (number -1: the one the display shows; x or y -1: the part's own position;
// with bgpiclayers composed with its layers) or a video's frame bitmap. On a display with layers the
// object becomes a new layer (which takes a video's frame bitmap over) and is drawn here only when it
// needs neither transform nor effects. 0 or an error code.
int32_t DisplayObject(vmstateinfo *vm, int32_t type, const qvidinfo *id, bitmapinfo *videoframe,
                      int32_t frame, int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t bgpiclayers, int32_t optindex, int32_t flags,
                      const showcallerinfo *caller = nullptr);
// Makes a layer item for the object and adds it at position (-1: on top or where O says); the layer takes
// the bitmaps over (NULL: it shows the object itself), and they are freed when the item cannot be made.
// 0, ERR_MEM or AddLayer's error.
int32_t InsertObjectLayer(vmstateinfo *vm, int32_t type, const qvidinfo *id, int32_t frame, int32_t sx,
                          int32_t sy, int32_t x, int32_t y, int32_t width, int32_t height,
                          const transforminfo *T, const displayoptionsinfo *O, bitmapinfo *bitmap,
                          bitmapinfo *mask, bitmapinfo *alpha, int32_t position, int32_t flags);
// The brush shown at x, y with the options at optindex, as the layer library makes a brush layer.
int32_t DisplayBrushAt(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t optindex);

int DisplayBrush(vmstateinfo *vm);
int DisplayBrushPart(vmstateinfo *vm);

}  // namespace qv
