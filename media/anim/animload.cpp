// LoadAnim and LoadSprite: the reader chain first, then the picture loaders, whose picture is cut into a
// grid of frames or becomes one frame.
#include "media/anim/animload.h"

#include <cstring>
#include <utility>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/loaders/imagesource.h"
#include "images/transform/transform.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/vm.h"
#include "media/anim/animobjects.h"
#include "media/anim/animreader.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// Frames being made; whatever is still held goes when the load fails.
struct framelistinfo {
    animframeinfo *frames = nullptr;
    int32_t count = 0;
    animreaderinfo *reader = nullptr;  // closed unless a disk anim takes it

    ~framelistinfo() {
        for (int32_t i = 0; frames && i < count; i++) {
            FreeBitMapTriple(frames[i].image, frames[i].mask, frames[i].alpha);
        }
        FreeMemory(frames);
        CloseAnimReader(reader);
    }
    int32_t Alloc(int32_t n) {
        frames = static_cast<animframeinfo *>(AllocateMemory(sizeof(animframeinfo) * size_t(n), 1));
        if (!frames) return ERR_MEM;
        count = n;
        for (int32_t i = 0; i < n; i++)
            frames[i].delay = -1;
        return 0;
    }
};

struct pictureframesinfo {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    ~pictureframesinfo() { FreeBitMapTriple(bitmap, mask, alpha); }
};

int32_t FramesFromReader(const char *file, const animloadinfo &o, int32_t width, int32_t height,
                         framelistinfo *list) {
    for (int32_t i = 0; i < list->count; i++) {
        int32_t hasalpha = 0;
        uint32_t *pixels = LoadReaderFrame(list->reader, i, o.loadalpha, &hasalpha);
        if (!pixels) return ERR_LOADFRAME;
        if (o.loadtransparency && !hasalpha) {
            FreeReaderFrame(list->reader, pixels);
            SetErrorString(file);
            return ERR_NOTRANSPARENCY;
        }
        animframeinfo &f = list->frames[i];
        const int32_t flags = hasalpha || o.loadalpha ? ARGBF_ALPHA : 0;
        int32_t error = CreateBitMapFromARGB(pixels, o.transparency, width, height, width * 4, flags,
                                             &f.image, &f.mask, &f.alpha);
        FreeReaderFrame(list->reader, pixels);
        if (error) return error;
        f.delay = GetReaderFrameDelay(list->reader, i);
    }
    return 0;
}

// The picture as a bitmap, mask (transparent colour) and alpha plane.
int32_t LoadPicture(const char *file, const animloadinfo &o, int32_t *transparency, pictureframesinfo *p) {
    loadedimageinfo loaded{};
    int32_t error = LoadImageSource(file, o.loader, o.adapter, nullptr, -1, o.loadtransparency ? 2 : 0,
                                    o.loadalpha ? 1 : 0, o.loadtransparency, 0, 0, 0, 1, &loaded);
    if (error == ERR_LOADPICTURE2) {
        SetErrorString(file);
        return ERR_OPENANIM2;
    }
    if (error) return error;
    if (loaded.transparent != -1) *transparency = loaded.transparent;
    p->width = loaded.width, p->height = loaded.height;
    p->alpha = loaded.alpha;
    bitmapinfo *unused = nullptr;
    error = CreateBitMapFromARGB(loaded.pixels, *transparency, loaded.width, loaded.height,
                                 loaded.rowlength * 4, 0, &p->bitmap, &p->mask, &unused);
    FreeAlphaBitMap(unused);
    ReleaseImageSource(loaded.source);
    return error;
}

// Frames cut from the picture: frames per row below 1 puts them all in one row; the edge tests run in
// 64 bits, where a large count or size cannot wrap past them.
int32_t FramesFromPicture(const animloadinfo &o, pictureframesinfo *p, int32_t *width, int32_t *height,
                          framelistinfo *list) {
    if (o.width < 1 || o.height < 1) {
        if (int32_t error = list->Alloc(1)) return error;
        *width = p->width, *height = p->height;
        animframeinfo &f = list->frames[0];
        f.image = p->bitmap, f.mask = p->mask, f.alpha = p->alpha;
        p->bitmap = p->mask = p->alpha = nullptr;
        return 0;
    }
    if (o.frames < 1) return ERR_WRONGUSAGE;
    const int32_t perrow = o.fpr < 1 ? o.frames : o.fpr;
    if (o.x < 0 || o.y < 0) return ERR_NEGCOORDS;
    const int64_t rows = (int64_t(o.frames) + perrow - 1) / perrow;
    if (o.x + int64_t(perrow) * o.width > p->width || o.y + rows * o.height > p->height) return ERR_BRUSHSIZE;
    if (int32_t error = list->Alloc(o.frames)) return error;
    for (int32_t k = 0; k < o.frames; k++) {
        const int32_t x = o.x + (k % perrow) * o.width, y = o.y + (k / perrow) * o.height;
        animframeinfo &f = list->frames[k];
        if (int32_t error = CopyBitmapArea(p->bitmap, p->mask, p->alpha, x, y, o.width, o.height, 0, 0,
                                           nullptr, nullptr, &f.image, &f.mask, &f.alpha))
            return error;
    }
    *width = o.width, *height = o.height;
    return 0;
}

int32_t MakeSprite(qvidinfo *id, int32_t width, int32_t height, int32_t transparency, framelistinfo *list) {
    bitmapinfo **images, **masks, **alphas;
    if (int32_t error = AllocFrameArrays(list->count, &images, &masks, &alphas)) return error;
    for (int32_t i = 0; i < list->count; i++)
        images[i] = list->frames[i].image, masks[i] = list->frames[i].mask, alphas[i] = list->frames[i].alpha;
    if (int32_t error = AddSprite(id, width, height, list->count, images, masks, alphas, nullptr,
                                  transparency, nullptr)) {
        FreeMemory(images), FreeMemory(masks), FreeMemory(alphas);
        return error;
    }
    FreeMemory(list->frames);
    list->frames = nullptr;
    return 0;
}

}  // namespace

int32_t ReadAnimLoadOptions(vmstateinfo *vm, int index, int32_t requester, animloadinfo *o) {
    if (GetStackTop(vm) < index || GetValueType(vm, index) == VT_NIL) return 0;
    if (GetValueType(vm, index) != VT_TABLE) {
        o->transparency = CheckIntegerArg(vm, index);
        return 0;
    }
    int found = 0;
    GetTableFieldColor(vm, index, "transparency", &o->transparency, &found);
    GetTableFieldInt(vm, index, "loadalpha", &o->loadalpha, &found);
    GetTableFieldInt(vm, index, "loadtransparency", &o->loadtransparency, &found);
    for (auto [key, value] : {std::pair{"x", &o->x},
                              {"y", &o->y},
                              {"width", &o->width},
                              {"height", &o->height},
                              {"fpr", &o->fpr},
                              {"frames", &o->frames}})
        GetTableFieldInt(vm, index, key, value, &found);
    if (requester != ANIMREQUEST_SPRITE) {
        GetTableFieldInt(vm, index, "fromdisk", &o->fromdisk, &found);
        GetTableFieldInt(vm, index, "skiploopframes", &o->skiploopframes, &found);
        GetTableFieldInt(vm, index, "deinterlace", &o->deinterlace, &found);
    }
    GetTableFieldString(vm, index, "loader", o->loader, sizeof o->loader, &found);
    GetTableFieldString(vm, index, "adapter", o->adapter, sizeof o->adapter, &found);
    GetTableFieldString(vm, index, "cache", o->cache, sizeof o->cache, &found);
    GetTableFieldString(vm, index, "cachedload", o->cachedload, sizeof o->cachedload, &found);
    GetTableFieldInt(vm, index, "cachealpha", &o->cachealpha, &found);
    if (o->loadalpha == 1) o->cachealpha = 0;
    return 0;
}

int32_t LoadAnimFile(vmstateinfo *vm, int32_t requester, qvidinfo *id, const char *file,
                     const animloadinfo &in) {
    animloadinfo o = in;
    if (o.loadtransparency && (o.transparency != -1 || o.loadalpha)) return ERR_WRONGUSAGE;
    if (o.transparency != -1 && o.loadalpha) return ERR_MASKNALPHA;
    if (o.frames && o.fromdisk) return ERR_WRONGUSAGE;
    if (requester != ANIMREQUEST_SPRITE && !id->handle)
        if (int32_t error = DisposeAnim(vm, id, 0)) return error;
    const char *loaders = o.loader[0] ? o.loader : nullptr;
    const char *adapter = o.adapter[0] ? o.adapter : nullptr;
    framelistinfo list;
    int32_t width = 0, height = 0, count = 0;
    const void *loader = nullptr;
    if (!o.frames) {
        int32_t hasalpha = 0;
        int32_t error = OpenAnimReader(file, loaders, adapter, o.deinterlace, o.loadtransparency,
                                       &list.reader, &width, &height, &count, &hasalpha, &loader);
        if (error && error != ERR_OPENANIM2) return error;
        if (!error && o.skiploopframes && IsIFFAnimReader(list.reader)) {
            // The last two frames of such a file repeat the first two for seamless looping.
            if (count <= 2) return ERR_WRONGUSAGE;
            count -= 2;
        }
        if (!error && o.loadalpha && !hasalpha) {
            SetErrorString(file);
            return ERR_NOALPHA;
        }
    }
    if (list.reader && o.fromdisk && requester != ANIMREQUEST_SPRITE) {
        if (int32_t error = list.Alloc(count)) return error;
        const size_t length = std::strlen(file) + 1;
        char *name = static_cast<char *>(AllocateMemory(length, 0));
        if (!name) return ERR_MEM;
        std::memcpy(name, file, length);
        animinfo *a = nullptr;
        if (int32_t error = CreateAnimRecord(id, width, height, list.frames, count, o.transparency,
                                             o.loadalpha, 1, o.deinterlace, &a)) {
            FreeMemory(name);
            return error;
        }
        list.frames = nullptr;
        a->reader = list.reader;
        list.reader = nullptr;
        a->filename = name;
        a->loader = loader;
        a->loadtransparency = o.loadtransparency;
        std::strncpy(a->adapter, o.adapter, sizeof a->adapter - 1);
        return 0;
    }
    if (list.reader) {
        if (int32_t error = list.Alloc(count)) return error;
        if (int32_t error = FramesFromReader(file, o, width, height, &list)) return error;
    } else {
        pictureframesinfo picture;
        if (int32_t error = LoadPicture(file, o, &o.transparency, &picture)) return error;
        if (int32_t error = FramesFromPicture(o, &picture, &width, &height, &list)) return error;
    }
    if (requester == ANIMREQUEST_SPRITE) return MakeSprite(id, width, height, o.transparency, &list);
    if (int32_t error = CreateAnimRecord(id, width, height, list.frames, list.count, o.transparency,
                                         o.loadalpha, 0, o.deinterlace, nullptr))
        return error;
    list.frames = nullptr;
    return 0;
}

int32_t LoadSpriteFile(vmstateinfo *vm, qvidinfo *id, const char *file, int optionsindex) {
    animloadinfo o;
    if (int32_t error = ReadAnimLoadOptions(vm, optionsindex, ANIMREQUEST_SPRITE, &o)) return error;
    PrintProgress(GetMessageText(MSG_LOADINGSPRITE), file, 1);
    int32_t error = LoadAnimFile(vm, ANIMREQUEST_SPRITE, id, file, o);
    if (error)
        PrintFailed();
    else
        PrintDone();
    return error;
}

}  // namespace qv
