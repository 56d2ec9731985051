// PNG pictures over libpng: reading any PNG into 32-bit pixels, writing 8-bit RGB or RGBA files.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

// Reads the PNG at the stream's position; the stream stays the caller's. Probe mode stores only width,
// height and alpha. Otherwise *pixels becomes width x height words 0xAARRGGBB, rows top to bottom
// (AllocateMemory, the caller's), and *alpha 1 when the alpha bytes mean something (an alpha channel or a
// tRNS chunk), else 0 and the alpha bytes are 0. The outputs are written only on success. 0,
// ERR_LOADPICTURE2 (libpng refused the file: corrupt, truncated, above the picture limit) or ERR_MEM.
int ReadPNG(codecstream *stream, int probe, int32_t *width, int32_t *height, uint32_t **pixels,
            int32_t *alpha);

// The job that the image savers fill for WritePNG.
struct pngwriteinfo {
    const char *filename;  // handed to OpenFileStream
    const void *pixels;    // the first row of words 0xAARRGGBB in the machine's order
    int32_t stride;        // bytes from one row to the next
    int32_t width, height;
    int32_t alpha;  // non-zero: RGBA with the alpha bytes; zero: RGB
    int32_t error;  // result: 0, ERR_MEM, ERR_WRITEFILE (the file name as the error's argument) or ERR_WRITE
};

// Writes the job's pixels as an 8-bit PNG without interlace; the result is also stored in job->error.
int WritePNG(pngwriteinfo *job);
// The same into a stream that it takes over and closes in every case; the job's file name is not used.
int WritePNGStream(codecstream *stream, pngwriteinfo *job);

}  // namespace qv
