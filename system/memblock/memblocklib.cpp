// The memblock library's registration, its command table and its constants.
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"
#include "system/memblock/peekpoke.h"

namespace qv {
namespace {

// The row of null pointers at the end marks the end of the table, so new commands go above it.
constexpr commandinfo MEMBLOCK_COMMANDS[] = {
    {"AllocMem", AllocMem},
    {"FreeMem", FreeMem},
    {"AllocMemFromPointer", AllocMemFromPointer},
    {"AllocMemFromVirtualFile", AllocMemFromVirtualFile},
    {"Poke", Poke},
    {"Peek", Peek},
    {"FillMem", FillMem},
    {"CopyMem", CopyMem},
    {"ReadMem", ReadMem},
    {"WriteMem", WriteMem},
    {"DumpMem", DumpMem},
    {"MemToTable", MemToTable},
    {"TableToMem", TableToMem},
    {"GetMemPointer", GetMemPointer},
    {"GetMemString", GetMemString},
    {nullptr, nullptr},
};
// The 16 counts the closing null row too: 15 commands plus 1. Adding or dropping a command stops
// the build until this number is changed with it.
static_assert(sizeof MEMBLOCK_COMMANDS / sizeof MEMBLOCK_COMMANDS[0] == 16, "the library has 15 commands");

constexpr constantinfo MEMBLOCK_CONSTANTS[] = {
    {"BIGENDIAN", nullptr, BIGENDIAN},
    {"NATIVEENDIAN", nullptr, NATIVEENDIAN},
    {"LITTLEENDIAN", nullptr, LITTLEENDIAN},
    {nullptr, nullptr, 0},
};

// GetAttribute of a block: its size.
int MemBlockAttribute(vmstateinfo *vm, int32_t attribute) {
    // The block is looked up before the attribute is checked, so a bad id reports its own error
    // even when the attribute is unknown too.
    memblockinfo *block = nullptr;
    if (int code = GetMemBlockArg(vm, 2, &block)) return code;
    if (attribute != ATTRNUM_SIZE) return ERR_UNKNOWNATTR;
    // For a block over a virtual string file this is the file's current length, since the lookup
    // refreshes it. A block of unknown size answers 0.
    PushNumber(vm, block->size);
    return 1;
}

}  // namespace

int InitMemBlockLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, MEMBLOCK_COMMANDS, 0);
    if (RegisterCommandTable(MEMBLOCK_COMMANDS, "memblock")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<MEMBLOCK_CONSTANTS>);
    // The list is indexed only once it has been registered; if either step fails, the commands and
    // constants registered above stay in place.
    if (RegisterObjectList(ObjectListKey(&MemBlockList)) || IndexObjectList(ObjectListKey(&MemBlockList)))
        return ERR_MEM;
    RemoveAttributeAnswer(OBJECT_MEMORY);
    return AddAttributeAnswer(OBJECT_MEMORY, MemBlockAttribute, 1);
}

}  // namespace qv
