// The step protocol's shared routines: step sizes and counts, drawing one piece of the new picture,
// presenting a finished step, and the small blits the effect families share. The families' step routines
// are declared at the end.
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

// size / divisor for NORMALSPEED (-1), FASTSPEED (-2), SLOWSPEED (-3), else the speed itself; at least 1.
int32_t GetEffectStepSize(int32_t speed, int32_t size, int32_t normal, int32_t fast, int32_t slow);
// normal, fast or slow for NORMALSPEED (-1), FASTSPEED (-2), SLOWSPEED (-3), else the speed itself kept
// between 1 and most: the step of types whose named speeds are fixed distances.
int32_t GetNamedSpeedStep(int32_t speed, int32_t normal, int32_t fast, int32_t slow, int32_t most);
// 1 for a distance of 0 or less; else distance / step, one more for a remainder, one more unless exact.
int32_t GetEffectStepCount(int32_t distance, int32_t step, int32_t exact);

// Draws the piece (sx, sy, w, h) of the new picture, cut to the effect rectangle, at the same place of the
// effect rectangle and shows it at once (while it is still in the cache: cheaper than one merged presentation
// at the step's end).
void DrawEffectPiece(effectinfo *effect, int32_t sx, int32_t sy, int32_t w, int32_t h);
// Presents a finished step (after all its pieces) unless the effect is quiet.
void PresentEffectStepEnd(effectinfo *effect);
// The end of a step: presents it (PresentEffectStepEnd) and counts it.
void CompleteEffectStep(effectinfo *effect);
// The last step: a position at or past end becomes end, and done is set; that step still draws.
void ClampEffectPosition(int32_t *position, int32_t end, int32_t *done);
// The start of a step: resets *position to start when no step is done yet (replays after a seek), and
// lets the target layer take part in the composition again.
void BeginEffectStep(effectinfo *effect, int32_t *position, int32_t start);

// A BlitBitMap clipped against both bitmaps: a negative source position shortens the piece and moves it
// right (or down) in the target, a negative target position skips the part of the source left of it.
void BlitEffectClipped(bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target, int32_t dx, int32_t dy,
                       int32_t w, int32_t h, int32_t sourcewidth, int32_t sourceheight, int32_t targetwidth,
                       int32_t targetheight);
// Fills an alpha plane of w x h from the source mask (255 where set), else the source alpha, else 255.
void InitEffectAlpha(bitmapinfo *alpha, bitmapinfo *mask, bitmapinfo *sourcealpha, int32_t w, int32_t h);

// Fills the rectangle (x, y, w, h) of the effect with an RGB colour: in the layer's item (shown at once
// unless flags has FXBLIT_NOPRESENT), else at the effect's position in the composition buffer of a scaled
// display, the background buffer with "use display buffer", the target bitmap or the display itself.
void FillEffectRect(effectinfo *effect, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                    int32_t flags);
// What the display shows under the rectangle (x, y, width, height), without sprites, into bitmap at the
// offset by which the rectangle lies outside the output; the rest of bitmap is left alone. A target layer
// whose type is LAYER_NOOBJECT or that is hidden is left out. 0, or ERR_BITMAP with bitmap untouched.
int32_t SnapshotDisplayArea(effectinfo *effect, bitmapinfo *bitmap, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// With a layer standing in for a BGPic ("bgpicemu"): rebuilds the pictures whose layers changed since the
// last call; which and the result: FXREFRESH_OLD, FXREFRESH_NEW.
enum : int32_t { FXREFRESH_OLD = 1, FXREFRESH_NEW = 2 };
int32_t RefreshEffectPictures(effectinfo *effect, int32_t which);
// Composes the emulated BGPic with its layers into the effect's new picture.
void ComposeEmulatedBGPic(effectinfo *effect);

// Allocates the routine's zeroed state block of size bytes into the effect. 0 or ERR_MEM.
int32_t AllocEffectState(effectinfo *effect, size_t size);

// ---- Step routines of the families ----
int32_t StripesEffectStep(effectinfo *effect, int32_t *done);    // 0..13
int32_t BlindsEffectStep(effectinfo *effect, int32_t *done);     // 14..23
int32_t BarsEffectStep(effectinfo *effect, int32_t *done);       // 28
int32_t QuartersEffectStep(effectinfo *effect, int32_t *done);   // 29
int32_t CurtainsEffectStep(effectinfo *effect, int32_t *done);   // 24..27
int32_t RevealEffectStep(effectinfo *effect, int32_t *done);     // 30..33
int32_t LinesEffectStep(effectinfo *effect, int32_t *done);      // 34..37
int32_t ZoomRectsEffectStep(effectinfo *effect, int32_t *done);  // 38..46, 88..96

}  // namespace qv
