// The host's function tables that PluginApiTable hands every plug-in; their slot order is the interface's.
#pragma once
#include "plugins/sdk/qvplugin.h"

namespace qv {

struct vmstateinfo;

// The program's virtual machine, as runtime tag 45 hands it to plug-ins (set at start-up).
extern vmstateinfo *PluginHostVM;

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
extern const audiobaseinfo AudioBaseTable;
extern const requesterbaseinfo RequesterBaseTable;
extern const fontbaseinfo FontBaseTable;
extern const ftbaseinfo FtBaseTable;
extern const fontdatainfo FontDataTable;
extern const zbaseinfo ZBaseTable;
extern const jpegbaseinfo JpegBaseTable;

}  // namespace qv
