// The step routines of the tile and area families (puzzle, diagonal and up-and-down; split, quad-rectangle
// and swiss; spiral); each follows the engine's step protocol (transitions/steps.h).
#pragma once
#include <cstdint>

#include "transitions/effect.h"

namespace qv {

int32_t PuzzleEffectStep(effectinfo *effect, int32_t *done);  // 82
void FreePuzzleEffect(effectinfo *effect, int32_t completed);
int32_t DiagonalEffectStep(effectinfo *effect, int32_t *done);   // 83
int32_t UpAndDownEffectStep(effectinfo *effect, int32_t *done);  // 110
int32_t SplitEffectStep(effectinfo *effect, int32_t *done);      // 108, 109
int32_t QuadRectEffectStep(effectinfo *effect, int32_t *done);   // 107
int32_t SwissEffectStep(effectinfo *effect, int32_t *done);      // 106
int32_t SpiralEffectStep(effectinfo *effect, int32_t *done);     // 105

// A piece whose origin lies left of or above the rectangle draws nothing, in a layer as on the display
// (the display's blit refuses a negative source position).
void DrawTilePiece(effectinfo *effect, int32_t x, int32_t y, int32_t w, int32_t h);

// The tile order of the puzzle: for each i in turn, f = n * drand48() (whole part); the entry takes f when
// still free, else the nearest free number below f, else the nearest free number above it. order holds n
// entries; scratch 2 * (n + 1). Linear in n.
void ShufflePuzzleOrder(int32_t *order, int32_t n, int32_t *scratch);

}  // namespace qv
