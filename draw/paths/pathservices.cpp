// Finding a vector engine by name, the bounds routines of vector brushes, and draw-library shapes drawn
// through temporary paths.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

#include "draw/paths/pathrender.h"
#include "draw/shapes/drawlib.h"
#include "draw/vector/pathstream.h"
#include "draw/vector/vectorengine.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/util.h"

namespace qv {

namespace {

// The turned point (x, y) about (ax, ay) by the matrix, back at the anchor.
void Turn(const double *m, double ax, double ay, double *x, double *y) {
    const double dx = *x - ax, dy = *y - ay;
    *x = ax + m[0] * dx + m[2] * dy;
    *y = ay + m[1] * dx + m[3] * dy;
}

int32_t Floor32(double v) {
    if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(std::floor(v));
}

}  // namespace

plugininfo *FindVectorEngine(const char *name) {
    if (!name) return nullptr;
    if (strcasecmp(name, "default") == 0) return &InbuiltVectorEngine;
    // "name" and "name.qvp" both name the plug-in file "name.qvp", whose module name the record keeps
    // (its own name is the one shown to people).
    const size_t stem = PluginStemLength(name);
    for (loaderentryinfo *node = *GetLoadedPluginList(); node; node = node->next) {
        plugininfo *p = node->plugin;
        if (!p || !p->modulename || !(p->capabilities & PLUGINCAPS_VECTOR)) continue;
        if (PluginStemLength(p->modulename) == stem && strncasecmp(p->modulename, name, stem) == 0) return p;
    }
    return nullptr;
}

void TransformRectBounds(const double *matrix, int32_t *outx, int32_t *outy, int32_t *outwidth,
                         int32_t *outheight, int32_t x, int32_t y, int32_t width, int32_t height,
                         double anchorx, double anchory) {
    double points[8] = {0, 0, width - 1.0, 0, 0, height - 1.0, width - 1.0, height - 1.0};
    double minx, miny, w, h;
    TransformPointBounds(matrix, points, 4, 0, anchorx, anchory, width, height, &minx, &miny, &w, &h);
    *outx = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + Floor32(minx), INT32_MIN, INT32_MAX));
    *outy = static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + Floor32(miny), INT32_MIN, INT32_MAX));
    *outwidth = Floor32(w), *outheight = Floor32(h);
}

void TransformPointBounds(const double *matrix, double *points, int32_t count, int32_t move, double anchorx,
                          double anchory, int32_t width, int32_t height, double *minx, double *miny,
                          double *outwidth, double *outheight) {
    static const double identity[4] = {1, 0, 0, 1};
    const double *m = matrix ? matrix : identity;
    const double ax = anchorx * width, ay = anchory * height;
    // The start values stand only for an empty array: starting the search at them would cut every point
    // beyond 100000 pixels to that distance.
    double lx = 100000, ly = 100000, hx = -100000, hy = -100000;
    for (int32_t i = 0; i < count; i++) {
        double *p = points + 2 * i;
        Turn(m, ax, ay, p, p + 1);
        if (i == 0) lx = hx = p[0], ly = hy = p[1];
        lx = std::min(lx, p[0]), ly = std::min(ly, p[1]);
        hx = std::max(hx, p[0]), hy = std::max(hy, p[1]);
    }
    *minx = lx, *miny = ly;
    *outwidth = hx - lx + 1, *outheight = hy - ly + 1;
    if (move)
        for (int32_t i = 0; i < count; i++)
            points[2 * i] -= lx, points[2 * i + 1] -= ly;
}

int32_t DrawShapeAsPath(vmstateinfo *vm, int32_t type, int32_t x, int32_t y, uint32_t colour, int optionsarg,
                        double a, double b, double start, double end, int32_t clockwise,
                        const int32_t *levels, const double *points, int32_t count,
                        const transforminfo *transform) {
    // A path of its own, never listed: nothing else can see or free it while it is drawn.
    vectorpathinfo path{};
    struct owner {
        vectorpathinfo *p;
        ~owner() { ClearPathCommands(p); }
    } own{&path};
    auto add = [&path](int32_t code, std::initializer_list<pathoperandinfo> ops) {
        return AppendPathCommandTo(&path, code, std::span<const pathoperandinfo>(ops.begin(), ops.size()));
    };
    auto arc = [&](double xc, double yc, double s, double e, int32_t cw) {
        return add(PATHCMD_ARC, {PathDouble(xc), PathDouble(yc), PathDouble(a), PathDouble(b), PathDouble(s),
                                 PathDouble(e), PathInt(cw)});
    };
    int32_t error = 0;
    switch (type) {
        case SHAPE_BOX:
            error = add(PATHCMD_BOX,
                        {PathDouble(0), PathDouble(0), PathDouble(a), PathDouble(b), PathInt(levels[0]),
                         PathInt(levels[1]), PathInt(levels[2]), PathInt(levels[3])});
            break;
        case SHAPE_CIRCLE:
        case SHAPE_ELLIPSE:
            error = arc(a, b, 0, 360, 1);
            break;
        case SHAPE_ARC:
            error = add(PATHCMD_MOVETO, {PathInt(0), PathDouble(a), PathDouble(b)});
            if (!error) error = arc(a, b, start, end, clockwise);
            break;
        case SHAPE_POLYGON:
            for (int32_t i = 0; i < count && !error; i++)
                error = add(i ? PATHCMD_LINETO : PATHCMD_MOVETO,
                            {PathInt(0), PathDouble(points[2 * i]), PathDouble(points[2 * i + 1])});
            break;
        default:
            return ERR_WRONGUSAGE;
    }
    if (!error) error = add(PATHCMD_CLOSEPATH, {});
    if (error) return error;
    // The options' metamethods run script code while the shape is drawn: SetDash may free the current
    // dash array, so the drawing has a copy of its own.
    const std::unique_ptr<pathstyleinfo, void (*)(pathstyleinfo *)> style(
        CopyPathStyle(&VectorStyle, GetDrawStyle()), FreePathStyle);
    if (!style) return ERR_MEM;
    pathiteminfo item{};
    item.stream = path.buffer, item.capacity = path.capacity;
    item.style = *style;
    item.colour = colour;
    item.engine = CurrentVectorEngine;
    transforminfo T;
    if (transform) T = *transform;
    return RenderPath(vm, 0, nullptr, x, y, &item, transform ? &T : nullptr, nullptr, 0, nullptr, optionsarg);
}

}  // namespace qv
