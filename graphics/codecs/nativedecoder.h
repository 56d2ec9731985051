// The platform's picture decoder as the load dispatcher reaches it: one table of operations that the
// platform layer installs at start-up. Without one, only the built-in decoders read pictures.
#pragma once
#include <cstdint>

namespace qv {

struct streaminfo;

struct nativedecoderfuncs {
    // Decodes the picture from the stream's position to its end; the stream stays the caller's. Stores
    // width, height and alpha (1 when a pixel is not opaque), none in the palette out and -1 in the
    // transparency out (both may be NULL). Probe mode stores only those; a picture above pixellimit is then
    // still measured. Otherwise *nativeimage becomes the picture. 0, ERR_LOADPICTURE2 (no loader reads it,
    // the data is corrupt or incomplete, the picture is above pixellimit) or ERR_MEM.
    int (*decode)(streaminfo *stream, int probe, void **nativeimage, uint32_t **palette,
                  int32_t *transparency, int32_t *width, int32_t *height, int32_t *alpha, int64_t pixellimit);
    // Frees a picture decode made; NULL is allowed.
    void (*free)(void *image);
    // The picture's width x height words 0xAARRGGBB, rows top to bottom.
    uint32_t *(*pixels)(void *image);
};

// Installs the platform's decoder (NULL: none). The table must outlive its use.
void SetNativeDecoder(const nativedecoderfuncs *funcs);
// The installed decoder; NULL when none is.
const nativedecoderfuncs *GetNativeDecoder();

}  // namespace qv
