// The plain pixel loops: copy a rectangle, copy it through a 1-bit mask, fill it, and write 0xAARRGGBB
// colours into a 16- or 32-bit buffer. The caller has clipped the rectangle and locked the buffers; these
// kernels never clip, allocate or fail. Positions, sizes and row lengths are in pixels; a height of 0 or
// less returns at once and a width of 0 or less leaves every row unchanged.
#pragma once
#include <cstdint>

namespace qv {

struct copyjobinfo {
    const void *source;
    void *target;
    int32_t sourcex, sourcey;
    int32_t targetx, targety;
    int32_t width, height;
    int32_t sourcerowlength, targetrowlength;
};

// The mask is aligned with the source: pixel (sourcex + i, sourcey + j) is copied when bit (sourcex + i) of
// mask row (sourcey + j) is set, the leftmost pixel of each byte in its most significant bit.
struct maskcopyjobinfo {
    const void *source;
    void *target;
    const uint8_t *mask;
    int32_t sourcex, sourcey;
    int32_t targetx, targety;
    int32_t width, height;
    int32_t sourcerowlength;
    int32_t maskbytesperrow;
    int32_t targetrowlength;
};

struct argbjobinfo {
    const uint32_t *source;  // 0xAARRGGBB words
    void *target;
    int32_t sourcex, sourcey;
    int32_t targetx, targety;
    int32_t width, height;
    int32_t sourcerowlength, targetrowlength;
    int32_t targetformat;
};

// Rows from the top, each from the left: a copy within one buffer acts as a forward element copy where
// source and target rows overlap.
void CopyRect32(const copyjobinfo *job);
void CopyRect16(const copyjobinfo *job);

// Pixels whose mask bit is clear keep their value.
void CopyThroughMask32(const maskcopyjobinfo *job);
void CopyThroughMask16(const maskcopyjobinfo *job);

void FillRect32(void *pixels, int32_t rowlength, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t value);
void FillRect16(void *pixels, int32_t rowlength, int32_t x, int32_t y, int32_t width, int32_t height,
                uint16_t value);

// WriteARGB32 handles formats 10-13 (only 10 keeps the alpha byte), WriteARGB16 formats 0-7; any other
// format writes nothing.
void WriteARGB32(const argbjobinfo *job);
void WriteARGB16(const argbjobinfo *job);

}  // namespace qv
