// The rows of an icon file once its picture is decoded: a signature row, then per entry a header row
// (width, height, flags as plain 32-bit words) and its picture rows. Kept apart from the icon library so
// that the fuzz target reaches only this.
#pragma once
#include <cstdint>

#include "images/icons.h"

namespace qv {

// The first three pixels of an icon file: alpha 0 and the letters of the name in red, green and blue.
extern const uint32_t IconFileSignature[3];

// A packed copy of width x height pixels from rows rowlength pixels apart; opaque forces alpha 255. NULL
// when out of memory or the size does not fit.
uint32_t *CopyIconRows(const uint32_t *pixels, int64_t rowlength, int32_t width, int32_t height, bool opaque);

// The entries of a decoded icon file (rows rowlength pixels apart), NULL for the signature row alone.
// 0, ERR_LOADICON (no signature, no alpha, an entry that does not fit or is not wider than the one before)
// or ERR_MEM; nothing is left made on failure.
int32_t ParseIconPixels(const uint32_t *pixels, int64_t width, int64_t height, int64_t rowlength,
                        int32_t hasalpha, iconentryinfo **out);

}  // namespace qv
