// The system library's start and shut-down, and its command table.
#include "system/system/library.h"

#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/host.h"
#include "system/system/commands.h"
#include "system/system/prefs.h"
#include "system/system/requesters.h"
#include "system/system/timers.h"

namespace qv {

namespace {

// In the library's table order. DebugStr, DebugVal and DebugPrint are one command; the plug-in commands
// come with the plug-in host.
constexpr commandinfo SystemCommands[] = {
    {"Wait", SysWait},
    {"OpenCatalog", SysOpenCatalog},
    {"CloseCatalog", SysCloseCatalog},
    {"GetCatalogString", SysGetCatalogString},
    {"GetDate", SysGetDate},
    {"GetTime", SysGetTime},
    {"GetWeekday", SysGetWeekday},
    {"GetDateNum", SysGetDateNum},
    {"GetTimer", SysGetTimer},
    {"PauseTimer", SysPauseTimer},
    {"ResumeTimer", SysResumeTimer},
    {"StartTimer", SysStartTimer},
    {"StopTimer", SysStopTimer},
    {"SystemRequest", SysSystemRequest},
    {"GetMemoryInfo", SysGetMemoryInfo},
    {"End", SysEnd},
    {"GetErrorName", SysGetErrorName},
    {"Sort", SysSort},
    {"DebugStr", SysDebugPrint},
    {"DebugVal", SysDebugPrint},
    {"DebugPrint", SysDebugPrint},
    {"ExitOnError", SysExitOnError},
    {"GetLastError", SysGetLastError},
    {"DebugOutput", SysDebugOutput},
    {"GetType", SysGetType},
    {"IIf", SysIIf},
    {"InsertItem", SysInsertItem},
    {"RemoveItem", SysRemoveItem},
    {"ListItems", SysListItems},
    {"StringRequest", SysStringRequest},
    {"Unpack", SysUnpack},
    {"SetMetaTable", SysSetMetaTable},
    {"GetMetaTable", SysGetMetaTable},
    {"RawEqual", SysRawEqual},
    {"RawGet", SysRawGet},
    {"RawSet", SysRawSet},
    {"GCInfo", SysGCInfo},
    {"CollectGarbage", SysCollectGarbage},
    {"Error", SysError},
    {"WaitTimer", SysWaitTimer},
    {"FileRequest", SysFileRequest},
    {"PathRequest", SysPathRequest},
    {"IPairs", SysIPairs},
    {"Pairs", SysPairs},
    {"NextItem", SysNextItem},
    {"GetVersion", SysGetVersion},
    {"GetCommandLine", SysGetCommandLine},
    {"GetProgramInfo", SysGetProgramInfo},
    {"ResetTimer", SysResetTimer},
    {"GetConstant", SysGetConstant},
    {"SetClipboard", SysSetClipboard},
    {"GetClipboard", SysGetClipboard},
    {"PeekClipboard", SysPeekClipboard},
    {"ClearClipboard", SysClearClipboard},
    {"CompareDates", SysCompareDates},
    {"OpenURL", SysOpenURL},
    {"CopyTable", SysCopyTable},
    {"FontRequest", SysFontRequest},
    {"ListRequest", SysListRequest},
    {"ColorRequest", SysColorRequest},
    {"GetSystemLanguage", SysGetSystemLanguage},
    {"GetSystemCountry", SysGetSystemCountry},
    {"DebugPrompt", SysDebugPrompt},
    {"GetFileArgument", SysGetFileArgument},
    {"Assert", SysAssert},
    {"ForEach", SysForEach},
    {"ForEachI", SysForEachI},
    {"Concat", SysConcat},
    {"GetObjectType", SysGetObjectType},
    {"GetObjectData", SysGetObjectData},
    {"SetObjectData", SysSetObjectData},
    {"ClearObjectData", SysClearObjectData},
    {"CopyObjectData", SysCopyObjectData},
    {"HaveObjectData", SysHaveObjectData},
    {"GetObjects", SysGetObjects},
    {"RaiseOnError", SysRaiseOnError},
    {"HaveObject", SysHaveObject},
    {"GetPlugins", SysGetPlugins},
    {"IsNil", SysIsNil},
    {"HaveItem", SysHaveItem},
    {"LoadPlugin", SysLoadPlugin},
    {"HavePlugin", SysHavePlugin},
    {"EnablePlugin", SysEnablePlugin},
    {"DisablePlugin", SysDisablePlugin},
    {"GetSystemInfo", SysGetSystemInfo},
    {"LegacyControl", SysLegacyControl},
    {"DisableLineHook", SysDisableLineHook},
    {"EnableLineHook", SysEnableLineHook},
    {"IncreasePointer", SysIncreasePointer},
    {"DecreasePointer", SysDecreasePointer},
    {"GetApplicationInfo", SysGetApplicationInfo},
    {"DebugPrintNR", SysDebugPrintNR},
    {"TableItems", SysTableItems},
    {"IsTableEmpty", SysIsTableEmpty},
    {"LoadPrefs", SysLoadPrefs},
    {"SavePrefs", SysSavePrefs},
    {"DeletePrefs", SysDeletePrefs},
    {"IsUnicode", SysIsUnicode},
    {"GetTimestamp", SysGetTimestamp},
    {"GetCountryInfo", SysGetCountryInfo},
    {"GetLanguageInfo", SysGetLanguageInfo},
    {"GetTimeZone", SysGetTimeZone},
    {"TimestampToDate", SysTimestampToDate},
    {"DateToTimestamp", SysDateToTimestamp},
    {"ParseDate", SysParseDate},
    {"MakeDate", SysMakeDate},
    {"DateToUTC", SysDateToUTC},
    {"UTCToDate", SysUTCToDate},
    {"ValidateDate", SysValidateDate},
    {"Pack", SysPack},
    {"ConsolePrint", SysConsolePrint},
    {"ConsolePrintNR", SysConsolePrintNR},
    {"ConsolePrompt", SysConsolePrompt},
    {"Beep", SysBeep},
    {"ShowNotification", SysShowNotification},
    {"GetIconProperties", SysUnsupported},
    {"SetIconProperties", SysUnsupported},
    {"SetWBIcon", SysUnsupported},
    {"OpenAmigaGuide", SysUnsupported},
    {"CloseAmigaGuide", SysUnsupported},
    {"ShowRinghioMessage", SysUnsupported},
    {"GetApplicationList", SysUnsupported},
    {"SendApplicationMessage", SysUnsupported},
    {"ChangeApplicationIcon", SysUnsupported},
    {"ReadRegistryKey", SysUnsupported},
    {"WriteRegistryKey", SysUnsupported},
    {"CreateShortcut", SysUnsupported},
    {"SetTrayIcon", SysUnsupported},
    {"GetShortcutPath", SysUnsupported},
    {"ShowToast", SysUnsupported},
    {"PerformSelector", SysUnsupported},
    {"ImageRequest", SysUnsupported},
    {"PermissionRequest", SysUnsupported},
    {"Vibrate", SysUnsupported},
    {"CallJavaMethod", SysUnsupported},
    {nullptr, nullptr},
};

}  // namespace

// The steps run in a fixed order: the commands and constants are registered first, then the timers
// are started, and the two VM hooks are filled in last. A failure returns at once, so VmHost keeps
// its former hooks whenever the result is not 0. Besides ERR_MEM, a code from InitSystemTimers is
// passed on unchanged.
int InitSystemLibrary(vmstateinfo *vm) {
    // One music at a time is the state a script starts with. It is set on every start, so a value
    // left by an earlier run does not carry over.
    LegacySingleMusic = 1;
    // No count is passed here or in the next call, so the closing pair of null pointers is what
    // marks the end of SystemCommands. A new command must go above that pair.
    RegisterCommands(vm, nullptr, SystemCommands, 0);
    // The same table is entered a second time, now under the library name. Any non-zero answer is
    // reported as ERR_MEM, whatever its own value was.
    if (RegisterCommandTable(SystemCommands, "system") != 0) return ERR_MEM;
    RegisterSystemConstants(vm);
    // The timer code is returned as it is, and the hooks below then stay unset.
    if (int error = InitSystemTimers()) return error;
    // The kernel reaches this library through function pointers, so it can call GetLastError
    // without naming the system library itself.
    VmHost.getlasterror = SysGetLastError;
    // A failed command can lead to the script's own handler through this pointer. The handler is
    // the one held in ErrorHandlerRef, which FreeSystemObjects releases.
    VmHost.callerrorhandler = CallErrorHandler;
    return 0;
}

// Must run while the VM is still alive, because the stopwatches and the handler reference are
// released through vm. The VmHost hooks set by InitSystemLibrary are not taken back here.
void FreeSystemObjects(vmstateinfo *vm) {
    FreeSystemTimers(vm);
    CloseUserCatalog();
    // Empties the in-process clipboard and forgets the paths remembered by the file and path
    // requesters, so the next run starts without them.
    FreeRequesterState();
    // A value of -1 means that the script has set no error handler. The registry is then left
    // alone.
    if (ErrorHandlerRef != -1) {
        // The handler is held in the VM's registry, where the reference keeps it from being
        // collected. Releasing it gives the slot back.
        ReleaseReference(vm, VM_REGISTRY_INDEX, ErrorHandlerRef);
        // Without this reset a second call would release the same reference again, and the slot
        // might by then belong to another value.
        ErrorHandlerRef = -1;
    }
}

}  // namespace qv
