// The dos library's environment variables, and GetAsset.
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "system/dos/dosfiles.h"
#include "system/os/osservices.h"

namespace qv {

// Backs the script commands for environment variables and assets, passing checked string arguments
// to the system services or, for an asset, straight back.
int DosGetEnv(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    char *value = GetEnvCopy(CheckStringArg(vm, 1, nullptr));
    PushString(vm, value ? value : "");
    // The number tells a missing variable from one set to an empty text, since both push an empty
    // string.
    PushNumber(vm, value ? 1 : 0);
    FreeMemory(value);
    return 2;
}

int DosSetEnv(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    return SetEnvVar(CheckStringArg(vm, 1, nullptr), CheckStringArg(vm, 2, nullptr));
}

int DosUnsetEnv(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    UnsetEnvVar(CheckStringArg(vm, 1, nullptr));
    return 0;
}

// Assets need no translation on this platform.
int DosGetAsset(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    PushStackValue(vm, 1);
    CheckStringArg(vm, 1, nullptr);
    return 1;
}

}  // namespace qv
