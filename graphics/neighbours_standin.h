// stand-in (kernel/standins.h): the calls of the safe blit, the clip regions, the pointers and the
// display-window operations into the sprite and video code, until those exist. Each does the
// least its caller needs: sprites are the records that tests list, and no video plays.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/geometry.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;
struct clipregioninfo;

// A sprite: frames of its size. Tests list their sprites in SpriteList.
struct spriteframeinfo {
    bitmapinfo *image, *mask, *alpha;  // mask and alpha may be NULL
};
struct spriteinfo {
    objectheaderinfo header;
    spriteinfo *next;
    int32_t width, height;
    int32_t framecount;
    spriteframeinfo *frames;  // framecount entries
};
extern spriteinfo *SpriteList;
// 0, ERR_FINDARRAY for an automatic id, or ERR_FINDSPRITE with the number.
int32_t FindSprite(const qvidinfo *id, spriteinfo **sprite, int32_t flags);
// Frame 1 to the frame count; any other frame gives NULLs.
void GetSpriteFrame(const spriteinfo *sprite, int32_t frame, bitmapinfo **image, bitmapinfo **mask,
                    bitmapinfo **alpha);

// A mask the size of the bitmap with the areas of videos playing directly on the display set, or NULL
// when there are none (always, until videos exist). The caller frees it.
bitmapinfo *CreateVideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *display);

}  // namespace qv
