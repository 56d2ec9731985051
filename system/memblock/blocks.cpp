// The block list: allocating blocks over own, foreign and virtual-file memory, finding and freeing them.
#include <cstring>

#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"
#include "system/os/chunkname.h"

namespace qv {

// Keeps the memory blocks that scripts address by number or handle, linked in MemBlockList. A
// block's bytes are its own allocation, a pointer from outside or the data of a virtual file, and
// foreign marks the last two. The allocating commands read their arguments, free a block that
// holds the wanted number, add a record and return a handle if the id was automatic. Access goes
// through FindMemBlock, which refreshes a virtual-file block first, so data and size should be
// taken from the block after each lookup and not kept between commands.
memblockinfo *MemBlockList = nullptr;

namespace {

// The caller must have unlinked the block, or the list would lead to a freed record.
void FreeBlock(vmstateinfo *vm, memblockinfo *block) {
    if (!block->foreign) FreeMemory(block->data);
    FreeMemory(block->virtualname);
    FreeObjectDataList(vm, block->header.data);
    FreeMemory(block);
}

memblockinfo *AddMemBlock(const qvidinfo *id) {
    auto *block = static_cast<memblockinfo *>(AllocateMemory(sizeof(memblockinfo), 1));
    if (!block) return nullptr;
    block->header.type = OBJECT_MEMORY;
    // An automatic id is number 0 with the record's own address as handle, which is unique as long
    // as the block lives.
    block->header.id = id ? *id : qvidinfo{0, block};
    LinkIndexedObject(ObjectListKey(&MemBlockList), block);
    return block;
}

memblockinfo *FindBlockRecord(const qvidinfo *id) {
    return FindObjectInList(&MemBlockList, OBJECT_MEMORY, id);
}

void FreeMemBlockIfAny(vmstateinfo *vm, const qvidinfo *id) {
    if (memblockinfo *block = FindBlockRecord(id)) {
        UnlinkIndexedObject(ObjectListKey(&MemBlockList), block);
        FreeBlock(vm, block);
    }
}

int BlockNotFound(const qvidinfo *id) {
    // An id with a handle has no useful number to report, so only the numbered case stores one for
    // the error.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDMEMBLK;
}

// Takes the data and length of the file behind a virtual-file block afresh.
int FollowVirtualFile(memblockinfo *block) {
    // The name is parsed again on each access because the file may have been undefined since; a
    // name that now leads to another record is refused as well.
    memfileinfo *file = nullptr;
    if (!ParseChunkFileName(block->virtualname, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
                            &file) ||
        file != block->virtualfile)
        return ERR_WRONGUSAGE;
    // An empty file must not become size 0, since that means an unknown size and would switch off
    // the range checks.
    if (file->length <= 0 || !file->data) return ERR_MEMRANGE;
    block->data = file->data;
    // Sizes are 32-bit, so only the first 2147483647 bytes of a longer file can be reached.
    block->size = file->length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(file->length);
    block->readonly = file->writable ? 0 : 1;
    return 0;
}

// Reads the id argument and frees a block that has the number already. NULL for Nil, which asks for an
// automatic id, else id.
const qvidinfo *TakeNewID(vmstateinfo *vm, int n, qvidinfo *id) {
    int isnil;
    *id = {GetOptIntArg(vm, n, &isnil), nullptr};
    if (isnil) return nullptr;
    // The old block is gone from here on, even if the command fails later. Callers therefore read
    // their other arguments first, so that a wrong argument type does not cost the script its
    // block.
    FreeMemBlockIfAny(vm, id);
    return id;
}

int PushNewID(vmstateinfo *vm, const memblockinfo *block) {
    // A block with a number chosen by the script returns nothing, as the script knows the number
    // already.
    if (block->header.id.handle == nullptr) return 0;
    return PushObjectID(vm, &block->header.id);
}

}  // namespace

int FindMemBlock(const qvidinfo *id, memblockinfo **out) {
    memblockinfo *block = FindBlockRecord(id);
    if (!block) return BlockNotFound(id);
    if (block->virtualfile) {
        if (int code = FollowVirtualFile(block)) return code;
    }
    *out = block;
    return 0;
}

void FreeAllMemBlocks(vmstateinfo *vm) {
    RemoveAttributeAnswer(OBJECT_MEMORY);
    while (memblockinfo *block = MemBlockList) {
        // Unlinking moves the list head on, which is what lets the loop end.
        UnlinkIndexedObject(ObjectListKey(&MemBlockList), block);
        FreeBlock(vm, block);
    }
}

int32_t GetCountArg(vmstateinfo *vm, int n) {
    return NumberIntegerView(CheckNumberArg(vm, n));
}

int32_t GetOptionalCountArg(vmstateinfo *vm, int n, int32_t def) {
    return GetValueType(vm, n) == VT_NONE ? def : GetCountArg(vm, n);
}

int GetMemBlockArg(vmstateinfo *vm, int n, memblockinfo **out) {
    qvidinfo id = GetObjectIDArg(vm, n);
    return FindMemBlock(&id, out);
}

int CheckMemRange(const memblockinfo *block, int64_t offset, int64_t count) {
    // Size 0 means unknown and passes everything. The sum is 64-bit, so it cannot wrap for 32-bit
    // arguments. In a block of 16 bytes, offset 12 with count 4 passes and count 5 fails. Negative
    // offsets are not caught here; callers refuse them first.
    if (block->size != 0 && static_cast<int64_t>(block->size) < offset + count) return ERR_MEMRANGE;
    return 0;
}

int CheckWritable(const memblockinfo *block) {
    return block->readonly ? ERR_READONLY : 0;
}

// ---- Commands ----

int AllocMem(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t size = GetCountArg(vm, 2);
    qvidinfo number;
    const qvidinfo *id = TakeNewID(vm, 1, &number);
    if (size <= 0) return ERR_MEM;
    void *data = AllocateMemory(static_cast<size_t>(size), 0);
    if (!data) return ERR_MEM;
    memblockinfo *block = AddMemBlock(id);
    if (!block) {
        // The record that would have owned the data was not made, so it is freed by hand.
        FreeMemory(data);
        return ERR_MEM;
    }
    block->data = static_cast<uint8_t *>(data);
    block->size = size;
    return PushNewID(vm, block);
}

int FreeMem(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    // No FindMemBlock: a block whose virtual file is gone is freed all the same.
    qvidinfo id = GetObjectIDArg(vm, 1);
    if (!FindBlockRecord(&id)) return BlockNotFound(&id);
    FreeMemBlockIfAny(vm, &id);
    return 0;
}

int AllocMemFromPointer(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    void *pointer = CheckUserDataArg(vm, 2);
    int32_t size = GetCountArg(vm, 3);
    qvidinfo number;
    const qvidinfo *id = TakeNewID(vm, 1, &number);
    // A negative size would read as a known size that nothing fits in; say so at once.
    if (size < 0) return ERR_WRONGUSAGE;
    memblockinfo *block = AddMemBlock(id);
    if (!block) return ERR_MEM;
    block->data = static_cast<uint8_t *>(pointer);
    block->size = size;
    // Keeps FreeBlock from freeing memory that the block did not allocate.
    block->foreign = 1;
    return PushNewID(vm, block);
}

int AllocMemFromVirtualFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *name = CheckStringArg(vm, 2, nullptr);
    qvidinfo number;
    const qvidinfo *id = TakeNewID(vm, 1, &number);
    memfileinfo *file = nullptr;
    if (!IsChunkFileName(name) ||
        !ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &file) || !file)
        return ERR_WRONGUSAGE;
    size_t length = std::strlen(name);
    auto *copy = static_cast<char *>(AllocateMemory(length + 1, 0));
    if (!copy) return ERR_MEM;
    // The block parses the name on later accesses, long after this command's argument may be gone,
    // so it keeps its own copy.
    std::memcpy(copy, name, length + 1);
    memblockinfo *block = AddMemBlock(id);
    if (!block) {
        FreeMemory(copy);
        return ERR_MEM;
    }
    block->foreign = 1;
    block->virtualfile = file;
    block->virtualname = copy;
    // An empty file makes a block that every access refuses until the file has bytes.
    FollowVirtualFile(block);
    return PushNewID(vm, block);
}

}  // namespace qv
