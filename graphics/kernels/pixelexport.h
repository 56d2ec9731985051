// Moving pixels out of a buffer into other layouts without changing their colours. Never fails.
#pragma once
#include <cstdint>

namespace qv {

// Each target byte = the top (alpha) byte of the 0xAARRGGBB source word at the same position.
void ExtractAlphaBytes(const uint32_t *source, int32_t width, int32_t height, int32_t sourcerowlength,
                       uint8_t *target, int32_t targetbytesperrow);

// The rectangle's pixels, row by row, one word each without gaps: format 4 (2 bytes per pixel) gives
// 0x00RRGGBB with zero low bits, 10 the pixel, 11 its bytes reversed (0xAARRGGBB), 12 and 13 0x00RRGGBB.
// Other formats, or a pixel size that does not match the format, write nothing.
void ExportARGB(const void *source, uint32_t *output, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t sourcerowlength, int32_t bytesperpixel, int32_t format);

}  // namespace qv
