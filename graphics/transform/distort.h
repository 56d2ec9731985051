// The distortion engine: a new, distorted copy of a bitmap triple (pixels with an optional mask or alpha
// plane) made by reverse mapping. Every output pixel asks the kind's mapping which source position lands on
// it and samples the source there, at the nearest pixel or, when smoothing, with an elliptical weighted
// average (EWA) whose ellipse follows the mapping's local derivatives, falling back to bilinear sampling
// where the ellipse is too small or too large. Setup (coefficients, output size and offset) and rendering
// are separate steps; DistortBitmaps drives both and owns the new objects.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

// Distortion kinds.
enum : int32_t { DISTORT_PERSPECTIVE = 4, DISTORT_ARC = 9, DISTORT_POLAR = 10, DISTORT_BARREL = 12 };

// At most this many numbers reach the engine.
inline constexpr int32_t kMaxDistortArgs = 16;

// A locked picture as the engine addresses it.
struct distortimageinfo {
    int32_t width, height;
    void *pixels;
    int32_t bytesperrow;
    int32_t pixelformat;  // 0-13
    int32_t xoffset, yoffset;
};

struct distortjobinfo {
    int32_t kind;
    int32_t argcount;
    const double *args;
    distortimageinfo source;  // offsets 0
    distortimageinfo output;  // width, height and offsets as set up
    double *coefficients;     // owned: set up by SetupDistortion, freed by FreeDistortion
    int32_t outwidth, outheight;
    int32_t outx, outy;
    int32_t smooth;
    int32_t error;              // 0 or an ERR_ code
    const uint8_t *sourcemask;  // NULL: none
    int32_t sourcemaskbytesperrow;
    const uint8_t *sourcealpha;  // NULL: none
    int32_t sourcealphabytesperrow;
    uint8_t *targetmask;  // NULL: none
    int32_t targetmaskbytesperrow;
    uint8_t *targetalpha;  // NULL: none
    int32_t targetalphabytesperrow;
    int32_t sourcebytesperpixel, targetbytesperpixel;
};

// A distorted copy of the width x height triple (mask and alpha may be NULL). On success the new pixel
// bitmap and one zero-filled companion plane are handed out with the output size: a mask when the source
// has one, or has neither plane and smooth is 0; otherwise an alpha plane. The other out-plane is NULL.
// 0, ERR_WRONGUSAGE (refused arguments, an unsolvable system, an output that is not finite or too large),
// ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA or ERR_LOCKBMAP; on an error nothing new is left and
// the source is unchanged.
int32_t DistortBitmaps(bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, int32_t width, int32_t height,
                       int32_t kind, int32_t argcount, const double *args, int32_t smooth,
                       bitmapinfo **outbitmap, bitmapinfo **outmask, bitmapinfo **outalpha, int32_t *outwidth,
                       int32_t *outheight);

// Reads kind, argcount, args, smooth and the source size; sets the coefficients, the output size and
// offsets, or job->error. The output fits the bitmap limits: its size and both offsets and their sums
// with the size are 32-bit integers.
void SetupDistortion(distortjobinfo *job);
// Fills the output (pixels and the target plane) of a set-up job; ERR_MEM in job->error when the filter
// cannot be allocated.
void RenderDistortion(distortjobinfo *job);
// Frees the coefficients; the job can be set up again.
void FreeDistortion(distortjobinfo *job);

// The kind's reverse mapping of the output point (x, y): the source position (u, v) and, when jacobian is
// not NULL, du/dx, du/dy, dv/dx, dv/dy. 0 when the point has no source (beyond a perspective's horizon).
int32_t MapDistortPoint(const distortjobinfo *job, double x, double y, double *u, double *v,
                        double *jacobian);

}  // namespace qv
