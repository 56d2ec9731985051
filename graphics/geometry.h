// Small geometric services of the drawing, layer, transition and brush code: the 2x2 transform matrix, the
// bounds of a transformed rectangle, clipping a blit rectangle, keep-aspect-ratio sizes, and the polygons of
// shape transitions (clipping against one edge, ellipses and arcs, filling into a mask).
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

// The size value that asks to be derived from the other one and the natural aspect ratio.
inline constexpr int32_t KEEPASPRAT = 100000;

// {m0, m1, m2, m3}: a point (x, y) relative to the transform's anchor maps to (m0 x + m2 y, m1 x + m3 y).
struct transformmatrixinfo {
    double m[4];
};

void SetIdentityMatrix(transformmatrixinfo *matrix);
// Whether m0..m3 are (1, 0, 0, 1); NULL stands for the identity.
inline bool IsIdentityMatrix(const double *m) {
    return !m || (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1);
}
inline bool IsIdentityMatrix(const transformmatrixinfo *matrix) {
    return IsIdentityMatrix(matrix ? matrix->m : nullptr);
}

// Turns count integer (x, y) points about the anchor (trunc(width x anchorx), trunc(height x anchory)), each
// product truncated toward zero, and reports the smallest x and y (100000 with no points) and the size of
// the points' box (largest - smallest + 1; 0 with no points). With movetoorigin the smallest x and y are
// subtracted from every point. Any output may be NULL.
void TransformPoints(const transformmatrixinfo *matrix, int32_t width, int32_t height, int32_t *points,
                     int32_t count, int32_t movetoorigin, double anchorx, double anchory, int32_t *outminx,
                     int32_t *outminy, int32_t *outwidth, int32_t *outheight);

// A target width or height of 0 stands for the natural one; a target size that differs from the natural
// size replaces both scale factors by target / natural (a natural size of 0 or less keeps the given
// factor in its direction). Unless the angle is exactly 0, a positive angle turns the picture
// counter-clockwise on the screen.
void MakeTransformMatrix(transformmatrixinfo *matrix, int32_t targetwidth, int32_t targetheight,
                         int32_t width, int32_t height, double scalex, double scaley, double angle);

// The box of the rectangle's corners transformed about the pivot (width x anchorx, height x anchory).
// Each output may be NULL; values are truncated toward zero.
void GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height,
                          const transformmatrixinfo *matrix, int32_t *outx, double anchorx, double anchory,
                          int32_t *outy, int32_t *outwidth, int32_t *outheight);

// The top-left corner of the box of the transformed rectangle at x, y turned about its anchor point (ax,
// ay, fractions of the size): where a transformed copy of a picture, and of a clip region that clips it, is
// put. The rectangle's edges are turned, not its pixel centres, so that the anchor point stays where it was
// for odd sizes too. Clamped to +-100000.
void TransformedCorner(const transformmatrixinfo *matrix, int32_t x, int32_t y, int32_t width, int32_t height,
                       double anchorx, double anchory, int32_t *outx, int32_t *outy);

// Clips a blit: with a region and userregion, against the region's rectangle intersected with the target
// (a region larger than a target that has since shrunk must not reach outside it); otherwise against the
// target, a negative target position moving the source position. The size is then cut to the source. A
// negative source position is left for the caller. Returns 1 when width and height are both positive.
struct clipregioninfo;
int32_t ClipBlitRect(const clipregioninfo *region, int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty,
                     int32_t *width, int32_t *height, int32_t sourcewidth, int32_t sourceheight,
                     int32_t targetwidth, int32_t targetheight, int32_t useregion);

// Derives the size value that is KEEPASPRAT from the other one and the natural ratio, rounding half up.
// 0; ERR_BADDIMENSIONS for a size or natural size of 0 or less; ERR_WRONGUSAGE when both are KEEPASPRAT.
int32_t ApplyKeepAspectRatio(int32_t naturalwidth, int32_t naturalheight, int32_t *width, int32_t *height);

// Polygon edges for ClipPolygonToEdge: 0 keeps x >= limit, 1 y >= limit, 2 x <= limit, 3 y <= limit.
enum : int32_t { POLYEDGE_LEFT = 0, POLYEDGE_TOP = 1, POLYEDGE_RIGHT = 2, POLYEDGE_BOTTOM = 3 };

// One Sutherland-Hodgman step over count (x, y) pairs. points needs room for count + 1 points (the list is
// closed by copying point 0 after the last), out for 2 x count points. Returns the number of out points.
int32_t ClipPolygonToEdge(int32_t count, int32_t *points, int32_t *out, int32_t limit, int32_t edge);

// Points of the ellipse (or arc from start to end degrees, inclusive) in the (2 rx + 1) x (2 ry + 1) box;
// an arc that is not 0..360 is closed as a pie slice through the centre. points needs room for
// end - start + 3 points. 0 for negative radii or angles, or end below start.
int32_t BuildEllipsePolygon(int32_t *points, int32_t rx, int32_t ry, int32_t start, int32_t end);

// Sets the mask bits inside the closed polygon. Nothing is drawn unless every point lies in the mask.
// scratch holds count integers; NULL borrows memory for the call.
void FillMaskPolygon(bitmapinfo *mask, const int32_t *points, int32_t count, int32_t *scratch);

// Whole degrees 0..359: the integer part of 1024 cos k and 1024 sin k, exact where the value is exact.
struct trigtableinfo {
    int32_t cos[360];
    int32_t sin[360];
};
const trigtableinfo &TrigTable();

// A rectangle by its corner and size; a width or height of 0 or less is empty.
struct rectinfo {
    int32_t x, y, width, height;
};
// The far edge x + size - 1 in 64 bits: a rectangle near the int32 limit must not wrap.
inline int64_t FarEdge(int32_t origin, int32_t size) {
    return int64_t{origin} + size - 1;
}
// 1 when the boxes with inclusive corners (x1, y1)-(x2, y2) and (x3, y3)-(x4, y4) overlap or touch.
int32_t BoxesOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                     int32_t y4);
// Grows r in place to the box of r and other; an empty r takes other, an empty other changes nothing.
void UnionRects(rectinfo *r, const rectinfo &other);
// The common part of a and b in out; 0 (out width and height 0) when they do not meet.
int32_t IntersectRects(const rectinfo &a, const rectinfo &b, rectinfo *out);
// Cuts r in place to bounds on all four sides; 0 when nothing remains (width and height then 0).
int32_t ClipRectToRect(rectinfo *r, const rectinfo &bounds);
// The rectangle's corners scaled and rounded to the nearest integer, ties to even: x' = round(x sx),
// width' = round((x + width - 1) sx) - x' + 1, y likewise. Results beyond int32 are held at its limits.
void ScaleRect(rectinfo *r, double sx, double sy);

}  // namespace qv
