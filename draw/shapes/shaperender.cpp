// The shape renderer and its request builders.
#include "draw/shapes/shaperender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/adapterdispatch.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/polygonraster.h"
#include "draw/shapes/shapelayer.h"
#include "draw/vector/vectorengine.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/drawsettings.h"
#include "graphics/geometry.h"
#include "graphics/layerfilters.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/safeblit.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "images/showeffects.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layertransform.h"
#include "system/system/library.h"

namespace qv {

int32_t PlainRectDirectRoute = 1;

namespace {

constexpr int64_t kMaxShapeSide = 32767;
constexpr int32_t kBlitMode = SAFEBLT_DISPLAYFIRST | SAFEBLT_RECOMPOSE | SAFEBLT_HARDWAREBUFFER;

// The bitmaps of one render; freed unless handed on.
struct shapebitmaps {
    bitmapinfo *pixels = nullptr, *mask = nullptr, *alpha = nullptr, *fill = nullptr;
    ~shapebitmaps() {
        FreePixelBitMap(fill);
        FreePixelBitMap(pixels);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
    }
    void Release() { pixels = nullptr, mask = nullptr, alpha = nullptr; }
};

struct coverageplanes {
    bitmapinfo *shape = nullptr, *edge = nullptr;
    ~coverageplanes() {
        FreeAlphaBitMap(shape);
        FreeAlphaBitMap(edge);
    }
};

int32_t AllocResult(shapebitmaps *b, int32_t width, int32_t height, bool alpha) {
    b->pixels = AllocPixelBitMap(width, height, 0, nullptr);
    if (!b->pixels) return ERR_BITMAP;
    if (alpha) {
        b->alpha = AllocAlphaBitMap(width, height, 1, nullptr, 0);
        return b->alpha ? 0 : ERR_ALLOCALPHA;
    }
    b->mask = AllocMaskBitMap(b->pixels, width, height, 1, nullptr, 0);
    return b->mask ? 0 : ERR_ALLOCMASK;
}

// The fill bitmap of a gradient or texture fill, the fill covering the rectangle.
int32_t MakeFill(vmstateinfo *vm, shapebitmaps *b, const shapeinfo *r, int32_t width, int32_t height,
                 int32_t x, int32_t y, int32_t w, int32_t h) {
    if (r->fillstyle != FILLGRADIENT && r->fillstyle != FILLTEXTURE) return 0;
    b->fill = AllocPixelBitMap(width, height, 0, nullptr);
    if (!b->fill) return ERR_BITMAP;
    if (r->fillstyle == FILLGRADIENT) {
        DrawGradient(b->fill, x, y, w, h, &r->style->gradient);
        return 0;
    }
    return FillShapeTexture(vm, b->fill, x, y, w, h, r->style, r->transform);
}

bool AnyTransparency(const shapeinfo *r, int32_t T) {
    return T || (r->edge && r->edgetransparency) || (r->shadow && r->shadowtransparency) || r->antialias;
}

void Rasterize(const shapebitmaps &b, int32_t x, int32_t y, int32_t width, int32_t height,
               const int32_t *points, int32_t count, uint32_t colour, int32_t transparency, int32_t filled,
               bitmapinfo *fill, int32_t antialias, int32_t linewidth) {
    RasterizePolygon(x, y, width, height, b.pixels, points, count, colour, transparency, MASKVISIBLE, filled,
                     b.mask, b.alpha, nullptr, fill, 0, 1, antialias, linewidth, 0, 0, 0, 0);
}

composeinfo Composition(const shapeinfo *r, const shapebitmaps &b, const coverageplanes &c, int32_t T,
                        int32_t ew, int32_t eh, int32_t sw, int32_t sh) {
    composeinfo k{};
    k.shape = c.shape, k.edge = c.edge, k.pixels = b.pixels, k.alpha = b.alpha;
    k.shadow = r->shadow, k.edgeon = r->edge;
    GetShadowOffsets(r->shadowsize, r->shadowdir, &k.west, &k.north, &k.east, &k.south);
    k.shapex = r->shapex, k.shapey = r->shapey;
    k.edgewidth = ew, k.edgeheight = eh, k.shapewidth = sw, k.shapeheight = sh;
    k.totalwidth = r->totalwidth, k.totalheight = r->totalheight;
    k.colour = r->colour & 0xFFFFFF, k.shadowcolour = r->shadowcolor, k.edgecolour = r->edgecolor;
    k.shadowtransparency = r->shadowtransparency, k.edgetransparency = r->edgetransparency,
    k.transparency = T;
    k.fillbitmap = b.fill;
    return k;
}

// Polygon path: outlines filled one after the other, or composed from anti-aliased coverage.
int32_t DrawPolygonPath(vmstateinfo *vm, shapeinfo *r, shapeoutlineinfo *o, shapebitmaps *b, int32_t T,
                        int32_t linewidth) {
    const int32_t skip = r->type == SHAPE_ARC ? 2 : 0;
    int32_t *outline = o->outline + 2 * skip, count = o->count - skip;
    int32_t *edge = o->edgeoutline + 2 * skip, edgecount = o->edgecount - skip;
    const bool filled = r->fillstyle != FILLNONE;
    const int32_t aa = r->antialias ? 5 : 0, lw = !filled && linewidth > 1 ? linewidth : 0;
    const int32_t sw = r->shapewidth + aa + lw, sh = r->shapeheight + aa + lw;
    const int32_t ew = o->edgewidth + aa, eh = o->edgeheight + aa;
    if (int32_t error = AllocResult(b, r->totalwidth, r->totalheight, AnyTransparency(r, T))) return error;
    const int32_t move = (aa ? 2 : 0) + lw / 2;
    for (int32_t i = 0; i < 2 * count; i++)
        outline[i] += move;
    for (int32_t i = 0; i < 2 * edgecount; i++)
        edge[i] += aa ? 2 : 0;
    int32_t west, north, east, south;
    GetShadowOffsets(r->shadowsize, r->shadowdir, &west, &north, &east, &south);
    if (r->antialias) {
        if (int32_t error = MakeFill(vm, b, r, sw, sh, 0, 0, sw, sh)) return error;
        if (!filled) {
            Rasterize(*b, r->shapex, r->shapey, sw, sh, outline, count, r->colour, T, 0, nullptr, 1,
                      linewidth);
            return 0;
        }
        coverageplanes c;
        c.shape = FillAntialiasedCoverage(outline, count, sw, sh);
        if (!c.shape) return ERR_MEM;
        if (r->edge) {
            c.edge = FillAntialiasedCoverage(edge, edgecount, ew, eh);
            if (!c.edge) return ERR_MEM;
        }
        const composeinfo k = Composition(r, *b, c, T, ew, eh, sw, sh);
        ComposeShapeBitmaps(&k);
        return 0;
    }
    if (int32_t error = MakeFill(vm, b, r, r->totalwidth, r->totalheight, r->shapex, r->shapey, r->shapewidth,
                                 r->shapeheight))
        return error;
    if (r->shadow) {
        if (r->edge)
            Rasterize(*b, east, south, ew, eh, edge, edgecount, r->shadowcolor, r->shadowtransparency, 1,
                      nullptr, 0, 1);
        else
            Rasterize(*b, east, south, sw, sh, outline, count, r->shadowcolor, r->shadowtransparency, 1,
                      nullptr, 0, 1);
    }
    if (r->edge)
        Rasterize(*b, west, north, ew, eh, edge, edgecount, r->edgecolor, r->edgetransparency, 1, nullptr, 0,
                  1);
    if (filled) {
        // The fill bitmap is read at the target's positions: it covers the whole result.
        Rasterize(*b, r->shapex, r->shapey, sw, sh, outline, count, r->colour, T, 1, b->fill, 0, 1);
    } else {
        Rasterize(*b, r->shapex, r->shapey, sw, sh, outline, count, r->colour, T, 0, nullptr, 0, linewidth);
    }
    return 0;
}

bitmapinfo *DrawCoverage(shapecoverageinfo *c, int32_t width, int32_t height) {
    bitmapinfo *plane = AllocAlphaBitMap(width, height, 1, nullptr, 0);
    if (!plane) return nullptr;
    const planeinfo p = GetPlane(plane);
    c->buffer = p.pixels, c->modulo = p.bytesperrow;
    c->resultwidth = width, c->resultheight = height;
    RenderEllipseCoverage(c);
    return plane;
}

// Coverage path: the curved shape's coverage from the vector engine, composed with edge and shadow.
int32_t DrawCoveragePath(vmstateinfo *vm, shapeinfo *r, shapebitmaps *b, int32_t T) {
    if (int32_t error = AllocResult(b, r->totalwidth, r->totalheight, true)) return error;
    const int32_t sw = r->shapewidth, sh = r->shapeheight;
    if (int32_t error = MakeFill(vm, b, r, sw, sh, 0, 0, sw, sh)) return error;
    coverageplanes c;
    shapecoverageinfo request = MakeCoverageRequest(r);
    c.shape = DrawCoverage(&request, sw, sh);
    if (!c.shape) return ERR_ALLOCALPHA;
    int32_t ew = sw, eh = sh;
    if (r->edge) {
        // The layout measured the edge already.
        ew = r->borderwidth, eh = r->borderheight;
        shapecoverageinfo edge = MakeCoverageRequest(r);
        edge.extension = r->edgesize, edge.filled = 1;
        c.edge = DrawCoverage(&edge, ew, eh);
        if (!c.edge) return ERR_ALLOCALPHA;
    }
    const composeinfo k = Composition(r, *b, c, T, ew, eh, sw, sh);
    ComposeShapeBitmaps(&k);
    return 0;
}

// Plain rectangle: shadow, edge and box rectangles straight into the planes.
int32_t DrawPlainRectPath(vmstateinfo *vm, shapeinfo *r, shapebitmaps *b, int32_t T) {
    if (int32_t error = AllocResult(b, r->totalwidth, r->totalheight, AnyTransparency(r, T))) return error;
    int32_t west, north, east, south;
    GetShadowOffsets(r->shadowsize, r->shadowdir, &west, &north, &east, &south);
    const int32_t g = r->edge ? r->edgesize : 0, ew = r->width + 2 * g, eh = r->height + 2 * g;
    if (r->shadow)
        DrawRectToBitmaps(b->pixels, east, south, ew, eh, b->mask, b->alpha, r->shadowcolor,
                          r->shadowtransparency, 1);
    if (r->edge)
        DrawRectToBitmaps(b->pixels, west, north, ew, eh, b->mask, b->alpha, r->edgecolor,
                          r->edgetransparency, 1);
    const int32_t x = west + g, y = north + g;
    switch (r->fillstyle) {
        case FILLNONE:
            DrawRectToBitmaps(b->pixels, x, y, r->width, r->height, b->mask, b->alpha, r->colour, T, 0);
            return 0;
        case FILLGRADIENT:
            DrawRectToBitmaps(nullptr, x, y, r->width, r->height, b->mask, b->alpha, r->colour, T, 1);
            DrawGradient(b->pixels, x, y, r->width, r->height, &r->style->gradient);
            return 0;
        case FILLTEXTURE:
            DrawRectToBitmaps(nullptr, x, y, r->width, r->height, b->mask, b->alpha, r->colour, T, 1);
            return FillShapeTexture(vm, b->pixels, x, y, r->width, r->height, r->style, r->transform);
        default:
            DrawRectToBitmaps(b->pixels, x, y, r->width, r->height, b->mask, b->alpha, r->colour, T, 1);
            return 0;
    }
}

// The sides of a 1-pixel rectangle outline, each pixel once: the top row, the right column, the left
// column and the bottom row, the columns leaving out the corners a row draws, and a row or column that is
// both sides of a rectangle one pixel high or wide drawn once. Clipped sides are left out, so that a cut
// one pixel wide through the middle of a rectangle keeps only its top and bottom pixels.
template <typename F>
void ForEachOutlineSide(int32_t x, int32_t y, int32_t width, int32_t height, int32_t clipped, F side) {
    if (width <= 0 || height <= 0) return;
    const bool top = !(clipped & RECTSIDE_TOP);
    const bool bottom = !(clipped & RECTSIDE_BOTTOM) && !(top && height == 1);
    const bool left = !(clipped & RECTSIDE_LEFT);
    const bool right = !(clipped & RECTSIDE_RIGHT) && !(left && width == 1);
    const int32_t vy = y + (top ? 1 : 0), vh = height - (top ? 1 : 0) - (bottom ? 1 : 0);
    if (top) side(x, y, width, 1);
    if (right && vh > 0) side(x + width - 1, vy, 1, vh);
    if (left && vh > 0) side(x, vy, 1, vh);
    if (bottom) side(x, y + height - 1, width, 1);
}

// A rectangle cut to the drawable area, with the sides the cut moved.
struct cutrect {
    int32_t x = 0, y = 0, width = 0, height = 0, clipped = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// The drawable area of the direct route: the active clip region's rectangle within the output, and within
// every selected plane when limited by them.
struct drawablearea {
    int64_t x0, y0, x1, y1;
    cutrect Cut(int64_t x, int64_t y, int64_t width, int64_t height) const {
        cutrect c;
        int64_t l = x, t = y, r = x + width, b = y + height;
        if (l < x0) l = x0, c.clipped |= RECTSIDE_LEFT;
        if (t < y0) t = y0, c.clipped |= RECTSIDE_TOP;
        if (r > x1) r = x1, c.clipped |= RECTSIDE_RIGHT;
        if (b > y1) b = y1, c.clipped |= RECTSIDE_BOTTOM;
        if (r <= l || b <= t) return c;
        c.x = static_cast<int32_t>(l), c.y = static_cast<int32_t>(t);
        c.width = static_cast<int32_t>(r - l), c.height = static_cast<int32_t>(b - t);
        return c;
    }
    void Limit(const bitmapinfo *plane) {
        if (plane) x1 = std::min<int64_t>(x1, plane->width), y1 = std::min<int64_t>(y1, plane->height);
    }
};

drawablearea DrawableArea(const bgpicinfo *output) {
    drawablearea a{0, 0, output->width, output->height};
    if (const clipregioninfo *clip = output->clipregion) {
        a.x0 = std::max<int64_t>(0, clip->x), a.y0 = std::max<int64_t>(0, clip->y);
        a.x1 = std::min<int64_t>(a.x1, int64_t{clip->x} + clip->width);
        a.y1 = std::min<int64_t>(a.y1, int64_t{clip->y} + clip->height);
    }
    return a;
}

// A plain box on the display itself, without edge, shadow or transparency: straight onto the window and
// into the display bitmap.
bool DrawDirectOnDisplay(displayarrayinfo *display, const bgpicinfo *output, const shapeinfo *r, int32_t T,
                         int32_t x, int32_t y) {
    if (display->layers || r->edge || r->shadow || T) return false;
    if (r->fillstyle != FILLCOLOR && r->fillstyle != FILLNONE) return false;
    if (display->swdoublebuffer || display->hwdoublebuffer || display->refreshbatching || display->scaled)
        return false;
    if (!display->displaybitmap) return false;
    // The window is drawn without the video-area mask: a video shown there would be painted over.
    if (IsVideoOnDisplay(display, 1)) return false;
    if (IsRectUnderSprites(display->shownbgpic, x, y, r->width, r->height)) return false;
    const cutrect c = DrawableArea(output).Cut(x, y, r->width, r->height);
    if (c.Empty()) return true;
    const uint32_t colour = r->colour & 0xFFFFFF;
    if (r->fillstyle == FILLCOLOR) {
        FillDisplayRect(display, c.x, c.y, c.width, c.height, 0xFF000000u | colour);
        FillBitMapRect(display->displaybitmap, c.x, c.y, c.width, c.height, colour);
    } else {
        DrawRectOutline(nullptr, nullptr, nullptr, c.x, c.y, c.width, c.height, c.clipped, colour, 0, 255,
                        MASKVISIBLE);
        DrawRectOutline(display->displaybitmap, nullptr, nullptr, c.x, c.y, c.width, c.height, c.clipped,
                        colour, 0, 255, MASKVISIBLE);
    }
    return true;
}

// Whether the direct route draws a box into the selected planes exactly as the bitmap path's blit does.
// Outside the combo selection one plane is selected: a pixel bitmap, a mask or an alpha channel. The blit
// combines its source mask over the whole picture, so a box that leaves parts of its picture uncovered
// (an outline, a shadow's corners) only goes into a mask direct where the mask mode leaves those parts
// alone; and a transparent box only goes direct as a tint of a pixel bitmap.
bool SelectionTakesDirectBox(const displayarrayinfo *display, const shapeinfo *r, int32_t T) {
    const int32_t kind = display->outputkind;
    if (kind != OUTPUT_BRUSH && kind != OUTPUT_ANIM && kind != OUTPUT_LAYER && kind != OUTPUT_MASK &&
        kind != OUTPUT_ALPHACHANNEL)
        return false;
    if (display->hwtarget || display->hwdoublebuffer || OutputSelection.mode == SELMODE_COMBO) return false;
    if ((r->edge && r->edgetransparency) || (r->shadow && r->shadowtransparency)) return false;
    if (T && (!display->selectedbitmap || r->edge || r->shadow ||
              (r->fillstyle != FILLCOLOR && r->fillstyle != FILLNONE)))
        return false;
    if (display->selectedmask && (r->fillstyle == FILLNONE || r->shadow)) {
        const int32_t mode = DrawSettings.maskmode;
        if (mode != MASKVISIBLE && mode != MASKINVISIBLE && mode != MASKOR) return false;
    }
    return true;
}

// A plain box into a selected brush, anim frame or layer, or its mask or alpha channel: the shadow, edge
// and box rectangles straight into the selected bitmap, the selected mask and alpha channel kept as the
// safe blit keeps them.
bool DrawDirectIntoSelection(vmstateinfo *vm, displayarrayinfo *display, const bgpicinfo *output,
                             const shapeinfo *r, int32_t T, int32_t x, int32_t y, int32_t *error) {
    if (!SelectionTakesDirectBox(display, r, T)) return false;
    if (IsRectUnderSprites(output, x, y, r->totalwidth, r->totalheight)) return false;
    drawablearea area = DrawableArea(output);
    area.Limit(display->selectedbitmap), area.Limit(display->selectedmask),
        area.Limit(display->selectedalpha);
    int32_t west, north, east, south;
    GetShadowOffsets(r->shadowsize, r->shadowdir, &west, &north, &east, &south);
    const int32_t g = r->edge ? r->edgesize : 0;
    const int64_t ew = int64_t{r->width} + 2 * g, eh = int64_t{r->height} + 2 * g;
    const cutrect box = area.Cut(int64_t{x} + west + g, int64_t{y} + north + g, r->width, r->height);
    // Gradients and textures are laid out from the box's corner: a cut corner would shift them.
    if (r->fillstyle == FILLGRADIENT && box.clipped) return false;
    if (r->fillstyle == FILLTEXTURE && (box.clipped & (RECTSIDE_LEFT | RECTSIDE_TOP))) return false;
    // The bitmap path fails on a texture whose brush is gone before it draws anything, also where no pixel
    // bitmap takes the texture.
    if (r->fillstyle == FILLTEXTURE) {
        brushinfo *texture = nullptr;
        if ((*error = FindBrush(vm, &r->style->texture, &texture, 0))) return true;
    }

    bitmapinfo *pixels = display->selectedbitmap;
    const bool hastarget = pixels != nullptr;
    auto fill = [&](const cutrect &c, uint32_t colour) {
        if (c.Empty()) return;
        if (pixels) FillBitMapRect(pixels, c.x, c.y, c.width, c.height, colour & 0xFFFFFF);
        UpdateSelectedOutputRect(display, c.x, c.y, c.width, c.height, hastarget);
    };
    if (r->shadow) fill(area.Cut(int64_t{x} + east, int64_t{y} + south, ew, eh), r->shadowcolor);
    if (r->edge) fill(area.Cut(int64_t{x} + west, int64_t{y} + north, ew, eh), r->edgecolor);
    const uint32_t colour = r->colour & 0xFFFFFF;
    if (!box.Empty()) {
        if (r->fillstyle == FILLNONE) {
            if (pixels)
                DrawRectOutline(pixels, nullptr, nullptr, box.x, box.y, box.width, box.height, box.clipped,
                                colour, T, 0, 0);
            ForEachOutlineSide(box.x, box.y, box.width, box.height, box.clipped,
                               [&](int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
                                   UpdateSelectedOutputRect(display, sx, sy, sw, sh, hastarget);
                               });
        } else {
            if (pixels && r->fillstyle == FILLGRADIENT)
                DrawGradient(pixels, box.x, box.y, box.width, box.height, &r->style->gradient);
            else if (pixels && r->fillstyle == FILLTEXTURE)
                *error =
                    FillShapeTexture(vm, pixels, box.x, box.y, box.width, box.height, r->style, r->transform);
            else if (pixels && T)
                TintBitmap(pixels, box.x, box.y, box.width, box.height, colour, 255 - T);
            else if (pixels)
                FillBitMapRect(pixels, box.x, box.y, box.width, box.height, colour);
            // The edge's rectangle holds the box.
            if (!r->edge) UpdateSelectedOutputRect(display, box.x, box.y, box.width, box.height, hastarget);
        }
    }
    if (display->swdoublebuffer && !display->hwdoublebuffer)
        AddDisplayDirtyRect(display, x, y, r->totalwidth, r->totalheight);
    return true;
}

// The direct route of a plain box: drawn straight into the target, without intermediate bitmaps, where
// nothing else has to be composed over it. false leaves the box to the bitmap path, which draws the same
// pixels; *error is then 0, else a texture fill's error.
bool DrawPlainRectDirect(vmstateinfo *vm, const shapeinfo *r, int32_t T, int32_t x, int32_t y,
                         int32_t *error) {
    if (!PlainRectDirectRoute) return false;
    displayarrayinfo *display = CurrentDisplay();
    const bgpicinfo *output = CurrentOutput();
    if (!display || !output) return false;
    const displayoptionsinfo *o = r->options;
    if (o && (o->transparency || HasActiveFilters(o->filters))) return false;
    if (output->clipregion && output->clipregion->mask) return false;
    if (display->outputkind == OUTPUT_DISPLAY) return DrawDirectOnDisplay(display, output, r, T, x, y);
    return DrawDirectIntoSelection(vm, display, output, r, T, x, y, error);
}

bool LegacyShapes() {
    return LegacyLineBasedShapes || !CheckAppletVersion(6, 0);
}

// Whether the request's shape goes through outline polygons (1) or the coverage path, which also holds
// the plain rectangle (0). Anti-aliased curves and rounded boxes take the coverage path unless shapes are
// drawn as older applets drew them; a square untransformed box takes the plain rectangle unless it is
// anti-aliased or an outline wider than a pixel.
int32_t LineBased(const shapeinfo *r) {
    const drawstyleinfo *style = r->style;
    const bool aa = style->formstyle & FORMSTYLE_ANTIALIAS;
    switch (r->type) {
        case SHAPE_BOX: {
            const bool square = IsPlainBox(r);
            if (square && (!r->transform || IsIdentityMatrix(&r->transform->matrix))) {
                if (style->fillstyle != FILLNONE) return aa ? 1 : 0;
                return aa || style->linewidth > 1 ? 1 : 0;
            }
            return !LegacyShapes() && !square && aa ? 0 : 1;
        }
        case SHAPE_CIRCLE:
        case SHAPE_ELLIPSE:
        case SHAPE_ARC:
            return LegacyShapes() || !aa ? 1 : 0;
        default:
            return 1;
    }
}

void RoundScaled(int32_t *value, double scale) {
    const double v = std::nearbyint(*value * scale);
    *value = v > 1e6 ? 1000000 : v < 1 ? 1 : static_cast<int32_t>(v);
}

// The style copy of a shape drawn under the transform: shadow size and line width grow with the matrix's
// horizontal scale (with layers on not for a matrix that only scales vertically).
void ScaleStyle(drawstyleinfo *style, const transforminfo *t, bool layers) {
    const double *m = t->matrix.m;
    double s = std::fabs(m[0]);
    if (layers && m[1] == 0 && m[2] == 0 && m[0] == 1) s = 1;
    RoundScaled(&style->shadowsize, s);
    RoundScaled(&style->linewidth, s);
    ClampDrawStyle(style);
}

// Moves the draw position on both axes, held at the ends of the coordinate range: a shape placed at its
// very edge stays outside the output instead of wrapping round into it.
void MovePlace(shapeinfo *r, int64_t by) {
    r->drawx = SaturateInt32(r->drawx + by);
    r->drawy = SaturateInt32(r->drawy + by);
}

// A place moved back by the anchor's share of the shape's size, held at the ends of the range likewise.
int32_t AnchoredPlace(int32_t place, int32_t size, double anchor) {
    return SaturateInt32(place - int64_t{TruncateSaturated(size * anchor)});
}

// Outlines, sizes and offsets of a request whose style copy is final, with the polygon path's margins for
// anti-aliasing and for an outline wider than a pixel. 0 or an error code.
int32_t LayOutShape(shapeinfo *r, shapeoutlineinfo *outline) {
    int32_t error = 0;
    BuildShapeOutline(r, outline, &error);
    if (error) return error;
    const int32_t lw = r->style->linewidth;
    const bool thick = r->fillstyle == FILLNONE && lw > 1;
    if (r->linebased) {
        int64_t tw = r->totalwidth, th = r->totalheight;
        if (r->antialias) tw += 5, th += 5, MovePlace(r, -2);
        if (thick) tw += lw, th += lw;
        if (tw > kMaxShapeSide || th > kMaxShapeSide) return ERR_BITMAP;
        r->totalwidth = static_cast<int32_t>(tw), r->totalheight = static_cast<int32_t>(th);
    }
    if (thick) MovePlace(r, -(lw / 2));
    return 0;
}

// The transform a layer's border is drawn with: the layer's own, at the display's scale for the item the
// display shows when it scales its layers.
transforminfo LayerBorderTransform(const qvLayer *layer, const layeriteminfo *item) {
    transforminfo T = layer->T;
    if (const displayarrayinfo *display = CurrentDisplay(); display && item != layer->unscaled)
        MagnifyLayerMatrix(&T.matrix, display->scalex, display->scaley);
    return T;
}

// The item layer that a redraw replaces the graphics of takes the new bitmaps.
int32_t ReplaceShapeLayer(vmstateinfo *vm, shapeinfo *r, shapebitmaps *b, int32_t flags) {
    auto *layer = static_cast<qvLayer *>(r->layer);
    if (!layer) return ERR_WRONGUSAGE;
    ReplaceLayerGraphics(vm, layer, r->drawx, r->drawy, r->totalwidth, r->totalheight, b->pixels, b->mask,
                         b->alpha, flags);
    b->Release();
    return 0;
}

}  // namespace

void ClampCornerLevels(int32_t *levels) {
    for (int i = 0; i < 4; i++)
        levels[i] = std::clamp(levels[i], 0, 100);
}

void MoveFormStyleToLayerOptions(drawstyleinfo *style, displayoptionsinfo *options, uint32_t *colour) {
    if (style->formstyle & FORMSTYLE_EDGE) {
        style->formstyle &= ~uint32_t{FORMSTYLE_EDGE};
        options->border = 1;
        options->bordercolor = style->bordercolor;
        options->bordersize = style->bordersize;
        options->needseffects = 1;
    }
    if (style->formstyle & FORMSTYLE_SHADOW) {
        style->formstyle &= ~uint32_t{FORMSTYLE_SHADOW};
        options->shadow.shadow = 1;
        options->shadow.shadowcolor = style->shadowcolor;
        options->shadow.shadowsize = style->shadowsize;
        options->shadow.shadowdir = style->shadowdir;
        options->needseffects = 1;
    }
    if (style->fillstyle == FILLNONE && style->linewidth > 1) {
        options->border = 1;
        options->bordercolor = *colour & 0xFFFFFF;
        options->bordersize = style->linewidth / 2;
        style->linewidth = 1;
        options->needseffects = 1;
    }
    if (*colour >> 24) {
        options->transparency = static_cast<int32_t>(*colour >> 24);
        *colour &= 0xFFFFFF;
        options->needseffects = 1;
    }
}

void DrawRectToBitmaps(bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                       bitmapinfo *mask, bitmapinfo *alpha, uint32_t colour, int32_t transparency,
                       int32_t filled) {
    auto rect = [&](int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
        if (bitmap) FillBitMapRect(bitmap, rx, ry, rw, rh, colour & 0xFFFFFF);
        if (mask) FillMaskRect(mask, rx, ry, rw, rh, MASKVISIBLE);
        if (alpha) FillAlphaRect(alpha, rx, ry, rw, rh, 255 - std::clamp(transparency, 0, 255));
    };
    if (width <= 0 || height <= 0) return;
    if (filled) {
        rect(x, y, width, height);
        return;
    }
    rect(x, y, 1, height);
    rect(x, y, width, 1);
    rect(x + width - 1, y, 1, height);
    rect(x, y + height - 1, width, 1);
}

void DrawRectOutline(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t x, int32_t y,
                     int32_t width, int32_t height, int32_t clipped, uint32_t colour, int32_t transparency,
                     int32_t alphavalue, int32_t maskmode) {
    if (width <= 0 || height <= 0) return;
    // Without a bitmap the sides go onto the current display's window when the display is the output.
    displayarrayinfo *display = bitmap ? nullptr : CurrentDisplay();
    if (display && display->outputkind != OUTPUT_DISPLAY) display = nullptr;
    auto side = [&](int32_t rx, int32_t ry, int32_t rw, int32_t rh) {
        if (rw <= 0 || rh <= 0) return;
        if (display) FillDisplayRect(display, rx, ry, rw, rh, 0xFF000000u | (colour & 0xFFFFFF));
        if (bitmap) {
            if (transparency > 0)
                TintBitmap(bitmap, rx, ry, rw, rh, colour & 0xFFFFFF, 255 - std::min(transparency, 255));
            else
                FillBitMapRect(bitmap, rx, ry, rw, rh, colour & 0xFFFFFF);
        }
        if (mask) FillMaskRect(mask, rx, ry, rw, rh, maskmode);
        if (alpha) FillAlphaRect(alpha, rx, ry, rw, rh, alphavalue);
    };
    ForEachOutlineSide(x, y, width, height, clipped, side);
}

int32_t FillShapeTexture(vmstateinfo *vm, bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width,
                         int32_t height, const drawstyleinfo *style, const transforminfo *transform) {
    brushinfo *brush = nullptr;
    if (int32_t error = FindBrush(vm, &style->texture, &brush, 0)) return error;
    if (!brush->bitmap) return 0;
    const double *m = transform ? transform->matrix.m : nullptr;
    bitmapinfo *tile = brush->bitmap;
    int32_t tw = brush->width, th = brush->height;
    bitmapinfo *scaled = nullptr, *unusedmask = nullptr, *unusedalpha = nullptr;
    if (m && m[1] == 0 && m[2] == 0 && (std::fabs(m[0]) != 1 || std::fabs(m[3]) != 1)) {
        const double sw = std::trunc(std::fabs(m[0]) * tw), sh = std::trunc(std::fabs(m[3]) * th);
        if (!(sw >= 1 && sh >= 1)) return 0;
        if (sw > kMaxShapeSide || sh > kMaxShapeSide) return ERR_BITMAP;
        displayarrayinfo *display = CurrentDisplay();
        if (int32_t error =
                ScaleBitmaps(tile, nullptr, nullptr, 0, 0, nullptr, tw, th, static_cast<int32_t>(sw),
                             static_cast<int32_t>(sh), display ? display->smoothscale : 0, display, &scaled,
                             &unusedmask, &unusedalpha))
            return error;
        FreeMaskBitMap(unusedmask);
        FreeAlphaBitMap(unusedalpha);
        if (!scaled) return 0;
        tile = scaled, tw = static_cast<int32_t>(sw), th = static_cast<int32_t>(sh);
    }
    TileBitMap(bitmap, x, y, width, height, tile, style->texturex, style->texturey, tw, th, 0, 0);
    FreePixelBitMap(scaled);
    return 0;
}

int32_t InsertShapeLayer(vmstateinfo *vm, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                         const transforminfo *transform, const displayoptionsinfo *options,
                         bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, const shapeinfo *snapshot,
                         int32_t position, int32_t flags) {
    return InsertLayerWithData(vm, type, x, y, width, height, transform, options, bitmap, mask, alpha,
                               MakeShapeLayerData(snapshot, x, y), position, flags);
}

int32_t InsertLayerWithData(vmstateinfo *vm, int32_t type, int32_t x, int32_t y, int32_t width,
                            int32_t height, const transforminfo *transform, const displayoptionsinfo *options,
                            bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, void *typedata,
                            int32_t position, int32_t flags, const qvidinfo *id) {
    transforminfo T;
    displayoptionsinfo O;
    if (transform)
        T = *transform;
    else
        GetDefaultTransform(&T);
    if (options)
        O = *options;
    else
        GetDefaultDisplayOptions(&O);
    auto *item = typedata ? static_cast<layeriteminfo *>(AllocateMemory(sizeof(layeriteminfo), 1)) : nullptr;
    if (!item) {
        // The type data's owner frees it through the layer type; without an item it is plain memory.
        if (const layertypeinfo *ops = GetLayerType(type); ops && ops->freetypedata && typedata) {
            layeriteminfo temporary{};
            temporary.typedata = typedata;
            ops->freetypedata(vm, &temporary);
        }
        FreePixelBitMap(bitmap);
        FreeMaskBitMap(mask);
        FreeAlphaBitMap(alpha);
        return ERR_MEM;
    }
    item->typedata = typedata;
    item->x = x, item->y = y, item->basewidth = width, item->baseheight = height;
    // A BGPic selected in layer mode takes the layers drawn into it; otherwise the shown BGPic does.
    displayarrayinfo *display = CurrentDisplay();
    bgpicinfo *bgpic = display ? display->shownbgpic : nullptr;
    if (display && display->outputkind == OUTPUT_BGPIC) bgpic = CurrentOutput();
    const qvidinfo none{0, nullptr};
    return AddLayer(vm, bgpic, type, id ? id : &none, x, y, width, height, &T, &O, bitmap, mask, alpha, item,
                    position, flags);
}

void ShowShapeBitmaps(vmstateinfo *vm, displayoptionsinfo *options, bitmapinfo *pixels, bitmapinfo **mask,
                      bitmapinfo **alpha, int32_t x, int32_t y, int32_t width, int32_t height) {
    displayarrayinfo *display = CurrentDisplay();
    const bgpicinfo *output = CurrentOutput();
    if (!display || !output) return;
    ApplyInsertEffects(options, pixels, mask, alpha, width, height);
    if (display->outputkind == OUTPUT_BGPIC) {
        if (output == display->shownbgpic) AddDisplayDirtyRect(display, x, y, width, height);
        return;
    }
    if (display->outputkind == OUTPUT_DISPLAY && display->layerscaled && display->scaledwidth > 0 &&
        (display->scalex != 1 || display->scaley != 1))
        return;
    if (display->swdoublebuffer && !display->hwdoublebuffer)
        AddDisplayDirtyRect(display, x, y, width, height);
    bitmapinfo *target = display->outputkind == OUTPUT_DISPLAY ? nullptr : display->selectedbitmap;
    SafeBlt(vm, pixels, 0, 0, target, x, y, width, height, width, height, output->width, output->height,
            kBlitMode, *mask, *alpha, output->clipregion);
}

int32_t RenderShape(vmstateinfo *vm, shapeinfo *request, int32_t flags) {
    shapeinfo *r = request;
    transforminfo *t = r->transform;
    if ((flags & SHAPEF_REBUILD) && t) ComputeLayerMatrix(t, r->width, r->height);
    displayarrayinfo *display = CurrentDisplay();
    const bool measure = flags & SHAPEF_MEASURE;
    if (!measure && display && HasOutputSelection(display) && display->selection &&
        !display->selection->modified) {
        if (int32_t error = PrepareSelectedTarget(vm)) return error;
    }
    const double anchorx = t ? t->anchorx : 0, anchory = t ? t->anchory : 0;
    r->x = ResolveSpecialX(r->x, r->width, 0, anchorx);
    r->y = ResolveSpecialY(r->y, r->height, 0, anchory);

    drawstyleinfo style = *r->style;
    r->style = &style;
    const bool layers = display && display->layers;
    if (layers && !(flags & (SHAPEF_REBUILD | SHAPEF_REDRAW)) && r->options)
        MoveFormStyleToLayerOptions(&style, r->options, &r->colour);

    const transformmatrixinfo identity = {{1, 0, 0, 1}};
    transformmatrixinfo saved = identity;
    bool deferred = false;
    if (t && layers && !(flags & SHAPEF_REDRAW) && !IsIdentityMatrix(&t->matrix)) {
        deferred = true;
        saved = t->matrix;
        t->matrix = identity;
    } else if (t) {
        ScaleStyle(&style, t, layers);
    }

    shapeoutlineinfo outline{};
    int32_t error = LayOutShape(r, &outline);
    if (deferred) t->matrix = saved;
    if (error) return error;
    if (measure) {
        *static_cast<rectinfo *>(r->layer) = {r->drawx, r->drawy, r->totalwidth, r->totalheight};
        return 0;
    }
    const int32_t lw = style.linewidth;

    const int32_t T = static_cast<int32_t>(r->colour >> 24);
    r->colour &= 0xFFFFFF;
    shapebitmaps b;
    if (!deferred && !r->linebased && IsPlainBox(r) && !(flags & SHAPEF_REDRAW) && !layers) {
        const int32_t x = AnchoredPlace(r->drawx, r->width, anchorx);
        const int32_t y = AnchoredPlace(r->drawy, r->height, anchory);
        if (DrawPlainRectDirect(vm, r, T, x, y, &error)) return error;
    }
    if (!deferred) {
        if (r->linebased)
            error = DrawPolygonPath(vm, r, &outline, &b, T, lw);
        else if (IsPlainBox(r))
            error = DrawPlainRectPath(vm, r, &b, T);
        else
            error = DrawCoveragePath(vm, r, &b, T);
        if (error) return error;
    }

    if (flags & SHAPEF_REDRAW) return ReplaceShapeLayer(vm, r, &b, flags);
    if (layers) {
        const int32_t position = flags & SHAPEF_REBUILD ? r->insertpos : -1;
        // The layer keeps the colour with a transparency no layer option took, to draw it again with it.
        r->colour |= static_cast<uint32_t>(T) << 24;
        error =
            InsertShapeLayer(vm, r->type, r->drawx, r->drawy, r->totalwidth, r->totalheight, t, r->options,
                             b.pixels, b.mask, b.alpha, r, position, flags + ADDLAYER_CALLERDRAWS);
        r->colour &= 0xFFFFFF;
        if (error) {
            b.Release();
            return error;
        }
        if ((flags & (SHAPEF_REBUILD | SHAPEF_INSERTONLY)) || (r->options && r->options->needseffects) ||
            deferred) {
            b.Release();
            return 0;
        }
    }
    // With layers on the layer owns the bitmaps; the blit below only borrows them.
    struct releaser {
        shapebitmaps *b;
        bool on;
        ~releaser() {
            if (on) b->Release();
        }
    } borrow{&b, layers};
    const int32_t x = AnchoredPlace(r->drawx, r->width, anchorx);
    const int32_t y = AnchoredPlace(r->drawy, r->height, anchory);
    ShowShapeBitmaps(vm, r->options, b.pixels, &b.mask, &b.alpha, x, y, r->totalwidth, r->totalheight);
    return 0;
}

int32_t DrawBoxBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t width, int32_t height) {
    if (!ShapePointBuffers[0] || width <= 0 || height <= 0 || layer->border.size <= 0) return 0;
    transforminfo T = LayerBorderTransform(layer, item);
    drawstyleinfo style = *GetDrawStyle();
    // Anti-aliased as a turned picture is drawn: the outline moves 2 pixels in, which the layer code counts.
    style.fillstyle = FILLCOLOR, style.formstyle = FORMSTYLE_EDGE | FORMSTYLE_ANTIALIAS;
    style.bordersize = layer->border.size, style.bordercolor = layer->border.color & 0xFFFFFF;
    shapeinfo r{};
    r.type = SHAPE_BOX, r.linebased = 1;
    r.width = width, r.height = height;
    r.start = 0, r.end = 360, r.clockwise = 1;
    r.colour = style.bordercolor;
    r.style = &style, r.transform = &T;
    shapeoutlineinfo outline{};
    int32_t error = 0;
    BuildShapeOutline(&r, &outline, &error);
    if (error || r.totalwidth > kMaxShapeSide - 5 || r.totalheight > kMaxShapeSide - 5) return 0;
    r.totalwidth += 5, r.totalheight += 5;
    shapebitmaps b;
    if (DrawPolygonPath(vm, &r, &outline, &b, 0, 1)) return 0;
    item->borderbitmap = b.pixels, item->bordermask = b.mask, item->borderalpha = b.alpha;
    b.Release();
    item->borderx = r.shapex, item->bordery = r.shapey;
    item->borderwidth = r.totalwidth, item->borderheight = r.totalheight;
    return 1;
}

namespace {

// The width a border of the given size has around a width x height box under the matrix, measured on the
// box's left side.
int32_t TransformedBorderSize(const transformmatrixinfo *matrix, int32_t width, int32_t height,
                              int32_t size) {
    int32_t outer = 0, inner = 0;
    GetTransformedBounds(0, 0, width + 2 * size, height + 2 * size, matrix, &outer, 0.5, 0.5, nullptr,
                         nullptr, nullptr);
    GetTransformedBounds(size, size, width, height, matrix, &inner, 0.5, 0.5, nullptr, nullptr, nullptr);
    return inner - outer;
}

}  // namespace

int32_t DrawShapeBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, const shapeinfo *shape) {
    const int32_t size = layer->border.size;
    if (!ShapePointBuffers[0] || size <= 0 || shape->width <= 0 || shape->height <= 0) return 0;
    if (size > kMaxShapeSide / 2) return 0;
    transforminfo T = LayerBorderTransform(layer, item);
    const uint32_t colour = layer->border.color & 0xFFFFFF;

    // Where the item's picture lies for a shape at (0, 0): its redraw lays it out so.
    drawstyleinfo pictured = *shape->style;
    ScaleStyle(&pictured, &T, true);
    shapeinfo picture = *shape;
    picture.x = picture.y = 0;
    picture.style = &pictured, picture.transform = &T;
    picture.linebased = LineBased(&picture);
    shapeoutlineinfo unused{};
    if (LayOutShape(&picture, &unused)) return 0;

    // A filled shape's border is its edge outline of the border size; an unfilled shape's is its outline
    // drawn twice the border size wide, as wide as the turn makes it.
    drawstyleinfo style = *shape->style;
    const bool filled = style.fillstyle != FILLNONE;
    style.formstyle &= FORMSTYLE_ANTIALIAS;
    style.linewidth = 1;
    if (filled) {
        style.fillstyle = FILLCOLOR;
        style.formstyle |= FORMSTYLE_EDGE;
        style.bordersize = size, style.bordercolor = colour;
    } else {
        style.linewidth =
            std::max(2, TransformedBorderSize(&T.matrix, shape->width, shape->height, 2 * size));
    }
    shapeinfo r = *shape;
    r.x = r.y = 0;
    r.colour = colour;
    r.style = &style, r.transform = &T;
    // The plain rectangle is a polygon here: the border is never drawn straight onto a target.
    r.linebased = IsPlainBox(&r) ? 1 : LineBased(&r);
    shapeoutlineinfo outline{};
    if (LayOutShape(&r, &outline)) return 0;
    shapebitmaps b;
    const int32_t error = r.linebased ? DrawPolygonPath(vm, &r, &outline, &b, 0, style.linewidth)
                                      : DrawCoveragePath(vm, &r, &b, 0);
    if (error) return 0;
    item->borderbitmap = b.pixels, item->bordermask = b.mask, item->borderalpha = b.alpha;
    b.Release();
    item->borderx = picture.drawx - r.drawx, item->bordery = picture.drawy - r.drawy;
    item->borderwidth = r.totalwidth, item->borderheight = r.totalheight;
    return 1;
}

namespace {

shapeinfo BaseRequest(int32_t type, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                      int32_t y, uint32_t colour, transforminfo *transform, displayoptionsinfo *options,
                      int32_t flags) {
    shapeinfo r{};
    r.type = type, r.x = x, r.y = y, r.colour = colour;
    r.style = style, r.transform = transform, r.options = options;
    r.start = 0, r.end = 360, r.clockwise = 1;
    if (flags & (SHAPEF_REDRAW | SHAPEF_MEASURE)) r.layer = layer, r.layeritem = layeritem;
    if (flags & SHAPEF_REBUILD) r.insertpos = static_cast<int32_t>(reinterpret_cast<intptr_t>(layer));
    return r;
}

// Ellipses, circles and arcs: size from the radii, refused past what a bitmap holds.
int32_t EllipseSize(int32_t xradius, int32_t yradius, int32_t *width, int32_t *height) {
    const int64_t w = 2 * int64_t{xradius} + 1, h = 2 * int64_t{yradius} + 1;
    if (w > kMaxShapeSide || h > kMaxShapeSide) return ERR_BITMAP;
    *width = static_cast<int32_t>(w), *height = static_cast<int32_t>(h);
    return 0;
}

}  // namespace

int32_t DrawBoxShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                     int32_t y, int32_t width, int32_t height, uint32_t colour, int32_t *levels,
                     transforminfo *transform, displayoptionsinfo *options, int32_t flags) {
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    if (width > kMaxShapeSide || height > kMaxShapeSide) return ERR_BITMAP;
    ClampCornerLevels(levels);
    shapeinfo r = BaseRequest(SHAPE_BOX, layer, layeritem, style, x, y, colour, transform, options, flags);
    r.width = width, r.height = height;
    std::memcpy(r.levels, levels, sizeof r.levels);
    r.linebased = LineBased(&r);
    return RenderShape(vm, &r, flags);
}

int32_t DrawEllipseShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t type,
                         int32_t x, int32_t y, int32_t xradius, int32_t yradius, uint32_t colour,
                         transforminfo *transform, displayoptionsinfo *options, int32_t flags) {
    if (xradius <= 0 || yradius <= 0) return ERR_WRONGUSAGE;
    shapeinfo r = BaseRequest(type, layer, layeritem, style, x, y, colour, transform, options, flags);
    if (int32_t error = EllipseSize(xradius, yradius, &r.width, &r.height)) return error;
    r.xradius = xradius, r.yradius = yradius;
    r.linebased = LineBased(&r);
    return RenderShape(vm, &r, flags);
}

int32_t DrawArcShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                     int32_t y, int32_t xradius, int32_t yradius, int32_t start, int32_t end, uint32_t colour,
                     int32_t clockwise, transforminfo *transform, displayoptionsinfo *options,
                     int32_t flags) {
    if (xradius <= 0 || yradius <= 0 || start < 0 || end < 0) return ERR_WRONGUSAGE;
    if (start == end) return 0;
    shapeinfo r = BaseRequest(SHAPE_ARC, layer, layeritem, style, x, y, colour, transform, options, flags);
    if (int32_t error = EllipseSize(xradius, yradius, &r.width, &r.height)) return error;
    r.xradius = xradius, r.yradius = yradius;
    r.start = start, r.end = end, r.clockwise = clockwise;
    r.linebased = LineBased(&r);
    return RenderShape(vm, &r, flags);
}

int32_t DrawPolygonShape(vmstateinfo *vm, void *layer, int32_t layeritem, drawstyleinfo *style, int32_t x,
                         int32_t y, int32_t width, int32_t height, double *points, int32_t count,
                         uint32_t colour, transforminfo *transform, displayoptionsinfo *options,
                         int32_t flags) {
    shapeinfo r =
        BaseRequest(SHAPE_POLYGON, layer, layeritem, style, x, y, colour, transform, options, flags);
    r.linebased = LineBased(&r);
    r.width = width, r.height = height;
    r.points = points, r.count = count;
    return RenderShape(vm, &r, flags);
}

}  // namespace qv
