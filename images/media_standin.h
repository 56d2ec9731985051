// stand-in (kernel/standins.h): the videos that the display routine shows, until the video library exists.
// Tests list their videos. Anims are real (images/animrecord.h).
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "images/animrecord.h"
#include "kernel/objects.h"

namespace qv {

struct videoinfo {
    objectheaderinfo header;
    videoinfo *next;
    int32_t width, height;  // display size
};
extern videoinfo *VideoList;

// 0, ERR_FINDARRAY for an automatic id, or ERR_FINDVIDEO with the number.
int32_t FindVideo(const qvidinfo *id, videoinfo **video, int32_t flags);

}  // namespace qv
