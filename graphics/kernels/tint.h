// Tinting a rectangle towards a colour by a strength. The caller has clipped the rectangle and locked the
// buffer; the kernels never clip, allocate or fail. A width or height of 0 or less changes nothing.
#pragma once
#include <cstdint>

namespace qv {

struct tintjobinfo {
    void *pixels;
    int32_t x, y, width, height;
    uint32_t colour;   // 0xRRGGBB for TintPixels32, an RGB565 value for TintPixels16
    int32_t strength;  // 0 keeps the colours, 256 would reach the colour
    int32_t stride;    // pixels per row
    int32_t format;
};

// One channel moved towards target by strength / 256, rounding down, kept to the channel's bits (mask).
constexpr int32_t TintChannel(int32_t channel, int32_t target, int32_t strength, int32_t mask) {
    return static_cast<int32_t>((channel + ((int64_t{strength} * (target - channel)) >> 8)) & mask);
}

// Each 8-bit channel in 0xRRGGBB order (codes other than 11-13 as format 10); the fourth byte becomes 0.
void TintPixels32(const tintjobinfo *job);
// Each RGB565 field (codes other than 0-7 as format 4), 5, 6 and 5 bits wide.
void TintPixels16(const tintjobinfo *job);

}  // namespace qv
