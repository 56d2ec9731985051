// String library: the Eval command. Reads the variables of the options table into the evaluator's name
// block and value array, then evaluates the text.
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "system/string/eval.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

// Pushes field key of the table at index, read raw: the two passes over the variables must see the same
// entries, which no metamethod may change between them.
void PushRawField(vmstateinfo *vm, int index, const char *key) {
    index = AbsoluteIndex(vm, index);
    PushString(vm, key);
    GetTableValueRaw(vm, index);
}

// The name of the variables entry on top of the stack, or NULL when it has none that is valid.
const char *EntryName(vmstateinfo *vm, size_t *length) {
    if (GetValueType(vm, -1) != VT_TABLE) return nullptr;
    PushRawField(vm, -1, "name");
    const char *name = GetValueType(vm, -1) == VT_STRING ? GetStringValue(vm, -1) : nullptr;
    *length = name != nullptr ? GetStringLength(vm, -1) : 0;
    SetStackTop(vm, -2);  // the entry keeps the string alive
    if (name == nullptr || std::strlen(name) != *length || !IsValidVariableName(name)) return nullptr;
    return name;
}

}  // namespace

int Eval(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    size_t length;
    const char *text = CheckStringArg(vm, 1, &length);
    scopedblockinfo names = {nullptr};
    scopedblockinfo values = {nullptr};
    if (GetValueType(vm, 2) != VT_NONE) {
        CheckTableArg(vm, 2);
        PushString(vm, "variables");
        GetTableValue(vm, 2);
        int list = GetStackTop(vm);
        int type = GetValueType(vm, list);
        if (type != VT_NIL && type != VT_TABLE) return ERR_WRONGUSAGE;
        // First pass: count the entries and size their names.
        int count = 0;
        size_t total = 1;  // the empty name at the end
        for (; type == VT_TABLE; count++) {
            GetTableIndexRaw(vm, list, count);
            if (GetValueType(vm, -1) == VT_NIL) break;
            size_t n;
            if (EntryName(vm, &n) == nullptr) return ERR_WRONGUSAGE;
            total += n + 1;
            SetStackTop(vm, -2);
        }
        SetStackTop(vm, list);
        // Second pass: copy the names in order and read the values.
        names.block = AllocateMemory(total, 0);
        values.block = AllocateMemory(count > 0 ? sizeof(double) * static_cast<size_t>(count) : 1, 0);
        if (names.block == nullptr || values.block == nullptr) return ERR_MEM;
        char *name = static_cast<char *>(names.block);
        auto *value = static_cast<double *>(values.block);
        for (int i = 0; i < count; i++) {
            GetTableIndexRaw(vm, list, i);
            size_t n;
            const char *entry = EntryName(vm, &n);
            std::memcpy(name, entry, n + 1);
            name += n + 1;
            PushRawField(vm, -1, "value");
            value[i] = CheckNumberField(vm, -1, "value");
            SetStackTop(vm, list);
        }
        *name = '\0';
    }
    double result;
    int code = EvaluateExpression(text, length, static_cast<const char *>(names.block),
                                  static_cast<const double *>(values.block), &result);
    if (code) return code;
    PushNumber(vm, result);
    return 1;
}

}  // namespace qv
