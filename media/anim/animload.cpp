// LoadAnim and LoadSprite: the reader chain first, then the picture loaders, whose picture is cut into a
// grid of frames or becomes one frame.
#include "media/anim/animload.h"

#include <cstring>
#include <strings.h>
#include <utility>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/transform/transform.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/vm.h"
#include "media/anim/animobjects.h"
#include "media/anim/animreader.h"
#include "scene/sprite/animobject.h"
#include "scene/sprite/spritestore.h"

namespace qv {

namespace {

// The reader and the frames decoded from it; whatever is still held goes when the load fails.
struct readerframesinfo {
    animreaderinfo *reader = nullptr;  // closed unless a disk anim takes it
    animframeinfo *frames = nullptr;
    int32_t count = 0;

    ~readerframesinfo() {
        for (int32_t i = 0; frames && i < count; i++) {
            FreeBitMapTriple(frames[i].image, frames[i].mask, frames[i].alpha);
            FreeReaderFrame(reader, frames[i].raw);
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

// A picture as bitmaps, or before the first display as its image source's pixels.
struct pictureframesinfo {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    int32_t width = 0, height = 0;
    imagesourceinfo *source = nullptr;
    const uint32_t *pixels = nullptr;
    int32_t rowlength = 0;
    ~pictureframesinfo() {
        FreeBitMapTriple(bitmap, mask, alpha);
        if (source) ReleaseImageSource(source);
    }
};

// Every frame of the reader as bitmaps, or before the first display (preload) as the reader's pixels kept
// for RealizeAnimFrames; alpha planes from the pixels' top bytes either way.
int32_t FramesFromReader(const char *file, const animloadinfo &o, int32_t width, int32_t height,
                         int32_t preload, readerframesinfo *list) {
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
        f.delay = GetReaderFrameDelay(list->reader, i);
        if (preload) {
            f.raw = pixels;
            if ((hasalpha || o.loadalpha) && !(f.alpha = CreateAlphaFromARGB(pixels, width, height, width)))
                return ERR_ALLOCALPHA;
            continue;
        }
        const int32_t flags = hasalpha || o.loadalpha ? ARGBF_ALPHA : 0;
        int32_t error = CreateBitMapFromARGB(pixels, o.transparency, width, height, width * 4, flags,
                                             &f.image, &f.mask, &f.alpha);
        FreeReaderFrame(list->reader, pixels);
        if (error) return error;
    }
    return 0;
}

// The picture as a bitmap, mask (transparent colour) and alpha plane; before the first display (preload)
// as its image source, taken from the image cache ("cachedload") or stored in it ("cache"). *loader: what
// decoded it.
int32_t LoadPicture(const char *file, const animloadinfo &o, int32_t preload, int32_t *transparency,
                    pictureframesinfo *p, const void **loader) {
    if (preload && o.cachedload[0]) {
        int32_t flags = 0;
        if (int32_t error = FindImageCacheEntry(o.cachedload, o.loadalpha, &p->width, &p->height, &flags,
                                                &p->source, &p->alpha, &p->rowlength))
            return error;
        p->pixels = GetImageSourcePixels(p->source);
        *loader = p->source->decodedby;
        return 0;
    }
    const int32_t cachingalpha = preload && o.cache[0] && o.cachealpha;
    loadedimageinfo loaded{};
    int32_t error = LoadImageSource(file, o.loader, o.adapter, nullptr, -1, o.loadtransparency ? 2 : 0,
                                    o.loadalpha    ? 1
                                    : cachingalpha ? 2
                                                   : 0,
                                    o.loadtransparency, 0, 0, 0, 1, &loaded);
    if (error == ERR_LOADPICTURE2) {
        SetErrorString(file);
        return ERR_OPENANIM2;
    }
    if (error) return error;
    *loader = loaded.loader;
    if (loaded.transparent != -1) *transparency = loaded.transparent;
    p->width = loaded.width, p->height = loaded.height;
    p->alpha = loaded.alpha;
    if (preload) {
        p->source = loaded.source, p->pixels = loaded.pixels, p->rowlength = loaded.rowlength;
        if (o.cache[0] && (error = AddImageCacheEntry(o.cache, loaded.width, loaded.height, loaded.vector,
                                                      loaded.source, loaded.alpha, loaded.rowlength)))
            return error;
        // The alpha plane was loaded for the cache only.
        if (cachingalpha && !o.loadalpha) {
            FreeAlphaBitMap(p->alpha);
            p->alpha = nullptr;
        }
        return 0;
    }
    bitmapinfo *unused = nullptr;
    error = CreateBitMapFromARGB(loaded.pixels, *transparency, loaded.width, loaded.height,
                                 loaded.rowlength * 4, 0, &p->bitmap, &p->mask, &unused);
    FreeAlphaBitMap(unused);
    ReleaseImageSource(loaded.source);
    return error;
}

// The reader as the loader of a sprite's pending frames.
void GiveBackReaderFrame(void *reader, uint32_t *pixels) {
    FreeReaderFrame(static_cast<animreaderinfo *>(reader), pixels);
}
void CloseReader(void *reader) {
    CloseAnimReader(static_cast<animreaderinfo *>(reader));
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
    // Before the first display opens the frames stay pixels, and pictures go through the image cache.
    int preload = 0;
    GetRuntimeTags(vm, RTAG_STARTUPPHASE, &preload, 0);
    readerframesinfo list;
    int32_t width = 0, height = 0, count = 0;
    const void *loader = nullptr;
    // A picture taken from the image cache skips the anim loaders.
    if (!o.frames && !(preload && o.cachedload[0])) {
        int32_t hasalpha = 0;
        int32_t error = OpenAnimReader(file, loaders, adapter, o.deinterlace, o.loadtransparency,
                                       &list.reader, &width, &height, &count, &hasalpha, &loader);
        // The platform's anim loader opens nothing: a list of it alone reads no picture either.
        if (error == ERR_OPENANIM2 && loaders && strcasecmp(loaders, "native") == 0) return error;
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
        static_assert(sizeof a->adapter == sizeof o.adapter);
        std::memcpy(a->adapter, o.adapter, sizeof a->adapter);
        return 0;
    }
    animsourceinfo source{};
    source.id = *id;
    source.requester = requester == ANIMREQUEST_SPRITE ? ANIMREQUEST_SPRITE : ANIMREQUEST_ANIM;
    source.transparency = o.transparency;
    source.loadalpha = o.loadalpha, source.deinterlace = o.deinterlace;
    pictureframesinfo picture;
    const rawframeloaderinfo rawloader{list.reader, GiveBackReaderFrame, CloseReader};
    if (list.reader) {
        if (int32_t error = list.Alloc(count)) return error;
        if (int32_t error = FramesFromReader(file, o, width, height, preload, &list)) return error;
        source.sourcetype = ANIM;
        source.made = list.frames, source.madecount = list.count;
        source.madewidth = width, source.madeheight = height;
        if (preload) source.rawloader = &rawloader;
        list.frames = nullptr;
    } else {
        if (int32_t error = LoadPicture(file, o, preload, &source.transparency, &picture, &loader))
            return error;
        source.sourcetype = BRUSH;
        source.bitmap = picture.bitmap, source.mask = picture.mask, source.alpha = picture.alpha;
        source.sourcewidth = picture.width, source.sourceheight = picture.height;
        source.pixels = picture.pixels, source.rowlength = picture.rowlength;
        // Geometry cuts frames; without it the picture is the one frame.
        source.cutmode = o.width >= 1 && o.height >= 1 ? 7 : 3;
        source.framewidth = o.width, source.frameheight = o.height;
        source.frames = o.frames, source.perrow = o.fpr, source.x = o.x, source.y = o.y;
    }
    int32_t error = BuildAnim(vm, &source);
    // A picture taken over as the one frame belongs to the object now.
    picture.bitmap = source.bitmap, picture.mask = source.mask, picture.alpha = source.alpha;
    if (error) return error;
    *id = source.id;
    animinfo *a = nullptr;
    if (requester != ANIMREQUEST_SPRITE && FindAnim(vm, id, &a, 0) == 0) a->loader = loader;
    // Raw frames of a reader go back to it when they become bitmaps: the object keeps it until then (a
    // sprite took it with its frames).
    if (!preload || !list.reader) return 0;
    if (requester == ANIMREQUEST_SPRITE) {
        if (count > 0) list.reader = nullptr;  // a sprite without frames took no reader: it is closed here
    } else if (a) {
        a->reader = list.reader;
        list.reader = nullptr;
    }
    return 0;
}

int32_t LoadAnimObject(vmstateinfo *vm, int32_t requester, qvidinfo *id, const char *file,
                       const animloadinfo &o) {
    const int message = requester == ANIMREQUEST_SPRITE ? MSG_LOADINGSPRITE : MSG_LOADINGANIM;
    PrintProgress(GetMessageText(message), file, 1);
    const int32_t error = LoadAnimFile(vm, requester, id, file, o);
    if (error)
        PrintFailed();
    else
        PrintDone();
    return error;
}

int32_t LoadSpriteFile(vmstateinfo *vm, qvidinfo *id, const char *file, int optionsindex) {
    animloadinfo o;
    if (int32_t error = ReadAnimLoadOptions(vm, optionsindex, ANIMREQUEST_SPRITE, &o)) return error;
    return LoadAnimObject(vm, ANIMREQUEST_SPRITE, id, file, o);
}

}  // namespace qv
