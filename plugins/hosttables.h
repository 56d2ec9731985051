// The host's function tables that PluginApiTable hands every plug-in; their slot order is the interface's.
#pragma once
#include "sdk/qvplugin.h"

namespace qv {

struct vmstateinfo;

// The program's virtual machine, as runtime tag 45 hands it to plug-ins (set at start-up).
extern vmstateinfo *PluginHostVM;

// The first item of a plug-in's tag list with the tag (NULL: none), and its value (fallback: none).
inline const plugintagitem *FindPluginTag(const plugintagitem *tags, uint32_t tag) {
    for (const plugintagitem *item = tags; item && item->tag; item++)
        if (item->tag == tag) return item;
    return nullptr;
}
inline int64_t PluginTagValue(const plugintagitem *tags, uint32_t tag, int64_t fallback) {
    const plugintagitem *item = FindPluginTag(tags, tag);
    return item ? int64_t(item->value) : fallback;
}

// The picture slots of the graphics table (plugins/hostpictures.cpp).
int32_t ProbeImageForPlugin(const char *name, int32_t *width, int32_t *height, int32_t *alpha);
void *LoadImageForPlugin(const char *name, const plugintagitem *tags, int32_t *width, int32_t *height,
                         int32_t *alpha);
uint32_t *GetImagePixelsForPlugin(void *image);
void FreeImageForPlugin(void *image);

// The screen's backing scale factor (1 when the platform has none).
double GetBackingScaleFactorForPlugin();

// Forgets the event callbacks plug-ins registered (shutdown; the event types go with the event library).
void FreePluginEventCallbacks();

extern const crtbaseinfo CrtBaseTable;
extern const sysbaseinfo SysBaseTable;
extern const vmbaseinfo VmBaseTable;
extern const pluginbaseinfo PluginBaseTable;
extern const cryptbaseinfo CryptBaseTable;
extern const unicodebaseinfo UnicodeBaseTable;
extern const localebaseinfo LocaleBaseTable;
extern const dosbaseinfo DosBaseTable;
extern const gfxbaseinfo GfxBaseTable;
extern const audiobaseinfo AudioBaseTable;
extern const requesterbaseinfo RequesterBaseTable;
extern const fontbaseinfo FontBaseTable;
extern const ftbaseinfo FtBaseTable;
extern const fontdatainfo FontDataTable;
extern const zbaseinfo ZBaseTable;
extern const jpegbaseinfo JpegBaseTable;

}  // namespace qv
