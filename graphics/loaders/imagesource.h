// Picture probing and loading through the image-loader plug-ins, the built-in decoders and the platform's,
// as the "loader" list chooses; the result is a reference-counted image source that keeps its loader's
// image alive so that a vector picture can be rendered again at any transform.
#pragma once
#include <cstdint>

namespace qv {

struct bitmapinfo;
struct plugininfo;

// Exchanged with a loader plug-in's IsImage, LoadImage and GetImage; zeroed before each call. The layout
// is the plug-in interface's.
struct imageloaderparaminfo {
    int32_t width, height, rowlength;  // out
    int32_t alpha;                     // out: the picture has an alpha channel
    int32_t forcealpha;                // out: the caller must use it
    int32_t type;                      // out: 1 = vector picture
    int32_t flags;  // in: 2 = the transparent colour is wanted; out: bit 0 size delivered, bit 1 has one
    int32_t requestedwidth, requestedheight;  // in
    int32_t naturalwidth, naturalheight;      // out when flags bit 0 is set
    int32_t smooth;                           // in
    const char *adapters;                     // in
};
static_assert(sizeof(int32_t) * 12 == 48);

// A 2x2 matrix, then the offsets.
struct imagetransforminfo {
    double matrix[4];
    double x, y;
};

struct imageloaderfuncs {
    int (*IsImage)(const char *name, imageloaderparaminfo *params);      // non-zero: a picture it reads
    void *(*LoadImage)(const char *name, imageloaderparaminfo *params);  // NULL: not taken
    uint32_t *(*GetImage)(void *handle, imageloaderparaminfo *params);   // ARGB pixels, rowlength, alpha
    void (*FreeImage)(void *handle);
    int (*TransformImage)(void *handle, const imagetransforminfo *transform, int32_t width, int32_t height);
};
static_assert(sizeof(imageloaderfuncs) == 5 * sizeof(void *));

// A custom source's operations (vector brushes).
using customgetpixelsfunc = uint32_t *(*)(void *handle, imageloaderparaminfo *params);
using customfreefunc = void (*)(void *handle);
using customtransformfunc = int (*)(void *handle, const imagetransforminfo *transform, int32_t width,
                                    int32_t height);
// Produces bitmap and alpha (either may stay NULL) at *width x *height; 0 or an error code.
using customrenderfunc = int (*)(void *handle, const imagetransforminfo *transform, bitmapinfo **bitmap,
                                 bitmapinfo **alpha, int32_t *width, int32_t *height);

struct imagesourceinfo {
    plugininfo *loader;  // NULL for built-in pictures and custom sources
    void *handle;        // the plug-in's image, the decodedimageinfo, or the custom handle
    uint32_t *pixels;    // ARGB at the natural size
    uint32_t *scaled;    // owned copy at the loaded size, or NULL
    uint32_t *rendered;  // owned: a render callback's last rendering as raw pixels, or NULL
    int32_t refcount;
    int32_t ownspixels;
    int32_t custom, foreign;
    customgetpixelsfunc getpixels;
    customfreefunc free;
    customtransformfunc transform;
    customrenderfunc render;
    int32_t naturalwidth, naturalheight;
    const void *decodedby;  // for GetLoaderName: what decoded the picture, so a cached copy can tell it
};

// What LoadImageSource reports.
struct loadedimageinfo {
    imagesourceinfo *source;
    bitmapinfo *alpha;    // when asked for and the picture has alpha
    uint32_t *pixels;     // GetImageSourcePixels(source)
    int32_t transparent;  // 0xRRGGBB or -1
    int32_t width, height, rowlength;
    int32_t hasalpha, vector;
    const void *loader;  // for GetLoaderName
};

// 1 when name is a picture (outs may be NULL): vector flag, IMGFMT_ format, size, alpha, transparency.
// Never an error.
// While the chain hands a linked file to a plug-in release that expects it, the file's ":::chunk" name:
// the plug-in host then opens that file for any name the plug-in opens. NULL otherwise.
extern const char *LoaderFileOverride;

int ProbePicture(const char *name, const char *loaders, const char *adapters, int32_t *vector,
                 int32_t *format, int32_t *width, int32_t *height, int32_t *alpha, int32_t *transparency);

// Loads name. paletteoverride, pencolour, mode: passed to DecodePictureFile. loadalpha 0, 1 (required:
// ERR_NOALPHA without) or 2 (when present); loadtransparency: ERR_NOTRANSPARENCY when the picture has none
// (without loadalpha). width, height: 0 natural, negative a percentage. wantalpha: out->alpha is kept.
// 0 or an error code (the file name is the error's argument where the message names it).
int LoadImageSource(const char *name, const char *loaders, const char *adapters, int32_t *paletteoverride,
                    int32_t pencolour, int32_t mode, int32_t loadalpha, int32_t loadtransparency,
                    int32_t width, int32_t height, int32_t smooth, int32_t wantalpha, loadedimageinfo *out);

// Renders the source again: raw != 0 gives *pixels (owned by the source's loader, or by a render source
// until it renders again) and *rowlength; else *alpha (when the pixels carry alpha) and the render
// callback's *bitmap (either may be NULL when not wanted). ERR_TFIMAGE for a built-in
// raster picture or a transform that fails, ERR_ALLOCALPHA.
int TransformImageSource(imagesourceinfo *source, const double matrix[4], double x, double y, int32_t width,
                         int32_t height, int32_t raw, uint32_t **pixels, int32_t *rowlength,
                         bitmapinfo **bitmap, bitmapinfo **alpha);

void RetainImageSource(imagesourceinfo *source);
// Drops one reference; the last frees the loader's image, the owned pixels, the scaled copy and the record.
void ReleaseImageSource(imagesourceinfo *source);
uint32_t *GetImageSourcePixels(const imagesourceinfo *source);
void GetImageSourceSize(const imagesourceinfo *source, int32_t *width, int32_t *height);
int32_t ImageSourceOwnsPixels(const imagesourceinfo *source);
// A source owning an uncleared buffer of width x height pixels; NULL when out of memory.
imagesourceinfo *CreateImageSource(int32_t width, int32_t height);
imagesourceinfo *CreateCustomImageSource(void *handle, customgetpixelsfunc getpixels, customfreefunc free,
                                         customtransformfunc transform, customrenderfunc render,
                                         int32_t width, int32_t height, int32_t foreign);

}  // namespace qv
