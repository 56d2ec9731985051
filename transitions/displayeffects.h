// The step routines of the effects that move whole pictures across a whole display: push, slide and card,
// the gates and the turn-downs; each follows the engine's step protocol (transitions/steps.h).
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

// What push, card and turn-down share: one offset that moves by the step size (the effect's speed after
// phase 0). Phase 0: the state with the offset at step, the speed set to step and the total of steps over
// distance; 0 or ERR_MEM.
int32_t InitOffsetEffect(effectinfo *effect, int32_t step, int32_t distance);
// Phases 1 and 2: a seek places the offset at its step, a step lets the target layer take part in the
// composition. The offset.
int32_t *BeginOffsetStep(effectinfo *effect);

int32_t PushEffectStep(effectinfo *effect, int32_t *done);      // 78..81
int32_t SlideEffectStep(effectinfo *effect, int32_t *done);     // 101..104
int32_t CardEffectStep(effectinfo *effect, int32_t *done);      // 111, 112
int32_t GateEffectStep(effectinfo *effect, int32_t *done);      // 74..77
int32_t TurnDownEffectStep(effectinfo *effect, int32_t *done);  // 128..131

}  // namespace qv
