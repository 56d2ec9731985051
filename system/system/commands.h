// The command handlers of the system library, grouped by theme in the files named below; the command table
// in library.cpp lists them.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// control.cpp: errors, debugging, console and program control.
int SysEnd(vmstateinfo *vm);
int SysGetErrorName(vmstateinfo *vm);
int SysDebugPrint(vmstateinfo *vm);
int SysExitOnError(vmstateinfo *vm);
int SysGetLastError(vmstateinfo *vm);
int SysDebugOutput(vmstateinfo *vm);
int SysError(vmstateinfo *vm);
int SysDebugPrompt(vmstateinfo *vm);
int SysAssert(vmstateinfo *vm);
int SysRaiseOnError(vmstateinfo *vm);
int SysLegacyControl(vmstateinfo *vm);
int SysDisableLineHook(vmstateinfo *vm);
int SysEnableLineHook(vmstateinfo *vm);
int SysDebugPrintNR(vmstateinfo *vm);
int SysConsolePrint(vmstateinfo *vm);
int SysConsolePrintNR(vmstateinfo *vm);
int SysConsolePrompt(vmstateinfo *vm);

}  // namespace qv
