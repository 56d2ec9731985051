// What the start routine and the shutdown call of the plug-in host, the display, brush, event and sound
// libraries.
#pragma once

#include "plugins/manager.h"

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

// The plug-ins a scan would load (skiplist as SplitList made it, NULL for none).
int CountPlugins(const char *exepath, const char *skiplist);
// Registers every loaded plug-in's library, constants and savers, in load order, and lets the declared
// objects activate plug-ins; 0 or an error code.
int RegisterLoadedPlugins(vmstateinfo *vm);

// Loads the applet's declared icon file (player/appicons.cpp); 0 or an error code.
int LoadDeclaredIcon(const clargsinfo *clargs, const appletinfo *applet);
// Installs the event library's line hook on the VM.
void InstallLineHook(vmstateinfo *vm);
// Opens the displays that start open; 0 or an error code.
int OpenInitialDisplays(vmstateinfo *vm);
// The display library's start with the platform's table (headless), and its shutdown.
int InitDisplayModule(vmstateinfo *vm);
void FreeDisplayModule(vmstateinfo *vm);
// Frees the display mutex and the sound library's locks.
void FreeDisplayAndSoundLocks();

}  // namespace qv
