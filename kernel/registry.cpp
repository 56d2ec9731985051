#include "kernel/registry.h"

#include <cstddef>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

constexpr size_t NAME_SIZE = 128;
const char *const LABELS = "labels";
const char *const CONSTANTS = "constants";
const char *const USERCONSTANTS = "userconstants";
const char *const PENDINGCONSTANTS = "pendingconstants";

// One built-in table: plain rows, or packed rows (rows NULL) with their count and block of texts.
struct pendingtableinfo {
    const constantinfo *rows;
    const packedconstantrow *packed;
    size_t count;
    const char *chars;
};

// The built-in tables not yet entered into "constants", in the order they were registered: a userdata in
// the registry, grown by doubling. The rows are static, so their addresses are all it keeps.
struct pendingrowsinfo {
    size_t count, capacity;
    pendingtableinfo tables[1];
};

size_t PendingRowsSize(size_t capacity) {
    return offsetof(pendingrowsinfo, tables) + capacity * sizeof(pendingtableinfo);
}

// Pushes registry[key].
void PushRegistryValue(vmstateinfo *vm, const char *key) {
    CheckStackSpace(vm, 2);
    PushString(vm, key);
    GetTableValueRaw(vm, VM_REGISTRY_INDEX);
}

void Pop(vmstateinfo *vm) {
    SetStackTop(vm, -2);
}

// Pushes the lower-cased key of a label or constant.
void PushName(vmstateinfo *vm, const char *name) {
    char key[NAME_SIZE];
    CopyString(key, sizeof key, name);
    PushString(vm, LowerString(key));
}

// Pushes the registry's table of that name, creating it when create is set; 0 (nothing pushed) when it is
// missing.
int PushNameTable(vmstateinfo *vm, const char *table, int create) {
    PushRegistryValue(vm, table);
    if (GetValueType(vm, -1) == VT_TABLE) return 1;
    Pop(vm);
    if (!create) return 0;
    PushNewTable(vm);
    PushString(vm, table);
    PushStackValue(vm, -2);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    return 1;
}

}  // namespace

void *GetRegistryPointer(vmstateinfo *vm, const char *key) {
    PushRegistryValue(vm, key);
    void *p = GetValueType(vm, -1) == VT_LIGHTUSERDATA ? GetUserData(vm, -1) : nullptr;
    Pop(vm);
    return p;
}

const char *GetRegistryString(vmstateinfo *vm, const char *key) {
    PushRegistryValue(vm, key);
    // Only a string proper: a number converted on the stack would not outlive the pop.
    const char *s = GetValueType(vm, -1) == VT_STRING ? GetStringValue(vm, -1) : nullptr;
    Pop(vm);
    return s;
}

double GetRegistryNumber(vmstateinfo *vm, const char *key) {
    PushRegistryValue(vm, key);
    double d = GetNumberValue(vm, -1);
    Pop(vm);
    return d;
}

void SetRegistryPointer(vmstateinfo *vm, const char *key, void *pointer) {
    CheckStackSpace(vm, 2);
    PushString(vm, key);
    PushLightUserData(vm, pointer);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
}

void SetRegistryString(vmstateinfo *vm, const char *key, const char *text) {
    CheckStackSpace(vm, 2);
    PushString(vm, key);
    PushString(vm, text);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
}

void SetRegistryNumber(vmstateinfo *vm, const char *key, double number) {
    CheckStackSpace(vm, 2);
    PushString(vm, key);
    PushNumber(vm, number);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
}

int CreateMetatable(vmstateinfo *vm, const char *name) {
    PushRegistryValue(vm, name);
    if (GetValueType(vm, -1) != VT_NIL) return 0;
    Pop(vm);
    CheckStackSpace(vm, 3);
    PushNewTable(vm);
    PushString(vm, name);
    PushStackValue(vm, -2);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    PushStackValue(vm, -1);
    PushString(vm, name);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    return 1;
}

void GetRegisteredMetatable(vmstateinfo *vm, const char *name) {
    PushRegistryValue(vm, name);
}

void *GetUserDataOfType(vmstateinfo *vm, int index, const char *name) {
    index = AbsoluteIndex(vm, index);
    if (GetValueType(vm, index) != VT_USERDATA) return nullptr;
    CheckStackSpace(vm, 2);
    if (!GetValueMetatable(vm, index)) return nullptr;
    GetTableValueRaw(vm, VM_REGISTRY_INDEX);  // the metatable's registered name
    int match = GetValueType(vm, -1) == VT_STRING && GetStringLength(vm, -1) == std::strlen(name) &&
                std::strcmp(GetStringValue(vm, -1), name) == 0;
    Pop(vm);
    return match ? GetUserData(vm, index) : nullptr;
}

int GetMetaField(vmstateinfo *vm, int index, const char *field) {
    index = AbsoluteIndex(vm, index);
    CheckStackSpace(vm, 2);
    if (!GetValueMetatable(vm, index)) return 0;
    PushString(vm, field);
    GetTableValueRaw(vm, -2);
    if (GetValueType(vm, -1) == VT_NIL) {
        SetStackTop(vm, -3);
        return 0;
    }
    RemoveStackValue(vm, -2);
    return 1;
}

int CallMetaMethod(vmstateinfo *vm, int index, const char *field) {
    index = AbsoluteIndex(vm, index);
    if (!GetMetaField(vm, index, field)) return 0;
    PushStackValue(vm, index);
    int code = CallFunction(vm, 1, 1);
    if (code != 0) RaiseCommandError(vm, code);
    return 1;
}

void RegisterLabel(vmstateinfo *vm, const char *name, int index) {
    CheckStackSpace(vm, 3);
    PushNameTable(vm, LABELS, 1);
    PushName(vm, name);
    PushNumber(vm, index);
    SetTableValueRaw(vm, -3);
    Pop(vm);
}

int FindLabel(vmstateinfo *vm, const char *name) {
    CheckStackSpace(vm, 2);
    if (!PushNameTable(vm, LABELS, 0)) return -1;
    PushName(vm, name);
    GetTableValueRaw(vm, -2);
    int index = GetValueType(vm, -1) == VT_NUMBER ? NumberIntegerView(GetNumberValue(vm, -1)) : -1;
    SetStackTop(vm, -3);
    return index;
}

namespace {

// Enters the rows into the table on top of the stack.
void EnterRows(vmstateinfo *vm, const constantinfo *rows) {
    CheckStackSpace(vm, 3);
    for (const constantinfo *r = rows; r->name != nullptr; r++) {
        PushName(vm, r->name);
        if (r->string != nullptr) {
            PushString(vm, r->string);
        } else {
            PushNumber(vm, r->number);
        }
        SetTableValueRaw(vm, -3);
    }
}

void EnterPackedRows(vmstateinfo *vm, const packedconstantrow *rows, size_t count, const char *chars) {
    CheckStackSpace(vm, 3);
    for (size_t n = 0; n < count; n++) {
        PushName(vm, chars + rows[n].name);
        if (rows[n].string != NO_TEXT) {
            PushString(vm, chars + rows[n].string);
        } else {
            PushNumber(vm, rows[n].number);
        }
        SetTableValueRaw(vm, -3);
    }
}

void EnterTable(vmstateinfo *vm, const pendingtableinfo &table) {
    if (table.rows) {
        EnterRows(vm, table.rows);
    } else {
        EnterPackedRows(vm, table.packed, table.count, table.chars);
    }
}

// Built-in rows wait only while there is no "constants" table: the first lookup or immediate registration
// builds it from them, oldest first, and a registration that finds it enters its rows at once. So a lookup
// that finds the table has nothing pending to look at. The table is published and the list dropped only
// once all rows are in: a failure half-way leaves both as they were, for the next lookup.
void EnterPendingConstants(vmstateinfo *vm) {
    PushRegistryValue(vm, PENDINGCONSTANTS);
    if (GetValueType(vm, -1) != VT_USERDATA) {
        Pop(vm);
        return;
    }
    const auto *pending = static_cast<const pendingrowsinfo *>(GetUserData(vm, -1));
    CheckStackSpace(vm, 3);
    PushNewTable(vm);
    for (size_t n = 0; n < pending->count; n++)
        EnterTable(vm, pending->tables[n]);
    PushString(vm, CONSTANTS);
    PushStackValue(vm, -2);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    PushString(vm, PENDINGCONSTANTS);
    PushNil(vm);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    SetStackTop(vm, -3);
}

}  // namespace

void RegisterConstants(vmstateinfo *vm, const constantinfo *rows, int user) {
    // Rows that came earlier go in first, so that these win over them.
    if (!user) EnterPendingConstants(vm);
    CheckStackSpace(vm, 3);
    PushNameTable(vm, user ? USERCONSTANTS : CONSTANTS, 1);
    EnterRows(vm, rows);
    Pop(vm);
}

namespace {

// Enters the table at once when "constants" exists, else adds it to the pending ones.
void RegisterBuiltinTable(vmstateinfo *vm, const pendingtableinfo &table) {
    CheckStackSpace(vm, 3);
    if (PushNameTable(vm, CONSTANTS, 0)) {
        EnterTable(vm, table);
        Pop(vm);
        return;
    }
    PushRegistryValue(vm, PENDINGCONSTANTS);
    auto *pending =
        static_cast<pendingrowsinfo *>(GetValueType(vm, -1) == VT_USERDATA ? GetUserData(vm, -1) : nullptr);
    if (!pending || pending->count == pending->capacity) {
        size_t capacity = pending ? pending->capacity * 2 : 32;
        auto *grown = static_cast<pendingrowsinfo *>(PushNewUserData(vm, PendingRowsSize(capacity)));
        grown->count = 0;
        grown->capacity = capacity;
        if (pending) {
            std::memcpy(grown->tables, pending->tables, pending->count * sizeof pending->tables[0]);
            grown->count = pending->count;
        }
        PushString(vm, PENDINGCONSTANTS);
        PushStackValue(vm, -2);
        SetTableValueRaw(vm, VM_REGISTRY_INDEX);
        pending = grown;
        Pop(vm);
    }
    pending->tables[pending->count++] = table;
    Pop(vm);
}

}  // namespace

void RegisterBuiltinConstants(vmstateinfo *vm, const constantinfo *rows) {
    RegisterBuiltinTable(vm, {rows, nullptr, 0, nullptr});
}

void RegisterBuiltinConstants(vmstateinfo *vm, const packedconstantrow *rows, size_t count,
                              const char *chars) {
    RegisterBuiltinTable(vm, {nullptr, rows, count, chars});
}

int FindConstantIn(vmstateinfo *vm, const char *name, const char **string, double *number,
                   const char *table) {
    CheckStackSpace(vm, 2);
    if (!PushNameTable(vm, table, 0)) {
        // No "constants" table yet: built from the pending rows, if there are any.
        if (std::strcmp(table, CONSTANTS) != 0) return 0;
        EnterPendingConstants(vm);
        if (!PushNameTable(vm, table, 0)) return 0;
    }
    PushName(vm, name);
    GetTableValueRaw(vm, -2);
    int type = GetValueType(vm, -1);
    int found = type == VT_STRING || type == VT_NUMBER;
    if (type == VT_STRING) {
        if (string != nullptr) *string = GetStringValue(vm, -1);  // the table keeps the string alive
    } else if (type == VT_NUMBER) {
        if (string != nullptr) *string = nullptr;
        if (number != nullptr) *number = GetNumberValue(vm, -1);
    }
    SetStackTop(vm, -3);
    return found;
}

int FindConstant(vmstateinfo *vm, const char *name, const char **string, double *number) {
    return FindConstantIn(vm, name, string, number, CONSTANTS) ||
           FindConstantIn(vm, name, string, number, USERCONSTANTS);
}

}  // namespace qv
