// The system library's start and shut-down, and its command table.
#include "system/system/library.h"

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/host.h"
#include "system/system/commands.h"
#include "system/system/prefs.h"

namespace qv {

namespace {

// In the library's table order. DebugStr, DebugVal and DebugPrint are one command.
constexpr commandinfo SystemCommands[] = {
    {"End", SysEnd},
    {"GetErrorName", SysGetErrorName},
    {"DebugStr", SysDebugPrint},
    {"DebugVal", SysDebugPrint},
    {"DebugPrint", SysDebugPrint},
    {"ExitOnError", SysExitOnError},
    {"GetLastError", SysGetLastError},
    {"DebugOutput", SysDebugOutput},
    {"Error", SysError},
    {"DebugPrompt", SysDebugPrompt},
    {"Assert", SysAssert},
    {"RaiseOnError", SysRaiseOnError},
    {"LegacyControl", SysLegacyControl},
    {"DisableLineHook", SysDisableLineHook},
    {"EnableLineHook", SysEnableLineHook},
    {"DebugPrintNR", SysDebugPrintNR},
    {"ConsolePrint", SysConsolePrint},
    {"ConsolePrintNR", SysConsolePrintNR},
    {"ConsolePrompt", SysConsolePrompt},
    {"LoadPrefs", SysLoadPrefs},
    {"SavePrefs", SysSavePrefs},
    {"DeletePrefs", SysDeletePrefs},
    {nullptr, nullptr},
};

}  // namespace

int InitSystemLibrary(vmstateinfo *vm) {
    LegacySingleMusic = 1;
    RegisterCommands(vm, nullptr, SystemCommands, 0);
    if (RegisterCommandTable(SystemCommands, "system") != 0) return ERR_MEM;
    RegisterSystemConstants(vm);
    VmHost.getlasterror = SysGetLastError;
    VmHost.callerrorhandler = CallErrorHandler;
    return 0;
}

void FreeSystemObjects(vmstateinfo *vm) {
    if (ErrorHandlerRef != -1) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, ErrorHandlerRef);
        ErrorHandlerRef = -1;
    }
}

}  // namespace qv
