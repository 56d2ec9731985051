// The command handlers of the system library, grouped by theme in the files named below; the command table
// in library.cpp lists them.
#pragma once
#include "kernel/vm/vm.h"

namespace qv {

// control.cpp: errors, debugging, console and program control.
// Leaves the texts of arguments 1 .. n, converted by the script's global "tostring" and joined by single
// blanks, on the stack. 0 or an error code (ERR_STRCALLBACK when a conversion gives no text).
int PushJoinedTexts(vmstateinfo *vm, int n);
int SysEnd(vmstateinfo *vm);
int SysGetErrorName(vmstateinfo *vm);
int SysDebugPrint(vmstateinfo *vm);
int SysExitOnError(vmstateinfo *vm);
int SysGetLastError(vmstateinfo *vm);
int SysDebugOutput(vmstateinfo *vm);
int SysError(vmstateinfo *vm);
int SysDebugPrompt(vmstateinfo *vm);
int SysAssert(vmstateinfo *vm);
int SysRaiseOnError(vmstateinfo *vm);
int SysLegacyControl(vmstateinfo *vm);
int SysDisableLineHook(vmstateinfo *vm);
int SysEnableLineHook(vmstateinfo *vm);
int SysDebugPrintNR(vmstateinfo *vm);
int SysConsolePrint(vmstateinfo *vm);
int SysConsolePrintNR(vmstateinfo *vm);
int SysConsolePrompt(vmstateinfo *vm);

// timers.cpp: stopwatches and waiting.
int SysWait(vmstateinfo *vm);
int SysStartTimer(vmstateinfo *vm);
int SysStopTimer(vmstateinfo *vm);
int SysGetTimer(vmstateinfo *vm);
int SysPauseTimer(vmstateinfo *vm);
int SysResumeTimer(vmstateinfo *vm);
int SysResetTimer(vmstateinfo *vm);
int SysWaitTimer(vmstateinfo *vm);
int SysGetTimestamp(vmstateinfo *vm);

// dates.cpp: dates and times.
int SysGetDate(vmstateinfo *vm);
int SysGetTime(vmstateinfo *vm);
int SysGetWeekday(vmstateinfo *vm);
int SysGetDateNum(vmstateinfo *vm);
int SysCompareDates(vmstateinfo *vm);
int SysGetTimeZone(vmstateinfo *vm);
int SysTimestampToDate(vmstateinfo *vm);
int SysDateToTimestamp(vmstateinfo *vm);
int SysParseDate(vmstateinfo *vm);
int SysMakeDate(vmstateinfo *vm);
int SysDateToUTC(vmstateinfo *vm);
int SysUTCToDate(vmstateinfo *vm);
int SysValidateDate(vmstateinfo *vm);

// tables.cpp: tables, values and iteration.
int SysSort(vmstateinfo *vm);
int SysGetType(vmstateinfo *vm);
int SysIIf(vmstateinfo *vm);
int SysInsertItem(vmstateinfo *vm);
int SysRemoveItem(vmstateinfo *vm);
int SysListItems(vmstateinfo *vm);
int SysUnpack(vmstateinfo *vm);
int SysPack(vmstateinfo *vm);
int SysTableItems(vmstateinfo *vm);
int SysIsTableEmpty(vmstateinfo *vm);
int SysHaveItem(vmstateinfo *vm);
int SysCopyTable(vmstateinfo *vm);
int SysSetMetaTable(vmstateinfo *vm);
int SysGetMetaTable(vmstateinfo *vm);
int SysRawEqual(vmstateinfo *vm);
int SysRawGet(vmstateinfo *vm);
int SysRawSet(vmstateinfo *vm);
int SysGCInfo(vmstateinfo *vm);
int SysCollectGarbage(vmstateinfo *vm);
int SysIPairs(vmstateinfo *vm);
int SysPairs(vmstateinfo *vm);
int SysNextItem(vmstateinfo *vm);
int SysGetConstant(vmstateinfo *vm);
int SysForEach(vmstateinfo *vm);
int SysForEachI(vmstateinfo *vm);
int SysConcat(vmstateinfo *vm);
int SysIsNil(vmstateinfo *vm);
int SysIncreasePointer(vmstateinfo *vm);
int SysDecreasePointer(vmstateinfo *vm);

// objectdata.cpp: object queries and object data.
int SysGetObjectType(vmstateinfo *vm);
int SysGetObjects(vmstateinfo *vm);
int SysHaveObject(vmstateinfo *vm);
int SysSetObjectData(vmstateinfo *vm);
int SysGetObjectData(vmstateinfo *vm);
int SysHaveObjectData(vmstateinfo *vm);
int SysClearObjectData(vmstateinfo *vm);
int SysCopyObjectData(vmstateinfo *vm);

// info.cpp: program, system and locale information.
int SysGetVersion(vmstateinfo *vm);
int SysGetCommandLine(vmstateinfo *vm);
int SysGetProgramInfo(vmstateinfo *vm);
int SysGetFileArgument(vmstateinfo *vm);
int SysGetApplicationInfo(vmstateinfo *vm);
int SysGetSystemInfo(vmstateinfo *vm);
int SysGetMemoryInfo(vmstateinfo *vm);
int SysIsUnicode(vmstateinfo *vm);
int SysGetSystemLanguage(vmstateinfo *vm);
int SysGetSystemCountry(vmstateinfo *vm);
int SysGetLanguageInfo(vmstateinfo *vm);
int SysGetCountryInfo(vmstateinfo *vm);
int SysOpenCatalog(vmstateinfo *vm);
int SysCloseCatalog(vmstateinfo *vm);
int SysGetCatalogString(vmstateinfo *vm);

// requesters.cpp: requesters, clipboard and desktop services.
int SysSystemRequest(vmstateinfo *vm);
int SysStringRequest(vmstateinfo *vm);
int SysFileRequest(vmstateinfo *vm);
int SysPathRequest(vmstateinfo *vm);
int SysFontRequest(vmstateinfo *vm);
int SysListRequest(vmstateinfo *vm);
int SysColorRequest(vmstateinfo *vm);
int SysSetClipboard(vmstateinfo *vm);
int SysGetClipboard(vmstateinfo *vm);
int SysPeekClipboard(vmstateinfo *vm);
int SysClearClipboard(vmstateinfo *vm);
int SysOpenURL(vmstateinfo *vm);
int SysBeep(vmstateinfo *vm);
int SysShowNotification(vmstateinfo *vm);
// The commands this platform has only as names: ERR_UNSUPPORTEDFEAT.
int SysUnsupported(vmstateinfo *vm);

// info.cpp: closes the catalog OpenCatalog opened, if any.
void CloseUserCatalog();

// Plug-in commands (plugincommands.cpp).
int SysGetPlugins(vmstateinfo *vm);
int SysDisablePlugin(vmstateinfo *vm);
int SysEnablePlugin(vmstateinfo *vm);
int SysLoadPlugin(vmstateinfo *vm);
int SysHavePlugin(vmstateinfo *vm);

}  // namespace qv
