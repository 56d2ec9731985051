#include "draw/vector/pathstroker.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/os/memory.h"

namespace qv {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Curves are cut until each piece turns by at most this much, where one offset Bezier follows the true
// offset closely.
constexpr double kMaxPieceTurn = kPi / 8;
constexpr int kMaxCurveDepth = 16;
// Round joins and caps are drawn as cubic arcs of at most a quarter turn.
constexpr double kMaxArcSweep = kPi / 2;
// What an FT_Outline can count (its counts are 16-bit).
constexpr size_t kMaxOutlineCount = 32767;
constexpr size_t kMaxBorderPoints = size_t{1} << 28;

// Border tags: FreeType's on-curve and cubic bits, and our own contour marks.
enum : uint8_t { TAG_ON = 1, TAG_CUBIC = 2, TAG_BEGIN = 4, TAG_END = 8 };

struct point {
    double x, y;
};

point operator+(point a, point b) {
    return {a.x + b.x, a.y + b.y};
}
point operator-(point a, point b) {
    return {a.x - b.x, a.y - b.y};
}
point operator*(point a, double k) {
    return {a.x * k, a.y * k};
}

point FromVector(const FT_Vector &v) {
    return {static_cast<double>(v.x), static_cast<double>(v.y)};
}
// The unit vector of angle.
point Unit(double angle) {
    return {cos(angle), sin(angle)};
}
// The left normal of direction angle, scaled by radius (y points up, as in outlines).
point LeftNormal(double angle, double radius) {
    return {-sin(angle) * radius, cos(angle) * radius};
}
double Length(point p) {
    return hypot(p.x, p.y);
}
double AngleOf(point p) {
    return atan2(p.y, p.x);
}

// An angle brought into (-pi, pi].
double NormalAngle(double a) {
    a = remainder(a, 2 * kPi);
    if (a <= -kPi) a += 2 * kPi;
    return a;
}

// A coordinate as FT_Pos, rounded half away from zero; outside what 26.6 arithmetic can use it is held at
// +-2^62, and NaN (never produced from finite input) gives 0.
FT_Pos ToPos(double v) {
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (!(v == v)) return 0;
    if (v >= kLimit) return static_cast<FT_Pos>(kLimit);
    if (v <= -kLimit) return -static_cast<FT_Pos>(kLimit);
    double r = v >= 0 ? floor(v + 0.5) : -floor(-v + 0.5);
    return static_cast<FT_Pos>(r);
}

struct strokeborderinfo {
    FT_Vector *points;
    uint8_t *tags;
    size_t count, capacity;
    long start;    // first point of the contour being built; -1 when none is
    bool movable;  // the last point may still be moved by an inside corner
};

int Reserve(strokeborderinfo *b, size_t more) {
    if (b->count + more <= b->capacity) return 0;
    if (more > kMaxBorderPoints - b->count) return FT_Err_Out_Of_Memory;
    size_t capacity = b->capacity ? b->capacity : 16;
    while (capacity < b->count + more)
        capacity *= 2;
    auto *points = static_cast<FT_Vector *>(AllocateMemory(capacity * sizeof(FT_Vector), 0));
    auto *tags = static_cast<uint8_t *>(AllocateMemory(capacity, 0));
    if (!points || !tags) {
        FreeMemory(points);
        FreeMemory(tags);
        return FT_Err_Out_Of_Memory;
    }
    if (b->count) {
        memcpy(points, b->points, b->count * sizeof(FT_Vector));
        memcpy(tags, b->tags, b->count);
    }
    FreeMemory(b->points);
    FreeMemory(b->tags);
    b->points = points;
    b->tags = tags;
    b->capacity = capacity;
    return 0;
}

void Append(strokeborderinfo *b, point p, uint8_t tag) {
    b->points[b->count] = {ToPos(p.x), ToPos(p.y)};
    b->tags[b->count] = tag;
    b->count++;
}

bool SameAsLast(const strokeborderinfo *b, point p) {
    if (b->start < 0 || b->count == static_cast<size_t>(b->start)) return false;
    const FT_Vector &last = b->points[b->count - 1];
    return last.x == ToPos(p.x) && last.y == ToPos(p.y);
}

// Ends the contour being built. Its last point takes the place of its first: the two are the same point
// unless the contour's end adjusted where it starts (a start cap, a last corner), and the contour closes
// on it by itself. A reversed contour runs the other way round from the same start.
void BorderClose(strokeborderinfo *b, bool reverse) {
    if (b->start < 0) return;
    size_t start = static_cast<size_t>(b->start);
    size_t n = b->count - start;
    if (n > 1) {
        b->points[start] = b->points[b->count - 1];
        b->tags[start] = b->tags[b->count - 1];
        b->count--;
        n--;
    }
    if (n < 2) {
        b->count = start;  // a lone point encloses nothing
    } else {
        if (reverse) {
            for (size_t i = start + 1, j = b->count - 1; i < j; i++, j--) {
                std::swap(b->points[i], b->points[j]);
                std::swap(b->tags[i], b->tags[j]);
            }
        }
        for (size_t i = start; i < b->count; i++)
            b->tags[i] &= TAG_ON | TAG_CUBIC;
        b->tags[start] |= TAG_BEGIN;
        b->tags[b->count - 1] |= TAG_END;
    }
    b->start = -1;
    b->movable = false;
}

// Starts a contour at p. A contour left unfinished by a subpath that was never ended is closed as it is and
// kept: a path may begin a box or a text while a subpath of its own is still open.
int BorderMoveTo(strokeborderinfo *b, point p) {
    BorderClose(b, false);
    if (int error = Reserve(b, 1)) return error;
    b->start = static_cast<long>(b->count);
    Append(b, p, TAG_ON | TAG_BEGIN);
    b->movable = false;
    return 0;
}

// A line to p; a point equal to the last one is left out unless keep is set.
int BorderLineTo(strokeborderinfo *b, point p, bool movable, bool keep = false) {
    if (!keep && SameAsLast(b, p)) return 0;
    if (int error = Reserve(b, 1)) return error;
    Append(b, p, TAG_ON);
    b->movable = movable;
    return 0;
}

int BorderConicTo(strokeborderinfo *b, point control, point to) {
    if (int error = Reserve(b, 2)) return error;
    Append(b, control, 0);
    Append(b, to, TAG_ON);
    b->movable = false;
    return 0;
}

int BorderCubicTo(strokeborderinfo *b, point c1, point c2, point to) {
    if (int error = Reserve(b, 3)) return error;
    Append(b, c1, TAG_CUBIC);
    Append(b, c2, TAG_CUBIC);
    Append(b, to, TAG_ON);
    b->movable = false;
    return 0;
}

// An arc of radius around center from angle start, sweeping sweep (counter-clockwise when positive), as
// cubic pieces of at most a quarter turn. A zero radius only draws a line to the end.
int BorderArcTo(strokeborderinfo *b, point center, double radius, double start, double sweep) {
    if (radius <= 0 || sweep == 0) return BorderLineTo(b, center + Unit(start + sweep) * radius, false);
    int pieces = static_cast<int>(ceil(fabs(sweep) / kMaxArcSweep - 1e-9));
    if (pieces < 1) pieces = 1;
    double step = sweep / pieces;
    double handle = 4.0 / 3.0 * tan(step / 4) * radius;
    double a = start;
    for (int i = 0; i < pieces; i++) {
        double a2 = a + step;
        point p0 = center + Unit(a) * radius, p3 = center + Unit(a2) * radius;
        point c1 = p0 + point{-sin(a), cos(a)} * handle;
        point c2 = p3 - point{-sin(a2), cos(a2)} * handle;
        if (int error = BorderCubicTo(b, c1, c2, p3)) return error;
        a = a2;
    }
    return 0;
}

// Points and contours of the finished contours.
void BorderCounts(const strokeborderinfo *b, size_t *points, size_t *contours) {
    size_t end = b->start >= 0 ? static_cast<size_t>(b->start) : b->count;
    size_t n = 0;
    for (size_t i = 0; i < end; i++)
        if (b->tags[i] & TAG_END) n++;
    *points = end;
    *contours = n;
}

// The points from..end-1 (whole contours) appended to outline.
void BorderExportRange(const strokeborderinfo *b, size_t from, size_t end, size_t contours,
                       FT_Outline *outline) {
    size_t points = end - from;
    if (!outline || !points) return;
    size_t base = static_cast<size_t>(outline->n_points < 0 ? 0 : outline->n_points);
    size_t cbase = static_cast<size_t>(outline->n_contours < 0 ? 0 : outline->n_contours);
    if (points > kMaxOutlineCount - base || contours > kMaxOutlineCount - cbase) return;
    for (size_t i = 0; i < points; i++) {
        uint8_t tag = b->tags[from + i];
        outline->points[base + i] = b->points[from + i];
        outline->tags[base + i] = static_cast<char>(tag & TAG_CUBIC ? FT_CURVE_TAG_CUBIC
                                                    : tag & TAG_ON  ? FT_CURVE_TAG_ON
                                                                    : FT_CURVE_TAG_CONIC);
        if (tag & TAG_END) outline->contours[cbase++] = static_cast<short>(base + i);
    }
    outline->n_points = static_cast<short>(base + points);
    outline->n_contours = static_cast<short>(cbase);
}

void BorderExport(const strokeborderinfo *b, FT_Outline *outline) {
    size_t points, contours;
    BorderCounts(b, &points, &contours);
    BorderExportRange(b, 0, points, contours, outline);
}

// The end of the finished contours from point `from` on that fit one outline together, and their count.
size_t BorderPieceEnd(const strokeborderinfo *b, size_t from, size_t *contours) {
    size_t finished = b->start >= 0 ? static_cast<size_t>(b->start) : b->count;
    size_t end = from, n = 0;
    for (size_t i = from; i < finished && i - from < kMaxOutlineCount && n < kMaxOutlineCount; i++)
        if (b->tags[i] & TAG_END) end = i + 1, n++;
    *contours = n;
    return end;
}

void FreeBorder(strokeborderinfo *b) {
    FreeMemory(b->points);
    FreeMemory(b->tags);
    *b = {nullptr, nullptr, 0, 0, -1, false};
}

}  // namespace

struct pathstrokerinfo {
    FT_Library library;
    double radius;
    int cap, join;
    double miterlimit;  // at least 1
    bool firstpoint;    // no segment since the subpath began
    bool subpathopen;
    FT_Vector center;  // the current point
    point corner;  // where the next corner is turned: the current point, or inside a curve a piece's start
    FT_Vector subpathstart;
    double anglein;       // direction of the last segment at its end
    double subpathangle;  // direction of the subpath's first segment at its start
    double linelength;    // length of the last segment when it was a line, else 0
    double subpathlinelength;
    strokeborderinfo borders[2];
};

namespace {

// Side factor of a border: +1 for the left one, -1 for the right one.
double Side(int border) {
    return border == STROKEBORDER_LEFT ? 1.0 : -1.0;
}

// The first segment of a subpath: both borders begin at its start, offset to either side.
int SubPathStart(pathstrokerinfo *s, double angle, double linelength) {
    point c = s->corner;
    for (int i = 0; i < 2; i++)
        if (int error = BorderMoveTo(&s->borders[i], c + LeftNormal(angle, s->radius * Side(i))))
            return error;
    s->subpathangle = angle;
    s->subpathlinelength = linelength;
    s->firstpoint = false;
    return 0;
}

// The inner side of a corner: where both neighbours are lines long enough, the last point moves to the
// crossing of the two offset lines; otherwise the border runs through the corner point itself.
int InsideCorner(pathstrokerinfo *s, int side, double angleout, double lineout) {
    strokeborderinfo *b = &s->borders[side];
    point c = s->corner;
    double r = s->radius * Side(side);
    double turn = NormalAngle(angleout - s->anglein);
    double half = fabs(turn) / 2;
    point out = c + LeftNormal(angleout, r);
    if (s->radius > 0 && half < kPi / 2 - 1e-6 && s->linelength > 0 && lineout > 0 && b->movable) {
        double reach = s->radius * tan(half);
        if (reach <= s->linelength && reach <= lineout) {
            point cross = c + (LeftNormal(s->anglein, r) + LeftNormal(angleout, r)) * (1 / (1 + cos(turn)));
            b->points[b->count - 1] = {ToPos(cross.x), ToPos(cross.y)};
            b->movable = false;
            return 0;
        }
    }
    if (int error = BorderLineTo(b, c, false)) return error;
    return BorderLineTo(b, out, false);
}

// The outer side of a corner, by the join.
int OutsideCorner(pathstrokerinfo *s, int side, double angleout, bool round) {
    strokeborderinfo *b = &s->borders[side];
    point c = s->corner;
    double r = s->radius * Side(side);
    double turn = NormalAngle(angleout - s->anglein);
    point in = c + LeftNormal(s->anglein, r), out = c + LeftNormal(angleout, r);
    if (round || s->join == STROKEJOIN_ROUND) {
        double normal = s->anglein + Side(side) * kPi / 2;
        return BorderArcTo(b, c, s->radius, normal, turn);
    }
    if (s->join == STROKEJOIN_MITER_FIXED || s->join == STROKEJOIN_MITER_VARIABLE) {
        double half = fabs(turn) / 2;
        double cosine = cos(half);
        if (s->miterlimit * cosine >= 1.0 && cosine > 0) {
            point tip = c + (LeftNormal(s->anglein, r) + LeftNormal(angleout, r)) * (1 / (1 + cos(turn)));
            if (int error = BorderLineTo(b, tip, false)) return error;
        } else if (s->join == STROKEJOIN_MITER_VARIABLE) {
            // Clipped perpendicular to the bisector at miter limit times the radius from the corner.
            double sine = sin(half);
            double t = sine > 0 ? (s->miterlimit * s->radius - s->radius * cosine) / sine : 0;
            if (int error = BorderLineTo(b, in + Unit(s->anglein) * t, false)) return error;
            if (int error = BorderLineTo(b, out - Unit(angleout) * t, false)) return error;
        }
    }
    return BorderLineTo(b, out, false);
}

// The corner between the last segment and one leaving in direction angleout (lineout: its length when it
// is a line, else 0). Turns inside a curve (at a cusp) are always rounded, whatever the join.
int ProcessCorner(pathstrokerinfo *s, double angleout, double lineout, bool round = false) {
    double turn = NormalAngle(angleout - s->anglein);
    if (turn == 0) return 0;
    // Turning left puts the left border on the inside.
    int inside = turn > 0 ? STROKEBORDER_LEFT : STROKEBORDER_RIGHT;
    if (int error = InsideCorner(s, inside, angleout, lineout)) return error;
    return OutsideCorner(s, 1 - inside, angleout, round);
}

// Caps an end of an open subpath on border 0, from its left side to its right side around the current
// point, the segment there leaving in direction angle. The end cap finishes on the right side, where the
// reversed right border goes on; the start cap finishes where the contour's closing takes over: on the
// left side for butt and round caps, on the cap's last corner for a square one (which closing makes the
// contour's first point).
int AddCap(pathstrokerinfo *s, double angle, bool start) {
    strokeborderinfo *b = &s->borders[STROKEBORDER_LEFT];
    point c = FromVector(s->center);
    double r = s->radius;
    point left = c + LeftNormal(angle, r), right = c - LeftNormal(angle, r);
    switch (s->cap) {
        case STROKECAP_ROUND:
            if (r > 0) return BorderArcTo(b, c, r, angle + kPi / 2, -kPi);
            break;
        case STROKECAP_SQUARE: {
            point ahead = Unit(angle) * r;
            if (int error = BorderLineTo(b, left + ahead, false)) return error;
            if (int error = BorderLineTo(b, right + ahead, false)) return error;
            if (start) return 0;
            break;
        }
        default:
            break;
    }
    // The end cap's last point stays even where it equals the one before (at radius 0 the line's way back
    // starts there).
    return BorderLineTo(b, right, false, !start);
}

// Appends border 1's open contour reversed to border 0 (without its last point, where border 0 now is)
// and empties it.
int AppendReversedRight(pathstrokerinfo *s) {
    strokeborderinfo *left = &s->borders[STROKEBORDER_LEFT], *right = &s->borders[STROKEBORDER_RIGHT];
    if (right->start < 0) return 0;
    size_t start = static_cast<size_t>(right->start);
    size_t n = right->count - start;
    if (n > 1) {
        if (int error = Reserve(left, n - 1)) return error;
        // Walking backwards, a point keeps the tag it has; control points stay between their end points.
        for (size_t i = right->count - 1; i-- > start;) {
            left->points[left->count] = right->points[i];
            left->tags[left->count] = right->tags[i] & (TAG_ON | TAG_CUBIC);
            left->count++;
        }
    }
    right->count = start;
    right->start = -1;
    left->movable = false;
    return 0;
}

int EndSubPath(pathstrokerinfo *s) {
    if (s->firstpoint) return 0;
    if (s->subpathopen) {
        if (int error = AddCap(s, s->anglein, false)) return error;
        if (int error = AppendReversedRight(s)) return error;
        s->center = s->subpathstart;
        if (int error = AddCap(s, s->subpathangle + kPi, true)) return error;
        BorderClose(&s->borders[STROKEBORDER_LEFT], false);
    } else {
        if (s->center.x != s->subpathstart.x || s->center.y != s->subpathstart.y) {
            FT_Vector start = s->subpathstart;
            if (int error = StrokerLineTo(s, &start)) return error;
        }
        s->corner = FromVector(s->center);
        if (int error = ProcessCorner(s, s->subpathangle, s->subpathlinelength)) return error;
        BorderClose(&s->borders[STROKEBORDER_LEFT], false);
        BorderClose(&s->borders[STROKEBORDER_RIGHT], true);
    }
    s->firstpoint = true;
    return 0;
}

// One piece of a curve (degree 2 or 3, points p[0..degree]) that turns by turn (signed) and starts and
// ends in directions a0 and a1: both borders get its offset, a Bezier of the same degree whose handles
// are scaled as those of a circular arc of the same turn and length are. Where the radius passes the
// curve's own, the inner offset folds back on itself (the scale turns negative); drawn as it is, the fold
// covers what the swept stroke covers.
int CurvePiece(pathstrokerinfo *s, int degree, const point *p, double a0, double a1, double turn, bool within,
               double chordout) {
    s->corner = p[0];
    if (s->firstpoint) {
        if (int error = SubPathStart(s, a0, 0)) return error;
    } else if (fabs(NormalAngle(a0 - s->anglein)) > 1e-9) {
        if (int error = ProcessCorner(s, a0, within ? 0 : chordout, within)) return error;
    }
    point end = p[degree];
    double chord = Length(end - p[0]);
    double polygon = 0;
    for (int i = 0; i < degree; i++)
        polygon += Length(p[i + 1] - p[i]);
    double length = (chord + polygon) / 2;
    for (int side = 0; side < 2; side++) {
        strokeborderinfo *b = &s->borders[side];
        double r = s->radius * Side(side);
        double scale = length > 0 ? 1 - r * turn / length : 1;
        point from = p[0] + LeftNormal(a0, r), to = end + LeftNormal(a1, r);
        // An inside corner may have left the border at the crossing of the offsets short of from.
        int error = BorderLineTo(b, from, false);
        if (error) return error;
        if (degree == 2) {
            point control = (from + (p[1] - p[0]) * scale + to + (p[1] - end) * scale) * 0.5;
            error = BorderConicTo(b, control, to);
        } else {
            error = BorderCubicTo(b, from + (p[1] - p[0]) * scale, to + (p[2] - end) * scale, to);
        }
        if (error) return error;
    }
    s->anglein = a1;
    s->linelength = 0;
    return 0;
}

// The direction at the start and end of a Bezier, from its first and last distinct points.
bool CurveAngles(int degree, const point *p, double *a0, double *a1) {
    int i = 1;
    while (i <= degree && p[i].x == p[0].x && p[i].y == p[0].y)
        i++;
    if (i > degree) return false;
    *a0 = AngleOf(p[i] - p[0]);
    int j = degree - 1;
    while (j >= 0 && p[j].x == p[degree].x && p[j].y == p[degree].y)
        j--;
    *a1 = AngleOf(p[degree] - p[j]);
    return true;
}

// The turn of a control polygon: the signed sum of the angles between its distinct edges.
double PolygonTurn(int degree, const point *p, double *absolute) {
    double sum = 0, abs = 0;
    bool have = false;
    double last = 0;
    for (int i = 0; i < degree; i++) {
        point e = p[i + 1] - p[i];
        if (e.x == 0 && e.y == 0) continue;
        double a = AngleOf(e);
        if (have) {
            double t = NormalAngle(a - last);
            sum += t;
            abs += fabs(t);
        }
        last = a;
        have = true;
    }
    *absolute = abs;
    return sum;
}

void SplitCurve(int degree, const point *p, point *left, point *right) {
    if (degree == 2) {
        point a = (p[0] + p[1]) * 0.5, b = (p[1] + p[2]) * 0.5, m = (a + b) * 0.5;
        left[0] = p[0], left[1] = a, left[2] = m;
        right[0] = m, right[1] = b, right[2] = p[2];
    } else {
        point a = (p[0] + p[1]) * 0.5, b = (p[1] + p[2]) * 0.5, c = (p[2] + p[3]) * 0.5;
        point ab = (a + b) * 0.5, bc = (b + c) * 0.5, m = (ab + bc) * 0.5;
        left[0] = p[0], left[1] = a, left[2] = ab, left[3] = m;
        right[0] = m, right[1] = bc, right[2] = c, right[3] = p[3];
    }
}

int CurveTo(pathstrokerinfo *s, int degree, const FT_Vector *const *v) {
    point p[4];
    p[0] = FromVector(s->center);
    for (int i = 1; i <= degree; i++)
        p[i] = FromVector(*v[i - 1]);
    double a0, a1;
    if (!CurveAngles(degree, p, &a0, &a1)) return 0;  // a curve of one point is no segment
    double chord = Length(p[degree] - p[0]);
    if (s->radius == 0) {
        // Without a radius the borders take the curve's own points.
        if (int error = CurvePiece(s, degree, p, a0, a1, 0, false, chord)) return error;
        s->center = *v[degree - 1];
        return 0;
    }
    struct piece {
        point p[4];
        int depth;
    } stack[kMaxCurveDepth + 2];
    int top = 0;
    memcpy(stack[0].p, p, sizeof p);
    stack[0].depth = 0;
    top = 1;
    bool within = false;
    while (top > 0) {
        piece cur = stack[--top];
        double absolute;
        double turn = PolygonTurn(degree, cur.p, &absolute);
        double b0, b1;
        if (!CurveAngles(degree, cur.p, &b0, &b1)) continue;
        if (absolute > kMaxPieceTurn && cur.depth < kMaxCurveDepth) {
            piece l, r;
            SplitCurve(degree, cur.p, l.p, r.p);
            l.depth = r.depth = cur.depth + 1;
            stack[top++] = r;
            stack[top++] = l;
            continue;
        }
        if (int error = CurvePiece(s, degree, cur.p, b0, b1, turn, within, chord)) return error;
        within = true;
    }
    s->center = *v[degree - 1];
    return 0;
}

// The point half way between two, computed wide enough for any coordinates.
FT_Vector Middle(const FT_Vector &a, const FT_Vector &b) {
    return {static_cast<FT_Pos>((static_cast<__int128>(a.x) + b.x) / 2),
            static_cast<FT_Pos>((static_cast<__int128>(a.y) + b.y) / 2)};
}

bool ValidBorder(int border) {
    return border == STROKEBORDER_LEFT || border == STROKEBORDER_RIGHT;
}

}  // namespace

FT_Error NewPathStroker(FT_Library library, pathstrokerinfo **out) {
    if (!out) return FT_Err_Invalid_Argument;
    *out = nullptr;
    auto *s = static_cast<pathstrokerinfo *>(AllocateMemory(sizeof(pathstrokerinfo), 1));
    if (!s) return FT_Err_Out_Of_Memory;
    s->library = library;
    s->cap = STROKECAP_BUTT;
    s->join = STROKEJOIN_ROUND;
    s->miterlimit = 1;
    s->firstpoint = true;
    s->borders[0].start = s->borders[1].start = -1;
    *out = s;
    return 0;
}

void SetPathStroker(pathstrokerinfo *s, FT_Fixed radius, int cap, int join, FT_Fixed miterlimit) {
    if (!s) return;
    s->radius = radius > 0 ? static_cast<double>(radius) : 0;
    s->cap = cap;
    s->join = join;
    s->miterlimit = miterlimit < 0x10000 ? 1.0 : static_cast<double>(miterlimit) / 65536.0;
    RewindPathStroker(s);
}

void RewindPathStroker(pathstrokerinfo *s) {
    if (!s) return;
    for (strokeborderinfo &b : s->borders) {
        b.count = 0;
        b.start = -1;
        b.movable = false;
    }
    s->firstpoint = true;
}

void FreePathStroker(pathstrokerinfo *s) {
    if (!s) return;
    FreeBorder(&s->borders[0]);
    FreeBorder(&s->borders[1]);
    FreeMemory(s);
}

FT_Error BeginStrokerSubPath(pathstrokerinfo *s, const FT_Vector *to, FT_Bool open) {
    if (!s || !to) return FT_Err_Invalid_Argument;
    s->firstpoint = true;
    s->center = *to;
    s->subpathstart = *to;
    s->subpathopen = open != 0;
    s->anglein = 0;
    s->linelength = 0;
    return 0;
}

FT_Error BeginStrokerSubPathOpen(pathstrokerinfo *s, const FT_Vector *to) {
    return BeginStrokerSubPath(s, to, 1);
}

FT_Error StrokerLineTo(pathstrokerinfo *s, const FT_Vector *to) {
    if (!s || !to) return FT_Err_Invalid_Argument;
    point c = FromVector(s->center), end = FromVector(*to);
    point delta = end - c;
    // A line of no length has no direction and adds no corner.
    if (delta.x == 0 && delta.y == 0) return 0;
    double angle = AngleOf(delta);
    double length = Length(delta);
    s->corner = c;
    int error = s->firstpoint ? SubPathStart(s, angle, length) : ProcessCorner(s, angle, length);
    if (error) return error;
    for (int side = 0; side < 2; side++) {
        point p = end + LeftNormal(angle, s->radius * Side(side));
        if (int e = BorderLineTo(&s->borders[side], p, true, true)) return e;
    }
    s->anglein = angle;
    s->linelength = length;
    s->center = *to;
    return 0;
}

FT_Error StrokerConicTo(pathstrokerinfo *s, const FT_Vector *control, const FT_Vector *to) {
    if (!s || !control || !to) return FT_Err_Invalid_Argument;
    const FT_Vector *v[2] = {control, to};
    return CurveTo(s, 2, v);
}

FT_Error StrokerCubicTo(pathstrokerinfo *s, const FT_Vector *control1, const FT_Vector *control2,
                        const FT_Vector *to) {
    if (!s || !control1 || !control2 || !to) return FT_Err_Invalid_Argument;
    const FT_Vector *v[3] = {control1, control2, to};
    return CurveTo(s, 3, v);
}

FT_Error EndStrokerSubPath(pathstrokerinfo *s) {
    if (!s) return FT_Err_Invalid_Argument;
    return EndSubPath(s);
}

FT_Error EndStrokerSubPathAs(pathstrokerinfo *s, FT_Bool open) {
    if (s->firstpoint) return 0;
    s->subpathopen = open != 0;
    return EndSubPath(s);
}

FT_Error GetStrokerBorderCounts(pathstrokerinfo *s, int border, FT_UInt *points, FT_UInt *contours) {
    if (points) *points = 0;
    if (contours) *contours = 0;
    if (!s || !ValidBorder(border)) return FT_Err_Invalid_Argument;
    size_t p, c;
    BorderCounts(&s->borders[border], &p, &c);
    if (p > kMaxOutlineCount || c > kMaxOutlineCount) return FT_Err_Array_Too_Large;
    if (points) *points = static_cast<FT_UInt>(p);
    if (contours) *contours = static_cast<FT_UInt>(c);
    return 0;
}

FT_Error GetStrokerCounts(pathstrokerinfo *s, FT_UInt *points, FT_UInt *contours) {
    if (points) *points = 0;
    if (contours) *contours = 0;
    if (!s) return FT_Err_Invalid_Argument;
    size_t p0, c0, p1, c1;
    BorderCounts(&s->borders[0], &p0, &c0);
    BorderCounts(&s->borders[1], &p1, &c1);
    if (p0 + p1 > kMaxOutlineCount || c0 + c1 > kMaxOutlineCount) return FT_Err_Array_Too_Large;
    if (points) *points = static_cast<FT_UInt>(p0 + p1);
    if (contours) *contours = static_cast<FT_UInt>(c0 + c1);
    return 0;
}

void ExportStrokerBorder(pathstrokerinfo *s, int border, FT_Outline *outline) {
    if (!s || !ValidBorder(border)) return;
    BorderExport(&s->borders[border], outline);
}

void ExportStroker(pathstrokerinfo *s, FT_Outline *outline) {
    if (!s || !outline) return;
    FT_UInt points, contours;
    if (GetStrokerCounts(s, &points, &contours)) return;
    if (points > kMaxOutlineCount - static_cast<size_t>(outline->n_points < 0 ? 0 : outline->n_points) ||
        contours > kMaxOutlineCount - static_cast<size_t>(outline->n_contours < 0 ? 0 : outline->n_contours))
        return;
    BorderExport(&s->borders[0], outline);
    BorderExport(&s->borders[1], outline);
}

FT_Error MeasureStrokerBorderPiece(pathstrokerinfo *s, int border, size_t from, FT_UInt *points,
                                   FT_UInt *contours) {
    *points = *contours = 0;
    if (!s || !ValidBorder(border)) return FT_Err_Invalid_Argument;
    const strokeborderinfo *b = &s->borders[border];
    size_t n, end = BorderPieceEnd(b, from, &n);
    size_t finished = b->start >= 0 ? static_cast<size_t>(b->start) : b->count;
    if (end == from && from < finished) return FT_Err_Array_Too_Large;
    *points = static_cast<FT_UInt>(end - from);
    *contours = static_cast<FT_UInt>(n);
    return 0;
}

void ExportStrokerBorderPiece(pathstrokerinfo *s, int border, size_t from, FT_Outline *outline) {
    if (!s || !ValidBorder(border)) return;
    size_t n, end = BorderPieceEnd(&s->borders[border], from, &n);
    BorderExportRange(&s->borders[border], from, end, n, outline);
}

FT_Error ParseOutlineIntoStroker(pathstrokerinfo *s, const FT_Outline *outline, FT_Bool opened) {
    if (!s || !outline) return FT_Err_Invalid_Argument;
    if (outline->n_contours <= 0 || outline->n_points <= 0) return 0;
    if (!outline->points || !outline->tags || !outline->contours) return FT_Err_Invalid_Outline;
    int first = 0;
    for (int n = 0; n < outline->n_contours; n++) {
        int last = outline->contours[n];
        if (last < first || last >= outline->n_points) return FT_Err_Invalid_Outline;
        const FT_Vector *points = outline->points;
        auto tag = [&](int i) { return FT_CURVE_TAG(outline->tags[i]); };
        FT_Vector start = points[first];
        int i = first, limit = last;
        if (tag(first) == FT_CURVE_TAG_CUBIC) return FT_Err_Invalid_Outline;
        if (tag(first) == FT_CURVE_TAG_CONIC) {
            // A contour may start on a conic control point: begin on the last point when it is on the
            // curve, else half way between the two.
            if (tag(last) == FT_CURVE_TAG_ON) {
                start = points[last];
                limit = last - 1;
            } else {
                start = Middle(points[first], points[last]);
            }
            i = first - 1;  // the first point is read again as a control point
        }
        if (FT_Error error = BeginStrokerSubPath(s, &start, opened)) return error;
        bool segments = false;
        while (i < limit) {
            i++;
            FT_Vector p = points[i];
            int t = tag(i);
            if (t == FT_CURVE_TAG_ON) {
                segments = true;
                if (FT_Error error = StrokerLineTo(s, &p)) return error;
                continue;
            }
            if (t == FT_CURVE_TAG_CONIC) {
                FT_Vector control = p;
                for (;;) {
                    segments = true;
                    if (i >= limit) {
                        if (FT_Error error = StrokerConicTo(s, &control, &start)) return error;
                        goto Close;
                    }
                    i++;
                    FT_Vector q = points[i];
                    int tq = tag(i);
                    if (tq == FT_CURVE_TAG_ON) {
                        if (FT_Error error = StrokerConicTo(s, &control, &q)) return error;
                        break;
                    }
                    if (tq != FT_CURVE_TAG_CONIC) return FT_Err_Invalid_Outline;
                    FT_Vector middle = Middle(control, q);
                    if (FT_Error error = StrokerConicTo(s, &control, &middle)) return error;
                    control = q;
                }
                continue;
            }
            // Cubic: two control points, then an on point or the contour's start.
            if (i + 1 > limit || tag(i + 1) != FT_CURVE_TAG_CUBIC) return FT_Err_Invalid_Outline;
            FT_Vector c2 = points[i + 1];
            i += 1;
            segments = true;
            if (i + 1 <= limit) {
                i++;
                FT_Vector q = points[i];
                if (tag(i) != FT_CURVE_TAG_ON) return FT_Err_Invalid_Outline;
                if (FT_Error error = StrokerCubicTo(s, &p, &c2, &q)) return error;
            } else {
                if (FT_Error error = StrokerCubicTo(s, &p, &c2, &start)) return error;
                goto Close;
            }
        }
        // A closed contour closes back to its start by itself.
        if (segments) {
            if (FT_Error error = EndStrokerSubPath(s)) return error;
        }
        first = last + 1;
        continue;
    Close:
        if (FT_Error error = EndStrokerSubPath(s)) return error;
        first = last + 1;
    }
    return 0;
}

FT_Error ParseOutlineWithStroker(pathstrokerinfo *s, const FT_Outline *outline, FT_Bool opened) {
    if (!s || !outline) return FT_Err_Invalid_Argument;
    RewindPathStroker(s);
    return ParseOutlineIntoStroker(s, outline, opened);
}

int GetOutlineInsideBorder(const FT_Outline *outline) {
    FT_Orientation o = FT_Outline_Get_Orientation(const_cast<FT_Outline *>(outline));
    return o == FT_ORIENTATION_POSTSCRIPT ? STROKEBORDER_LEFT : STROKEBORDER_RIGHT;
}

int GetOutlineOutsideBorder(const FT_Outline *outline) {
    FT_Orientation o = FT_Outline_Get_Orientation(const_cast<FT_Outline *>(outline));
    return o == FT_ORIENTATION_POSTSCRIPT ? STROKEBORDER_RIGHT : STROKEBORDER_LEFT;
}

namespace {

// Strokes an outline glyph into a copy holding both borders (border -1) or one; the source is left alone.
FT_Error StrokeGlyphInto(FT_Glyph *pglyph, pathstrokerinfo *s, int border, FT_Bool destroy) {
    if (!pglyph || !*pglyph || !s) return FT_Err_Invalid_Argument;
    if ((*pglyph)->format != FT_GLYPH_FORMAT_OUTLINE) return FT_Err_Invalid_Glyph_Format;
    FT_Glyph copy;
    if (FT_Error error = FT_Glyph_Copy(*pglyph, &copy)) return error;
    FT_Outline *outline = &reinterpret_cast<FT_OutlineGlyph>(copy)->outline;
    FT_Library library = copy->library;
    if (border == -2) border = GetOutlineInsideBorder(outline);
    if (border == -3) border = GetOutlineOutsideBorder(outline);
    FT_UInt points = 0, contours = 0;
    FT_Error error = ParseOutlineWithStroker(s, outline, 0);
    if (!error)
        error = border < 0 ? GetStrokerCounts(s, &points, &contours)
                           : GetStrokerBorderCounts(s, border, &points, &contours);
    if (!error) {
        FT_Outline_Done(library, outline);
        error = FT_Outline_New(library, points, static_cast<FT_Int>(contours), outline);
    }
    if (error) {
        FT_Done_Glyph(copy);
        return error;
    }
    outline->n_points = 0;
    outline->n_contours = 0;
    if (border < 0)
        ExportStroker(s, outline);
    else
        ExportStrokerBorder(s, border, outline);
    if (destroy) FT_Done_Glyph(*pglyph);
    *pglyph = copy;
    return 0;
}

}  // namespace

FT_Error StrokeGlyph(FT_Glyph *glyph, pathstrokerinfo *s, FT_Bool destroy) {
    return StrokeGlyphInto(glyph, s, -1, destroy);
}

FT_Error StrokeGlyphBorder(FT_Glyph *glyph, pathstrokerinfo *s, FT_Bool inside, FT_Bool destroy) {
    return StrokeGlyphInto(glyph, s, inside ? -2 : -3, destroy);
}

}  // namespace qv
