// GIF89a writing from frames of palette indices, for saved pictures and anims. Every file has the same
// shape: a header with a 256-entry global colour table the frames never use; per frame a graphic control
// extension, an image descriptor with a local colour table and the LZW-compressed indices; the looping
// extension in the first frame. Anim frames may be shrunk to the rectangle that changed since the frame
// before, unchanged pixels being drawn with a transparent spare pen.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

struct gifwriterinfo;

// Opens the file for writing (file adapters allowed) and writes the header: 0, ERR_OUTOFRANGE for a width
// or height above 65535, ERR_BADDIMENSIONS for one below 1, ERR_WRITEFILE (file name as the error's
// argument) when the file cannot be created, ERR_WRITE when the header cannot be written, ERR_MEM.
int CreateGIFWriter(const char *name, int32_t width, int32_t height, gifwriterinfo **writer);
// The same on a stream the writer takes over in every case.
int CreateGIFStreamWriter(codecstream *stream, int32_t width, int32_t height, gifwriterinfo **writer);

// Appends one frame of width x height indices (rows packed) in the writer's size. palette holds 256 words
// 0x00RRGGBB of which colorcount (1-256) are used; transparentpen is -1 or a pen below 256. The caller's
// arrays are written to: palette entries from colorcount on become 0xFFFFFFFF and, with optimisation, the
// unchanged pixels of the frame's rectangle become the spare pen colorcount - 1. 0, ERR_OUTOFRANGE (a size
// other than the writer's, a colour count or pen out of range, an index beyond the colour table; nothing
// is written then), ERR_MEM, or ERR_WRITE once any write has failed.
int WriteGIFFrame(gifwriterinfo *writer, uint8_t *indices, int32_t width, int32_t height, int32_t delay,
                  uint32_t *palette, int32_t colorcount, int32_t transparentpen, int optimise, int animation);

// Writes the trailer, closes the file and frees the writer: 0, or ERR_WRITE when any write failed.
int CloseGIFWriter(gifwriterinfo *writer);

}  // namespace qv
