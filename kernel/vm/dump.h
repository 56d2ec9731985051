// Writing chunks: a script function as the byte format the chunk loader reads (kernel/vm/undump.h), for
// function dumps and serialised functions. The player writes little-endian with 8-byte size fields.
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

struct protoinfo;
struct stringinfo;

// Takes the next n bytes of the chunk; called once per field or array. Returns 0, or an error code (such as
// ERR_WRITE) that ends the dump.
using chunkwriterfunc = int (*)(vmstateinfo *vm, const void *bytes, size_t n, void *data);

// Writes the function at a stack index (as the stack interface counts them) as a chunk. 0, ERR_NOQVFUNC
// when the value is not a script function (a native one, or no function at all), or the first nonzero
// code the writer returned (nothing more is written after it).
int DumpFunction(vmstateinfo *vm, int index, chunkwriterfunc writer, void *data);

// The 21-byte header, then the record of p with no enclosing source. 0 or the writer's code.
int DumpChunk(vmstateinfo *vm, const protoinfo *p, chunkwriterfunc writer, void *data);

// The function record of p and, inside it, those of its nested functions; a source equal to enclosing is
// written as none. 0 or the writer's code.
int DumpFunctionRecord(vmstateinfo *vm, const protoinfo *p, const stringinfo *enclosing,
                       chunkwriterfunc writer, void *data);

}  // namespace qv
