// The water-ripple and swirl warps of transitions and brush distortions, with their tables. Each frame
// draws every target pixel from the source pixel at its displaced position (truncated and held inside the
// picture): through an alpha map that fades with the frame, blended with a second picture by the frame's
// level, or copied with its mask bit and alpha. Strides are in pixels, planes in bytes per row. The frame
// kernels allocate temporary copies; when that fails the frame is not drawn.
#pragma once
#include <cstdint>

namespace qv {

// Table size and step of the sine and cosine tables: 0 to 6.3 radians by 0.001.
inline constexpr int32_t kWarpTableSize = 6300;

// floor(sqrt(a)) for a >= 0, -1 for a < 0.
int32_t IntSqrt(int32_t a);

struct ripplejobinfo {
    const void *source;  // NULL: the frame reads a copy of the target
    const void *second;  // NULL: none
    void *target;
    int32_t sourcestride, secondstride, targetstride;
    int32_t *distances;  // width x height, rows packed: each pixel's integer distance from the centre
    double *sine;        // kWarpTableSize entries
    double wavelength;
    double amplitude;  // set by each numbered frame
    double amplitudefactor;
    int32_t frames;  // the frame of the strongest ripple
    int32_t width, height;
    int32_t format;
    int32_t fadeout;
    const uint8_t *alphamap;  // NULL: none
    int32_t alphamapstride;
    uint8_t *targetalpha;  // NULL: none
    int32_t targetalphabytesperrow;
    int32_t centrex, centrey;
    int32_t cursor;  // the distance entry RippleDisplace reads next
    double maxradius;
    int32_t displacedx, displacedy;  // outputs of RippleDisplace
    double phase;
    const uint8_t *sourcemask;  // NULL: a copy of the target mask, when there is one
    int32_t sourcemaskbytesperrow;
    uint8_t *targetmask;  // NULL: none
    int32_t targetmaskbytesperrow;
};

// The sine table (angles reached by adding 0.001 repeatedly) and every pixel's distance from the centre.
void InitRippleTables(ripplejobinfo *job);

// The displaced position of pixel (x, y), whose distance is the table entry at the cursor (which then
// advances): o = (maxradius - d) / maxradius x amplitude x sin(2 pi d / wavelength - phase), times
// wavelength / d when d is not 0; position (x + (x - cx) o, y + (y - cy) o).
void RippleDisplace(double phase, int32_t x, int32_t y, ripplejobinfo *job);

// Frame f sets the amplitude to (f < frames ? f : 2 frames - f) x amplitude factor, the phase to f and the
// level to f x 255 / (2 frames); frame -1 keeps the job's amplitude and phase and uses level 255. Every
// frame reads the distances from the start. A wavelength, maximum radius or frame count of 0 draws nothing.
void RipplePixels32(ripplejobinfo *job, int32_t frame);
void RipplePixels16(ripplejobinfo *job, int32_t frame);

struct swirljobinfo {
    const void *source;  // NULL: the frame reads a copy of the target
    const void *second;  // NULL: none
    void *target;
    int32_t sourcestride, secondstride, targetstride;
    double *sine, *cosine;  // kWarpTableSize entries each
    int32_t format;
    int32_t width, height;
    int32_t fadeout;
    const uint8_t *alphamap;  // NULL: none
    int32_t alphamapstride;
    uint8_t *targetalpha;  // NULL: none
    int32_t targetalphabytesperrow;
    const uint8_t *sourcemask;  // NULL: a copy of the target mask, when there is one
    int32_t sourcemaskbytesperrow;
    uint8_t *targetmask;  // NULL: none
    int32_t targetmaskbytesperrow;
};

void InitSwirlTables(swirljobinfo *job);

// Frame f (0-720; 360 the strongest) turns each pixel inside the circle about the centre by
// (f < 360 ? f : 720 - f) degrees x (1 - r / radius)^2, distances scaled to the longer side; the level is
// f x 255 / 720. Negative angles are computed directly instead of from the tables. A picture less than two
// pixels across draws nothing.
void SwirlPixels32(swirljobinfo *job, int32_t frame);
void SwirlPixels16(swirljobinfo *job, int32_t frame);

}  // namespace qv
