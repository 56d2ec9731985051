// The host table of the virtual machine. Every slot runs through ForeignSlot: plug-ins are C, and an error
// a slot raises goes back to the landing point of the plug-in call that reached it.
#include <cstddef>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/foreign.h"
#include "plugins/hosttables.h"

namespace qv {

// Buffer() hands a plug-in's buffer to the kernel as its own type, so the two structs must agree
// in memory. The check covers the total size and the places of vm and area; a field added to one
// struct has to be added to the other.
static_assert(sizeof(pluginbufferinfo) == sizeof(strbufferinfo) &&
              offsetof(pluginbufferinfo, vm) == offsetof(strbufferinfo, vm) &&
              offsetof(pluginbufferinfo, area) == offsetof(strbufferinfo, area));
// The id a plug-in sees keeps the kernel's size and the same place for handle, although
// GetObjectIdPluginArg copies field by field.
static_assert(sizeof(pluginidinfo) == sizeof(qvidinfo) &&
              offsetof(pluginidinfo, handle) == offsetof(qvidinfo, handle));
// Plug-ins pass these special indexes to the slots like any stack index, and the table adds no
// translation step, so both sides must use the same numbers.
static_assert(int(QVP_REGISTRYINDEX) == VM_REGISTRY_INDEX && int(QVP_GLOBALSINDEX) == VM_GLOBALS_INDEX);

namespace {

// Nothing is copied: the kernel works directly in the memory the plug-in supplied, relying on the
// layout check above.
strbufferinfo *Buffer(pluginbufferinfo *buffer) {
    return reinterpret_cast<strbufferinfo *>(buffer);
}

// A closure a plug-in makes is a plug-in command.
void PushPluginClosure(vmstateinfo *vm, commandfunc function, int upvalues) {
    // The push has to come first, because -1 in the next call names the top of the stack, which is
    // the new closure only from then on.
    PushNativeClosure(vm, function, upvalues);
    MarkForeignCommand(vm, -1);
}

// Not returning to the plug-in unless a command hook's error callback takes the error.
void RaisePluginError(vmstateinfo *vm, int code) {
    RaiseError(vm, code);
}

// The kernel returns the id by value; the plug-in gets it in a struct of its own, whose address
// comes back as the result. The argument is read before id is written, so an error raised by the
// read leaves id untouched.
pluginidinfo *GetObjectIdPluginArg(vmstateinfo *vm, int n, pluginidinfo *id) {
    qvidinfo read = GetObjectIDArg(vm, n);
    id->number = read.number;
    id->handle = read.handle;
    return id;
}

const char *GetFileNamePluginArg(vmstateinfo *vm, int n) {
    return GetFileNameArg(vm, n, 0, nullptr);
}

// The flag starts at 0, so the value counts as present unless GetOptIntArg says otherwise.
pluginintegerinfo *GetIntegerOrNilPluginArg(vmstateinfo *vm, int n, pluginintegerinfo *value) {
    int isnil = 0;
    value->value = GetOptIntArg(vm, n, &isnil);
    value->isnil = isnil;
    return value;
}

// Has to run before the other buffer slots: it is the one that is given the vm, and the rest
// receive nothing but the buffer.
void InitPluginBuffer(vmstateinfo *vm, pluginbufferinfo *buffer) {
    InitBuffer(vm, Buffer(buffer));
}
char *PreparePluginBuffer(pluginbufferinfo *buffer) {
    return PrepareBuffer(Buffer(buffer));
}
// The length is explicit, so zero bytes can be part of the data; the string variant below gets
// just a pointer.
void AddPluginBufferBytes(pluginbufferinfo *buffer, const char *bytes, size_t length) {
    AddBufferBytes(Buffer(buffer), bytes, length);
}
void AddPluginBufferString(pluginbufferinfo *buffer, const char *text) {
    AddBufferString(Buffer(buffer), text);
}
void AddPluginBufferValue(pluginbufferinfo *buffer) {
    AddBufferValue(Buffer(buffer));
}
void FinishPluginBuffer(pluginbufferinfo *buffer) {
    FinishBuffer(Buffer(buffer));
}

// The function is a template argument, so every slot gets its own wrapper at compile time:
// Slot<PushNil> is ForeignSlot<PushNil>::Call.
template <auto F>
constexpr auto Slot = ForeignSlot<F>::Call;

}  // namespace

// Entries are matched to fields by position alone. One inserted in the middle moves all later
// ones, and the compiler cannot notice two swapped neighbours that share a signature.
// FindStringInList is listed directly, so an error raised in it would not pass through
// ForeignSlot.
const vmbaseinfo VmBaseTable = {
    Slot<GetStackTop>,
    Slot<SetStackTop>,
    Slot<PushStackValue>,
    Slot<RemoveStackValue>,
    Slot<InsertStackValue>,
    Slot<ReplaceStackValue>,
    Slot<IsNativeFunction>,
    Slot<IsNumber>,
    Slot<IsString>,
    Slot<IsUserData>,
    Slot<GetValueType>,
    Slot<CompareEqual>,
    Slot<CompareRawEqual>,
    Slot<CompareLessThan>,
    Slot<GetNumberValue>,
    Slot<GetStringValue>,
    Slot<GetStringLength>,
    Slot<GetNativeFunction>,
    Slot<GetUserData>,
    Slot<GetValuePointer>,
    Slot<PushNil>,
    Slot<PushNumber>,
    Slot<PushByteString>,
    Slot<PushString>,
    Slot<PushLightUserData>,
    Slot<PushPluginClosure>,
    Slot<GetTableValue>,
    Slot<GetTableValueRaw>,
    Slot<GetTableIndexRaw>,
    Slot<PushNewTable>,
    Slot<GetFunctionEnvironment>,
    Slot<SetTableValue>,
    Slot<SetTableValueRaw>,
    Slot<SetTableIndexRaw>,
    Slot<SetFunctionEnvironment>,
    Slot<CallProtected>,
    Slot<GetNextTableEntry>,
    Slot<ConcatValues>,
    Slot<PushClosureUpvalues>,
    Slot<GetUpvalue>,
    Slot<SetUpvalue>,
    Slot<PushNewUserData>,
    Slot<SetValueMetatable>,
    Slot<GetValueMetatable>,
    Slot<RaisePluginError>,
    Slot<CheckStringArg>,
    Slot<GetOptionalStringArg>,
    Slot<CheckNumberArg>,
    Slot<GetOptionalNumberArg>,
    Slot<CheckIntegerArg>,
    Slot<GetOptionalIntegerArg>,
    Slot<CheckTableArg>,
    Slot<CheckFunctionArg>,
    Slot<CheckArgType>,
    Slot<CreateReference>,
    Slot<ReleaseReference>,
    Slot<GetObjectIdPluginArg>,
    Slot<CreateMetatable>,
    Slot<GetRegisteredMetatable>,
    Slot<GetUserDataOfType>,
    Slot<InitPluginBuffer>,
    Slot<PreparePluginBuffer>,
    Slot<AddPluginBufferBytes>,
    Slot<AddPluginBufferString>,
    Slot<AddPluginBufferValue>,
    Slot<FinishPluginBuffer>,
    FindStringInList,
    Slot<CheckStackSpace>,
    Slot<GetFileNamePluginArg>,
    Slot<GetIntegerOrNilPluginArg>,
    Slot<PushBoolean>,
    Slot<GetBooleanValue>,
    Slot<PushNewSizedTable>,
    Slot<GetTypeName>,
    Slot<CallFunction>,
    Slot<GetCollectorThreshold>,
    Slot<GetCollectorUsage>,
    Slot<SetCollectorThreshold>,
};

}  // namespace qv
