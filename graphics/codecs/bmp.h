// Windows bitmap files: bottom-up pictures of 1, 4 and 8 bits (uncompressed or RLE8), 16 bits (5-5-5, or
// the masks of bit fields) and 24 bits. Everything else is refused, so that the platform decoder can try.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

// Reads the bitmap at the stream's position; the stream stays the caller's. Probe mode stores width and
// height as they stand in the header (a top-down picture reports a negative height). Otherwise *pixels
// becomes width x height words 0x00RRGGBB, rows top to bottom (AllocateMemory, the caller's), and width and
// height are stored when their outputs are given. Bytes missing at the end of a file read as 0xFF and the
// picture is delivered. 0, ERR_READ (fewer than 2 bytes), ERR_LOADPICTURE2 (not "BM", a size below 1 or
// above the picture limit, a header shorter than 40 bytes, a depth or compression this reader does not
// decode) or ERR_MEM.
int ReadBMP(codecstream *stream, int probe, int32_t *width, int32_t *height, uint32_t **pixels);

}  // namespace qv
