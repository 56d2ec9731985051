// IFF ANIM playback: a "FORM" "ANIM" holding a full ILBM picture and then frames that carry only a "DLTA"
// chunk of changes. The reader keeps the bitplanes of the two most recent frames, applies the vertical
// deltas 5 (bytes), 7 (operation and data lists) and 8 (words or longs) and the element deltas 100 (32-bit)
// and 101 (16-bit), which may carry interlaced fields, and hands out each frame as 32-bit pixels.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct iffanimreaderinfo;
struct streaminfo;

constexpr int DEINTERLACE_DEFAULT = 0;  // the missing field comes from the frame before
constexpr int DEINTERLACE_DOUBLE = 1;   // the missing field repeats its neighbour of the current one

// Takes over the stream in every case (closed on failure). The reader, with width, height and frame count
// stored (each may be NULL), or NULL for a file it cannot play: short chunk headers, a first frame of more
// than 8 planes, a size of 0 or above the picture limit, no second "FORM", an unsupported first delta,
// no memory.
iffanimreaderinfo *OpenIFFAnim(codecstream *stream, int deinterlace, int32_t *width, int32_t *height,
                               int32_t *framecount, int loadtransparency);
// The same on an open stream of the stream layer.
iffanimreaderinfo *OpenIFFAnim(streaminfo *stream, int deinterlace, int32_t *width, int32_t *height,
                               int32_t *framecount, int loadtransparency);

// A new width x height array of 0xAARRGGBB (AllocateMemory, the caller's) for frame 0..count - 1, or NULL
// for another number, a frame that cannot be decoded (an unsupported operation, no "ANHD", a short or
// inconsistent "DLTA") or no memory. hastransparency (may be NULL) becomes 1 when the alpha bytes carry
// the transparent colour (loadtransparency and masking 2: alpha 0 there, 0xFF elsewhere), else 0.
uint32_t *GetIFFAnimFrame(iffanimreaderinfo *reader, int32_t frame, int32_t *hastransparency);

// The frame's delay in milliseconds once the frame has been decoded (frame 0's from the first picture's
// "ANHD", if any); 0 before and for frames outside the anim.
int32_t GetIFFAnimFrameDelay(iffanimreaderinfo *reader, int32_t frame);

// Frees everything and closes the stream; NULL is allowed.
void CloseIFFAnim(iffanimreaderinfo *reader);

}  // namespace qv
