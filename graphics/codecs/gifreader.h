// GIF87a and GIF89a reading: every frame as a whole logical-screen picture of 0xAARRGGBB pixels, composed
// with the frames before it and with the disposal methods applied. Opening decodes the whole file once,
// which validates it and notes every frame's delay, position and whether it is a keyframe; afterwards any
// frame can be fetched, restarting from the nearest earlier keyframe, and frames fetched in order cost one
// frame's decoding each.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct gifreaderinfo;
struct streaminfo;

// Takes over the stream in every case. Probe mode reads only the header: it stores the logical screen's
// width and height (both outputs required) when the header is readable, leaving them untouched otherwise,
// closes the stream and returns NULL. Otherwise the open reader with width, height and frame count stored
// (each output may be NULL), or NULL when the file is unreadable anywhere, its screen is 0 wide or high or
// larger than the picture limit, or memory runs out. Picture mode with alpha wanted starts the canvas
// transparent black instead of the background colour.
gifreaderinfo *OpenGIFReader(codecstream *stream, int32_t *width, int32_t *height, int32_t *framecount,
                             int probe, int picturemode, int alphawanted);
// The same on an open stream of the stream layer.
gifreaderinfo *OpenGIFReader(streaminfo *stream, int32_t *width, int32_t *height, int32_t *framecount,
                             int probe, int picturemode, int alphawanted);

// A new screen width x screen height array (AllocateMemory, owned by the caller) holding the canvas after
// frame index has been drawn, or NULL for an index outside 0..frame count - 1, a decoding failure or no
// memory. hastransparency (may be NULL) becomes 1 when the frame has a transparent index and the opener
// wanted alpha: its transparent pixels, and the canvas around them, then carry alpha 0, others 0xFF.
uint32_t *GetGIFFrame(gifreaderinfo *reader, int32_t index, int32_t *hastransparency);

// The frame's delay in milliseconds; 0 for an index outside the frames.
int32_t GetGIFFrameDelay(gifreaderinfo *reader, int32_t index);

// Frees everything and closes the stream; NULL is allowed.
void CloseGIFReader(gifreaderinfo *reader);

}  // namespace qv
