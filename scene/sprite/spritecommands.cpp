// The sprite library's commands, its attribute answers and its command table.
#include <cmath>

#include "graphics/bitmap.h"
#include "graphics/blit.h"
#include "graphics/brushrecord.h"
#include "graphics/displayrecords.h"
#include "graphics/geometry.h"
#include "graphics/kernels/channels.h"
#include "graphics/layerops.h"
#include "graphics/transform/filters.h"
#include "graphics/transform/transform.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"
#include "scene/sprite/animobject.h"
#include "scene/sprite/spritelib.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// Picks the error for a sprite that is not shown. Only an id without a handle has a number worth
// putting into the message, so the other kind gets an error of its own.
int32_t NotOnScreen(const qvidinfo &id) {
    if (id.handle) return ERR_SPRITEONSCREEN2;
    SetErrorNumber(id.number);
    return ERR_SPRITEONSCREEN;
}

// The checks before a sprite's frames change: not shown, not locked, not linked nor a link's source.
int32_t FindSpriteToChange(const qvidinfo *id, spriteinfo **sprite) {
    // An id that does not exist is not on screen either, so it passes here and gets its error from
    // FindSprite.
    if (FindSpriteOnScreen(id, nullptr)) return ERR_MODIFYSPRITE;
    if (int32_t error = FindSprite(id, sprite, FINDSPRITE_MODIFY)) return error;
    // A linked sprite is added without frame arrays of its own, so there is nothing here to scale
    // or flip. Changing a source would alter the frames, or break the common size, of the sprites
    // linked to it.
    if ((*sprite)->sources || IsSpriteSource(*sprite)) return ERR_MODIFYSPRITE2;
    return 0;
}

// Unlinks the instance from the shown BGPic's list.
void UnlinkInstance(bgpicinfo *bgpic, spriteentryinfo *instance) {
    // Walking the links rather than the entries makes the first entry no special case. The
    // instance is not freed, so the caller can still read it or put it back elsewhere; one that is
    // not in the list changes nothing.
    for (spriteentryinfo **link = &bgpic->sprites; *link; link = &(*link)->next) {
        if (*link == instance) {
            *link = instance->next;
            return;
        }
    }
}

// Null without a display as well as without a shown BGPic; callers that have not already found an
// instance must test for it.
bgpicinfo *ShownBGPic() {
    displayarrayinfo *display = CurrentDisplay();
    return display ? display->shownbgpic : nullptr;
}

// CreateSprite(id, source type, source, ...)
int CreateSprite(vmstateinfo *vm) {
    CheckArgs(vm, 3, 255, 0, 0);
    animsourceinfo r{};
    r.requester = ANIMREQUEST_SPRITE;
    r.id = ReadNewId(vm, 1);
    r.sourcetype = CheckIntegerArg(vm, 2);
    r.sourceid = GetObjectIDArg(vm, 3);
    // The argument count tells BuildAnim what is wanted: 3 arguments take a whole brush, 7 reach
    // as far as perrow and cut a grid. For a list of sprites it gives their number.
    r.cutmode = GetStackTop(vm);
    r.transparency = -1;
    if (r.sourcetype == BRUSH) {
        // Arguments 4 to 9 in the order of the grid's fields; those left out become 0.
        int32_t *grid[] = {&r.framewidth, &r.frameheight, &r.frames, &r.perrow, &r.x, &r.y};
        for (int i = 0; i < 6; i++)
            *grid[i] = GetOptionalIntegerArg(vm, i + 4, 0);
    }
    // An id with a handle is a new automatic one, so there is no old sprite to replace.
    if (!r.id.handle) {
        if (int32_t error = FreeSpriteIfExists(vm, &r.id, 0)) return error;
    }
    if (int32_t error = BuildAnim(vm, &r)) return error;
    return PushNewId(vm, r.id);
}

// DisplaySprite(id, x, y, [frame])
int DisplaySprite(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    const int32_t frame = GetOptionalIntegerArg(vm, 4, 0);
    if (int32_t error = CheckSpriteScreen(CurrentDisplay())) return error;
    return ShowSprite(vm, &id, x, y, frame);
}

// RemoveSprite(id)
int RemoveSprite(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    if (int32_t error = CheckSpriteScreen(CurrentDisplay())) return error;
    spriteinfo *sprite = nullptr;
    if (int32_t error = FindSprite(&id, &sprite, FINDSPRITE_MODIFY)) return error;
    bgpicinfo *bgpic = ShownBGPic();
    // Without a shown BGPic the loop does not run and the sprite counts as not on screen.
    for (spriteentryinfo *s = bgpic ? bgpic->sprites : nullptr; s; s = s->next) {
        if (s->sprite != sprite) continue;
        // The order matters: unlinked first, so that the refresh draws the area without the
        // sprite, and freed last, because the refresh still reads its position and size.
        UnlinkInstance(bgpic, s);
        RefreshSpriteArea(vm, s->x, s->y, s->width, s->height);
        FreeMemory(s);
        return 0;
    }
    return NotOnScreen(id);
}

// FreeSprite(id)
int FreeSprite(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    return FreeSpriteIfExists(vm, &id, 1);
}

// Null until SetSpriteFileLoader is called; LoadSprite then fails with the file's name in the
// error.
spritefileloaderfunc SpriteFileLoader = nullptr;

// LoadSprite(id, file, [options])
int LoadSprite(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    qvidinfo id = ReadNewId(vm, 1);
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    // The old sprite goes before the file is read, so after a failed load the id has no sprite.
    if (!id.handle) {
        if (int32_t error = FreeSpriteIfExists(vm, &id, 0)) return error;
    }
    // The loader reads the options through their metamethods before it makes the sprite under the id.
    ObjectHold idhold(vm, SPRITE, id);
    if (!SpriteFileLoader) {
        SetErrorString(file);
        return ERR_OPENANIM2;
    }
    // The options are argument 3. The id goes by address, and the value it holds afterwards is
    // what the script gets back.
    if (int32_t error = SpriteFileLoader(vm, &id, file, 3)) return error;
    return PushNewId(vm, id);
}

// ScaleSprite(id, width, height, [smooth])
int ScaleSprite(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    spriteinfo *s = nullptr;
    // Looked up before the sizes are read, since percentages refer to the sprite's present width
    // and height.
    if (int32_t error = FindSpriteToChange(&id, &s)) return error;
    int fraction = 0;
    // Clamped to the 32-bit range before the conversion, as converting a larger double to an
    // integer is undefined in C++.
    int32_t width = kernelchannels::TruncClamp(GetNumberOrPercentArg(vm, 2, s->width, 1, &fraction),
                                               INT32_MIN, INT32_MAX);
    int32_t height = kernelchannels::TruncClamp(GetNumberOrPercentArg(vm, 3, s->height, 1, &fraction),
                                                INT32_MIN, INT32_MAX);
    const int32_t smooth = GetOptionalIntegerArg(vm, 4, 0);
    // May rewrite width and height, so the test for an unchanged size has to come after it.
    if (int32_t error = ApplyKeepAspectRatio(s->width, s->height, &width, &height)) return error;
    if (width == s->width && height == s->height) return 0;
    // Every frame is scaled before any old one goes: a failure leaves the sprite as it was.
    bitmapinfo **images, **masks, **alphas;
    int32_t error = AllocFrameArrays(s->framecount, &images, &masks, &alphas);
    // Stops at the first frame that fails; the frames scaled so far are in the new arrays and are
    // freed with them.
    for (int32_t i = 0; i < s->framecount && !error; i++)
        error = ScaleBitmaps(s->images[i], s->masks[i], s->alphas[i], 0, 0, nullptr, s->width, s->height,
                             width, height, smooth, nullptr, &images[i], &masks[i], &alphas[i]);
    if (error) {
        FreeFrameArrays(s->framecount, images, masks, alphas);
        return error;
    }
    // From here nothing can fail: the old frames go, and arrays and size change together, so that
    // the size always matches the bitmaps.
    FreeFrameArrays(s->framecount, s->images, s->masks, s->alphas);
    s->images = images, s->masks = masks, s->alphas = alphas;
    s->width = width, s->height = height;
    return 0;
}

// CopySprite(source, new id)
int CopySprite(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const qvidinfo sourceid = GetObjectIDArg(vm, 1);
    spriteinfo *source = nullptr;
    if (int32_t error = FindSprite(&sourceid, &source, 0)) return error;
    qvidinfo id = ReadNewId(vm, 2);
    if (!id.handle) {
        // Freeing the old holder of the new id would destroy the very sprite being copied.
        if (!sourceid.handle && id.number == sourceid.number) return ERR_WRONGUSAGE;
        spriteinfo *old = nullptr;
        // A failed lookup means that the id is unused, which is fine here.
        if (FindSprite(&id, &old, 0) == 0) {
            // Freeing the old sprite would take a linked source made from it along.
            for (spriteinfo **p = source->sources; p && *p; p++)
                if (*p == old) return ERR_WRONGUSAGE;
        }
        if (int32_t error = FreeSpriteIfExists(vm, &id, 0)) return error;
    }
    objectdatainfo *data = nullptr;
    // Copied before the sprite is made, so that a shortage of memory shows up while there is no
    // new sprite to undo.
    if (CopyObjectDataList(vm, source->header.data, &data)) return ERR_MEM;
    int32_t error = 0;
    spriteinfo *copy = nullptr;
    // The copy of a linked sprite links to the same sources and copies no frames. Its list needs
    // its own array, with one entry more for the null that ends it.
    if (source->sources) {
        int32_t n = 0;
        while (source->sources[n])
            n++;
        auto **sources = static_cast<spriteinfo **>(AllocateMemory(sizeof(spriteinfo *) * (n + 1), 1));
        error = sources ? 0 : ERR_MEM;
        if (!error) {
            for (int32_t i = 0; i < n; i++)
                sources[i] = source->sources[i];
            error = AddSprite(&id, source->width, source->height, source->framecount, nullptr, nullptr,
                              nullptr, sources, source->pendingtransparent, &copy);
            // Only the array goes; the sprites it names are still in use.
            if (error) FreeMemory(sources);
        }
    } else {
        // A sprite with frames of its own gets a full copy of each, so that scaling or flipping
        // one of the two leaves the other alone.
        bitmapinfo **images, **masks, **alphas;
        error = AllocFrameArrays(source->framecount, &images, &masks, &alphas);
        for (int32_t i = 0; i < source->framecount && !error; i++)
            error =
                CopyBitmapArea(source->images[i], source->masks[i], source->alphas[i], 0, 0, source->width,
                               source->height, 0, 0, nullptr, nullptr, &images[i], &masks[i], &alphas[i]);
        if (!error)
            error = AddSprite(&id, source->width, source->height, source->framecount, images, masks, alphas,
                              nullptr, source->pendingtransparent, &copy);
        if (error) FreeFrameArrays(source->framecount, images, masks, alphas);
    }
    if (error) {
        FreeObjectDataList(vm, data);
        return error;
    }
    // Attached last; up to this point the error path above frees the data.
    copy->header.data = data;
    return PushNewId(vm, id);
}

// FlipSprite(id, horizontal)
int FlipSprite(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t horizontal = CheckIntegerArg(vm, 2);
    spriteinfo *s = nullptr;
    if (int32_t error = FindSpriteToChange(&id, &s)) return error;
    // Each frame is flipped in place, so the arrays and the size stay as they are.
    for (int32_t i = 0; i < s->framecount; i++)
        if (int32_t error =
                FlipBitmaps(s->images[i], s->masks[i], s->alphas[i], s->width, s->height, horizontal))
            return error;
    return 0;
}

// RemoveSprites([keep pictures])
int RemoveSprites(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    const int32_t keep = GetOptionalIntegerArg(vm, 1, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (int32_t error = CheckSpriteScreen(display)) return error;
    bgpicinfo *bgpic = ShownBGPic();
    if (!bgpic) return 0;
    // All are checked before the first is removed, so one locked sprite leaves the whole list
    // untouched.
    for (const spriteentryinfo *s = bgpic->sprites; s; s = s->next)
        if (s->sprite && s->sprite->lockcount) return ERR_LOCKEDOBJ;
    if (keep) {
        // The sprites' current pictures become part of the background.
        RefreshDisplayRect(vm, display, 0, 0, bgpic->width, bgpic->height, 0);
        if (display->seconddisplaybitmap && display->displaybitmap)
            BlitBitMap(display->seconddisplaybitmap, 0, 0, display->displaybitmap, 0, 0, bgpic->width,
                       bgpic->height);
    }
    // The link moves on only past an entry that stays. When one is removed, the link already
    // points to the entry after it.
    for (spriteentryinfo **link = &bgpic->sprites; *link;) {
        spriteentryinfo *s = *link;
        // Entries without a sprite are not this command's to remove and keep their place in the
        // list.
        if (!s->sprite) {
            link = &s->next;
            continue;
        }
        *link = s->next;
        // With keep there is no refresh, as it would draw the background over the pictures that
        // are to stay.
        if (!keep) RefreshSpriteArea(vm, s->x, s->y, s->width, s->height);
        FreeMemory(s);
    }
    return 0;
}

// SetSpriteZPos(id, position)
int SetSpriteZPos(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const qvidinfo id = GetObjectIDArg(vm, 1);
    const int32_t position = CheckIntegerArg(vm, 2);
    if (int32_t error = CheckSpriteScreen(CurrentDisplay())) return error;
    int32_t index = 0;
    spriteentryinfo *instance = FindSpriteOnScreen(&id, &index);
    if (!instance) return NotOnScreen(id);
    // On top means that no sprite follows: the list ends here or goes on with a video.
    const bool last = !instance->next || instance->next->video;
    // Moves that would change nothing are refused along with negative positions. The index counts
    // from 0, so the sprite at index 2 is at position 3, and asking for 3 is an error.
    if (position < 0 || position == index + 1 || (position == 0 && last)) return ERR_WRONGUSAGE;
    bgpicinfo *bgpic = ShownBGPic();
    // Taken out first, so that the loop counts only the other entries.
    UnlinkInstance(bgpic, instance);
    // Position n makes it the n-th; 0 or past the last sprite puts it on top, below any video.
    spriteentryinfo **link = &bgpic->sprites;
    // Moving C to position 2 in A, B, C: the list is now A, B; i = 1 steps past A, i = 2 stops,
    // and C goes in before B, giving A, C, B. Position 0 runs on to the first video or the end.
    for (int32_t i = 1; *link && !(*link)->video && (position == 0 || i < position); i++)
        link = &(*link)->next;
    instance->next = *link;
    *link = instance;
    RefreshSpriteArea(vm, instance->x, instance->y, instance->width, instance->height);
    return 0;
}

// The attribute numbers that SpriteAttribute answers; any other gives ERR_UNKNOWNATTR.
enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRTRANSPARENTCOLOR = 5,
    ATTRXPOS = 7,
    ATTRYPOS = 8,
    ATTRNUMFRAMES = 11,
    ATTRCURFRAME = 12,
    ATTRHASMASK = 16,
    ATTRHASALPHA = 17,
    ATTRONSCREEN = 23,
    ATTRZPOS = 74,
};

// Answers one attribute of the sprite named by argument 2, pushing a single number. Size, frame
// count and the like come from the sprite itself; position, current frame and z position exist
// only for its instance on screen.
int SpriteAttribute(vmstateinfo *vm, int32_t attribute) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    spriteinfo *s = nullptr;
    if (int32_t error = FindSprite(&id, &s, 0)) return error;
    bitmapinfo *image = nullptr, *mask = nullptr, *alpha = nullptr;
    // Mask and alpha are judged by the first frame, fetched through the store because a linked
    // sprite has no arrays of its own.
    GetSpriteFrame(s, 0, &image, &mask, &alpha);
    int32_t index = 0;
    const spriteentryinfo *instance = FindSpriteOnScreen(&id, &index);
    double value = 0;
    switch (attribute) {
        case ATTRWIDTH:
            value = s->width;
            break;
        case ATTRHEIGHT:
            value = s->height;
            break;
        case ATTRTRANSPARENTCOLOR:
            value = s->pendingtransparent;
            break;
        case ATTRNUMFRAMES:
            value = s->framecount;
            break;
        case ATTRHASMASK:
            value = mask != nullptr;
            break;
        case ATTRHASALPHA:
            value = alpha != nullptr;
            break;
        case ATTRONSCREEN:
            value = instance != nullptr;
            break;
        case ATTRXPOS:
        case ATTRYPOS:
        case ATTRCURFRAME:
        case ATTRZPOS:
            // Without this test the reads below would go through a null instance.
            if (!instance) return NotOnScreen(id);
            // The z position counts from 1, as SetSpriteZPos takes it.
            value = attribute == ATTRXPOS   ? instance->x
                    : attribute == ATTRYPOS ? instance->y
                    : attribute == ATTRZPOS ? index + 1
                                            : instance->frame;
            break;
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

// The null row ends the table, so new commands go above it.
constexpr commandinfo SpriteCommands[] = {
    {"CreateSprite", CreateSprite},
    {"DisplaySprite", DisplaySprite},
    {"RemoveSprite", RemoveSprite},
    {"FreeSprite", FreeSprite},
    {"LoadSprite", LoadSprite},
    {"ScaleSprite", ScaleSprite},
    {"CopySprite", CopySprite},
    {"FlipSprite", FlipSprite},
    {"RemoveSprites", RemoveSprites},
    {"SetSpriteZPos", SetSpriteZPos},
    {nullptr, nullptr},
};

}  // namespace

// Sets the function behind LoadSprite; null makes that command fail again.
void SetSpriteFileLoader(spritefileloaderfunc loader) {
    SpriteFileLoader = loader;
}

// Registers the commands, the attribute answer and the sprite list, and stops at the first error.
// The old answer is removed before the new one is added, so a repeated start does not leave two.
int InitSpriteLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, SpriteCommands, 0);
    if (RegisterCommandTable(SpriteCommands, "sprite")) return ERR_MEM;
    RemoveAttributeAnswer(SPRITE);
    if (int error = AddAttributeAnswer(SPRITE, SpriteAttribute, 1)) return error;
    if (int error = RegisterObjectList(ObjectListKey(&SpriteList))) return error;
    return IndexObjectList(ObjectListKey(&SpriteList));
}

// Frees the sprites first, then removes the answer that InitSpriteLibrary added.
void FreeSpriteLibrary(vmstateinfo *vm) {
    FreeAllSprites(vm);
    RemoveAttributeAnswer(SPRITE);
}

}  // namespace qv
