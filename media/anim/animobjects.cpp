// Anim records: creation, disposal and its delayed free, copies, and decoding frames of disk anims.
#include "media/anim/animobjects.h"

#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/asyncdraw.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/displayobject.h"
#include "images/outputselect.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objecttypes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "media/anim/animreader.h"
#include "media/anim/animstreams.h"
#include "records/display.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

// Only takes the record out of AnimList; its contents and memory stay, so callers free those
// afterwards.
void Unlink(animinfo *a) {
    UnlinkIndexedObject(ObjectListKey(&AnimList), a);
}

// Frees the graphics of count frames; raw frames go back to the reader that made them.
void FreeFrameGraphics(animreaderinfo *reader, animframeinfo *frames, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        FreeBitMapTriple(frames[i].image, frames[i].mask, frames[i].alpha);
        FreeReaderFrame(reader, frames[i].raw);
    }
}

// The same for the first count frames (a disk anim has no graphics), then the array.
void FreeFrames(animreaderinfo *reader, animframeinfo *frames, int32_t count) {
    // A null array counts as no frames, which lets teardown run on an anim whose list is already
    // gone.
    if (!frames) return;
    FreeFrameGraphics(reader, frames, count);
    FreeMemory(frames);
}

int32_t CloneForLayers(vmstateinfo *vm, animinfo *anim, qvidinfo *newid) {
    return CloneAnim(vm, anim, newid, nullptr);
}

int32_t ReaderDelay(animinfo *anim, int32_t index) {
    return GetReaderFrameDelay(anim->reader, index);
}

// The table has static storage, so the pointer handed to SetAnimServices stays valid for the whole
// run.
constexpr animservicesinfo Services = {CloneForLayers, DecodeDiskAnimFrame, ReaderDelay};

}  // namespace

const animinfo *SelectedAnim() {
    const displayarrayinfo *d = CurrentDisplay();
    // The selection record stays with the display after the selection ends.
    if (!HasOutputSelection(d) || !d->selection || d->outputkind == OUTPUT_BGPIC) return nullptr;
    if (d->selection->selectedtype != SELECT_ANIM) return nullptr;
    return static_cast<const animinfo *>(d->selection->selectedobject);
}

// The image comes first because the mask is allocated against it. With clear neither plane is
// filled, so it stays as allocated; otherwise the mask gets MASKVISIBLE and the alpha plane 255
// throughout. An error in the mask step skips the alpha step, and the shared exit frees what was
// made.
int32_t MakeBlankFrame(int32_t width, int32_t height, uint32_t colour, int32_t mask, int32_t alpha,
                       int32_t clear, animframeinfo *frame) {
    *frame = {};
    frame->image = AllocPixelBitMap(width, height, 0, nullptr);
    if (!frame->image) return ERR_BITMAP;
    FillBitMapRect(frame->image, 0, 0, width, height, colour);
    int32_t error = 0;
    if (mask) {
        frame->mask = AllocMaskBitMap(frame->image, width, height, 1, nullptr, 0);
        if (!frame->mask)
            error = ERR_ALLOCMASK;
        else if (!clear)
            FillMaskRect(frame->mask, 0, 0, width, height, MASKVISIBLE);
    }
    if (alpha && !error) {
        frame->alpha = AllocAlphaBitMap(width, height, 1, nullptr, 0);
        if (!frame->alpha)
            error = ERR_ALLOCALPHA;
        else if (!clear)
            FillAlphaRect(frame->alpha, 0, 0, width, height, 255);
    }
    if (error) FreeBitMapTriple(frame->image, frame->mask, frame->alpha);
    return error;
}

int32_t InsertAnimLayer(vmstateinfo *vm, const qvidinfo *id, int32_t x, int32_t y, int32_t optindex) {
    return DisplayObject(vm, SHOW_ANIM, id, nullptr, 0, 0, 0, x, y, 0, 0, 0, optindex, 0);
}

void FreeAnimContents(vmstateinfo *vm, animinfo *a) {
    // Frames go before the reader is closed, because raw frames are handed back to it. A disk anim
    // passes 0: its array entries own no graphics, and only the array itself is freed.
    FreeFrames(a->reader, a->frames, a->fromdisk ? 0 : a->framecount);
    a->frames = nullptr;
    FreeMemory(a->filename);
    a->filename = nullptr;
    CloseAnimReader(a->reader);
    a->reader = nullptr;
    FreeObjectDataList(vm, a->header.data);
    a->header.data = nullptr;
}

// All refusals come before the first change, so an anim that is selected, locked or held is left
// untouched. After that it is either freed at once or handed over to FreePendingAnims, depending
// on whether layers show it.
int32_t DisposeAnim(vmstateinfo *vm, const qvidinfo *id, int32_t report) {
    animinfo *a = nullptr;
    if (int32_t error = FindAnim(vm, id, &a, 0)) return report ? error : 0;
    if (SelectedAnim() == a) return ERR_MODIFYAANIM;
    if (a->lockcount || IsObjectHeld(vm, a)) return ERR_LOCKEDOBJ;
    // Layers keep showing what they showed: they now point at the record, and the id is free at once.
    if (RedirectLayersToObject(LAYER_ANIM, id, a)) {
        // The record stays in AnimList under an id made of its own address, which no script id can
        // match by handle alone. FreePendingAnims later asks the layers about this same id.
        ChangeIndexedId(ObjectListKey(&AnimList), a, {0, a});
        a->delayedfree = 1;
        return 0;
    }
    Unlink(a);
    FreeAnimContents(vm, a);
    FreeMemory(a);
    return 0;
}

void FreePendingAnims(vmstateinfo *vm) {
    animinfo **link = &AnimList;
    while (animinfo *a = *link) {
        // link holds the address of the pointer that leads to the current record. It advances only
        // past records that are kept; after Unlink that same pointer already leads to the
        // following record, so advancing there would skip one.
        if (!a->delayedfree || IsObjectUsedByLayer(LAYER_ANIM, &a->header.id, nullptr, nullptr, nullptr)) {
            link = &a->next;
            continue;
        }
        Unlink(a);
        FreeAnimContents(vm, a);
        FreeMemory(a);
    }
}

void FreeAllAnims(vmstateinfo *vm) {
    // An asynchronous PlayAnim holds its anim until its job is freed: the jobs end first.
    for (asyncdrawinfo *o = AsyncDrawList, *next; o; o = next) {
        // The successor is read before RemoveAsyncDraw, which may free the object being visited.
        next = o->next;
        if (o->kind == ADF_ANIM) RemoveAsyncDraw(vm, &o->header.id, 0);
    }
    while (animinfo *a = AnimList) {
        // Locks, holds and layers are not consulted here, unlike in DisposeAnim: every record
        // goes. Taking the list head each time avoids following a freed record.
        Unlink(a);
        FreeAnimContents(vm, a);
        FreeMemory(a);
    }
    CloseAllAnimStreams();
}

// Collects frames, reader, file name and object data in local variables first and creates the
// record as the last step that can fail. Until then the source is only read and a failure has just
// these loose pieces to release; afterwards the record takes ownership of them.
int32_t CloneAnim(vmstateinfo *vm, animinfo *s, qvidinfo *newid, animinfo **out) {
    if (out) *out = nullptr;
    auto *frames =
        static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(s->framecount), 1));
    if (!frames) return ERR_MEM;
    animreaderinfo *reader = nullptr;
    char *filename = nullptr;
    objectdatainfo *data = nullptr;
    int32_t error = 0;
    for (int32_t i = 0; i < s->framecount; i++)
        frames[i].delay = s->frames ? s->frames[i].delay : -1;
    if (s->fromdisk) {
        int32_t w, h, n, alpha;
        // The copy needs its own reader because the source closes its reader when it is freed. The
        // size, frame count and alpha flag reported here are ignored; the source's values are used
        // for the record.
        error = OpenAnimReader(s->filename, GetLoaderName(s->loader), s->adapter, s->deinterlace,
                               s->loadtransparency, &reader, &w, &h, &n, &alpha, nullptr);
        if (!error) {
            filename = static_cast<char *>(AllocateMemory(std::strlen(s->filename) + 1, 0));
            if (filename)
                std::strcpy(filename, s->filename);
            else
                error = ERR_MEM;
        }
    } else {
        for (int32_t i = 0; i < s->framecount && !error; i++) {
            const animframeinfo &f = s->frames[i];
            error = CopyBitmapArea(f.image, f.mask, f.alpha, 0, 0, s->width, s->height, 0, 0, nullptr,
                                   nullptr, &frames[i].image, &frames[i].mask, &frames[i].alpha);
        }
    }
    if (!error && CopyObjectDataList(vm, s->header.data, &data)) error = ERR_MEM;
    animinfo *a = nullptr;
    if (!error)
        error = CreateAnimRecord(newid, s->width, s->height, frames, s->framecount, s->transparency,
                                 s->loadalpha, s->fromdisk, s->deinterlace, &a);
    if (error) {
        FreeObjectDataList(vm, data);
        FreeMemory(filename);
        CloseAnimReader(reader);
        // No reader is passed because copied frames never hold raw data. The count covers frames
        // the loop did not reach, which relies on the array starting out zeroed.
        FreeFrames(nullptr, frames, s->fromdisk ? 0 : s->framecount);
        return error;
    }
    a->header.data = data;
    a->loader = s->loader;
    if (s->fromdisk) {
        // The copy decodes at the file's size and scales to its own display size.
        a->sourcewidth = s->sourcewidth, a->sourceheight = s->sourceheight;
        a->reader = reader;
        a->filename = filename;
        a->loadtransparency = s->loadtransparency;
        std::memcpy(a->adapter, s->adapter, sizeof a->adapter);
    }
    if (out) *out = a;
    return 0;
}

// The index is 0-based. The decoded pixels belong to the reader and are given back on each path
// once they have been converted or refused, while the resulting bitmaps pass to the caller.
int32_t DecodeDiskAnimFrame(animinfo *a, int32_t index, int32_t noscale, bitmapinfo **image,
                            bitmapinfo **mask, bitmapinfo **alpha) {
    *image = *mask = *alpha = nullptr;
    int32_t hasalpha = 0;
    uint32_t *pixels = LoadReaderFrame(a->reader, index, a->loadalpha, &hasalpha);
    if (!pixels) return ERR_LOADFRAME;
    if (a->loadtransparency && !hasalpha) {
        FreeReaderFrame(a->reader, pixels);
        SetErrorString(a->filename ? a->filename : "");
        return ERR_NOTRANSPARENCY;
    }
    const int32_t flags = hasalpha || a->loadalpha ? ARGBF_ALPHA : 0;
    // The row length is in bytes, four per pixel: a source 320 pixels wide gives 1280.
    int32_t error = CreateBitMapFromARGB(pixels, a->transparency, a->sourcewidth, a->sourceheight,
                                         a->sourcewidth * 4, flags, image, mask, alpha);
    FreeReaderFrame(a->reader, pixels);
    if (error) return error;
    if (noscale || (a->sourcewidth == a->width && a->sourceheight == a->height)) return 0;
    bitmapinfo *b = nullptr, *m = nullptr, *al = nullptr;
    error = ScaleBitmaps(*image, *mask, *alpha, 0, 0, nullptr, a->sourcewidth, a->sourceheight, a->width,
                         a->height, a->smoothscale, nullptr, &b, &m, &al);
    // The unscaled set is released whether or not scaling succeeded, so the caller never has to
    // free it.
    FreeBitMapTriple(*image, *mask, *alpha);
    *image = b, *mask = m, *alpha = al;
    return error;
}

// Builds a complete new array and swaps it in at the end. Kept frames move by copying their
// structs, so their bitmaps change arrays without being duplicated, and the old array is then
// freed without its graphics.
int32_t ResizeAnimFrameList(vmstateinfo *vm, const qvidinfo *id, int32_t count, int32_t position,
                            int32_t forlayer) {
    animinfo *a = nullptr;
    if (int32_t error = FindAnim(vm, id, &a, forlayer ? FINDANIM_FREED : FINDANIM_MODIFY)) return error;
    if (a->fromdisk) return ERR_ANIMDISK;
    // The 64-bit count keeps the sums and negations in the range check from overflowing.
    const int64_t n = a->framecount;
    // With 5 frames, count -5 is refused because it would leave none. Count -2 at position 4
    // removes frames 4 and 5 (4 + 2 = 6, not above 6), but at position 5 it runs past the end (7).
    // An insertion may use position 6, which appends.
    if (count == 0 || position < 0 || count <= -n || (count < 0 && position - int64_t(count) > n + 1) ||
        (count > 0 && position > n + 1) || n + count > INT32_MAX)
        return ERR_WRONGUSAGE;
    // Turns the 1-based position into a 0-based index. With 5 frames and position 0, count 2 gives
    // 5 (append) and count -2 gives 3 (drop the last two).
    const int32_t start = position ? position - 1 : int32_t(count > 0 ? n : n + count);
    const int32_t total = int32_t(n + count);
    auto *frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(total), 1));
    if (!frames) return ERR_MEM;
    if (count < 0) {
        // Negating is safe: the check above ensured that count is greater than -n.
        const int32_t removed = -count;
        std::memcpy(frames, a->frames, sizeof(animframeinfo) * size_t(start));
        // With 5 frames, count -2 and position 2, start is 1: one frame is copied from the front,
        // then 5 - 1 - 2 = 2 frames from index 3.
        std::memcpy(frames + start, a->frames + start + removed,
                    sizeof(animframeinfo) * size_t(n - start - removed));
        FreeFrameGraphics(nullptr, a->frames + start, removed);
    } else {
        // New frames are black, fully visible where the anim's frames carry masks or alpha.
        int32_t error = 0;
        // A first frame exists because a removal must leave at least one.
        const animframeinfo &first = a->frames[0];
        for (int32_t i = start; i < start + count && !error; i++) {
            error = MakeBlankFrame(a->width, a->height, 0, first.mask != nullptr, first.alpha != nullptr, 0,
                                   &frames[i]);
            // Set after MakeBlankFrame, which resets the whole struct.
            frames[i].delay = -1;
        }
        if (error) {
            FreeFrameGraphics(nullptr, frames + start, count);
            FreeMemory(frames);
            return error;
        }
        // The old frames are taken over only once all new ones exist, so the error exit above
        // leaves the anim's own array in use.
        std::memcpy(frames, a->frames, sizeof(animframeinfo) * size_t(start));
        std::memcpy(frames + start + count, a->frames + start, sizeof(animframeinfo) * size_t(n - start));
    }
    FreeMemory(a->frames);
    a->frames = frames;
    a->framecount = total;
    return 0;
}

int32_t RealizeAnimFrames() {
    for (animinfo *a = AnimList; a; a = a->next) {
        // Disk anims keep their readers, since DecodeDiskAnimFrame loads from them on demand.
        if (a->fromdisk) continue;
        for (int32_t i = 0; i < a->framecount; i++) {
            animframeinfo &f = a->frames[i];
            // Frames already converted have no raw data, so running this again passes over them.
            if (!f.raw) continue;
            bitmapinfo *unusedalpha = nullptr;
            // On an error the raw data of this frame and the later ones stays in place, and the
            // reader stays open for it.
            if (int32_t error = CreateBitMapFromARGB(f.raw, a->transparency, a->width, a->height,
                                                     a->width * 4, 0, &f.image, &f.mask, &unusedalpha))
                return error;
            FreeReaderFrame(a->reader, f.raw);
            f.raw = nullptr;
        }
        // The reader may close only after the loop has returned each raw frame to it.
        CloseAnimReader(a->reader);
        a->reader = nullptr;
    }
    return 0;
}

void RegisterAnimServices() {
    SetAnimServices(&Services);
}

}  // namespace qv
