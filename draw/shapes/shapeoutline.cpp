// Outline points of boxes, ellipses, arcs and polygons, edge outlines, and the layout of shape, edge and
// shadow inside the finished bitmaps.
#include "draw/shapes/shapeoutline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/fonts/inbuiltfont.h"
#include "draw/shapes/drawlib.h"
#include "draw/vector/vectorengine.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

constexpr int64_t kFixedOne = 65536;
// Sizes beyond this cannot become a bitmap; outlines of such shapes are not generated.
constexpr int64_t kMaxShapeSize = 32767;

// Floor division by 65536 of a rounded 16.16 value.
int32_t FixedToInt(double v) {
    const int64_t r = std::llround(v);
    return static_cast<int32_t>(r >> 16);
}

void AppendFirstIfOpen(int32_t *points, int32_t first, int32_t *count) {
    if (*count <= first) return;
    const int32_t last = *count - 1;
    if (points[2 * last] != points[2 * first] || points[2 * last + 1] != points[2 * first + 1]) {
        points[2 * *count] = points[2 * first];
        points[2 * *count + 1] = points[2 * first + 1];
        (*count)++;
    }
}

void MinMax(const int32_t *points, int32_t count, int64_t *minx, int64_t *miny, int64_t *maxx,
            int64_t *maxy) {
    *minx = *miny = 100000;
    *maxx = *maxy = -100000;
    for (int32_t i = 0; i < count; i++) {
        *minx = std::min<int64_t>(*minx, points[2 * i]), *maxx = std::max<int64_t>(*maxx, points[2 * i]);
        *miny = std::min<int64_t>(*miny, points[2 * i + 1]),
        *maxy = std::max<int64_t>(*maxy, points[2 * i + 1]);
    }
}

void MovePoints(int32_t *points, int32_t count, int64_t dx, int64_t dy) {
    for (int32_t i = 0; i < count; i++) {
        points[2 * i] = static_cast<int32_t>(points[2 * i] + dx);
        points[2 * i + 1] = static_cast<int32_t>(points[2 * i + 1] + dy);
    }
}

int32_t RoundToInt(double v) {
    return NumberIntegerView(std::nearbyint(v));
}

// v without the rounding noise that whole turns' sines and cosines carry, which must not move a point across
// a pixel's middle.
double WithoutNoise(double v) {
    return std::nearbyint(v * 1e6) / 1e6;
}

// What a shape of width x height pixels turned about its middle moves by to turn about its anchor point
// instead: (I - M) of the anchor point's offset from the middle, both taken on the pixels' edges as a
// picture's are, rounded to whole pixels; half a pixel goes towards the anchor point, so that a shape
// stretched from its corner still starts at that corner.
void MiddleToAnchorShift(const transformmatrixinfo *matrix, int64_t width, int64_t height, double anchorx,
                         double anchory, int64_t *x, int64_t *y) {
    const double *m = matrix->m;
    const double dx = (anchorx - 0.5) * double(width), dy = (anchory - 0.5) * double(height);
    auto round = [](double v, double towards) {
        v = WithoutNoise(v);
        return NumberIntegerView(towards < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
    };
    *x = round(dx - (m[0] * dx + m[2] * dy), dx);
    *y = round(dy - (m[1] * dx + m[3] * dy), dy);
}

// A square box of width x height pixels stretched or turned about its anchor point, as a picture of that
// size is: its edges, not its corner pixels' centres, go through the matrix, so a box stretched by 1.5 is
// 1.5 times as wide and one turned by half a turn about its middle covers the same pixels. The corners
// become the outermost pixels whose centres lie inside the turned edges. Five points, the first repeated.
int32_t BuildTurnedBoxPoints(const transformmatrixinfo *matrix, int32_t width, int32_t height, double anchorx,
                             double anchory, int32_t *points) {
    const double *m = matrix->m;
    const double ax = anchorx * width, ay = anchory * height;
    auto turn = [&](double x, double y, double *tx, double *ty) {
        *tx = WithoutNoise(ax + m[0] * (x - ax) + m[2] * (y - ay));
        *ty = WithoutNoise(ay + m[1] * (x - ax) + m[3] * (y - ay));
    };
    double cx, cy;
    turn(0.5 * width, 0.5 * height, &cx, &cy);
    // The pixel inside the edge point p on the side of the middle c.
    auto inside = [](double p, double c) {
        const double first = std::ceil(p - 0.5);
        return NumberIntegerView(p > c ? first - 1 : p < c ? first : std::nearbyint(p - 0.5));
    };
    const double corners[4][2] = {
        {0, 0}, {0, double(height)}, {double(width), double(height)}, {double(width), 0}};
    for (int i = 0; i < 4; i++) {
        double x, y;
        turn(corners[i][0], corners[i][1], &x, &y);
        points[2 * i] = inside(x, cx), points[2 * i + 1] = inside(y, cy);
    }
    points[8] = points[0], points[9] = points[1];
    return 5;
}

// The miter-offset edge outline of a polygon (rounded points in, count n), moved to start at (0, 0). Returns
// its count; *offsetx, *offsety receive where the polygon's own points lie inside it.
int32_t BuildPolygonEdge(const int32_t *in, int32_t n, int32_t b, int32_t *out, double *work,
                         int64_t *offsetx, int64_t *offsety) {
    // Clean copy: no trailing copies of the first point, no consecutive duplicates, no middle points of
    // horizontal or vertical runs.
    int32_t *v = out;  // reuse the output buffer for the cleaned vertices
    int32_t m = 0;
    while (n > 1 && in[2 * (n - 1)] == in[0] && in[2 * (n - 1) + 1] == in[1])
        n--;
    for (int32_t i = 0; i < n; i++) {
        const int32_t x = in[2 * i], y = in[2 * i + 1];
        if (m > 0 && v[2 * (m - 1)] == x && v[2 * (m - 1) + 1] == y) continue;
        if (m >= 2) {
            const int32_t ax = v[2 * (m - 2)], ay = v[2 * (m - 2) + 1], bx = v[2 * (m - 1)],
                          by = v[2 * (m - 1) + 1];
            if ((ax == bx && bx == x) || (ay == by && by == y)) {
                v[2 * (m - 1)] = x, v[2 * (m - 1) + 1] = y;
                continue;
            }
        }
        v[2 * m] = x, v[2 * m + 1] = y;
        m++;
    }
    double area = 0;
    for (int32_t i = 0; i < m; i++) {
        const int32_t j = (i + 1) % m;
        area += double(v[2 * i]) * v[2 * j + 1] - double(v[2 * j]) * v[2 * i + 1];
    }
    bool degenerate = m < 3;
    for (int32_t i = 0; i < m && !degenerate; i++) {
        const int32_t p = (i + m - 1) % m, q = (i + 1) % m;
        double u1x = v[2 * i] - v[2 * p], u1y = v[2 * i + 1] - v[2 * p + 1];
        double u2x = v[2 * i] - v[2 * q], u2y = v[2 * i + 1] - v[2 * q + 1];
        const double l1 = std::hypot(u1x, u1y), l2 = std::hypot(u2x, u2y);
        if (l1 == 0 || l2 == 0) {
            degenerate = true;
            break;
        }
        u1x /= l1, u1y /= l1, u2x /= l2, u2y /= l2;
        const double cross = u1x * u2y - u1y * u2x;
        if (std::fabs(cross) < 0.001) {
            degenerate = true;
            break;
        }
        // u1 points into the vertex from the previous one, u2 into it from the next one: their sum points
        // away from the polygon at a convex corner.
        double sx = u1x + u2x, sy = u1y + u2y;
        const double sl = std::hypot(sx, sy);
        sx /= sl, sy /= sl;
        // The corner's angle lies between the two sides leaving the vertex, -u1 and -u2; both sides move
        // out by b when the vertex moves b / sin(half that angle) along the bisector.
        const double cosangle = std::clamp(u1x * u2x + u1y * u2y, -1.0, 1.0);
        double half = std::sin(std::acos(cosangle) / 2);
        if (half == 0) half = 0.0001;
        // At a convex vertex the cross product's sign is against the orientation's; at a reflex vertex the
        // sum points into the polygon, and the vertex moves the other way.
        const double outward = ((cross > 0) != (area > 0)) ? 1.0 : -1.0;
        const double d = outward * b / half;
        work[2 * i] = v[2 * i] + sx * d;
        work[2 * i + 1] = v[2 * i + 1] + sy * d;
    }
    if (degenerate) {
        int64_t minx, miny, maxx, maxy;
        MinMax(in, n, &minx, &miny, &maxx, &maxy);
        const int64_t w = maxx - minx, h = maxy - miny;
        const int64_t corners[8] = {0, 0, w + 2 * b, 0, w + 2 * b, h + 2 * b, 0, h + 2 * b};
        for (int i = 0; i < 8; i++)
            out[i] = static_cast<int32_t>(corners[i]);
        out[8] = out[0], out[9] = out[1];
        *offsetx = b - minx, *offsety = b - miny;
        return 5;
    }
    double fminx = 1e300, fminy = 1e300;
    for (int32_t i = 0; i < m; i++) {
        out[2 * i] = RoundToInt(work[2 * i]);
        out[2 * i + 1] = RoundToInt(work[2 * i + 1]);
        fminx = std::min<double>(fminx, out[2 * i]), fminy = std::min<double>(fminy, out[2 * i + 1]);
    }
    out[2 * m] = out[0], out[2 * m + 1] = out[1];
    MovePoints(out, m + 1, -static_cast<int64_t>(fminx), -static_cast<int64_t>(fminy));
    *offsetx = -static_cast<int64_t>(fminx), *offsety = -static_cast<int64_t>(fminy);
    return m + 1;
}

}  // namespace

shapecoverageinfo MakeCoverageRequest(const shapeinfo *r) {
    shapecoverageinfo c{};
    c.type = r->type;
    c.xradius = r->xradius, c.yradius = r->yradius;
    c.startangle = r->start, c.endangle = r->end;
    c.width = r->width, c.height = r->height;
    c.clockwise = r->clockwise;
    c.matrix = r->transform ? r->transform->matrix.m : nullptr;
    std::memcpy(c.levels, r->levels, sizeof c.levels);
    c.filled = r->style->fillstyle != FILLNONE ? 1 : 0;
    c.linewidth = r->style->linewidth;
    return c;
}

bool IsPlainBox(const shapeinfo *r) {
    return r->type == SHAPE_BOX && !r->levels[0] && !r->levels[1] && !r->levels[2] && !r->levels[3];
}

int32_t BuildEllipsePoints(int32_t *points, int32_t cx, int32_t cy, int32_t xradius, int32_t yradius,
                           int64_t start, double anchorx, double anchory, int64_t end,
                           const transformmatrixinfo *matrix, int32_t closecentre, int32_t boundingboxfirst) {
    static const transformmatrixinfo identity = {{1, 0, 0, 1}};
    if (!matrix) matrix = &identity;
    const double *m = matrix->m;
    const double fcx = double(cx) * kFixedOne, fcy = double(cy) * kFixedOne;
    const double frx = double(xradius) * kFixedOne, fry = double(yradius) * kFixedOne;
    const int32_t big = std::max(xradius, yradius);
    const int64_t step = big <= 2 ? 90 : big <= 9 ? 30 : big <= 14 ? 18 : 5;

    // The points turn about the ellipse's middle, the centre pixel's middle.
    int64_t shiftx = 0, shifty = 0;
    if (!IsIdentityMatrix(matrix))
        MiddleToAnchorShift(matrix, 2 * int64_t{xradius} + 1, 2 * int64_t{yradius} + 1, anchorx, anchory,
                            &shiftx, &shifty);

    int64_t lo = std::min(start, end), hi = std::max(start, end);
    if (lo < 0) {
        const int64_t k = (std::max<int64_t>(lo, -360) - lo + 359) / 360;
        lo += 360 * k + 360, hi += 360 * k + 360;
    }
    if (hi > 360) {
        const int64_t mm = (hi - 361) % 360;
        lo += mm + 1 - hi;
        hi = mm + 1;
    }
    if (hi - lo > 360) lo = 0, hi = 360;

    const trigtablesinfo &trig = TrigTables();
    auto pointAt = [&](int64_t angle, int32_t *x, int32_t *y) {
        const int64_t i = angle < 0 ? angle + 360 : angle;
        const double c = trig.cosine[i], s = trig.sine[i];
        *x = FixedToInt(fcx + m[0] * c * frx + m[2] * s * fry);
        *y = FixedToInt(fcy + m[1] * c * frx + m[3] * s * fry);
    };

    int32_t n = 0;
    if (boundingboxfirst) {
        int32_t minx = 100000, miny = 100000, maxx = -100000, maxy = -100000;
        for (int64_t a = 0; a < 360 + step; a += step) {
            int32_t x, y;
            pointAt(std::min<int64_t>(a, 360), &x, &y);
            minx = std::min(minx, x), maxx = std::max(maxx, x);
            miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
        points[0] = minx, points[1] = miny, points[2] = maxx, points[3] = maxy;
        n = 2;
    }
    const int32_t first = n;
    for (int64_t a = lo; a < hi + step; a += step) {
        int32_t x, y;
        pointAt(std::min(a, hi), &x, &y);
        if (n > first && points[2 * (n - 1)] == x && points[2 * (n - 1) + 1] == y) continue;
        points[2 * n] = x, points[2 * n + 1] = y;
        n++;
    }
    if (closecentre && hi - lo < 360) {
        points[2 * n] = cx, points[2 * n + 1] = cy;
        n++;
    }
    while (n - first < 2) {
        points[2 * n] = points[2 * (n - 1)], points[2 * n + 1] = points[2 * (n - 1) + 1];
        n++;
    }
    MovePoints(points, n, shiftx, shifty);
    return n;
}

int32_t BuildShapePoints(const shapeinfo *request, int32_t width, int32_t height, int32_t *points) {
    const transforminfo *t = request->transform;
    const transformmatrixinfo *matrix = t ? &t->matrix : nullptr;
    const double ax = t ? t->anchorx : 0, ay = t ? t->anchory : 0;
    int32_t n = 0;
    switch (request->type) {
        case SHAPE_BOX: {
            const int32_t *L = request->levels;
            const bool square = IsPlainBox(request);
            if (square && IsIdentityMatrix(matrix)) {
                const int32_t box[10] = {0, 0, width - 1, 0, width - 1, height - 1, 0, height - 1, 0, 0};
                std::memcpy(points, box, sizeof box);
                return 5;
            }
            if (square) return BuildTurnedBoxPoints(matrix, width, height, ax, ay, points);
            const int32_t u = std::min(width, height) / 2;
            int32_t r[4];
            // A corner whose radius comes to 0 stays square: its corner point is turned like the centres
            // of rounded ones.
            for (int i = 0; i < 4; i++) {
                const double f = L[i] <= 0 ? 0.01 : std::min(L[i], 100) / 100.0;
                r[i] = NumberIntegerView(std::trunc(f * u));
            }
            const int64_t centres[4][2] = {{r[0], r[0]},
                                           {r[1], int64_t{height} - 1 - r[1]},
                                           {int64_t{width} - 1 - r[2], int64_t{height} - 1 - r[2]},
                                           {int64_t{width} - 1 - r[3], r[3]}};
            const int64_t corners[4][2] = {{0, 0},
                                           {0, int64_t{height} - 1},
                                           {int64_t{width} - 1, int64_t{height} - 1},
                                           {int64_t{width} - 1, 0}};
            const bool turned = !IsIdentityMatrix(matrix);
            // The box's middle lies between its middle pixels when its size is even.
            const double midx = 0.5 * (width - 1), midy = 0.5 * (height - 1);
            const double *m = turned ? matrix->m : nullptr;
            for (int i = 0; i < 4; i++) {
                int64_t x = r[i] ? centres[i][0] : corners[i][0], y = r[i] ? centres[i][1] : corners[i][1];
                if (turned) {
                    const double dx = double(x) - midx, dy = double(y) - midy;
                    x = RoundToInt(midx + m[0] * dx + m[2] * dy);
                    y = RoundToInt(midy + m[1] * dx + m[3] * dy);
                }
                if (!r[i]) {
                    points[2 * n] = static_cast<int32_t>(x), points[2 * n + 1] = static_cast<int32_t>(y);
                    n++;
                    continue;
                }
                const int64_t from = 90 + 90 * i;
                n += BuildEllipsePoints(points + 2 * n, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                        r[i], r[i], from, 0.5, 0.5, from + 90, matrix, 0, 0);
            }
            AppendFirstIfOpen(points, 0, &n);
            if (turned) {
                int64_t x, y;
                MiddleToAnchorShift(matrix, width, height, ax, ay, &x, &y);
                MovePoints(points, n, x, y);
            }
            return n;
        }
        case SHAPE_CIRCLE:
        case SHAPE_ELLIPSE:
            n = BuildEllipsePoints(points, width / 2, height / 2, width / 2, height / 2, 0, ax, ay, 360,
                                   matrix, 1, 0);
            AppendFirstIfOpen(points, 0, &n);
            return n;
        case SHAPE_POLYGON:
            n = std::min(request->count, kShapePointCapacity);
            for (int32_t i = 0; i < 2 * n; i++)
                points[i] = RoundToInt(request->points[i]);
            return n;
        case SHAPE_ARC: {
            int64_t s = request->start, e = request->end;
            const int64_t top = std::max(s, e);
            if (request->clockwise)
                e += 360 * ((top - e + 359) / 360);
            else
                s += 360 * ((top - s + 359) / 360);
            n = BuildEllipsePoints(points, width / 2, height / 2, width / 2, height / 2, -s, ax, ay, -e,
                                   matrix, 1, 1);
            AppendFirstIfOpen(points, 2, &n);
            return n;
        }
        default:
            return 0;
    }
}

void GetShadowOffsets(int32_t size, int32_t direction, int32_t *west, int32_t *north, int32_t *east,
                      int32_t *south) {
    *west = direction >= 5 && direction <= 7 ? size : 0;
    *north = direction == 7 || direction == 0 || direction == 1 ? size : 0;
    *east = direction >= 1 && direction <= 3 ? size : 0;
    *south = direction >= 3 && direction <= 5 ? size : 0;
}

void AddShadowOffset(int32_t direction, int32_t size, int32_t *x, int32_t *y) {
    if (direction > 7) return;
    if (direction != 2 && direction != 6) *y += size;
    if (direction != 0 && direction != 4) *x += size;
}

double BuildShapeOutline(shapeinfo *request, shapeoutlineinfo *out, int32_t *error) {
    *error = 0;
    const drawstyleinfo *style = request->style;
    const transforminfo *t = request->transform;
    const transformmatrixinfo *matrix = t ? &t->matrix : nullptr;
    const bool identity = IsIdentityMatrix(matrix);
    request->fillstyle = style->fillstyle;
    const bool filled = style->fillstyle != FILLNONE;
    request->edge = filled && (style->formstyle & FORMSTYLE_EDGE) ? 1 : 0;
    request->edgesize = request->edge ? style->bordersize : 0;
    request->edgecolor = style->bordercolor & 0xFFFFFF;
    request->edgetransparency = static_cast<int32_t>(style->bordercolor >> 24);
    request->shadow = filled && (style->formstyle & FORMSTYLE_SHADOW) ? 1 : 0;
    request->shadowsize = request->shadow ? style->shadowsize : 0;
    request->shadowdir = style->shadowdir;
    request->shadowcolor = style->shadowcolor & 0xFFFFFF;
    request->shadowtransparency = static_cast<int32_t>(style->shadowcolor >> 24);
    request->antialias = style->formstyle & FORMSTYLE_ANTIALIAS ? 1 : 0;

    const int64_t b = request->edgesize, W = request->width, H = request->height;
    if (W <= 0 || H <= 0 || W + 2 * b > kMaxShapeSize || H + 2 * b > kMaxShapeSize) {
        *error = ERR_BITMAP;
        return matrix ? matrix->m[0] : 1;
    }
    if (request->type == SHAPE_POLYGON && (request->count > kShapePointCapacity - 1 || request->count < 1)) {
        *error = ERR_WRONGUSAGE;
        return matrix ? matrix->m[0] : 1;
    }
    out->outline = ShapePointBuffers[0];
    out->edgeoutline = ShapePointBuffers[1];
    out->edgecount = 0;
    out->count = BuildShapePoints(request, static_cast<int32_t>(W), static_cast<int32_t>(H), out->outline);

    // Where the shape lies inside the edge image, and the edge image's size.
    int64_t offx = b, offy = b, ew = W + 2 * b, eh = H + 2 * b, sw = W, sh = H;
    int64_t sminx = 0, sminy = 0;  // the shape outline's smallest point before it was moved to (0, 0)
    if (request->type == SHAPE_POLYGON) {
        if (b >= 1) {
            out->edgecount = BuildPolygonEdge(out->outline, out->count, static_cast<int32_t>(b),
                                              out->edgeoutline, ShapeDoubleBuffers[0], &offx, &offy);
            int64_t ex0, ey0, ex1, ey1;
            MinMax(out->edgeoutline, out->edgecount, &ex0, &ey0, &ex1, &ey1);
            ew = ex1 - ex0 + 1, eh = ey1 - ey0 + 1;
        } else {
            offx = offy = 0, ew = W, eh = H;
        }
        if (!identity) {
            int32_t ex = 0, ey = 0, w = 0, h = 0;
            if (b >= 1)
                TransformPoints(matrix, static_cast<int32_t>(ew), static_cast<int32_t>(eh), out->edgeoutline,
                                out->edgecount, 1, t->anchorx, t->anchory, &ex, &ey, &w, &h);
            if (b >= 1) ew = w, eh = h;
            MovePoints(out->outline, out->count, offx, offy);
            int32_t px, py;
            TransformPoints(matrix, static_cast<int32_t>(b >= 1 ? ew : W),
                            static_cast<int32_t>(b >= 1 ? eh : H), out->outline, out->count, 1, t->anchorx,
                            t->anchory, &px, &py, &w, &h);
            sw = w, sh = h;
            // The polygon's own origin lay at the old offset inside the edge box.
            sminx = int64_t{px} - offx, sminy = int64_t{py} - offy;
            if (b >= 1) {
                offx = int64_t{px} - ex, offy = int64_t{py} - ey;
            } else {
                offx = offy = 0, ew = sw, eh = sh;
            }
        }
    } else {
        if (b >= 1)
            out->edgecount = BuildShapePoints(request, static_cast<int32_t>(W + 2 * b),
                                              static_cast<int32_t>(H + 2 * b), out->edgeoutline);
        if (!identity) {
            int64_t minx, miny, maxx, maxy;
            MinMax(out->outline, out->count, &minx, &miny, &maxx, &maxy);
            MovePoints(out->outline, out->count, -minx, -miny);
            sw = maxx - minx + 1, sh = maxy - miny + 1;
            sminx = minx, sminy = miny;
            if (b >= 1) {
                int64_t ex0, ey0, ex1, ey1;
                MinMax(out->edgeoutline, out->edgecount, &ex0, &ey0, &ex1, &ey1);
                MovePoints(out->edgeoutline, out->edgecount, -ex0, -ey0);
                ew = ex1 - ex0 + 1, eh = ey1 - ey0 + 1;
                // The point generator turned each outline about its own anchor point, and the edge box's
                // lies b x (1 - 2 x anchor) away from the shape's: moved by (I - M) of that, the edge turns
                // about the shape's point and stays b pixels around it for any anchor.
                const double vx = double(b) * (1 - 2 * t->anchorx), vy = double(b) * (1 - 2 * t->anchory);
                const double *m = matrix->m;
                const int64_t dx = RoundToInt(vx - (m[0] * vx + m[2] * vy));
                const int64_t dy = RoundToInt(vy - (m[1] * vx + m[3] * vy));
                offx = minx + b - ex0 - dx, offy = miny + b - ey0 - dy;
            } else {
                offx = offy = 0, ew = sw, eh = sh;
            }
        }
    }
    if (b < 1 && identity) offx = offy = 0, ew = sw, eh = sh;

    if (!request->linebased && !IsPlainBox(request)) {
        // The curved shapes' coverage comes from FreeType's rasteriser.
        if ((*error = ReadyFreeType())) return matrix ? matrix->m[0] : 1;
        // A pie is drawn at its place inside its whole ellipse, so the coverage holds the whole ellipse.
        auto measured = [request](int32_t extension, int32_t filled) {
            shapecoverageinfo c = MakeCoverageRequest(request);
            if (c.type == SHAPE_ARC) c.startangle = 0, c.endangle = 360, c.clockwise = 1;
            c.extension = extension;
            if (filled) c.filled = 1;
            RenderEllipseCoverage(&c);
            return c;
        };
        shapecoverageinfo c = measured(0, 0);
        sw = std::max(c.resultwidth, 1), sh = std::max(c.resultheight, 1);
        if (b >= 1) {
            c = measured(static_cast<int32_t>(b), 1);
            ew = std::max(c.resultwidth, 1), eh = std::max(c.resultheight, 1);
            offx = (ew - sw) / 2, offy = (eh - sh) / 2;
        } else {
            offx = offy = 0, ew = sw, eh = sh;
        }
        if (!identity) {
            // The coverage lies centred on the box's middle, which the point generator turned about the
            // anchor point, as the outline would lie. An outline wider than a pixel reaches half its width
            // out, which the renderer's last move of the draw position takes care of.
            int64_t movex, movey;
            MiddleToAnchorShift(matrix, W, H, t->anchorx, t->anchory, &movex, &movey);
            const int64_t lw = !filled && style->linewidth > 1 ? style->linewidth : 0;
            sminx = (W - (sw - lw)) / 2 + movex, sminy = (H - (sh - lw)) / 2 + movey;
        } else {
            sminx = sminy = 0;
        }
    }

    int32_t west, north, east, south;
    const int32_t s = request->shadowsize;
    GetShadowOffsets(s, request->shadowdir, &west, &north, &east, &south);
    int32_t growx = 0, growy = 0;
    if (s > 0) AddShadowOffset(request->shadowdir, s, &growx, &growy);
    const int64_t tw = std::max(sw, ew) + growx, th = std::max(sh, eh) + growy;
    if (tw > kMaxShapeSize || th > kMaxShapeSize || ew > kMaxShapeSize || eh > kMaxShapeSize) {
        *error = ERR_BITMAP;
        return matrix ? matrix->m[0] : 1;
    }
    request->shapewidth = static_cast<int32_t>(sw), request->shapeheight = static_cast<int32_t>(sh);
    request->borderwidth = static_cast<int32_t>(ew), request->borderheight = static_cast<int32_t>(eh);
    request->totalwidth = static_cast<int32_t>(tw), request->totalheight = static_cast<int32_t>(th);
    request->originx = static_cast<int32_t>(request->x - offx - west);
    request->originy = static_cast<int32_t>(request->y - offy - north);
    request->drawx = static_cast<int32_t>(request->originx + sminx);
    request->drawy = static_cast<int32_t>(request->originy + sminy);
    request->shapex = static_cast<int32_t>(west + offx), request->shapey = static_cast<int32_t>(north + offy);
    request->borderx = west, request->bordery = north;
    out->edgewidth = static_cast<int32_t>(ew), out->edgeheight = static_cast<int32_t>(eh);
    return matrix ? matrix->m[0] : 1;
}

}  // namespace qv
