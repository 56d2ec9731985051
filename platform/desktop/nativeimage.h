// The platform's picture decoder: whatever the desktop's image loaders read (TIFF and the other formats
// they have loaders for), first image only. On this platform a native image is its pixel buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/codecs/nativedecoder.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace qv {

struct streaminfo;

// Decodes the picture from the stream's position to its end; the stream stays the caller's. Stores width,
// height and alpha (1 when a pixel is not opaque), none in the palette out and -1 in the transparency out
// (both may be NULL). Probe mode stores only those; a picture above pixellimit is then still measured.
// Otherwise *nativeimage becomes the picture: words 0xAARRGGBB (the alpha byte 0 without alpha), rows top to
// bottom. 0, ERR_LOADPICTURE2 (no loader reads it, the data is corrupt or incomplete, the picture is
// above pixellimit) or ERR_MEM.
int DecodeNativeImage(streaminfo *stream, int probe, void **nativeimage, uint32_t **palette,
                      int32_t *transparency, int32_t *width, int32_t *height, int32_t *alpha,
                      int64_t pixellimit);

// NULL is allowed.
void FreeNativeImage(void *image);
// The image's width x height words 0xAARRGGBB.
uint32_t *GetNativeImagePixels(void *image);

// The same from size bytes in memory, read where they are (not copied) and left to the caller. Probe mode
// stores only width, height and alpha. Otherwise *pixels becomes the picture (free it with
// FreeNativeImage). With alpha set and an alphaplane out, the alpha goes into a new plane of width x height
// bytes (AllocateMemory, the caller's) and the pixels' top bytes are 0; without one it is merged into the
// top bytes. A picture without alpha gets no plane (*alphaplane NULL). The outputs are written only on
// success. 0, ERR_LOADPICTURE2, ERR_MEM, ERR_ALLOCALPHA, or ERR_COREFOUNDATION (the bytes cannot be
// wrapped: NULL with a size).
int DecodeNativeImageFromMemory(const void *bytes, size_t size, int probe, uint32_t **pixels, int32_t *width,
                                int32_t *height, int32_t *alpha, uint8_t **alphaplane, int64_t pixellimit);

// Draws the platform picture into buffer (width x height words, rows width words apart) as 0x00RRGGBB:
// every layout of the picture, a picture with alpha composed over black. Rows or columns beyond the
// picture are left as they are. 0, or ERR_LOADPICTURE2 for samples other than 8-bit RGB or grey.
int DrawImageToPixels(GdkPixbuf *image, int32_t width, int32_t height, uint32_t *buffer);

// The kinds of EncodeNativeImage.
enum : int32_t {
    NATIVEIMAGE_PNG = 0,
    NATIVEIMAGE_JPEG = 1,
};

// Writes width x height pixels (rows bytesperrow apart) as a PNG (RGBA with alpha, else RGB) or a JPEG of
// quality 0-100 (alpha ignored) into the file filename, or with filename NULL into a new memory block
// (*data and *size; AllocateMemory, the caller's). The pixels are words 0xAARRGGBB in the machine's order;
// with prepared they are bytes A, R, G, B in memory. Without prepared the caller's pixels hold bytes A,
// R, G, B afterwards (each word's byte order is reversed in place). 0, ERR_MEM, or a failed write: the
// type's error (ERR_SAVEPNG for PNG, ERR_WRITEJPEG for any other type).
int EncodeNativeImage(const char *filename, uint32_t *pixels, int32_t width, int32_t height,
                      int32_t bytesperrow, int32_t type, int32_t alpha, int32_t quality, int32_t prepared,
                      uint8_t **data, size_t *size);

// The three above as the load dispatcher's table, which the start-up installs (SetNativeDecoder).
extern const nativedecoderfuncs NativeImageDecoder;

}  // namespace qv
