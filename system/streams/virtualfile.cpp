/*
 * Resolves a registry reference to a memory file through an installed lookup function, and passes
 * the pointer on only while the liveness test still knows it.
 */
#include "system/streams/virtualfile.h"

#include "kernel/vm/api.h"

namespace qv {

namespace {

vmstateinfo *RegistryVm = nullptr;
virtualfilelivefunc IsLive = nullptr;

memfileinfo *FindInRegistry(int reference) {
    vmstateinfo *vm = RegistryVm;
    if (!vm || !CheckStackSpace(vm, 1)) return nullptr;
    GetTableIndexRaw(vm, VM_REGISTRY_INDEX, reference);
    void *pointer = GetValueType(vm, -1) == VT_LIGHTUSERDATA ? GetUserData(vm, -1) : nullptr;
    SetStackTop(vm, -2);
    auto *file = static_cast<memfileinfo *>(pointer);
    return file && IsLive(file) ? file : nullptr;
}

}  // namespace

int IsVirtualFileLive(const memfileinfo *file) {
    return IsLive && IsLive(file);
}

void UseRegistryVirtualFiles(vmstateinfo *vm, virtualfilelivefunc islive) {
    // RegistryVm is set only together with a liveness test, so FindInRegistry calls IsLive
    // unchecked; with a NULL vm the test is still stored for IsVirtualFileLive.
    RegistryVm = vm && islive ? vm : nullptr;
    IsLive = islive;
    SetVirtualFileLookup(RegistryVm ? FindInRegistry : nullptr);
}

}  // namespace qv
