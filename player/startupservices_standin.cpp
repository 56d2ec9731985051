// stand-in (kernel/standins.h): the start-up services of the plug-in host, reduced to what a run without
// plug-ins needs; the event library's line hook.
#include "player/startupservices.h"

#include "display/events/eventlib.h"
#include "kernel/vm/debug.h"

namespace qv {

int CountPlugins(const char *, const char *) {
    return 0;
}

int ScanPluginDirectories(const char *, const char *) {
    return 0;
}

int RegisterLoadedPlugins(vmstateinfo *) {
    return 0;
}

void FreePluginLibraries(vmstateinfo *) {}

void FreePlugins() {}

void InstallLineHook(vmstateinfo *vm) {
    SetHook(vm, EventLineHook, HOOKMASK_LINE, 0);
}

void FreeDisplayAndSoundLocks() {}

}  // namespace qv
