// The anim list, its lookups and frame access; building and freeing anims is the anim library's.
#include "images/animrecord.h"

#include "graphics/layerrecords.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objecttypes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"

namespace qv {

animinfo *AnimList = nullptr;

namespace {

const animservicesinfo *Services = nullptr;

// The key made from the list head's address is the one FindAnim searches by, so a record linked
// under another key would not be found.
void Append(animinfo *a) {
    LinkIndexedObject(ObjectListKey(&AnimList), a);
}

// Callback for DetachObjectFromLayers. It uses Services unchecked, so FindAnim hands it over only
// after testing that clone is set.
int32_t CopyForLayers(vmstateinfo *vm, void *anim, qvidinfo *newid) {
    return Services->clone(vm, static_cast<animinfo *>(anim), newid);
}

}  // namespace

// Keeps the pointer, not a copy, so the table must outlive its use here.
void SetAnimServices(const animservicesinfo *services) {
    Services = services;
}

// The record takes over frames only on success; after ERR_MEM they still belong to the caller.
int32_t CreateAnimRecord(qvidinfo *id, int32_t width, int32_t height, animframeinfo *frames, int32_t count,
                         int32_t transparency, int32_t loadalpha, int32_t fromdisk, int32_t deinterlace,
                         animinfo **out) {
    if (out) *out = nullptr;
    auto *a = static_cast<animinfo *>(AllocateMemory(sizeof(animinfo), 1));
    if (!a) return ERR_MEM;
    // This must come before the id is copied into the header, so that the caller's id and the
    // record's both carry the address.
    if (id->handle) id->handle = a;
    a->header.type = ANIM;
    a->header.id = *id;
    a->width = a->sourcewidth = width;
    a->height = a->sourceheight = height;
    a->framecount = count;
    a->frames = frames;
    a->transparency = transparency;
    a->loadalpha = loadalpha;
    a->fromdisk = fromdisk;
    a->deinterlace = deinterlace;
    Append(a);
    if (out) *out = a;
    return 0;
}

int32_t FindAnim(vmstateinfo *vm, const qvidinfo *id, animinfo **out, int32_t flags) {
    *out = nullptr;
    size_t count = 0;
    void *const *listed = FindObjectsInList(ObjectListKey(&AnimList), ANIM, id, &count);
    for (size_t k = 0; k < count; k++) {
        auto *a = static_cast<animinfo *>(listed[k]);
        if (a->delayedfree && !(flags & FINDANIM_FREED)) continue;
        if (flags & FINDANIM_MODIFY) {
            // The refusal comes before any copying, so a locked or held anim leaves its layers as
            // they were.
            if (a->lockcount || IsObjectHeld(vm, a)) return ERR_LOCKEDOBJ;
            // Layers that show the anim keep what they show: they get a private copy before the change.
            if (!(flags & FINDANIM_NOCOPY) && Services && Services->clone) {
                void *copy = nullptr;
                if (int32_t error =
                        DetachObjectFromLayers(vm, LAYER_ANIM, &a->header.id, CopyForLayers, a, &copy))
                    return error;
                // The copy belongs to layers only; the mark makes lookups without FINDANIM_FREED
                // pass over it. The caller still gets the listed anim to change.
                if (copy) static_cast<animinfo *>(copy)->delayedfree = 1;
            }
        }
        *out = a;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDANIM;
}

int32_t FetchAnimFrame(animinfo *anim, int32_t frame, bitmapinfo **image, bitmapinfo **mask,
                       bitmapinfo **alpha, int32_t *owned, int32_t noscale) {
    *image = *mask = *alpha = nullptr;
    *owned = 0;
    if (frame < 0 || frame >= anim->framecount || !anim->frames) return ERR_ANIMFRAME;
    // Memory anims lend their stored bitmaps: owned stays 0 and the caller must not free them.
    if (!anim->fromdisk) {
        const animframeinfo &f = anim->frames[frame];
        *image = f.image, *mask = f.mask, *alpha = f.alpha;
        return 0;
    }
    int32_t error;
    if (anim->reader && Services && Services->decodeframe) {
        error = Services->decodeframe(anim, frame, noscale, image, mask, alpha);
    } else {
        // Without a reader or decoder the stored triple is copied at source size, and noscale has
        // no effect.
        const animframeinfo &f = anim->frames[frame];
        error = CopyBitmapArea(f.image, f.mask, f.alpha, 0, 0, anim->sourcewidth, anim->sourceheight, 0, 0,
                               nullptr, nullptr, image, mask, alpha);
    }
    if (error) return error;
    *owned = 1;
    return 0;
}

int32_t GetAnimFrameDelay(const animinfo *anim, int32_t frame) {
    if (frame < 0 || frame >= anim->framecount || !anim->frames) return 0;
    // A stored 0 counts as set and is returned as it is; only -1 goes on to the reader.
    if (anim->frames[frame].delay != -1) return anim->frames[frame].delay;
    if (anim->fromdisk && anim->reader && Services && Services->readerdelay)
        return Services->readerdelay(const_cast<animinfo *>(anim), frame);
    return 0;
}

}  // namespace qv
