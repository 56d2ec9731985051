// IFF ILBM pictures: reading 1 to 8 bitplanes with a palette (Extra-Half-Brite included), HAM6, HAM8 and
// 24-plane true colour, raw or ByteRun1, with or without a mask plane; writing 24-plane ByteRun1 pictures.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct streaminfo;

// Reads the picture at the stream's start; the stream stays the caller's. Probe mode stores only width and
// height. Otherwise *pixels becomes width x height words 0x00RRGGBB (AllocateMemory, the caller's).
//  paletteoverride: NULL, or 256 colours whose used entries end with -1; the file's colours complete it
//    from the first -1 on (written into the caller's array) and it replaces the file's palette.
//  pencolour: -1 or 0x00RRGGBB, for one-plane pictures with transparentpen or loadtransparency.
//  transpenmode, loadtransparency: the loader's modes 1 and 2 (see the transparency rules in the code).
//  transparency (may be NULL): -1, or the 0x00RRGGBB that stands for transparent pixels.
//  palettecopy (may be NULL): for palette pictures a new copy of the 256 colours used, else NULL.
// 0, ERR_LOADPICTURE2 (no "BMHD", "BODY" or needed "CMAP", a size of 0, an unsupported plane count, a
// short body, a picture above the picture limit) or ERR_MEM.
int ReadILBM(codecstream *stream, int probe, int32_t *paletteoverride, int32_t pencolour, int transpenmode,
             int loadtransparency, int32_t *transparency, int32_t *width, int32_t *height, uint32_t **pixels,
             uint32_t **palettecopy);
int ReadILBM(streaminfo *stream, int probe, int32_t *paletteoverride, int32_t pencolour, int transpenmode,
             int loadtransparency, int32_t *transparency, int32_t *width, int32_t *height, uint32_t **pixels,
             uint32_t **palettecopy);

// Writes width x height words 0xAARRGGBB (rows of exactly width words; alpha dropped) as a 24-plane ByteRun1
// ILBM. 0, ERR_BADDIMENSIONS (a size below 1), ERR_OUTOFRANGE (above 65535), ERR_WRITEFILE (the file name as
// the error's argument), ERR_WRITE or ERR_MEM.
int WriteILBM(const char *name, const uint32_t *pixels, int32_t width, int32_t height);
// The same into a stream that it takes over and closes in every case.
int WriteILBMStream(codecstream *stream, const uint32_t *pixels, int32_t width, int32_t height);

}  // namespace qv
