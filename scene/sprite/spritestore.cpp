/*
 * Keeps the sprite records in SpriteList and the instances that place them on BGPics. An instance
 * only points at its sprite, and a linked sprite only lists its sources, so DeleteSprite clears
 * both kinds of reference before it frees frames and record. Frames are held either as bitmaps or
 * as raw pending pixels, which ConvertSpriteFrames later turns into bitmaps. ShowSprite changes or
 * inserts an instance first and refreshes the touched area afterwards, because AddSpriteInstance
 * itself draws nothing.
 */
#include "scene/sprite/spritestore.h"

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/coordinates.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "images/bgpic.h"
#include "images/outputselect.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "records/display.h"

namespace qv {

namespace {

// Both parts must match, so an automatic id is told apart by its handle even when the numbers are
// equal.
bool SameId(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

// A sprite that owns its frames has no source list and gives false at once; a list is read up to
// its NULL end.
bool HasSource(const spriteinfo *linked, const spriteinfo *source) {
    for (spriteinfo **p = linked->sources; p && *p; p++)
        if (*p == source) return true;
    return false;
}

// Removes every instance of the sprite from the BGPic; refreshes their areas when asked.
void RemoveInstances(vmstateinfo *vm, bgpicinfo *bgpic, const spriteinfo *sprite, bool refresh) {
    // Walks the address of each next pointer, so removing the first entry needs no special case
    // and link stays put after a removal, ready to test the entry that moved up.
    for (spriteentryinfo **link = &bgpic->sprites; *link;) {
        spriteentryinfo *s = *link;
        if (s->sprite != sprite) {
            link = &s->next;
            continue;
        }
        *link = s->next;
        // The entry is already out of the list here, so the redraw can't find it, but its memory
        // must live until its rectangle has been read.
        if (refresh) RefreshSpriteArea(vm, s->x, s->y, s->width, s->height);
        FreeMemory(s);
    }
}

// Pending frame i goes back to the loader it came from, or is freed when the sprite has none.
void GiveBackPendingFrame(spriteinfo *sprite, int32_t i) {
    GiveBackRawFrame(static_cast<rawframeloaderinfo *>(sprite->pendingloader), sprite->pendingpixels[i]);
    sprite->pendingpixels[i] = nullptr;
}

// Drops the emptied pending-frame array and closes the loader.
void ClosePendingLoader(spriteinfo *sprite) {
    FreeMemory(sprite->pendingpixels);
    sprite->pendingpixels = nullptr;
    // The loader's close needs the state pointer in this record, so it runs before the record is
    // freed.
    if (auto *loader = static_cast<rawframeloaderinfo *>(sprite->pendingloader)) loader->close(loader->state);
    FreeMemory(sprite->pendingloader);
    sprite->pendingloader = nullptr;
}

}  // namespace

void GiveBackRawFrame(const rawframeloaderinfo *loader, uint32_t *pixels) {
    if (!pixels) return;
    if (loader)
        loader->freeframe(loader->state, pixels);
    else
        FreeMemory(pixels);
}

int32_t AddSprite(qvidinfo *id, int32_t width, int32_t height, int32_t framecount, bitmapinfo **images,
                  bitmapinfo **masks, bitmapinfo **alphas, spriteinfo **sources, int32_t transparent,
                  spriteinfo **out) {
    auto *s = static_cast<spriteinfo *>(AllocateMemory(sizeof(spriteinfo), 1));
    if (!s) return ERR_MEM;
    // Must come before the id is copied into the header, or the record would keep the caller's
    // placeholder handle instead of its own address.
    if (id->handle) id->handle = s;
    s->header.type = SPRITE;
    s->header.id = *id;
    s->width = width, s->height = height;
    s->framecount = framecount;
    s->sources = sources;
    s->pendingtransparent = transparent;
    s->images = images, s->masks = masks, s->alphas = alphas;
    LinkIndexedObject(ObjectListKey(&SpriteList), s);
    if (out) *out = s;
    return 0;
}

void FreeFrameArrays(int32_t count, bitmapinfo **images, bitmapinfo **masks, bitmapinfo **alphas) {
    // A count of 0 skips the bitmaps and frees just the arrays, which AllocFrameArrays uses after
    // a partial failure.
    for (int32_t i = 0; i < count; i++) {
        if (images) FreePixelBitMap(images[i]);
        if (masks) FreeMaskBitMap(masks[i]);
        if (alphas) FreeAlphaBitMap(alphas[i]);
    }
    FreeMemory(images);
    FreeMemory(masks);
    FreeMemory(alphas);
}

int32_t AllocFrameArrays(int32_t count, bitmapinfo ***images, bitmapinfo ***masks, bitmapinfo ***alphas) {
    // Asks for at least one entry, so a count of 0 doesn't turn into a request for zero bytes.
    const size_t bytes = sizeof(bitmapinfo *) * size_t(count > 0 ? count : 1);
    *images = static_cast<bitmapinfo **>(AllocateMemory(bytes, 1));
    *masks = static_cast<bitmapinfo **>(AllocateMemory(bytes, 1));
    *alphas = static_cast<bitmapinfo **>(AllocateMemory(bytes, 1));
    if (*images && *masks && *alphas) return 0;
    FreeFrameArrays(0, *images, *masks, *alphas);
    *images = *masks = *alphas = nullptr;
    return ERR_MEM;
}

void FreeSpriteFrames(vmstateinfo *vm, spriteinfo *sprite) {
    // A linked sprite gives up just its source list; bitmaps and pending pixels are released only
    // by the sprite that owns them.
    if (sprite->sources) {
        FreeMemory(sprite->sources);
        sprite->sources = nullptr;
    } else {
        FreeFrameArrays(sprite->framecount, sprite->images, sprite->masks, sprite->alphas);
        sprite->images = sprite->masks = sprite->alphas = nullptr;
        for (int32_t i = 0; sprite->pendingpixels && i < sprite->framecount; i++)
            GiveBackPendingFrame(sprite, i);
        ClosePendingLoader(sprite);
    }
    FreeObjectDataList(vm, sprite->header.data);
    sprite->header.data = nullptr;
}

void DeleteSprite(vmstateinfo *vm, spriteinfo *sprite) {
    // Unlinking comes first, so the scans of SpriteList below, and those of callers that loop
    // until it changes, no longer meet this sprite.
    UnlinkIndexedObject(ObjectListKey(&SpriteList), sprite);
    // Every BGPic loses its instances, not only the shown one: a hidden BGPic shown again would draw
    // the freed frames otherwise.
    const displayarrayinfo *display = CurrentDisplay();
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        RemoveInstances(vm, b, sprite, display && display->shownbgpic == b);
    if (!sprite->sources) {
        // Each deletion frees s, so its next pointer can't be followed; the scan restarts from the
        // head until a full pass finds no linked sprite. The recursion goes one level deep, as a
        // sprite with sources skips this block.
        for (bool found = true; found;) {
            found = false;
            for (spriteinfo *s = SpriteList; s; s = s->next) {
                if (!HasSource(s, sprite)) continue;
                DeleteSprite(vm, s);
                found = true;
                break;
            }
        }
    }
    FreeSpriteFrames(vm, sprite);
    FreeMemory(sprite);
}

int32_t FreeSpriteIfExists(vmstateinfo *vm, const qvidinfo *id, int32_t strict) {
    // Commands making a sprite under a number free the old one here first: one that another command is
    // still making there (from script code that command runs) would become a second sprite under it.
    if (!strict && !id->handle && IsObjectIdHeld(vm, SPRITE, *id)) return ERR_LOCKEDOBJ;
    spriteinfo *sprite = nullptr;
    // Not strict, a failed look-up counts as nothing to free and gives 0, except a locked sprite,
    // which still blocks the caller from reusing the id.
    if (int32_t error = FindSprite(id, &sprite, FINDSPRITE_MODIFY))
        return strict || error == ERR_LOCKEDOBJ ? error : 0;
    if (IsObjectHeld(vm, sprite)) return ERR_LOCKEDOBJ;
    DeleteSprite(vm, sprite);
    return 0;
}

int32_t ConvertSpriteFrames() {
    int32_t first = 0;
    for (spriteinfo *s = SpriteList; s; s = s->next) {
        if (!s->pendingpixels) continue;
        for (int32_t i = 0; i < s->framecount; i++) {
            if (!s->pendingpixels[i]) continue;
            // Rows are width * 4 bytes, one 32-bit word a pixel: a 100-pixel-wide frame has 400
            // bytes a row.
            int error = CreateBitMapFromARGB(s->pendingpixels[i], s->pendingtransparent, s->width, s->height,
                                             s->width * 4, 0, &s->images[i], &s->masks[i], nullptr);
            if (error && !first) first = error;
            // Given back even when the conversion failed, so one bad frame neither leaks nor stops
            // the rest; only the first error is kept for the result.
            GiveBackPendingFrame(s, i);
        }
        ClosePendingLoader(s);
    }
    return first;
}

void FreeAllSprites(vmstateinfo *vm) {
    // Reads the head afresh each time, since one call can also remove linked sprites further down
    // the list.
    while (SpriteList)
        DeleteSprite(vm, SpriteList);
}

spriteentryinfo *FindSpriteOnScreen(const qvidinfo *id, int32_t *index) {
    const displayarrayinfo *display = CurrentDisplay();
    int32_t i = 0;
    for (spriteentryinfo *s = display && display->shownbgpic ? display->shownbgpic->sprites : nullptr; s;
         s = s->next, i++) {
        // Entries without a sprite are passed over but still counted, so the index is the place in
        // the whole list.
        if (!s->sprite || !SameId(s->id, *id)) continue;
        if (index) *index = i;
        return s;
    }
    return nullptr;
}

int32_t AddSpriteInstance(bgpicinfo *bgpic, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t frame, spriteinfo *sprite, const void *video, clipregioninfo *region,
                          const qvidinfo *id, spriteentryinfo **out) {
    auto *s = static_cast<spriteentryinfo *>(AllocateMemory(sizeof(spriteentryinfo), 1));
    if (!s) return ERR_MEM;
    *s = spriteentryinfo{};
    s->x = x, s->y = y, s->width = width, s->height = height;
    // Stored frames count from 1; 0 is only a request for the default.
    s->frame = frame ? frame : 1;
    s->sprite = sprite;
    s->video = video;
    s->clipregion = region;
    if (id) s->id = *id;
    // A sprite stops at the first video entry, while a video runs to the end: adding sprite C to
    // A, B, V gives A, B, C, V. This keeps videos behind all sprites in the list.
    spriteentryinfo **link = &bgpic->sprites;
    while (*link && (video || !(*link)->video))
        link = &(*link)->next;
    s->next = *link;
    *link = s;
    if (out) *out = s;
    return 0;
}

void RefreshSpriteArea(vmstateinfo *vm, int32_t x, int32_t y, int32_t width, int32_t height) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->shownbgpic || width < 1 || height < 1) return;
    RefreshDisplayRect(vm, display, x, y, width, height, 0);
}

int32_t CheckSpriteScreen(const displayarrayinfo *display) {
    if (!display) return 0;
    const bool doublebuffer = display->swdoublebuffer || display->hwdoublebuffer;
    // The selected output is tested before layers, so its error wins when both apply. Double
    // buffering matters only for brush and anim output, where it replaces the selection error.
    switch (display->outputkind) {
        case OUTPUT_BGPIC:
            return ERR_SELECTBG;
        case OUTPUT_BRUSH:
            if (doublebuffer) return ERR_ENDDOUBLEBUFFER;
            return display->selection && display->selection->selectedtype == SELECT_ANIM ? ERR_SELECTANIM
                                                                                         : ERR_SELECTBRUSH;
        case OUTPUT_ANIM:
            return doublebuffer ? ERR_ENDDOUBLEBUFFER : ERR_SELECTANIM;
        case OUTPUT_MASK:
            return ERR_SELECTMASK;
        case OUTPUT_ALPHACHANNEL:
            return ERR_SELECTALPHACHANNEL;
        default:
            break;
    }
    if (display->layers || (display->shownbgpic && display->shownbgpic->layers.first)) return ERR_LAYERSOFF;
    return 0;
}

int32_t ShowSprite(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t frame) {
    spriteinfo *sprite = nullptr;
    if (int32_t error = FindSprite(id, &sprite, 0)) return error;
    // Valid frames are 1 to framecount; 0 passes through and is resolved below.
    if (frame < 0 || frame > sprite->framecount) return ERR_ANIMFRAME;
    displayarrayinfo *display = CurrentDisplay();
    bgpicinfo *bgpic = display ? display->shownbgpic : nullptr;
    if (!bgpic) return ERR_WRONGUSAGE;
    x = ResolveSpecialX(x, sprite->width, 0, 0);
    y = ResolveSpecialY(y, sprite->height, 0, 0);
    if (spriteentryinfo *s = FindSpriteOnScreen(id, nullptr)) {
        // Steps to the next frame and wraps: with 4 frames, 2 becomes 3 and 4 becomes 1.
        if (frame == 0) frame = s->frame >= sprite->framecount ? 1 : s->frame + 1;
        // Nothing changed, so no redraw. A one-frame sprite shown again with frame 0 at the same
        // place ends here too.
        if (frame == s->frame && x == s->x && y == s->y) return 0;
        s->frame = frame;
        // Saved before the position is overwritten, as the area being left must be redrawn as
        // well. The size is the instance's own, not the sprite's.
        const rectinfo old{s->x, s->y, s->width, s->height};
        s->x = x, s->y = y;
        // Rectangles that share a pixel are refreshed as one.
        if (x < int64_t{old.x} + old.width && old.x < int64_t{x} + s->width &&
            y < int64_t{old.y} + old.height && old.y < int64_t{y} + s->height) {
            // The overlap test adds in 64 bits, so a position near the int32 limit can't overflow.
            // Moving a 32x32 instance from x 10 to x 20 overlaps, since 20 < 42 and 10 < 52.
            rectinfo both = old;
            UnionRects(&both, {x, y, s->width, s->height});
            RefreshSpriteArea(vm, both.x, both.y, both.width, both.height);
        } else {
            // Rectangles that only touch land here: moving a 32-pixel-wide instance from x 0 to x
            // 32 fails 32 < 32 and refreshes twice.
            RefreshSpriteArea(vm, old.x, old.y, old.width, old.height);
            RefreshSpriteArea(vm, x, y, s->width, s->height);
        }
        return 0;
    }
    spriteentryinfo *s = nullptr;
    // The new instance takes the sprite's current size and the BGPic's clip region; a failure
    // returns before anything is redrawn.
    if (int32_t error = AddSpriteInstance(bgpic, x, y, sprite->width, sprite->height, frame, sprite, nullptr,
                                          bgpic->clipregion, id, &s))
        return error;
    RefreshSpriteArea(vm, x, y, s->width, s->height);
    return 0;
}

}  // namespace qv
