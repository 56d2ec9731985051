// stand-in (kernel/standins.h): the anims and videos that the display routine shows, until the anim and
// video libraries exist. Tests list their anims and videos; an anim's frames are kept as triples, and one
// that was "read from disk" hands out a fresh copy of a frame, as a streamed anim would.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "kernel/objects.h"

namespace qv {

struct animframeinfo {
    bitmapinfo *image, *mask, *alpha;  // mask and alpha may be NULL
    int32_t delay;
};
struct animinfo {
    objectheaderinfo header;
    animinfo *next;
    int32_t width, height;              // nominal size: frames are shown at it
    int32_t sourcewidth, sourceheight;  // the frames' pixel size
    int32_t framecount;
    animframeinfo *frames;  // framecount entries
    int32_t fromdisk;       // 1: frames are fetched as copies that the caller frees
};
struct videoinfo {
    objectheaderinfo header;
    videoinfo *next;
    int32_t width, height;  // display size
};
extern animinfo *AnimList;
extern videoinfo *VideoList;

// 0, ERR_FINDARRAY for an automatic id, or ERR_FINDANIM / ERR_FINDVIDEO with the number.
int32_t FindAnim(const qvidinfo *id, animinfo **anim, int32_t flags);
int32_t FindVideo(const qvidinfo *id, videoinfo **video, int32_t flags);
// The triple of frame (0-based); owned is 1 when it is a copy the caller frees. ERR_ANIMFRAME out of
// range; ERR_BITMAP when the copy fails.
int32_t FetchAnimFrame(animinfo *anim, int32_t frame, bitmapinfo **image, bitmapinfo **mask,
                       bitmapinfo **alpha, int32_t *owned);
// The frame's delay; 0 out of range.
int32_t GetAnimFrameDelay(const animinfo *anim, int32_t frame);

}  // namespace qv
