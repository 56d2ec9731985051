// The step and free routines of the image effect families (stretch and zoom, zoom in and out, strange
// push, flip coin, crush, crossfade, fade and blend, water and strudel, pixel zoom, dissolve, flow); each
// follows the engine's step protocol (transitions/steps.h).
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

int32_t StretchEffectStep(effectinfo *effect, int32_t *done);  // 55..69
void FreeStretchEffect(effectinfo *effect, int32_t completed);
int32_t ZoomInOutEffectStep(effectinfo *effect, int32_t *done);    // 118, 119
int32_t StrangePushEffectStep(effectinfo *effect, int32_t *done);  // 99, 100
void FreeStrangePushEffect(effectinfo *effect, int32_t completed);
int32_t CrushEffectStep(effectinfo *effect, int32_t *done);      // 120..123
int32_t FlipCoinEffectStep(effectinfo *effect, int32_t *done);   // 124..127
int32_t CrossfadeEffectStep(effectinfo *effect, int32_t *done);  // 115
void FreeCrossfadeEffect(effectinfo *effect, int32_t completed);
int32_t FadeEffectStep(effectinfo *effect, int32_t *done);  // 116, 117
void FreeFadeEffect(effectinfo *effect, int32_t completed);
int32_t WaterEffectStep(effectinfo *effect, int32_t *done);  // 134..137
void FreeWaterEffect(effectinfo *effect, int32_t completed);
int32_t StrudelEffectStep(effectinfo *effect, int32_t *done);  // 138
void FreeStrudelEffect(effectinfo *effect, int32_t completed);
int32_t PixelZoomEffectStep(effectinfo *effect, int32_t *done);  // 132, 133
void FreePixelZoomEffect(effectinfo *effect, int32_t completed);
int32_t DissolveEffectStep(effectinfo *effect, int32_t *done);  // 139
void FreeDissolveEffect(effectinfo *effect, int32_t completed);
int32_t RollEffectStep(effectinfo *effect, int32_t *done);  // 84..87
void FreeRollEffect(effectinfo *effect, int32_t completed);
int32_t ClockWipeEffectStep(effectinfo *effect, int32_t *done);  // 97
void FreeClockWipeEffect(effectinfo *effect, int32_t completed);
int32_t SunEffectStep(effectinfo *effect, int32_t *done);  // 114
void FreeSunEffect(effectinfo *effect, int32_t completed);
int32_t StarEffectStep(effectinfo *effect, int32_t *done);  // 98
void FreeStarEffect(effectinfo *effect, int32_t completed);

// For every pixel of width x height: target alpha = source alpha where the mask bit is set, else 0; with
// invert the other way round.
void ExpandMaskToAlpha(const bitmapinfo *mask, bitmapinfo *target, const bitmapinfo *source, int32_t width,
                       int32_t height, int32_t invert);
// The planes of the shape effects (clock wipe, sun, star): the display path's work bitmap, the 1-bit shape
// mask that grows step by step, and the shape's alpha plane for a new picture with alpha.
struct shapeplanesinfo {
    bitmapinfo *work, *mask, *alpha;
};
// The work bitmap (ERR_BITMAP) and the cleared mask (ERR_ALLOCMASK).
int32_t AllocShapePlanes(effectinfo *effect, shapeplanesinfo *planes);
// The cleared alpha plane when the new picture has alpha and the effect is not hiding (ERR_ALLOCALPHA).
int32_t AllocShapeAlpha(effectinfo *effect, shapeplanesinfo *planes);
void FreeShapePlanes(shapeplanesinfo *planes);
// A seek's start: a hiding item gets the new picture back; unless relaid out, the item is cleared
// (opaque when hiding) and the mask and alpha plane emptied.
void ResetShapeItem(effectinfo *effect, shapeplanesinfo *planes);
// Shows the mask: hiding on a layer clears it out of the item; otherwise the new picture is drawn through
// it (restricted to the picture's own mask or alpha) over the area part (left, top, width x height). With
// present, the step is presented by the common rule.
void ShowShapeMask(effectinfo *effect, shapeplanesinfo *planes, int32_t left, int32_t top, int32_t width,
                   int32_t height, int32_t layerflags, bool present);
int32_t FlowEffectStep(effectinfo *effect, int32_t *done);  // 70..73
void FreeFlowEffect(effectinfo *effect, int32_t completed);
int32_t ScrollEffectStep(effectinfo *effect, int32_t *done);  // 47..54
void FreeScrollEffect(effectinfo *effect, int32_t completed);
void FollowScrollLayer(effectinfo *effect);  // after effect->layer changed to a new record

// The crossfade's watch on the layers under its target (from the bottom of the stack up to it): whether
// one that an asynchronous drawing object uses and that is shown overlaps the target's item, and how many
// shown ones overlap it, each with a record (zero-filled, then filled) when records is given.
struct overlapinfo;
int32_t HasAsyncDrawnLayerOverlap(const qvLayer *layer);
int32_t ListOverlappingLayers(const qvLayer *layer, overlapinfo *records);

}  // namespace qv
