// Test plug-in records in the list of loaded plug-ins, as the plug-in manager keeps it.
#pragma once
#include <initializer_list>

#include "kernel/hooks.h"

namespace qv {

// The loaded list holds exactly these records afterwards, in this order ({} empties it).
inline void SetLoadedPlugins(std::initializer_list<plugininfo *> plugins) {
    loaderentryinfo **list = GetLoadedPluginList();
    while (*list)
        RemovePluginNode(list, (*list)->plugin);
    for (plugininfo *plugin : plugins)
        if (plugin) AppendPluginNode(list, plugin);
}

// The chain of capability holds exactly these records afterwards, in this order ({} empties it).
inline void SetPluginChain(uint32_t capability, std::initializer_list<plugininfo *> plugins) {
    loaderentryinfo **list = GetLoaderList(capability);
    while (*list)
        RemovePluginNode(list, (*list)->plugin);
    for (plugininfo *plugin : plugins)
        if (plugin) AppendPluginNode(list, plugin);
}

}  // namespace qv
