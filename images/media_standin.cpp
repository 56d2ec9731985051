// stand-in (kernel/standins.h): anims and videos listed by tests.
#include "images/media_standin.h"

#include "images/transform/transform.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

animinfo *AnimList = nullptr;
videoinfo *VideoList = nullptr;

namespace {

template <typename record>
int32_t FindListed(record *list, const qvidinfo *id, record **out, int32_t code) {
    for (record *r = list; r; r = r->next)
        if (r->header.id.handle == id->handle && r->header.id.number == id->number) {
            *out = r;
            return 0;
        }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return code;
}

}  // namespace

int32_t FindAnim(const qvidinfo *id, animinfo **anim, int32_t) {
    return FindListed(AnimList, id, anim, ERR_FINDANIM);
}

int32_t FindVideo(const qvidinfo *id, videoinfo **video, int32_t) {
    return FindListed(VideoList, id, video, ERR_FINDVIDEO);
}

int32_t FetchAnimFrame(animinfo *anim, int32_t frame, bitmapinfo **image, bitmapinfo **mask,
                       bitmapinfo **alpha, int32_t *owned) {
    *image = *mask = *alpha = nullptr;
    *owned = 0;
    if (frame < 0 || frame >= anim->framecount || !anim->frames) return ERR_ANIMFRAME;
    const animframeinfo &f = anim->frames[frame];
    if (!anim->fromdisk) {
        *image = f.image, *mask = f.mask, *alpha = f.alpha;
        return 0;
    }
    if (int32_t error = CopyBitmapArea(f.image, f.mask, f.alpha, 0, 0, anim->sourcewidth, anim->sourceheight,
                                       0, 0, nullptr, nullptr, image, mask, alpha))
        return error;
    *owned = 1;
    return 0;
}

int32_t GetAnimFrameDelay(const animinfo *anim, int32_t frame) {
    if (frame < 0 || frame >= anim->framecount || !anim->frames) return 0;
    return anim->frames[frame].delay;
}

}  // namespace qv
