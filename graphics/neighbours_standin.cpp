// stand-in (kernel/standins.h): the least of the sprite, drawing and video services that the
// safe blit, the clip regions, the pointers and the display-window operations call.
#include "graphics/neighbours_standin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "graphics/blit.h"
#include "graphics/clipregion.h"
#include "graphics/drawjob.h"
#include "graphics/kernels/resample.h"
#include "graphics/kernels/transform.h"
#include "graphics/outputselection.h"
#include "graphics/planes.h"
#include "graphics/safeblit.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

spriteinfo *SpriteList = nullptr;

namespace {

// The record of a list of objects (header, then next) whose handle and number both equal the id's.
template <typename record>
record *FindListed(record *list, const qvidinfo *id) {
    for (record *r = list; r; r = r->next)
        if (r->header.id.handle == id->handle && r->header.id.number == id->number) return r;
    return nullptr;
}

// The error of an id that names nothing: ERR_FINDARRAY for an automatic id, else code with the number.
int32_t NotFound(const qvidinfo *id, int32_t code) {
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return code;
}

}  // namespace

int32_t FindSprite(const qvidinfo *id, spriteinfo **sprite, int32_t) {
    spriteinfo *found = FindListed(SpriteList, id);
    if (!found) return NotFound(id, ERR_FINDSPRITE);
    *sprite = found;
    return 0;
}

void GetSpriteFrame(const spriteinfo *sprite, int32_t frame, bitmapinfo **image, bitmapinfo **mask,
                    bitmapinfo **alpha) {
    *image = *mask = *alpha = nullptr;
    if (!sprite || !sprite->frames || frame < 1 || frame > sprite->framecount) return;
    const spriteframeinfo &f = sprite->frames[frame - 1];
    *image = f.image, *mask = f.mask, *alpha = f.alpha;
}

void TransformPoints(const transformmatrixinfo *matrix, int32_t width, int32_t height, int32_t *points,
                     int32_t count, int32_t movetoorigin, double anchorx, double anchory, int32_t *outwidth,
                     int32_t *outheight) {
    const double *m = matrix->m, ax = width * anchorx, ay = height * anchory;
    int32_t minx = INT32_MAX, miny = INT32_MAX, maxx = INT32_MIN, maxy = INT32_MIN;
    for (int32_t i = 0; i < count; i++) {
        double px = points[2 * i] - ax, py = points[2 * i + 1] - ay;
        int32_t x = NumberIntegerView(std::round(m[0] * px + m[2] * py + ax));
        int32_t y = NumberIntegerView(std::round(m[1] * px + m[3] * py + ay));
        points[2 * i] = x, points[2 * i + 1] = y;
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    if (count <= 0) {
        *outwidth = *outheight = 0;
        return;
    }
    *outwidth = static_cast<int32_t>(std::min<int64_t>(int64_t{maxx} - minx + 1, INT32_MAX));
    *outheight = static_cast<int32_t>(std::min<int64_t>(int64_t{maxy} - miny + 1, INT32_MAX));
    if (!movetoorigin) return;
    for (int32_t i = 0; i < count; i++) {
        points[2 * i] -= minx;
        points[2 * i + 1] -= miny;
    }
}

bitmapinfo *CreateVideoAreaMask(const bitmapinfo *, const displayarrayinfo *) {
    return nullptr;
}

}  // namespace qv
