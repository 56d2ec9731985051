// The draw library's commands, argument readers and constants.
#include "draw/library/drawlibrary.h"

#include <algorithm>
#include <cmath>

#include "display/adapterdispatch.h"
#include "display/library/displays.h"
#include "draw/library/linerender.h"
#include "draw/paths/pathrender.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/shaperender.h"
#include "graphics/asyncdraw.h"
#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/coordinates.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/drawsettings.h"
#include "graphics/geometry.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/kernels/tint.h"
#include "graphics/layerops.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/sprites.h"
#include "images/bgpic.h"
#include "images/fills.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "records/display.h"

namespace qv {

namespace {

// Polygon takes 2 to 999 points. ReadPolygonPoints stops at the same 999, so that the closing copy
// of the first point brings a full polygon to 1000, still inside its buffer of 1001 pairs.
constexpr int32_t kMaxPolygonPoints = 1000;

// Callers add in 64 bits and narrow here, so a sum past the range sticks at the limit instead of
// wrapping to the other side: x 2147483647 plus minx 10 gives 2147483647.
int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Coordinates, sizes and radii: numbers truncated to integers.
int32_t IntArg(vmstateinfo *vm, int n) {
    return NumberIntegerView(CheckNumberArg(vm, n));
}

// Colours: optional, 0 (black) when left out; the 32-bit view keeps a transparency byte.
uint32_t ColourArg(vmstateinfo *vm, int n) {
    return static_cast<uint32_t>(GetOptionalIntegerArg(vm, n, 0));
}

// The stack height is tested first, so the type is not asked of an argument that was left out.
bool IsNumberAt(vmstateinfo *vm, int n) {
    return GetStackTop(vm) >= n && GetValueType(vm, n) == VT_NUMBER;
}
bool IsTableAt(vmstateinfo *vm, int n) {
    return GetStackTop(vm) >= n && GetValueType(vm, n) == VT_TABLE;
}

// The size of an ellipse's box, saturated (the renderer refuses what no bitmap holds).
int32_t EllipseSide(int32_t radius) {
    // The centre pixel plus the radius on both sides: 10 gives 21. The radius is widened before it
    // is doubled, so a huge one ends at INT32_MAX rather than overflowing.
    return Saturate(2 * int64_t{radius} + 1);
}

// The display options of a shape command at argument n, over the defaults, for a shape of w x h.
int ReadShapeOptions(vmstateinfo *vm, int n, int32_t w, int32_t h, transforminfo *T, displayoptionsinfo *O,
                     int32_t flags) {
    // A shape of zero or negative size is read as at least 1 x 1, so the options reader does not
    // get an empty box to scale from.
    w = std::max(w, 1), h = std::max(h, 1);
    // The table counts as display options only when it is the last argument. PathOptionsArg makes
    // the same test, so the path renderer and the ordinary one agree on whether there is a table.
    if (!IsTableAt(vm, n) || GetStackTop(vm) != n) {
        // No target size, as with a table that names none: a line's layer is sized by its ends later, and a
        // target of 1 x 1 would shrink it as soon as its matrix is made again.
        InitDisplayOptions(T, O, 0, 0, 0, DISPOPT_DEFAULTS);
        return 0;
    }
    // The caller's flags matter on this way only; without a table the plain defaults above apply.
    // A nonzero result is an error that the command returns as it stands.
    return ReadDisplayOptions(vm, n, w, h, w, h, 0, T, O, DISPOPT_DEFAULTS | flags);
}

// The options table of a shape drawn as a path: argument n when it is the last one and a table, else none.
int PathOptionsArg(vmstateinfo *vm, int n) {
    return IsTableAt(vm, n) && GetStackTop(vm) == n ? n : 0;
}

// The transform of a shape drawn as a path: none when the renderer reads the options table, else the
// command's own, which holds a rotation given as a number.
const transforminfo *PathTransform(vmstateinfo *vm, int n, const transforminfo *T) {
    return PathOptionsArg(vm, n) ? nullptr : T;
}

bool DrawingWithLayers() {
    const displayarrayinfo *display = CurrentDisplay();
    return display && display->layers;
}

// The selected target made ready for drawing when something is selected.
int32_t PrepareSelection(vmstateinfo *vm, displayarrayinfo *display) {
    // A selection already marked modified is not prepared again, so a run of Plot calls does not
    // repeat the work. Without a display the answer is 0, and so callers must still test the
    // display themselves.
    if (display && HasOutputSelection(display) && display->selection && !display->selection->modified)
        return PrepareSelectedTarget(vm);
    return 0;
}

// The point lies in the drawable area: the active clip region (and its mask), else the output.
bool InDrawableArea(const bgpicinfo *output, int32_t x, int32_t y) {
    // The output must not be NULL; Plot and ReadPixel test it before they call. Coordinates must
    // already be resolved, as a negative one is refused here.
    int32_t width, height;
    LogicalSize(output, &width, &height);
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const clipregioninfo *clip = output->clipregion;
    if (!clip) return true;
    // The right and bottom edges are exclusive: a clip at x 10 with width 5 takes 10 to 14. The
    // sums are made in 64 bits because x plus width may pass the 32-bit range.
    if (int64_t{x} < clip->x || int64_t{y} < clip->y || int64_t{x} >= int64_t{clip->x} + clip->width ||
        int64_t{y} >= int64_t{clip->y} + clip->height)
        return false;
    // The mask has its origin at the clip region's corner, not the output's, hence the
    // subtraction. A region without a mask is open over its whole rectangle.
    return !clip->mask || ReadBitMapPixel(clip->mask, x - clip->x, y - clip->y, 1);
}

// The pixel tinted towards the colour at opacity 255 - T, as the pen tints pixels of transparent lines.
uint32_t BlendPixel(uint32_t below, uint32_t colour, int32_t T) {
    // Red, green and blue are mixed one at a time and the top byte of the result stays 0. T runs
    // from 0 for the full colour upwards: T 0x40 tints with a strength of 191.
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const auto b = static_cast<int32_t>((below >> shift) & 0xFF);
        const auto c = static_cast<int32_t>((colour >> shift) & 0xFF);
        out |= static_cast<uint32_t>(TintChannel(b, c, 255 - T, 0xFF)) << shift;
    }
    return out;
}

uint8_t *AlphaAt(bitmapinfo *alpha, int32_t x, int32_t y) {
    // One byte per pixel, rows bytesperrow apart. Only the far edges are tested here, since the
    // callers have already turned negative coordinates away through InDrawableArea. NULL means
    // that the plane has no byte for the point.
    const planeinfo p = GetPlane(alpha);
    if (!p.pixels || x >= p.width || y >= p.height) return nullptr;
    return p.pixels + static_cast<size_t>(y) * p.bytesperrow + x;
}

// ---- Shape commands ----

// Box(x, y, width, height [, colour] [, options or roundlevel [, angle]])
int Box(vmstateinfo *vm) {
    CheckArgs(vm, 4, 7, 0, 0);
    const int32_t x = IntArg(vm, 1), y = IntArg(vm, 2), w = IntArg(vm, 3), h = IntArg(vm, 4);
    const uint32_t colour = ColourArg(vm, 5);
    int32_t levels[4] = {0, 0, 0, 0};
    transforminfo T;
    displayoptionsinfo O;
    // This fills T and O, so it has to come before ReadRotationArg, which overwrites the rotation
    // and matrix in T.
    if (int error = ReadShapeOptions(vm, 6, w, h, &T, &O, 0)) return error;
    if (IsTableAt(vm, 6)) {
        // The common level goes to all four corners first and the single keys are read over it:
        // roundlevel 20 with cornerb 0 gives 20, 0, 20, 20. In the other order roundlevel would
        // wipe out the single corners.
        int32_t level = 0;
        int found = 0;
        GetTableFieldInt(vm, 6, "roundlevel", &level, &found);
        if (found) std::fill(levels, levels + 4, level);
        const char *keys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
        for (int i = 0; i < 4; i++)
            GetTableFieldInt(vm, 6, keys[i], &levels[i], nullptr);
    } else if (IsNumberAt(vm, 6)) {
        // The form without a table: Box(0, 0, 100, 50, RED, 10, 45) rounds all corners by 10 and
        // turns the box by 45 degrees.
        std::fill(levels, levels + 4, IntArg(vm, 6));
        ReadRotationArg(vm, 7, w, h, &T);
    }
    if (ForcePathUseFlag) {
        // The levels are clamped here for the path renderer, while DrawBoxShape is given them as
        // they were read.
        ClampCornerLevels(levels);
        // DrawShapeAsPath has one argument list for several shapes. A box puts its size where the
        // ellipses put their radii, zeros where an arc has start, end and direction, and no
        // points.
        return DrawShapeAsPath(vm, SHAPE_BOX, x, y, colour, PathOptionsArg(vm, 6), w, h, 0, 0, 0, levels,
                               nullptr, 0, PathTransform(vm, 6, &T));
    }
    return DrawBoxShape(vm, nullptr, 0, GetDrawStyle(), x, y, w, h, colour, levels, &T, &O, 0);
}

// Circle(x, y, radius [, colour] [, options or angle])
int Circle(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    const int32_t x = IntArg(vm, 1), y = IntArg(vm, 2), r = IntArg(vm, 3);
    const uint32_t colour = ColourArg(vm, 4);
    transforminfo T;
    displayoptionsinfo O;
    // The table is read with DISPOPT_NOROTATE, which the other shapes do not pass. An angle given
    // as a plain number still reaches T through the call below.
    if (int error = ReadShapeOptions(vm, 5, EllipseSide(r), EllipseSide(r), &T, &O, DISPOPT_NOROTATE))
        return error;
    // No test is needed around this call: it leaves T alone when argument 5 is missing or is a
    // table.
    ReadRotationArg(vm, 5, EllipseSide(r), EllipseSide(r), &T);
    if (ForcePathUseFlag)
        return DrawShapeAsPath(vm, SHAPE_CIRCLE, x, y, colour, PathOptionsArg(vm, 5), r, r, 0, 0, 0, nullptr,
                               nullptr, 0, PathTransform(vm, 5, &T));
    return DrawEllipseShape(vm, nullptr, 0, GetDrawStyle(), SHAPE_CIRCLE, x, y, r, r, colour, &T, &O, 0);
}

// Ellipse(x, y, xradius, yradius [, colour] [, options or angle])
int Ellipse(vmstateinfo *vm) {
    CheckArgs(vm, 4, 6, 0, 0);
    const int32_t x = IntArg(vm, 1), y = IntArg(vm, 2), rx = IntArg(vm, 3), ry = IntArg(vm, 4);
    const uint32_t colour = ColourArg(vm, 5);
    transforminfo T;
    displayoptionsinfo O;
    // Radii 20 and 10 make a box of 41 x 21. The same box is used for the rotation below, so that
    // the matrix and the options refer to one size.
    if (int error = ReadShapeOptions(vm, 6, EllipseSide(rx), EllipseSide(ry), &T, &O, 0)) return error;
    ReadRotationArg(vm, 6, EllipseSide(rx), EllipseSide(ry), &T);
    if (ForcePathUseFlag)
        return DrawShapeAsPath(vm, SHAPE_ELLIPSE, x, y, colour, PathOptionsArg(vm, 6), rx, ry, 0, 0, 0,
                               nullptr, nullptr, 0, PathTransform(vm, 6, &T));
    return DrawEllipseShape(vm, nullptr, 0, GetDrawStyle(), SHAPE_ELLIPSE, x, y, rx, ry, colour, &T, &O, 0);
}

// Arc(x, y, xradius, yradius, start, end [, colour] [, options or clockwise [, angle]])
int Arc(vmstateinfo *vm) {
    CheckArgs(vm, 6, 9, 0, 0);
    const int32_t x = IntArg(vm, 1), y = IntArg(vm, 2), rx = IntArg(vm, 3), ry = IntArg(vm, 4);
    const int32_t start = IntArg(vm, 5), end = IntArg(vm, 6);
    const uint32_t colour = ColourArg(vm, 7);
    // Arcs run clockwise unless the table's key or a number in argument 8 says otherwise.
    int32_t clockwise = 1;
    transforminfo T;
    displayoptionsinfo O;
    if (int error = ReadShapeOptions(vm, 8, EllipseSide(rx), EllipseSide(ry), &T, &O, 0)) return error;
    if (IsTableAt(vm, 8)) {
        GetTableFieldInt(vm, 8, "clockwise", &clockwise, nullptr);
    } else if (IsNumberAt(vm, 8)) {
        // In this form argument 9 may hold the angle. It cannot be given after a table, where the
        // rotation has to come from the options.
        clockwise = IntArg(vm, 8);
        ReadRotationArg(vm, 9, EllipseSide(rx), EllipseSide(ry), &T);
    }
    if (ForcePathUseFlag)
        return DrawShapeAsPath(vm, SHAPE_ARC, x, y, colour, PathOptionsArg(vm, 8), rx, ry, start, end,
                               clockwise, nullptr, nullptr, 0, PathTransform(vm, 8, &T));
    return DrawArcShape(vm, nullptr, 0, GetDrawStyle(), x, y, rx, ry, start, end, colour, clockwise, &T, &O,
                        0);
}

// Polygon(x, y, points, count [, colour] [, options or angle])
int Polygon(vmstateinfo *vm) {
    CheckArgs(vm, 4, 6, 0, 0);
    const int32_t x = IntArg(vm, 1), y = IntArg(vm, 2);
    CheckTableArg(vm, 3);
    const int32_t count = IntArg(vm, 4);
    const uint32_t colour = ColourArg(vm, 5);
    // A count of 0 must not get through, because ReadPolygonPoints takes it as "read until the
    // table ends". 1000 is refused too, leaving room for the closing point.
    if (count < 2 || count >= kMaxPolygonPoints) return ERR_WRONGUSAGE;
    int32_t n = 0, w = 0, h = 0, minx = 0, miny = 0;
    double *points = nullptr;
    // Returning here leaks nothing: on failure ReadPolygonPoints has freed its buffer and left
    // points NULL.
    if (int32_t error = ReadPolygonPoints(vm, 3, count, &n, &points, &w, &h, &minx, &miny)) return error;
    // Frees the points at every return below, once the renderer is done. The renderers therefore
    // borrow the buffer, and anything kept for later needs a copy of its own.
    struct owner {
        double *p;
        ~owner() { FreeMemory(p); }
    } own{points};
    transforminfo T;
    displayoptionsinfo O;
    if (int error = ReadShapeOptions(vm, 6, w, h, &T, &O, 0)) return error;
    ReadRotationArg(vm, 6, w, h, &T);
    // The points were moved to start at 0, so their lowest corner goes into the position instead:
    // x 100 with a leftmost point of -5 draws from 95. The renderers get n, which includes the
    // closing point, not the script's count.
    if (ForcePathUseFlag)
        return DrawShapeAsPath(vm, SHAPE_POLYGON, Saturate(int64_t{x} + minx), Saturate(int64_t{y} + miny),
                               colour, PathOptionsArg(vm, 6), 0, 0, 0, 0, 0, nullptr, points, n,
                               PathTransform(vm, 6, &T));
    return DrawPolygonShape(vm, nullptr, 0, GetDrawStyle(), Saturate(int64_t{x} + minx),
                            Saturate(int64_t{y} + miny), w, h, points, n, colour, &T, &O, 0);
}

// Line(x1, y1, x2, y2 [, colour] [, options or thickness [, angle]])
int Line(vmstateinfo *vm) {
    CheckArgs(vm, 4, 7, 0, 0);
    const int32_t x1 = IntArg(vm, 1), y1 = IntArg(vm, 2), x2 = IntArg(vm, 3), y2 = IntArg(vm, 4);
    const uint32_t colour = ColourArg(vm, 5);
    int32_t thickness = 1;
    transforminfo T;
    displayoptionsinfo O;
    // The size of 1 x 1 only fills the place, as the extent of a line follows from its ends and
    // thickness. DISPOPT_NOSIZE goes with it.
    if (int error = ReadShapeOptions(vm, 6, 1, 1, &T, &O, DISPOPT_NOSIZE)) return error;
    if (IsTableAt(vm, 6)) {
        GetTableFieldInt(vm, 6, "thickness", &thickness, nullptr);
    } else if (IsNumberAt(vm, 6)) {
        thickness = IntArg(vm, 6);
        ReadRotationArg(vm, 7, 1, 1, &T);
    }
    // The position is the upper left corner of the two ends, while the ends keep their order: a
    // line from 50, 80 to 10, 20 has position 10, 20 and still starts at 50, 80. ForcePathUseFlag
    // is not consulted here.
    return DrawLineShape(vm, nullptr, 0, GetDrawStyle(), std::min(x1, x2), std::min(y1, y2), x1, y1, x2, y2,
                         colour, thickness, &T, &O, 0);
}

// ---- Pixels and clearing ----

// Plot(x, y [, colour])
int Plot(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int32_t x = IntArg(vm, 1), y = IntArg(vm, 2);
    const uint32_t colour = ColourArg(vm, 3);
    // Refused before the selection is prepared, so the error leaves the target as it was.
    if (DrawingWithLayers()) return ERR_LAYERSUPPORT2;
    displayarrayinfo *display = CurrentDisplay();
    if (int32_t error = PrepareSelection(vm, display)) return error;
    const bgpicinfo *output = CurrentOutput();
    if (!display || !output) return 0;
    // Special coordinates are resolved for an object of 1 x 1 before the range test, which would
    // otherwise judge the unresolved values.
    x = ResolveSpecialX(x, 1, 0, 0), y = ResolveSpecialY(y, 1, 0, 0);
    if (!InDrawableArea(output, x, y)) return 0;
    // A pixel covered by a sprite is dropped without an error, as is one outside the drawable
    // area.
    if (IsRectUnderSprites(output, x, y, 1, 1)) return 0;
    const uint32_t rgb = colour & 0xFFFFFF;
    const auto T = static_cast<int32_t>(colour >> 24);
    if (display->outputkind == OUTPUT_DISPLAY || display->hwdoublebuffer) {
        // The buffer that holds what lies below the new pixel: the back buffer in software double
        // buffering, else the display's own bitmap. If there is none to read, the colour is
        // written unblended.
        bitmapinfo *buffer = display->swdoublebuffer && display->selectedbitmap ? display->selectedbitmap
                                                                                : display->displaybitmap;
        const uint32_t pixel = T && buffer ? BlendPixel(ReadBitMapPixel(buffer, x, y, 0), rgb, T) : rgb;
        // In software double buffering the pixel goes to the back buffer and is noted as dirty;
        // the window itself is not touched here.
        if (display->swdoublebuffer && display->selectedbitmap) {
            WriteBitMapPixel(display->selectedbitmap, x, y, pixel, 0);
            AddDisplayDirtyRect(display, x, y, 1, 1);
            return 0;
        }
        // While refreshes are batched the window is left alone and just the bitmap below takes the
        // pixel. Otherwise PlotDisplayPixel is the fallback for when WriteVideoPixel reports 0; it
        // gets the pixel with its top byte set.
        if (!display->refreshbatching && !WriteVideoPixel(display, x, y, pixel))
            PlotDisplayPixel(display, x, y, 0xFF000000u | pixel);
        if (!display->hwdoublebuffer && display->displaybitmap) {
            WriteBitMapPixel(display->displaybitmap, x, y, pixel, 0);
            // An auto-scaled display is presented from its second bitmap, which mirrors the first: without
            // the pixel there the next presentation would take it off the window again.
            if (display->scaled && display->scaledwidth && display->scaledheight &&
                display->seconddisplaybitmap)
                WriteBitMapPixel(display->seconddisplaybitmap, x, y, pixel, 0);
        }
        return 0;
    }
    // From here on the output is off screen. Pixels, mask and alpha are separate planes and any of
    // them may be missing, so each is written on its own.
    bitmapinfo *pixels = display->selectedbitmap;
    if (pixels) {
        // With an alpha channel the transparency is stored there and the colour goes in whole;
        // blending as well would apply it twice. A hardware target's pixels are not read back for
        // blending.
        const bool blend = T && !display->selectedalpha && !display->hwtarget;
        WriteBitMapPixel(pixels, x, y, blend ? BlendPixel(ReadBitMapPixel(pixels, x, y, 0), rgb, T) : rgb, 0);
    }
    // Drawing pixels makes them visible in the mask. When there are no pixels to draw, the mask
    // takes the script's mask mode instead.
    if (display->selectedmask)
        WriteBitMapPixel(display->selectedmask, x, y, pixels ? MASKVISIBLE : DrawSettings.maskmode, 1);
    if (display->selectedalpha) {
        // A transparency of 0x40 is stored as 191. With the alpha channel selected alone, a set
        // alpha intensity replaces that value, limited to 0 to 255.
        int32_t value = 255 - T;
        if (!pixels && DrawSettings.alphaintensity != VANILLACOPY)
            value = std::clamp(DrawSettings.alphaintensity, 0, 255);
        if (uint8_t *a = AlphaAt(display->selectedalpha, x, y)) *a = static_cast<uint8_t>(value);
    }
    if (display->swdoublebuffer) AddDisplayDirtyRect(display, x, y, 1, 1);
    return 0;
}

// The display's pixel at x, y of its own size: a layer-scaled display holds its picture at the window's
// size, so the middle of the pixel's scaled block is read there.
uint32_t ReadDisplayPixel(const displayarrayinfo *display, int32_t x, int32_t y) {
    bitmapinfo *buffer = display->displaybitmap;
    // At a scale of 2, pixel 3 covers columns 6 and 7, and 3.5 * 2 reads column 7. The clamp keeps
    // the last pixels inside the bitmap whatever the rounding. The caller has checked that the
    // bitmap exists.
    if (display->layerscaled && display->scaledwidth > 0 && display->scaledheight > 0) {
        x = std::clamp(static_cast<int32_t>((x + 0.5) * display->scalex), 0, buffer->width - 1);
        y = std::clamp(static_cast<int32_t>((y + 0.5) * display->scaley), 0, buffer->height - 1);
    }
    return ReadBitMapPixel(buffer, x, y, 0);
}

// ReadPixel(x, y)
int ReadPixel(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const int32_t x = ResolveSpecialX(IntArg(vm, 1), 1, 0, 0), y = ResolveSpecialY(IntArg(vm, 2), 1, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    const bgpicinfo *output = CurrentOutput();
    // A point outside the area or the clip region is an error here, where Plot ignores it: there
    // is no value to hand back.
    if (!display || !output || !InDrawableArea(output, x, y)) return ERR_PIXELRANGE;
    double value = 0;
    switch (display->outputkind) {
        case OUTPUT_DISPLAY:
            value = display->displaybitmap ? ReadDisplayPixel(display, x, y) : 0;
            break;
        case OUTPUT_BGPIC:
            value = output->bitmap ? ReadBitMapPixel(output->bitmap, x, y, 0) : 0;
            break;
        case OUTPUT_BRUSH:
        case OUTPUT_ANIM:
        case OUTPUT_LAYER:
            if (!display->selectedbitmap || display->hwtarget) return ERR_WRONGUSAGE;
            value = ReadBitMapPixel(display->selectedbitmap, x, y, 0);
            break;
        case OUTPUT_MASK:
            if (display->hwtarget) return ERR_WRONGUSAGE;
            // A target without a mask reads as 1 everywhere, and below one without an alpha
            // channel as 255. A point that an existing alpha plane does not cover reads as 0.
            value = display->selectedmask ? ReadBitMapPixel(display->selectedmask, x, y, 1) : 1;
            break;
        case OUTPUT_ALPHACHANNEL: {
            if (display->hwtarget) return ERR_WRONGUSAGE;
            const uint8_t *a = display->selectedalpha ? AlphaAt(display->selectedalpha, x, y) : nullptr;
            value = display->selectedalpha ? (a ? *a : 0) : 255;
            break;
        }
        default:
            break;
    }
    PushNumber(vm, value);
    return 1;
}

// Cls([colour])
int Cls(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    // The transparency byte is dropped. The colour is used for the off-screen targets at the end;
    // a display or background picture goes back to its own picture instead.
    const uint32_t colour = ColourArg(vm, 1) & 0xFFFFFF;
    displayarrayinfo *display = CurrentDisplay();
    if (int32_t error = PrepareSelection(vm, display)) return error;
    bgpicinfo *output = CurrentOutput();
    if (!display || !output) return 0;
    if (display->outputkind == OUTPUT_DISPLAY || display->outputkind == OUTPUT_BGPIC) {
        bgpicinfo *bgpic = display->outputkind == OUTPUT_BGPIC ? output : display->shownbgpic;
        if (!bgpic) return 0;
        if (display->layers) {
            // All layers are checked before any is freed, so a layer that is in use or held makes
            // the command fail with the whole set intact.
            for (const qvLayer *l = bgpic->layers.first; l; l = l->next) {
                if (IsUsedByAsyncDraw(l)) return ERR_REMADLAYER;
                if (IsObjectHeld(vm, l)) return ERR_LOCKEDOBJ;
            }
            // The visible layers' areas are recorded while the layers still exist, so this must
            // stay ahead of FreeAllLayers. With the display as output the redraw at the end covers
            // everything.
            if (display->outputkind == OUTPUT_BGPIC) {
                for (qvLayer *l = bgpic->layers.first; l; l = l->next)
                    if (!l->hidden) AddLayerDirtyRect(vm, &display->dirty, l, nullptr);
            }
            FreeAllLayers(vm, bgpic, 1);
        } else {
            // Once the sprites are gone, copying the background picture over the display's bitmaps
            // wipes what was drawn on them. A background picture that is not on show just loses
            // its sprites.
            FreeSpriteInstances(vm, bgpic);
            if (bgpic == display->shownbgpic && bgpic->bitmap && display->displaybitmap) {
                BlitBitMap(bgpic->bitmap, 0, 0, display->displaybitmap, 0, 0, bgpic->width, bgpic->height);
                if (display->drawbitmap)
                    BlitBitMap(bgpic->bitmap, 0, 0, display->drawbitmap, 0, 0, bgpic->width, bgpic->height);
            }
        }
        if (display->outputkind == OUTPUT_DISPLAY) RedrawDisplay(vm, display, 0);
        return 0;
    }
    const int32_t w = output->width, h = output->height;
    bitmapinfo *pixels = display->selectedbitmap;
    if (pixels) FillBitMapRect(pixels, 0, 0, w, h, colour);
    // Clearing makes the target opaque. An alpha channel selected without pixels takes the set
    // alpha intensity, by the same rule as in Plot.
    if (display->selectedalpha) {
        int32_t value = 255;
        if (!pixels && DrawSettings.alphaintensity != VANILLACOPY)
            value = std::clamp(DrawSettings.alphaintensity, 0, 255);
        FillAlphaRect(display->selectedalpha, 0, 0, w, h, value);
    }
    if (display->selectedmask)
        FillMaskRect(display->selectedmask, 0, 0, w, h, pixels ? MASKVISIBLE : DrawSettings.maskmode);
    if (display->swdoublebuffer) AddDisplayDirtyRect(display, 0, 0, w, h);
    return 0;
}

// ---- The draw style ----

// SetFillStyle(style [, style arguments])
int SetFillStyle(vmstateinfo *vm) {
    CheckArgs(vm, 1, 6, 0, 0);
    drawstyleinfo *s = GetDrawStyle();
    const int32_t style = CheckIntegerArg(vm, 1);
    // An unknown style is not just refused: it also puts the fill style back to FILLNONE.
    if (style < FILLNONE || style > FILLTEXTURE) {
        s->fillstyle = FILLNONE;
        return ERR_WRONGUSAGE;
    }
    // Stored before the style's arguments are read, so the new style stays in force even when
    // ReadGradientArgs returns an error.
    s->fillstyle = style;
    int32_t error = 0;
    switch (style) {
        case FILLNONE:
            // Leaving the width out sets it to 1, so a plain SetFillStyle(FILLNONE) undoes an
            // earlier SetLineWidth.
            s->linewidth = GetOptionalIntegerArg(vm, 2, 1);
            break;
        case FILLGRADIENT:
            s->gradient.style = GetOptionalIntegerArg(vm, 2, 0);
            s->gradient.startcolor = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 3, 0));
            s->gradient.endcolor = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 4, 0));
            error = ReadGradientArgs(vm, 5, &s->gradient);
            break;
        case FILLTEXTURE:
            s->texture = GetStackTop(vm) >= 2 ? GetObjectIDArg(vm, 2) : qvidinfo{0, nullptr};
            s->texturex = GetOptionalIntegerArg(vm, 3, 0);
            s->texturey = GetOptionalIntegerArg(vm, 4, 0);
            break;
        default:
            break;
    }
    // Runs after a gradient error too, so the values already stored are brought into range before
    // the command returns.
    ClampDrawStyle(s);
    return error;
}

// SetFormStyle(style [, colour [, size [, direction]]])
int SetFormStyle(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    drawstyleinfo *s = GetDrawStyle();
    const auto style = static_cast<uint32_t>(CheckIntegerArg(vm, 1));
    const int args = GetStackTop(vm);
    // Tested as a bit: any combination that contains it clears the other styles. The branches
    // below add their bits to the ones already set.
    if (style & FORMSTYLE_NORMAL) {
        s->formstyle = FORMSTYLE_NORMAL;
    } else if (style == FORMSTYLE_EDGE) {
        if (args == 2) s->bordercolor = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
        if (args == 3) {
            s->bordercolor = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
            s->bordersize = CheckIntegerArg(vm, 3);
        }
        s->formstyle |= FORMSTYLE_EDGE;
    } else if (style == FORMSTYLE_SHADOW) {
        // Arguments left out keep the colour, size and direction of the last call, so a script can
        // switch the shadow on again without repeating them.
        if (args >= 2) s->shadowcolor = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
        if (args >= 3) s->shadowsize = CheckIntegerArg(vm, 3);
        if (args >= 4) s->shadowdir = CheckIntegerArg(vm, 4);
        s->formstyle |= FORMSTYLE_SHADOW;
    } else {
        // Combined styles land here, since edge and shadow are matched above only when given
        // alone. There is then no telling whose values further arguments would be, so they are
        // refused.
        if (args > 1) return ERR_TOOMANYARGS;
        s->formstyle |= style;
    }
    ClampDrawStyle(s);
    return 0;
}

// SetLineWidth(width)
int SetLineWidth(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const int32_t width = CheckIntegerArg(vm, 1);
    if (width <= 0) return ERR_WRONGUSAGE;
    GetDrawStyle()->linewidth = width;
    return 0;
}

// GetFillStyle(): style [, table]
int GetFillStyle(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    const drawstyleinfo *s = GetDrawStyle();
    PushNumber(vm, s->fillstyle);
    // A plain colour fill has no settings to report, so the script gets one value instead of two.
    if (s->fillstyle == FILLCOLOR) return 1;
    PushNewTable(vm);
    switch (s->fillstyle) {
        case FILLGRADIENT:
            SetTableFieldInt(vm, "type", s->gradient.style);
            PushGradientFields(vm, "", &s->gradient);
            break;
        case FILLTEXTURE:
            SetTableFieldID(vm, "brush", &s->texture);
            SetTableFieldInt(vm, "x", s->texturex);
            SetTableFieldInt(vm, "y", s->texturey);
            break;
        default:
            // What is left here is FILLNONE, as SetFillStyle stores no style outside the four. Its
            // setting is the outline's line width.
            SetTableFieldInt(vm, "thickness", s->linewidth);
            break;
    }
    return 2;
}

// GetFormStyle(): style [, table]
int GetFormStyle(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    const drawstyleinfo *s = GetDrawStyle();
    PushNumber(vm, s->formstyle);
    // Without shadow or edge there is nothing for a table to hold. With both, their five fields
    // share one table.
    if (!(s->formstyle & (FORMSTYLE_SHADOW | FORMSTYLE_EDGE))) return 1;
    PushNewTable(vm);
    if (s->formstyle & FORMSTYLE_SHADOW) {
        SetTableFieldUInt(vm, "shadowcolor", s->shadowcolor);
        SetTableFieldInt(vm, "shadowsize", s->shadowsize);
        SetTableFieldInt(vm, "shadowdir", s->shadowdir);
    }
    if (s->formstyle & FORMSTYLE_EDGE) {
        SetTableFieldInt(vm, "bordersize", s->bordersize);
        SetTableFieldUInt(vm, "bordercolor", s->bordercolor);
    }
    return 2;
}

// GetLineWidth(): width
int GetLineWidth(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, GetDrawStyle()->linewidth);
    return 1;
}

}  // namespace

void ReadRotationArg(vmstateinfo *vm, int n, int32_t width, int32_t height, transforminfo *T) {
    // Acts only when argument n is the last one and not a table. That lets the shape commands call
    // it unconditionally for an optional angle.
    if (GetStackTop(vm) != n || GetValueType(vm, n) == VT_TABLE) return;
    // Whole turns are dropped and the sign is kept: 450 becomes 90 and -450 becomes -90.
    T->rotate = std::fmod(CheckNumberArg(vm, n), 360.0);
    // Source and target size are the same and both scales are 1, so the matrix holds the rotation
    // alone.
    MakeTransformMatrix(&T->matrix, width, height, width, height, 1, 1, T->rotate);
}

// Reads x, y pairs from index 0 of the table, closes the outline and moves it to start at 0. On
// success the caller owns the buffer and ends it with FreeMemory; on failure the results are
// untouched. A count of 0 reads up to the first missing x.
int32_t ReadPolygonPoints(vmstateinfo *vm, int n, int32_t count, int32_t *outcount, double **points,
                          int32_t *width, int32_t *height, int32_t *minx, int32_t *miny) {
    // One more than the points read: the closing copy of the first.
    auto *p = static_cast<double *>(AllocateMemory(sizeof(double) * 2 * (kMaxPolygonPoints + 1), 0));
    if (!p) return ERR_MEM;
    SetErrorString("polygon");
    // Every value read is pushed on the stack, which would shift a relative index, so the table's
    // place is fixed first.
    const int t = AbsoluteIndex(vm, n);
    auto fail = [&](int32_t error) {
        FreeMemory(p);
        return error;
    };
    int32_t read = 0;
    for (; count == 0 || read < count; read++) {
        if (count == 0) {
            // Looks at the next x just to see whether the table goes on; the value is popped again
            // and read properly below.
            GetTableIndexRaw(vm, t, 2 * read);
            const bool present = GetValueType(vm, -1) != VT_NIL;
            SetStackTop(vm, -2);
            if (!present) break;
        }
        // Reached in practice by a count of 0, which has no limit of its own: the 1000th point is
        // refused before it is stored.
        if (read >= kMaxPolygonPoints - 1) return fail(ERR_INTERNAL);
        for (int c = 0; c < 2; c++) {
            GetTableIndexRaw(vm, t, 2 * read + c);
            const bool number = GetValueType(vm, -1) == VT_NUMBER;
            const double v = number ? GetNumberValue(vm, -1) : 0;
            SetStackTop(vm, -2);
            // A value that is not finite has no pixel to round to.
            if (!number || !std::isfinite(v)) return fail(ERR_NUMTABLEARG);
            p[2 * read + c] = v;
        }
    }
    // An empty table must stop here, as the next test looks at the last point, which would lie
    // before the buffer.
    if (read == 0) return fail(ERR_NUMTABLEARG);
    // Points 0,0 10,0 10,5 get a fourth, 0,0, and the count returned is 4. An outline that already
    // ends where it began is left as it is.
    if (p[2 * read - 2] != p[0] || p[2 * read - 1] != p[1]) {
        p[2 * read] = p[0], p[2 * read + 1] = p[1];
        read++;
    }
    // Two sets of bounds: the exact lowest values shift the points, the rounded ones give the
    // position and size in pixels. For x from 1.4 to 10.6 the points become 0 to 9.2, minx is 1
    // and the width 11 - 1 + 1 = 11.
    double lowx = p[0], lowy = p[1];
    int64_t rminx = INT64_MAX, rminy = INT64_MAX, rmaxx = INT64_MIN, rmaxy = INT64_MIN;
    // Converting a double beyond the 64-bit range is undefined, so it is clamped first. With 4e18
    // as the limit, the difference of two bounds still fits in 64 bits.
    auto rounded = [](double v) { return static_cast<int64_t>(std::clamp(std::round(v), -4e18, 4e18)); };
    for (int32_t i = 0; i < read; i++) {
        lowx = std::min(lowx, p[2 * i]), lowy = std::min(lowy, p[2 * i + 1]);
        rminx = std::min(rminx, rounded(p[2 * i])), rmaxx = std::max(rmaxx, rounded(p[2 * i]));
        rminy = std::min(rminy, rounded(p[2 * i + 1])), rmaxy = std::max(rmaxy, rounded(p[2 * i + 1]));
    }
    // Needs a loop of its own, because the lowest values are not known until all points have been
    // seen.
    for (int32_t i = 0; i < read; i++)
        p[2 * i] -= lowx, p[2 * i + 1] -= lowy;
    *outcount = read, *points = p;
    *width = Saturate(rmaxx - rminx + 1), *height = Saturate(rmaxy - rminy + 1);
    *minx = Saturate(rminx), *miny = Saturate(rminy);
    return 0;
}

namespace {

// The empty entry at the end marks where the table stops, so new commands go above it.
constexpr commandinfo DrawCommands[] = {
    {"Box", Box},
    {"Plot", Plot},
    {"Ellipse", Ellipse},
    {"Line", Line},
    {"Circle", Circle},
    {"Polygon", Polygon},
    {"SetFillStyle", SetFillStyle},
    {"ReadPixel", ReadPixel},
    {"Cls", Cls},
    {"Arc", Arc},
    {"SetFormStyle", SetFormStyle},
    {"SetLineWidth", SetLineWidth},
    {"GetFillStyle", GetFillStyle},
    {"GetFormStyle", GetFormStyle},
    {"GetLineWidth", GetLineWidth},
    {nullptr, nullptr},
};

// Colours are 0xRRGGBB. The fill styles are written as numbers and have to agree with the FILL
// values that SetFillStyle switches on.
constexpr constantinfo DrawConstants[] = {
    {"BLACK", nullptr, 0x000000}, {"MAROON", nullptr, 0x800000},  {"GREEN", nullptr, 0x008000},
    {"OLIVE", nullptr, 0x808000}, {"NAVY", nullptr, 0x000080},    {"PURPLE", nullptr, 0x800080},
    {"TEAL", nullptr, 0x008080},  {"GRAY", nullptr, 0x808080},    {"SILVER", nullptr, 0xC0C0C0},
    {"RED", nullptr, 0xFF0000},   {"LIME", nullptr, 0x00FF00},    {"YELLOW", nullptr, 0xFFFF00},
    {"BLUE", nullptr, 0x0000FF},  {"FUCHSIA", nullptr, 0xFF00FF}, {"AQUA", nullptr, 0x00FFFF},
    {"WHITE", nullptr, 0xFFFFFF}, {"FILLNONE", nullptr, 0},       {"FILLCOLOR", nullptr, 1},
    {"FILLGRADIENT", nullptr, 2}, {"FILLTEXTURE", nullptr, 3},    {"BOX", nullptr, 14},
    {"LINE", nullptr, 17},        {"CIRCLE", nullptr, 15},        {"PLOT", nullptr, 18},
    {"ELLIPSE", nullptr, 16},     {"POLYGON", nullptr, 27},       {"ARC", nullptr, 31},
    {nullptr, nullptr, 0},
};

}  // namespace

const constantinfo *DrawLibraryConstants() {
    return UnpackedConstants<DrawConstants>();
}

// The tables come first and are freed again if the command table cannot be registered, so a failed
// start does not leave them behind. The constants and line layers follow once no step remains that
// reports an error.
int InitDrawLibrary(vmstateinfo *vm) {
    if (int error = InitDrawTables(vm)) return error;
    RegisterCommands(vm, nullptr, DrawCommands, 0);
    if (RegisterCommandTable(DrawCommands, "draw")) {
        FreeDrawTables(vm);
        return ERR_MEM;
    }
    RegisterBuiltinConstants(vm, PackedConstants<DrawConstants>);
    RegisterLineLayers();
    return 0;
}

void FreeDrawLibrary(vmstateinfo *vm) {
    FreeDrawTables(vm);
}

}  // namespace qv
