#include "graphics/coordinates.h"

#include "graphics/clipregion.h"
#include "graphics/outputselection.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

// How a position places the object: its offset from the origin is in units of the container size c and
// the object size s.
struct placementinfo {
    int32_t base;
    int32_t containers;  // 0 or 1: c
    int32_t objects;     // -1, 0 or 1: s
    int32_t halved;      // CENTER: (c - s) / 2
};

// In the order the positions are tested.
constexpr placementinfo PlacementsX[] = {
    {CENTER, 1, -1, 1}, {RIGHT, 1, -1, 0}, {LEFT, 0, 0, 0}, {LEFTOUT, 0, -1, 0}, {RIGHTOUT, 1, 0, 0}};
constexpr placementinfo PlacementsY[] = {
    {CENTER, 1, -1, 1}, {BOTTOM, 1, -1, 0}, {TOP, 0, 0, 0}, {TOPOUT, 0, -1, 0}, {BOTTOMOUT, 1, 0, 0}};

int32_t Resolve(const placementinfo (&placements)[5], int32_t value, int32_t size, int32_t container,
                double anchor, bool horizontal) {
    for (const placementinfo &p : placements) {
        int64_t offset = int64_t{value} - p.base;
        if (offset < -4999 || offset > 4999) continue;
        int64_t origin = 0;
        if (container == 0) {
            if (const bgpicinfo *output = CurrentOutput()) {
                if (const clipregioninfo *region = output->clipregion) {
                    container = horizontal ? region->width : region->height;
                    origin = horizontal ? region->x : region->y;
                } else {
                    int32_t w, h;
                    LogicalOutputSize(&w, &h);
                    container = horizontal ? w : h;
                }
            }
        }
        int64_t a = NumberIntegerView(size * anchor);
        int64_t place = p.halved ? (int64_t{container} - size) / 2
                                 : p.containers * int64_t{container} + p.objects * int64_t{size};
        return static_cast<int32_t>(origin + offset + a + place);
    }
    return value;
}

}  // namespace

void LogicalSize(const bgpicinfo *output, int32_t *width, int32_t *height) {
    // A record made without a logical size is at its own size.
    *width = !output ? 0 : output->basewidth > 0 ? output->basewidth : output->width;
    *height = !output ? 0 : output->baseheight > 0 ? output->baseheight : output->height;
}

void LogicalOutputSize(int32_t *width, int32_t *height) {
    LogicalSize(CurrentOutput(), width, height);
}

int32_t ResolveSpecialX(int32_t value, int32_t objectwidth, int32_t containerwidth, double anchor) {
    return Resolve(PlacementsX, value, objectwidth, containerwidth, anchor, true);
}

int32_t ResolveSpecialY(int32_t value, int32_t objectheight, int32_t containerheight, double anchor) {
    return Resolve(PlacementsY, value, objectheight, containerheight, anchor, false);
}

}  // namespace qv
