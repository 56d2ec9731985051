// Loader selection: which plug-ins, and whether the built-in or the platform's code, may serve a request
// that carries a "loader" or "adapter" list. IsLoaderSelected, IsLoaderNamed and AddNamedLoaders are
// declared in system/streams/fileadapter.h, where the stream layer reads them.
#pragma once
#include <cstdint>

#include "sdk/qvplugin.h"
#include "system/streams/fileadapter.h"

namespace qv {

// What a loader out holds after the platform decoder made a picture (none after a built-in one).
inline void *NativeLoaderHandle() {
    return reinterpret_cast<void *>(uintptr_t(1));
}

// "inbuilt" for NULL, "native" for the handle value 1, else the plug-in's name.
const char *GetLoaderName(const void *loader);
// Index 0 to 31 of the lowest set bit; -1 for 0.
int FindLowestSetBit(uint32_t mask);
// 1 when a chain of plug-ins walked with list must skip plugin: disabled, waiting (for activation), not
// admitted, or serving only when named and not named.
int SkipChainPlugin(const plugininfo *plugin, int waiting, const char *list);
// SkipChainPlugin for an entry of a loader chain: 1 as well for an empty entry or a plug-in without the
// chain's capability; it waits when the capability serves only after activation and it is not activated.
int SkipLoaderEntry(const plugininfo *plugin, uint32_t capability, const char *list);

}  // namespace qv
