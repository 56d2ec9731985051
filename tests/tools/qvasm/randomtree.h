// Random trees of the assembler: every field with odd values, any instruction words, nesting a few levels
// deep. For round-trip tests of the text and chunk forms.
#pragma once
#include <cstdint>
#include <random>

#include "tools/qvasm/asm.h"

namespace qv {

// The instruction word of a jump by offset with the given flag bits.
constexpr uint32_t Jmp(int32_t offset, uint32_t flags) {
    return 27u | static_cast<uint32_t>(offset + 8388607) << 6 | flags << 30;
}

// A function record of the tree at nesting level depth (1 = main); nested ones stop at level 4.
asmfunction RandomFunction(std::mt19937 &rng, int depth = 1);

}  // namespace qv
