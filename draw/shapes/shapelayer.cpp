// Shape layers drawn again by the layer stack.
#include "draw/shapes/shapelayer.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "display/records.h"
#include "draw/shapes/shaperender.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/object.h"
#include "scene/layeritems.h"

namespace qv {

namespace {

// What a shape layer item keeps: the request's shape, its style and colour, and how far the script's
// point lies from the item's place (the edge and anti-aliasing margins).
struct shapelayerdata {
    int32_t type;
    int32_t width, height, xradius, yradius, start, end, clockwise;
    int32_t levels[4];
    uint32_t colour;
    drawstyleinfo style;
    int32_t offsetx, offsety;
    double *points;  // owned: count (x, y) pairs
    int32_t count;
};

void FreeData(shapelayerdata *d) {
    if (!d) return;
    FreeMemory(d->points);
    FreeMemory(d);
}

shapelayerdata *CopyData(const shapelayerdata *from) {
    auto *d = static_cast<shapelayerdata *>(AllocateMemory(sizeof(shapelayerdata), 1));
    if (!d) return nullptr;
    *d = *from;
    d->points = nullptr;
    if (from->points && from->count > 0) {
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

int32_t CopyTypeData(const layeriteminfo *item, layeriteminfo *copy) {
    copy->typedata = nullptr;
    if (!item->typedata) return 0;
    copy->typedata = CopyData(static_cast<const shapelayerdata *>(item->typedata));
    return copy->typedata ? 0 : ERR_MEM;
}

void FreeTypeData(vmstateinfo *, layeriteminfo *item) {
    FreeData(static_cast<shapelayerdata *>(item->typedata));
    item->typedata = nullptr;
}

const layertypeinfo ShapeLayerType = {RenderShapeLayer, CopyTypeData, FreeTypeData, nullptr};

}  // namespace

void *MakeShapeLayerData(const shapeinfo *r, int32_t itemx, int32_t itemy) {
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

int32_t RenderShapeLayer(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, bitmapinfo *,
                         const transforminfo *T, int32_t flags) {
    const auto *d = static_cast<const shapelayerdata *>(item->typedata);
    if (!d) return ERR_WRONGUSAGE;
    drawstyleinfo style = d->style;
    transforminfo t = *T;
    int32_t levels[4];
    std::memcpy(levels, d->levels, sizeof levels);
    // The margins between the script's point and the picture are display pixels: a display pass draws
    // them at the display's scale, as the item's place is.
    double fx = 1, fy = 1;
    if (const displayarrayinfo *display = CurrentDisplay(); display && (flags & LAYERRENDER_DISPLAYPASS))
        fx = display->scalex, fy = display->scaley;
    const int32_t x = item->x + NumberIntegerView(std::nearbyint(d->offsetx * fx));
    const int32_t y = item->y + NumberIntegerView(std::nearbyint(d->offsety * fy));
    flags |= SHAPEF_REDRAW;
    switch (d->type) {
        case SHAPE_BOX:
            return DrawBoxShape(vm, layer, 0, &style, x, y, d->width, d->height, d->colour, levels, &t,
                                nullptr, flags);
        case SHAPE_POLYGON:
            return DrawPolygonShape(vm, layer, 0, &style, x, y, d->width, d->height, d->points, d->count,
                                    d->colour, &t, nullptr, flags);
        case SHAPE_ARC:
            return DrawArcShape(vm, layer, 0, &style, x, y, d->xradius, d->yradius, d->start, d->end,
                                d->colour, d->clockwise, &t, nullptr, flags);
        default:
            return DrawEllipseShape(vm, layer, 0, &style, d->type, x, y, d->xradius, d->yradius, d->colour,
                                    &t, nullptr, flags);
    }
}

void RegisterShapeLayers() {
    for (int32_t type : {LAYER_BOX, LAYER_CIRCLE, LAYER_ELLIPSE, LAYER_POLYGON, LAYER_ARC})
        RegisterLayerType(type, &ShapeLayerType);
    RegisterBoxBorder(DrawBoxBorder);
}

}  // namespace qv
