// The plug-in host's part of the start-up: counting, registering and activating plug-ins.
#include "applet/declared.h"
#include "kernel/declared.h"
#include "player/startupservices.h"
#include "plugins/hosttables.h"
#include "system/system/pluginhost.h"

namespace qv {

namespace {

int ActivateDeclaredPlugin(vmstateinfo *vm, const char *name, int version, int revision, plugintaginfo *tags,
                           uint32_t *answer) {
    int result = 0;
    int error = ActivatePlugin(vm, name, version, revision, 0, 0, tags, &result);
    // The answer is written even when activation fails; it is then 0 unless ActivatePlugin stored
    // something else first.
    if (answer) *answer = uint32_t(result);
    return error;
}

}  // namespace

int CountPlugins(const char *exepath, const char *skiplist) {
    int count = 0;
    ScanPluginDirectories(exepath, skiplist, &count);
    return count;
}

int RegisterLoadedPlugins(vmstateinfo *vm) {
    // The service pointer, the host VM and the operations are set before the loop, so they are in
    // place while features are registered.
    DeclaredServices.activateplugin = ActivateDeclaredPlugin;
    PluginHostVM = vm;
    PluginHostOps = {ListPlugins, SetPluginDisabled, LoadPluginByScript, HavePluginFile};
    // The first failure ends the loop, and plug-ins registered before it are not undone here.
    for (pluginnodeinfo *node = PluginList; node; node = node->next)
        if (int error = RegisterPluginFeatures(vm, node)) return error;
    return 0;
}

}  // namespace qv
