// The plug-in manager: the list of known plug-ins, discovery in the plug-in folders, loading, activation,
// registration of plug-in libraries and saver formats, the information dump and the shutdown.
// Script thread only.
#pragma once
#include <cstdint>

#include "plugins/loader.h"

namespace qv {

struct vmstateinfo;
struct plugintaginfo;

// One known plug-in file; listed (no handle) or loaded.
struct pluginnodeinfo {
    pluginnodeinfo *next;
    uint32_t capabilities;  // 0 while only listed
    pluginhandleinfo *handle;
    char name[256];   // the file name with ".qvp", without a leading "_"
    char path[1024];  // the file's full path
    int32_t activated;
};

// Discovery order, new entries at the end.
extern pluginnodeinfo *PluginList;

// Start-up discovery: the extracted linked plug-ins' folder, then the plug-in folder beside the program
// (the program's own folder in a linked executable). With counter only counts candidate files into it.
// 0 or ERR_USERABORT.
int ScanPluginDirectories(const char *programpath, const char *skiplist, int *counter);
// The same for one folder; a missing folder is no error. skiplist: NUL-terminated names ending with an
// empty one, or NULL.
int ScanPluginDirectory(const char *directory, const char *skiplist, int *counter);
// Loads one file now: 0, ERR_USERABORT when the file is known already (without force, or loaded), or the
// loader's error. *out (optional) gets the node on success and on ERR_USERABORT.
int LoadPluginFile(const char *path, int force, pluginnodeinfo **out);
// The name of a file's node: the file name without a leading "_", so a file listed at start-up and the
// same file named with its mark are one node.
const char *PluginNodeName(const char *file);
// After a load: the plug-in's library (unless it waits for activation) and its saver formats. 0 or an error.
int RegisterPluginFeatures(vmstateinfo *vm, pluginnodeinfo *node);
int RegisterPluginLibrary(vmstateinfo *vm, pluginnodeinfo *node, int constants, int commands);
// Finds (loading a listed one if needed) the plug-in whose module name is name, checks its version,
// finishes deferred registration and calls its RequirePlugin once. 0, ERR_REQUIREPLUGIN or an error of
// loading or registration; *result (optional) is what the plug-in answers through tag 1.
int ActivatePlugin(vmstateinfo *vm, const char *name, int version, int revision, int skiprequire,
                   int atruntime, plugintaginfo *arglist, int *result);
// Appends a file type the plug-in declares (texts copied; formatid kept only with bit 0 of flags): 1, or 0
// when out of memory.
int32_t AppendPluginFileType(plugininfo *plugin, int32_t type, const char *name, const char *mimetype,
                             const char *extensions, uint32_t formatid, uint32_t flags);
// The node whose loaded plug-in has this record, or NULL.
pluginnodeinfo *FindPluginNode(const plugininfo *plugin);
// Writes the information dump of every loaded plug-in; nothing when the file cannot be made.
void DumpPluginInfo(const char *filename, int withhelp);
// Calls FreeLibrary of every plug-in whose library was initialised.
void FreePluginLibraries(vmstateinfo *vm);
// Unloads every plug-in and empties the list.
void FreePlugins();

// The script face (scriptface.cpp): what the system library's plug-in commands and GetVersion call.
// Pushes the table of loaded plug-ins; 0.
int ListPlugins(vmstateinfo *vm);
// The first loaded plug-in whose module name is name gets the flag; 0 or ERR_FINDPLUGIN.
int SetPluginDisabled(const char *name, int disabled);
// Loads file (forced) and activates it: 0, ERR_PLUGINDOUBLET for a known file that is active already (or
// with skiprequire), or an error of loading, registration or activation.
int LoadPluginByScript(vmstateinfo *vm, const char *file, int version, int revision, int skiprequire,
                       plugintaginfo *tags);
// The first known file of this name: listed (1, 0); loaded at least version.revision (1, 1); else (0, 0).
void HavePluginFile(const char *file, int version, int revision, int *available, int *ready);

}  // namespace qv
