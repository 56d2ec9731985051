// The platform's picture decoder: whatever the desktop's image loaders read (TIFF and the other formats
// they have loaders for), first image only. On this platform a native image is its pixel buffer.
#pragma once
#include <cstdint>

#include "graphics/codecs/nativedecoder.h"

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

// The three above as the load dispatcher's table, which the start-up installs (SetNativeDecoder).
extern const nativedecoderfuncs NativeImageDecoder;

}  // namespace qv
