// Shape layers drawn again by the layer stack.
#include "draw/shapes/shapelayer.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "draw/shapes/drawlib.h"
#include "draw/shapes/shapeoutline.h"
#include "draw/shapes/shaperender.h"
#include "draw/vector/drawstyle.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/object.h"
#include "records/display.h"
#include "scene/layeritems.h"

namespace qv {

namespace {

// What a shape layer item keeps: the request's shape, its style and colour, and how far the script's
// point lies from the item's place (the edge and anti-aliasing margins).
struct shapelayerdata {
    // Holds SHAPE_ and LAYER_ values interchangeably: requests bring the former, ReadShapeStyle
    // stores the latter, and DrawShapeItem switches on it. The code relies on both sets using the
    // same number for a shape.
    int32_t type;
    // Boxes and polygons are drawn from width and height; circles, ellipses and arcs from the two
    // radii. The fields a type doesn't use may hold values of an earlier type.
    int32_t width, height, xradius, yradius, start, end, clockwise;
    int32_t levels[4];
    uint32_t colour;
    drawstyleinfo style;
    // Item place plus offset gives the script's point: an item at 100 with offsetx 5 shows a shape
    // requested at 105.
    int32_t offsetx, offsety;
    double *points;  // owned: count (x, y) pairs
    int32_t count;
};

// Accepts NULL, and points may be NULL too, as it is for shapes without vertices.
void FreeData(shapelayerdata *d) {
    if (!d) return;
    FreeMemory(d->points);
    FreeMemory(d);
}

// Makes a deep copy that shares no memory with its source, so the two can be freed in any order.
// Returns NULL, with nothing left allocated, when memory runs out.
shapelayerdata *CopyData(const shapelayerdata *from) {
    auto *d = static_cast<shapelayerdata *>(AllocateMemory(sizeof(shapelayerdata), 1));
    if (!d) return nullptr;
    *d = *from;
    // The struct assignment copied the source's pointer. Clearing it keeps the copy from owning
    // the source's points when there are none to duplicate.
    d->points = nullptr;
    if (from->points && from->count > 0) {
        // A point is two doubles, so 4 points take 64 bytes. The cast makes the multiplication run
        // in size_t rather than int32_t.
        const size_t bytes = sizeof(double) * 2 * static_cast<size_t>(from->count);
        d->points = static_cast<double *>(AllocateMemory(bytes, 0));
        if (!d->points) {
            FreeMemory(d);
            return nullptr;
        }
        std::memcpy(d->points, from->points, bytes);
    }
    return d;
}

// Clears the target pointer first, so a failed copy leaves the new item without data instead of
// with a pointer that another item owns.
int32_t CopyTypeData(const layeriteminfo *item, layeriteminfo *copy) {
    copy->typedata = nullptr;
    if (!item->typedata) return 0;
    copy->typedata = CopyData(static_cast<const shapelayerdata *>(item->typedata));
    return copy->typedata ? 0 : ERR_MEM;
}

void FreeTypeData(vmstateinfo *, layeriteminfo *item) {
    FreeData(static_cast<shapelayerdata *>(item->typedata));
    // Clearing the pointer makes a second call harmless, since FreeData ignores NULL.
    item->typedata = nullptr;
}

// The item's border: the shape it keeps, edged by the layer's border.
int32_t BuildBorder(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item) {
    const auto *d = static_cast<const shapelayerdata *>(item->typedata);
    if (!d || !layer->border.on) return 0;
    // The request gets a local style, so nothing done to it while the border is drawn reaches the
    // style the item keeps.
    drawstyleinfo style = d->style;
    shapeinfo r{};
    r.type = d->type;
    r.width = d->width, r.height = d->height;
    r.xradius = d->xradius, r.yradius = d->yradius;
    r.start = d->start, r.end = d->end, r.clockwise = d->clockwise;
    if (r.type == SHAPE_CIRCLE || r.type == SHAPE_ELLIPSE || r.type == SHAPE_ARC) {
        // Restyled radii leave the size behind; the shape is drawn from its radii.
        if (r.xradius <= 0 || r.yradius <= 0 || r.xradius > INT32_MAX / 2 - 1 ||
            r.yradius > INT32_MAX / 2 - 1)
            return 0;
        // The centre pixel is counted once: radius 10 gives 21 pixels, and halving 21 as an
        // integer gives 10 again. The bound tested above keeps this sum within int32_t.
        r.width = 2 * r.xradius + 1, r.height = 2 * r.yradius + 1;
    }
    std::memcpy(r.levels, d->levels, sizeof r.levels);
    ClampCornerLevels(r.levels);
    // The points are lent to the request for this call; the item goes on owning them.
    r.points = d->points, r.count = d->count;
    r.colour = d->colour;
    r.style = &style;
    return DrawShapeBorder(vm, layer, item, &r);
}

const layertypeinfo ShapeLayerType = {RenderShapeLayer, CopyTypeData, FreeTypeData, BuildBorder};

// Applies the keys present in the style table at t to the kept shape. A missing key leaves its
// field alone, so a partial table edits the shape, while a change of type can make some keys
// compulsory.
int32_t ReadShapeStyle(vmstateinfo *vm, int t, int32_t oldtype, int32_t newtype, layeriteminfo *item,
                       int32_t *itemchanged, int32_t *shadow, int32_t *border, int32_t *) {
    auto *d = static_cast<shapelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    // A new type counts as a change even when the table has no other key.
    int32_t changed = oldtype != newtype;
    d->type = newtype;
    // Returns whether the key was present, which the cases below use to detect missing parameters.
    // Presence marks a change even if the value is the same as before.
    auto integer = [&](const char *key, int32_t *to) {
        int found = 0;
        GetTableFieldInt(vm, t, key, to, &found);
        if (found) changed = 1;
        return found;
    };
    auto colour = [&](const char *key, uint32_t *to) {
        int32_t v = 0;
        if (!GetTableFieldColor(vm, t, key, &v, nullptr)) return 0;
        *to = uint32_t(v), changed = 1;
        return 1;
    };
    colour("color", &d->colour);
    if (int32_t error = ReadLayerFillStyle(vm, t, &d->style, &changed, shadow, border)) return error;
    // These old types already have radii, which an ellipse or arc can take over without new ones.
    const bool round = oldtype == LAYER_CIRCLE || oldtype == LAYER_ELLIPSE || oldtype == LAYER_ARC;
    switch (newtype) {
        case LAYER_BOX: {
            integer("sizex", &d->width);
            integer("sizey", &d->height);
            int32_t level = 0;
            // The common level is spread first and the single corners are read after it, so they
            // override it: roundlevel 20 with cornerb 50 gives 20, 50, 20, 20.
            if (integer("roundlevel", &level))
                for (int32_t &l : d->levels)
                    l = level;
            const char *corners[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
            for (int i = 0; i < 4; i++)
                integer(corners[i], &d->levels[i]);
            break;
        }
        case LAYER_CIRCLE: {
            int32_t radius = 0;
            if (integer("radius", &radius)) {
                // One key sets both radii. Without it, a former ellipse or arc carries on with the
                // radii it has, while a box or polygon has none to offer and is refused.
                d->xradius = d->yradius = radius;
            } else if (oldtype != newtype && oldtype != LAYER_ARC && oldtype != LAYER_ELLIPSE) {
                return ERR_MISSINGPARAMTR;
            }
            break;
        }
        case LAYER_ARC: {
            // Both angles are read before the test, so neither read is skipped when the other key
            // is missing. An existing arc may change one angle alone; a layer becoming an arc
            // needs both.
            const int start = integer("startangle", &d->start), end = integer("endangle", &d->end);
            if (oldtype != newtype && !(start && end)) return ERR_MISSINGPARAMTR;
            integer("clockwise", &d->clockwise);
        }
            [[fallthrough]];
        case LAYER_ELLIPSE: {
            // Arcs arrive here too, for their radii. A circle of radius 30 turned into an ellipse
            // with just radiusa 50 becomes 50 by 30; a box turned into one must supply both keys.
            const int a = integer("radiusa", &d->xradius), b = integer("radiusb", &d->yradius);
            const bool keeps = oldtype == newtype || round;
            if (!keeps && !(a && b)) return ERR_MISSINGPARAMTR;
            break;
        }
        default:
            // Polygons: "vertices" is read by the style engine, which places the layer by them.
            break;
    }
    // Clamping comes after all style keys have been read, so the limits apply to the combined
    // result.
    ClampDrawStyle(&d->style);
    // Set but never cleared here, so a change the caller has already noted survives.
    if (changed) *itemchanged = 1;
    return 0;
}

// The counterpart of ReadShapeStyle: writes the fields under the keys that function reads, into
// the table on top of the stack. An item without data adds nothing.
void PushShapeStyle(vmstateinfo *vm, int32_t type, const layeriteminfo *item) {
    const auto *d = static_cast<const shapelayerdata *>(item->typedata);
    if (!d) return;
    SetTableFieldUInt(vm, "color", d->colour);
    PushFillStyleKeys(vm, &d->style);
    switch (type) {
        case LAYER_BOX: {
            SetTableFieldInt(vm, "sizex", d->width);
            SetTableFieldInt(vm, "sizey", d->height);
            const int32_t *l = d->levels;
            // Equal corners are written as the single roundlevel, others one by one. Reading back
            // either form restores the same four levels.
            if (l[0] == l[1] && l[1] == l[2] && l[2] == l[3]) {
                SetTableFieldInt(vm, "roundlevel", l[0]);
            } else {
                const char *corners[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
                for (int i = 0; i < 4; i++)
                    SetTableFieldInt(vm, corners[i], l[i]);
            }
            break;
        }
        case LAYER_CIRCLE:
            SetTableFieldInt(vm, "radius", d->xradius);
            break;
        case LAYER_ARC:
            SetTableFieldInt(vm, "startangle", d->start);
            SetTableFieldInt(vm, "endangle", d->end);
            SetTableFieldInt(vm, "clockwise", d->clockwise);
            [[fallthrough]];
        case LAYER_ELLIPSE:
            SetTableFieldInt(vm, "radiusa", d->xradius);
            SetTableFieldInt(vm, "radiusb", d->yradius);
            break;
        case LAYER_POLYGON:
            PushShapeLayerPoints(vm, item);
            break;
        default:
            break;
    }
}

// Another kind of layer becomes a shape at its place and of its base size: a line, a shape too, in its own
// draw style and colour, anything else in the current draw style.
int32_t StartShapeStyle(const qvLayer *old, int32_t type, layeriteminfo *item) {
    // Zeroed radii, angles, corner levels and points mean that a former line or picture brings no
    // such values along; ReadShapeStyle asks for the radii and angles the new type needs.
    shapeinfo r{};
    r.type = type;
    drawstyleinfo style = *GetDrawStyle();
    // Writes nothing when the old layer is neither a shape nor a line, which leaves the current
    // draw style and colour 0 in place.
    GetShapeLayerStyle(old, &style, &r.colour);
    r.style = &style;
    // The request point equals the item's place, so the offsets start at 0 until PlaceShape
    // measures the margins.
    r.x = item->x, r.y = item->y;
    r.width = item->basewidth, r.height = item->baseheight;
    item->typedata = MakeShapeLayerData(&r, item->x, item->y);
    return item->typedata ? 0 : ERR_MEM;
}

// Declared early for the callbacks here. What layer points to depends on the flags: a qvLayer for
// SHAPEF_REDRAW, a stack position cast to a pointer for SHAPEF_REBUILD, a rectinfo to fill for
// SHAPEF_MEASURE.
int32_t DrawShapeItem(vmstateinfo *vm, void *layer, const layeriteminfo *item, const transforminfo *T,
                      displayoptionsinfo *O, int32_t flags);

int32_t RecreateShape(vmstateinfo *vm, int32_t position, int32_t, const layeriteminfo *item,
                      const transforminfo *T, displayoptionsinfo *O) {
    return DrawShapeItem(vm, reinterpret_cast<void *>(intptr_t{position}), item, T, O, SHAPEF_REBUILD);
}

// The item placed and sized as a new layer of its shape, with the shape's point where it was.
int32_t PlaceShape(vmstateinfo *vm, layeriteminfo *item) {
    auto *d = static_cast<shapelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    // The measurement uses the default transform, so the base size doesn't take in a transform the
    // layer has at the moment.
    transforminfo T;
    GetDefaultTransform(&T);
    // An arc of no length lays out nothing: its item stays as it is.
    rectinfo place{item->x, item->y, item->basewidth, item->baseheight};
    if (int32_t error = DrawShapeItem(vm, &place, item, &T, nullptr, SHAPEF_MEASURE)) return error;
    // The script's point must be worked out before the item's place is overwritten. With the item
    // at 100 and offset 5 it is 105; if the measured place is 98, the new offset is 7 and the
    // point stays at 105.
    const int64_t x = int64_t{item->x} + d->offsetx, y = int64_t{item->y} + d->offsety;
    item->x = place.x, item->y = place.y;
    item->basewidth = place.width, item->baseheight = place.height;
    d->offsetx = static_cast<int32_t>(x - place.x), d->offsety = static_cast<int32_t>(y - place.y);
    return 0;
}

const layerstyletypeinfo ShapeStyleType = {ReadShapeStyle, PushShapeStyle, StartShapeStyle, RecreateShape,
                                           PlaceShape};

// While this is NULL, line layers report neither style nor box.
linelayerreader LineStyleReader = nullptr;

}  // namespace

int32_t ReadLayerFillStyle(vmstateinfo *vm, int t, drawstyleinfo *style, int32_t *changed, int32_t *shadow,
                           int32_t *border) {
    auto integer = [&](const char *key, int32_t *to) {
        int found = 0;
        GetTableFieldInt(vm, t, key, to, &found);
        if (found) *changed = 1;
    };
    auto colour = [&](const char *key, uint32_t *to) {
        int32_t v = 0;
        if (!GetTableFieldColor(vm, t, key, &v, nullptr)) return 0;
        *to = uint32_t(v), *changed = 1;
        return 1;
    };
    ReadLayerStyleBits(vm, t, "formstyle", "formstyleclear", &style->formstyle, changed, shadow, border);
    integer("fillstyle", &style->fillstyle);
    integer("gradientstyle", &style->gradient.style);
    integer("gradientangle", &style->gradient.angle);
    // Dropping the colour list here, before ReadGradientColors runs, lets a list in the same table
    // still take effect.
    if (colour("gradientstartcolor", &style->gradient.startcolor)) style->gradient.numcolors = 0;
    if (colour("gradientendcolor", &style->gradient.endcolor)) style->gradient.numcolors = 0;
    // Tested after fillstyle has been read, so a table that switches the fill to a gradient gets
    // its gradient keys read in the same call.
    if (style->fillstyle == FILLGRADIENT) {
        int32_t found = 0;
        if (int32_t error = ReadGradientColors(vm, t, &style->gradient, "gradientcenterx", "gradientcentery",
                                               "gradientbalance", "gradientborder", "gradientcolors", &found))
            return error;
        // The shape keys are read whether or not colours were: any of them present changes the fill.
        for (const char *key : {"gradientcenterx", "gradientcentery", "gradientbalance", "gradientborder"})
            if (PushTableField(vm, t, key)) SetStackTop(vm, -2), found = 1;
        if (found) *changed = 1;
    }
    if (GetTableFieldID(vm, t, "texturebrush", &style->texture, nullptr)) *changed = 1;
    integer("texturex", &style->texturex);
    integer("texturey", &style->texturey);
    return 0;
}

void PushFillStyleKeys(vmstateinfo *vm, const drawstyleinfo *style) {
    // The style bits go through a conversion for tables, while the other fields are written as
    // they are kept.
    SetTableFieldUInt(vm, "formstyle", LayerStyleBitsForTable(style->formstyle));
    SetTableFieldInt(vm, "fillstyle", style->fillstyle);
    SetTableFieldInt(vm, "gradientstyle", style->gradient.style);
    SetTableFieldInt(vm, "gradientangle", style->gradient.angle);
    SetTableFieldUInt(vm, "gradientstartcolor", style->gradient.startcolor);
    SetTableFieldUInt(vm, "gradientendcolor", style->gradient.endcolor);
    SetTableFieldID(vm, "texturebrush", &style->texture);
    SetTableFieldInt(vm, "texturex", style->texturex);
    SetTableFieldInt(vm, "texturey", style->texturey);
}

// The check comes before anything is freed or stored, so on an error the caller still owns points.
// On success the old points are freed and the item owns the new ones.
int32_t SetShapeLayerPoints(layeriteminfo *item, double *points, int32_t count, int32_t width, int32_t height,
                            int32_t x, int32_t y) {
    auto *d = static_cast<shapelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    FreeMemory(d->points);
    d->points = points, d->count = count;
    d->width = width, d->height = height;
    // Measured from the item's present place, so PlaceShape finds the same point later: x 40 with
    // the item at 50 gives -10, and 50 - 10 is 40 again. The 64-bit subtraction avoids overflow on
    // the way.
    d->offsetx = static_cast<int32_t>(int64_t{x} - item->x);
    d->offsety = static_cast<int32_t>(int64_t{y} - item->y);
    return 0;
}

void PushShapeLayerPoints(vmstateinfo *vm, const layeriteminfo *item) {
    const auto *d = static_cast<const shapelayerdata *>(item->typedata);
    if (!d) return;
    PushNewTable(vm);
    // The indices run over single coordinates, not pairs: 3 points fill 0 to 5. Without points the
    // table stays empty and the count written below is 0.
    for (int32_t i = 0; d->points && i < 2 * d->count; i++) {
        PushNumber(vm, d->points[i]);
        SetTableIndexRaw(vm, -2, i);
    }
    PushString(vm, "vertices");
    // The key was pushed after its value, so it is moved beneath it. The caller's table then lies
    // at -3 and is on top again once the pair has been stored.
    InsertStackValue(vm, -2);
    SetTableValue(vm, -3);
    SetTableFieldInt(vm, "numvertices", d->points ? d->count : 0);
}

void *MakeShapeLayerData(const shapeinfo *r, int32_t itemx, int32_t itemy) {
    // A temporary that borrows the request's points and is never freed itself. CopyData duplicates
    // the points, so the caller keeps its own.
    shapelayerdata d{};
    d.type = r->type;
    d.width = r->width, d.height = r->height, d.xradius = r->xradius, d.yradius = r->yradius;
    d.start = r->start, d.end = r->end, d.clockwise = r->clockwise;
    std::memcpy(d.levels, r->levels, sizeof d.levels);
    d.colour = r->colour;
    d.style = *r->style;
    d.offsetx = r->x - itemx, d.offsety = r->y - itemy;
    d.points = r->points, d.count = r->count;
    return CopyData(&d);
}

namespace {

// The item's shape drawn for the layer (SHAPEF_REDRAW) or as a new layer at a stack position
// (SHAPEF_REBUILD with layer the position).
int32_t DrawShapeItem(vmstateinfo *vm, void *layer, const layeriteminfo *item, const transforminfo *T,
                      displayoptionsinfo *O, int32_t flags) {
    const auto *d = static_cast<const shapelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    // Style, transform and corner levels are passed on as local copies, so the drawing functions
    // cannot alter what the item or the caller holds.
    drawstyleinfo style = d->style;
    transforminfo t = *T;
    int32_t levels[4];
    std::memcpy(levels, d->levels, sizeof levels);
    // The margins between the script's point and the picture are display pixels: a display pass draws
    // them at the display's scale, as the item's place is.
    double fx = 1, fy = 1;
    // Outside a display pass, or with no current display, the factors stay 1 and the offsets are
    // used unscaled.
    if (const displayarrayinfo *display = CurrentDisplay(); display && (flags & LAYERRENDER_DISPLAYPASS))
        fx = display->scalex, fy = display->scaley;
    // A layer's picture is laid out from the item's anchored corner, where the layer stack placed it; a
    // transform turns the outline about the anchor point inside that box.
    const bool anchored = flags & SHAPEF_REDRAW;
    // The scaled margin is rounded to a whole pixel, halves going to the even number in the
    // default rounding mode: offset 5 at scale 1.5 is 7.5 and becomes 8, offset 3 is 4.5 and
    // becomes 4.
    const int32_t x =
        (anchored ? item->anchoredx : item->x) + NumberIntegerView(std::nearbyint(d->offsetx * fx));
    const int32_t y =
        (anchored ? item->anchoredy : item->y) + NumberIntegerView(std::nearbyint(d->offsety * fy));
    switch (d->type) {
        case SHAPE_BOX:
            return DrawBoxShape(vm, layer, 0, &style, x, y, d->width, d->height, d->colour, levels, &t, O,
                                flags);
        case SHAPE_POLYGON:
            return DrawPolygonShape(vm, layer, 0, &style, x, y, d->width, d->height, d->points, d->count,
                                    d->colour, &t, O, flags);
        case SHAPE_ARC:
            return DrawArcShape(vm, layer, 0, &style, x, y, d->xradius, d->yradius, d->start, d->end,
                                d->colour, d->clockwise, &t, O, flags);
        // Circles and ellipses share this call, and the type passed along tells them apart.
        default:
            return DrawEllipseShape(vm, layer, 0, &style, d->type, x, y, d->xradius, d->yradius, d->colour,
                                    &t, O, flags);
    }
}

}  // namespace

int32_t RenderShapeLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                         const transforminfo *T, int32_t flags) {
    // SHAPEF_REDRAW makes DrawShapeItem start from the anchored corner and treat the pointer as a
    // layer. The caller's flags are kept, since the display pass bit among them decides the
    // scaling of the offsets.
    return DrawShapeItem(vm, layer, item, T, nullptr, flags | SHAPEF_REDRAW);
}

int32_t GetShapeLayerStyle(const qvLayer *layer, drawstyleinfo *style, uint32_t *colour) {
    if (!layer->base) return 0;
    // Lines are handled before the style type test because their data isn't a shapelayerdata. The
    // NULL box tells the reader that just style and colour are wanted.
    if (layer->type == LAYER_LINE)
        return LineStyleReader ? LineStyleReader(layer, style, colour, nullptr) : 0;
    // The layer's own type tells what its data is: another kind's data must never be read as a shape's.
    if (GetLayerStyleType(layer->type) != &ShapeStyleType) return 0;
    const auto *d = static_cast<const shapelayerdata *>(layer->base->typedata);
    if (!d) return 0;
    *style = d->style, *colour = d->colour;
    return 1;
}

int32_t GetLineLayerBox(const qvLayer *layer, int32_t box[4]) {
    // The reader fills in style and colour as well, so these locals take the values that are not
    // needed here.
    drawstyleinfo style{};
    uint32_t colour = 0;
    if (!layer->base || layer->type != LAYER_LINE || !LineStyleReader) return 0;
    return LineStyleReader(layer, &style, &colour, box);
}

void SetLineLayerStyleReader(linelayerreader reader) {
    LineStyleReader = reader;
}

void RegisterShapeLayers() {
    // Registering ShapeStyleType is also what marks a type's data as shapelayerdata:
    // GetShapeLayerStyle compares this pointer before its cast. A type with other data must not be
    // registered with it.
    for (int32_t type : {LAYER_BOX, LAYER_CIRCLE, LAYER_ELLIPSE, LAYER_POLYGON, LAYER_ARC})
        RegisterLayerType(type, &ShapeLayerType), RegisterLayerStyleType(type, &ShapeStyleType);
    RegisterBoxBorder(DrawBoxBorder);
}

}  // namespace qv
