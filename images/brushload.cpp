// LoadBrush and SaveBrush: a picture file through the loader chain into the brush store, with its
// transparent colour, alpha channel, global alpha, cut-out and hardware wish; and a brush back to a file.
#include "images/brushload.h"

#include <cstring>

#include "display/displaylist.h"
#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/loaders/imagecache.h"
#include "graphics/loaders/imagefile.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/planes.h"
#include "images/brush.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/holds.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

struct brushloadinfo {
    // -1 means not given for transparent and globalalpha, because 0 is a real value for both:
    // black, and fully transparent.
    int32_t transparent = -1, loadalpha = 0, loadtransparency = 0, globalalpha = -1;
    // A width or height of 0 stands for the rest of the picture; MakeBrush resolves it once the
    // picture's size is known.
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t hardware = 0, scalewidth = 0, scaleheight = 0, smoothscale = 0;
    qvidinfo display = {0, nullptr};
    char loader[256] = "", adapter[256] = "";
    // cache names an entry to store and cachedload one to fetch; both count only in the preload
    // phase.
    char cache[512] = "", cachedload[512] = "";
    int32_t cachealpha = 0;
    // Set only by the positional form of LoadBrush; the options table leaves them at these
    // defaults.
    int32_t pen = -1, mode = 0;
};

// The options table at t, in the order they are documented (the readers raise their errors); conflicts of
// the transparency keys are refused before anything is loaded.
int32_t ReadLoadOptions(vmstateinfo *vm, int t, brushloadinfo *o) {
    // Required by the readers but not looked at: a key that is absent is recognised by its field
    // keeping the default.
    int found = 0;
    GetTableFieldColor(vm, t, "transparency", &o->transparent, &found);
    GetTableFieldInt(vm, t, "loadalpha", &o->loadalpha, &found);
    GetTableFieldInt(vm, t, "loadtransparency", &o->loadtransparency, &found);
    GetTableFieldInt(vm, t, "globalalpha", &o->globalalpha, &found);
    GetTableFieldInt(vm, t, "x", &o->x, &found);
    GetTableFieldInt(vm, t, "y", &o->y, &found);
    GetTableFieldInt(vm, t, "width", &o->width, &found);
    GetTableFieldInt(vm, t, "height", &o->height, &found);
    GetTableFieldInt(vm, t, "hardware", &o->hardware, &found);
    GetTableFieldIntOrPercent(vm, t, "scalewidth", 1, &o->scalewidth, &found);
    GetTableFieldIntOrPercent(vm, t, "scaleheight", 1, &o->scaleheight, &found);
    GetTableFieldInt(vm, t, "smoothscale", &o->smoothscale, &found);
    GetTableFieldID(vm, t, "display", &o->display, &found);
    GetTableFieldString(vm, t, "loader", o->loader, sizeof o->loader, &found);
    GetTableFieldString(vm, t, "adapter", o->adapter, sizeof o->adapter, &found);
    // Two kinds of transparency cannot both come from the file, and a colour given by the script
    // would compete with the one read from the file.
    if ((o->loadalpha && o->loadtransparency) || (o->loadtransparency && o->transparent != -1))
        return ERR_WRONGUSAGE;
    GetTableFieldString(vm, t, "cache", o->cache, sizeof o->cache, &found);
    GetTableFieldString(vm, t, "cachedload", o->cachedload, sizeof o->cachedload, &found);
    GetTableFieldInt(vm, t, "cachealpha", &o->cachealpha, &found);
    // With cachealpha set, the alpha plane is loaded for the cache and then dropped from the
    // brush. A script that demands the channel wants it in the brush, so the switch is cleared.
    if (o->loadalpha == 1) o->cachealpha = 0;
    return 0;
}

// The picture as LoadImageSource or the image cache hands it over.
struct pictureinfo {
    // Owned by the picture until a brush record takes it over; the same holds for alpha.
    imagesourceinfo *source = nullptr;
    bitmapinfo *alpha = nullptr;
    int32_t transparent = -1, width = 0, height = 0, rowlength = 0, vector = 0;
    const void *loader = nullptr;
};

// Gives up whatever the picture still owns and resets it, so a second call finds nothing to
// release.
void ReleasePicture(pictureinfo *p) {
    if (p->source) ReleaseImageSource(p->source);
    FreeAlphaBitMap(p->alpha);
    *p = {};
}

int32_t GetPicture(const char *file, const brushloadinfo &o, int32_t preload, pictureinfo *p) {
    // A cached entry replaces decoding altogether, and the file name goes unused. The transparent
    // colour stays -1 on this path, which lets the script's colour apply in MakeBrush.
    if (preload && o.cachedload[0]) {
        int32_t flags = 0;
        int32_t error = FindImageCacheEntry(o.cachedload, o.loadalpha, &p->width, &p->height, &flags,
                                            &p->source, &p->alpha, &p->rowlength);
        p->vector = flags & 1;
        if (!error) p->loader = p->source->decodedby;
        return error;
    }
    // Alpha wanted merely for the cache is requested as 2, so a picture without an alpha channel
    // still loads.
    const int32_t cachingalpha = preload && o.cache[0] && o.cachealpha;
    // "loadalpha" 2 keeps an alpha channel only when the picture has one; any other non-zero value needs it.
    const int32_t loadalpha = o.loadalpha == 2 ? 2 : o.loadalpha ? 1 : cachingalpha ? 2 : 0;
    loadedimageinfo loaded{};
    int32_t error =
        LoadImageSource(file, o.loader, o.adapter, nullptr, o.pen, o.loadtransparency ? 2 : o.mode, loadalpha,
                        o.loadtransparency, o.scalewidth, o.scaleheight, o.smoothscale, 1, &loaded);
    if (error) return error;
    p->source = loaded.source;
    p->alpha = loaded.alpha;
    // A vector picture has no colour key of its own; -1 leaves the choice to the script's colour.
    p->transparent = loaded.vector ? -1 : loaded.transparent;
    p->width = loaded.width, p->height = loaded.height, p->rowlength = loaded.rowlength;
    p->vector = loaded.vector;
    p->loader = loaded.loader;
    return 0;
}

// Steps after the picture is in hand: global alpha, cut-out, and the record (pending in the preload
// phase). Takes the picture over whatever happens.
int32_t MakeBrush(qvidinfo *id, const brushloadinfo &o, int32_t preload, pictureinfo *p) {
    // Global alpha scales an existing alpha plane, and otherwise creates one filled with that
    // value. The value is clamped, so 300 becomes 255 and -5 becomes 0, while -1 means the option
    // is off.
    if (o.globalalpha != -1) {
        const int32_t value = o.globalalpha < 0 ? 0 : o.globalalpha > 255 ? 255 : o.globalalpha;
        if (p->alpha) {
            ScaleAlphaPlane(p->alpha, p->alpha, p->height, value);
        } else {
            p->alpha = AllocAlphaBitMap(p->width, p->height, 0, nullptr, 0);
            if (!p->alpha) {
                ReleasePicture(p);
                return ERR_ALLOCALPHA;
            }
            FillAlphaRect(p->alpha, 0, 0, p->width, p->height, value);
        }
    }
    // The cut-out: 0 reaches the picture's edge; the edge tests run in 64 bits.
    int64_t width = o.width ? o.width : p->width, height = o.height ? o.height : p->height;
    int32_t error = 0;
    if (width < 0 || height < 0) {
        error = ERR_BADDIMENSIONS;
    } else if (o.x < 0 || o.y < 0) {
        error = ERR_NEGCOORDS;
    } else if (o.x >= p->width || o.y >= p->height) {
        error = ERR_COORDSRANGE;
    } else {
        // Clips the cut-out to the picture. With a picture 100 wide, x at 30 and no width given,
        // width starts at 100, 30 + 100 passes the edge, and 70 remain. As x lies inside the
        // picture by now, at least one column is left.
        if (o.x + width > p->width) width = p->width - o.x;
        if (o.y + height > p->height) height = p->height - o.y;
        // Tested after clipping, so an oversized width at x 0 still counts as the whole vector
        // picture and is accepted.
        if (p->vector && (o.x || o.y || width != p->width || height != p->height)) error = ERR_BRUSHTYPE;
    }
    if (error) {
        ReleasePicture(p);
        return error;
    }
    const int32_t cutwidth = int32_t(width), cutheight = int32_t(height);
    const int32_t transformed = p->vector && (o.scalewidth || o.scaleheight);
    // The colour found in the file wins over the one the script gave.
    const int32_t transparent = p->transparent != -1 ? p->transparent : o.transparent;
    brushinfo *b = nullptr;
    if (preload) {
        // In the preload phase the record gets the whole picture and no bitmap; the cut-out,
        // hardware wish and smoothing are only noted in it for later.
        error = AddBrush(id, p->vector, p->width, p->height, p->rowlength, transformed, p->source, nullptr,
                         transparent, nullptr, p->alpha, &o.display, &b);
        if (error) {
            ReleasePicture(p);
            return error;
        }
        b->cropx = o.x, b->cropy = o.y, b->cropwidth = cutwidth, b->cropheight = cutheight;
        b->hardware = o.hardware ? 1 : 0;
        b->smoothscale = o.smoothscale;
        b->loader = p->loader;
        // The record holds the source and the alpha plane from here on, so the caller must not
        // release the picture after success.
        return 0;
    }
    const uint32_t *full = GetImageSourcePixels(p->source);
    const uint32_t *pixels = nullptr;
    bitmapinfo *alpha = nullptr;
    error = CropARGBPixels(full, p->alpha, o.x, o.y, cutwidth, cutheight, p->rowlength, p->height, &pixels,
                           &alpha);
    if (error) {
        ReleasePicture(p);
        return error;
    }
    int32_t rowlength = p->rowlength;
    // A changed pointer means the crop made its own buffer, with rows exactly cutwidth long. The
    // cropped alpha plane then replaces the full one; with an unchanged pointer the picture's
    // plane and row length stay in use.
    if (pixels != full) {
        rowlength = cutwidth;
        FreeAlphaBitMap(p->alpha);
        p->alpha = alpha;
    }
    // Frees the pixels only when they are a separate crop; otherwise they belong to the image
    // source.
    auto freecut = [&] {
        if (pixels != full) FreeMemory(const_cast<uint32_t *>(pixels));
    };
    // A hardware wish is dropped silently when the video capability is absent or a recording runs,
    // and the brush becomes a software one.
    int32_t hardware = o.hardware && QueryVideoCaps(8) == 8 && !VideoRecording;
    displayarrayinfo *display = nullptr;
    if (hardware) error = FindDisplayForHardwareBitMap(&o.display, &display);
    uint32_t *merged = nullptr;
    // The hardware bitmap takes its alpha from the pixels themselves, so the plane is merged into
    // a copy first.
    if (!error && hardware && p->alpha) {
        merged = MergeAlphaPlane(pixels, rowlength, p->alpha, cutwidth, cutheight);
        if (!merged) error = ERR_MEM;
    }
    const bool hwalpha = merged != nullptr;
    bitmapinfo *bitmap = nullptr, *mask = nullptr;
    if (!error) {
        const int32_t flags = (o.smoothscale ? ARGBF_SMOOTH : 0) | (merged ? ARGBF_FALLBACKALPHA : 0);
        // The row length is in bytes and depends on the buffer: merged rows are cutwidth pixels,
        // while uncropped source rows may be longer. A merged row of 50 pixels takes 200 bytes.
        error = CreateBitMapFromARGB(merged ? merged : pixels, transparent, cutwidth, cutheight,
                                     (merged ? cutwidth : rowlength) * 4, hardware, flags, display, &bitmap,
                                     &mask, nullptr);
    }
    FreeMemory(merged);
    freecut();
    if (error) {
        ReleasePicture(p);
        return error;
    }
    // Decided by the bitmap that was actually created, not by the wish. For a video bitmap the
    // separate alpha plane has no further use.
    const bool video = bitmap->hardware;
    if (video) {
        FreeAlphaBitMap(p->alpha);
        p->alpha = nullptr;
    }
    // Only a software vector brush keeps its source; a video bitmap turns a vector picture into a
    // raster brush.
    imagesourceinfo *keep = p->vector && !video ? p->source : nullptr;
    error = AddBrush(id, video ? BRUSHKIND_RASTER : p->vector, cutwidth, cutheight, rowlength, transformed,
                     keep, bitmap, transparent, mask, p->alpha, &o.display, &b);
    // The source and alpha are still the picture's at this point, so ReleasePicture covers them,
    // while mask and bitmap need freeing by hand.
    if (error) {
        FreeMaskBitMap(mask);
        FreePixelBitMap(bitmap);
        ReleasePicture(p);
        return error;
    }
    if (!keep) ReleaseImageSource(p->source);
    b->loader = p->loader;
    b->smoothscale = o.smoothscale;
    if (video) {
        b->hardware = 1;
        b->display = display;
        // A hardware brush has no alpha plane to inspect, so its kinds of transparency are
        // recorded here for BrushAttribute.
        b->hwflags = (transparent != -1 ? BRUSHHW_MASK : 0) | (hwalpha ? BRUSHHW_ALPHA : 0);
    } else {
        // A software brush is not bound to the display named in the options, so the id stored by
        // AddBrush is cleared.
        b->displayid = {0, nullptr};
    }
    *p = {};
    return 0;
}

}  // namespace

// LoadBrush(id, file [, options]) or (id, file, transparent colour [, pen, mode])
int LoadBrushCommand(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    const int argc = GetStackTop(vm);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    // A nil id becomes number 0 with a non-null handle; a numbered id has a null handle. The
    // handle is pushed as the result in the first case only.
    qvidinfo id = isnil ? qvidinfo{0, vm} : qvidinfo{number, nullptr};
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    if (!isnil)
        if (int32_t error = DeleteBrush(vm, &id, 0)) return error;
    // The options' metamethods run script code before the brush is made under the id.
    ObjectHold idhold(vm, BRUSH, id);
    PrintProgress(GetMessageText(MSG_LOADINGBRUSH), file, 1);
    brushloadinfo o;
    if (argc == 3 && GetValueType(vm, 3) == VT_TABLE) {
        if (int32_t error = ReadLoadOptions(vm, 3, &o)) return error;
    } else if (argc == 3) {
        o.transparent = CheckIntegerArg(vm, 3);
    } else if (argc == 5) {
        o.transparent = CheckIntegerArg(vm, 3);
        o.pen = CheckIntegerArg(vm, 4);
        o.mode = CheckIntegerArg(vm, 5);
    }
    int preload = 0;
    GetRuntimeTags(vm, RTAG_STARTUPPHASE, &preload, 0);
    // Checked after either argument form has been read: a brush gets its transparency from a
    // colour mask or from alpha, not from both.
    if ((o.loadalpha || o.globalalpha != -1) && o.transparent != -1) return ERR_MASKNALPHA;
    pictureinfo picture;
    if (int32_t error = GetPicture(file, o, preload, &picture)) return error;
    // The cache entry is made from the complete picture, before global alpha and the cut-out
    // change anything.
    if (preload && o.cache[0]) {
        if (int32_t error = AddImageCacheEntry(o.cache, picture.width, picture.height, picture.vector,
                                               picture.source, picture.alpha, picture.rowlength)) {
            ReleasePicture(&picture);
            return error;
        }
        // The alpha plane was there for the cache entry; the brush is made without it.
        if (o.cachealpha) {
            FreeAlphaBitMap(picture.alpha);
            picture.alpha = nullptr;
        }
    }
    if (int32_t error = MakeBrush(&id, o, preload, &picture)) return error;
    int results = 0;
    if (isnil) {
        PushLightUserData(vm, id.handle);
        results = 1;
    }
    PrintDone();
    return results;
}

// SaveBrush(id, file [, transparent colour [, format [, options]]])
int SaveBrushCommand(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    const char *file = CheckStringArg(vm, 2, nullptr);
    int32_t transparent = GetOptionalIntegerArg(vm, 3, 0);
    int32_t format = GetOptionalIntegerArg(vm, 4, 0);
    int32_t quality = 90, colours = 256, dither = 0;
    ParseSaveOptions(vm, 5, &quality, &colours, &dither);
    brushinfo *b = nullptr;
    // Looked up after the options are parsed, because reading a table may run script code that
    // frees the brush and would leave the pointer dangling.
    if (int32_t error = FindBrush(vm, &id, &b, FINDBRUSH_HARDWARE)) return error;
    // A brush still pending from the preload phase can lack a bitmap, and there is nothing to
    // write then.
    if (!b->bitmap) return ERR_BITMAP;
    return SaveBitMap(format, b->bitmap, b->width, b->height, file, b->mask, transparent, b->alpha, quality,
                      colours, dither, b->hardware);
}

}  // namespace qv
