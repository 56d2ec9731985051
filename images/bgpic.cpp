/*
 * Keeps the list of background pictures and decides when one may be changed or must live on. A
 * lookup that announces a change first moves the layers showing the picture to a copy. Deleting a
 * picture that is still in use turns it into an anonymous freed record, which FreeOrphanedBGPics
 * removes once nothing shows it. A record has a master, a base and a current bitmap set that may
 * share pointers, so the freeing code compares them to free a bitmap once. The other functions
 * walk the layers, sprites and displays to find or drop references.
 */
#include "images/bgpic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "display/displaylist.h"
#include "graphics/bitmap.h"
#include "graphics/clipregion.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/safeblit.h"
#include "graphics/sprites.h"
#include "graphics/transform/transform.h"
#include "images/mediarecords.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"

namespace qv {

// The address of this variable is also the key of the object index (ListKey), so records are
// linked, unlinked and renumbered through the index functions, not by changing next directly.
bgpicinfo *BGPicList = nullptr;

namespace {

// Called by FreeBGPicData while the record still exists; as long as it is null that step is
// skipped.
void (*ButtonFreer)(vmstateinfo *vm, bgpicinfo *bgpic) = nullptr;

// Both parts count: anonymous records all have number 0, and just the handle tells them apart.
bool SameId(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

// A numbered id leaves its number for the error report; an automatic id, known by its non-null
// handle, gets the other code and sets no number.
int32_t NotFound(const qvidinfo *id) {
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDBGPIC;
}

// A BGPic is shown by layers of its parts.
bool LayerShowsBGPic(const qvLayer *layer, const qvidinfo *id) {
    return layer->type == LAYER_BGPICPART && SameId(layer->id, *id);
}

// Layers of freed records count too, so a freed picture shown inside another freed one stays until
// that one has gone.
bool AnyLayerShowsBGPic(const qvidinfo *id) {
    for (const bgpicinfo *b = BGPicList; b; b = b->next)
        for (const qvLayer *l = b->layers.first; l; l = l->next)
            if (LayerShowsBGPic(l, id)) return true;
    return false;
}

void **ListKey() {
    return ObjectListKey(&BGPicList);
}

void Unlink(bgpicinfo *bgpic) {
    UnlinkIndexedObject(ListKey(), bgpic);
}

// The query uses the form of an automatic id, number 0 with the address as handle. The const_cast
// is needed because the handle field is not const.
int32_t StoreUsesObject(int32_t type, const void *object) {
    qvidinfo id{0, const_cast<void *>(object)};
    return IsObjectUsedByLayer(type, &id, nullptr, nullptr, nullptr);
}

// Besides the list, the records a display points at directly are visited. Meeting a record twice
// does no harm, as its region is already null the second time.
void ForgetActiveClipRegion(const clipregioninfo *region) {
    auto forget = [region](bgpicinfo *record) {
        if (record && record->clipregion == region) record->clipregion = nullptr;
    };
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        forget(b);
    for (displayarrayinfo *d = DisplayList; d; d = d->next) {
        forget(d->shownbgpic);
        forget(d->selection);
        forget(d->doublebuffer);
    }
}

// The initialiser is positional, so the functions must stand in the order of the fields of
// picturestoreopsinfo.
constexpr picturestoreopsinfo StoreOps = {IsRectUnderSprites,       StoreUsesObject,
                                          ForgetClipRegionInLayers, ForgetClipRegionInSprites,
                                          ForgetActiveClipRegion,   CountLayers};

}  // namespace

void InstallBGPicStore() {
    SetPictureStoreOps(&StoreOps);
}

int32_t AddBGPic(qvidinfo *id, int32_t kind, int32_t width, int32_t height, int32_t rowlength,
                 imagesourceinfo *source, bitmapinfo *bitmap, uint32_t *palette, int32_t transparent,
                 bitmapinfo *mask, bitmapinfo *alpha, const fillstyleinfo *fill, bgpicinfo **out) {
    auto *b = static_cast<bgpicinfo *>(AllocateMemory(sizeof(bgpicinfo), 1));
    if (!b) return ERR_MEM;
    // Must come before the record is initialised and linked, because both use the id. A non-null
    // handle on entry serves just as a marker and is replaced by the record's address.
    if (id->handle) id->handle = b;
    InitOutputRecord(b, 0, nullptr, 0, id, bitmap, mask, alpha, width, height, 0);
    b->kind = kind;
    b->source = source;
    b->rowlength = rowlength;
    b->transparent = transparent;
    b->palette = palette;
    if (fill) b->fill = *fill;
    LinkIndexedObject(ListKey(), b);
    if (out) *out = b;
    return 0;
}

// Takes the first match that is not freed, or the first of all with FINDBGPIC_FREED. With
// FINDBGPIC_MODIFY the caller still gets the original under its id, while the layers go over to
// the copy.
int32_t FindBGPic(vmstateinfo *vm, const qvidinfo *id, bgpicinfo **out, int32_t flags) {
    bgpicinfo *found = nullptr;
    size_t count = 0;
    void *const *listed = FindObjectsInList(ListKey(), BGPIC, id, &count);
    for (size_t k = 0; k < count && !found; k++) {
        auto *b = static_cast<bgpicinfo *>(listed[k]);
        if (!b->freed || (flags & FINDBGPIC_FREED)) found = b;
    }
    if (!found) return NotFound(id);
    if (flags & FINDBGPIC_MODIFY) {
        // Checked before the copy is made, so a refused change leaves the layers as they were.
        if (found->lockcount || IsObjectHeld(vm, found)) return ERR_LOCKEDOBJ;
        if (!(flags & FINDBGPIC_NOCOPY)) {
            void *copy = nullptr;
            int32_t error = DetachObjectFromLayers(vm, LAYER_BGPICPART, &found->header.id, CopyBGPicForLayers,
                                                   found, &copy);
            if (error) return error;
            // The copy exists just for layers. Marked as freed, it is passed over by ordinary
            // lookups and can be collected by FreeOrphanedBGPics when the last layer showing it
            // goes.
            if (copy) static_cast<bgpicinfo *>(copy)->freed = 1;
        }
    }
    *out = found;
    return 0;
}

int32_t IsBGPicShown(const bgpicinfo *bgpic) {
    for (const displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->shownbgpic == bgpic) return 1;
    return 0;
}

const bgpicinfo *SelectedBGPic() {
    const displayarrayinfo *display = CurrentDisplay();
    const bgpicinfo *output = CurrentOutput();
    if (!display || !output) return nullptr;
    if (display->outputkind == OUTPUT_BGPIC) return output;
    // When drawing goes into a bitmap, mask or alpha plane, the output is a record that names its
    // target. The selectedtype must be tested before the cast, since selectedobject can be of
    // another type.
    if ((display->outputkind == OUTPUT_BRUSH || display->outputkind == OUTPUT_MASK ||
         display->outputkind == OUTPUT_ALPHACHANNEL) &&
        output->selectedtype == BGPIC)
        return static_cast<const bgpicinfo *>(output->selectedobject);
    return nullptr;
}

int32_t DeleteBGPic(vmstateinfo *vm, const qvidinfo *id, int32_t reportmissing) {
    // Commands making a BGPic under a number free the old one here first; see DeleteBrush.
    if (!reportmissing && !id->handle && IsObjectIdHeld(vm, BGPIC, *id)) return ERR_LOCKEDOBJ;
    const bgpicinfo *selected = SelectedBGPic();
    if (selected && SameId(selected->header.id, *id)) return ERR_MODIFYABGPIC;
    bgpicinfo *b = nullptr;
    size_t count = 0;
    void *const *listed = FindObjectsInList(ListKey(), BGPIC, id, &count);
    for (size_t k = 0; k < count && !b; k++)
        if (!static_cast<bgpicinfo *>(listed[k])->freed) b = static_cast<bgpicinfo *>(listed[k]);
    if (!b) return reportmissing ? NotFound(id) : 0;
    if (b->lockcount || IsObjectHeld(vm, b)) return ERR_LOCKEDOBJ;
    // The record's own address makes the id unique. If picture 5 is shown by a layer, the ids of
    // layer and record both change from number 5 to {0, b}, so the layer still finds it while 5 is
    // free for a new picture.
    const qvidinfo anonymous{0, b};
    bool layered = false;
    // The layers are changed before the record is renamed: id may point at the record's own id,
    // and the loop has to compare with the old value.
    for (bgpicinfo *r = BGPicList; r; r = r->next)
        for (qvLayer *l = r->layers.first; l; l = l->next) {
            if (!LayerShowsBGPic(l, id)) continue;
            l->id = anonymous;
            layered = true;
        }
    // A display refers to the record by pointer and a layer by id, so either use is enough to keep
    // the memory alive.
    if (layered || IsBGPicShown(b)) {
        ChangeIndexedId(ListKey(), b, anonymous);
        b->freed = 1;
        return 0;
    }
    Unlink(b);
    FreeBGPicData(vm, b, 0);
    FreeMemory(b);
    return 0;
}

// Bitmap, mask and alpha are compared one by one, as one plane may be shared with a lower set
// while another is not. Both lower sets are checked, since the current set can be the master's
// without being the base's.
void ResetBGPicToBase(bgpicinfo *b) {
    if (b->bitmap != b->basebitmap && b->bitmap != b->masterbitmap) FreePixelBitMap(b->bitmap);
    if (b->mask != b->basemask && b->mask != b->mastermask) FreeMaskBitMap(b->mask);
    if (b->alpha != b->basealpha && b->alpha != b->masteralpha) FreeAlphaBitMap(b->alpha);
    b->bitmap = b->basebitmap, b->mask = b->basemask, b->alpha = b->basealpha;
    b->width = b->basewidth, b->height = b->baseheight;
}

// Works from the top set down. Freeing the base first would leave the current set comparing itself
// with, or going back to, pointers that are already gone. Afterwards all three sets are the master
// set, at the master size.
void FreeBGPicScaledBitmaps(bgpicinfo *b) {
    ResetBGPicToBase(b);
    if (b->basebitmap != b->masterbitmap) FreePixelBitMap(b->basebitmap);
    if (b->basemask != b->mastermask) FreeMaskBitMap(b->basemask);
    if (b->basealpha != b->masteralpha) FreeAlphaBitMap(b->basealpha);
    b->bitmap = b->basebitmap = b->masterbitmap;
    b->mask = b->basemask = b->mastermask;
    b->alpha = b->basealpha = b->masteralpha;
    b->width = b->basewidth = b->masterwidth;
    b->height = b->baseheight = b->masterheight;
}

// The callers here unlink the record first and free its memory afterwards. Owned pointers are set
// to null as they go, so nothing called later in this function meets a stale one through the
// record.
void FreeBGPicData(vmstateinfo *vm, bgpicinfo *b, int32_t layerflag) {
    FreeAllLayers(vm, b, layerflag);
    if (b->source) ReleaseImageSource(b->source);
    b->source = nullptr;
    // Folds the three sets into the master one, so that the next call frees each remaining bitmap
    // exactly once.
    FreeBGPicScaledBitmaps(b);
    FreeBitMapTriple(b->masterbitmap, b->mastermask, b->masteralpha);
    b->bitmap = b->basebitmap = b->masterbitmap = nullptr;
    b->mask = b->basemask = b->mastermask = nullptr;
    b->alpha = b->basealpha = b->masteralpha = nullptr;
    FreeMemory(b->palette);
    b->palette = nullptr;
    FreePixelBitMap(b->fill.texture);
    b->fill.texture = nullptr;
    if (ButtonFreer) ButtonFreer(vm, b);
    FreeSpriteInstances(vm, b, FREESPRITES_BGPICGOES);
    FreeObjectDataList(vm, b->header.data);
    b->header.data = nullptr;
}

void SetBGPicButtonFreer(void (*freer)(vmstateinfo *vm, bgpicinfo *bgpic)) {
    ButtonFreer = freer;
}

// Walks with a pointer to the link, which stays in place while records are kept. Each restart
// follows the removal of a record, so the loop ends after a pass that finds nothing to free.
void FreeOrphanedBGPics(vmstateinfo *vm) {
    bgpicinfo **link = &BGPicList;
    while (bgpicinfo *b = *link) {
        if (!b->freed || IsBGPicShown(b) || AnyLayerShowsBGPic(&b->header.id)) {
            link = &b->next;
            continue;
        }
        Unlink(b);
        FreeBGPicData(vm, b, 1);
        FreeMemory(b);
        // Its layers' going may have freed others (and may free more): walk again from the start.
        link = &BGPicList;
    }
}

void FreeAllBGPics(vmstateinfo *vm) {
    // Takes the head anew each time instead of remembering a next record, which could be out of
    // date after the freeing. Locks and holds are not asked.
    while (bgpicinfo *b = BGPicList) {
        Unlink(b);
        FreeBGPicData(vm, b, 0);
        FreeMemory(b);
    }
    // The current output could still point at one of the records just freed.
    SetCurrentOutput(nullptr);
}

void GetBGPicSize(const bgpicinfo *b, int32_t *width, int32_t *height) {
    if (width) *width = b->width;
    if (height) *height = b->height;
}

int32_t DetachObjectFromLayers(vmstateinfo *vm, int32_t type, const qvidinfo *id, layercopyfunc copy,
                               void *object, void **newhandle) {
    *newhandle = nullptr;
    // Without such a layer this is a success with a null handle, and the caller changes the object
    // without the cost of a copy.
    if (!IsObjectUsedByLayer(type, id, nullptr, nullptr, nullptr)) return 0;
    qvidinfo newid{0, object};  // any handle: the copy's address replaces it
    // The layers are redirected after the copy has succeeded; on an error they go on showing the
    // original.
    if (int32_t error = copy(vm, object, &newid)) return error;
    RedirectLayersToObject(type, id, newid.handle);
    *newhandle = newid.handle;
    return 0;
}

// Collects all parts in locals and adds the record last, so a failure before that leaves no
// half-made picture in the list. Sharing between the sets is kept: for a resized picture whose
// base and current set are the same, two bitmaps are copied, not three.
int32_t CopyBGPicForLayers(vmstateinfo *vm, void *object, qvidinfo *newid) {
    const bgpicinfo *s = static_cast<const bgpicinfo *>(object);
    struct triple {
        bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    } master, base, current;
    uint32_t *palette = nullptr;
    objectdatainfo *data = nullptr;
    fillstyleinfo fill = s->fill;
    // The struct copy brought along the original's texture pointer; left in place, fail would free
    // a bitmap that belongs to the original.
    fill.texture = nullptr;
    auto fail = [&](int32_t error) {
        FreeBitMapTriple(master.bitmap, master.mask, master.alpha);
        FreeBitMapTriple(base.bitmap, base.mask, base.alpha);
        FreeBitMapTriple(current.bitmap, current.mask, current.alpha);
        FreePixelBitMap(fill.texture);
        FreeMemory(palette);
        FreeObjectDataList(vm, data);
        return error;
    };
    if (s->palette) {
        // 1024 bytes are 256 entries of four bytes.
        if (!(palette = static_cast<uint32_t *>(AllocateMemory(1024, 0)))) return fail(ERR_MEM);
        std::memcpy(palette, s->palette, 1024);
    }
    // A set without a bitmap is a success that leaves the outputs null, as with a record that so
    // far holds just its image source.
    auto copyset = [](bitmapinfo *b, bitmapinfo *m, bitmapinfo *a, int32_t w, int32_t h, triple *out) {
        if (!b) return int32_t{0};
        return CopyBitmapArea(b, m, a, 0, 0, w, h, 0, 0, nullptr, nullptr, &out->bitmap, &out->mask,
                              &out->alpha);
    };
    if (int32_t e =
            copyset(s->masterbitmap, s->mastermask, s->masteralpha, s->masterwidth, s->masterheight, &master))
        return fail(e);
    bool ownbase = s->basebitmap != s->masterbitmap;
    bool owncurrent = s->bitmap != s->basebitmap && s->bitmap != s->masterbitmap;
    if (ownbase) {
        if (int32_t e = copyset(s->basebitmap, s->basemask, s->basealpha, s->basewidth, s->baseheight, &base))
            return fail(e);
    }
    if (owncurrent) {
        if (int32_t e = copyset(s->bitmap, s->mask, s->alpha, s->width, s->height, &current)) return fail(e);
    }
    if (s->fill.texture) {
        bitmapinfo *m = nullptr, *a = nullptr;
        if (int32_t e = CopyBitmapArea(s->fill.texture, nullptr, nullptr, 0, 0, s->fill.texturewidth,
                                       s->fill.textureheight, 0, 0, nullptr, nullptr, &fill.texture, &m, &a))
            return fail(e);
    }
    if (int32_t e = CopyObjectDataList(vm, s->header.data, &data)) return fail(e);
    bgpicinfo *c = nullptr;
    // Puts the master triple and size into all three sets; the lines below replace the base and
    // current set where the original differs. Once it succeeds the locals belong to the record, so
    // fail must not be called any more.
    if (int32_t e = AddBGPic(newid, s->kind, s->masterwidth, s->masterheight, s->rowlength, s->source,
                             master.bitmap, palette, s->transparent, master.mask, master.alpha, &fill, &c))
        return fail(e);
    // Both records release the source when they are freed, so the copy needs a reference of its
    // own. Taking it after the last possible failure spares fail from giving it back.
    if (s->source) RetainImageSource(s->source);
    c->header.data = data;
    c->loader = s->loader;
    if (ownbase) {
        c->basebitmap = base.bitmap, c->basemask = base.mask, c->basealpha = base.alpha;
    }
    c->basewidth = s->basewidth, c->baseheight = s->baseheight;
    if (owncurrent) {
        // When the current set is the master one, neither branch runs and what AddBGPic stored
        // stays.
        c->bitmap = current.bitmap, c->mask = current.mask, c->alpha = current.alpha;
    } else if (ownbase && s->bitmap == s->basebitmap) {
        c->bitmap = c->basebitmap, c->mask = c->basemask, c->alpha = c->basealpha;
    }
    c->width = s->width, c->height = s->height;
    return 0;
}

bgpicinfo *FindBGPicOfLayer(const qvLayer *layer) {
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        for (const qvLayer *l = b->layers.first; l; l = l->next)
            if (l == layer) return b;
    return nullptr;
}

int32_t CountAllLayers() {
    int32_t count = 0;
    for (const bgpicinfo *b = BGPicList; b; b = b->next)
        count += CountLayers(b);
    return count;
}

displayarrayinfo *FindVideoLayerDisplay(const void *video) {
    for (displayarrayinfo *d = DisplayList; d; d = d->next) {
        if (!d->shownbgpic) continue;
        for (const qvLayer *l = d->shownbgpic->layers.first; l; l = l->next)
            if (l->type == LAYER_VIDEO && l->video == video) return d;
    }
    return nullptr;
}

void DetachVideoFromBGPics(const videoinfo *video) {
    const void *entry = video->spriteentry;
    if (!entry) return;
    // Going by the address of the link lets the first entry be removed like any other. The search
    // ends at the first hit.
    for (bgpicinfo *b = BGPicList; b; b = b->next)
        for (spriteentryinfo **link = &b->sprites; *link; link = &(*link)->next) {
            if (*link != entry) continue;
            *link = (*link)->next;  // the entry belongs to the video code, which frees it
            return;
        }
}

void ForgetClipRegionInSprites(vmstateinfo *vm, const clipregioninfo *region) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->shownbgpic || !region) return;
    // One redraw of the union of their rectangles.
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (spriteentryinfo *s = display->shownbgpic->sprites; s; s = s->next) {
        if (s->clipregion != region) continue;
        // Cleared before the redraw, so that the sprites are then drawn without the region.
        s->clipregion = nullptr;
        left = std::min<int64_t>(left, s->x);
        top = std::min<int64_t>(top, s->y);
        right = std::max<int64_t>(right, int64_t{s->x} + s->width);
        bottom = std::max<int64_t>(bottom, int64_t{s->y} + s->height);
    }
    // With no sprite found, right is still below left and nothing is redrawn. Sprites at x 10 with
    // width 20 and at x 50 with width 10 give left 10 and right 60, a width of 50. The sums are
    // 64-bit, so a sprite near the edge of the 32-bit range cannot wrap.
    if (right <= left || bottom <= top || right - left > INT32_MAX || bottom - top > INT32_MAX) return;
    auto x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
    UpdateDisplayRect(vm, x, y, display, x, y, static_cast<int32_t>(right - left),
                      static_cast<int32_t>(bottom - top));
}

int32_t IsRectUnderSprites(const bgpicinfo *b, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!b || width <= 0 || height <= 0) return 0;
    for (const spriteentryinfo *s = b->sprites; s; s = s->next) {
        // The corners are inclusive: x 0 with width 10 ends at 9 and does not touch a sprite at
        // 10. An empty sprite is left out because its last pixel would lie before its first.
        if (s->width > 0 && s->height > 0 &&
            BoxesOverlap(x, y, x + width - 1, y + height - 1, s->x, s->y, s->x + s->width - 1,
                         s->y + s->height - 1))
            return 1;
    }
    return 0;
}

}  // namespace qv
