// The host's function tables that PluginApiTable hands every plug-in; their slot order is the interface's.
#pragma once
#include "plugins/sdk/qvplugin.h"

namespace qv {

extern const crtbaseinfo CrtBaseTable;
extern const vmbaseinfo VmBaseTable;
extern const pluginbaseinfo PluginBaseTable;
extern const cryptbaseinfo CryptBaseTable;
extern const unicodebaseinfo UnicodeBaseTable;
extern const localebaseinfo LocaleBaseTable;

}  // namespace qv
