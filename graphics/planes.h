// Rectangles of masks (1 bit per pixel) and alpha planes (1 byte per pixel): filling, copying, combining
// and converting them. They work on the plane memory and bytes per row that the bitmap reports, so they
// also work on planes that the display adapter owns. Nothing here clips unless its name says so: a
// rectangle that is empty or does not lie inside its planes changes nothing. Mask modes and alpha-combine
// modes are those of graphics/kernels/maskplane.h.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/kernels/maskplane.h"

namespace qv {

// A plane's memory as the plane operations address it; pixels is NULL for NULL, a pixel bitmap, or a plane
// whose memory cannot be reached.
struct planeinfo {
    uint8_t *pixels;
    int32_t bytesperrow;
    int32_t width, height;
};

// Whether the rectangle is non-empty and lies inside an area of the given size at the origin.
inline bool RectInside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t areawidth,
                       int64_t areaheight) {
    return width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= areawidth && y + height <= areaheight;
}

planeinfo GetPlane(const bitmapinfo *plane);
// The plane given directly (memory and bytes per row, each used when not 0) or else the bitmap's. Memory
// given directly has no known size: the caller vouches for it.
planeinfo GetPlaneOrGiven(const bitmapinfo *plane, const uint8_t *pixels, int32_t bytesperrow);
// Whether the rectangle is non-empty and lies inside the plane.
bool PlaneCovers(const planeinfo &plane, int32_t x, int32_t y, int32_t width, int32_t height);
// For a plane that may be absent: true with an empty *out for NULL, true with the plane when it covers the
// rectangle, else false.
bool OptionalPlaneCovers(const bitmapinfo *plane, int32_t x, int32_t y, int32_t width, int32_t height,
                         planeinfo *out);

// Clips a copy between two pictures of the given sizes: a negative position on either side moves the other
// side's position by the same amount and shrinks the rectangle, which is then cut at both right and bottom
// edges. False when nothing is left.
bool ClipRectPair(int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty, int32_t *width, int32_t *height,
                  int32_t sourcewidth, int32_t sourceheight, int32_t targetwidth, int32_t targetheight);

// Combines the source mask bits at (sx + i, sy + j) into the target's at (tx + i, ty + j) by mask mode.
// sourcepixels and sourcebytesperrow, when not 0, replace the source mask's own.
void CombineMaskRect(const bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                     int32_t ty, int32_t width, int32_t height, int32_t mode, const uint8_t *sourcepixels,
                     int32_t sourcebytesperrow);
// As CombineMaskRect with an all-set source: MASKINVISIBLE clears, MASKXOR inverts, MASKAND keeps, the
// other modes set.
void FillMaskRect(bitmapinfo *mask, int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);
// Alpha 255 counts as a set source bit, any other value as a clear one (AlphaToMaskKernel's table).
void AlphaToMask(const bitmapinfo *alpha, int32_t ax, int32_t ay, bitmapinfo *mask, int32_t mx, int32_t my,
                 int32_t width, int32_t height, int32_t mode);
// Alpha = value where the mask bit is set and 0 where it is clear.
void MaskToAlpha(const bitmapinfo *mask, int32_t mx, int32_t my, bitmapinfo *alpha, int32_t ax, int32_t ay,
                 int32_t width, int32_t height, int32_t value);
// Alpha = value where the mask bit is set; the other bytes keep theirs.
void MaskToAlphaValue(const bitmapinfo *mask, int32_t mx, int32_t my, bitmapinfo *alpha, int32_t ax,
                      int32_t ay, int32_t width, int32_t height, int32_t value);
void FillAlphaRect(bitmapinfo *alpha, int32_t x, int32_t y, int32_t width, int32_t height, int32_t value);
// Target byte = intensity * source byte / 255 over height whole rows (padding included). The planes must
// have the same bytes per row and at least height rows.
void ScaleAlphaPlane(const bitmapinfo *source, bitmapinfo *target, int32_t height, int32_t intensity);
// Combines the source bytes at (sx + i, sy + j) into the target's at (tx + i, ty + j) by alpha-combine mode;
// factor is the value of modes 4 and 6.
void CopyAlphaRect(const bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                   int32_t ty, int32_t width, int32_t height, int32_t mode, int32_t factor);
// CopyAlphaRect after ClipRectPair against the given sizes.
void CopyAlphaRectClipped(const bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t tx,
                          int32_t ty, int32_t width, int32_t height, int32_t sourcewidth,
                          int32_t sourceheight, int32_t targetwidth, int32_t targetheight, int32_t mode,
                          int32_t factor);
// A new alpha plane of the given size holding the old one's rows; rows and columns that the old plane
// lacks are 0. NULL when it cannot be allocated.
bitmapinfo *CopyAlphaBitMap(const bitmapinfo *alpha, int32_t width, int32_t height);

}  // namespace qv
