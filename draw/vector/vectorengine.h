// Vector engines: the request records that every geometric operation on a path passes to an engine (a
// plug-in of capability 0x20 or the built-in one), laid out byte for byte as plug-ins read them, and the
// built-in engine, which turns the command stream into a FreeType outline with the path stroker and
// rasterises it with FreeType. It also builds the outlines of boxes, ellipses and arcs for the shapes.
//
// Bounds: a coordinate, radius, offset or width beyond +-2^24 pixels (before or after the matrix), an arc
// angle beyond +-2^24 degrees, a matrix element whose 16.16 form leaves 32 bits, or any value that is not
// finite gives no outline (the extents and current point stay as they were, DrawPath gives 0). So 26.6
// conversions never overflow.
#pragma once
#include <cstddef>
#include <cstdint>

#include "system/streams/pluginrecord.h"

typedef struct FT_FaceRec_ *FT_Face;
struct FT_Outline_;

namespace qv {

struct pathstrokerinfo;

// Built by the caller for each call from the style in force.
struct enginestyleinfo {
    int32_t join;       // JOINMITER, JOINROUND, JOINBEVEL
    int32_t cap;        // CAPBUTT, CAPROUND, CAPSQUARE
    int32_t fillrule;   // FILLRULEWINDING, FILLRULEEVENODD
    int32_t antialias;  // 1 when the draw style's form style has ANTIALIAS
    double dashoffset;
    const double *dashes;  // may be NULL; the built-in engine draws no dashes
    int32_t numdashes;
    double miterlimit;
};

struct pathextentsinfo {
    void *stream;  // the command stream's first word
    const enginestyleinfo *style;
    int32_t fill;                   // 1: the filled area; 0: the path stroked with width
    int32_t width;                  // stroke width in pixels
    double tx, ty;                  // added to every absolute coordinate before the matrix
    double minx, miny, maxx, maxy;  // results, pixels after the matrix
    const double *matrix;           // m0..m3: x' = m0 x + m2 y, y' = m1 x + m3 y; NULL is the identity
};

struct drawpathinfo {
    void *stream;
    const enginestyleinfo *style;
    int32_t fill;
    int32_t width;
    int32_t zero;     // always 0
    uint8_t *buffer;  // 8-bit coverage, row 0 at the top, zero-filled by the caller
    int32_t modulo;   // bytes per row
    int32_t drawwidth, drawheight;
    double origin1x, origin1y;  // (0, 0), or (a, b) by the engine's origin convention
    double origin2x, origin2y;  // the drawing is moved by minus this pair
    const double *matrix;
};

struct translatepathinfo {
    void *stream;
    void *unused;
    double dx, dy;
};

// One engine's handle of a font, in the font's list.
struct vectorfonthandleinfo {
    vectorfonthandleinfo *next;
    plugininfo *engine;
    void *handle;
};

static_assert(offsetof(enginestyleinfo, join) == 0 && offsetof(enginestyleinfo, cap) == 4 &&
              offsetof(enginestyleinfo, fillrule) == 8 && offsetof(enginestyleinfo, antialias) == 12 &&
              offsetof(enginestyleinfo, dashoffset) == 16 && offsetof(enginestyleinfo, dashes) == 24 &&
              offsetof(enginestyleinfo, numdashes) == 32 && offsetof(enginestyleinfo, miterlimit) == 40);
static_assert(offsetof(pathextentsinfo, stream) == 0 && offsetof(pathextentsinfo, style) == 8 &&
              offsetof(pathextentsinfo, fill) == 16 && offsetof(pathextentsinfo, width) == 20 &&
              offsetof(pathextentsinfo, tx) == 24 && offsetof(pathextentsinfo, ty) == 32 &&
              offsetof(pathextentsinfo, minx) == 40 && offsetof(pathextentsinfo, miny) == 48 &&
              offsetof(pathextentsinfo, maxx) == 56 && offsetof(pathextentsinfo, maxy) == 64 &&
              offsetof(pathextentsinfo, matrix) == 72);
static_assert(offsetof(drawpathinfo, stream) == 0 && offsetof(drawpathinfo, style) == 8 &&
              offsetof(drawpathinfo, fill) == 16 && offsetof(drawpathinfo, width) == 20 &&
              offsetof(drawpathinfo, zero) == 24 && offsetof(drawpathinfo, buffer) == 32 &&
              offsetof(drawpathinfo, modulo) == 40 && offsetof(drawpathinfo, drawwidth) == 44 &&
              offsetof(drawpathinfo, drawheight) == 48 && offsetof(drawpathinfo, origin1x) == 56 &&
              offsetof(drawpathinfo, origin1y) == 64 && offsetof(drawpathinfo, origin2x) == 72 &&
              offsetof(drawpathinfo, origin2y) == 80 && offsetof(drawpathinfo, matrix) == 88);
static_assert(offsetof(translatepathinfo, stream) == 0 && offsetof(translatepathinfo, dx) == 16 &&
              offsetof(translatepathinfo, dy) == 24);

// The program's own engine: native calling convention, origin convention 1, its slots filled by
// FillInbuiltVectorEngine.
extern plugininfo InbuiltVectorEngine;
// Clears InbuiltVectorEngine and fills its eight slots; its flags word for 0x20 becomes 1.
void FillInbuiltVectorEngine();

// The shape renderer's coverage request for boxes, circles, ellipses and arcs.
struct shapecoverageinfo {
    uint8_t *buffer;  // 8 bits per pixel, row 0 at the top; NULL measures only
    int32_t modulo;   // bytes per row
    int32_t type;     // SHAPE_BOX, SHAPE_CIRCLE, SHAPE_ELLIPSE, SHAPE_ARC
    int32_t xradius, yradius;
    int32_t startangle, endangle;  // degrees
    int32_t width, height;         // boxes
    int32_t clockwise;
    int32_t resultwidth, resultheight;  // the buffer's size when drawing, the measured size otherwise
    int32_t extension;                  // pixels added on every side
    const double *matrix;               // m0..m3 as in the path requests; NULL is the identity
    int32_t levels[4];                  // corner levels a, b, c, d of boxes
    int32_t filled;
    int32_t linewidth;
};

// Shape types, shared with the shape renderer, which also draws lines and polygons.
enum : int32_t {
    SHAPE_BOX = 14,
    SHAPE_CIRCLE = 15,
    SHAPE_ELLIPSE = 16,
    SHAPE_LINE = 17,
    SHAPE_POLYGON = 27,
    SHAPE_ARC = 31
};

// The outline of a coverage request's shape with the given angles (a new outline for FreeBuiltOutline);
// stroked with the line width when not filled. 1, or 0 on any failure.
int BuildEllipseOutline(const shapecoverageinfo *request, int32_t start, int32_t end, int32_t clockwise,
                        FT_Outline_ **out);
// Draws the shape into the request's buffer (256 levels), or with no buffer measures it into the result
// size. Arcs are first put in order (stored back), and pies keep their place inside their whole ellipse.
// 1, or 0 on failure.
int RenderEllipseCoverage(shapecoverageinfo *request);

// ---- The built-in operations ----
void ComputePathExtents(pathextentsinfo *request);
int32_t RasterizePath(drawpathinfo *request);
void OffsetPathCommands(translatepathinfo *request);
void FindPathCurrentPoint(const void *stream, const enginestyleinfo *style, double *x, double *y);
void *CreateInbuiltVectorFont(void *face);
void FreeInbuiltVectorFont(void *handle);
void *OpenVectorEngineFont(const void *data, int32_t length);
void CloseVectorEngineFont(void *handle);

// ---- Outlines ----
enum { PATHOUTLINE_BUILD = 0, PATHOUTLINE_TRANSLATE = 1 };
// Build mode: a new outline (free it with FreeBuiltOutline) of the stream filled (fill 1) or stroked with
// width, every absolute coordinate offset by (tx, ty), and the current point in *x, *y when given; NULL for
// an empty stream, a value out of bounds, an outline past what FreeType counts, or a failure. Translate
// mode: adds (tx, ty) to the stream's absolute points, arc centres and boxes in place; returns NULL.
FT_Outline_ *BuildPathOutline(int mode, void *stream, const enginestyleinfo *style, int32_t width,
                              int32_t fill, double tx, double ty, double *x, double *y);
void FreeBuiltOutline(FT_Outline_ *outline);

// Strokes the closed contour of a box with rounded corners (levels a top left, b bottom left, c bottom
// right, d top right; 0 square, 1..100 percent of half the shorter side) into the stroker, beginning its
// own subpath; the caller ends it. *begin (when given) is cleared; the start point goes to startx, starty.
// 0 or a stroker error.
int StrokeRoundedBox(pathstrokerinfo *s, const int32_t levels[4], const double *matrix, int *begin,
                     double *startx, double *starty, double x1, double y1, double x2, double y2);
// An arc of the ellipse around (xc, yc) with radii rx, ry from start to end degrees, clockwise (growing
// angles) or not; in path mode it begins at its start point, otherwise (shapes) at the centre unless it
// is a whole 0..360 ellipse, and closes back to the centre as a pie. *begin set: begins a subpath (and
// clears it); open: a subpath is already open, so a line joins the current point to the start.
int StrokeArcPath(pathstrokerinfo *s, int pathmode, int clockwise, const double *matrix, int *begin,
                  double *currentx, double xc, double yc, double rx, double ry, double start, double end,
                  double *currenty, int open, double *subpathx, double *subpathy);
// Cubic pieces of the ellipse arc between angles a < b (radians), traced increasing or decreasing; the
// matrix the outline will be drawn with decides how many (each within 0.1 pixel of the ellipse).
int AddArcBeziers(pathstrokerinfo *s, int increasing, const double *matrix, double *currentx,
                  double *currenty, double xc, double yc, double rx, double ry, double a, double b);

}  // namespace qv
