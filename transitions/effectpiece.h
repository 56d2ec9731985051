// What the image effect families share beyond the engine's step protocol: the piece blit that shows the
// old picture under the new one's transparent parts, filling a rectangle of the effect, drawing a whole
// scaled picture at a place of the area by either output path, and the end of a step.
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

// Draws the piece (sx, sy, w x h) of source at display position (dx, dy). Into the target layer's item
// (at dx - x, dy - y) with layerflags; on the display over the old picture's piece at (sx, sy), through
// mask or alpha, composed in work (at least w x h) and shown with the effect's blit flags. output NULL:
// the current display.
void BlitEffectPiece(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *output, int32_t dx, int32_t dy,
                     int32_t w, int32_t h, int32_t sourcewidth, int32_t sourceheight, int32_t outputwidth,
                     int32_t outputheight, int32_t blitflags, int32_t layerflags, bitmapinfo *oldpicture,
                     bitmapinfo *mask, bitmapinfo *work, bitmapinfo *alpha, effectinfo *effect);

// Live layers ("bgpicemu"): brings the old (FXREFRESH_OLD) and new (FXREFRESH_NEW) pictures up to date.
// The bits rebuilt.
int32_t RefreshLivePictures(effectinfo *effect, int32_t bits);

// Makes the target layer take part in the composition from this step on.
void RevealEffectLayer(effectinfo *effect);
// BlitEffectRect's "do not present" for a seek, a replay and drawing through the display buffer.
int32_t EffectLayerFlags(const effectinfo *effect);
// Draws a whole picture of w x h (mask and alpha may be NULL) at area position (ax, ay): into the item
// with EffectLayerFlags, else onto the display with the effect's blit flags and the output's clip region.
void DrawEffectPicture(effectinfo *effect, bitmapinfo *picture, bitmapinfo *mask, bitmapinfo *alpha,
                       int32_t ax, int32_t ay, int32_t w, int32_t h);
// Draws the rectangle (sx, sy, w x h) of an opaque picture of sourcewidth x sourceheight at (dx, dy) of the
// target's origin (the effects that move whole displays add no effect position): into the item with
// layerflags, else onto the target with the effect's blit flags and the output's clip region. Both clip
// what runs past an edge.
void DrawEffectPictureRect(effectinfo *effect, bitmapinfo *picture, int32_t sx, int32_t sy,
                           int32_t sourcewidth, int32_t sourceheight, int32_t dx, int32_t dy, int32_t w,
                           int32_t h, int32_t layerflags);
// Ends a phase-1 step: presents it (the whole item when wholeitem and the effect draws in a layer, else
// by the common rule) unless quiet, and counts it.
void EndImageEffectStep(effectinfo *effect, bool wholeitem);
// Presents the target item whole.
void PresentEffectItem(effectinfo *effect);

// A picture scaled for one step; FreeScaledPicture frees what exists.
struct scaledpictureinfo {
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
};
// Scales the rectangle (sx, sy, w x h) of the triple to tw x th by nearest neighbour. A size below 1
// makes nothing. 0 or the scaler's error.
int32_t ScaleEffectPicture(bitmapinfo *picture, bitmapinfo *mask, bitmapinfo *alpha, int32_t sx, int32_t sy,
                           int32_t w, int32_t h, int32_t tw, int32_t th, scaledpictureinfo *out);
void FreeScaledPicture(scaledpictureinfo *scaled);

// Scales the whole picture (of the effect's size, pixels only) to w x h and draws it at area (x, y) as
// DrawEffectPicture does; nothing for an empty size. 0 or the scaler's error.
int32_t DrawScaledEffectPicture(effectinfo *effect, bitmapinfo *picture, int32_t x, int32_t y, int32_t w,
                                int32_t h);

// value + step, held at the 32-bit limits: a huge speed ends an effect instead of wrapping its position.
int32_t AdvanceEffectPosition(int32_t value, int32_t step);
// step x size of a seek, held at the 32-bit limits.
int32_t EffectSeekOffset(int32_t step, int32_t size);

}  // namespace qv
