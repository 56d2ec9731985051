/*
 * Loads pictures into reference-counted image sources and redraws them under a transformation.
 * LoadImageSource offers a name to the image-loader plug-ins first and to the built-in decoders
 * when none of them takes it, then scales the result and extracts alpha. A source's pixels may
 * belong to a plug-in, a decoder or the source itself, and ReleaseImageSource goes by that origin
 * when the last reference is dropped. Pixels handed out are therefore borrowed and need a held
 * reference. Sources can also be made without a file, from blank pixels or from a host's
 * callbacks.
 */
#include "graphics/loaders/imagesource.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/codecs/pictureformat.h"
#include "graphics/codecs/pictureload.h"
#include "graphics/kernels/pixelexport.h"
#include "graphics/kernels/resample.h"
#include "graphics/loaders/imagefile.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/errorslots.h"
#include "system/os/chunkname.h"
#include "system/streams/loaderselect.h"
#include "system/streams/pluginrecord.h"

namespace qv {

// Set by LoadThroughPlugins for just the one LoadImage call that gets an old-form name, and put
// back to NULL right after it.
const char *LoaderFileOverride = nullptr;

namespace {

// The next plug-in of the image-loader chain that list admits, from node on.
loaderentryinfo *NextImageLoader(loaderentryinfo *node, const char *loaders) {
    for (; node; node = node->next) {
        if (!SkipLoaderEntry(node->plugin, PLUGINCAPS_IMAGE, loaders)) return node;
    }
    return nullptr;
}

// A new width x height copy of the pixels; NULL when out of memory.
uint32_t *ScalePixels(const uint32_t *pixels, int32_t width, int32_t height, int32_t rowlength,
                      int32_t newwidth, int32_t newheight, int32_t smooth) {
    const size_t count = size_t(newwidth) * size_t(newheight);
    auto *scaled = static_cast<uint32_t *>(AllocateMemory(count * 4, 0));
    auto *columns = static_cast<int32_t *>(AllocateMemory((size_t(newwidth) + 1) * 4, 0));
    auto *rows = static_cast<int32_t *>(AllocateMemory((size_t(newheight) + 1) * 4, 0));
    // The two tables are work space for the resampler. If any of the three blocks is missing, the
    // others are freed and NULL is returned.
    if (scaled && columns && rows) {
        scalejobinfo job{};
        job.sourcepixels = pixels;
        job.targetpixels = scaled;
        job.sourcewidth = width;
        job.sourceheight = height;
        job.targetwidth = newwidth;
        job.targetheight = newheight;
        job.sourcerowlength = rowlength;
        job.targetrowlength = newwidth;
        job.smooth = smooth;
        job.format = 10;
        job.bytesperpixel = 4;
        job.columntable = columns;
        job.rowtable = rows;
        ResamplePixels(&job);
    } else {
        FreeMemory(scaled);
        scaled = nullptr;
    }
    FreeMemory(columns);
    FreeMemory(rows);
    return scaled;
}

// Asks the chain's plug-ins in turn; the handle of the first that loads the picture, or NULL.
// The vector-image plug-in's releases 1.0 and 1.1 read a linked copy's name in an older form:
// ":::chunk<offset>:<size>*<file part of the display name>/<host path>". Other plug-ins, and names that are
// no chunk names, get the name as it is.
const char *NameForLoader(const plugininfo *plugin, const char *name, char *buffer, size_t size) {
    if (!plugin->modulename || CompareNoCase(plugin->modulename, "vectorimage") != 0 ||
        plugin->version != 1 || plugin->revision > 1 || std::strncmp(name, ":::chunk", 8) != 0)
        return name;
    int64_t offset = 0, length = 0;
    char display[1024], host[1024];
    if (!ParseChunkFileName(name, &offset, &length, display, sizeof display, host, sizeof host, nullptr, 0,
                            nullptr))
        return name;
    // For offset 100, size 50, display name pics/logo.svg and host app.exe this gives
    // :::chunk100:50*logo.svg/app.exe. A result that does not fit is dropped in favour of the
    // original name, so a plug-in is not given a cut one.
    int n = std::snprintf(buffer, size, ":::chunk%" PRId64 ":%" PRId64 "*%s/%s", offset, length,
                          GetDisplayFilePart(display), host);
    return n > 0 && size_t(n) < size ? buffer : name;
}

// Stops at the first plug-in whose LoadImage returns a handle and stores it in *loader, since its
// functions are needed later to free or transform that handle. params is cleared for each try, so
// nothing a refusing plug-in wrote reaches the next one.
void *LoadThroughPlugins(const char *name, const char *loaders, const char *adapters, int32_t width,
                         int32_t height, int32_t smooth, int32_t loadtransparency,
                         imageloaderparaminfo *params, plugininfo **loader) {
    AddNamedLoaders(loaders, PLUGINCAPS_IMAGE);
    for (loaderentryinfo *node = NextImageLoader(*GetLoaderList(PLUGINCAPS_IMAGE), loaders); node;
         node = NextImageLoader(node->next, loaders)) {
        *params = {};
        params->requestedwidth = width;
        params->requestedheight = height;
        params->smooth = smooth;
        params->adapters = adapters;
        if (loadtransparency) params->flags = 2;
        // Those releases also open the files they are given by names of their own: the host then opens
        // the linked file for every one.
        char oldform[2200];
        const char *given = NameForLoader(node->plugin, name, oldform, sizeof oldform);
        // NameForLoader returns the buffer only when it rewrote the name, so comparing pointers is
        // enough. The override is cleared whether or not the load succeeds, before another plug-in
        // is asked.
        if (given == oldform) LoaderFileOverride = name;
        void *handle = ImageLoaderFuncs(node->plugin)->LoadImage(given, params);
        LoaderFileOverride = nullptr;
        if (handle) {
            *loader = node->plugin;
            return handle;
        }
    }
    return nullptr;
}

// Frees the handle in the way its origin demands. The custom test has to come before the last
// branch, because a custom handle is no decodedimageinfo; one that is foreign or has no free
// operation is left alone there.
void FreeLoaderImage(imagesourceinfo *source) {
    if (!source->handle) return;
    if (source->render) {
        // A render source's handle is its owner's business unless it gave a free operation.
        if (source->free) source->free(source->handle);
        return;
    }
    if (source->loader)
        ImageLoaderFuncs(source->loader)->FreeImage(source->handle);
    else if (source->custom)
        (source->foreign || !source->free) ? void() : source->free(source->handle);
    else
        FreeDecodedImage(static_cast<decodedimageinfo *>(source->handle));
}

// Abandons a half-built source: with the count forced to 1, the release frees the handle, any
// scaled copy and the record together. A NULL name leaves the error's argument unset.
int Fail(imagesourceinfo *source, int error, const char *name) {
    if (name) SetErrorString(name);
    source->refcount = 1;
    ReleaseImageSource(source);
    return error;
}

// A negative request is a percentage of the loaded side, others are pixels: -50 of 300 gives 150.
// The division truncates, so -10 of 5 gives 0, which LoadImageSource rejects with
// ERR_BADDIMENSIONS. The product is formed in 64 bits so that it cannot overflow.
int32_t Percent(int32_t requested, int32_t loaded) {
    return requested < 0 ? int32_t(int64_t(loaded) * -int64_t(requested) / 100) : requested;
}

}  // namespace

// Describes a picture without handing back an image: plug-ins answer through IsImage, and if none
// accepts, the built-in decoder runs with no place for an image. Returns 1 with the results stored
// wherever a pointer was given, or 0 with the outputs untouched.
int ProbePicture(const char *name, const char *loaders, const char *adapters, int32_t *vector,
                 int32_t *format, int32_t *width, int32_t *height, int32_t *alpha, int32_t *transparency) {
    int32_t v = 0, f = IMGFMT_UNKNOWN, w = 0, h = 0, a = 0, t = -1;
    bool found = false;
    for (loaderentryinfo *node = NextImageLoader(*GetLoaderList(PLUGINCAPS_IMAGE), loaders); node && !found;
         node = NextImageLoader(node->next, loaders)) {
        imageloaderparaminfo params{};
        params.adapters = adapters;
        if (!ImageLoaderFuncs(node->plugin)->IsImage(name, &params)) continue;
        found = true;
        f = IMGFMT_PLUGIN;
        w = params.width;
        h = params.height;
        a = params.alpha;
        v = params.type == 1;
        t = (params.flags & 2) ? 1 : 0;
    }
    if (!found) {
        t = 0;
        if (DecodePictureFile(name, loaders, adapters, nullptr, -1, 0, nullptr, nullptr, &t, &w, &h, &a,
                              nullptr, &f) != 0)
            return 0;
        t = t == 1 ? 1 : 0;
    }
    if (vector) *vector = v;
    if (format) *format = f;
    if (width) *width = w;
    if (height) *height = h;
    if (alpha) *alpha = a;
    if (transparency) *transparency = t;
    return 1;
}

int LoadImageSource(const char *name, const char *loaders, const char *adapters, int32_t *paletteoverride,
                    int32_t pencolour, int32_t mode, int32_t loadalpha, int32_t loadtransparency,
                    int32_t width, int32_t height, int32_t smooth, int32_t wantalpha, loadedimageinfo *out) {
    *out = {};
    auto *source = static_cast<imagesourceinfo *>(AllocateMemory(sizeof(imagesourceinfo), 1));
    if (!source) return ERR_MEM;
    source->refcount = 1;
    imageloaderparaminfo params{};
    int32_t loadedwidth, loadedheight, rowlength, hasalpha, vector = 0, transparent = -1;
    bool sizemet = false;
    source->handle = LoadThroughPlugins(name, loaders, adapters, width, height, smooth, loadtransparency,
                                        &params, &source->loader);
    if (source->handle) {
        loadedwidth = params.width;
        loadedheight = params.height;
        rowlength = params.rowlength;
        hasalpha = params.alpha;
        vector = params.type == 1;
        if (vector) {
            // Bit 0 says the plug-in already drew the vector at the requested size: the natural
            // size then comes from separate fields and the scaling step below is skipped. Without
            // it the loaded size is the natural one.
            sizemet = params.flags & 1;
            source->naturalwidth = sizemet ? params.naturalwidth : params.width;
            source->naturalheight = sizemet ? params.naturalheight : params.height;
        }
        // A plug-in can insist on alpha; the load then goes on as if the caller had demanded it.
        if (params.forcealpha) loadalpha = 1;
        if (params.flags & 2) transparent = 0;  // the plug-in's pixels carry it
        source->pixels = ImageLoaderFuncs(source->loader)->GetImage(source->handle, &params);
        if (!source->pixels) return Fail(source, ERR_MEM, nullptr);
        out->loader = source->decodedby = source->loader;
    } else {
        decodedimageinfo *image = nullptr;
        void *loader = nullptr;
        int error = DecodePictureFile(name, loaders, adapters, paletteoverride, pencolour,
                                      loadtransparency ? 2 : mode, &image, nullptr, &transparent,
                                      &loadedwidth, &loadedheight, &hasalpha, &loader, nullptr);
        if (error) return Fail(source, error, nullptr);
        source->handle = image;
        source->pixels = GetDecodedImagePixels(image);
        rowlength = loadedwidth;
        out->loader = source->decodedby = loader;
        if (transparent == -2) {
            // The decoder turned the transparent colour into alpha bytes.
            transparent = -1;
            hasalpha = 1;
            loadalpha = 1;
            loadtransparency = 0;
        }
    }
    source->naturalwidth = source->naturalwidth ? source->naturalwidth : loadedwidth;
    source->naturalheight = source->naturalheight ? source->naturalheight : loadedheight;

    // 0 keeps the loaded side. Each side is worked out on its own, so proportions are not kept:
    // 200 and 0 for a 100 x 50 picture give 200 x 50.
    int32_t newwidth = width ? Percent(width, loadedwidth) : loadedwidth;
    int32_t newheight = height ? Percent(height, loadedheight) : loadedheight;
    if (newwidth < 1 || newheight < 1) return Fail(source, ERR_BADDIMENSIONS, nullptr);
    if (!sizemet && (newwidth != loadedwidth || newheight != loadedheight)) {
        if (vector) {
            // A vector is redrawn instead of resampled, which keeps its edges sharp: 100 x 50 to
            // 200 x 200 gives the factors 2 and 4. The call asks for raw pixels, which stay
            // borrowed, so nothing here frees them.
            const double matrix[4] = {double(newwidth) / loadedwidth, 0, 0, double(newheight) / loadedheight};
            uint32_t *pixels;
            int error = TransformImageSource(source, matrix, 0, 0, newwidth, newheight, 1, &pixels,
                                             &rowlength, nullptr, nullptr);
            if (error) return Fail(source, error, nullptr);
            source->pixels = pixels;
        } else {
            // The copy is kept beside pixels instead of replacing it, since those still belong to
            // the loaded handle.
            source->scaled = ScalePixels(source->pixels, loadedwidth, loadedheight, rowlength, newwidth,
                                         newheight, smooth);
            if (!source->scaled) return Fail(source, ERR_MEM, nullptr);
            rowlength = newwidth;
        }
    }
    uint32_t *pixels = GetImageSourcePixels(source);
    // loadalpha 1 demands alpha; other non-zero values take it if present and go on without it.
    // With loadalpha 0, a requested transparent colour must have been found. No failure can follow
    // once the alpha bitmap exists, so it needs no undoing.
    if (loadalpha && hasalpha) {
        out->alpha = CreateAlphaFromARGB(pixels, newwidth, newheight, rowlength);
        if (!out->alpha) return Fail(source, ERR_MEM, nullptr);
    } else if (loadalpha == 1) {
        return Fail(source, ERR_NOALPHA, name);
    } else if (!loadalpha && loadtransparency && transparent == -1) {
        return Fail(source, ERR_NOTRANSPARENCY, name);
    }
    // Dropped only now, so a caller that does not want the bitmap still gets the error for missing
    // alpha.
    if (!wantalpha && out->alpha) {
        FreeAlphaBitMap(out->alpha);
        out->alpha = nullptr;
    }
    // The caller takes over the one reference. The pixels are borrowed from the source, while the
    // alpha bitmap is the caller's own.
    out->source = source;
    out->pixels = pixels;
    out->transparent = transparent;
    out->width = newwidth;
    out->height = newheight;
    out->rowlength = rowlength;
    out->hasalpha = hasalpha;
    out->vector = vector;
    return 0;
}

// Redraws the source through a 2 x 2 matrix and an offset. With raw the result is borrowed pixels,
// and pixels and rowlength must not be NULL; otherwise it is new bitmaps for the caller, and
// bitmap or alpha may be NULL if not wanted. A source with neither a render callback nor both a
// transform and a pixel function gives ERR_TFIMAGE.
int TransformImageSource(imagesourceinfo *source, const double matrix[4], double x, double y, int32_t width,
                         int32_t height, int32_t raw, uint32_t **pixels, int32_t *rowlength,
                         bitmapinfo **bitmap, bitmapinfo **alpha) {
    imagetransforminfo transform{{matrix[0], matrix[1], matrix[2], matrix[3]}, x, y};
    if (source->render) {
        if (source->foreign) return ERR_TFIMAGE;
        // The callback always gets places for both results, whatever the caller keeps.
        int32_t w = width, h = height;
        bitmapinfo *rendered = nullptr, *renderedalpha = nullptr;
        if (int error = source->render(source->handle, &transform, &rendered, &renderedalpha, &w, &h))
            return error;
        if (!raw) {
            if (bitmap)
                *bitmap = rendered;
            else
                FreePixelBitMap(rendered);
            if (alpha)
                *alpha = renderedalpha;
            else
                FreeAlphaBitMap(renderedalpha);
            return 0;
        }
        // Raw pixels stay the source's until it renders again, as a loader's do.
        uint32_t *result = ComposeARGBImage(rendered, nullptr, renderedalpha, w, h);
        FreePixelBitMap(rendered);
        FreeAlphaBitMap(renderedalpha);
        if (!result) return ERR_MEM;
        // The former raw pixels go only after the new ones exist, so a failed composition leaves
        // them valid.
        FreeMemory(source->rendered);
        source->rendered = result;
        *pixels = result;
        *rowlength = w;
        return 0;
    }
    customtransformfunc transformop = nullptr;
    customgetpixelsfunc getpixels = nullptr;
    if (source->loader) {
        transformop = ImageLoaderFuncs(source->loader)->TransformImage;
        getpixels = ImageLoaderFuncs(source->loader)->GetImage;
    } else if (source->custom && !source->foreign) {
        // A foreign-convention source cannot be called on this platform.
        transformop = source->transform;
        getpixels = source->getpixels;
    }
    if (!transformop || !getpixels) return ERR_TFIMAGE;
    // The transform works on the handle, so it has to run before the pixels are fetched from it.
    if (!transformop(source->handle, &transform, width, height)) return ERR_TFIMAGE;
    imageloaderparaminfo params{};
    uint32_t *result = getpixels(source->handle, &params);
    if (!result) return ERR_TFIMAGE;
    if (raw) {
        *pixels = result;
        *rowlength = params.rowlength ? params.rowlength : width;
        return 0;
    }
    const int32_t row = params.rowlength ? params.rowlength : width;
    if (alpha) *alpha = nullptr;
    if (params.alpha && alpha) {
        *alpha = CreateAlphaFromARGB(result, width, height, row);
        if (!*alpha) return ERR_ALLOCALPHA;
    }
    if (bitmap) {
        *bitmap = nullptr;
        if (int error = CreateBitMapFromARGB(result, -1, width, height, row * 4, 0, bitmap, nullptr, nullptr)) {
            // The alpha copy is undone so that after an error the caller does not hold half a
            // result.
            if (alpha) {
                FreeAlphaBitMap(*alpha);
                *alpha = nullptr;
            }
            return error;
        }
    }
    return 0;
}

void RetainImageSource(imagesourceinfo *source) {
    source->refcount++;
}

void ReleaseImageSource(imagesourceinfo *source) {
    // NULL is accepted. When the count reaches 0 the handle goes first; pixels are freed
    // separately only if the source allocated them itself.
    if (!source || --source->refcount > 0) return;
    FreeLoaderImage(source);
    if (source->ownspixels) FreeMemory(source->pixels);
    FreeMemory(source->scaled);
    FreeMemory(source->rendered);
    FreeMemory(source);
}

uint32_t *GetImageSourcePixels(const imagesourceinfo *source) {
    // A scaled copy takes precedence, so callers get pixels that match the size they loaded at.
    return source->scaled ? source->scaled : source->pixels;
}

// The size before scaling: a 300 x 200 bitmap loaded at 150 x 100 still reports 300 x 200, so it
// must not be used to walk the pixels.
void GetImageSourceSize(const imagesourceinfo *source, int32_t *width, int32_t *height) {
    *width = source->naturalwidth;
    *height = source->naturalheight;
}

int32_t ImageSourceOwnsPixels(const imagesourceinfo *source) {
    return source->ownspixels;
}

// Makes a source with pixels of its own and no handle. The caller holds the first reference and
// has to fill the pixels, as nothing is written to them here. Having neither loader nor callbacks,
// it cannot be transformed.
imagesourceinfo *CreateImageSource(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return nullptr;
    auto *source = static_cast<imagesourceinfo *>(AllocateMemory(sizeof(imagesourceinfo), 1));
    if (!source) return nullptr;
    source->pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    if (!source->pixels) {
        FreeMemory(source);
        return nullptr;
    }
    source->refcount = 1;
    source->ownspixels = 1;
    source->naturalwidth = width;
    source->naturalheight = height;
    return source;
}

// Wraps a host's handle and callbacks; the caller holds the first reference. When render is given,
// TransformImageSource uses it and ignores transform and getpixels. On NULL the handle has not
// been touched and is still the caller's to free.
imagesourceinfo *CreateCustomImageSource(void *handle, customgetpixelsfunc getpixels, customfreefunc free,
                                         customtransformfunc transform, customrenderfunc render,
                                         int32_t width, int32_t height, int32_t foreign) {
    auto *source = static_cast<imagesourceinfo *>(AllocateMemory(sizeof(imagesourceinfo), 1));
    if (!source) return nullptr;
    source->refcount = 1;
    source->handle = handle;
    source->custom = 1;
    source->foreign = foreign;
    source->getpixels = getpixels;
    source->free = free;
    source->transform = transform;
    source->render = render;
    source->naturalwidth = width;
    source->naturalheight = height;
    return source;
}

}  // namespace qv
