// Random trees of the assembler: every field with odd values, any instruction words, nesting a few levels
// deep. For round-trip tests of the text and chunk forms.
#pragma once
#include <random>

#include "tools/qvasm/asm.h"

namespace qv {

// A function record of the tree at nesting level depth (1 = main); nested ones stop at level 4.
asmfunction RandomFunction(std::mt19937 &rng, int depth = 1);

}  // namespace qv
