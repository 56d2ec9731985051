// Shape outlines: the integer points of boxes with rounded corners, circles, ellipses, arcs and polygons,
// their edge outlines, the transform about the anchor, and the sizes and offsets of shape, edge and shadow
// inside the finished bitmaps.
#pragma once
#include <cstdint>

#include "draw/vector/drawstyle.h"
#include "draw/vector/vectorengine.h"
#include "graphics/displayoptions.h"
#include "graphics/geometry.h"

namespace qv {

// A shape request. Fields marked "computed" are filled by BuildShapeOutline and the renderer.
struct shapeinfo {
    int32_t type;                       // SHAPE_* (draw/vector/vectorengine.h)
    int32_t linebased;                  // 1: outline polygons; 0: coverage path (or the plain rectangle)
    int32_t x, y;                       // as passed, then resolved
    int32_t originx, originy;           // computed: the outline's place before the edge and shadow margins
    int32_t drawx, drawy;               // computed: where the finished bitmaps go
    int32_t shapex, shapey;             // computed: the shape inside the finished bitmaps
    int32_t borderx, bordery;           // computed: the edge outline inside the finished bitmaps
    int32_t width, height;              // the shape's size
    int32_t shapewidth, shapeheight;    // computed
    int32_t borderwidth, borderheight;  // computed
    int32_t totalwidth, totalheight;    // computed
    int32_t xradius, yradius;
    int32_t start, end;  // whole degrees
    int32_t levels[4];   // corner levels a (top-left), b (bottom-left), c (bottom-right), d (top-right)
    double *points;      // polygons: (x, y) pairs relative to the box, closed
    int32_t count;
    int32_t fillstyle;  // computed from the style
    int32_t edge, edgetransparency, edgesize;
    uint32_t edgecolor;
    int32_t shadow, shadowtransparency, shadowsize, shadowdir;
    uint32_t shadowcolor;
    uint32_t colour;  // 0xRRGGBB with a transparency in the top byte
    int32_t antialias;
    int32_t clockwise;
    drawstyleinfo *style;
    transforminfo *transform;
    displayoptionsinfo *options;  // NULL when a layer is rendered again
    void *layer;
    int32_t layeritem;
    int32_t insertpos;
};

// Points of an ellipse arc as (x, y) int32 pairs, generated in 16.16 fixed point from the sine and cosine
// tables with an angle step that follows the larger radius (90, 30, 18 or 5 degrees). matrix NULL is the
// identity; a turned ellipse is moved so that it turns about the anchor. With closecentre an arc below a
// full turn returns through the centre; with boundingboxfirst two entries come first: the smallest and the
// largest x and y of the whole ellipse. Returns the number of points written (at most 76).
int32_t BuildEllipsePoints(int32_t *points, int32_t cx, int32_t cy, int32_t xradius, int32_t yradius,
                           int64_t start, double anchorx, double anchory, int64_t end,
                           const transformmatrixinfo *matrix, int32_t closecentre, int32_t boundingboxfirst);

// The outline of the request's shape for a box of width x height into points (kShapePointCapacity pairs).
// Arcs begin with their two bounding-box entries. Returns the number of points.
int32_t BuildShapePoints(const shapeinfo *request, int32_t width, int32_t height, int32_t *points);

// Outlines and results of BuildShapeOutline. The outline is that of the shape in its own bitmap, the edge
// outline that of the edge in the edge bitmap; arcs keep their two bounding-box entries at the front.
struct shapeoutlineinfo {
    int32_t *outline;
    int32_t count;
    int32_t *edgeoutline;
    int32_t edgecount;
    int32_t edgewidth, edgeheight;
};
// Fills the computed fields of the request from its style copy, its size and its transform, and the outlines
// into the work buffers. Returns the matrix's first element. 0 or ERR_BITMAP in *error when a size passes
// what a bitmap can hold, ERR_WRONGUSAGE for a polygon with more points than an outline holds, ERR_FT2 for a
// curved shape when FreeType cannot be started.
double BuildShapeOutline(shapeinfo *request, shapeoutlineinfo *out, int32_t *error);

// Shadow margins of a shadow of size s in direction dir (0 north .. 7 north-west).
void GetShadowOffsets(int32_t size, int32_t direction, int32_t *west, int32_t *north, int32_t *east,
                      int32_t *south);
// Grows a size by a shadow: y by s unless east or west, x by s unless north or south; dir above 7 nothing.
void AddShadowOffset(int32_t direction, int32_t size, int32_t *x, int32_t *y);

// The vector engine's coverage request for the request's box, circle, ellipse or arc: extension 0, no
// buffer, filled unless the style's fill is FILLNONE.
struct shapecoverageinfo;
shapecoverageinfo MakeCoverageRequest(const shapeinfo *request);

// A box with all four corner levels 0.
bool IsPlainBox(const shapeinfo *request);

}  // namespace qv
