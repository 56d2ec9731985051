// The bytecode verifier. Chunks are outside input and the interpreter uses register numbers, constant
// indices and jump targets without testing them, so every prototype is checked before it can run: no
// instruction may reach outside its frame, its constants or its nested prototypes. Run up to a given
// instruction, the same pass finds the instruction that last wrote a register, from which error messages
// name the variable involved.
#pragma once
#include <cstdint>

#include "kernel/vm/function.h"

namespace qv {

// The register argument of VerifyCode that asks for no writer.
inline constexpr int NO_REGISTER = 255;

// Checks instructions 0 .. lastpc - 1 and returns the instruction that last wrote reg before lastpc (the
// final instruction when none did, or with NO_REGISTER), as the code holds it (perhaps in a loaded form:
// PublicInstruction gives its operation); 0 when the code is invalid. Never raises.
uint32_t VerifyCode(const protoinfo *p, int lastpc, int reg);

// Nonzero when the whole prototype is valid. mainfunction: p is the main function of a chunk, which runs in
// a closure without upvalues.
int CheckCode(const protoinfo *p, int mainfunction);

// Rewrites the arithmetic and comparisons of a checked prototype into the loaded forms their operands allow
// (opcodes.h), which run without deciding per instruction where an operand lies.
void SpecialiseCode(protoinfo *p);

}  // namespace qv
