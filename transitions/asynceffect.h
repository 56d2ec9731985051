// An effect run with "async": an async-draw object (graphics/asyncdraw.h) whose user data is the effect;
// the script draws it frame by frame (one frame is one step), seeks it, finishes or cancels it.
#pragma once
#include <cstdint>

#include "graphics/asyncdraw.h"
#include "transitions/effect.h"

namespace qv {

// The object's routines: a frame is the next step (done set by the last); finish and free end the effect
// as FinishEffect and FreeEffect do; the messages answer the graphics library and follow the layer code.
int DrawAsyncEffectFrame(void *effect, int32_t *done);
void FinishAsyncEffect(void *effect, int32_t done);
void FreeAsyncEffect(void *effect, int32_t completed);
intptr_t HandleAsyncEffectMessage(int32_t message, void *argument, void *effect);

// Brings the effect's target item to the given step: directly for the types that can draw any step, else
// by replaying quietly from the start (force) or, at the current step, by rebuilding it from the source.
// An error (a step's) marks the effect failed: its next frame ends it.
int32_t SeekAsyncEffect(effectinfo *effect, int32_t step, int32_t force);

}  // namespace qv
