// Chunk files from the assembler's tree: the byte format the player loads (kernel/vm/undump.h), written the
// way the player writes it: little-endian, 8-byte size fields.
#pragma once
#include <string>

#include "tools/qvasm/asm.h"

namespace qv {

// The chunk of the main function: the 21-byte header, then the function records, nested ones depth first.
// Every field of the tree is written as it is, with two exceptions the format itself makes: a source equal
// to the enclosing function's (as it will be after loading) is written as none, and a constant whose tag is
// neither a number nor a string is written as its tag alone.
std::string WriteChunk(const asmfunction &main);

}  // namespace qv
