// Alpha blending loops: copying a rectangle onto another through the source's 8-bit alpha plane (the
// composite handlers), and painting a colour or texture through an 8-bit alpha plane (the alpha-channel
// fills). The caller has clipped the rectangle and locked the buffers; these kernels never clip, allocate
// or fail. A width or height of 0 or less changes nothing.
//
// Pixels are 16-bit (formats 0-7, blended as RGB565 with each channel widened to 8 bits without bit
// replication and cut back to its top bits) or 32-bit (formats 10-13, blended per colour byte). A
// blended 32-bit pixel gets alpha byte 0: transparency lives in the separate planes.
//
// Shift blend, per 8-bit channel with alpha a of 1-254: result = d + floor(a * (s - d) / 256). Alpha 0
// leaves the target, alpha 255 stores the source pixel unchanged, alpha byte included.
#pragma once
#include <cstdint>

namespace qv {

// Pixel (x + i, y + j) of the rectangle is read at (sourcex + i, sourcey + j), its alpha at
// (sourcealphax + i, sourcealphay + j), and written at (targetx + i, targety + j); the target alpha plane
// (mode 2 only) is read at the target position and never written. Row lengths count pixels.
struct alphacompositeinfo {
    const void *source;
    int32_t sourcex, sourcey;
    int32_t sourcealphax, sourcealphay;
    int32_t sourcerowlength;
    void *target;
    int32_t targetx, targety;
    int32_t targetrowlength;
    int32_t width, height;
    const uint8_t *sourcealpha;
    const uint8_t *targetalpha;
    int32_t sourcealphabytesperrow, targetalphabytesperrow;
    int32_t pixelformat;  // of both buffers
};

// Composite modes: the index into the handler tables.
enum : int32_t { COMPOSITE_BLEND = 0, COMPOSITE_COPY = 1, COMPOSITE_OVER = 2, COMPOSITE_MODES = 3 };

using compositerowhandler = void (*)(const alphacompositeinfo *job);

// Mode 0: shift blend by the source alpha.
void CompositeBlend16(const alphacompositeinfo *job);
void CompositeBlend32(const alphacompositeinfo *job);
// Mode 1: the source pixel wherever its alpha is not 0.
void CompositeCopy16(const alphacompositeinfo *job);
void CompositeCopy32(const alphacompositeinfo *job);
// Mode 2: onto a target with an alpha plane t of its own. For source alpha a of 1-254:
// w = (t * (255 - a) + 127) / 255, A = min(255, (255 * a + t * (255 - a) + 127) / 255),
// each channel = min(255, (s * a + d * w + 127) / A).
void CompositeBlendOver16(const alphacompositeinfo *job);
void CompositeBlendOver32(const alphacompositeinfo *job);

// Indexed by composite mode; chosen by the bytes per pixel of the source (2 or 4). There is nothing for
// other pixel sizes or modes.
extern const compositerowhandler CompositeRowHandlers16[COMPOSITE_MODES];
extern const compositerowhandler CompositeRowHandlers32[COMPOSITE_MODES];

// Alpha-channel fill modes.
enum : int32_t {
    ALPHAFILL_STENCIL = 0,  // the paint value wherever the alpha is not 0
    ALPHAFILL_BLEND = 1,    // shift blend by the alpha
    // Blend and merge into the target alpha plane t, with intensity I. Where t is 0 the pixel becomes the
    // paint value and t = I * v / 255; elsewhere the pixel is shift-blended, also for v = 255, and
    // t = I * (t + floor((v - t) * v / 256)) / 255.
    ALPHAFILL_MERGE = 2,
    // Blend as ALPHAFILL_BLEND and write t = I * v / 255 wherever v is not 0.
    ALPHAFILL_WRITE = 3,
};

// The alpha plane and the texture are read at (alphax + i, alphay + j), the target and its alpha plane
// at (targetx + i, targety + j). The paint value is the texture pixel when there is a texture, else the
// colour; both are in the target's pixel format.
struct alphachannelinfo {
    int32_t alphax, alphay;
    void *target;
    int32_t targetx, targety;
    int32_t targetrowlength;
    int32_t width, height;
    const uint8_t *alpha;
    uint8_t *targetalpha;  // needed by ALPHAFILL_MERGE and ALPHAFILL_WRITE
    int32_t alphabytesperrow, targetalphabytesperrow;
    int32_t pixelformat;
    uint32_t colour;  // a pixel of the target format
    int32_t mode;     // ALPHAFILL_*; other modes change nothing
    int32_t intensity;
    const void *texture;  // NULL: paint the colour
    int32_t texturerowlength;
};

// Chosen by the target's bytes per pixel (2 or 4).
void AlphaChannelFill16(const alphachannelinfo *job);
void AlphaChannelFill32(const alphachannelinfo *job);

}  // namespace qv
