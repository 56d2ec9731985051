// stand-in (kernel/standins.h): the start-up services of the plug-in host and the brush and event
// libraries, reduced to what a run without plug-ins needs.
#include "player/startupservices.h"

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

int LoadDeclaredIcon(vmstateinfo *) {
    return 0;
}

void InstallLineHook(vmstateinfo *) {}

void FreeDisplayAndSoundLocks() {}

}  // namespace qv
