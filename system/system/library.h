// The system script library: its start and shut-down, the run-wide switches its commands set, and the
// script error handler call that the VM makes for a failed command.
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

// While non-zero the VM's line hook does not pump events (the event library's line hook reads it).
extern int LineHookDisabled;
// Legacy switches of LegacyControl: line-based shape drawing (draw library) and one music at a time
// (sound library; on from the start).
extern int LegacyLineBasedShapes;
extern int LegacySingleMusic;

// Registers the library's commands as globals into the table on the stack and under the library name
// "system", and hands the VM the GetLastError command and the script error handler call. 0 or ERR_MEM.
int InitSystemLibrary(vmstateinfo *vm);
// Enters the library's constant table into the built-in script constants.
void RegisterSystemConstants(vmstateinfo *vm);
// The system folder of a kind (0 executable, 2 applications, 3 user data, 4 shared data, 5 documents,
// 6 home, 7 user name, 11 bundle, 12 preferences, 13 temporary files) into buffer, which is emptied first;
// 1, or 0 when this platform has none of that kind (or the lookup found nothing).
int GetSystemDirectory(int kind, char *buffer, size_t size);
// Shut-down: frees the stopwatches, closes the script's catalog, releases the script's error handler.
void FreeSystemObjects(vmstateinfo *vm);

// Calls the script's error handler (ErrorHandlerRef) protected, with the code, its message, the function
// the error was raised in and its line; the error function and line are reset first. 0 when the handler
// returned normally, else the code raised inside it.
int CallErrorHandler(vmstateinfo *vm, int code);

}  // namespace qv
