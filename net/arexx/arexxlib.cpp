#include "net/arexx/arexxlib.h"

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"

namespace qv {
namespace {

// The arguments are not looked at: there is nothing they could reach here.
int Unsupported(vmstateinfo *) {
    return ERR_UNSUPPORTEDFEAT;
}

constexpr commandinfo AREXX_COMMANDS[] = {
    {"SendRexxCommand", Unsupported},
    {"RunRexxScript", Unsupported},
    {"CreateRexxPort", Unsupported},
    {nullptr, nullptr},
};

}  // namespace

int InitArexxLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, AREXX_COMMANDS, 0);
    return RegisterCommandTable(AREXX_COMMANDS, "arexx") ? ERR_MEM : 0;
}

}  // namespace qv
