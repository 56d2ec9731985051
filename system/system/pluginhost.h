// What the system library's plug-in commands and GetVersion need of the plug-in host, which fills the
// table at start-up: the system library links no plug-in code. NULL entries: no plug-in host (no plug-ins
// are known).
#pragma once

namespace qv {

struct vmstateinfo;
struct plugintaginfo;

struct pluginhostopsinfo {
    // Pushes the table of the loaded plug-ins; 0 or an error code (nothing pushed then).
    int (*listplugins)(vmstateinfo *vm);
    // Sets or clears the disabled flag of the first loaded plug-in whose module name is name (without
    // ".qvp"); 0 or ERR_FINDPLUGIN.
    int (*setdisabled)(const char *name, int disabled);
    // Loads (forced) and activates file (with ".qvp"); 0 or an error code.
    int (*loadplugin)(vmstateinfo *vm, const char *file, int version, int revision, int skiprequire,
                      plugintaginfo *tags);
    // The first known file of this name (with ".qvp"): *available and *ready as HavePlugin answers.
    void (*haveplugin)(const char *file, int version, int revision, int *available, int *ready);
};
extern pluginhostopsinfo PluginHostOps;

}  // namespace qv
