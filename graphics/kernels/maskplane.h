// Loops over 1-bit masks and 8-bit alpha planes: filling, scaling and combining alpha planes, turning
// masks into alpha values and alpha planes into mask bits, combining masks by mask mode, painting a
// colour through a mask, and building the clipped mask or alpha plane of a blit. The caller has clipped
// the rectangles and locked the planes; these kernels never clip, allocate or fail. A width or height of
// 0 or less changes nothing.
//
// A plane is its first byte and its bytes per row. Pixel (x, y) of an alpha plane is byte x of row y;
// pixel (x, y) of a mask is bit 7 - x % 8 of byte x / 8 of row y (the leftmost pixel of each byte is its
// most significant bit).
#pragma once
#include <cstdint>

namespace qv {

// Mask modes: how a source bit s combines into a target bit t.
enum : int32_t {
    MASKVISIBLE = 0,      // set t where s is set
    MASKINVISIBLE = 1,    // clear t where s is set
    MASKVANILLACOPY = 2,  // t = s
    MASKXOR = 3,          // t = t XOR s
    MASKAND = 4,          // t = t AND s
    MASKOR = 5,           // t = t OR s
};

struct masktoalphainfo {
    const uint8_t *mask;
    int32_t maskx, masky;
    int32_t maskbytesperrow;
    uint8_t *alpha;
    int32_t alphax, alphay;
    int32_t alphabytesperrow;
    int32_t width, height;
    int32_t value;
};

// alpha = value wherever the mask bit is set; the other alpha bytes keep theirs.
void MaskToAlphaKernel(const masktoalphainfo *job);

// Every byte of the rectangle = value.
void FillAlphaKernel(uint8_t *pixels, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t bytesperrow, int32_t value);

// Every byte of rows whole rows (padding included): target = intensity * source / 255.
void ScaleAlphaKernel(const uint8_t *source, uint8_t *target, int32_t intensity, int32_t bytesperrow,
                      int32_t rows);

// Alpha-combine modes (s the source byte, t the target byte, v the job's value); 0 and modes above 9
// copy s into t everywhere.
enum : int32_t {
    ALPHACOMBINE_COPY = 0,
    ALPHACOMBINE_SET = 1,       // where s != 0: t = s
    ALPHACOMBINE_INVERT = 2,    // where s != 0: t = 255 - s
    ALPHACOMBINE_OPAQUE = 3,    // where s != 0: t = 255
    ALPHACOMBINE_SCALE = 4,     // where s != 0: t = v * s / 255
    ALPHACOMBINE_CUT = 5,       // where s != 0 and t != 0: t = 255 - s
    ALPHACOMBINE_VALUE = 6,     // where s != 0: t = v
    ALPHACOMBINE_BOTH = 7,      // everywhere: t = s where s != 0 and t != 0, else 0
    ALPHACOMBINE_FULL = 8,      // where s == 255: t = 255
    ALPHACOMBINE_COVERAGE = 9,  // where s != 0: 255 if s == 255, else min(255, (t(255-s) + 255s + 127) / 255)
};

struct alphacombineinfo {
    const uint8_t *source;
    int32_t sourcex, sourcey;
    uint8_t *target;
    int32_t targetx, targety;
    int32_t width, height;
    int32_t sourcebytesperrow, targetbytesperrow;
    int32_t mode;
    int32_t value;
};

void CombineAlphaKernel(const alphacombineinfo *job);

struct alphatomaskinfo {
    int32_t alphax, alphay;
    int32_t maskx, masky;
    int32_t width, height;
};

// Mask bits from alpha bytes, an alpha of 255 counting as a set source bit and any other value as a
// clear one: MASKVISIBLE and MASKVANILLACOPY copy it, MASKINVISIBLE copies its inverse, MASKXOR toggles
// where it is set, MASKAND clears where it is clear, MASKOR sets where it is set; other modes do nothing.
void AlphaToMaskKernel(const uint8_t *alpha, uint8_t *mask, int32_t alphabytesperrow, int32_t maskbytesperrow,
                       int32_t mode, const alphatomaskinfo *rect);

// Mask bits from mask bits by mask mode (see the enum); a NULL source acts as an all-set one. Other modes
// do nothing.
void CombineMaskKernel(const uint8_t *source, int32_t sourcex, int32_t sourcey, int32_t sourcebytesperrow,
                       uint8_t *target, int32_t targetx, int32_t targety, int32_t targetbytesperrow,
                       int32_t width, int32_t height, int32_t mode);

struct maskfillinfo {
    const uint8_t *mask;
    void *target;
    int32_t maskx, masky;
    int32_t targetx, targety;
    int32_t width, height;
    int32_t maskbytesperrow;
    int32_t targetrowlength;  // in pixels
    uint32_t colour;          // a pixel of the target's format
};

// target pixel (targetx + i, targety + j) = colour wherever mask bit (maskx + i, masky + j) is set.
void FillThroughMask32(const maskfillinfo *job);
void FillThroughMask16(const maskfillinfo *job);

// The clip region's mask has its pixel (0, 0) at the clip origin. For each pixel (i, j) the clip bit is
// read at (targetx - clipx + i, targety - clipy + j) and the output written at (sourcex + i, sourcey + j):
// with a source alpha plane, the output is an alpha plane holding the source alpha where the clip bit is
// set and 0 elsewhere; without one, a mask holding the clip bit ANDed with the source mask bit when there
// is a source mask. The whole output rectangle is written.
struct clipmaskinfo {
    const uint8_t *clipmask;
    uint8_t *output;
    const uint8_t *sourcemask;  // NULL: none
    int32_t clipx, clipy;
    int32_t sourcex, sourcey;
    int32_t targetx, targety;
    int32_t width, height;
    const uint8_t *sourcealpha;  // NULL: the output is a mask
    int32_t alphabytesperrow;    // of an alpha output
    int32_t maskbytesperrow;     // of a mask output and of the source mask
    int32_t clipmaskbytesperrow;
    int32_t sourcealphabytesperrow;
};

void ClipMaskKernel(const clipmaskinfo *job);

}  // namespace qv
