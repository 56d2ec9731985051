// The path renderer: one vector path drawn with a style onto the current output, as a new path layer, in
// place of an existing layer's graphics, or into bitmaps handed back to the caller (vector brushes, layer
// borders); and the small services around it: the engines' font handles, finding an engine by name, the
// engine-call wrappers and two bounds routines of vector brushes. Script thread only.
#pragma once
#include <cstdint>

#include "draw/vector/vectorpath.h"
#include "graphics/displayoptions.h"
#include "graphics/layerrecords.h"
#include "system/streams/pluginrecord.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct fontinfo;
struct enginestyleinfo;
struct rectinfo;

// The engine every path operation uses: the built-in one, or the plug-in SetVectorEngine chose. NULL
// (after a failed choice) means the built-in one.
extern plugininfo *CurrentVectorEngine;
// Set: the draw library's Box, Circle, Ellipse, Polygon and Arc draw through paths.
extern int32_t ForcePathUseFlag;
// The engine to use for a stored choice: the choice, or the built-in engine for NULL.
plugininfo *EngineOrInbuilt(plugininfo *engine);

// What a path layer keeps and RenderPath draws.
struct pathiteminfo {
    int32_t x, y, width, height;  // written by the renderer: the resolved position and the size
    uint8_t *stream;              // the command stream; owned by layers and brushes, not by the renderer
    int32_t capacity;             // bytes of the stream's buffer
    pathstyleinfo style;          // its dash array is owned with the stream
    uint32_t colour;              // 0xTTRRGGBB, TT a transparency
    plugininfo *engine;           // NULL: the built-in engine
    int32_t offsetx, offsety;     // layers: the drawing position minus the layer's place
    qvidinfo pathid;              // layers: the path drawn, which the new layer reports as its "id"
};

// A caller that wants the drawn bitmaps instead of a drawing.
struct pathrenderresultinfo {
    bitmapinfo *bitmap;        // out: the colours, owned by the caller
    bitmapinfo *mask;          // out: always NULL
    bitmapinfo *alpha;         // out: coverage with edge and shadow, owned by the caller
    int32_t xoffset, yoffset;  // out: the bitmaps' top-left relative to the drawing position
    int32_t width, height;     // out
    int32_t outlineonly;       // in: the outline's coverage without the fill merged in
    int32_t pivotfromoutline;  // in: turn about the outline's extents instead of the fill's
    double cornerx, cornery;   // out: lower corner of the turned extents relative to the pivot
    double pivotx, pivoty;     // out: the pivot in the path's own coordinates (0, 0 untransformed)
};

// Flags of RenderPath.
enum : int32_t {
    PATHF_NOBLIT = 0x1,        // insert the layer, draw nothing
    PATHF_REBUILD = 0x8,       // rebuild a layer at the layer reference's position, draw nothing
    PATHF_REDRAW = 0x10,       // the graphics replace those of the given layer
    PATHF_DISPLAYSCALE = 0x40  // a layer's display pass: its offsets are drawn at the display's scale
};

// Draws the item at x, y (special coordinates allowed). T and O may be NULL (defaults); without a brush
// request the options table at argument optionsarg (0: none) is read once the size is known. layerref is
// the insert position with PATHF_REBUILD, layer the layer whose graphics PATHF_REDRAW replaces. Writes the
// item's position and size and puts the engine's font handles into its Text commands. With measure given
// nothing is drawn: it gets the place and untransformed size that a new layer of the item would have. 0 or
// an error code; no bitmap is left behind on an error.
int32_t RenderPath(vmstateinfo *vm, int32_t layerref, qvLayer *layer, int32_t x, int32_t y,
                   pathiteminfo *item, transforminfo *T, displayoptionsinfo *O, int32_t flags,
                   pathrenderresultinfo *request, int optionsarg, rectinfo *measure = nullptr);

// The engine style of a path style (antialias from the draw style's form style).
enginestyleinfo MakeEngineStyle(const pathstyleinfo *style);
// The engine's extents of the stream (fill 1: its area; 0: stroked with width), offset by tx, ty before the
// matrix (NULL: identity). The outputs are zeroed first, so a foreign engine gives zeros.
void GetEnginePathExtents(plugininfo *engine, const uint8_t *stream, const pathstyleinfo *style, int32_t fill,
                          int32_t width, const double *matrix, double tx, double ty, double *x1, double *y1,
                          double *x2, double *y2);
// The engine draws the item's stream into the alpha plane (width x height, zeroed), moved by minus the
// point (a, b) by its origin convention ((c, d) is the other pair). 1 drawn, 0 failed.
int32_t DrawEnginePath(const pathiteminfo *item, int32_t fill, int32_t strokewidth, const double *matrix,
                       bitmapinfo *alpha, int32_t width, double a, double b, double c, double d,
                       int32_t height);

// The handle of the engine for the font, made once and kept in the font's path cache. 0, ERR_MEM or
// ERR_VFONT (an engine of the foreign convention, or one that gave no handle).
int32_t GetVectorFontHandle(fontinfo *font, plugininfo *engine, void **handle);
// Puts the engine's handle in place in every Text command of the stream, found through the font that gave
// out the stored handle. 0, or ERR_VFONT for a handle no cached font gave out (it never reaches an engine).
int32_t PrepareTextHandles(uint8_t *stream, size_t length, plugininfo *engine);

// "default" (any case) is the built-in engine; otherwise the loaded plug-in of that file name (".qvp"
// added unless present, any case) offering vector engines. NULL when none.
plugininfo *FindVectorEngine(const char *name);
int32_t IsInbuiltVectorEngine(const plugininfo *engine);
// 0, or ERR_FT2 when the engine is the built-in one and FreeType cannot be started.
int32_t ReadyVectorEngine(plugininfo *engine);

// The border shape of a path layer: the item drawn in the colour with the layer's transform (scaled by the
// display's factors when it scales, unless the item is the layer's unscaled one) and anchor, unfilled, line
// width twice the border size, in brush mode; the outline alone when the item is unfilled. 0 or
// RenderPath's error.
int32_t RenderPathLayer(vmstateinfo *vm, qvLayer *layer, const pathiteminfo *item, uint32_t colour,
                        int32_t bordersize, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                        bitmapinfo **bitmap, bitmapinfo **mask, bitmapinfo **alpha);
// Path layers (type LAYER_VECTORPATH) registered with the layer stack.
void RegisterPathLayers();
// A deep copy of an item (its own stream and dash array); NULL when out of memory. FreePathItem frees one.
pathiteminfo *CopyPathItem(const pathiteminfo *item);
void FreePathItem(pathiteminfo *item);

// One draw-library shape drawn as a temporary path with the current styles and engine: SHAPE_BOX (a, b:
// width, height; levels the four corner levels), SHAPE_CIRCLE and SHAPE_ELLIPSE (a, b: radii), SHAPE_ARC
// (radii, start and end degrees, clockwise; a pie), SHAPE_POLYGON (points: count (x, y) pairs); each
// closed, so that a full circle fills. The options table is read at argument optionsarg; transform, when
// given, is the shape's transform (a rotation given as a number) in place of the defaults. 0 or an error.
int32_t DrawShapeAsPath(vmstateinfo *vm, int32_t type, int32_t x, int32_t y, uint32_t colour, int optionsarg,
                        double a, double b, double start, double end, int32_t clockwise,
                        const int32_t *levels, const double *points, int32_t count,
                        const transforminfo *transform);

// The pixel rectangle 0..width-1 x 0..height-1 turned by the matrix (NULL: identity) about (anchorx width,
// anchory height): x, y plus the floor of the lowest turned corner, and the size (highest - lowest + 1).
void TransformRectBounds(const double *matrix, int32_t *outx, int32_t *outy, int32_t *outwidth,
                         int32_t *outheight, int32_t x, int32_t y, int32_t width, int32_t height,
                         double anchorx, double anchory);
// count (x, y) points turned in place about (anchorx width, anchory height); their lowest corner and size
// (highest - lowest + 1); with move set they are moved so that the lowest corner is at the origin. No
// points give the lowest corner (100000, 100000) and the size -199999 x -199999.
void TransformPointBounds(const double *matrix, double *points, int32_t count, int32_t move, double anchorx,
                          double anchory, int32_t width, int32_t height, double *minx, double *miny,
                          double *outwidth, double *outheight);

}  // namespace qv
