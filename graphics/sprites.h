// The sprite records as the graphics core, the display code and the libraries above them read them: the
// list of sprites, finding one, its frames, and the instances a BGPic shows. The sprite library
// (scene/sprite/) makes, changes and frees them.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct bgpicinfo;
struct spriteentryinfo;

inline constexpr int32_t SPRITE = 32;

// Flags of FindSprite.
enum : int32_t { FINDSPRITE_MODIFY = 1 };  // the caller changes the sprite: locked ones are refused

// One sprite: frames of one size. Allocated zero-filled; appended at the tail of SpriteList.
struct spriteinfo {
    objectheaderinfo header;  // type SPRITE
    spriteinfo *next;
    int32_t width, height;  // of every frame
    int32_t framecount;
    int32_t lockcount;  // non-zero while locked: the sprite cannot be changed or freed
    // A linked sprite: its frames are those of these sprites, in order, ending with NULL; it owns none.
    spriteinfo **sources;
    int32_t pendingtransparent;  // 0xRRGGBB that becomes the mask of pending frames, or -1
    void *pendingloader;         // the loader of pending frames (scene/sprite's rawframeloaderinfo), or NULL
    bitmapinfo **images, **masks, **alphas;  // framecount entries each; masks and alphas entries may be NULL
    uint32_t **pendingpixels;                // ARGB pixels of frames loaded before the first display, or NULL
};

extern spriteinfo *SpriteList;

// The sprite with the id. 0, ERR_FINDARRAY for an automatic id, ERR_FINDSPRITE with the number, or with
// FINDSPRITE_MODIFY ERR_LOCKEDOBJ for a locked sprite.
int32_t FindSprite(const qvidinfo *id, spriteinfo **sprite, int32_t flags);
// The error of an id that names no sprite: ERR_FINDARRAY for an automatic id, else ERR_FINDSPRITE with the
// number as the error number.
int32_t SpriteNotFound(const qvidinfo *id);
// The frame at the 0-based index; a linked sprite's frames are those of its sources in turn. An index
// outside every frame gives NULLs.
void GetSpriteFrame(const spriteinfo *sprite, int32_t index, bitmapinfo **image, bitmapinfo **mask,
                    bitmapinfo **alpha);
// 1 when the sprite is a source of a linked sprite.
int32_t IsSpriteSource(const spriteinfo *sprite);
// The BGPic's instances that show sprites (not videos).
int32_t CountSpritesOnScreen(const bgpicinfo *bgpic);
enum : int32_t {
    FREESPRITES_BGPICGOES = 1,  // the BGPic is freed: the videos' entries leave the list too
};
// Frees the BGPic's sprite instances without any refresh. The entries of videos played on a display
// adapter belong to the video code: they stay in the list for the redraws while the BGPic stays, and are
// only unlinked when it goes (flags FREESPRITES_BGPICGOES).
void FreeSpriteInstances(vmstateinfo *vm, bgpicinfo *bgpic, int32_t flags = 0);

}  // namespace qv
