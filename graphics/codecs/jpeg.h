// JPEG pictures over libjpeg: decoding into 32-bit pixels turned upright by their EXIF orientation, and
// encoding 32-bit pixels into a JPEG held in memory (the image savers write it to a file, the AVI writer
// stores it as a motion-JPEG frame).
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

// Decodes the JPEG at the stream's position; the stream stays the caller's. orientation is the EXIF value
// the header probe found (0 for none): 2 to 8 mirror and turn the picture upright, any other value leaves
// it as stored. Probe mode stores only width and height (as the picture will stand). Otherwise *pixels
// becomes width x height words 0x00RRGGBB, rows top to bottom (AllocateMemory, the caller's); CMYK pictures
// are converted here, Adobe's inverted samples included. A file that ends early decodes as far as it goes.
// 0, ERR_LOADPICTURE2 (not a JPEG the library decodes, a picture above the picture limit) or ERR_MEM.
int DecodeJPEG(codecstream *stream, int probe, int32_t orientation, int32_t *width, int32_t *height,
               uint32_t **pixels);

// Compressed bytes; the record and its data come from AllocateMemory and go with FreeJPEGBuffer.
struct jpegbufferinfo {
    uint8_t *data;
    int32_t size;
};

// The encode job that the callers fill.
struct jpegencodeinfo {
    const void *pixels;  // the first row of 32-bit pixels
    int32_t stride;      // bytes from one row to the next
    int32_t width, height;
    int32_t quality;    // 0-100
    int32_t byteorder;  // 0: words 0xAARRGGBB in the machine's order; else bytes A, R, G, B in memory
    // Results:
    jpegbufferinfo *result;  // set on success
    uint8_t *data;           // result->data
    int32_t size;            // result->size
    int32_t error;           // 0 or ERR_MEM
};

// Compresses the job's pixels as a baseline JPEG with the library's defaults and the job's quality.
void EncodeJPEG(jpegencodeinfo *job);
// Frees the data, then the record; NULL is allowed.
void FreeJPEGBuffer(jpegbufferinfo *buffer);

}  // namespace qv
