// The picture load dispatcher: the one entry through which a picture file becomes 32-bit pixels, by the
// built-in decoders (chosen by the file's first bytes) and then by the platform's decoder.
#pragma once
#include <cstdint>

#include "graphics/codecs/pictureformat.h"
#include "system/streams/loaderselect.h"

namespace qv {

// A decoded picture; the caller owns it and frees it with FreeDecodedImage.
struct decodedimageinfo {
    int32_t format;     // IMGFMT_: the decoder that made the pixels
    uint32_t *pixels;   // width x height words 0xAARRGGBB, rows top to bottom; not for IMGFMT_NATIVE
    void *nativeimage;  // the platform decoder's image, only for IMGFMT_NATIVE
};

// Decodes the file name (anything OpenFileStream opens, through the adapter list) with the stages that
// the loader list selects ("inbuilt", "native"; none, empty or "default" selects both), built-in first.
//  paletteoverride, pencolour: for ILBM pictures (NULL and -1 for none).
//  mode: 0 plain, 1 transparent pen, 2 load transparency.
//  result: the new picture; NULL probes only (no pixels are decoded).
//  palette (may be NULL): a copy of an ILBM picture's 256 colours (AllocateMemory, the caller's), else NULL.
//  transparency (may be NULL): -1 none, a colour 0x00RRGGBB, or -2 for transparency in the alpha bytes;
//    a quick probe stores 1 when the header announces a transparent colour and leaves it otherwise.
//  width, height (required): the size as the picture stands (after an EXIF turn).
//  alpha (required for a probe): 1 when the alpha bytes mean something.
//  loader (may be NULL): NULL after a built-in decoder, NativeLoaderHandle() after the platform's.
//  format (may be NULL): IMGFMT_.
// 0, ERR_MEM, ERR_READFILE or ERR_LOADPICTURE2 (both with the file name as the error's argument), or the
// platform decoder's error. On failure only a failed quick probe may have written width, height and alpha.
int DecodePictureFile(const char *name, const char *loaders, const char *adapters, int32_t *paletteoverride,
                      int32_t pencolour, int32_t mode, decodedimageinfo **result, uint32_t **palette,
                      int32_t *transparency, int32_t *width, int32_t *height, int32_t *alpha, void **loader,
                      int32_t *format);

// Frees the pixels or the native image, then the record; NULL is allowed.
void FreeDecodedImage(decodedimageinfo *image);
// Frees what the record holds and gives it the new pixels; its format becomes IMGFMT_UNKNOWN.
void ReplaceDecodedImagePixels(decodedimageinfo *image, uint32_t *pixels);
uint32_t *GetDecodedImagePixels(const decodedimageinfo *image);

}  // namespace qv
