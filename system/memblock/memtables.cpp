// Blocks as script tables: MemToTable reads items of one type into a table, TableToMem writes a table's
// numbers back as items.
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/object.h"
#include "system/memblock/memblock.h"
#include "system/memblock/memcmds.h"
#include "system/memblock/peekpoke.h"

namespace qv {
namespace {

// A table grows as it fills; only this many slots are made up front, so that a huge item count costs
// memory only as far as it is really filled.
constexpr int32_t PRESIZE_LIMIT = 65536;

// The item size of a table type: INTEGER, SHORT, BYTE, FLOAT or DOUBLE; 0 for the others.
int TableItemSize(int32_t type) {
    return type == TYPE_STRING ? 0 : GetTypeSize(type);
}

// Items are in native order unless the endian switch asks for the other one.
int ItemNative(int32_t endianswitch) {
    return endianswitch ? 0 : 1;
}

int32_t GetOffsetOption(vmstateinfo *vm, int t, int32_t *offset) {
    double value;
    if (GetTableFieldNumber(vm, t, "offset", &value, nullptr)) *offset = NumberIntegerView(value);
    return *offset < 0 ? ERR_WRONGUSAGE : 0;
}

}  // namespace

int MemToTable(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int32_t items = 0, offset = 0, endianswitch = 0, issigned = 0;
    if (GetStackTop(vm) >= 3) {
        CheckTableArg(vm, 3);
        double value;
        if (GetTableFieldNumber(vm, 3, "items", &value, nullptr)) items = NumberIntegerView(value);
        if (int code = GetOffsetOption(vm, 3, &offset)) return code;
        GetTableFieldInt(vm, 3, "endianswitch", &endianswitch, nullptr);
        GetTableFieldInt(vm, 3, "signed", &issigned, nullptr);
    }
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 1, &block)) return code;
    int32_t type = GetCountArg(vm, 2);
    int size = TableItemSize(type);
    if (size == 0) return ERR_WRONGUSAGE;
    if (items == 0) {
        // The offset is not subtracted: with an offset this asks for more than the block holds.
        items = block->size / size;
        if (items == 0) return ERR_WRONGUSAGE;
    }
    if (int code = CheckMemRange(block, offset, static_cast<int64_t>(items) * size)) return code;
    PushNewSizedTable(vm, items < 0 ? 0 : (items < PRESIZE_LIMIT ? items : PRESIZE_LIMIT), 0);
    for (int32_t j = 0; j < items; j++) {
        double value;
        const uint8_t *item = block->data + offset + static_cast<int64_t>(j) * size;
        PeekTypedValue(item, 0, type, 0, ItemNative(endianswitch), 0, &value);
        if (issigned && type == TYPE_SHORT && value > 32767) value -= 65536;
        if (issigned && type == TYPE_BYTE && value > 127) value -= 256;
        PushNumber(vm, value);
        SetTableIndexRaw(vm, -2, j);
    }
    return 1;
}

int TableToMem(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    CheckTableArg(vm, 1);
    int32_t offset = 0, endianswitch = 0;
    if (GetStackTop(vm) >= 4) {
        CheckTableArg(vm, 4);
        if (int code = GetOffsetOption(vm, 4, &offset)) return code;
        GetTableFieldInt(vm, 4, "endianswitch", &endianswitch, nullptr);
    }
    memblockinfo *block;
    if (int code = GetMemBlockArg(vm, 2, &block)) return code;
    int32_t type = GetCountArg(vm, 3);
    int size = TableItemSize(type);
    if (size == 0) return ERR_WRONGUSAGE;
    if (int code = CheckMemRange(block, offset, 0)) return code;
    if (int code = CheckWritable(block)) return code;
    for (int32_t j = 0;; j++) {
        GetTableIndexRaw(vm, 1, j);
        int present = GetValueType(vm, -1) != VT_NIL;
        double value = GetNumberValue(vm, -1);
        SetStackTop(vm, -2);
        if (!present) return 0;
        int64_t position = offset + static_cast<int64_t>(j) * size;
        // Items written so far stay written; a block of unknown size takes none.
        if (block->size == 0 || position + size > block->size) return ERR_MEMRANGE;
        auto integer = static_cast<int32_t>(Number32BitView(value));
        PokeTypedValue(block->data + position, 0, type, 0, integer, ItemNative(endianswitch), value, 0);
    }
}

}  // namespace qv
