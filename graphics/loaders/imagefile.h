// Writing arrays of 32-bit pixels (0xAARRGGBB, alpha 255 opaque) to picture files: BMP here, the other
// formats through their encoders or an image-saver plug-in.
#pragma once
#include <cstdint>

#include "graphics/argbimage.h"  // the conversions that picture files start from

namespace qv {

struct bitmapinfo;
struct vmstateinfo;

// The request handed to an image-saver plug-in; the layout is the plug-in interface's.
struct saveimageinfo {
    const void *pixels;  // the ARGB array, or the palette indices when quantised
    const uint32_t *palette;
    int32_t width, height;
    int32_t bytesperrow;  // width x 4, or width when quantised
    int32_t quantised;
    int32_t quality;
    int32_t colours;           // palette entries; 0 unless quantised
    int32_t transparentindex;  // -1 none
    int32_t transparency;      // 0 none, 1 the pixels carry alpha, 2 a transparent palette index
    int32_t format;
};

// A picture saver's SaveImage entry point: non-zero on success. Its format records' flags: bit 0 takes the
// ARGB array, bit 2 takes the alpha bytes too.
using saveimagefunc = int (*)(const char *name, const saveimageinfo *request);

// Palette indices for width x height pixels (stride = width) with at most colours colours (1-256), the
// transparent colour's pen in *pen (-1 none) and, with reservepen, a spare pen kept at the end; indices and
// palette (256 words) are the caller's. 0 or ERR_MEM.
int Quantise(const uint32_t *pixels, int32_t width, int32_t height, int32_t colours, int32_t transparent,
             int32_t dither, uint8_t *indices, uint32_t *palette, int32_t *count, int32_t *pen,
             int32_t reservepen = 0);

// Writes width x height pixels (stride = width) to name as format (IMGFMT_BMP, _PNG, _JPEG, _GIF, _ILBM or
// a saver plug-in's format id). transparent: 0xRRGGBB or -1 (GIF and plug-ins); hasalpha: keep the alpha
// bytes where the format can; quality 0-100 (JPEG); colours 2-256 and dither (GIF and quantising
// plug-ins). 0 or an error code; the file name is the error's argument where the message names it.
int WriteImageFile(int32_t format, const uint32_t *pixels, int32_t width, int32_t height, const char *name,
                   int32_t transparent, int32_t hasalpha, int32_t quality, int32_t colours, int32_t dither);

// Saves the bitmap's top-left width x height pixels. With usereader they are read back as the bitmap holds
// them, alpha bytes kept when the bitmap is transparent; otherwise the mask or alpha channel is folded into
// the alpha bytes (the transparent colour is also the mask's fill). The transparent colour is the GIF's.
// 0 or an error code.
int SaveBitMap(int32_t format, bitmapinfo *bitmap, int32_t width, int32_t height, const char *name,
               bitmapinfo *mask, int32_t transparent, bitmapinfo *alpha, int32_t quality, int32_t colours,
               int32_t dither, int32_t usereader);

// Writes width x height pixels (stride = width) as an 8-bit PNG, RGBA with hasalpha, else RGB. 0,
// ERR_BADDIMENSIONS or the PNG writer's error with the file name as its argument.
int WritePNGImage(const char *name, const uint32_t *pixels, int32_t width, int32_t height, int32_t hasalpha);

// The save options at argument index when it is the last one given: a table with "quality", "colors" and
// "dither" (absent keys leave the outputs), or a number read as the quality (default 90). The readers
// raise their errors.
void ParseSaveOptions(vmstateinfo *vm, int index, int32_t *quality, int32_t *colours, int32_t *dither);

// For each of red, green and blue c1 + ((c2 - c1) x weight >> 8); alpha 0.
uint32_t MixColors(uint32_t colour1, uint32_t colour2, int32_t weight);

}  // namespace qv
