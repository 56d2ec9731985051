// The effect types: which step routine draws each, the sets of types the engine treats alike, reversal
// and the random choice.
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

// Types that need the whole display (gates, pushes, slides, cards, zooms, crushes, flip coins,
// turn-downs, PIXELZOOM2): only BGPic targets, or a layer standing in for a BGPic, run them.
bool IsDisplayOnlyType(int32_t type);
// Types whose routines redraw the whole rectangle in every step.
bool IsWholeImageType(int32_t type);
// Types that jump straight to a step when sought; the others replay from the start.
bool IsDirectlySeekableType(int32_t type);
// The type that hides what the given type shows (its own number when it has no partner).
int32_t ReversalPartner(int32_t type);
// Whether a type needs the outgoing picture, drawn straight or in a layer.
bool NeedsOldPicture(int32_t type, int32_t inlayer);

// A random type: drand48 draws until the type is neither 113 nor 140 nor 141 and, without
// displayonly, not a display-only type.
int32_t PickRandomEffectType(int32_t displayonly);

// The step and free routines of a type. ERR_WRONGUSAGE for a type outside 0..139 and for 113.
int32_t FindEffectRoutine(int32_t type, effectstepfunc *step, effectfreefunc *free);

}  // namespace qv
