// Chunks are outside input: whatever the bytes, the loader either builds prototypes or fails with a chunk
// error code, without reading outside the data, leaking, or allocating much more than the data backs.
// Each input is loaded twice: as one block of known size, and in small blocks of unknown size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "kernel/errorcodes.h"
#include "kernel/vm/state.h"
#include "kernel/vm/undump.h"

namespace {

struct blocksinfo {
    const uint8_t *data;
    size_t size;
};

const char *NextBlock(qv::vmstateinfo *, void *data, size_t *size) {
    auto *b = static_cast<blocksinfo *>(data);
    *size = std::min<size_t>(b->size, 7);
    const char *block = reinterpret_cast<const char *>(b->data);
    b->data += *size;
    b->size -= *size;
    return block;
}

void Check(qv::vmstateinfo *vm, qv::chunkreaderinfo *z) {
    qv::vmvalueinfo *top = vm->top;
    int code = qv::LoadProtected(vm, z, 1);
    bool known =
        code == 0 || code == qv::ERR_MEM || (code >= qv::ERR_UNEXPECTEDEOF && code <= qv::ERR_UNKNUMFMT);
    if (!known || vm->top != top + (code == 0 ? 1 : 0)) abort();
    vm->top = top;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qv::vmstateinfo *vm = qv::OpenVm();
    if (vm == nullptr) return 0;
    qv::chunkreaderinfo z;
    qv::InitMemoryReader(&z, data, size, "=fuzz");
    Check(vm, &z);
    blocksinfo blocks = {data, size};
    qv::InitReader(&z, NextBlock, &blocks, "=fuzz");
    Check(vm, &z);
    qv::CloseVm(vm);
    return 0;
}
