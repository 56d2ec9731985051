// Shared by the command files of the memblock library: the block list, reading block arguments, the range
// rule, and the commands that the command table in memblocklib.cpp lists.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct memblockinfo;

// Head of the block list, in order of allocation.
extern memblockinfo *MemBlockList;

// Offsets and counts: the number truncated toward zero, -2147483648 when it does not fit 32 bits, so that
// a huge value fails its range check instead of wrapping to a small one.
int32_t GetCountArg(vmstateinfo *vm, int n);
// No argument at n gives def, else GetCountArg.
int32_t GetOptionalCountArg(vmstateinfo *vm, int n, int32_t def);
// Finds the block named by argument n (FindMemBlock): 0 or its error code.
int GetMemBlockArg(vmstateinfo *vm, int n, memblockinfo **out);
// ERR_MEMRANGE when the block's known size cannot hold count bytes from offset; figured in 64 bits, so no
// sum of two 32-bit values can wrap past the check. Blocks of unknown size pass.
int CheckMemRange(const memblockinfo *block, int64_t offset, int64_t count);
// ERR_READONLY for a block whose bytes must not change, else 0.
int CheckWritable(const memblockinfo *block);

// ---- Commands, in the order of the command table ----
int AllocMem(vmstateinfo *vm);
int FreeMem(vmstateinfo *vm);
int AllocMemFromPointer(vmstateinfo *vm);
int AllocMemFromVirtualFile(vmstateinfo *vm);
int Poke(vmstateinfo *vm);
int Peek(vmstateinfo *vm);
int FillMem(vmstateinfo *vm);
int CopyMem(vmstateinfo *vm);
int ReadMem(vmstateinfo *vm);
int WriteMem(vmstateinfo *vm);
int DumpMem(vmstateinfo *vm);
int MemToTable(vmstateinfo *vm);
int TableToMem(vmstateinfo *vm);
int GetMemPointer(vmstateinfo *vm);
int GetMemString(vmstateinfo *vm);

}  // namespace qv
