// Transform matrices, transformed bounds, blit clipping, keep-aspect sizes and polygon helpers.
#include "graphics/geometry.h"

#include <algorithm>
#include <cmath>

#include "graphics/clipregion.h"
#include "graphics/kernels/polygon.h"
#include "graphics/planes.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// The integer part of 1024 x f(k degrees). The only whole degrees where sine and cosine are rational are
// the multiples of 30, and there the product is a whole number that rounding may put just below; those
// snap to it, every other value is truncated toward zero.
int32_t TableEntry(long double value) {
    long double scaled = 1024.0L * value, nearest = std::nearbyint(scaled);
    // 1024 x cos 60 degrees may come out a hair under 512 and would truncate to 511; the snap
    // makes it 512. 1024 x cos 45 degrees is about 724.08, too far from a whole number to snap,
    // and becomes 724.
    if (std::fabs(scaled - nearest) < 1e-9L) return static_cast<int32_t>(nearest);
    return static_cast<int32_t>(scaled);
}

trigtableinfo BuildTrigTable() {
    trigtableinfo table{};
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int32_t k = 0; k < 360; k++) {
        long double t = k * pi / 180.0L;
        table.cos[k] = TableEntry(std::cos(t));
        table.sin[k] = TableEntry(std::sin(t));
    }
    return table;
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A point lying exactly on the limit counts as inside, so an edge that merely touches it is not
// cut. Any edge value other than left, top and right is treated as the bottom.
bool Inside(int32_t x, int32_t y, int32_t limit, int32_t edge) {
    switch (edge) {
        case POLYEDGE_LEFT:
            return x >= limit;
        case POLYEDGE_TOP:
            return y >= limit;
        case POLYEDGE_RIGHT:
            return x <= limit;
        default:
            return y <= limit;
    }
}

}  // namespace

const trigtableinfo &TrigTable() {
    // Built on the first call and shared by later ones; the language runs this initialisation once
    // even if threads race to it.
    static const trigtableinfo table = BuildTrigTable();
    return table;
}

void SetIdentityMatrix(transformmatrixinfo *matrix) {
    *matrix = {{1.0, 0.0, 0.0, 1.0}};
}

void MakeTransformMatrix(transformmatrixinfo *matrix, int32_t targetwidth, int32_t targetheight,
                         int32_t width, int32_t height, double scalex, double scaley, double angle) {
    if (targetwidth == 0) targetwidth = width;
    if (targetheight == 0) targetheight = height;
    // A target size that differs from the source size overrides the scale passed in: width 50 with
    // target width 100 gives scalex 2.0, whatever the caller asked for. A source size of 0 keeps
    // the passed scale and avoids dividing by zero.
    if (targetwidth != width || targetheight != height) {
        if (width > 0) scalex = static_cast<double>(targetwidth) / width;
        if (height > 0) scaley = static_cast<double>(targetheight) / height;
    }
    *matrix = {{scalex, 0.0, 0.0, scaley}};
    // Returning here keeps the off-diagonal terms exactly 0; the path below would compute the sine
    // of a full turn, which leaves a tiny residue.
    if (angle == 0.0) return;
    // The angle is turned round because y grows downwards: 90 becomes 270 degrees, with cosine
    // about 0 and sine about -1, so the point (1, 0) lands near (0, -1) and a positive angle turns
    // counter-clockwise on screen.
    double t = (360.0 - std::fmod(angle, 360.0)) * kDegreesToRadians;
    double c = std::cos(t), s = std::sin(t);
    *matrix = {{scalex * c, scalex * s, -scaley * s, scaley * c}};
}

void GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height,
                          const transformmatrixinfo *matrix, int32_t *outx, double anchorx, double anchory,
                          int32_t *outy, int32_t *outwidth, int32_t *outheight) {
    const double *m = matrix->m;
    double ax = width * anchorx, ay = height * anchory;
    double minx = 100000.0, maxx = -100000.0, miny = 100000.0, maxy = -100000.0;
    // The corners are those of the outermost pixels relative to the anchor, hence width - 1, and
    // the + 1 on the results turns the distance back into a pixel count. Unscaled, width 100 with
    // anchorx 0.5 spans -50 to 49, which gives 0 to 99 and a width of 100.
    const double corners[4][2] = {
        {-ax, -ay}, {width - 1 - ax, -ay}, {-ax, height - 1 - ay}, {width - 1 - ax, height - 1 - ay}};
    for (const auto &c : corners) {
        double px = m[0] * c[0] + m[2] * c[1] + ax, py = m[1] * c[0] + m[3] * c[1] + ay;
        minx = std::min(minx, px), maxx = std::max(maxx, px);
        miny = std::min(miny, py), maxy = std::max(maxy, py);
    }
    if (outx) *outx = NumberIntegerView(x + minx);
    if (outy) *outy = NumberIntegerView(y + miny);
    if (outwidth) *outwidth = NumberIntegerView(maxx - minx + 1);
    if (outheight) *outheight = NumberIntegerView(maxy - miny + 1);
}

void TransformedCorner(const transformmatrixinfo *matrix, int32_t x, int32_t y, int32_t width, int32_t height,
                       double anchorx, double anchory, int32_t *outx, int32_t *outy) {
    const double *m = matrix->m, ax = width * anchorx, ay = height * anchory;
    double minx = INFINITY, miny = INFINITY;
    // Unlike GetTransformedBounds, this takes the outer edges, 0 and the full width or height, not
    // the last pixel.
    for (double cx : {0.0, double(width)})
        for (double cy : {0.0, double(height)}) {
            minx = std::min(minx, m[0] * (cx - ax) + m[2] * (cy - ay) + ax);
            miny = std::min(miny, m[1] * (cx - ax) + m[3] * (cy - ay) + ay);
        }
    // Rounds to the nearest pixel with halves going up: origin 10 and offset -2.5 give floor(8.0)
    // = 8. The negated comparisons also catch a NaN, which becomes -100000, so the conversion to
    // int32_t is defined for whatever the matrix yields.
    const auto place = [](double origin, double offset) {
        double v = std::floor(origin + offset + 0.5);
        if (!(v > -100000.0)) v = -100000.0;
        if (!(v < 100000.0)) v = 100000.0;
        return static_cast<int32_t>(v);
    };
    *outx = place(x, minx);
    *outy = place(y, miny);
}

void TransformPoints(const transformmatrixinfo *matrix, int32_t width, int32_t height, int32_t *points,
                     int32_t count, int32_t movetoorigin, double anchorx, double anchory, int32_t *outminx,
                     int32_t *outminy, int32_t *outwidth, int32_t *outheight) {
    const double *m = matrix->m;
    // The anchor is cut to a whole pixel and each transformed offset is truncated toward it before
    // the two are added, so points on either side of the anchor round symmetrically. Points are x,
    // y pairs and are overwritten in place.
    const double ox = std::trunc(width * anchorx), oy = std::trunc(height * anchory);
    int64_t minx = 100000, miny = 100000, maxx = -100000, maxy = -100000;
    for (int32_t i = 0; i < count; i++) {
        const double dx = points[2 * i] - ox, dy = points[2 * i + 1] - oy;
        const int32_t x = NumberIntegerView(ox + std::trunc(m[0] * dx + m[2] * dy));
        const int32_t y = NumberIntegerView(oy + std::trunc(m[1] * dx + m[3] * dy));
        points[2 * i] = x, points[2 * i + 1] = y;
        // The first point replaces the starting bounds, so points beyond 100000 are still measured
        // properly. With count 0 the reported minimum stays 100000 and the size is 0.
        if (i == 0) minx = maxx = x, miny = maxy = y;
        minx = std::min<int64_t>(minx, x), maxx = std::max<int64_t>(maxx, x);
        miny = std::min<int64_t>(miny, y), maxy = std::max<int64_t>(maxy, y);
    }
    if (outminx) *outminx = static_cast<int32_t>(minx);
    if (outminy) *outminy = static_cast<int32_t>(miny);
    // Kept in 64 bits because two int32 coordinates can lie further apart than an int32 holds; the
    // size is then capped at INT32_MAX.
    const int64_t w = count > 0 ? maxx - minx + 1 : 0, h = count > 0 ? maxy - miny + 1 : 0;
    if (outwidth) *outwidth = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
    if (outheight) *outheight = static_cast<int32_t>(std::min<int64_t>(h, INT32_MAX));
    // The minima were reported before this shift, so a caller can add them back to find where the
    // shape belongs.
    if (!movetoorigin || count <= 0) return;
    for (int32_t i = 0; i < count; i++) {
        points[2 * i] = static_cast<int32_t>(points[2 * i] - minx);
        points[2 * i + 1] = static_cast<int32_t>(points[2 * i + 1] - miny);
    }
}

int32_t ClipBlitRect(const clipregioninfo *region, int32_t *sx, int32_t *sy, int32_t *tx, int32_t *ty,
                     int32_t *width, int32_t *height, int32_t sourcewidth, int32_t sourceheight,
                     int32_t targetwidth, int32_t targetheight, int32_t useregion) {
    int64_t s[2] = {*sx, *sy}, t[2] = {*tx, *ty}, size[2] = {*width, *height};
    int64_t low[2] = {0, 0}, high[2] = {targetwidth, targetheight};
    if (region && useregion) {
        // The region is itself cut to the target, so one that reaches past the bitmap cannot widen
        // the blit. Its far edge is summed in 64 bits, where x + width cannot overflow.
        low[0] = std::max<int64_t>(region->x, 0);
        low[1] = std::max<int64_t>(region->y, 0);
        high[0] = std::min<int64_t>(int64_t{region->x} + region->width, targetwidth);
        high[1] = std::min<int64_t>(int64_t{region->y} + region->height, targetheight);
    }
    const int64_t sourcesize[2] = {sourcewidth, sourceheight};
    for (int i = 0; i < 2; i++) {
        // Cutting the near side moves the source by the same amount, so the remaining pixels stay
        // in register. With tx -10, sx 0, width 50, source width 100 and target width 30, this
        // gives sx 10, width 40 and tx 0; the minimum below then takes min(40, 90, 30) = 30.
        if (t[i] < low[i]) {
            s[i] += low[i] - t[i];
            size[i] -= low[i] - t[i];
            t[i] = low[i];
        }
        // Must follow the shift above, since it measures the room left from the moved source and
        // target starts. The result may be negative, which the return value reports as nothing to
        // draw.
        size[i] = std::min({size[i], sourcesize[i] - s[i], high[i] - t[i]});
    }
    *sx = Clamp32(s[0]), *sy = Clamp32(s[1]);
    *tx = Clamp32(t[0]), *ty = Clamp32(t[1]);
    *width = Clamp32(size[0]), *height = Clamp32(size[1]);
    return *width > 0 && *height > 0;
}

int32_t ApplyKeepAspectRatio(int32_t naturalwidth, int32_t naturalheight, int32_t *width, int32_t *height) {
    // This test comes before KEEPASPRAT is looked for, so that marker has to be a positive number
    // to get through. On an error neither size is changed.
    if (*width <= 0 || *height <= 0 || naturalwidth <= 0 || naturalheight <= 0) return ERR_BADDIMENSIONS;
    if (*width == KEEPASPRAT && *height == KEEPASPRAT) return ERR_WRONGUSAGE;
    double ratio = static_cast<double>(naturalwidth) / naturalheight;
    int32_t *derived = *width == KEEPASPRAT ? width : *height == KEEPASPRAT ? height : nullptr;
    if (!derived) return 0;
    // A natural size of 640 x 480 with width 320 gives 320 / 1.333 = 240 for the height; 3 x 2
    // with height 5 gives 7.5, which rounds up to 8. The fraction is compared as a float, so a
    // value a hair below one half through division error also rounds up.
    double v = derived == width ? ratio * *height : *width / ratio;
    double whole = std::trunc(v);
    // A size that no int32 holds would come back as garbage.
    if (!(whole < INT32_MAX)) return ERR_BADDIMENSIONS;
    *derived = static_cast<int32_t>(whole) + (static_cast<float>(v - whole) >= 0.5f ? 1 : 0);
    return 0;
}

int32_t ClipPolygonToEdge(int32_t count, int32_t *points, int32_t *out, int32_t limit, int32_t edge) {
    if (count <= 0) return 0;
    // Repeats the first point after the last so the loop sees the closing side; points therefore
    // needs room for count + 1 pairs. out can receive more points than came in: a triangle with
    // one corner cut off becomes four points.
    points[2 * count] = points[0];
    points[2 * count + 1] = points[1];
    int32_t n = 0;
    for (int32_t j = 0; j < count; j++) {
        int32_t x0 = points[2 * j], y0 = points[2 * j + 1], x1 = points[2 * j + 2], y1 = points[2 * j + 3];
        bool in0 = Inside(x0, y0, limit, edge), in1 = Inside(x1, y1, limit, edge);
        if (in0) {
            out[2 * n] = x0, out[2 * n + 1] = y0;
            n++;
        }
        // Past this line the ends lie on opposite sides of the limit, so they differ in the
        // coordinate being clipped. For a left or right edge that makes the divisor below nonzero.
        if (in0 == in1) continue;
        double slope = (double(y1) - y0) / (double(x1) - x0);
        if (edge == POLYEDGE_LEFT || edge == POLYEDGE_RIGHT) {
            // From (0, 0) to (10, 20) with a right limit of 4, the slope is 2 and the crossing is
            // (4, 8).
            out[2 * n] = limit;
            out[2 * n + 1] = Clamp32(y0 + int64_t{NumberIntegerView((double(limit) - x0) * slope)});
        } else {
            // A vertical side has an infinite slope here, and dividing by it gives 0, so the
            // crossing keeps x0 as it should.
            out[2 * n] = Clamp32(x0 + int64_t{NumberIntegerView((double(limit) - y0) / slope)});
            out[2 * n + 1] = limit;
        }
        n++;
    }
    return n;
}

// Walks whole degrees from start to end, both included, so points needs end - start + 1 pairs,
// plus two more unless the range is exactly 0 to 360. Bad arguments give 0 points.
int32_t BuildEllipsePolygon(int32_t *points, int32_t rx, int32_t ry, int32_t start, int32_t end) {
    if (rx < 0 || ry < 0 || start < 0 || end < start) return 0;
    const trigtableinfo &table = TrigTable();
    int32_t n = 0;
    for (int32_t k = start; k <= end; k++) {
        // The factor 2 * rx + 1 over 2048 is half the full pixel width times the 1024-based table
        // value. With rx 10, degree 0 gives 10 + 21 * 1024 / 2048 = 20 and degree 180 gives 0, so
        // the shape spans 21 pixels.
        points[2 * n] = Clamp32(rx + (2 * int64_t{rx} + 1) * table.cos[k % 360] / 2048);
        points[2 * n + 1] = Clamp32(ry + (2 * int64_t{ry} + 1) * table.sin[k % 360] / 2048);
        n++;
    }
    // A partial arc is closed through the centre and back to its first point, which makes a pie
    // slice.
    if (start != 0 || end != 360) {
        points[2 * n] = rx, points[2 * n + 1] = ry;
        points[2 * n + 2] = points[0], points[2 * n + 3] = points[1];
        n += 2;
    }
    return n;
}

void FillMaskPolygon(bitmapinfo *mask, const int32_t *points, int32_t count, int32_t *scratch) {
    planeinfo plane = GetPlane(mask);
    if (!plane.pixels || count <= 0 || !mask || mask->kind != BITMAP_MASK) return;
    for (int32_t i = 0; i < count; i++) {
        int32_t x = points[2 * i], y = points[2 * i + 1];
        // A single point outside the mask drops the whole polygon, because the kernel is handed no
        // width or height to clip against. Clip the points beforehand.
        if (x < 0 || y < 0 || x >= plane.width || y >= plane.height) return;
    }
    // A caller's scratch must hold count int32 values and stays the caller's; a buffer allocated
    // here is freed below. If the allocation fails, nothing is drawn.
    int32_t *work = scratch;
    if (!work) work = static_cast<int32_t *>(AllocateMemory(sizeof(int32_t) * static_cast<size_t>(count), 0));
    if (!work) return;
    FillPolygonKernel(plane.pixels, plane.bytesperrow, work, points, count);
    if (work != scratch) FreeMemory(work);
}

int32_t BoxesOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
                     int32_t y4) {
    // Corners are inclusive and must be ordered, first one top left: boxes ending and starting at
    // 9 overlap, while one starting at 10 misses a box ending at 9.
    return x1 <= x4 && x3 <= x2 && y1 <= y4 && y3 <= y2;
}

namespace {

int32_t Clamp64(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool IsEmptyRect(const rectinfo &r) {
    return r.width <= 0 || r.height <= 0;
}

// Rounds to the nearest integer with ties to even, held inside int64 for any finite or infinite value.
int64_t RoundEven(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // the default rounding mode: to nearest, ties to even
    // Converting a double outside int64's range is undefined, so large values stop at 9.0e18, just
    // inside it.
    if (r >= 9.0e18) return INT64_C(9000000000000000000);
    if (r <= -9.0e18) return -INT64_C(9000000000000000000);
    return static_cast<int64_t>(r);
}

}  // namespace

void UnionRects(rectinfo *r, const rectinfo &other) {
    // Empty rectangles are left out, as their position would otherwise stretch the union.
    if (IsEmptyRect(other)) return;
    if (IsEmptyRect(*r)) {
        *r = other;
        return;
    }
    int32_t x = std::min(r->x, other.x), y = std::min(r->y, other.y);
    // Far edges are the last pixels covered, hence the + 1 on the size: x 0, width 10 and x 20,
    // width 5 end at 9 and 24, so the union is 25 wide, gap included.
    int64_t right = std::max(FarEdge(r->x, r->width), FarEdge(other.x, other.width));
    int64_t bottom = std::max(FarEdge(r->y, r->height), FarEdge(other.y, other.height));
    *r = {x, y, Clamp64(right - x + 1), Clamp64(bottom - y + 1)};
}

// out is cleared before a and b are read, so it must not be the same object as either. It stays
// all zero when they do not meet.
int32_t IntersectRects(const rectinfo &a, const rectinfo &b, rectinfo *out) {
    *out = {0, 0, 0, 0};
    if (IsEmptyRect(a) || IsEmptyRect(b)) return 0;
    int32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    int64_t right = std::min(FarEdge(a.x, a.width), FarEdge(b.x, b.width));
    int64_t bottom = std::min(FarEdge(a.y, a.height), FarEdge(b.y, b.height));
    if (right < x || bottom < y) return 0;
    *out = {x, y, Clamp64(right - x + 1), Clamp64(bottom - y + 1)};
    return 1;
}

int32_t ClipRectToRect(rectinfo *r, const rectinfo &bounds) {
    // A separate result is needed because r is also an input of IntersectRects. On a miss r keeps
    // its position and only its size becomes 0.
    rectinfo cut;
    int32_t met = IntersectRects(*r, bounds, &cut);
    *r = met ? cut : rectinfo{r->x, r->y, 0, 0};
    return met;
}

void ScaleRect(rectinfo *r, double sx, double sy) {
    // Scales the first and last pixel positions, not the size: x 10, width 5 at factor 2 covers 20
    // to 28, so the width becomes 9. Halves round to even, so 2.5 becomes 2.
    int64_t x = RoundEven(r->x * sx), y = RoundEven(r->y * sy);
    int64_t right = RoundEven(static_cast<double>(FarEdge(r->x, r->width)) * sx);
    int64_t bottom = RoundEven(static_cast<double>(FarEdge(r->y, r->height)) * sy);
    *r = {Clamp64(x), Clamp64(y), Clamp64(right - x + 1), Clamp64(bottom - y + 1)};
}

}  // namespace qv
