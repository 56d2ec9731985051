// The step and free routines of the image effect families (stretch and zoom, zoom in and out, strange
// push, flip coin, crush, crossfade, fade and blend, water and strudel, pixel zoom, dissolve); each follows
// the engine's step protocol (transitions/steps.h).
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

// The crossfade's watch on the layers under its target (from the bottom of the stack up to it): whether
// one that an asynchronous drawing object uses and that is shown overlaps the target's item, and how many
// shown ones overlap it, each with a record (zero-filled, then filled) when records is given.
struct overlapinfo;
int32_t HasAsyncDrawnLayerOverlap(const qvLayer *layer);
int32_t ListOverlappingLayers(const qvLayer *layer, overlapinfo *records);

}  // namespace qv
