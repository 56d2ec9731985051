#include "player/shutdown.h"

#include <cstdio>
#include <cstring>

#include "applet/applet.h"
#include "display/library/pluginhooks.h"
#include "graphics/transform/transform.h"
#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/console.h"
#include "kernel/errors.h"
#include "kernel/eventqueue.h"
#include "kernel/messages.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/tempfiles.h"
#include "kernel/util.h"
#include "kernel/vm/vm.h"
#include "platform/posix/platform.h"
#include "player/startup.h"
#include "player/startupplatform.h"
#include "player/startupservices.h"
#include "system/os/catalog.h"
#include "system/os/programs.h"

namespace qv {

namespace {

// The libraries' frees, in the order they run: displays and sound stop before the objects they show or
// play are freed. stop selects the sound library's early stop of every channel.
struct freestepinfo {
    const char *library;
    int stop;
};

constexpr freestepinfo FreeOrder[] = {
    {"sound", 1},  {"display", 0}, {"network", 0},  {"graphics", 0}, {"draw", 0},
    {"icon", 0},   {"brush", 0},   {"bgpic", 0},    {"video", 0},    {"vectorgraphics", 0},
    {"sprite", 0}, {"serial", 0},  {"system", 0},   {"text", 0},     {"anim", 0},
    {"layers", 0}, {"dos", 0},     {"memblock", 0}, {"event", 0},    {"sound", 0},
};

void FreeLibraries(vmstateinfo *vm) {
    for (const freestepinfo &step : FreeOrder) {
        const moduleinfo *module = FindModule(step.library);
        modulefreefunc free = !module ? nullptr : step.stop ? module->stop : module->free;
        if (free) free(vm);
    }
}

// An error file that names nothing: "---" is what the error texts give when no file is known.
bool KnownFile(const char *file) {
    return file && file[0] && std::strcmp(file, "---") != 0;
}

void ReportError(int code, vmstateinfo *vm, clargsinfo *clargs) {
    char local[2048];
    char *text = clargs ? clargs->errortext : local;
    size_t size = clargs ? sizeof clargs->errortext : sizeof local;
    const char *file = nullptr;
    int line = 0;
    GetErrorInfo(vm, code, text, size, &file, &line);
    // Without a display the requester cannot be shown: the report goes to the console as with DEBUGDEVICE.
    if (PlayerRun.debugdevice || !PlatformHasDisplay()) {
        char report[4096];
        FormatConsoleErrorReport(file, line, text, report, sizeof report);
        PrintFormatted("%s", report);
        std::fflush(stdout);
    } else {
        // The requester wrappers went with the libraries: the back end's own requester shows the report.
        SetSystemRequester(ShowPlatformRequester);
        ShowErrorRequester(vm, text, 0, 0);
        SetSystemRequester(nullptr);
    }
}

}  // namespace

void FormatConsoleErrorReport(const char *file, int line, const char *text, char *buffer, unsigned size) {
    if (KnownFile(file))
        std::snprintf(buffer, size, "%s:%d: %s\n", file, line, text);
    else
        std::snprintf(buffer, size, "%s: %s\n", GetMessageText(MSG_ERROR), text);
}

void ShutdownPlayer(int code, vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet) {
    ShuttingDown = 1;
    FreeApplicationIcons();
    StartupPhase = 0;
    QuietMode.store(clargs ? clargs->quiet : 0, std::memory_order_relaxed);
    FreeStartupProgress();
    CloseConsoleOutput();

    if (vm) {
        FreeLibraries(vm);
        // A display adapter that owns every bitmap frees those of the BGPics and brushes freed after the
        // displays: it goes once every library has freed its objects.
        ClearPluginAdapters();
        // The platform goes last: the libraries close what they opened through it (native fonts) first.
        StopPlatform();
    }
    if (clargs) FreeUserArgs(clargs);
    FreePlayerRunCopies();

    if (code > 0 && code != ERR_USERABORT) ReportError(code, vm, clargs);

    FreeRuntimeCore(vm);
    if (applet) {
        FreeAppletContents(applet);
        if (CurrentApplet == applet) CurrentApplet = nullptr;
        FreeMemory(applet);
    }
    if (vm) {
        FreePluginLibraries(vm);
        CloseVm(vm);
        if (PlayerRun.vm == vm) PlayerRun.vm = nullptr;
    }
    FreePlugins();
    RemoveLinkedPlugins();
    FreeEventQueueMutex();
    FreeDisplayAndSoundLocks();
    FreeScaleTables();
    FreeMemory(clargs);
    RemoveMessageCatalog();
    DeleteTempFiles();
    FreeCharsetLayer();
    ShutdownPlatform();
    ReapPrograms();  // children nobody waited for are reaped last, without blocking
}

}  // namespace qv
