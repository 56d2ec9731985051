// Loading anims and sprites from files: through the anim reader chain, or from a picture cut into frames
// when no anim loader knows the file.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "scene/sprite/animobject.h"

namespace qv {

struct vmstateinfo;

// The options of LoadAnim and LoadSprite.
struct animloadinfo {
    int32_t transparency = -1, loadalpha = 0, loadtransparency = 0;
    int32_t x = 0, y = 0, width = 0, height = 0, fpr = 0, frames = 0;
    int32_t fromdisk = 0, skiploopframes = 0, deinterlace = 0;  // anims only
    char loader[256] = "", adapter[256] = "";
    char cache[512] = "", cachedload[512] = "";
    int32_t cachealpha = 0;
};

// Reads the third argument: an options table, or any other value as the transparent colour. Refuses
// loadtransparency with a transparent colour or with loadalpha (ERR_WRONGUSAGE), a transparent colour with
// loadalpha (ERR_MASKNALPHA) and "frames" with "fromdisk" (ERR_WRONGUSAGE).
int32_t ReadAnimLoadOptions(vmstateinfo *vm, int index, int32_t requester, animloadinfo *o);

// Loads the file as an anim (ANIMREQUEST_ANIM, ANIMREQUEST_DISK) or a sprite under *id (an automatic id
// gets the new record's address). An anim of an explicit id is freed first; a sprite's is the caller's to
// free. 0 or an error; nothing is left made on failure.
int32_t LoadAnimFile(vmstateinfo *vm, int32_t requester, qvidinfo *id, const char *file,
                     const animloadinfo &o);

// LoadAnimFile between the progress line "Loading animation" (sprites: "Loading sprite") and its end.
int32_t LoadAnimObject(vmstateinfo *vm, int32_t requester, qvidinfo *id, const char *file,
                       const animloadinfo &o);

// LoadSprite's file loader for the sprite library.
int32_t LoadSpriteFile(vmstateinfo *vm, qvidinfo *id, const char *file, int optionsindex);

}  // namespace qv
