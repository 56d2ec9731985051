// The largest picture the built-in decoders make. Headers may announce up to 65535 x 65535 pixels (16 GB
// at four bytes a pixel) in a few bytes; pictures above the limit fail as unsupported before anything
// that size is allocated.
#pragma once
#include <cstdint>

namespace qv {

// 256 Mpixels (16384 x 16384): 1 GB for one 32-bit buffer, room for the largest photos and scans.
constexpr int64_t DEFAULT_PICTURE_PIXEL_LIMIT = int64_t(1) << 28;

// 1 when width and height are both 1 or more and their product is within the limit.
int PictureSizeAllowed(int64_t width, int64_t height);
int64_t GetPicturePixelLimit();
// Formats that store sizes in 16 bits: 0, ERR_BADDIMENSIONS for a size below 1, ERR_OUTOFRANGE above 65535.
int CheckSavedPictureSize(int64_t width, int64_t height);
// Fuzzers lower the limit so that every input stays small; 0 or less restores the default.
void SetPicturePixelLimit(int64_t pixels);

}  // namespace qv
