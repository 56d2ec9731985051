/*
 * Owns the brush records and everything hanging on them: bitmap, mask, alpha plane, image source,
 * saved pixels and attached data. Records sit in BrushList with an index by id beside it, so
 * linking, unlinking and changing an id must go through the indexed-object functions. A brush
 * deleted while layers use it lives on, marked freed, under its own address until
 * FreeOrphanedBrushes finds it unused. A brush may begin with only a decoded source, which
 * CreatePendingBrushBitmaps turns into bitmaps. Hardware brushes are tied to a display;
 * SaveHardwareBrushes moves their pixels to memory and RestoreHardwareBrushes makes bitmaps from
 * them again.
 */
#include "images/brush.h"

#include <cstring>
#include <vector>

#include "display/displaylist.h"
#include "graphics/adapter.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// Both parts must match, since ids made by handle may all carry the number 0 and differ only in
// the address.
bool SameId(const qvidinfo &a, const qvidinfo &b) {
    return a.number == b.number && a.handle == b.handle;
}

// The list is indexed by id beside it (kernel/objects.h), so that making, finding and freeing a brush
// costs the same with many brushes as with few.
void **ListKey() {
    return reinterpret_cast<void **>(&BrushList);
}

// The records with the id in list order: *count of them. A list the store has not indexed yet (records
// linked by hand) is walked.
brushinfo *const *FindById(const qvidinfo *id, size_t *count) {
    if (IsObjectListIndexed(ListKey()))
        return reinterpret_cast<brushinfo *const *>(FindIndexedObjects(ListKey(), BRUSH, id, count));
    // The returned pointer leads into this static vector and is good only until the next walked
    // lookup. Callers therefore copy the record pointer out and do not go back to the array after
    // changing the list.
    static std::vector<brushinfo *> walked;
    walked.clear();
    for (brushinfo *b = BrushList; b; b = b->next)
        if (SameId(b->header.id, *id)) walked.push_back(b);
    *count = walked.size();
    return walked.data();
}

// Called for each brush about to be freed, while its data is still complete; null means there is
// no hook.
brushfreehook FreeHook = nullptr;

void FreeBrushData(vmstateinfo *vm, brushinfo *b) {
    if (FreeHook) FreeHook(b);
    // A vector brush's paths belong to its image source, which copies of the brush share: they go with
    // its last reference.
    if (b->source) ReleaseImageSource(b->source);
    FreeBitMapTriple(b->bitmap, b->mask, b->alpha);
    FreeMemory(b->savedpixels);
    FreeObjectDataList(vm, b->header.data);
    // This also wipes next, so a record must be unlinked before it gets here, as the callers in
    // this file do.
    std::memset(static_cast<void *>(b), 0, sizeof *b);
}

void FreeRecord(vmstateinfo *vm, brushinfo *b) {
    UnlinkIndexedObject(ListKey(), b);
    FreeBrushData(vm, b);
    FreeMemory(b);
}

// Hardware bitmaps are made only when a display adapter (a plug-in's) offers them and no recording reads
// the display.
bool HardwareOffered() {
    return QueryVideoCaps(8) == 8 && !VideoRecording;
}

// Kept for the whole run because SetBrushStoreOps receives its address, not a copy.
constexpr brushstoreopsinfo StoreOps = {FindBrushRecord};

}  // namespace

void InstallBrushStore() {
    SetBrushStoreOps(&StoreOps);
}

void UninstallBrushStore() {
    SetBrushStoreOps(nullptr);
}

void SetBrushFreeHook(brushfreehook hook) {
    FreeHook = hook;
}

// Tries the records with the id in list order and gives back the first that the flags allow. A
// vector or hardware brush the caller cannot take ends the search with an error, whereas a freed
// one is passed over unless FINDBRUSH_FREED is set. *out stays null on every error.
int32_t FindBrushRecord(vmstateinfo *vm, const qvidinfo *id, brushinfo **out, int32_t flags) {
    *out = nullptr;
    size_t count = 0;
    brushinfo *const *found = FindById(id, &count);
    for (size_t k = 0; k < count; k++) {
        brushinfo *b = found[k];
        if ((flags & FINDBRUSH_NOVECTOR) && b->kind == BRUSHKIND_VECTOR) return ERR_BRUSHTYPE;
        if (!(flags & FINDBRUSH_HARDWARE) && b->hardware) return ERR_QVBRUSH;
        if (!(flags & FINDBRUSH_FREED) && b->freed) continue;
        if (flags & FINDBRUSH_MODIFY) {
            // Tested before the copy for the layers is made, so a refused change leaves no extra
            // brush behind.
            if (b->lockcount || IsObjectHeld(vm, b)) return ERR_LOCKEDOBJ;
            // Layers must go on showing the brush as it was, so they are given a copy and the
            // caller changes the original. The copy is marked freed at once: ordinary lookups skip
            // it, and FreeOrphanedBrushes removes it when no layer uses it. FINDBRUSH_NOCOPY
            // leaves this out.
            if (!(flags & FINDBRUSH_NOCOPY)) {
                void *copy = nullptr;
                if (int32_t error =
                        DetachObjectFromLayers(vm, LAYER_BRUSH, &b->header.id, CopyBrushForLayers, b, &copy))
                    return error;
                if (copy) static_cast<brushinfo *>(copy)->freed = 1;
            }
        }
        *out = b;
        return 0;
    }
    return BrushNotFound(id);
}

// Returns ERR_MODIFYABR if the brush's picture, mask or alpha plane is the current drawing target,
// otherwise 0. Without a display or a selection no brush can be the target.
int32_t CheckBrushNotOutput(const qvidinfo *id) {
    const displayarrayinfo *d = CurrentDisplay();
    if (!d || !d->selection) return 0;
    if (d->outputkind != OUTPUT_BRUSH && d->outputkind != OUTPUT_MASK && d->outputkind != OUTPUT_ALPHACHANNEL)
        return 0;
    const bgpicinfo *s = d->selection;
    // The type must be known before the cast below, because selectedobject may point to a BGPic
    // instead.
    if (s->selectedtype != BRUSH || !s->selectedobject) return 0;
    const auto *selected = static_cast<const brushinfo *>(s->selectedobject);
    return SameId(selected->header.id, *id) ? ERR_MODIFYABR : 0;
}

// Appends a new record that takes over the bitmaps and the source as they are, without adding a
// reference: a caller sharing a source has to retain it. The only failure comes before anything is
// stored, so after an error the caller still owns all it passed in.
int32_t AddBrush(qvidinfo *id, int32_t kind, int32_t width, int32_t height, int32_t rowlength,
                 int32_t transformed, imagesourceinfo *source, bitmapinfo *bitmap, int32_t transparent,
                 bitmapinfo *mask, bitmapinfo *alpha, const qvidinfo *displayid, brushinfo **out) {
    auto *b = static_cast<brushinfo *>(AllocateMemory(sizeof(brushinfo), 1));
    if (!b) return ERR_MEM;
    // A non-null handle only asks for a generated id. It becomes the record's address, which no
    // other live record can have, and reaches the caller through id. This must precede the append,
    // which files the record under its id.
    if (id->handle) id->handle = b;
    b->header.type = BRUSH;
    b->header.id = *id;
    b->kind = kind;
    b->width = width, b->height = height;
    b->rowlength = rowlength;
    b->transformed = transformed;
    b->source = source;
    b->bitmap = bitmap, b->mask = mask, b->alpha = alpha;
    b->transparent = transparent;
    if (displayid) b->displayid = *displayid;
    AppendIndexedObject(&BrushList, b);
    if (out) *out = b;
    return 0;
}

// Frees the brush, or only detaches it from its id if layers need it. With raise set a missing
// brush is an error, otherwise it counts as done, which suits commands clearing a number before
// they reuse it. A locked or held brush and the current drawing target are refused either way.
int32_t DeleteBrush(vmstateinfo *vm, const qvidinfo *id, int32_t raise) {
    // Commands making a brush under a number free the old one here first: one that another command is
    // still making there (from script code that command runs) would become a second brush under it.
    if (!raise && !id->handle && IsObjectIdHeld(vm, BRUSH, *id)) return ERR_LOCKEDOBJ;
    if (int32_t error = CheckBrushNotOutput(id)) return error;
    brushinfo *b = nullptr;
    size_t count = 0;
    brushinfo *const *found = FindById(id, &count);
    for (size_t k = 0; k < count && !b; k++)
        if (!found[k]->freed) b = found[k];
    if (!b) {
        int32_t error = BrushNotFound(id);
        return raise ? error : 0;
    }
    if (b->lockcount || IsObjectHeld(vm, b)) return ERR_LOCKEDOBJ;
    // Layers using the brush are pointed to the record itself, and its id changes to match. Brush
    // 5 thus becomes {0, address}: the layers keep their picture and the number 5 is free for a
    // new brush.
    if (RedirectLayersToObject(LAYER_BRUSH, id, b)) {
        // Under its own address no other record can be before it.
        ChangeIndexedId(ListKey(), b, {0, b});
        b->freed = 1;
        return 0;
    }
    FreeRecord(vm, b);
    return 0;
}

// Removes brushes that were deleted or copied for layers and that no layer uses any more. Brushes
// not marked freed stay, used or not.
void FreeOrphanedBrushes(vmstateinfo *vm) {
    // Holds the address of the pointer that leads to the current record. After an unlink it
    // already leads to the next one, so it moves on only when a record is kept.
    brushinfo **link = &BrushList;
    while (brushinfo *b = *link) {
        if (!b->freed || IsObjectUsedByLayer(LAYER_BRUSH, &b->header.id, nullptr, nullptr, nullptr)) {
            link = &b->next;
            continue;
        }
        UnlinkIndexedObject(ListKey(), b);
        FreeBrushData(vm, b);
        FreeMemory(b);
    }
}

// Empties the list from its head without regard to locks, holds or layers, so it suits only the
// end of the library. The index is dropped last because each unlink still uses it.
void FreeAllBrushes(vmstateinfo *vm) {
    while (brushinfo *b = BrushList) {
        UnlinkIndexedObject(ListKey(), b);
        FreeBrushData(vm, b);
        FreeMemory(b);
    }
    DropObjectIndex(ListKey());
}

// Makes an independent copy under newid, with its own bitmaps and attached data but a shared image
// source. A request for a hardware copy quietly becomes a software one if no hardware bitmaps are
// offered.
int32_t DuplicateBrush(vmstateinfo *vm, const brushinfo *s, qvidinfo *newid, int32_t hardware,
                       int32_t smoothscale, displayarrayinfo *display, brushinfo **out) {
    if (hardware && !HardwareOffered()) hardware = 0;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if (int32_t error = CopyBitmapArea(s->bitmap, s->mask, s->alpha, 0, 0, s->width, s->height, hardware,
                                       smoothscale, s->display, display, &bitmap, &mask, &alpha))
        return error;
    objectdatainfo *data = nullptr;
    brushinfo *b = nullptr;
    int32_t error = CopyObjectDataList(vm, s->header.data, &data) ? ERR_MEM : 0;
    if (!error)
        error = AddBrush(newid, s->kind, s->width, s->height, s->width, s->transformed, s->source, bitmap,
                         s->transparent, mask, alpha, nullptr, &b);
    // Covers both steps above. AddBrush keeps nothing when it fails, so the data and the bitmaps
    // are still this function's to free.
    if (error) {
        FreeObjectDataList(vm, data);
        FreeBitMapTriple(bitmap, mask, alpha);
        return error;
    }
    b->header.data = data;
    b->loader = s->loader;
    // AddBrush stored the pointer without counting it; from here the copy has a reference of its
    // own.
    if (s->source) RetainImageSource(s->source);
    if (display) b->displayid = display->header.id;
    // What was made decides, not what was asked for: the hardware fields are set only if the
    // copied bitmap really is a hardware one.
    if (bitmap->hardware) {
        b->hardware = 1;
        b->smoothscale = smoothscale;
        b->display = display;
        // A hardware brush has no separate mask or alpha plane, so its flags are copied. For a
        // software brush they come from its planes: a mask without alpha gives BRUSHHW_MASK alone.
        b->hwflags = s->hardware ? s->hwflags : (s->mask ? BRUSHHW_MASK : 0) | (s->alpha ? BRUSHHW_ALPHA : 0);
        // A hardware copy is pixels only, so it becomes a raster brush and gives back the
        // reference taken just above.
        if (b->kind == BRUSHKIND_VECTOR) {
            b->kind = BRUSHKIND_RASTER;
            ReleaseImageSource(b->source);
            b->source = nullptr;
        }
    }
    if (out) *out = b;
    return 0;
}

// Gives DuplicateBrush the signature DetachObjectFromLayers calls. The copy is always a software
// one without a display.
int32_t CopyBrushForLayers(vmstateinfo *vm, void *brush, qvidinfo *newid) {
    return DuplicateBrush(vm, static_cast<const brushinfo *>(brush), newid, 0, 0, nullptr, nullptr);
}

// Tries a hardware bitmap first if asked to and falls back to a software bitmap with separate mask
// and alpha planes. Width and height must be positive.
int32_t CreateBlankBrush(qvidinfo *id, int32_t width, int32_t height, uint32_t colour, int32_t flags,
                         displayarrayinfo *display, brushinfo **out) {
    if (width <= 0 || height <= 0) return ERR_BADDIMENSIONS;
    const bool clear = flags & BLANK_CLEAR;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    if ((flags & BLANK_HARDWARE) && HardwareOffered()) {
        const size_t count = size_t(width) * size_t(height);
        auto *pixels = static_cast<uint32_t *>(AllocateMemory(count * 4, 0));
        if (!pixels) return ERR_MEM;
        // The top byte is the pixel's alpha: colour 0x112233 becomes 0xFF112233, or 0x00112233
        // with BLANK_CLEAR.
        const uint32_t word = (colour & 0xFFFFFF) | (clear ? 0 : 0xFF000000u);
        for (size_t i = 0; i < count; i++)
            pixels[i] = word;
        int32_t allocflags = BMF_VIDEO | ((flags & BLANK_SMOOTH) ? ARGBF_SMOOTH : 0) |
                             ((flags & (BLANK_MASK | BLANK_ALPHA)) ? BMF_TRANSPARENT : 0);
        videobitmaprequestinfo request{};
        request.pixels = pixels;
        request.sourcewidth = width, request.sourceheight = height;
        request.display = display;
        bitmap = AllocPixelBitMap(width, height, allocflags, &request);
        FreeMemory(pixels);
        // A software bitmap returned for a hardware request is dropped, because the software
        // branch below makes its own along with the planes.
        if (bitmap && !bitmap->hardware) {
            FreePixelBitMap(bitmap);
            bitmap = nullptr;
        }
        // Going on in software is allowed if there is no adapter or the adapter permits it;
        // otherwise the failure is reported.
        if (!bitmap) {
            const displayadapterinfo *adapter = GetDisplayAdapter();
            if (adapter && !(adapter->flags & ADAPTERF_SOFTWAREFALLBACK)) return ERR_BITMAP;
        }
    }
    const bool hardware = bitmap != nullptr;
    if (!hardware) {
        bitmap = AllocPixelBitMap(width, height, 0, nullptr);
        if (!bitmap) return ERR_BITMAP;
        if (!(flags & BLANK_NOFILL)) FillBitMapRect(bitmap, 0, 0, width, height, colour);
        if (flags & BLANK_MASK) {
            mask = AllocMaskBitMap(bitmap, width, height, 1, nullptr, 0);
            if (!mask) {
                FreeBitMapTriple(bitmap, mask, alpha);
                return ERR_ALLOCMASK;
            }
            // With BLANK_CLEAR the plane stays as it was allocated; the alpha plane below follows
            // the same rule and is otherwise filled with 255, fully opaque.
            if (!clear) FillMaskRect(mask, 0, 0, width, height, 0);
        }
        if (flags & BLANK_ALPHA) {
            alpha = AllocAlphaBitMap(width, height, 1, nullptr, 0);
            if (!alpha) {
                FreeBitMapTriple(bitmap, mask, alpha);
                return ERR_ALLOCALPHA;
            }
            if (!clear) FillAlphaRect(alpha, 0, 0, width, height, 255);
        }
    }
    const int32_t transparent = (flags & BLANK_MASK) ? BLANK_TRANSPARENT : -1;
    brushinfo *b = nullptr;
    if (int32_t error = AddBrush(id, BRUSHKIND_RASTER, width, height, width, 0, nullptr, bitmap, transparent,
                                 mask, alpha, display ? &display->header.id : nullptr, &b)) {
        FreeBitMapTriple(bitmap, mask, alpha);
        return error;
    }
    // The mask and alpha pointers are null for a hardware brush, so hwflags is the only record of
    // the transparency asked for.
    if (hardware) {
        b->hardware = 1;
        b->smoothscale = (flags & BLANK_SMOOTH) ? 1 : 0;
        b->display = display;
        b->hwflags = ((flags & BLANK_MASK) ? BRUSHHW_MASK : 0) | ((flags & BLANK_ALPHA) ? BRUSHHW_ALPHA : 0);
    }
    if (out) *out = b;
    return 0;
}

// Cuts an area out of the pixels and, if given, the alpha plane. The area must lie inside the full
// picture, and fullwidth is also the row length. For the whole picture the inputs themselves come
// back, so the caller compares pointers to learn whether it has copies to free. After an error the
// outputs still point to the inputs.
int32_t CropARGBPixels(const uint32_t *pixels, bitmapinfo *alpha, int32_t x, int32_t y, int32_t width,
                       int32_t height, int32_t fullwidth, int32_t fullheight, const uint32_t **outpixels,
                       bitmapinfo **outalpha) {
    *outpixels = pixels;
    *outalpha = alpha;
    if (x == 0 && y == 0 && width == fullwidth && height == fullheight) return 0;
    const size_t count = size_t(width) * size_t(height);
    auto *cut = static_cast<uint32_t *>(AllocateMemory(count * 4, 0));
    if (!cut) return ERR_MEM;
    // With x 2, y 1, width 3 and fullwidth 10, row 0 is read from pixel 12 and row 1 from pixel
    // 22; they land at 0 and 3, so the cut rows are packed without gaps.
    for (int32_t j = 0; j < height; j++)
        std::memcpy(cut + size_t(j) * size_t(width), pixels + size_t(y + j) * size_t(fullwidth) + size_t(x),
                    size_t(width) * 4);
    bitmapinfo *cutalpha = nullptr;
    if (alpha) {
        cutalpha = AllocAlphaBitMap(width, height, 0, nullptr, 0);
        if (!cutalpha) {
            FreeMemory(cut);
            return ERR_ALLOCALPHA;
        }
        CopyAlphaRect(alpha, x, y, cutalpha, 0, 0, width, height, 0, 0);
    }
    *outpixels = cut;
    *outalpha = cutalpha;
    return 0;
}

// Returns new pixels, which the caller frees, with the plane's values in their top bytes; null
// means out of memory. The rows are packed to width, whatever the input's rowlength.
uint32_t *MergeAlphaPlane(const uint32_t *pixels, int32_t rowlength, bitmapinfo *alpha, int32_t width,
                          int32_t height) {
    auto *merged = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    if (!merged) return nullptr;
    planeinfo plane = GetPlane(alpha);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // Without plane memory every pixel counts as opaque. The pixel's own top byte is
            // discarded: 0xFF112233 with plane value 0x80 gives 0x80112233.
            uint32_t a = plane.pixels ? plane.pixels[size_t(y) * size_t(plane.bytesperrow) + size_t(x)] : 255;
            merged[size_t(y) * size_t(width) + size_t(x)] =
                (pixels[size_t(y) * size_t(rowlength) + size_t(x)] & 0xFFFFFF) | (a << 24);
        }
    return merged;
}

// Gives bitmaps to the brushes that have only their decoded source so far. An error stops the
// loop; brushes already done keep their bitmaps, and a later call passes over them.
int32_t CreatePendingBrushBitmaps(vmstateinfo *, int32_t defer) {
    for (brushinfo *b = BrushList; b; b = b->next) {
        if (b->bitmap || !b->source) continue;
        if (b->hardware && !HardwareOffered()) b->hardware = 0;
        // With defer set, hardware brushes are left pending if the adapter reports this
        // capability, and a later call without defer takes them.
        if (defer && b->hardware && QueryVideoCaps(0x20) == 0x20) continue;
        displayarrayinfo *display = nullptr;
        if (b->hardware) {
            b->hwflags = (b->transparent != -1 ? BRUSHHW_MASK : 0) | (b->alpha ? BRUSHHW_ALPHA : 0);
            if (int32_t error = FindDisplayForHardwareBitMap(&b->displayid, &display)) return error;
        }
        const uint32_t *pixels = nullptr;
        bitmapinfo *alpha = nullptr;
        if (int32_t error =
                CropARGBPixels(GetImageSourcePixels(b->source), b->alpha, b->cropx, b->cropy, b->cropwidth,
                               b->cropheight, b->rowlength, b->height, &pixels, &alpha))
            return error;
        // Relies on the source returning the same pointer both times. A different one means the
        // pixels were cut, so their rows are cropwidth long instead of the source's rowlength.
        const uint32_t *full = GetImageSourcePixels(b->source);
        int32_t rowlength = b->rowlength;
        if (pixels != full) rowlength = b->cropwidth;
        // A video bitmap takes the alpha plane (global alpha included) in the pixels' alpha bytes.
        uint32_t *merged = nullptr;
        if (b->hardware && alpha)
            merged = MergeAlphaPlane(pixels, rowlength, alpha, b->cropwidth, b->cropheight);
        bitmapinfo *bitmap = nullptr, *mask = nullptr;
        int32_t flags = (b->smoothscale ? ARGBF_SMOOTH : 0) | (merged ? ARGBF_FALLBACKALPHA : 0);
        // merged is null both when there was nothing to merge and when memory ran out; only the
        // second is an error.
        int32_t error = b->hardware && alpha && !merged ? ERR_MEM : 0;
        if (!error)
            error = CreateBitMapFromARGB(merged ? merged : pixels, b->transparent, b->cropwidth,
                                         b->cropheight, (merged ? b->cropwidth : rowlength) * 4, b->hardware,
                                         flags, display, &bitmap, &mask, nullptr);
        FreeMemory(merged);
        if (pixels != full) FreeMemory(const_cast<uint32_t *>(pixels));
        if (error) {
            // Frees the alpha plane only if it was cut here. The brush's own plane and its source
            // stay with the record.
            if (alpha != b->alpha) FreeAlphaBitMap(alpha);
            return error;
        }
        // The cut plane replaces the full one, so that alpha matches the cropped size set below.
        if (alpha != b->alpha) {
            FreeAlphaBitMap(b->alpha);
            b->alpha = alpha;
        }
        b->bitmap = bitmap, b->mask = mask;
        b->width = b->cropwidth, b->height = b->cropheight;
        b->rowlength = rowlength;
        // The video bitmap already carries the transparency, in its alpha bytes or as a colour
        // key, so the separate planes go.
        if (bitmap->hardware) {
            b->display = display;
            FreeMaskBitMap(b->mask);
            FreeAlphaBitMap(b->alpha);
            b->mask = b->alpha = nullptr;
        } else {
            // A software bitmap came out, possibly despite a hardware request, so the brush loses
            // its hardware state and its tie to a display.
            b->hardware = b->hwflags = 0;
            b->displayid = {0, nullptr};
        }
        // The source is no longer needed once the bitmap holds all there is. Only a vector brush
        // in software keeps it, and with it its kind.
        if (b->kind == BRUSHKIND_RASTER || bitmap->hardware) {
            b->kind = BRUSHKIND_RASTER;
            ReleaseImageSource(b->source);
            b->source = nullptr;
        }
    }
    return 0;
}

// Frees the display's hardware brushes outright, even if they are locked or in use by layers, and
// leaves software brushes and those of other displays alone.
void FreeDisplayHardwareBrushes(vmstateinfo *vm, displayarrayinfo *display) {
    brushinfo **link = &BrushList;
    while (brushinfo *b = *link) {
        if (!b->hardware || b->display != display) {
            link = &b->next;
            continue;
        }
        UnlinkIndexedObject(ListKey(), b);
        FreeBrushData(vm, b);
        FreeMemory(b);
    }
}

// Reads the pixels of the display's hardware brushes into memory and frees their bitmaps. The
// hardware fields, apart from display, stay set because RestoreHardwareBrushes needs them. If a
// read fails, brushes already saved stay saved and the others keep their bitmaps.
int32_t SaveHardwareBrushes(displayarrayinfo *display) {
    for (brushinfo *b = BrushList; b; b = b->next) {
        if (!b->hardware || b->display != display || !b->bitmap) continue;
        int32_t hasalpha = 0;
        uint32_t *pixels = nullptr;
        if (int32_t error = ReadBitmapPixels(b->bitmap, 0, 0, b->width, b->height, &hasalpha, &pixels))
            return error;
        FreeMemory(b->savedpixels);
        b->savedpixels = pixels;
        FreePixelBitMap(b->bitmap);
        b->bitmap = nullptr;
        b->display = nullptr;
    }
    return 0;
}

// Goes by savedpixels alone, since saving cleared the display pointer: every saved brush is made
// again for the display passed in.
int32_t RestoreHardwareBrushes(displayarrayinfo *display) {
    for (brushinfo *b = BrushList; b; b = b->next) {
        if (!b->savedpixels) continue;
        // A video bitmap carries its own transparency: a colour key, or the alpha bytes.
        const int32_t keyed = (b->hwflags & BRUSHHW_MASK) != 0;
        // The colour key wins: a brush flagged for both mask and alpha is made with its
        // transparent colour and without ARGBF_ALPHA. With the alpha flag alone it is the other
        // way round, and the colour passed is -1.
        const int32_t flags =
            (!keyed && (b->hwflags & BRUSHHW_ALPHA) ? ARGBF_ALPHA : 0) | (b->smoothscale ? ARGBF_SMOOTH : 0);
        bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
        if (int32_t error =
                CreateBitMapFromARGB(b->savedpixels, keyed ? b->transparent : -1, b->width, b->height,
                                     b->width * 4, b->hardware, flags, display, &bitmap, &mask, &alpha))
            return error;
        // Freed only after the bitmap exists, so a brush whose restore failed still has its pixels
        // for another try.
        FreeMemory(b->savedpixels);
        b->savedpixels = nullptr;
        b->bitmap = bitmap;
        if (bitmap->hardware) {
            b->display = display;
            continue;
        }
        // No hardware bitmap was made this time, so the brush carries on as a software one with
        // separate planes.
        b->mask = mask, b->alpha = alpha;
        b->hardware = b->hwflags = 0;
        b->displayid = {0, nullptr};
        b->display = nullptr;
    }
    return 0;
}

// Returns 1 with the brush's bitmaps and size, or 0 with the outputs untouched; this is not an
// error code. Vector, hardware and freed brushes, and those without a bitmap yet, count as not
// available. The bitmaps still belong to the brush, so the caller must not free them.
int32_t GetBrushBitmaps(vmstateinfo *vm, const qvidinfo *id, bitmapinfo **bitmap, bitmapinfo **mask,
                        bitmapinfo **alpha, int32_t *width, int32_t *height) {
    brushinfo *b = nullptr;
    if (FindBrushRecord(vm, id, &b, 0) || b->kind != BRUSHKIND_RASTER || !b->bitmap) return 0;
    *bitmap = b->bitmap, *mask = b->mask, *alpha = b->alpha;
    *width = b->width, *height = b->height;
    return 1;
}

}  // namespace qv
