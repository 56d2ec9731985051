// Scaled, copied, matrix-transformed and right-angle-turned copies of a bitmap triple (a pixel bitmap with
// an optional 1-bit mask and an optional 8-bit alpha plane), reading pixels back from hardware bitmaps, and
// masks from a colour key. Results are new objects owned by the caller; the sources are never changed, and
// a failing operation frees everything it made. Out-pointers may be NULL: the result is made all the same.
//
// A hardware (video) source is offered to the display adapter first when it announces the capability; when
// the adapter cannot make the result the operation fails with ERR_BITMAP, unless the adapter set its
// software-fallback flag, and then it reads the pixels back and goes on in software.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/geometry.h"

namespace qv {

struct displayarrayinfo;

// The right-angle matrices that MatrixTransformBitmaps recognises, made now (else at the first transform);
// the scaler that the graphics core's window blits call, installed at start. Shutdown: the scaler's index
// tables.
void InitRotationMatrices();
void InstallImageScaler();
void FreeScaleTables();

// Makes sure the shared index tables hold width + 1 column and height + 1 row entries. 0 or ERR_MEM.
int32_t GrowScaleTables(int32_t width, int32_t height);

// Scales the rectangle (x, y, width x height) of the triple to targetwidth x targetheight. With a target
// bitmap only the pixels are scaled into it, at (0, 0), and no mask or alpha is reported (a hardware source
// is read back for it); otherwise a new pixel bitmap is made, with a new mask and alpha plane when the
// source has them. A NULL source bitmap scales only the mask and alpha. A target size below 1 succeeds and
// makes nothing. 0, ERR_WRONGUSAGE (the rectangle leaves the source, or the target is too small or of
// another pixel format), ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA, ERR_LOCKBMAP, or the code of
// reading a hardware source back.
int32_t ScaleBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                     bitmapinfo *target, int32_t width, int32_t height, int32_t targetwidth,
                     int32_t targetheight, int32_t smooth, displayarrayinfo *display, bitmapinfo **outbitmap,
                     bitmapinfo **outmask, bitmapinfo **outalpha);

// Raw-buffer scaling of pixels of the given format (rows in pixels): the source rectangle at (sx, sy) into
// the target rectangle at (tx, ty). Without a target a new targetwidth x targetheight x 4-byte buffer
// (FreeMemory) is made and tx, ty, targetrowlength are taken as 0, 0, targetwidth. The target pixels, or
// NULL when the sizes are below 1, the format is not 0-13, or memory runs out.
void *ScalePixels(const void *source, int32_t sx, int32_t sy, int32_t width, int32_t height, void *target,
                  int32_t tx, int32_t ty, int32_t targetwidth, int32_t targetheight, int32_t sourcerowlength,
                  int32_t targetrowlength, int32_t format, int32_t smooth);

// A new width x height array (FreeMemory) of 0xAARRGGBB words of the rectangle at (x, y), and whether its
// alpha bytes mean something. 32-bit formats keep their alpha byte; 16- and 24-bit formats read with alpha
// 255. Hardware bitmaps are read through the adapter. 0, ERR_WRONGUSAGE (the rectangle leaves the bitmap),
// ERR_MEM, ERR_LOCKBMAP or ERR_READVIDEOPIXELS.
int32_t ReadBitmapPixels(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t *hasalpha, uint32_t **pixels);

// Copies the rectangle of the triple into new objects. With ashardware (and an adapter that offers video
// bitmaps) the copy is a video bitmap for the target display, and mask and alpha are reported NULL; extra
// asks the adapter for smooth scaling of it (allocation flag 16). A NULL bitmap copies only the planes.
// 0, ERR_WRONGUSAGE, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA, ERR_MEM or a read-back code.
int32_t CopyBitmapArea(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                       int32_t width, int32_t height, int32_t ashardware, int32_t extra,
                       displayarrayinfo *sourcedisplay, displayarrayinfo *targetdisplay,
                       bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha);

// A new zero-filled width x height mask with a bit set for every pixel whose colour differs from the
// 0xRRGGBB key (alpha bytes do not count), or NULL.
bitmapinfo *ColorKeyToMask(bitmapinfo *bitmap, int32_t width, int32_t height, uint32_t colour);

// The size of the width x height rectangle under the matrix: per axis ceil(max - min - 0.5) over its
// corners, and the minimum corner (outputs may be NULL). 0, or ERR_WRONGUSAGE when a size is not finite or
// does not fit a bitmap.
int32_t GetTransformedSize(const transformmatrixinfo *matrix, int32_t width, int32_t height,
                           int32_t *outwidth, int32_t *outheight, double *minx, double *miny);

// The transformed copy of the rectangle, covering exactly the bounding box of its transformed corners (at
// least 1 x 1). Right-angle turns and the 360-degree matrix, recognised bit for bit, turn and copy without
// interpolating; any other matrix yields a mask or alpha plane marking the uncovered corners.
int32_t MatrixTransformBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                               int32_t width, int32_t height, const transformmatrixinfo *matrix,
                               int32_t smooth, displayarrayinfo *display, bitmapinfo **outbitmap,
                               bitmapinfo **outmask, bitmapinfo **outalpha, int32_t *outwidth,
                               int32_t *outheight);

}  // namespace qv
