// Moving bytes between blocks and the open files of the dos library.
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"
#include "system/streams/stream.h"

namespace qv {
namespace {

// No files are open until the dos library installs its lookup.
int NoOpenFile(const qvidinfo *id, memblockfileinfo *) {
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDFILE;
}

memblockfilefunc FileLookup = NoOpenFile;

int FindFileArg(vmstateinfo *vm, int n, memblockfileinfo *out) {
    qvidinfo id = GetObjectIDArg(vm, n);
    return FileLookup(&id, out);
}

// A block over a virtual string file may be the very file the stream works on: a write that grows the
// file moves its buffer, and a read would copy the buffer onto itself. Such blocks go through a copy.
// Returns where the transfer goes (NULL when the copy cannot be allocated).
uint8_t *StagingBuffer(const memblockinfo *block, int32_t offset, size_t count, uint8_t **scratch) {
    *scratch = nullptr;
    if (!block->virtualfile) return block->data + offset;
    *scratch = static_cast<uint8_t *>(AllocateMemory(count, 0));
    return *scratch;
}

// ReadMem (reading) and WriteMem: the file is looked up before the block for reading, after it for writing.
int TransferMem(vmstateinfo *vm, bool reading) {
    CheckArgs(vm, 3, 4, 0, 0);
    int32_t count = GetCountArg(vm, 3);
    if (count < 1) return 0;
    int32_t offset = GetOptionalCountArg(vm, 4, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    memblockfileinfo file{};
    memblockinfo *block;
    if (reading) {
        if (int code = FindFileArg(vm, 1, &file)) return code;
    }
    if (int code = GetMemBlockArg(vm, 2, &block)) return code;
    if (!reading) {
        if (int code = FindFileArg(vm, 1, &file)) return code;
    }
    if (reading && file.mode == MEMFILE_MODE_WRITE) return ERR_WRITEONLY;
    if (!reading && file.mode == MEMFILE_MODE_READ) return ERR_READONLY;
    if (int code = CheckMemRange(block, offset, count)) return code;
    if (reading) {
        if (int code = CheckWritable(block)) return code;
    }
    uint8_t *scratch;
    uint8_t *buffer = StagingBuffer(block, offset, static_cast<size_t>(count), &scratch);
    if (!buffer) return ERR_MEM;
    auto n = static_cast<uint32_t>(count);
    uint32_t done;
    if (reading) {
        done = file.unbuffered ? ReadStreamBytesUnbuffered(file.stream, buffer, n)
                               : ReadStreamBytes(file.stream, buffer, n);
    } else {
        if (scratch) std::memcpy(scratch, block->data + offset, n);
        done = file.unbuffered ? WriteStreamBytesUnbuffered(file.stream, buffer, n)
                               : WriteStreamBytes(file.stream, buffer, n);
    }
    int code = 0;
    if (scratch && reading) {
        // The block's bytes are looked up again after the stream had its turn.
        code = GetMemBlockArg(vm, 2, &block);
        if (code == 0) code = CheckMemRange(block, offset, done);
        if (code == 0) std::memcpy(block->data + offset, scratch, done);
    }
    FreeMemory(scratch);
    if (code) return code;
    if (done != n) return reading ? ERR_READ : ERR_WRITE;
    return 0;
}

}  // namespace

void SetMemBlockFileLookup(memblockfilefunc lookup) {
    FileLookup = lookup ? lookup : NoOpenFile;
}

int ReadMem(vmstateinfo *vm) {
    return TransferMem(vm, true);
}

int WriteMem(vmstateinfo *vm) {
    return TransferMem(vm, false);
}

}  // namespace qv
