// The sprite store: sprites made from ready frames, found on the shown BGPic, shown, moved, removed and
// freed, with the refreshes that keep the display's picture right. Errors are returned, never raised.
// Script thread only.
#pragma once
#include <cstdint>

#include "graphics/sprites.h"

namespace qv {

struct vmstateinfo;
struct bgpicinfo;
struct clipregioninfo;
struct displayarrayinfo;
struct spriteentryinfo;

// The loader that a sprite's pending frames came from: they go back to it one by one, and it is closed once
// they are bitmaps or freed. A sprite holds its own copy (AllocateMemory) in pendingloader.
struct rawframeloaderinfo {
    void *state;
    void (*freeframe)(void *state, uint32_t *pixels);
    void (*close)(void *state);
};

// A raw frame back to its loader, or freed when there is none (plain memory); NULL does nothing.
void GiveBackRawFrame(const rawframeloaderinfo *loader, uint32_t *pixels);

// Appends a sprite and takes over the frame arrays (framecount entries each; masks and alphas may be NULL)
// or, for a linked sprite, the NULL-ended source list. An automatic id (non-NULL handle) gets the record's
// address as handle, written back into *id. 0 or ERR_MEM (the caller still owns what it gave then).
int32_t AddSprite(qvidinfo *id, int32_t width, int32_t height, int32_t framecount, bitmapinfo **images,
                  bitmapinfo **masks, bitmapinfo **alphas, spriteinfo **sources, int32_t transparent,
                  spriteinfo **out);
// Unlinks and frees the sprite: its instances leave every BGPic (the shown one's area is refreshed), and
// a sprite that owns its frames takes every linked sprite made from it along.
void DeleteSprite(vmstateinfo *vm, spriteinfo *sprite);
// Frees the sprite with the id when there is one. Missing: its error when strict, else 0; a locked sprite,
// one another running command holds, and (not strict) a number another command is making a sprite under
// give ERR_LOCKEDOBJ.
int32_t FreeSpriteIfExists(vmstateinfo *vm, const qvidinfo *id, int32_t strict);
// Frees the sprite's frames (or a linked sprite's source list), pending pixels, loader state and object
// data; the record stays.
void FreeSpriteFrames(vmstateinfo *vm, spriteinfo *sprite);
// Three zero-filled frame arrays of count entries. 0, or ERR_MEM with all three NULL.
int32_t AllocFrameArrays(int32_t count, bitmapinfo ***images, bitmapinfo ***masks, bitmapinfo ***alphas);
// Frees the bitmaps the arrays hold and the arrays; NULL arrays are passed over.
void FreeFrameArrays(int32_t count, bitmapinfo **images, bitmapinfo **masks, bitmapinfo **alphas);
// Makes the frames of every sprite loaded before the first display existed (the alpha planes were made at
// load), gives the pixels back to their loader and closes it. 0 or the first error.
int32_t ConvertSpriteFrames();
// Shutdown: every sprite with its frames.
void FreeAllSprites(vmstateinfo *vm);

// The instance of the id on the current display's shown BGPic and its 0-based index in the list; NULL
// when it is not shown.
spriteentryinfo *FindSpriteOnScreen(const qvidinfo *id, int32_t *index);
// Makes an instance (frame 0 becomes 1) and inserts it: one with a sprite before the first instance that
// shows a video, one with a video at the end. 0 or ERR_MEM.
int32_t AddSpriteInstance(bgpicinfo *bgpic, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t frame, spriteinfo *sprite, const void *video, clipregioninfo *region,
                          const qvidinfo *id, spriteentryinfo **out);
// Shows the sprite at x, y (special coordinates resolved) with the frame (0: the next one of a shown
// sprite, else the first), or moves it there. 0, the find error, ERR_ANIMFRAME, ERR_MEM.
int32_t ShowSprite(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t frame);
// The checks of the commands that change what the display shows of sprites: an output selected for
// drawing, layers on or layers on the shown BGPic. 0 or the error.
int32_t CheckSpriteScreen(const displayarrayinfo *display);
// Composes and shows the rectangle of the current display.
void RefreshSpriteArea(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace qv
