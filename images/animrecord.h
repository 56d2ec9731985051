// Anim objects: the record every user of anims reads (layers, sprites, the display routine, brush
// conversions), the list of all anims and the lookups. The anim library (media/anim) builds, copies,
// decodes and frees anims and installs the operations below; the lower folders reach it only through them.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "kernel/objects.h"

namespace qv {

struct animreaderinfo;
struct vmstateinfo;

struct animframeinfo {
    bitmapinfo *image, *mask, *alpha;  // memory anims; mask and alpha may be NULL
    int32_t delay;                     // milliseconds, -1 = not set
    uint32_t *raw = nullptr;  // source-size 0xAARRGGBB pixels kept until the first display opens, else NULL
};

struct animinfo {
    objectheaderinfo header;
    animinfo *next;
    int32_t width, height;              // display size: frames are shown at it
    int32_t sourcewidth, sourceheight;  // the frames' size as stored or as the reader delivers them
    int32_t framecount;
    animframeinfo *frames;  // framecount entries (a disk anim keeps only the delays in them)
    int32_t fromdisk;       // 1: frames are decoded from the reader on every fetch
    int32_t smoothscale;
    int32_t lockcount;     // > 0 while a playback uses the anim
    int32_t delayedfree;   // freed by the script (or owned by layers only), kept while a layer shows it
    int32_t layerown;      // a layer's own copy, made when it became a drawing target (delayedfree too)
    int32_t transparency;  // 0xRRGGBB for masks of decoded frames, -1 none
    int32_t loadalpha;
    int32_t loadtransparency;  // every decoded frame must carry transparency
    int32_t deinterlace;
    animreaderinfo *reader;  // disk anims; memory anims waiting for the first display
    char *filename;          // disk anims
    const void *loader;      // NULL inbuilt, the value 1 native, else the plug-in
    char adapter[256];
};
extern animinfo *AnimList;

enum : int32_t {
    FINDANIM_MODIFY = 1,  // a change follows: locked or held anims refuse, layers get a private copy first
    FINDANIM_FREED = 2,   // anims kept only for layers count too
    FINDANIM_NOCOPY = 4,  // with FINDANIM_MODIFY: the layers keep sharing the anim
};

// What the anim library provides to the lookups. Without it (tests of the lower folders) a disk anim's
// frames are copies of the triples stored in it, and anims cannot be copied.
struct animservicesinfo {
    // A copy of the anim under *newid (an automatic id; its handle becomes the copy's address). 0 or error.
    int32_t (*clone)(vmstateinfo *vm, animinfo *anim, qvidinfo *newid);
    // Decodes frame index of a disk anim into a new triple at the source size, scaled to the display size
    // unless noscale. 0, ERR_LOADFRAME, ERR_NOTRANSPARENCY, ERR_ALLOCALPHA or a bitmap error.
    int32_t (*decodeframe)(animinfo *anim, int32_t index, int32_t noscale, bitmapinfo **image,
                           bitmapinfo **mask, bitmapinfo **alpha);
    int32_t (*readerdelay)(animinfo *anim, int32_t index);
};
void SetAnimServices(const animservicesinfo *services);

// Appends a new anim of width x height (both sizes) taking over frames (count entries, may be NULL for a
// disk anim). An automatic id (non-NULL handle) gets the record's address. 0 or ERR_MEM.
int32_t CreateAnimRecord(qvidinfo *id, int32_t width, int32_t height, animframeinfo *frames, int32_t count,
                         int32_t transparency, int32_t loadalpha, int32_t fromdisk, int32_t deinterlace,
                         animinfo **out);
// 0, ERR_LOCKEDOBJ (FINDANIM_MODIFY on a locked or held anim), the copy's error, ERR_FINDARRAY for an
// automatic id, or ERR_FINDANIM with the number.
int32_t FindAnim(vmstateinfo *vm, const qvidinfo *id, animinfo **anim, int32_t flags);
inline int32_t FindAnim(const qvidinfo *id, animinfo **anim, int32_t flags) {
    return FindAnim(nullptr, id, anim, flags);
}
// The triple of frame (0-based); owned is 1 when it is new and the caller frees it (disk anims). Disk
// frames are scaled to the display size unless noscale. ERR_ANIMFRAME out of range, or the decoding error.
int32_t FetchAnimFrame(animinfo *anim, int32_t frame, bitmapinfo **image, bitmapinfo **mask,
                       bitmapinfo **alpha, int32_t *owned, int32_t noscale = 1);
// The frame's delay in milliseconds: the one set, else the reader's for a disk anim, else 0.
int32_t GetAnimFrameDelay(const animinfo *anim, int32_t frame);

}  // namespace qv
