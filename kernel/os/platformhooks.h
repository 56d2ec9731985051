// Hooks through which the kernel lets a platform take part in console output, keyboard state and plug-in
// calls. On Linux the console is the process's standard output and needs no set-up.
#pragma once

namespace qv {

// Run before the start-up banner is printed; returns an error code (always 0 here).
int OpenConsoleOutput();
// Run when console output ends: after the script start message and at shutdown.
void CloseConsoleOutput();
// Run when a display's key-state table is cleared while no display adapter is registered.
void ResetKeyboardState();
// Calls a plug-in callback registered with the foreign calling-convention flag. No such convention exists
// on this platform, so nothing is called and the result is 0; callers test the flag and use this in place
// of a direct call.
int CallForeignFunction(void *function, int argc, void **argv);

}  // namespace qv
