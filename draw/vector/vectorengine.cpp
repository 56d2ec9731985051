#include "draw/vector/vectorengine.h"

#include <ft2build.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include "draw/fonts/inbuiltfont.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/pathstroker.h"
#include "draw/vector/vectorpath.h"
#include "graphics/geometry.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"

namespace qv {

plugininfo InbuiltVectorEngine;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 0.017453292519943295;
constexpr double kMaxPixels = 16777216.0;  // 2^24
// Our writer always ends a stream with its zero word; an engine is handed no length.
constexpr size_t kUnbounded = SIZE_MAX / 4;
const double kIdentity[4] = {1, 0, 0, 1};

bool InBounds(double v) {
    return std::fabs(v) <= kMaxPixels;
}  // false for NaN too

// Pixels as 26.6, truncated toward zero; false beyond the bound.
bool To26(double v, FT_Pos *out) {
    if (!InBounds(v)) return false;
    *out = static_cast<FT_Pos>(std::trunc(v * 64));
    return true;
}

bool ToVector(double x, double y, FT_Vector *out) {
    return To26(x, &out->x) && To26(y, &out->y);
}

// The 16.16 form of a matrix; false when an element is not finite or leaves 32 bits.
bool ToFTMatrix(const double *m, FT_Matrix *out) {
    FT_Fixed v[4];
    for (int i = 0; i < 4; i++) {
        double f = m[i] * 65536.0;
        if (!(std::fabs(f) < 2147483648.0)) return false;
        v[i] = static_cast<FT_Fixed>(std::trunc(f));
    }
    *out = {v[0], v[2], v[1], v[3]};  // xx, xy, yx, yy
    return true;
}

// A point of an arc or a box in 26.6 for the stroker. The matrix is applied to the finished outline; here
// it only decides how finely arcs are cut.
bool Mapped(const double *, double x, double y, FT_Vector *out) {
    return ToVector(x, y, out);
}

// Applies a non-identity matrix to an outline; false when the result would leave the bounds.
bool Transform(FT_Outline *outline, const double *m) {
    if (IsIdentityMatrix(m)) return true;
    FT_Matrix fm;
    if (!ToFTMatrix(m, &fm)) return false;
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    const double xs[2] = {box.xMin / 64.0, box.xMax / 64.0}, ys[2] = {box.yMin / 64.0, box.yMax / 64.0};
    for (double x : xs)
        for (double y : ys)
            if (!InBounds(m[0] * x + m[2] * y) || !InBounds(m[1] * x + m[3] * y)) return false;
    FT_Outline_Transform(outline, &fm);
    return true;
}

int JoinOf(int32_t join) {
    switch (join) {
        case JOINROUND:
            return STROKEJOIN_ROUND;
        case JOINBEVEL:
            return STROKEJOIN_BEVEL;
        default:
            return STROKEJOIN_MITER_FIXED;
    }
}

int CapOf(int32_t cap) {
    return cap >= CAPBUTT && cap <= CAPSQUARE ? cap : STROKECAP_BUTT;
}

FT_Fixed MiterOf(double limit) {
    double f = limit * 65536.0;
    if (!(f > 0)) return 0;
    if (f > 2147483647.0) return 2147483647;
    return static_cast<FT_Fixed>(std::trunc(f));
}

// An empty outline with room for the counts; NULL on failure.
FT_Outline *NewOutline(FT_UInt points, FT_UInt contours, bool evenodd) {
    FT_Library library = UseFreeType();
    if (!library) return nullptr;
    auto *outline = static_cast<FT_Outline *>(AllocateMemory(sizeof(FT_Outline), 1));
    if (!outline) return nullptr;
    if (FT_Outline_New(library, points, static_cast<FT_Int>(contours), outline)) {
        FreeMemory(outline);
        return nullptr;
    }
    if (evenodd) outline->flags |= FT_OUTLINE_EVEN_ODD_FILL;
    outline->n_points = outline->n_contours = 0;
    return outline;
}

// A new outline holding border 0 (border < 0: both borders) of the stroker; NULL on failure.
FT_Outline *ExportOutline(pathstrokerinfo *s, int border, bool evenodd) {
    FT_UInt points, contours;
    FT_Error e = border < 0 ? GetStrokerCounts(s, &points, &contours)
                            : GetStrokerBorderCounts(s, border, &points, &contours);
    FT_Outline *outline = e ? nullptr : NewOutline(points, contours, evenodd);
    if (!outline) return nullptr;
    if (border < 0)
        ExportStroker(s, outline);
    else
        ExportStrokerBorder(s, border, outline);
    return outline;
}

// A path's outline in pieces of whole contours, each within what an FT_Outline counts: one piece unless
// the path passes that.
struct outlinepieces {
    std::vector<FT_Outline *> list;
    outlinepieces() = default;
    outlinepieces(const outlinepieces &) = delete;
    outlinepieces &operator=(const outlinepieces &) = delete;
    ~outlinepieces() { Clear(); }
    void Clear() {
        for (FT_Outline *o : list)
            FreeBuiltOutline(o);
        list.clear();
    }
    // Takes the outline; false (the outline freed) on failure.
    bool Add(FT_Outline *o) {
        if (!o) return false;
        list.push_back(o);
        return true;
    }
};

// Border 0 (border < 0: both borders) of the stroker as outline pieces; false on failure.
bool ExportPieces(pathstrokerinfo *s, int border, bool evenodd, outlinepieces *out) {
    out->Clear();
    FT_UInt points, contours;
    FT_Error e = border < 0 ? GetStrokerCounts(s, &points, &contours)
                            : GetStrokerBorderCounts(s, border, &points, &contours);
    if (e != FT_Err_Array_Too_Large) return out->Add(ExportOutline(s, border, evenodd));
    for (int b = border < 0 ? 0 : border; b <= (border < 0 ? 1 : border); b++) {
        for (size_t from = 0;; from += points) {
            if (MeasureStrokerBorderPiece(s, b, from, &points, &contours)) return false;
            if (!points) break;
            if (!out->Add(NewOutline(points, contours, evenodd))) return false;
            ExportStrokerBorderPiece(s, b, from, out->list.back());
        }
    }
    return true;
}

// The next code point of UTF-8 text at *p (advanced); an invalid byte is skipped. 0 at the end.
uint32_t NextCodePoint(const unsigned char **p) {
    for (;;) {
        const unsigned char *s = *p;
        unsigned c = s[0];
        if (!c) return 0;
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (n < 0) {
            (*p)++;
            continue;
        }
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        bool ok = true;
        for (int i = 1; i <= n; i++) {
            if ((s[i] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (s[i] & 0x3F);
        }
        static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            (*p)++;
            continue;
        }
        *p = s + n + 1;
        return cp;
    }
}

// The glyphs of a text command stroked into the collecting stroker from the current point on.
int AddText(pathstrokerinfo *s, const pathcommandinfo &c, double *curx, double cury) {
    FT_Face face = nullptr;
    memcpy(&face, &c.fonthandle, sizeof face);
    if (!face || c.fontsize <= 0) return 0;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(c.fontsize) * 64, 72, 72)) return 0;
    const FT_Matrix flip = {0x10000, 0, 0, -0x10000};
    const auto *p = reinterpret_cast<const unsigned char *>(c.text);
    while (uint32_t cp = NextCodePoint(&p)) {
        if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_NO_BITMAP)) break;
        FT_GlyphSlot slot = face->glyph;
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE) break;
        FT_Vector at;
        if (!ToVector(*curx, cury, &at)) return FT_Err_Invalid_Argument;
        FT_Outline_Transform(&slot->outline, &flip);
        FT_Outline_Translate(&slot->outline, at.x, at.y);
        if (FT_Error e = ParseOutlineIntoStroker(s, &slot->outline, 0)) return e;
        *curx += static_cast<double>(slot->metrics.horiAdvance) / 64.0;
        if (!InBounds(*curx)) return FT_Err_Invalid_Argument;
    }
    return 0;
}

void TranslateStream(uint8_t *stream, double dx, double dy) {
    pathcommandinfo c;
    for (size_t at = 0; ReadPathCommand(stream, kUnbounded, at, &c); at += c.size) {
        int first = -1, count = 0;
        switch (c.code) {
            case PATHCMD_MOVETO:
            case PATHCMD_LINETO:
                if (!c.rel) first = 8, count = 1;
                break;
            case PATHCMD_CURVETO:
                if (!c.rel) first = 8, count = 3;
                break;
            case PATHCMD_ARC:
            case PATHCMD_BOX:
                first = 4, count = 1;
                break;
            default:
                break;
        }
        for (int i = 0; i < count; i++) {
            double xy[2];
            memcpy(xy, stream + at + first + 16 * i, sizeof xy);
            xy[0] += dx;
            xy[1] += dy;
            memcpy(stream + at + first + 16 * i, xy, sizeof xy);
        }
    }
}

// libfreetype's grey coverage of `o` into `height` rows of `modulo` bytes, the lowest row first.
bool DrawGray(FT_Outline *o, uint8_t *rows, int32_t width, int32_t height, int32_t modulo) {
    FT_Bitmap bitmap = {};
    bitmap.rows = static_cast<unsigned>(height);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.pitch = -modulo;
    bitmap.buffer = rows;
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    return !FT_Outline_Get_Bitmap(UseFreeType(), o, &bitmap);
}

}  // namespace

int AddArcBeziers(pathstrokerinfo *s, int increasing, const double *matrix, double *currentx,
                  double *currenty, double xc, double yc, double rx, double ry, double a, double b) {
    // More than two turns loop back over the same points: reduced in one step to the range the
    // subtraction of whole turns ends in.
    if (b - a > 4 * kPi) {
        double rest = std::fmod(b - a - 2 * kPi, 2 * kPi);
        b = a + 2 * kPi + (rest == 0 ? 2 * kPi : rest);
    }
    if (!(b - a <= 4 * kPi)) return FT_Err_Invalid_Argument;  // NaN
    if (b - a > kPi) {
        double m = a + (b - a) / 2;
        if (increasing) {
            if (int e = AddArcBeziers(s, 1, matrix, currentx, currenty, xc, yc, rx, ry, a, m)) return e;
            return AddArcBeziers(s, 1, matrix, currentx, currenty, xc, yc, rx, ry, m, b);
        }
        if (int e = AddArcBeziers(s, 0, matrix, currentx, currenty, xc, yc, rx, ry, m, b)) return e;
        return AddArcBeziers(s, 0, matrix, currentx, currenty, xc, yc, rx, ry, a, m);
    }
    if (b == a) return 0;
    // Pieces small enough that a cubic stays within 0.1 pixel of the ellipse as the matrix draws it: the
    // error of a cubic over an angle t is about R (2/27) sin^6(t/4) / cos^2(t/4). (Evaluated at the whole
    // angle, as it once was, the estimate vanishes at half and whole turns and no arc was ever cut below
    // half a turn, leaving circles 1.8 % out of round.) Small ellipses still take one cubic per half turn.
    const double *m = matrix ? matrix : kIdentity;
    double i = m[0] * m[0] + m[1] * m[1], j = m[2] * m[2] + m[3] * m[3];
    double big = std::fabs(rx) > std::fabs(ry) ? std::fabs(rx) : std::fabs(ry);
    double scale = std::sqrt(
        std::sqrt((i - j) / 2 * ((i - j) / 2) + (m[0] * m[2] + m[1] * m[3]) * (m[0] * m[2] + m[1] * m[3])) +
        (i + j) / 2);
    double tolerance = 0.1 / (big * scale);
    int segments = 1;
    for (; segments < 256; segments++) {
        double q = (b - a) / segments / 4;
        double s4 = std::sin(q), c4 = std::cos(q);
        if (2.0 / 27.0 * std::pow(s4, 6) / (c4 * c4) <= tolerance) break;
    }
    double step = (increasing ? b - a : a - b) / segments;
    double t0 = increasing ? a : b;
    double h = 4.0 / 3.0 * std::tan(step / 4);
    for (int k = 0; k < segments; k++, t0 += step) {
        double t1 = t0 + step;
        FT_Vector p1, p2, p3;
        double x3 = xc + rx * std::cos(t1), y3 = yc + ry * std::sin(t1);
        if (!Mapped(matrix, xc + rx * (std::cos(t0) - h * std::sin(t0)),
                    yc + ry * (std::sin(t0) + h * std::cos(t0)), &p1) ||
            !Mapped(matrix, xc + rx * (std::cos(t1) + h * std::sin(t1)),
                    yc + ry * (std::sin(t1) - h * std::cos(t1)), &p2) ||
            !Mapped(matrix, x3, y3, &p3))
            return FT_Err_Invalid_Argument;
        if (FT_Error e = StrokerCubicTo(s, &p1, &p2, &p3)) return e;
        if (currentx) *currentx = x3;
        if (currenty) *currenty = y3;
    }
    return 0;
}

int StrokeArcPath(pathstrokerinfo *s, int pathmode, int clockwise, const double *matrix, int *begin,
                  double *currentx, double xc, double yc, double rx, double ry, double start, double end,
                  double *currenty, int open, double *subpathx, double *subpathy) {
    bool whole = start == 0 && end == 360;
    // Angles are held to the coordinates' bound (in degrees): beyond it no turn is meaningful.
    if (!InBounds(start) || !InBounds(end)) return FT_Err_Invalid_Argument;
    double a = start * kDegrees, b = end * kDegrees;
    // Whole turns added (clockwise) or taken (counter-clockwise) until the end passes the start, in one step.
    if (clockwise && b < a) b += 2 * kPi * std::ceil((a - b) / (2 * kPi));
    if (clockwise && b < a) b += 2 * kPi;
    if (!clockwise && b > a) b -= 2 * kPi * std::ceil((b - a) / (2 * kPi));
    if (!clockwise && b > a) b -= 2 * kPi;
    double sx = xc + rx * std::cos(a), sy = yc + ry * std::sin(a);
    double bx = pathmode || whole ? sx : xc, by = pathmode || whole ? sy : yc;
    FT_Vector v;
    if (begin && *begin) {
        if (!Mapped(matrix, bx, by, &v)) return FT_Err_Invalid_Argument;
        if (FT_Error e = BeginStrokerSubPathOpen(s, &v)) return e;
        if (subpathx) *subpathx = bx;
        if (subpathy) *subpathy = by;
    }
    if (bx != sx || by != sy || open) {
        if (!Mapped(matrix, sx, sy, &v)) return FT_Err_Invalid_Argument;
        if (FT_Error e = StrokerLineTo(s, &v)) return e;
    }
    if (currentx) *currentx = sx;
    if (currenty) *currenty = sy;
    int e = clockwise ? AddArcBeziers(s, 1, matrix, currentx, currenty, xc, yc, rx, ry, a, b)
                      : AddArcBeziers(s, 0, matrix, currentx, currenty, xc, yc, rx, ry, b, a);
    if (e) return e;
    if (!pathmode && !whole) {
        if (!Mapped(matrix, xc, yc, &v)) return FT_Err_Invalid_Argument;
        if (FT_Error e2 = StrokerLineTo(s, &v)) return e2;
    }
    if (begin) *begin = 0;
    return 0;
}

int StrokeRoundedBox(pathstrokerinfo *s, const int32_t levels[4], const double *matrix, int *begin,
                     double *startx, double *starty, double x1, double y1, double x2, double y2) {
    double w = std::trunc(x2 - x1), h = std::trunc(y2 - y1);
    double u = (w < h ? w : h) / 2;
    double r[4];
    for (int i = 0; i < 4; i++) {
        int32_t level = levels[i];
        r[i] = (level < 1 ? 0.01 : level > 100 ? 1.0 : level / 100.0) * u;
    }
    auto line = [&](double x, double y) {
        FT_Vector v;
        if (!Mapped(matrix, x, y, &v)) return static_cast<int>(FT_Err_Invalid_Argument);
        return static_cast<int>(StrokerLineTo(s, &v));
    };
    auto arc = [&](double cx, double cy, double rr, double from, double to) {
        return AddArcBeziers(s, 0, matrix, nullptr, nullptr, cx, cy, rr, rr, to, from);
    };
    double sx = levels[0] ? x1 + r[0] : x1;
    FT_Vector v;
    if (!Mapped(matrix, sx, y1, &v)) return FT_Err_Invalid_Argument;
    if (FT_Error e = BeginStrokerSubPathOpen(s, &v)) return e;
    if (startx) *startx = sx;
    if (starty) *starty = y1;
    if (begin) *begin = 0;
    int e = 0;
    if (levels[0]) {
        if (!e) e = arc(x1 + r[0], y1 + r[0], r[0], 3 * kPi / 2, kPi);
        if (!e) e = line(x1, y1 + r[0]);
    } else if (!e) {
        e = line(x1, y1);
    }
    if (!e) e = line(x1, levels[1] ? y2 - r[1] : y2);
    if (levels[1]) {
        if (!e) e = arc(x1 + r[1], y2 - r[1], r[1], kPi, kPi / 2);
        if (!e) e = line(x1 + r[1], y2);
    }
    if (!e) e = line(levels[2] ? x2 - r[2] : x2, y2);
    if (levels[2]) {
        if (!e) e = arc(x2 - r[2], y2 - r[2], r[2], kPi / 2, 0);
        if (!e) e = line(x2, y2 - r[2]);
    }
    if (!e) e = line(x2, levels[3] ? y1 + r[3] : y1);
    if (levels[3]) {
        if (!e) e = arc(x2 - r[3], y1 + r[3], r[3], 2 * kPi, 3 * kPi / 2);
        if (!e) e = line(x2 - r[3], y1);
    }
    return e;
}

namespace {

// The outline of BuildPathOutline in pieces; false when there is none.
bool BuildPathPieces(uint8_t *bytes, const enginestyleinfo *style, int32_t width, int32_t fill, double tx,
                     double ty, double *x, double *y, outlinepieces *out) {
    out->Clear();
    pathcommandinfo c;
    if (!bytes || !ReadPathCommand(bytes, kUnbounded, 0, &c)) return false;
    if (!InBounds(tx) || !InBounds(ty) || (!fill && !InBounds(width / 2.0))) return false;
    pathstrokerinfo *s = nullptr;
    if (NewPathStroker(UseFreeType(), &s)) return false;
    bool open = false, lastopen = false;
    double curx = 0, cury = 0, startx = 0, starty = 0;
    int error = 0;
    size_t at = 0;
    for (; !error && ReadPathCommand(bytes, kUnbounded, at, &c); at += c.size) {
        double bx = c.rel ? curx : tx, by = c.rel ? cury : ty;
        FT_Vector v, v2, v3;
        switch (c.code) {
            case PATHCMD_MOVETO: {
                if (open) error = EndStrokerSubPathAs(s, 1);
                double px = c.values[0] + bx, py = c.values[1] + by;
                if (!ToVector(px, py, &v)) {
                    error = 1;
                    break;
                }
                pathcommandinfo next;
                bool text =
                    ReadPathCommand(bytes, kUnbounded, at + c.size, &next) && next.code == PATHCMD_TEXT;
                if (!error && !text) {
                    error = BeginStrokerSubPathOpen(s, &v);
                    open = true;
                }
                curx = startx = px, cury = starty = py;
                break;
            }
            case PATHCMD_LINETO: {
                double px = c.values[0] + bx, py = c.values[1] + by;
                if (!ToVector(px, py, &v)) {
                    error = 1;
                    break;
                }
                if (open) {
                    error = StrokerLineTo(s, &v);
                } else {
                    error = BeginStrokerSubPathOpen(s, &v);
                    startx = curx, starty = cury;
                    open = true;
                }
                curx = px, cury = py;
                break;
            }
            case PATHCMD_CURVETO: {
                double p[6];
                for (int i = 0; i < 6; i++)
                    p[i] = c.values[i] + (i % 2 ? by : bx);
                if (!ToVector(p[0], p[1], &v) || !ToVector(p[2], p[3], &v2) || !ToVector(p[4], p[5], &v3)) {
                    error = 1;
                    break;
                }
                if (!open) {
                    error = BeginStrokerSubPathOpen(s, &v);
                    startx = p[0], starty = p[1];
                    open = true;
                }
                if (!error) error = StrokerCubicTo(s, &v, &v2, &v3);
                curx = p[4], cury = p[5];
                break;
            }
            case PATHCMD_CLOSEPATH:
                if (open) {
                    open = false;
                    error = EndStrokerSubPathAs(s, 0);
                    curx = startx, cury = starty;
                }
                break;
            case PATHCMD_ARC: {
                double xc = c.values[0] + tx, yc = c.values[1] + ty, rx = c.values[2], ry = c.values[3];
                if (!InBounds(xc) || !InBounds(yc) || !InBounds(rx) || !InBounds(ry)) {
                    error = 1;
                    break;
                }
                int begin = !open;
                double sx = startx, sy = starty;
                error = StrokeArcPath(s, 1, c.clockwise, kIdentity, &begin, &curx, xc, yc, rx, ry,
                                      c.values[4], c.values[5], &cury, open, &sx, &sy);
                if (!open) startx = sx, starty = sy;
                open = true;
                break;
            }
            case PATHCMD_BOX: {
                double x1 = c.values[0] + tx, y1 = c.values[1] + ty;
                double x2 = x1 + c.values[2], y2 = y1 + c.values[3];
                if (!InBounds(x1) || !InBounds(y1) || !InBounds(x2) || !InBounds(y2)) {
                    error = 1;
                    break;
                }
                error = StrokeRoundedBox(s, c.corners, kIdentity, nullptr, &curx, &cury, x1, y1, x2, y2);
                if (!error) error = EndStrokerSubPathAs(s, 0);
                open = false;
                break;
            }
            case PATHCMD_TEXT:
                error = AddText(s, c, &curx, cury);
                open = false;
                break;
            default:
                break;
        }
    }
    if (!error) {
        lastopen = open;
        if (open) error = EndStrokerSubPathAs(s, 1);
    }
    bool built = false;
    if (!error) {
        bool evenodd = style && style->fillrule == FILLRULEEVENODD;
        built = ExportPieces(s, 0, evenodd, out);
        if (built && !fill) {
            SetPathStroker(s, static_cast<FT_Fixed>(width) * 32, CapOf(style ? style->cap : CAPBUTT),
                           JoinOf(style ? style->join : JOINMITER), MiterOf(style ? style->miterlimit : 10));
            for (FT_Outline *piece : out->list)
                built = built && !ParseOutlineIntoStroker(s, piece, lastopen);
            built = built && ExportPieces(s, -1, false, out);
        }
    }
    FreePathStroker(s);
    if (!built) {
        out->Clear();
        return false;
    }
    if (x) *x = curx;
    if (y) *y = cury;
    return true;
}

}  // namespace

FT_Outline_ *BuildPathOutline(int mode, void *stream, const enginestyleinfo *style, int32_t width,
                              int32_t fill, double tx, double ty, double *x, double *y) {
    auto *bytes = static_cast<uint8_t *>(stream);
    if (!bytes) return nullptr;
    if (mode == PATHOUTLINE_TRANSLATE) {
        if (std::isfinite(tx) && std::isfinite(ty)) TranslateStream(bytes, tx, ty);
        return nullptr;
    }
    outlinepieces pieces;
    if (!BuildPathPieces(bytes, style, width, fill, tx, ty, x, y, &pieces) || pieces.list.size() != 1)
        return nullptr;
    FT_Outline *outline = pieces.list[0];
    pieces.list.clear();
    return outline;
}

void FreeBuiltOutline(FT_Outline_ *outline) {
    if (!outline) return;
    FT_Outline_Done(FreeTypeLibrary, outline);
    FreeMemory(outline);
}

int BuildEllipseOutline(const shapecoverageinfo *r, int32_t start, int32_t end, int32_t clockwise,
                        FT_Outline_ **out) {
    *out = nullptr;
    double e = r->extension;
    pathstrokerinfo *s = nullptr;
    if (NewPathStroker(UseFreeType(), &s)) return 0;
    int error;
    if (r->type == SHAPE_BOX) {
        error = StrokeRoundedBox(s, r->levels, r->matrix, nullptr, nullptr, nullptr, 0, 0, r->width + 2 * e,
                                 r->height + 2 * e);
    } else {
        double rx = std::trunc(r->xradius + e), ry = std::trunc(r->yradius + e);
        int begin = 1;
        error = StrokeArcPath(s, 0, clockwise, r->matrix, &begin, nullptr, rx, ry, rx, ry, start, end,
                              nullptr, 0, nullptr, nullptr);
    }
    if (!error) error = EndStrokerSubPathAs(s, 0);
    FT_Outline *outline = error ? nullptr : ExportOutline(s, 0, false);
    if (outline && !Transform(outline, r->matrix)) {
        FreeBuiltOutline(outline);
        outline = nullptr;
    }
    if (outline && !r->filled) {
        FT_Outline *stroked = nullptr;
        if (InBounds(r->linewidth / 2.0)) {
            SetPathStroker(s, static_cast<FT_Fixed>(r->linewidth) * 32, STROKECAP_ROUND, STROKEJOIN_ROUND, 0);
            if (!ParseOutlineWithStroker(s, outline, 0)) stroked = ExportOutline(s, -1, false);
        }
        FreeBuiltOutline(outline);
        outline = stroked;
    }
    FreePathStroker(s);
    *out = outline;
    return outline ? 1 : 0;
}

int RenderEllipseCoverage(shapecoverageinfo *r) {
    if (r->type == SHAPE_ARC &&
        ((r->clockwise && r->endangle < r->startangle) || (!r->clockwise && r->startangle < r->endangle))) {
        int32_t t = r->startangle;
        r->startangle = r->endangle;
        r->endangle = t;
        r->clockwise = !r->clockwise;
    }
    int32_t start = r->startangle, end = r->endangle, clockwise = r->clockwise;
    if (r->type != SHAPE_ARC) start = 0, end = 360, clockwise = 1;
    FT_BBox reference = {};
    bool referenced = false;
    if (r->type == SHAPE_ARC && !(start == 0 && end == 360)) {
        // A pie keeps its place inside its whole ellipse.
        FT_Outline *whole;
        if (!BuildEllipseOutline(r, 0, 360, 1, &whole)) return 0;
        int failed = FT_Outline_Get_BBox(whole, &reference);
        FreeBuiltOutline(whole);
        if (failed) return 0;
        referenced = true;
    }
    FT_Outline *o;
    if (!BuildEllipseOutline(r, start, end, clockwise, &o)) return 0;
    FT_BBox box;
    int result = 0;
    if (!FT_Outline_Get_BBox(o, &box)) {
        if (!referenced) reference = box;
        FT_Outline_Translate(o, -reference.xMin, -reference.yMin);
        if (r->buffer) {
            if (r->resultwidth > 0 && r->resultheight > 0 && r->modulo >= r->resultwidth) {
                result = DrawGray(o, r->buffer, r->resultwidth, r->resultheight, r->modulo) ? 1 : 0;
            }
        } else if (!FT_Outline_Get_BBox(o, &box)) {
            // Within the bounds the cell counts fit an int32.
            auto cells = [](FT_Pos lo, FT_Pos hi) {
                return static_cast<int32_t>(std::ceil(hi / 64.0) - std::floor(lo / 64.0));
            };
            r->resultwidth = cells(box.xMin, box.xMax);
            r->resultheight = cells(box.yMin, box.yMax);
            result = 1;
        }
    }
    FreeBuiltOutline(o);
    return result;
}

namespace {

// The pieces of a path's outline with the matrix applied, and the box around them all; false when there is
// no outline or the matrix takes it out of bounds.
bool PlacedPieces(void *stream, const enginestyleinfo *style, int32_t width, int32_t fill, double tx,
                  double ty, const double *matrix, outlinepieces *pieces, FT_BBox *box) {
    if (!BuildPathPieces(static_cast<uint8_t *>(stream), style, width, fill, tx, ty, nullptr, nullptr,
                         pieces))
        return false;
    for (size_t i = 0; i < pieces->list.size(); i++) {
        FT_BBox b;
        if (!Transform(pieces->list[i], matrix) || FT_Outline_Get_BBox(pieces->list[i], &b)) return false;
        if (i == 0) {
            *box = b;
        } else {
            box->xMin = std::min(box->xMin, b.xMin), box->yMin = std::min(box->yMin, b.yMin);
            box->xMax = std::max(box->xMax, b.xMax), box->yMax = std::max(box->yMax, b.yMax);
        }
    }
    return true;
}

}  // namespace

void ComputePathExtents(pathextentsinfo *r) {
    outlinepieces pieces;
    FT_BBox box;
    if (!PlacedPieces(r->stream, r->style, r->width, r->fill, r->tx, r->ty, r->matrix, &pieces, &box)) return;
    r->minx = box.xMin / 64.0;
    r->miny = box.yMin / 64.0;
    r->maxx = box.xMax / 64.0;
    r->maxy = box.yMax / 64.0;
}

namespace {

// libfreetype's grey rasteriser works in bands of rows that hold a few hundred cells, and for every band it
// walks each segment crossing the band from end to end. A long-edged outline (a star of long spikes) thus
// costs its length times the band count. Lines-only outlines are therefore drawn in chunks of rows, each
// given only the part of every edge inside it: an edge is cut where it crosses the chunk's top and bottom,
// and what lies outside is pressed flat onto that border, where a flat edge adds no coverage. The winding
// of every row inside is unchanged, so the coverage is the same.
struct chunkoutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    void Add(FT_Pos x, FT_Pos y, FT_Pos top) {
        // Runs along one border are flat: only their ends matter.
        size_t n = points.size(), begun = contours.empty() ? 0 : static_cast<size_t>(contours.back()) + 1;
        if ((y == 0 || y == top) && n >= begun + 2 && points[n - 1].y == y && points[n - 2].y == y) {
            points[n - 1].x = x;
            return;
        }
        points.push_back({x, y});
        tags.push_back(FT_CURVE_TAG_ON);
    }
};

bool LinesOnly(const FT_Outline *o) {
    for (int i = 0; i < o->n_points; i++)
        if (FT_CURVE_TAG(o->tags[i]) != FT_CURVE_TAG_ON) return false;
    return o->n_points > 0;
}

// The edge a-b of `o`, cut to the rows y0..y1 (26.6) and moved down by y0, appended to `c`.
void AddClippedEdge(chunkoutline *c, FT_Vector a, FT_Vector b, FT_Pos y0, FT_Pos y1) {
    FT_Pos top = y1 - y0;
    auto cross = [&](FT_Pos y) {
        double t = static_cast<double>(y - a.y) / static_cast<double>(b.y - a.y);
        c->Add(a.x + static_cast<FT_Pos>(std::lround(t * static_cast<double>(b.x - a.x))), y - y0, top);
    };
    if (a.y < b.y) {
        if (a.y < y0 && b.y > y0) cross(y0);
        if (a.y < y1 && b.y > y1) cross(y1);
    } else {
        if (a.y > y1 && b.y < y1) cross(y1);
        if (a.y > y0 && b.y < y0) cross(y0);
    }
    c->Add(b.x, std::clamp(b.y, y0, y1) - y0, top);
}

constexpr double kCellsPerStripRow = 32;
constexpr int32_t kNarrowestStrip = 32;

bool RenderGrayChunk(const FT_Outline *o, uint8_t *rows, int32_t width, int32_t height, int32_t modulo,
                     FT_Pos y0, chunkoutline *c) {
    FT_Pos y1 = y0 + static_cast<FT_Pos>(height) * 64;
    c->points.clear(), c->tags.clear(), c->contours.clear();
    int first = 0;
    for (int k = 0; k < o->n_contours; first = o->contours[k] + 1, k++) {
        int last = o->contours[k];
        FT_Pos lo = o->points[first].y, hi = lo;
        for (int i = first; i <= last; i++)
            lo = std::min(lo, o->points[i].y), hi = std::max(hi, o->points[i].y);
        if (hi <= y0 || lo >= y1) continue;  // flat in this chunk
        size_t begun = c->points.size();
        const FT_Vector &start = o->points[last];
        c->Add(start.x, std::clamp(start.y, y0, y1) - y0, y1 - y0);
        for (int i = first; i <= last; i++)
            AddClippedEdge(c, o->points[i == first ? last : i - 1], o->points[i], y0, y1);
        if (c->points.size() - begun > 32767 || c->points.size() > 32767) return false;
        c->contours.push_back(static_cast<short>(c->points.size() - 1));
    }
    if (c->contours.empty()) return true;
    FT_Outline chunk = {};
    chunk.n_contours = static_cast<short>(c->contours.size());
    chunk.n_points = static_cast<short>(c->points.size());
    chunk.points = c->points.data();
    chunk.tags = c->tags.data();
    chunk.contours = c->contours.data();
    chunk.flags = o->flags;
    // The rasteriser keeps each row's cells in a list it walks for every new cell: a row crossed many times
    // is drawn in strips of columns, each holding only its own cells (those to its left fold into one
    // cell that carries their winding, those to its right are dropped).
    double cells = 0;
    for (size_t i = 1; i < c->points.size(); i++)
        cells += static_cast<double>(std::labs(c->points[i].x - c->points[i - 1].x)) / 64;
    double strips = std::ceil(cells / height / kCellsPerStripRow);
    int32_t strip =
        strips <= 1 ? width : std::max<int32_t>(kNarrowestStrip, static_cast<int32_t>(width / strips));
    bool ok = true;
    for (int32_t x = 0; ok && x < width; x += strip) {
        FT_Outline_Translate(&chunk, -static_cast<FT_Pos>(x) * 64, 0);
        ok = DrawGray(&chunk, rows + x, std::min(strip, width - x), height, modulo);
        FT_Outline_Translate(&chunk, static_cast<FT_Pos>(x) * 64, 0);
    }
    return ok;
}

// Each chunk costs a pass over the outline, so a tall drawing gets taller chunks: at most kMostChunks.
constexpr int32_t kChunkRows = 8;
constexpr int32_t kMostChunks = 1024;

// Outlines with curves, and paths past what one outline counts, are drawn in bands of rows too, but their
// segments are kept whole, so the coverage is exactly that of the whole outline: a band is given the
// segments that reach into it, and every run of segments wholly on one side outside it becomes a straight
// line between the run's ends on that side. Such a line adds nothing inside, as the run did not (the
// rasteriser keeps of what lies left of its drawing only the winding, which the line carries alike). The
// outline is moved by whole pixels only, which changes none of the rasteriser's sums.
struct segmentinfo {
    uint32_t first;    // the segment's start in the points; its control points and end follow
    uint32_t contour;  // segments of one contour follow each other
    int32_t degree;    // 0 line, 1 conic, 2 cubic
    // The box of its points, held to +-2^30: beyond that only the side matters, and a drawing is smaller.
    int32_t xmin, xmax, ymin, ymax;
};

struct segmentlist {
    std::vector<FT_Vector> points;
    std::vector<segmentinfo> segments;
    uint32_t contours = 0;
    bool overflow = false;
};

// libfreetype's own walk of an outline, so the segments are those the rasteriser sees. The lists are
// reserved beforehand: nothing may throw inside the walk.
int SegmentMoveTo(const FT_Vector *to, void *user) {
    auto *g = static_cast<segmentlist *>(user);
    if (g->points.size() >= g->points.capacity()) return g->overflow = true;
    g->contours++;
    g->points.push_back(*to);
    return 0;
}

int AddSegment(segmentlist *g, int degree, const FT_Vector *a, const FT_Vector *b, const FT_Vector *c) {
    if (g->points.size() + 3 > g->points.capacity() || g->segments.size() >= g->segments.capacity() ||
        g->points.empty())
        return g->overflow = true;
    FT_Pos xmin = g->points.back().x, xmax = xmin, ymin = g->points.back().y, ymax = ymin;
    for (const FT_Vector *p : {a, b, c}) {
        if (!p) continue;
        g->points.push_back(*p);
        xmin = std::min(xmin, p->x), xmax = std::max(xmax, p->x);
        ymin = std::min(ymin, p->y), ymax = std::max(ymax, p->y);
    }
    auto held = [](FT_Pos v) { return static_cast<int32_t>(std::clamp<FT_Pos>(v, -(1 << 30), 1 << 30)); };
    g->segments.push_back({static_cast<uint32_t>(g->points.size() - 1 - static_cast<size_t>(degree) - 1),
                           g->contours - 1, degree, held(xmin), held(xmax), held(ymin), held(ymax)});
    return 0;
}

int SegmentLineTo(const FT_Vector *to, void *user) {
    return AddSegment(static_cast<segmentlist *>(user), 0, to, nullptr, nullptr);
}

int SegmentConicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
    return AddSegment(static_cast<segmentlist *>(user), 1, control, to, nullptr);
}

int SegmentCubicTo(const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user) {
    return AddSegment(static_cast<segmentlist *>(user), 2, control1, control2, to);
}

bool CollectSegments(const outlinepieces &pieces, segmentlist *g) {
    size_t points = 0;
    for (const FT_Outline *o : pieces.list)
        points += 2 * static_cast<size_t>(std::max<short>(o->n_points, 0)) +
                  static_cast<size_t>(std::max<short>(o->n_contours, 0));
    if (points >= UINT32_MAX) return false;
    g->points.clear(), g->segments.clear(), g->contours = 0, g->overflow = false;
    g->points.reserve(points + 3);
    g->segments.reserve(points);
    static const FT_Outline_Funcs funcs = {
        SegmentMoveTo, SegmentLineTo, SegmentConicTo, SegmentCubicTo, 0, 0};
    for (FT_Outline *o : pieces.list)
        if (FT_Outline_Decompose(o, &funcs, g) || g->overflow) return false;
    return true;
}

enum : int { SIDE_IN, SIDE_LEFT, SIDE_RIGHT, SIDE_ABOVE, SIDE_BELOW };

struct bandoutline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
};

constexpr size_t kMostOutlineCount = 32767;

// The segments `list` as one outline for columns x0..x1 and rows y0..y1 (26.6), moved to start at (x0, y0);
// false when it passes what an outline counts.
bool BuildBand(const segmentlist &g, const uint32_t *list, size_t n, FT_Pos x0, FT_Pos x1, FT_Pos y0,
               FT_Pos y1, bandoutline *b) {
    b->points.clear(), b->tags.clear(), b->contours.clear();
    size_t begun = 0;
    bool open = false, inked = false;
    uint32_t contour = 0, last = 0;
    int lastside = -1;  // the side of the straight line ending at the last point, -1 when there is none
    auto push = [&](const FT_Vector &p, char tag) {
        b->points.push_back({p.x - x0, p.y - y0});
        b->tags.push_back(tag);
    };
    auto close = [&]() {
        if (!open) return;
        if (inked) {
            b->contours.push_back(static_cast<short>(b->points.size() - 1));
        } else {  // only right of, above or below the band: it winds nowhere inside
            b->points.resize(begun);
            b->tags.resize(begun);
        }
        open = false;
    };
    for (size_t k = 0; k < n; k++) {
        uint32_t i = list[k];
        const segmentinfo &sg = g.segments[i];
        if (!open || sg.contour != contour) {
            close();
            open = true, inked = false, contour = sg.contour, begun = b->points.size(), lastside = -1;
            push(g.points[sg.first], FT_CURVE_TAG_ON);
        } else if (i != last + 1) {
            push(g.points[sg.first], FT_CURVE_TAG_ON);  // over a run above or below
            lastside = -1;
        }
        last = i;
        int side = sg.ymin >= y1   ? SIDE_ABOVE
                   : sg.ymax < y0  ? SIDE_BELOW
                   : sg.xmin >= x1 ? SIDE_RIGHT
                   : sg.xmax < x0  ? SIDE_LEFT
                                   : SIDE_IN;
        const FT_Vector &end = g.points[sg.first + static_cast<uint32_t>(sg.degree) + 1];
        if (side == SIDE_IN) {
            for (int j = 1; j <= sg.degree; j++)
                push(g.points[sg.first + static_cast<uint32_t>(j)],
                     sg.degree == 1 ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_CUBIC);
            push(end, FT_CURVE_TAG_ON);
            inked = true, lastside = -1;
        } else {
            inked = inked || side == SIDE_LEFT;
            if (side == lastside)
                b->points.back() = {end.x - x0, end.y - y0};  // one line along the whole run
            else
                push(end, FT_CURVE_TAG_ON);
            lastside = side;
        }
        if (b->points.size() > kMostOutlineCount || b->contours.size() >= kMostOutlineCount) return false;
    }
    close();
    return b->points.size() <= kMostOutlineCount;
}

struct bandrender {
    const segmentlist *g;
    uint8_t *buffer;
    int32_t modulo;
    int flags;
    bandoutline *outline;
};

// Columns x..x+w-1 of rows y..y+h-1 from the segments `list` (a superset of those reaching in); a band
// past what an outline counts is halved, rows first.
bool RenderBandRect(bandrender *r, const uint32_t *list, size_t n, int32_t x, int32_t w, int32_t y,
                    int32_t h) {
    if (!BuildBand(*r->g, list, n, FT_Pos{x} * 64, FT_Pos{x + w} * 64, FT_Pos{y} * 64, FT_Pos{y + h} * 64,
                   r->outline)) {
        if (h > 1)
            return RenderBandRect(r, list, n, x, w, y, h / 2) &&
                   RenderBandRect(r, list, n, x, w, y + h / 2, h - h / 2);
        if (w > 1)
            return RenderBandRect(r, list, n, x, w / 2, y, h) &&
                   RenderBandRect(r, list, n, x + w / 2, w - w / 2, y, h);
        return false;
    }
    const bandoutline &b = *r->outline;
    if (b.contours.empty()) return true;
    FT_Outline o = {};
    o.n_contours = static_cast<short>(b.contours.size());
    o.n_points = static_cast<short>(b.points.size());
    o.points = const_cast<FT_Vector *>(b.points.data());
    o.tags = const_cast<char *>(b.tags.data());
    o.contours = const_cast<short *>(b.contours.data());
    o.flags = r->flags;
    return DrawGray(&o, r->buffer + static_cast<int64_t>(y) * r->modulo + x, w, h, r->modulo);
}

// The lists of the band drawing, kept from draw to draw so that a path drawn again finds them ready
// (fresh memory costs its page faults every time); let go after a path far past the usual.
struct bandscratch {
    segmentlist g;
    std::vector<uint32_t> starts, list, fill;
    bandoutline outline;
    void Trim() {
        if (g.points.capacity() > kKeptScratchPoints) *this = bandscratch{};
    }
    static constexpr size_t kKeptScratchPoints = size_t{1} << 20;
};

// Each band costs a pass over its segments only.
bool RenderGrayBands(const outlinepieces &pieces, uint8_t *buffer, int32_t width, int32_t height,
                     int32_t modulo) {
    static thread_local bandscratch scratch;
    struct trim {
        bandscratch *s;
        ~trim() { s->Trim(); }
    } trimmed{&scratch};
    segmentlist &g = scratch.g;
    if (!CollectSegments(pieces, &g)) return false;
    FT_Pos lo = 0, hi = 0;
    for (size_t i = 0; i < g.segments.size(); i++)
        lo = i ? std::min<FT_Pos>(lo, g.segments[i].ymin) : g.segments[i].ymin,
        hi = i ? std::max<FT_Pos>(hi, g.segments[i].ymax) : g.segments[i].ymax;
    // Rows the segments touch, within the drawing.
    int32_t from = static_cast<int32_t>(std::clamp<FT_Pos>(lo >> 6, 0, height));
    int32_t to = static_cast<int32_t>(std::clamp<FT_Pos>((hi >> 6) + 1, 0, height));
    if (from >= to) return true;
    int32_t rows = std::max(kChunkRows, (to - from + kMostChunks - 1) / kMostChunks);
    size_t bands = static_cast<size_t>((to - from + rows - 1) / rows);
    // Each band's segments in order, by a counting sort.
    std::vector<uint32_t> &starts = scratch.starts, &list = scratch.list, &fill = scratch.fill;
    starts.assign(bands + 1, 0);
    auto span = [&](const segmentinfo &sg, size_t *k0, size_t *k1) {
        FT_Pos r0 = sg.ymin >> 6, r1 = sg.ymax >> 6;
        if (r1 < from || r0 >= to) return false;
        *k0 = static_cast<size_t>((std::max<FT_Pos>(r0, from) - from) / rows);
        *k1 = static_cast<size_t>((std::min<FT_Pos>(r1, to - 1) - from) / rows);
        return true;
    };
    size_t k0, k1;
    for (const segmentinfo &sg : g.segments)
        if (span(sg, &k0, &k1))
            for (size_t k = k0; k <= k1; k++)
                starts[k + 1]++;
    for (size_t k = 0; k < bands; k++)
        starts[k + 1] += starts[k];
    list.resize(starts[bands]);
    fill.assign(starts.begin(), starts.end() - 1);
    for (uint32_t i = 0; i < g.segments.size(); i++)
        if (span(g.segments[i], &k0, &k1))
            for (size_t k = k0; k <= k1; k++)
                list[fill[k]++] = i;
    bandrender r = {&g, buffer, modulo, pieces.list[0]->flags, &scratch.outline};
    for (size_t k = 0; k < bands; k++) {
        int32_t y = from + static_cast<int32_t>(k) * rows, h = std::min(rows, to - y);
        const uint32_t *l = list.data() + starts[k];
        size_t n = starts[k + 1] - starts[k];
        // Crowded rows in strips of columns, as above.
        double cells = 0;
        for (size_t j = 0; j < n; j++)
            cells += (static_cast<double>(g.segments[l[j]].xmax) - g.segments[l[j]].xmin) / 64 + 1;
        double strips = std::ceil(cells / h / kCellsPerStripRow);
        int32_t strip =
            strips <= 1 ? width : std::max<int32_t>(kNarrowestStrip, static_cast<int32_t>(width / strips));
        for (int32_t x = 0; x < width; x += strip)
            if (!RenderBandRect(&r, l, n, x, std::min(strip, width - x), y, h)) return false;
    }
    return true;
}

// Grey coverage of the pieces (already placed) into rows of `modulo` bytes; false on a rasteriser error.
bool RenderGray(const outlinepieces &pieces, uint8_t *buffer, int32_t width, int32_t height, int32_t modulo) {
    FT_Outline *o = pieces.list[0];
    if (pieces.list.size() == 1 && LinesOnly(o)) {
        FT_BBox box;
        FT_Outline_Get_CBox(o, &box);
        // Rows the outline touches, within the drawing.
        int32_t from = static_cast<int32_t>(std::clamp<FT_Pos>(box.yMin >> 6, 0, height));
        int32_t to = static_cast<int32_t>(std::clamp<FT_Pos>((box.yMax + 63) >> 6, 0, height));
        int32_t rows = std::max(kChunkRows, (to - from + kMostChunks - 1) / kMostChunks);
        chunkoutline c;
        bool ok = true;
        for (int32_t y = from; ok && y < to; y += rows)
            ok = RenderGrayChunk(o, buffer + static_cast<int64_t>(y) * modulo, width, std::min(rows, to - y),
                                 modulo, static_cast<FT_Pos>(y) * 64, &c);
        if (ok) return true;
        // A chunk past FreeType's point count: draw the whole outline at once.
        return DrawGray(o, buffer, width, height, modulo);
    }
    return RenderGrayBands(pieces, buffer, width, height, modulo);
}

// libfreetype's monochrome drawing of `o` (placed) into the request's buffer: 1, 0 when memory ran out, -1
// when the rasteriser gave up.
int DrawMono(FT_Outline *o, drawpathinfo *r) {
    FT_Bitmap bitmap = {};
    bitmap.rows = static_cast<unsigned>(r->drawheight);
    bitmap.width = static_cast<unsigned>(r->drawwidth);
    int64_t pitch = ((static_cast<int64_t>(r->drawwidth) + 15) / 8) & ~int64_t{1};
    int64_t bytes = pitch * r->drawheight;
    if (pitch > 0x7FFFFFFF) return 0;
    auto *mono = static_cast<uint8_t *>(AllocateMemory(static_cast<size_t>(bytes), 1));
    if (!mono) return 0;
    bitmap.pitch = -static_cast<int>(pitch);
    bitmap.buffer = mono;
    bitmap.num_grays = 2;
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    int result = -1;
    if (!FT_Outline_Get_Bitmap(UseFreeType(), o, &bitmap)) {
        for (int32_t row = 0; row < r->drawheight; row++) {
            const uint8_t *bits = mono + row * pitch;
            uint8_t *out = r->buffer + static_cast<int64_t>(row) * r->modulo;
            for (int32_t x = 0; x < r->drawwidth; x++)
                out[x] = bits[x >> 3] & (0x80 >> (x & 7)) ? 255 : 0;
        }
        result = 1;
    }
    FreeMemory(mono);
    return result;
}

}  // namespace

int32_t RasterizePath(drawpathinfo *r) {
    if (!r->buffer || r->drawwidth <= 0 || r->drawheight <= 0 || r->modulo < r->drawwidth) return 0;
    outlinepieces pieces;
    FT_BBox box;
    if (!PlacedPieces(r->stream, r->style, r->width, r->fill, -r->origin2x, -r->origin2y, r->matrix, &pieces,
                      &box))
        return 0;
    for (FT_Outline *o : pieces.list)
        FT_Outline_Translate(o, -box.xMin, -box.yMin);
    bool antialias = r->style && r->style->antialias;
    // libfreetype's monochrome rasteriser fills by non-zero winding whatever the outline's flags say: an
    // even-odd outline takes the grey route and its threshold below.
    if (!antialias && pieces.list.size() == 1 && !(pieces.list[0]->flags & FT_OUTLINE_EVEN_ODD_FILL)) {
        int drawn = DrawMono(pieces.list[0], r);
        if (drawn >= 0) return drawn;
    }
    if (!RenderGray(pieces, r->buffer, r->drawwidth, r->drawheight, r->modulo)) return 0;
    // Without anti-aliasing, an outline past what the monochrome rasteriser takes (one outline's counts, or
    // its memory when crowded) keeps the pixels covered at least half.
    if (!antialias)
        for (int32_t row = 0; row < r->drawheight; row++) {
            uint8_t *out = r->buffer + static_cast<int64_t>(row) * r->modulo;
            for (int32_t x = 0; x < r->drawwidth; x++)
                out[x] = out[x] >= 128 ? 255 : 0;
        }
    return 1;
}

void OffsetPathCommands(translatepathinfo *r) {
    BuildPathOutline(PATHOUTLINE_TRANSLATE, r->stream, nullptr, 0, 1, r->dx, r->dy, nullptr, nullptr);
}

void FindPathCurrentPoint(const void *stream, const enginestyleinfo *style, double *x, double *y) {
    FT_Outline *o = BuildPathOutline(PATHOUTLINE_BUILD, const_cast<void *>(stream), style, 0, 1, 0, 0, x, y);
    FreeBuiltOutline(o);
}

void *CreateInbuiltVectorFont(void *face) {
    return face;
}

void FreeInbuiltVectorFont(void *) {}

void *OpenVectorEngineFont(const void *data, int32_t length) {
    FT_Face face = nullptr;
    FT_Library library = UseFreeType();
    if (!library || !data || length <= 0) return nullptr;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte *>(data), length, 0, &face))
        return nullptr;
    return face;
}

void CloseVectorEngineFont(void *handle) {
    if (handle) FT_Done_Face(static_cast<FT_Face>(handle));
}

void FillInbuiltVectorEngine() {
    memset(&InbuiltVectorEngine, 0, sizeof InbuiltVectorEngine);
    InbuiltVectorEngine.capabilities = PLUGINCAPS_VECTOR;
    *VectorEngineFuncs(&InbuiltVectorEngine) = {
        ComputePathExtents,      RasterizePath,         OffsetPathCommands,   FindPathCurrentPoint,
        CreateInbuiltVectorFont, FreeInbuiltVectorFont, OpenVectorEngineFont, CloseVectorEngineFont};
    SetPluginCapabilityFlags(&InbuiltVectorEngine, PLUGINCAPS_VECTOR, 1);
}

}  // namespace qv
