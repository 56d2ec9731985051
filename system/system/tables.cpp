// Table, value and iteration commands. Lists are the raw items at keys 0, 1, 2, ... up to the first nil.
#include "system/system/tables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "system/system/commands.h"

namespace qv {

namespace {

// Walks the keys with raw reads, so the cost grows with the list and items behind a gap don't
// count: keys 0, 1 and 3 give 2. Each probed value is dropped again, which leaves the stack as it
// was.
int ListLength(vmstateinfo *vm, int t) {
    int n = 0;
    for (;; n++) {
        GetTableIndexRaw(vm, t, n);
        int type = GetValueType(vm, -1);
        SetStackTop(vm, -2);
        if (type == VT_NIL) return n;
    }
}

// Whether the value at stack index a sorts before the one at b (both absolute).
int SortsBefore(vmstateinfo *vm, int cmp, int a, int b, int *before) {
    if (!cmp) {
        *before = CompareLessThan(vm, a, b, 1);
        return 0;
    }
    // The function goes below its two arguments. Each push moves the top, which is why a, b and
    // cmp have to be absolute indexes.
    PushStackValue(vm, cmp);
    PushStackValue(vm, a);
    PushStackValue(vm, b);
    int code = CallFunction(vm, 2, 1);
    if (code != 0) return code;
    // A result that is no number counts as 0. The number is then cut to a whole one, so 0.5 means
    // "not before" while 1 and -1 mean "before"; NaN and infinities mean "not before".
    double v = GetValueType(vm, -1) == VT_NIL || !IsNumber(vm, -1) ? 0 : GetNumberValue(vm, -1);
    *before = std::isfinite(v) ? std::trunc(v) != 0 : 0;
    SetStackTop(vm, -2);
    return 0;
}

// Whether t[i] sorts before t[j]; either index may be -1 for the pivot at stack index pivot.
int ItemsBefore(vmstateinfo *vm, int t, int cmp, int i, int j, int pivot, int *before) {
    // Restoring this top at the end drops the fetched items whether the comparison worked or
    // failed, so callers can compare in a loop without the stack growing.
    int top = GetStackTop(vm);
    int a = pivot, b = pivot;
    if (i >= 0) {
        GetTableIndexRaw(vm, t, i);
        a = GetStackTop(vm);
    }
    if (j >= 0) {
        GetTableIndexRaw(vm, t, j);
        b = GetStackTop(vm);
    }
    int code = SortsBefore(vm, cmp, a, b, before);
    SetStackTop(vm, top);
    return code;
}

// Both items are on the stack before either key is written. The old t[j] is on top and goes to i
// first, then the old t[i] goes to j. t must be absolute, since it is used again after the pushes.
void SwapItems(vmstateinfo *vm, int t, int i, int j) {
    GetTableIndexRaw(vm, t, i);
    GetTableIndexRaw(vm, t, j);
    SetTableIndexRaw(vm, t, i);
    SetTableIndexRaw(vm, t, j);
}

// Deep or shallow copy of the table at absolute index src, pushed.
int CopyTableLevel(vmstateinfo *vm, int src, int shallow) {
    // Reserved anew at each nesting level: the new table, the running key and value, and the
    // copies of both stay on the stack while a nested table is copied above them.
    if (!CheckStackSpace(vm, 6)) return ERR_STACK;
    // The copy starts without a metatable and doesn't take over that of src. In a deep copy a
    // table stored under two keys becomes two separate tables; tables used as keys are shared, not
    // copied.
    PushNewTable(vm);
    int dst = GetStackTop(vm);
    PushNil(vm);
    while (GetNextTableEntry(vm, src)) {
        // Key and value are duplicated because storing them uses up the copies, while the original
        // key must survive for the next GetNextTableEntry.
        PushStackValue(vm, -2);
        PushStackValue(vm, -2);
        if (!shallow && GetValueType(vm, -1) == VT_TABLE) {
            int code = CopyTableLevel(vm, GetStackTop(vm), 0);
            if (code != 0) return code;
            // The nested copy lies on top of the value it was made from and takes its place, so
            // key and value are again the top two for the store.
            ReplaceStackValue(vm, -2);
        }
        SetTableValue(vm, dst);
        SetStackTop(vm, -2);
    }
    return 0;
}

// Calls function(key, value[, userdata]) protected as a script callback: the error code, else 0 with the
// one result on the stack.
int CallBack(vmstateinfo *vm, int userdata) {
    // Expects the function, the key and the value already pushed in that order. The userdata comes
    // from absolute index 3, where both callers keep it.
    int nargs = 2;
    if (userdata) {
        PushStackValue(vm, 3);
        nargs = 3;
    }
    // The tag is set just around the call. Errors come back as a code instead of leaving this
    // function, so the tag is cleared after a failed callback too.
    SetRuntimeTags(vm, RTAG_CALLBACKNESTING, 1, 0);
    int code = CallProtected(vm, nargs, 1, 0);
    SetRuntimeTags(vm, RTAG_CALLBACKNESTING, 0, 0);
    return code;
}

void *CheckPointerArg(vmstateinfo *vm, int n) {
    int type = GetValueType(vm, n);
    // Full and light userdata both pass; any other type goes to CheckArgType with the light type
    // as the expected one.
    if (type != VT_USERDATA && type != VT_LIGHTUSERDATA) CheckArgType(vm, n, VT_LIGHTUSERDATA);
    return GetUserData(vm, n);
}

// Pointer arithmetic on plain addresses: the result is never followed here.
int MovePointer(vmstateinfo *vm, int sign) {
    CheckArgs(vm, 2, 2, 0, 0);
    uintptr_t address = reinterpret_cast<uintptr_t>(CheckPointerArg(vm, 1));
    // The offset counts bytes and is taken as unsigned 32-bit, so the direction comes from sign
    // alone.
    uint32_t n = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
    address = sign > 0 ? address + n : address - n;
    PushLightUserData(vm, reinterpret_cast<void *>(address));
    return 1;
}

}  // namespace

// In-place quicksort of the items lo to hi, both included; t and cmp are absolute stack indexes,
// cmp 0 meaning the built-in order. An empty or one-item range returns at once. Items move only by
// swaps, so an error from the comparator leaves the list partly sorted.
int SortTableRange(vmstateinfo *vm, int t, int cmp, int lo, int hi) {
    int before, code;
    while (lo < hi) {
        // These comparisons put the first, middle and last item in order, which makes the middle
        // one the pivot. Items 3, 1, 2 become 2, 1, 3 after the ends are compared, then 1, 2, 3
        // after the middle, and a range of three is finished.
        if ((code = ItemsBefore(vm, t, cmp, hi, lo, 0, &before)) != 0) return code;
        if (before) SwapItems(vm, t, lo, hi);
        if (hi - lo == 1) break;
        int m = lo + (hi - lo) / 2;
        if ((code = ItemsBefore(vm, t, cmp, m, lo, 0, &before)) != 0) return code;
        if (before) {
            // No check against hi is needed here: m now holds the former t[lo], already known not
            // to sort after t[hi].
            SwapItems(vm, t, m, lo);
        } else {
            if ((code = ItemsBefore(vm, t, cmp, hi, m, 0, &before)) != 0) return code;
            if (before) SwapItems(vm, t, m, hi);
        }
        if (hi - lo == 2) break;
        GetTableIndexRaw(vm, t, m);
        int pivot = GetStackTop(vm);
        // The pivot is parked at hi - 1, next to an end item already on its proper side, so the
        // scans only have to place lo + 1 to hi - 2. A copy stays on the stack for the
        // comparisons.
        SwapItems(vm, t, m, hi - 1);
        int i = lo, j = hi - 1;
        for (;;) {
            // The ends hold items that stop both scans for any consistent order: running past them means
            // the comparator is not one.
            for (;;) {
                if ((code = ItemsBefore(vm, t, cmp, ++i, -1, pivot, &before)) != 0) return code;
                if (!before) break;
                // Position hi - 1 holds the pivot itself, so getting past it means the pivot sorts
                // before itself. Four equal items with a comparator that answers true for equal
                // values end here.
                if (i >= hi - 1) return ERR_SORTFUNC;
            }
            for (;;) {
                if ((code = ItemsBefore(vm, t, cmp, -1, --j, pivot, &before)) != 0) return code;
                if (!before) break;
                // t[lo] was ordered not to come after the pivot, so a pivot that sorts before it
                // contradicts the earlier answer.
                if (j <= lo) return ERR_SORTFUNC;
            }
            if (j < i) break;
            SwapItems(vm, t, i, j);
        }
        // i stopped at the first item that doesn't belong before the pivot, so this swap puts the
        // pivot in its final place and neither part includes it again.
        SwapItems(vm, t, hi - 1, i);
        // Dropping the pivot before recursing keeps the stack use the same at every depth;
        // SysSort's single reservation relies on that.
        SetStackTop(vm, pivot - 1);
        // Recurse on the smaller part, loop on the larger: the depth stays logarithmic.
        if (i - lo < hi - i) {
            if ((code = SortTableRange(vm, t, cmp, lo, i - 1)) != 0) return code;
            // With lo 0, hi 9 and i 3, the call sorts 0 to 2 and the loop goes on with 4 to 9.
            lo = i + 1;
        } else {
            if ((code = SortTableRange(vm, t, cmp, i + 1, hi)) != 0) return code;
            hi = i - 1;
        }
    }
    return 0;
}

int SysSort(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    CheckTableArg(vm, 1);
    int cmp = 0;
    // A missing comparator and a nil one both mean the built-in order. The test relies on the type
    // codes of these two not being above VT_NIL.
    if (GetValueType(vm, 2) > VT_NIL) {
        CheckFunctionArg(vm, 2);
        cmp = 2;
    }
    SetStackTop(vm, 2);
    if (!CheckStackSpace(vm, 40)) return ERR_STACK;
    int n = 0;
    for (;; n++) {
        GetTableIndexRaw(vm, 1, n);
        int type = GetValueType(vm, -1);
        // Without a comparator an empty text ends the list to sort.
        int stop = type == VT_NIL || (!cmp && type == VT_STRING && GetStringLength(vm, -1) == 0);
        SetStackTop(vm, -2);
        if (stop) break;
    }
    // For an empty list hi is -1, so nothing is compared and 0 is returned.
    return SortTableRange(vm, 1, cmp, 0, n - 1);
}

// Scripts get fixed numbers instead of the VT_ codes themselves, so renumbering those codes would
// not change what scripts see. Types without a case give -1.
int SysGetType(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int type;
    switch (GetValueType(vm, 1)) {
        case VT_NIL:
            type = 0;
            break;
        case VT_NUMBER:
            type = 2;
            break;
        case VT_STRING:
            type = 3;
            break;
        case VT_TABLE:
            type = 4;
            break;
        case VT_FUNCTION:
            type = 5;
            break;
        case VT_USERDATA:
            type = 8;
            break;
        case VT_LIGHTUSERDATA:
            type = 9;
            break;
        case VT_THREAD:
            type = 10;
            break;
        default:
            type = -1;
            break;
    }
    PushNumber(vm, type);
    return 1;
}

// Nil, 0 and the empty text choose the third argument. Only the length of a text counts, so "0"
// chooses the second. Other types are an error, not true.
int SysIIf(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    int pick;
    switch (GetValueType(vm, 1)) {
        case VT_NIL:
            pick = 0;
            break;
        case VT_NUMBER:
            pick = GetNumberValue(vm, 1) != 0;
            break;
        case VT_STRING:
            pick = GetStringLength(vm, 1) != 0;
            break;
        default:
            return ERR_WRONGDTYPE;
    }
    PushStackValue(vm, pick ? 2 : 3);
    return 1;
}

int SysInsertItem(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    CheckTableArg(vm, 1);
    int32_t pos = GetOptionalIntegerArg(vm, 3, -1);
    int n = ListLength(vm, 1);
    // A negative position, the default -1 included, or one beyond the end appends.
    if (pos < 0 || pos > n) pos = n;
    // Runs from the end down so that no item is overwritten before it has moved. Inserting x at 1
    // into a, b, c moves c to 3 and b to 2, then x goes to 1.
    for (int i = n - 1; i >= pos; i--) {
        GetTableIndexRaw(vm, 1, i);
        SetTableIndexRaw(vm, 1, i + 1);
    }
    PushStackValue(vm, 2);
    SetTableIndexRaw(vm, 1, pos);
    return 0;
}

int SysRemoveItem(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    CheckTableArg(vm, 1);
    int32_t pos = GetOptionalIntegerArg(vm, 2, -1);
    int n = ListLength(vm, 1);
    if (n == 0) return 0;
    if (pos < 0 || pos >= n) pos = n - 1;
    // Fetched before the shift overwrites it; it stays on the stack below the temporary values and
    // is the result.
    GetTableIndexRaw(vm, 1, pos);
    for (int i = pos; i < n - 1; i++) {
        GetTableIndexRaw(vm, 1, i + 1);
        SetTableIndexRaw(vm, 1, i);
    }
    // After the shift the last item is there twice; clearing the last key shortens the list.
    // Removing 0 from a, b, c leaves b, c and key 2 empty.
    PushNil(vm);
    SetTableIndexRaw(vm, 1, n - 1);
    return 1;
}

int SysListItems(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    PushNumber(vm, ListLength(vm, 1));
    return 1;
}

int SysUnpack(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    int n = ListLength(vm, 1);
    // All items lie on the stack at once, so the room needed depends on the list's length.
    if (!CheckStackSpace(vm, n)) return ERR_STACK;
    for (int i = 0; i < n; i++)
        GetTableIndexRaw(vm, 1, i);
    return ReturnResults(vm, n);
}

int SysPack(vmstateinfo *vm) {
    // Counted before the table is pushed, which would otherwise be taken for an argument. Argument
    // i + 1 goes to key i; a nil among the arguments ends the list there for the commands that
    // measure it.
    int n = GetStackTop(vm);
    PushNewSizedTable(vm, n, 0);
    for (int i = 0; i < n; i++) {
        PushStackValue(vm, i + 1);
        SetTableIndexRaw(vm, -2, i);
    }
    return 1;
}

int SysTableItems(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    SetStackTop(vm, 1);
    double n = 0;
    PushNil(vm);
    // Counts every key of any type, unlike SysListItems, which stops at the first gap in the
    // numbered ones.
    while (GetNextTableEntry(vm, 1)) {
        n++;
        SetStackTop(vm, -2);
    }
    PushNumber(vm, n);
    return 1;
}

int SysIsTableEmpty(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    SetStackTop(vm, 1);
    PushNil(vm);
    // One step is enough to tell. A table with only text keys is not empty here, though its list
    // length is 0.
    int empty = !GetNextTableEntry(vm, 1);
    PushNumber(vm, empty);
    return 1;
}

int SysHaveItem(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    CheckTableArg(vm, 1);
    if (GetValueType(vm, 2) == VT_STRING) {
        size_t length = GetStringLength(vm, 2);
        const char *text = GetStringValue(vm, 2);
        strbufferinfo buffer;
        InitBuffer(vm, &buffer);
        // Text keys are looked up in lower case, so Name finds an item stored as name. Just A to Z
        // are changed; other bytes pass as they are. The original must stay at index 2 until the
        // buffer is finished, as text points into it.
        for (size_t i = 0; i < length; i++) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            AddBufferBytes(&buffer, &c, 1);
        }
        FinishBuffer(&buffer);
        ReplaceStackValue(vm, 2);
    }
    SetStackTop(vm, 2);
    GetTableValueRaw(vm, 1);
    PushNumber(vm, GetValueType(vm, -1) != VT_NIL);
    return 1;
}

int SysCopyTable(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    CheckTableArg(vm, 1);
    int shallow = GetOptionalIntegerArg(vm, 2, 0);
    // Drops the shallow argument, which is why it is read first.
    SetStackTop(vm, 1);
    return CopyTableLevel(vm, 1, shallow) == 0 ? 1 : ERR_STACK;
}

int SysSetMetaTable(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    CheckTableArg(vm, 1);
    int type = GetValueType(vm, 2);
    if (type != VT_TABLE && type != VT_NIL) return ERR_TABLEORNIL;
    SetStackTop(vm, 2);
    // A metatable with a __metatable field is locked: it can be neither replaced nor removed by
    // this command.
    if (GetValueMetatable(vm, 1)) {
        PushString(vm, "__metatable");
        GetTableValueRaw(vm, -2);
        int protectedtable = GetValueType(vm, -1) != VT_NIL;
        // Takes off the old metatable and the field, so that the new metatable or nil is on top
        // again for SetValueMetatable. That leaves the table itself as the result.
        SetStackTop(vm, 2);
        if (protectedtable) return ERR_PROTMETATABLE;
    }
    SetValueMetatable(vm, 1);
    return 1;
}

int SysGetMetaTable(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!GetValueMetatable(vm, 1)) {
        PushNil(vm);
        return 1;
    }
    PushString(vm, "__metatable");
    GetTableValueRaw(vm, -2);
    // A __metatable field is returned in place of the metatable; without one, the nil is dropped
    // and the metatable below it becomes the result.
    if (GetValueType(vm, -1) == VT_NIL) SetStackTop(vm, -2);
    return 1;
}

int SysRawEqual(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    PushNumber(vm, CompareRawEqual(vm, 1, 2));
    return 1;
}

int SysRawGet(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    CheckTableArg(vm, 1);
    SetStackTop(vm, 2);
    GetTableValueRaw(vm, 1);
    return 1;
}

int SysRawSet(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    CheckTableArg(vm, 1);
    // Key and value have to be the top two. The store takes them off, which leaves the table on
    // top as the result.
    SetStackTop(vm, 3);
    SetTableValueRaw(vm, 1);
    return 1;
}

int SysGCInfo(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, GetCollectorUsage(vm));
    PushNumber(vm, GetCollectorThreshold(vm));
    return 2;
}

// Also releases the objects that freed scripts left to layers no layer shows any more.
int SysCollectGarbage(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    SetCollectorThreshold(vm, GetOptionalIntegerArg(vm, 1, 0));
    FreePendingLayerObjects(vm);
    return 0;
}

// Pushes the global command stored under name, so that an iterator compares equal to the command a script
// sees; a fresh closure of function when the script has taken that global away.
static void PushGlobalCommand(vmstateinfo *vm, const char *name, commandfunc function) {
    PushString(vm, name);
    GetTableValueRaw(vm, VM_GLOBALS_INDEX);
    if (GetNativeFunction(vm, -1) == function) return;
    SetStackTop(vm, -2);
    PushNativeClosure(vm, function, 0);
}

// Serves as both the command and its own iterator. With the table alone it returns itself, the
// table and -1; with an index it returns the next pair. For a list a, b the calls with -1, 0 and 1
// give 0 and a, 1 and b, then nothing.
int SysIPairs(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    CheckTableArg(vm, 1);
    if (GetValueType(vm, 2) == VT_NONE) {
        PushGlobalCommand(vm, "ipairs", SysIPairs);
        PushStackValue(vm, 1);
        PushNumber(vm, -1);
        return 3;
    }
    int32_t i = CheckIntegerArg(vm, 2);
    // The next index would overflow, so the walk ends here.
    if (i == INT32_MAX) return 0;
    PushNumber(vm, i + 1);
    GetTableIndexRaw(vm, 1, i + 1);
    return GetValueType(vm, -1) == VT_NIL ? 0 : 2;
}

int SysPairs(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    PushGlobalCommand(vm, "nextitem", SysNextItem);
    PushStackValue(vm, 1);
    // A nil key makes SysNextItem start with the table's first entry.
    PushNil(vm);
    return 3;
}

int SysNextItem(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    CheckTableArg(vm, 1);
    // Pads a missing key with nil, so calling it with the table alone also gives the first entry.
    // Past the last entry the single nil result ends a loop.
    SetStackTop(vm, 2);
    if (GetNextTableEntry(vm, 1)) return 2;
    PushNil(vm);
    return 1;
}

int SysGetConstant(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *text = CheckStringArg(vm, 1, nullptr);
    int consumed;
    // Starts as null because it decides the result's type below: still null after the lookup means
    // the constant is a number.
    const char *string = nullptr;
    double number = 0;
    int code = FindConstantByName(vm, text, &consumed, &string, &number);
    if (code != 0) return code;
    if (string)
        PushString(vm, string);
    else
        PushNumber(vm, number);
    return 1;
}

int SysForEach(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    CheckTableArg(vm, 1);
    CheckFunctionArg(vm, 2);
    // Read before the stack is padded to three values, after which a missing userdata would look
    // like a nil one. A nil passed explicitly still reaches the callback.
    int userdata = GetStackTop(vm) >= 3;
    SetStackTop(vm, 3);
    PushNil(vm);
    while (GetNextTableEntry(vm, 1)) {
        int key = GetStackTop(vm) - 1;
        PushStackValue(vm, 2);
        PushStackValue(vm, key);
        PushStackValue(vm, key + 1);
        int code = CallBack(vm, userdata);
        if (code != 0) return code;
        // Any result other than nil, 0 included, stops the walk and becomes the command's result.
        if (GetValueType(vm, -1) != VT_NIL) return 1;
        // Drops the value and the callback's result but keeps the key, from which the next step
        // continues.
        SetStackTop(vm, key);
    }
    return 0;
}

int SysForEachI(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    CheckTableArg(vm, 1);
    CheckFunctionArg(vm, 2);
    int userdata = GetStackTop(vm) >= 3;
    SetStackTop(vm, 3);
    for (int i = 0; i < INT32_MAX; i++) {
        // Each item is read just before its call, so items the callback appends are visited too,
        // and clearing the next one ends the walk.
        GetTableIndexRaw(vm, 1, i);
        if (GetValueType(vm, -1) == VT_NIL) break;
        PushStackValue(vm, 2);
        PushNumber(vm, i);
        PushStackValue(vm, -3);
        int code = CallBack(vm, userdata);
        if (code != 0) return code;
        if (GetValueType(vm, -1) != VT_NIL) return 1;
        SetStackTop(vm, 3);
    }
    return 0;
}

int SysConcat(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    CheckTableArg(vm, 1);
    size_t seplength;
    const char *separator = GetOptionalStringArg(vm, 2, "", &seplength);
    int32_t first = GetOptionalIntegerArg(vm, 3, 0);
    int32_t last = GetOptionalIntegerArg(vm, 4, 0);
    // A last index of 0 means up to the end, the same as leaving it out. For an empty list it
    // becomes -1, so the loop doesn't run and the result is an empty text.
    if (last == 0) last = ListLength(vm, 1) - 1;
    SetStackTop(vm, 4);
    strbufferinfo buffer;
    InitBuffer(vm, &buffer);
    // The counter is 64-bit so that it can pass a last index of INT32_MAX and end the loop.
    for (int64_t i = first; i <= last; i++) {
        GetTableIndexRaw(vm, 1, static_cast<int>(i));
        // An explicit range isn't cut to the list's length, so a missing item within it ends up
        // here as an error.
        if (!IsString(vm, -1)) return ERR_STRINGEXPECTED;
        AddBufferValue(&buffer);
        if (i < last) AddBufferBytes(&buffer, separator, seplength);
    }
    FinishBuffer(&buffer);
    return 1;
}

int SysIsNil(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushNumber(vm, GetValueType(vm, 1) == VT_NIL);
    return 1;
}

int SysIncreasePointer(vmstateinfo *vm) {
    return MovePointer(vm, 1);
}
int SysDecreasePointer(vmstateinfo *vm) {
    return MovePointer(vm, -1);
}

}  // namespace qv
