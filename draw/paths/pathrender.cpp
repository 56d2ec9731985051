// The path renderer and the engine-call wrappers.
#include "draw/paths/pathrender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/adapterdispatch.h"
#include "draw/fonts/inbuiltfont.h"
#include "draw/shapes/polygonraster.h"
#include "draw/shapes/shapeoutline.h"
#include "draw/shapes/shaperender.h"
#include "draw/text/textsettings.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/vectorengine.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "images/outputselect.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "records/display.h"
#include "records/fontinfo.h"

namespace qv {

// This pointer names the built-in engine outright, while a path item marks it with null;
// EngineOrInbuilt accepts both.
plugininfo *CurrentVectorEngine = &InbuiltVectorEngine;
int32_t ForcePathUseFlag = 0;

namespace {

// The longest side of a picture in pixels. A longer picture is refused with ERR_BITMAP, while the
// plane of the fill is cut to this size.
constexpr int64_t kMaxPathSide = 32767;
constexpr int32_t kForeignCall = 2;

// The functions of such an engine are not called here: its extents stay zero, drawing reports
// failure and no font handle is made.
bool IsForeign(const plugininfo *engine) {
    return engine->convention == kForeignCall;
}

// Bit 0 of the engine's vector flags: the drawing origin comes in the second pair alone.
bool InbuiltConvention(const plugininfo *engine) {
    return GetPluginCapabilityFlags(engine, PLUGINCAPS_VECTOR) & 1;
}

struct extents {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // An exact comparison, meant for the zeros that remain when an engine reports nothing.
    bool Zero() const { return x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0; }
};

extents Extents(plugininfo *engine, const pathiteminfo *item, int32_t fill, int32_t width,
                const double *matrix = nullptr, double tx = 0, double ty = 0) {
    extents e;
    GetEnginePathExtents(engine, item->stream, &item->style, fill, width, matrix, tx, ty, &e.x1, &e.y1, &e.x2,
                         &e.y2);
    return e;
}

// Width and height of extents in the built-in convention (whole pixels covering them), or the rounded
// distances for other engines; 64 bits, so that huge extents fail cleanly.
void SizeOf(const extents &e, bool inbuilt, int64_t *w, int64_t *h) {
    auto span = [inbuilt](double lo, double hi) -> int64_t {
        // From 1.2 to 4.5 the built-in convention gives 5 - 1 = 4 pixels, other engines the
        // rounded distance 3.3, so 3.
        const double v = inbuilt ? std::ceil(hi) - std::floor(lo) : std::nearbyint(std::fabs(hi - lo));
        // Written as a negated test so that NaN, as well as a negative span, gives 0.
        if (!(v >= 0)) return 0;
        // Casting a huge double to an integer is undefined, so a big span becomes 2^40, which
        // still fails the check against kMaxPathSide.
        return v > 1e12 ? int64_t{1} << 40 : static_cast<int64_t>(v);
    };
    *w = span(e.x1, e.x2), *h = span(e.y1, e.y2);
}

// Rounds towards zero, so 3.7 gives 3 and -3.7 gives -3. Values out of range stop at the nearest
// limit, and NaN gives INT32_MIN.
int32_t Trunc(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(std::trunc(v));
}

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The bitmaps of one render; freed unless handed on.
struct pathbitmaps {
    bitmapinfo *pixels = nullptr, *alpha = nullptr, *fillplane = nullptr, *edgeplane = nullptr,
               *source = nullptr;
    ~pathbitmaps() {
        FreePixelBitMap(pixels);
        FreeAlphaBitMap(alpha);
        FreeAlphaBitMap(fillplane);
        FreeAlphaBitMap(edgeplane);
        FreePixelBitMap(source);
    }
    // Called once the two picture bitmaps belong to someone else. The working planes stay and are
    // still freed by the destructor, as is everything when RenderPath returns early with an error.
    void Release() { pixels = nullptr, alpha = nullptr; }
};

// With layers on the layer draws edge, shadow and the colour's transparency itself.
void MoveEffectsToOptions(drawstyleinfo *style, displayoptionsinfo *options, uint32_t *colour) {
    drawstyleinfo probe = *style;
    probe.fillstyle = FILLCOLOR;  // keeps the outline's width in the path
    MoveFormStyleToLayerOptions(&probe, options, colour);
    // Only the form flags go back to the caller. The fill style set for the probe must not, or a
    // bare outline would turn into a filled path.
    style->formstyle = probe.formstyle;
}

// The fill source of a gradient or texture over width x height.
int32_t FillSource(vmstateinfo *vm, bitmapinfo *target, const drawstyleinfo *style, const transforminfo *T,
                   int32_t width, int32_t height, uint32_t colour) {
    // Only a texture can fail. Any other style, including a bare outline, ends in the flat colour
    // without its top byte, since the transparency goes into the alpha plane.
    if (style->fillstyle == FILLTEXTURE) return FillShapeTexture(vm, target, 0, 0, width, height, style, T);
    if (style->fillstyle == FILLGRADIENT)
        DrawGradient(target, 0, 0, width, height, &style->gradient);
    else
        FillBitMapRect(target, 0, 0, width, height, colour & 0xFFFFFF);
    return 0;
}

// The stream's Text commands, each with the offset of its handle.
template <typename F>
int32_t ForEachText(uint8_t *stream, size_t length, F f) {
    pathcommandinfo c;
    // Each command gives its own size, which leads to the next; the walk ends where
    // ReadPathCommand refuses. The handle follows the four bytes of the command code, and f may
    // overwrite it because it has already been read.
    for (size_t at = 0; ReadPathCommand(stream, length, at, &c); at += c.size)
        if (c.code == PATHCMD_TEXT)
            if (int32_t error = f(stream + at + 4, c.fonthandle)) return error;
    return 0;
}

// Bytes up to and with the stream's terminator, within capacity.
size_t StreamBytes(const uint8_t *stream, int32_t capacity) {
    // Fewer than four bytes cannot hold even a command code.
    if (!stream || capacity < 4) return 0;
    pathcommandinfo c;
    size_t at = 0;
    while (ReadPathCommand(stream, static_cast<size_t>(capacity), at, &c))
        at += c.size;
    return at;
}

}  // namespace

plugininfo *EngineOrInbuilt(plugininfo *engine) {
    return engine ? engine : &InbuiltVectorEngine;
}

// Null does not count as built-in here, so callers with an item's engine test for null first or
// resolve it with EngineOrInbuilt.
int32_t IsInbuiltVectorEngine(const plugininfo *engine) {
    return engine == &InbuiltVectorEngine ? 1 : 0;
}

int32_t ReadyVectorEngine(plugininfo *engine) {
    // Only the built-in engine needs FreeType; for any other one this succeeds at once.
    return EngineOrInbuilt(engine) == &InbuiltVectorEngine ? ReadyFreeType() : 0;
}

// The result borrows the dash array, so the style must outlive it. Antialiasing comes from the
// form flags of the draw style, the rest from the vector style.
enginestyleinfo MakeEngineStyle(const pathstyleinfo *style) {
    enginestyleinfo e{};
    e.join = style->vector.linejoin;
    e.cap = style->vector.linecap;
    e.fillrule = style->vector.fillrule;
    e.antialias = style->draw.formstyle & FORMSTYLE_ANTIALIAS ? 1 : 0;
    e.dashoffset = style->vector.dashoffset;
    e.dashes = style->vector.dashes;
    e.numdashes = style->vector.numdashes;
    e.miterlimit = style->vector.miterlimit;
    return e;
}

void GetEnginePathExtents(plugininfo *engine, const uint8_t *stream, const pathstyleinfo *style, int32_t fill,
                          int32_t width, const double *matrix, double tx, double ty, double *x1, double *y1,
                          double *x2, double *y2) {
    const enginestyleinfo es = MakeEngineStyle(style);
    static const double identity[4] = {1, 0, 0, 1};
    // Starts as zeros and stays so without a stream or a usable engine function. Callers then see
    // an empty box, which RenderPath reports as ERR_EMPTYPATH.
    pathextentsinfo r{};
    r.stream = const_cast<uint8_t *>(stream);
    r.style = &es;
    r.fill = fill, r.width = width, r.tx = tx, r.ty = ty;
    r.matrix = matrix ? matrix : identity;
    engine = EngineOrInbuilt(engine);
    if (stream && !IsForeign(engine) && VectorEngineFuncs(engine)->GetPathExtents)
        VectorEngineFuncs(engine)->GetPathExtents(&r);
    *x1 = r.minx, *y1 = r.miny, *x2 = r.maxx, *y2 = r.maxy;
}

// Returns 0 on failure, unlike the functions here that return an error code with 0 for success.
// The pairs a, b and c, d are origins whose meaning depends on the engine's convention.
int32_t DrawEnginePath(const pathiteminfo *item, int32_t fill, int32_t strokewidth, const double *matrix,
                       bitmapinfo *alpha, int32_t width, double a, double b, double c, double d,
                       int32_t height) {
    plugininfo *engine = EngineOrInbuilt(item->engine);
    if (IsForeign(engine) || !VectorEngineFuncs(engine)->DrawPath) return 0;
    static const double identity[4] = {1, 0, 0, 1};
    const enginestyleinfo es = MakeEngineStyle(&item->style);
    const planeinfo p = GetPlane(alpha);
    drawpathinfo r{};
    r.stream = item->stream;
    r.style = &es;
    r.fill = fill, r.width = strokewidth;
    r.buffer = p.pixels, r.modulo = p.bytesperrow;
    r.drawwidth = width, r.drawheight = height;
    // The built-in convention takes a, b in the second pair and ignores c, d; the first pair stays
    // zero.
    if (InbuiltConvention(engine))
        r.origin2x = a, r.origin2y = b;
    else
        r.origin1x = a, r.origin1y = b, r.origin2x = c, r.origin2y = d;
    r.matrix = matrix ? matrix : identity;
    return VectorEngineFuncs(engine)->DrawPath(&r);
}

int32_t GetVectorFontHandle(fontinfo *font, plugininfo *engine, void **handle) {
    // The cache is a list on the font with one node per engine. Walking the links themselves
    // leaves link at the empty end of the list, where a new node can be hung without a special
    // case for the first.
    auto **link = reinterpret_cast<fontpathcacheinfo **>(&font->pathcache);
    for (; *link; link = &(*link)->next)
        if ((*link)->engine == engine) {
            *handle = (*link)->handle;
            return 0;
        }
    auto *node = static_cast<fontpathcacheinfo *>(AllocateMemory(sizeof(fontpathcacheinfo), 1));
    if (!node) return ERR_MEM;
    node->engine = engine;
    // A vector handle can only be made from the face of a built-in font; other kinds end in
    // ERR_VFONT.
    FT_Face face = font->kind == FONTKIND_INBUILT ? GetInbuiltFontFace(font) : nullptr;
    if (!IsForeign(engine) && VectorEngineFuncs(engine)->CreateVectorFont && face)
        node->handle = VectorEngineFuncs(engine)->CreateVectorFont(face);
    // The node was allocated zeroed, so a null handle covers both a call that was skipped and one
    // that failed. Nothing is cached then, and the next call tries again.
    if (!node->handle) {
        FreeMemory(node);
        return ERR_VFONT;
    }
    *link = node;
    *handle = node->handle;
    return 0;
}

int32_t PrepareTextHandles(uint8_t *stream, size_t length, plugininfo *engine) {
    return ForEachText(stream, length, [engine](uint8_t *slot, uint64_t stored) -> int32_t {
        // The stored handle may belong to another engine. It serves to find the font, whose handle
        // for the present engine then replaces it in the caller's stream.
        fontinfo *font = FindFontByPathCache(reinterpret_cast<void *>(static_cast<uintptr_t>(stored)));
        if (!font) return ERR_VFONT;
        void *handle = nullptr;
        if (int32_t error = GetVectorFontHandle(font, engine, &handle)) return error;
        const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
        // Commands lie at any byte offset, so the slot may not be aligned for a direct 64-bit
        // store.
        std::memcpy(slot, &value, sizeof value);
        return 0;
    });
}

// Measures the path, places it, turns it if needed, makes room for a shadow and then draws. The
// result goes one of four ways: only a rectangle for measure, bitmaps for request, new graphics
// for an existing layer with PATHF_REDRAW, or else a layer or a direct drawing on the display. The
// caller's item is changed on the way: its font handles, place and size are written.
int32_t RenderPath(vmstateinfo *vm, int32_t layerref, qvLayer *layer, int32_t x, int32_t y,
                   pathiteminfo *item, transforminfo *T, displayoptionsinfo *O, int32_t flags,
                   pathrenderresultinfo *request, int optionsarg, rectinfo *measure) {
    plugininfo *engine = EngineOrInbuilt(item->engine);
    const size_t length = StreamBytes(item->stream, item->capacity);
    // Four bytes are just the terminator, with nothing to draw.
    if (length <= 4) return ERR_EMPTYPATH;
    if (int32_t error = ReadyVectorEngine(engine)) return error;
    // Must come before any extents are asked for, as the engine needs its own font handles to
    // measure text.
    if (int32_t error = PrepareTextHandles(item->stream, length, engine)) return error;

    displayarrayinfo *display = CurrentDisplay();
    transforminfo localT;
    displayoptionsinfo localO;
    if (!T) GetDefaultTransform(&localT), T = &localT;
    if (!O) GetDefaultDisplayOptions(&localO), O = &localO;
    // Measuring and requests leave the selected output alone; only real drawing prepares it, and
    // only while it is not yet marked as modified.
    if (!request && !measure && display && HasOutputSelection(display) && display->selection &&
        !display->selection->modified) {
        if (int32_t error = PrepareSelectedTarget(vm)) return error;
    }
    // A request counts as drawing without layers, so edge, shadow and turn all go into its
    // bitmaps.
    const bool layers = !request && display && display->layers;
    // A layer's own item keeps the effects that the options took over when it was made.
    const bool keepeffects = measure || (flags & (PATHF_REBUILD | PATHF_REDRAW));
    drawstyleinfo style = item->style.draw;
    uint32_t colour = item->colour;
    displayoptionsinfo moved{};
    if (layers && !keepeffects) MoveEffectsToOptions(&style, &moved, &colour);
    // A shallow copy that shares the stream and dashes with the item and must not be freed. It
    // lets the style change for this drawing without touching the caller's.
    pathiteminfo drawn = *item;
    drawn.style.draw = style;

    // What is drawn: the filled area, or the outline (the edge when edged).
    const bool filled = style.fillstyle != FILLNONE;
    const bool edged = filled && (style.formstyle & FORMSTYLE_EDGE);
    const bool plain = filled && !edged;
    const bool shadow = filled && (style.formstyle & FORMSTYLE_SHADOW);
    // A stroke lies half inside the path, and the fill covers that half. A border of 3 is
    // therefore stroked 6 wide to show 3 outside.
    const int32_t W = edged ? 2 * style.bordersize : style.linewidth;
    const int32_t mainfill = plain ? 1 : 0;
    const bool inbuilt = InbuiltConvention(engine);

    // The box of the whole picture, before any shadow. The box of the filled area inside it
    // follows and is the same one for a plain fill.
    const extents e1 = Extents(engine, &drawn, mainfill, W);
    extents e2 = e1;
    if (!plain) {
        if (inbuilt) {
            e2 = Extents(engine, &drawn, 1, 1);
        } else {
            // For these engines the fill is measured with the picture's corner as origin, so its
            // box is already relative to the picture. If the engine reports nothing for the fill,
            // an outline of width 1 stands in.
            e2 = Extents(engine, &drawn, 1, 1, nullptr, -e1.x1, -e1.y1);
            if (e2.Zero()) e2 = Extents(engine, &drawn, 0, 1, nullptr, -e1.x1, -e1.y1);
        }
    }
    int64_t w64, h64, fw64, fh64;
    SizeOf(e1, inbuilt, &w64, &h64);
    SizeOf(e2, inbuilt, &fw64, &fh64);
    if (w64 <= 0 || h64 <= 0) return ERR_EMPTYPATH;
    // Checked in 64 bits, before the sizes are cut to 32.
    if (w64 > kMaxPathSide || h64 > kMaxPathSide) return ERR_BITMAP;
    int32_t width = static_cast<int32_t>(w64), height = static_cast<int32_t>(h64);
    // A fill of no area still gets a plane, an empty one.
    int32_t fw = static_cast<int32_t>(std::clamp<int64_t>(fw64, 1, kMaxPathSide)),
            fh = static_cast<int32_t>(std::clamp<int64_t>(fh64, 1, kMaxPathSide));
    // Where the fill plane lies in the picture. In the built-in convention a picture from 10 and a
    // fill from 12.5 give 2; for other engines the box is relative already, and subtracting again
    // would count the corner twice.
    int32_t fx = plain ? 0 : Trunc(inbuilt ? e2.x1 - e1.x1 : e2.x1);
    int32_t fy = plain ? 0 : Trunc(inbuilt ? e2.y1 - e1.y1 : e2.y1);

    // Read only now because the options need the picture's size, and before the anchors are used
    // because the table can change them.
    if (!request && optionsarg > 0) {
        // The options' metamethods run script code; the display is drawn on after it.
        ObjectHold displayhold(vm, display);
        if (int32_t error =
                ReadDisplayOptions(vm, optionsarg, width, height, width, height, 0, T, O, DISPOPT_DEFAULTS))
            return error;
    }
    if (layers && !keepeffects) {
        // The style's effects win over those from the options table, but only where the style has
        // them.
        if (moved.border) O->border = 1, O->bordercolor = moved.bordercolor, O->bordersize = moved.bordersize;
        if (moved.shadow.shadow) O->shadow = moved.shadow;
        if (moved.transparency) O->transparency = moved.transparency;
        O->needseffects |= moved.needseffects;
    }
    if (flags & PATHF_REBUILD) ComputeLayerMatrix(T, width, height);
    // Special positions depend on the size and on the anchor, so they can be resolved only after
    // both are settled.
    x = ResolveSpecialX(x, width, 0, T->anchorx);
    y = ResolveSpecialY(y, height, 0, T->anchory);
    item->x = x, item->y = y, item->width = width, item->height = height;
    // The anchor shift at the end is taken from the size before turning, which width and height
    // are about to lose.
    const int32_t unturnedwidth = width, unturnedheight = height;

    // Placement: untransformed, the picture starts at the extents' lower corner.
    int64_t left = int64_t{x} + Trunc(e1.x1), top = int64_t{y} + Trunc(e1.y1);
    double a = e1.x1, b = e1.y1, c = e1.x1, d = e1.y1;  // origin pairs of the main drawing
    double fa = e2.x1, fb = e2.y1, fc = e2.x1, fd = e2.y1;
    // Engines of the other convention get a zero first pair as long as nothing is turned; the
    // pivot goes there when it is.
    if (!inbuilt) a = b = 0, fa = fb = 0, fc = fd = 0;
    const double *matrix = nullptr;
    double pivotx = 0, pivoty = 0;
    // With layers on, the layer applies the matrix itself and the picture stays unturned, except
    // when an existing layer is redrawn. A request has no layer to do it, so it is turned here.
    const bool turn = !IsIdentityMatrix(&T->matrix) && (request || !layers || (flags & PATHF_REDRAW));
    if (turn) {
        matrix = T->matrix.m;
        const extents &pe = plain || (request && request->pivotfromoutline) ? e1 : e2;
        // The anchor picks the pivot within the box: from 10 to 30 with anchor 0.5 it is 10 + 0.5
        // * 20 = 20.
        const double px = pe.x1 + T->anchorx * (pe.x2 - pe.x1), py = pe.y1 + T->anchory * (pe.y2 - pe.y1);
        // Measured again with the pivot moved to the origin, so the new box is relative to the
        // pivot and usually starts at negative values.
        const extents t = Extents(engine, &drawn, mainfill, W, matrix, -px, -py);
        const extents f = plain ? t : Extents(engine, &drawn, 1, 1, matrix, -px, -py);
        // Once turned, the size is in whole covering pixels for every engine, whatever its
        // convention.
        SizeOf(t, true, &w64, &h64);
        SizeOf(f, true, &fw64, &fh64);
        // A picture turned flat still gets one pixel, whereas an unturned one without area was
        // refused above.
        w64 = std::max<int64_t>(w64, 1), h64 = std::max<int64_t>(h64, 1);
        if (w64 > kMaxPathSide || h64 > kMaxPathSide) return ERR_BITMAP;
        width = static_cast<int32_t>(w64), height = static_cast<int32_t>(h64);
        fw = static_cast<int32_t>(std::clamp<int64_t>(fw64, 1, kMaxPathSide));
        fh = static_cast<int32_t>(std::clamp<int64_t>(fh64, 1, kMaxPathSide));
        // Both boxes are relative to the pivot here, so the difference is right for every engine.
        fx = plain ? 0 : Trunc(f.x1 - t.x1), fy = plain ? 0 : Trunc(f.y1 - t.y1);
        // Adding the pivot leads back to the path's coordinates: pivot 20 and a box from -14.5 put
        // the picture 5 pixels right of x.
        left = int64_t{x} + Trunc(px + t.x1), top = int64_t{y} + Trunc(py + t.y1);
        a = px, b = py, c = t.x1, d = t.y1;
        pivotx = px, pivoty = py;
        fa = px, fb = py, fc = f.x1, fd = f.y1;
        if (request)
            request->cornerx = t.x1, request->cornery = t.y1, request->pivotx = px, request->pivoty = py;
    }
    // At scalex 1.5 with offsetx 4 and pivotx 20 the picture moves 0.5 * 24 = 12 pixels to the
    // right. The pivot is 0 when nothing was turned.
    if ((flags & PATHF_DISPLAYSCALE) && display && display->layerscaled) {
        // The layer's place comes scaled, but the drawing position's offset from it and the pivot are the
        // path's own pixels: at the display's scale they lie that much further out.
        left += Trunc(std::nearbyint((display->scalex - 1) * (item->offsetx + pivotx)));
        top += Trunc(std::nearbyint((display->scaley - 1) * (item->offsety + pivoty)));
    }

    int32_t west = 0, north = 0, east = 0, south = 0;
    // The edge plane needs the size without the shadow, which is about to be added.
    const int32_t picturewidth = width, pictureheight = height;
    if (shadow) {
        GetShadowOffsets(style.shadowsize, style.shadowdir, &west, &north, &east, &south);
        AddShadowOffset(style.shadowdir, style.shadowsize, &width, &height);
        // The picture grows to the west and north, so its corner moves back by as much and the
        // shape itself stays in place.
        left -= west, top -= north;
    }

    // Nothing has been allocated yet. The rectangle includes the shadow's room.
    if (measure) {
        *measure = {Clamp32(left), Clamp32(top), width, height};
        return 0;
    }
    pathbitmaps bm;
    bm.pixels = AllocPixelBitMap(width, height, 0, nullptr);
    if (!bm.pixels) return ERR_BITMAP;
    bm.alpha = AllocAlphaBitMap(width, height, 1, nullptr, 0);
    if (!bm.alpha) return ERR_ALLOCALPHA;
    // 0 is opaque and 255 invisible: with 0x80 in the top byte the alpha is scaled by 255 - 128 =
    // 127.
    const int32_t transparency = static_cast<int32_t>(colour >> 24);
    // Uses the same fill and width arguments as the measuring of the fill box, so the drawing fits
    // the plane made from it.
    auto drawfill = [&](bitmapinfo *plane) {
        return DrawEnginePath(&drawn, 1, 1, matrix, plane, fw, fa, fb, fc, fd, fh);
    };
    if (!edged && !shadow) {
        // The colour, gradient or texture covers the whole rectangle; the path's shape comes from
        // the alpha plane alone.
        if (int32_t error = FillSource(vm, bm.pixels, &style, T, width, height, colour)) return error;
        if (!DrawEnginePath(&drawn, mainfill, W, matrix, bm.alpha, width, a, b, c, d, height))
            return ERR_DRAWPATH;
        // A bare outline gets its inside covered too, unless the request asks for the outline
        // only.
        if (request && !request->outlineonly && !plain) {
            bm.fillplane = AllocAlphaBitMap(fw, fh, 1, nullptr, 0);
            if (!bm.fillplane) return ERR_ALLOCALPHA;
            if (!drawfill(bm.fillplane)) return ERR_DRAWPATH;
            CopyAlphaRectClipped(bm.fillplane, 0, 0, bm.alpha, fx, fy, fw, fh, fw, fh, width, height,
                                 ALPHACOMBINE_FULL, 0);
        }
        // Comes after the outline and the fill have been joined, so both fade together.
        if (transparency) {
            const planeinfo p = GetPlane(bm.alpha);
            ScaleAlphaPlane(bm.alpha, bm.alpha, p.height, 255 - transparency);
        }
    } else {
        bm.fillplane = AllocAlphaBitMap(fw, fh, 1, nullptr, 0);
        if (!bm.fillplane) return ERR_ALLOCALPHA;
        if (!drawfill(bm.fillplane)) return ERR_DRAWPATH;
        if (edged) {
            bm.edgeplane = AllocAlphaBitMap(picturewidth, pictureheight, 1, nullptr, 0);
            if (!bm.edgeplane) return ERR_ALLOCALPHA;
            if (!DrawEnginePath(&drawn, 0, W, matrix, bm.edgeplane, picturewidth, a, b, c, d, pictureheight))
                return ERR_DRAWPATH;
            // The fill joins the edge plane, so that plane covers the outline and the inside
            // together and no gap can show between them.
            CopyAlphaRectClipped(bm.fillplane, 0, 0, bm.edgeplane, fx, fy, fw, fh, fw, fh, picturewidth,
                                 pictureheight, ALPHACOMBINE_FULL, 0);
        }
        if (style.fillstyle == FILLGRADIENT || style.fillstyle == FILLTEXTURE) {
            // Sized to the fill area, so that a gradient or texture runs over the shape and not
            // over its edge or shadow.
            bm.source = AllocPixelBitMap(fw, fh, 0, nullptr);
            if (!bm.source) return ERR_BITMAP;
            if (int32_t error = FillSource(vm, bm.source, &style, T, fw, fh, colour)) return error;
        }
        composeinfo k{};
        k.shape = bm.fillplane, k.edge = bm.edgeplane, k.pixels = bm.pixels, k.alpha = bm.alpha;
        k.shadow = shadow, k.edgeon = edged;
        k.west = west, k.north = north, k.east = east, k.south = south;
        // The shape moves by the shadow's room and by its own place in the picture: west 4 and fx
        // 3 give 7.
        k.shapex = west + fx, k.shapey = north + fy;
        k.edgewidth = picturewidth, k.edgeheight = pictureheight, k.shapewidth = fw, k.shapeheight = fh;
        k.totalwidth = width, k.totalheight = height;
        // Each colour is split into its lower 24 bits and the transparency in its top byte, which
        // go to the composer separately.
        k.colour = colour & 0xFFFFFF;
        k.shadowcolour = style.shadowcolor & 0xFFFFFF,
        k.shadowtransparency = Clamp32(style.shadowcolor >> 24);
        k.edgecolour = style.bordercolor & 0xFFFFFF, k.edgetransparency = Clamp32(style.bordercolor >> 24);
        k.transparency = transparency;
        k.fillbitmap = bm.source;
        ComposeShapeBitmaps(&k);
    }

    const int32_t px = Clamp32(left), py = Clamp32(top);
    // The requester takes over both bitmaps. The offsets lead from the resolved drawing position
    // to the picture's corner.
    if (request) {
        request->bitmap = bm.pixels, request->mask = nullptr, request->alpha = bm.alpha;
        request->xoffset = Clamp32(left - x), request->yoffset = Clamp32(top - y);
        request->width = width, request->height = height;
        bm.Release();
        return 0;
    }
    if (flags & PATHF_REDRAW) {
        if (!layer) return ERR_WRONGUSAGE;
        // The layer takes the new bitmaps over, so they are released here.
        ReplaceLayerGraphics(vm, layer, px, py, width, height, bm.pixels, nullptr, bm.alpha, flags);
        bm.Release();
        return 0;
    }
    // The anchor shift applies only to showing the picture: 100 wide with anchorx 0.5 shows it 50
    // pixels further left.
    const int32_t ax = Trunc(unturnedwidth * T->anchorx), ay = Trunc(unturnedheight * T->anchory);
    bitmapinfo *mask = nullptr;
    if (layers) {
        // The layer gets a copy of its own, and the item stays the caller's.
        pathiteminfo *copy = CopyPathItem(item);
        if (!copy) return ERR_MEM;
        // The layer draws the path again with the effects the options took over.
        copy->style.draw = style, copy->colour = colour;
        // Stores the way from the picture's corner back to the drawing position, which
        // RecreatePath adds again. With x 100 and px 107 it is -7.
        copy->offsetx = x - px, copy->offsety = y - py;
        // A rebuilt layer goes back to its old position; -1 is passed for a path that is not a
        // rebuild.
        const int32_t position = flags & PATHF_REBUILD ? layerref : -1;
        bitmapinfo *pixels = bm.pixels, *alpha = bm.alpha;
        // Released before the call, so that bm does not free the bitmaps a second time, whatever
        // the call returns. The pointers are kept for showing the picture below.
        bm.Release();
        if (int32_t error =
                InsertLayerWithData(vm, LAYER_VECTORPATH, px, py, width, height, T, O, pixels, nullptr, alpha,
                                    copy, position, flags + ADDLAYER_CALLERDRAWS, &item->pathid))
            return error;
        // The matrix was left to the layer, so the unturned bitmaps are not what should appear.
        const bool deferred = !turn && !IsIdentityMatrix(&T->matrix);
        if ((flags & (PATHF_REBUILD | PATHF_NOBLIT)) || O->needseffects || deferred) return 0;
        ShowShapeBitmaps(vm, O, pixels, &mask, &alpha, px - ax, py - ay, width, height);
        return 0;
    }
    // Without layers the picture goes straight to the display. Mask and alpha are passed by
    // address, and whatever alpha the call leaves there is freed with bm.
    ShowShapeBitmaps(vm, O, bm.pixels, &mask, &bm.alpha, px - ax, py - ay, width, height);
    FreeMaskBitMap(mask);
    return 0;
}

}  // namespace qv
