// Recognising a picture from its first bytes without decoding it: the kind, the size, whether it carries
// alpha or a transparent colour, and a JPEG's EXIF orientation.
#pragma once
#include <cstdint>

#include "graphics/codecs/codecstream.h"

namespace qv {

// The bytes a sniffer needs; fewer in the file count as zero bytes.
constexpr int SNIFFSIZE = 64;

// The kind that the magic at the start of head (SNIFFSIZE bytes) announces: IMGFMT_ILBM, _PNG, _JPEG, _BMP,
// _GIF or _TIFF; IMGFMT_UNKNOWN for anything else.
int32_t SniffPictureKind(const uint8_t *head);

// Reads the header at the stream's position (the file's first byte). 0 with the outputs that the format
// gives written (kind, width and height always; alpha for all but ILBM's transparency; transparency only for
// ILBM and GIF, as 1 when the header announces a transparent colour), or ERR_LOADPICTURE2. The orientation
// must hold 0 on entry; a JPEG's EXIF block sets it, and sizes are then reported as the picture will stand.
int ProbePictureHeader(codecstream *stream, int32_t *kind, int32_t *width, int32_t *height, int32_t *alpha,
                       int32_t *transparency, int32_t *orientation);

// EXIF orientations 5 to 8 include a quarter turn: width and height trade places.
inline bool OrientationTurns(int32_t orientation) {
    return orientation >= 5 && orientation <= 8;
}

}  // namespace qv
