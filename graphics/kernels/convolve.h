// Neighbourhood filters on a locked pixel buffer, in place: gaussian blur (separable), emboss, sharpen and
// edge detection by square kernels, and oil paint. Each reads from an edge-padded copy, so that a border
// pixel's neighbourhood repeats the border. These kernels allocate their scratch copies; when memory runs
// out the part concerned is left unchanged. Nothing is reported.
//
// Channels: 32-bit pixels in their format's order (codes other than 11-13 as format 10), written back with
// the fourth byte 0; 16-bit pixels through RGB565 (codes other than 0-7 as format 4). Results are clamped
// to 0-255 and truncated toward zero.
#pragma once
#include <cstdint>

namespace qv {

enum : int32_t {
    CONVOLVE_BLUR = 'b',
    CONVOLVE_EMBOSS = 'e',
    CONVOLVE_SHARPEN = 's',
    CONVOLVE_EDGE = 'g',
};

struct convolutioninfo {
    void *pixels;  // NULL: only the alpha plane is filtered
    int32_t width, height;
    int32_t rowlength;  // pixels
    int32_t format;
    int32_t bytesperpixel;   // 2 or 4; other sizes leave the pixels alone
    uint8_t *alpha;          // NULL: none
    int32_t alpharowlength;  // bytes
    double radius;           // 0: sigma decides the size
    double sigma;
    int32_t kind;  // a CONVOLVE_ letter; other kinds do nothing
};

struct oilpaintinfo {
    void *pixels;
    int32_t width, height;
    int32_t rowlength;  // pixels
    int32_t format;
    double radius;
};

// Blur: nothing when |sigma| <= 1e-10, else a one-dimensional gaussian of GaussianKernelSize taps, made
// of three sub-samples per tap, across and then down. Emboss and sharpen: a GaussianKernelSize2D square
// (sigma near 0 counts as 1); edge: GaussianKernelSize(radius, 0.5). Square kernels need an odd width no
// larger than the picture.
void BlurPixels(const convolutioninfo *job);

// Each pixel becomes, unchanged, the first pixel of its window's most common brightness
// (0.299 R + 0.587 G + 0.114 B), the window GaussianKernelSize2D(radius, 0.5) wide.
void OilPaintPixels32(const oilpaintinfo *job);
void OilPaintPixels16(const oilpaintinfo *job);

// 2 ceil(radius) + 1 for a radius above 0. Otherwise the widest odd width from 3 whose edge tap still
// carries at least 1/255 of the total: sigma 0.5 gives 3, 1 gives 7, 2 gives 11, 3 gives 15. Sigma within
// 1e-10 of 0, or not finite, gives 1. Widths stop growing at kMaxKernelWidth.
int32_t GaussianKernelSize(double radius, double sigma);
// The same from a two-dimensional gaussian; a sigma within 1e-10 of 0 or not finite gives 3.
int32_t GaussianKernelSize2D(double radius, double sigma);

inline constexpr int32_t kMaxKernelWidth = 65535;

// Padded copy for a kernel width n: height + n rows of width + n elements, row i holding source row
// clamp(i - n / 2, 0, height - 1) and column j source column clamp(j - n / 2, 0, width - 1). Rows are
// *stride elements apart: (width + n) rounded down to a multiple of 4, plus 4, for pixels; rounded up to a
// multiple of 4 for alpha bytes (whose row length is in bytes). Into target when given (it must hold
// stride x (height + n) elements), else into new memory from AllocateMemory; NULL when that fails.
uint32_t *PadPixels32(const uint32_t *source, int32_t width, int32_t height, int32_t rowlength, int32_t n,
                      uint32_t *target, int32_t *stride);
uint16_t *PadPixels16(const uint16_t *source, int32_t width, int32_t height, int32_t rowlength, int32_t n,
                      uint16_t *target, int32_t *stride);
uint8_t *PadAlphaPlane(const uint8_t *source, int32_t width, int32_t height, int32_t rowlength, int32_t n,
                       uint8_t *target, int32_t *stride);

}  // namespace qv
