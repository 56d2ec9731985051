// The dos script library: its start and shut-down.
#pragma once
#include <cstdint>

#include "kernel/vm/vm.h"

namespace qv {

// Creates the "FILE*" metatable, registers the commands as globals into the table on the stack and under
// the library name "dos", the constants, and the open-file list with the object registry. 0 or ERR_MEM.
int InitDosLibrary(vmstateinfo *vm);
// Shut-down: closes every open file and deletes the library's temporary files.
void FreeDosLibrary(vmstateinfo *vm);

// ApplyPatch's view of the event library: the non-blocking pump (non-zero when the caller must stop; *code
// the error, 0 for a quit) and a monotonic clock in microseconds. NULL pump: none is run; NULL clock: the
// system's.
using patcheventpumpfunc = int (*)(vmstateinfo *vm, int flags, int *code);
using patchclockfunc = int64_t (*)();
void SetPatchEventPump(patcheventpumpfunc pump, patchclockfunc clock);

struct runwaiterinfo;
// Run's view of the event library: 1 when the script has a handler for the global event "runfinished", so
// that Run starts a waiter whose end is posted as an event. NULL: never.
using runhandlerqueryfunc = int (*)(vmstateinfo *vm);
void SetRunFinishedQuery(runhandlerqueryfunc query);
// What Execute and Run do when their reset argument is on (the default): forget the current display's
// key and mouse-button states, which the other program took while it ran. NULL: nothing.
using inputresetfunc = void (*)(vmstateinfo *vm);
void SetRunInputReset(inputresetfunc reset);
// After the completion event of waiter has been delivered: unlinks it from the library's list, releases
// its user value and frees it. A waiter not in the list is left alone.
void FreeRunWaiter(vmstateinfo *vm, runwaiterinfo *waiter);

}  // namespace qv
