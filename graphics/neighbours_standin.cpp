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

bitmapinfo *CreateVideoAreaMask(const bitmapinfo *, const displayarrayinfo *) {
    return nullptr;
}

}  // namespace qv
