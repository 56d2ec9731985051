// Opening one plug-in file: the dynamic library, its InitPlugin handshake and its entry points.
#pragma once
#include <cstdint>

#include "sdk/qvplugin.h"

namespace qv {

// One loaded plug-in.
struct pluginhandleinfo {
    uint32_t capabilities;
    qv::plugininfo *plugininfo;
    void *library;  // the dynamic loader's handle
};

// The master table every plug-in receives.
extern const pluginapitable PluginApiTable;

// Loads path (the file name with its ".qvp"). 0 with both outputs filled; else ERR_MEM, ERR_DLOPEN,
// ERR_LOADPLUGIN, ERR_NEWQVPLUGIN, ERR_PLUGINSYMBOL, ERR_PLUGINTYPE or a loader chain's error, with the
// error's argument set. A failed load leaves nothing behind: no chain entry, no open library.
int LoadPluginModule(const char *path, uint32_t *capabilities, pluginhandleinfo **handle);
// ClosePlugin, then closes the library and frees the record and the handle. The record leaves every loader
// chain and the loaded list first, so nothing points at it afterwards.
void UnloadPluginModule(pluginhandleinfo *handle);
// Whether a file whose name without ".qvp" is stem answers to modulename: the stem itself, or the stem
// without a leading "_" (the mark of a file that is only listed at start-up), in any case.
bool ModuleNameMatches(const char *modulename, const char *stem);
// The record of a handle.
plugininfo *GetPluginInfo(pluginhandleinfo *handle);

// Calls an entry point that takes no arguments, or through CallForeignFunction for the foreign convention.
void CallPluginClose(const plugininfo *plugin);
uint32_t CallGetExtensions(const plugininfo *plugin, uint32_t capability);

}  // namespace qv
