// Chunk files and the assembler's tree: the byte format the player loads (kernel/vm/undump.h), written the
// way the player writes it (little-endian, 8-byte size fields) and read back for disassembly.
#pragma once
#include <string>

#include "tools/qvasm/asm.h"

namespace qv {

// The chunk of the main function: the 21-byte header, then the function records, nested ones depth first.
// Every field of the tree is written as it is, with two exceptions the format itself makes: a source equal
// to the enclosing function's (as it will be after loading) is written as none, and a constant whose tag is
// neither a number nor a string is written as its tag alone.
std::string WriteChunk(const asmfunction &main);

// Reads chunk bytes of either byte order and size-field width into the tree of the main function. The
// header must pass the loader's checks; the records are taken as they are wherever the tree can hold them,
// verified or not, so WriteChunk of the tree gives back a chunk in the player's own layout: the same bytes
// for every chunk the player writes. What the tree cannot keep is dropped: the byte that ends each string,
// a nested function's source repeated though equal to its parent's, and bytes after the main function.
// Returns 0, or the loader's code for the fault (ERR_BADSIGNATURE, ERR_VMMISMATCH, ERR_UNKNUMFMT,
// ERR_UNEXPECTEDEOF, ERR_BADINTEGER for a negative count, ERR_BADCONSTANT, ERR_BADBYTECODE for functions
// nested deeper than ASM_MAXNESTING) with err's message naming the byte offset (err.line 0).
int ReadChunk(std::string_view bytes, asmfunction &main, asmerror &err);

}  // namespace qv
