// The stack interface: how commands and libraries talk to the VM. A native call sees its own frame of
// stack slots, addressed by index: 1 upward from the frame's first slot, -1 downward from the top value,
// and three kinds of pseudo-index for the registry, the globals and the running native closure's upvalues.
// A broken precondition (an index, too few values, a non-table where a table is needed, no room for a push)
// raises ERR_STACK; other errors are the numeric codes of the operation that failed.
//
// "valid index": a stack slot of the frame or a pseudo-index that exists.
// "acceptable index": also a positive index above the top, up to the stack's usable room, or an upvalue
// beyond the closure's count; such an index denotes no value (type VT_NONE).
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

struct vmvalueinfo;

constexpr int VM_REGISTRY_INDEX = -10000;
constexpr int VM_GLOBALS_INDEX = -10001;
// Upvalue n (from 1) of the running native closure.
constexpr int VM_UPVALUE_INDEX(int n) {
    return VM_GLOBALS_INDEX - n;
}
// The most values one frame may hold.
constexpr int VM_FRAME_LIMIT = 2048;

// Hands out the next block of a chunk and its size; NULL or a size of 0 ends the data. vm is NULL.
using chunkreaderfunc = const char *(*)(vmstateinfo *vm, void *data, size_t *size);

// Stack.
int GetStackTop(vmstateinfo *vm);
// How many call frames lie below the running one: a command called from script code that another command
// runs sees a larger depth than that command.
int GetCallDepth(vmstateinfo *vm);
// index >= 0: that many values (new ones nil); index < 0: keep the values up to that index.
void SetStackTop(vmstateinfo *vm, int index);
void PushStackValue(vmstateinfo *vm, int index);
void RemoveStackValue(vmstateinfo *vm, int index);
// Moves the top value to index, shifting the values at and above it up.
void InsertStackValue(vmstateinfo *vm, int index);
// Pops the top value into index.
void ReplaceStackValue(vmstateinfo *vm, int index);
// Room for n more values: 0 when the frame would exceed VM_FRAME_LIMIT, else 1.
int CheckStackSpace(vmstateinfo *vm, int n);
// Pushes a copy, growing the stack by one slot when needed.
void PushValueRecord(vmstateinfo *vm, const vmvalueinfo *value);

// Queries (acceptable index).
int GetValueType(vmstateinfo *vm, int index);
const char *GetTypeName(vmstateinfo *vm, int tag);
// 1 for a number, a numeric string and nil.
int IsNumber(vmstateinfo *vm, int index);
// 1 for a string or a number.
int IsString(vmstateinfo *vm, int index);
int IsNativeFunction(vmstateinfo *vm, int index);
int IsUserData(vmstateinfo *vm, int index);
int CompareRawEqual(vmstateinfo *vm, int index1, int index2);
// The interpreter's equality for values of the same type; 0 for different types.
int CompareEqual(vmstateinfo *vm, int index1, int index2);
// The interpreter's order; charset selects the character-set comparison of strings, else their bytes.
int CompareLessThan(vmstateinfo *vm, int index1, int index2, int charset);

// Readers (acceptable index).
double GetNumberValue(vmstateinfo *vm, int index);
// 0 only for nil, false and no value.
int GetBooleanValue(vmstateinfo *vm, int index);
// Converts a number or nil in the slot into a string first; NULL for other types. Valid while the string
// value lives.
const char *GetStringValue(vmstateinfo *vm, int index);
size_t GetStringLength(vmstateinfo *vm, int index);
commandfunc GetNativeFunction(vmstateinfo *vm, int index);
// The block of a full userdata or the pointer of a light one.
void *GetUserData(vmstateinfo *vm, int index);
vmstateinfo *GetThreadValue(vmstateinfo *vm, int index);
// Identity of a table, function, thread or userdata, for printing.
const void *GetValuePointer(vmstateinfo *vm, int index);

// Pushers.
void PushNil(vmstateinfo *vm);
void PushNumber(vmstateinfo *vm, double number);
void PushBoolean(vmstateinfo *vm, int value);
void PushLightUserData(vmstateinfo *vm, void *pointer);
void PushByteString(vmstateinfo *vm, const char *bytes, size_t length);
// NULL pushes nil.
void PushString(vmstateinfo *vm, const char *text);
// Without a collector step: for code that holds values the collector cannot see.
void PushStringNoCollect(vmstateinfo *vm, const char *text);
// Pops n values into upvalues 1..n (the deepest first) of a new native closure and pushes it.
void PushNativeClosure(vmstateinfo *vm, commandfunc function, int n);
// A native "__gc" handler of the runtime's own: it must run no script code and only free the resource of the
// userdata it is given (checking its type), for it runs inside collections and after the close's script
// finalisers.
void PushNativeFinalizer(vmstateinfo *vm, commandfunc function);
void PushNewTable(vmstateinfo *vm);
void PushNewTableNoCollect(vmstateinfo *vm);
void PushNewSizedTable(vmstateinfo *vm, int arraysize, int log2nodes);
void *PushNewUserData(vmstateinfo *vm, size_t size);
// Pushes the running native closure's upvalues in order; returns their count.
int PushClosureUpvalues(vmstateinfo *vm);

// Tables (valid index).
// Replaces the key on top by t[key], with metamethods.
void GetTableValue(vmstateinfo *vm, int index);
void GetTableValueRaw(vmstateinfo *vm, int index);
void GetTableIndexRaw(vmstateinfo *vm, int index, int n);
// t[value at -2] = value at -1 with metamethods; pops both.
void SetTableValue(vmstateinfo *vm, int index);
void SetTableValueRaw(vmstateinfo *vm, int index);
// t[n] = the top value, popped.
void SetTableIndexRaw(vmstateinfo *vm, int index, int n);
// Pops a key (nil starts) and pushes the next key and value: 1, or 0 with nothing pushed after the last.
int GetNextTableEntry(vmstateinfo *vm, int index);
// A native function stored by name; the key's bytes are used as they are.
struct nativefieldinfo {
    const char *key;
    size_t length;
    commandfunc function;
};
// For each field in order, t[key] = a new native closure of its function (raw), with copies of the
// nupvalues values on top of the stack as upvalues, which stay there; with foreign set each closure is
// marked as a plug-in command. One collector step for the lot, as a library's commands are registered by
// the hundred.
void SetNativeFields(vmstateinfo *vm, int index, const nativefieldinfo *fields, int count, int nupvalues,
                     int foreign);
// Room for keys keys in the hash part of table t, made at once: a table about to be filled with many
// named entries then grows once instead of doubling step by step.
void ReserveTableKeys(vmstateinfo *vm, int index, int keys);
// Replaces the top n values by their concatenation; n = 0 pushes the empty string.
void ConcatValues(vmstateinfo *vm, int n);

// Metatables, environments, upvalues.
// Pushes the metatable of a table or userdata and returns 1, unless it is the default one (0).
int GetValueMetatable(vmstateinfo *vm, int index);
// Pops a table (or nil for the default metatable) into the metatable of a table or userdata: 1, else 0.
int SetValueMetatable(vmstateinfo *vm, int index);
void GetFunctionEnvironment(vmstateinfo *vm, int index);
int SetFunctionEnvironment(vmstateinfo *vm, int index);
// Push / pop upvalue n of a function and return its name ("" for native closures); NULL when out of range.
const char *GetUpvalue(vmstateinfo *vm, int index, int n);
const char *SetUpvalue(vmstateinfo *vm, int index, int n);

// Calls, loading, collector.
// Calls the function below nargs arguments; nresults -1 keeps all. Returns the error code a called command
// returned (not raised); raised errors go on to the enclosing protected call.
int CallFunction(vmstateinfo *vm, int nargs, int nresults);
// As CallFunction, protected: 0 with the results on the stack, or the error code with the function and its
// arguments removed. errorfunction: 0 or the stack index of an error handler.
int CallProtected(vmstateinfo *vm, int nargs, int nresults, int errorfunction);
// What a command returns for its last n pushed values when n may pass 999: a plain count of 1000 or more
// would be read as an error code.
int ReturnResults(vmstateinfo *vm, int n);
// Loads a precompiled chunk and pushes its main function: 0 or the error code. name NULL gives "?".
int LoadChunk(vmstateinfo *vm, chunkreaderfunc reader, void *data, const char *name);
// In kilobytes; -1 when the collector never runs by itself.
int GetCollectorThreshold(vmstateinfo *vm);
int GetCollectorUsage(vmstateinfo *vm);
// Negative: never; collects at once when the usage has reached it.
void SetCollectorThreshold(vmstateinfo *vm, int kilobytes);
// One full collection now, whatever the threshold; the native finalisers run in it, the script ones wait.
void RunFullCollection(vmstateinfo *vm);

}  // namespace qv
