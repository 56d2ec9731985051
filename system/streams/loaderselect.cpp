#include "system/streams/loaderselect.h"

#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/hooks.h"
#include "system/streams/pluginrecord.h"

namespace qv {

namespace {

constexpr size_t MAXENTRY = 255;

bool IsDefaultList(const char *list) {
    return !list || !list[0] || CompareNoCase(list, "default") == 0;
}

bool IsReservedName(const char *name) {
    return CompareNoCase(name, "inbuilt") == 0 || CompareNoCase(name, "native") == 0 ||
           CompareNoCase(name, "plugin") == 0;
}

// The first place text occurs in list, letters compared without regard to case; NULL when it does not.
const char *FindNoCase(const char *list, const char *text, size_t textlen) {
    for (const char *at = list; *at; at++)
        if (CompareNoCaseN(at, text, textlen) == 0) return at;
    return nullptr;
}

// The length of the entry that starts at entry, and where the next one starts (NULL after the last).
size_t EntryLength(const char *entry, const char **next) {
    const char *bar = std::strchr(entry, '|');
    *next = bar ? bar + 1 : nullptr;
    return bar ? static_cast<size_t>(bar - entry) : std::strlen(entry);
}

}  // namespace

int IsLoaderSelected(const char *list, const char *name, int wildcard) {
    if (IsDefaultList(list)) return 1;
    size_t namelen = std::strlen(name);
    if (IsReservedName(name)) {
        // Only the first occurrence of the text is judged, and it must be a whole entry.
        const char *hit = FindNoCase(list, name, namelen);
        if (!hit) return 0;
        bool starts = hit == list || hit[-1] == '|';
        bool ends = hit[namelen] == 0 || hit[namelen] == '|';
        return starts && ends;
    }
    for (const char *entry = list; entry;) {
        const char *next;
        size_t len = EntryLength(entry, &next);
        // The plug-in's name begins with the entry: an empty entry admits every plug-in.
        if (len <= namelen && CompareNoCaseN(name, entry, len) == 0) return 1;
        if (wildcard && len <= 6 && CompareNoCaseN("plugin", entry, len) == 0) return 1;
        entry = next;
    }
    return 0;
}

int IsLoaderNamed(const char *list, const char *name) {
    return !IsDefaultList(list) && IsLoaderSelected(list, name, 0);
}

void AddNamedLoaders(const char *list, uint32_t capability) {
    if (IsDefaultList(list)) return;
    loaderentryinfo **chain = GetLoaderList(capability);
    if (!chain) return;
    for (const char *entry = list; entry;) {
        const char *next;
        size_t len = EntryLength(entry, &next);
        char name[MAXENTRY + 1];
        if (len > MAXENTRY) len = MAXENTRY;
        std::memcpy(name, entry, len);
        name[len] = 0;
        entry = next;
        if (IsReservedName(name)) continue;
        loaderentryinfo *loaded = *GetLoadedPluginList();
        while (loaded && (loaded->plugin->disabled || !loaded->plugin->modulename ||
                          CompareNoCase(loaded->plugin->modulename, name) != 0))
            loaded = loaded->next;
        plugininfo *plugin = loaded ? loaded->plugin : nullptr;
        if (!plugin || !(plugin->capabilities & capability)) continue;
        bool inchain = false;
        for (loaderentryinfo *node = *chain; node; node = node->next)
            inchain = inchain || node->plugin == plugin;
        if (inchain || !CheckAppletVersion(6, 0)) continue;
        if (AppendPluginNode(chain, plugin) == 0) plugin->namedloader = 1;
    }
}

const char *GetLoaderName(const void *loader) {
    if (!loader) return "inbuilt";
    if (loader == NativeLoaderHandle()) return "native";
    return static_cast<const plugininfo *>(loader)->modulename;
}

int FindLowestSetBit(uint32_t mask) {
    for (int i = 0; i < 32; i++)
        if (mask & (uint32_t(1) << i)) return i;
    return -1;
}

int SkipChainPlugin(const plugininfo *plugin, int waiting, const char *list) {
    const char *name = plugin->modulename ? plugin->modulename : "";
    // A foreign-convention plug-in could only be called through CallForeignFunction, which cannot call
    // on this platform: no chain may call its entry points directly.
    if (plugin->disabled || waiting || plugin->convention == 2) return 1;
    if (!IsLoaderSelected(list, name, 1)) return 1;
    return plugin->namedloader && !IsLoaderNamed(list, name);
}

int SkipLoaderEntry(const plugininfo *plugin, uint32_t capability, const char *list) {
    if (!plugin || !(plugin->capabilities & capability)) return 1;
    return SkipChainPlugin(plugin, WaitsForActivation(plugin, capability), list);
}

}  // namespace qv
