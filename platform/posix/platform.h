// The operating-system layer of the player's start and end: platform start-up and shutdown and the run of
// the main chunk. Linux has no bundle: the resources folder is the executable's folder (system/os/paths.h,
// GetBundlePath), and the executable's path is /proc/self/exe resolved.
#pragma once
namespace qv {

struct vmstateinfo;

// Platform start-up: the timer list's lock and the back end's event services. 0 or an error code.
int InitPlatform();
// The last step of the shutdown.
void ShutdownPlatform();

// A program file the platform wants run when none was named; none on this platform.
const char *GetStartupFile();
// 1 when the platform can show windows and requesters: once a back end with a display gave its message
// requester; the headless back end cannot.
int PlatformHasDisplay();
// The chosen back end's own message requester (its requester table's systemrequest), or NULL. It stays until
// ShutdownPlatform: the error report is shown after the libraries, and the requester wrappers with them,
// are freed.
using platformrequesterfunc = int (*)(const char *title, const char *body, const char *buttons, int icon,
                                      int *choice);
void SetPlatformRequester(platformrequesterfunc request);
// That requester in the shape of the kernel's system requester (SetSystemRequester): the chosen button's
// number, 0 without a requester. buttons NULL shows "OK".
int ShowPlatformRequester(vmstateinfo *vm, const char *title, const char *body, const char *buttons,
                          int icon);

// Runs the main function on top of the stack: the timer thread runs meanwhile. Returns the script's error
// code: 0 when the main chunk returned, ERR_USERABORT for a user abort and for End.
int RunScriptMainLoop(vmstateinfo *vm);
// What runs the main function inside the loop (the display library's, which lets a display adapter run
// it in its own loop); NULL: a protected call.
void SetMainChunkRunner(int (*run)(vmstateinfo *vm));

}  // namespace qv
