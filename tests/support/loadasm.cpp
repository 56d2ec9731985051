/*
 * Assembles text into chunk bytes held in a string, then has the VM's chunk loader read them back,
 * either straight from memory or through a callback that hands them out in pieces.
 */
#include "tests/support/loadasm.h"

#include <algorithm>

#include "kernel/errorcodes.h"
#include "kernel/vm/undump.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace qv {

namespace {

struct blockreaderinfo {
    std::string_view rest;
    size_t blocksize;
};

// With 10 bytes and a blocksize of 4, successive calls give 4, 4 and 2 bytes, then a size of 0.
const char *ReadBlock(vmstateinfo *, void *data, size_t *size) {
    auto *r = static_cast<blockreaderinfo *>(data);
    *size = std::min(r->rest.size(), r->blocksize);
    // Taken before remove_prefix moves the view past this block.
    const char *block = r->rest.data();
    r->rest.remove_prefix(*size);
    return block;
}

}  // namespace

int AssembleChunk(std::string_view text, std::string &chunk, std::string *message) {
    asmfunction main;
    asmerror err;
    if (int code = ParseAsm(text, main, err); code != 0) {
        if (message) *message = "line " + std::to_string(err.line) + ": " + err.message;
        return code;
    }
    chunk = WriteChunk(main);
    return 0;
}

int LoadChunkBytes(vmstateinfo *vm, std::string_view chunk, const char *name, size_t blocksize) {
    chunkreaderinfo z;
    // Holds only a view of chunk, and the reader gets its address, so both must last until
    // LoadProtected returns.
    blockreaderinfo blocks = {chunk, blocksize};
    if (blocksize == 0) {
        InitMemoryReader(&z, chunk.data(), chunk.size(), name);
    } else {
        InitReader(&z, ReadBlock, &blocks, name);
    }
    return LoadProtected(vm, &z, 1);
}

int LoadAsm(vmstateinfo *vm, std::string_view text, std::string *message, const char *name) {
    std::string chunk;
    if (int code = AssembleChunk(text, chunk, message); code != 0) return code;
    int code = LoadChunkBytes(vm, chunk, name);
    if (code != 0 && message) *message = "the chunk loader failed with error " + std::to_string(code);
    return code;
}

}  // namespace qv
