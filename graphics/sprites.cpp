/*
 * Holds the head of the global sprite list and answers lookups on it, on a sprite's frames and on
 * the instances a BGPic shows. A lookup by id walks SpriteList and turns a miss into an error
 * code. A frame lookup descends through a linked sprite's sources until it reaches the sprite that
 * holds the bitmaps. The instance functions work on the BGPic's own list, where entries for
 * sprites and for videos are mixed.
 */
#include "graphics/sprites.h"

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"

namespace qv {

spriteinfo *SpriteList = nullptr;

int32_t SpriteNotFound(const qvidinfo *id) {
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDSPRITE;
}

int32_t FindSprite(const qvidinfo *id, spriteinfo **sprite, int32_t flags) {
    spriteinfo *s = FindObjectInList(&SpriteList, SPRITE, id);
    if (!s) return SpriteNotFound(id);
    // The lock matters only to callers that change the sprite, so others can still find a locked
    // one. On either error *sprite is left as it was.
    if ((flags & FINDSPRITE_MODIFY) && s->lockcount) return ERR_LOCKEDOBJ;
    *sprite = s;
    return 0;
}

void GetSpriteFrame(const spriteinfo *sprite, int32_t index, bitmapinfo **image, bitmapinfo **mask,
                    bitmapinfo **alpha) {
    *image = *mask = *alpha = nullptr;
    if (!sprite || index < 0) return;
    if (sprite->sources) {
        for (spriteinfo **s = sprite->sources; *s; s++) {
            if (index < (*s)->framecount) {
                GetSpriteFrame(*s, index, image, mask, alpha);
                return;
            }
            // Makes the index relative to the next source. With sources of 3 and 5 frames, index 4
            // becomes 1, the second frame of the second source.
            index -= (*s)->framecount;
        }
        return;
    }
    if (index >= sprite->framecount || !sprite->images) return;
    *image = sprite->images[index];
    *mask = sprite->masks ? sprite->masks[index] : nullptr;
    *alpha = sprite->alphas ? sprite->alphas[index] : nullptr;
}

int32_t IsSpriteSource(const spriteinfo *sprite) {
    for (const spriteinfo *s = SpriteList; s; s = s->next)
        for (spriteinfo **p = s->sources; p && *p; p++)
            if (*p == sprite) return 1;
    return 0;
}

int32_t CountSpritesOnScreen(const bgpicinfo *bgpic) {
    int32_t n = 0;
    for (const spriteentryinfo *s = bgpic ? bgpic->sprites : nullptr; s; s = s->next)
        if (s->sprite) n++;
    return n;
}

void FreeSpriteInstances(vmstateinfo *, bgpicinfo *bgpic, int32_t flags) {
    if (!bgpic) return;
    // link is the address of the pointer that leads to the entry, so the head of the list is
    // unlinked like any other entry.
    for (spriteentryinfo **link = &bgpic->sprites; *link;) {
        spriteentryinfo *s = *link;
        // A playing video's frames reach an adapter's screen only through its entry: it stays while the
        // BGPic does. The video code frees it with the video's stop.
        if (s->video && !(flags & FREESPRITES_BGPICGOES)) {
            link = &s->next;
            continue;
        }
        *link = s->next;
        // A video's entry is not freed here; its next is cleared so that it does not lead into
        // entries this loop frees.
        if (s->video)
            s->next = nullptr;
        else
            FreeMemory(s);
    }
}

}  // namespace qv
