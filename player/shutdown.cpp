#include "player/shutdown.h"

#include <cstdio>
#include <cstring>

#include "applet/applet.h"
#include "display/library/pluginhooks.h"
#include "graphics/transform/transform.h"
#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errors.h"
#include "kernel/eventqueue.h"
#include "kernel/messages.h"
#include "kernel/objects.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/os/timer.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/tempfiles.h"
#include "kernel/util.h"
#include "kernel/vm/do.h"
#include "kernel/vm/vm.h"
#include "platform/posix/platform.h"
#include "player/quitsignals.h"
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

// The run's error report, read while its naming is the run's own and shown once the libraries are freed.
struct errorreportinfo {
    char text[2048];
    char file[1024];
    int line = 0;
    bool known = false;
};

void ReadErrorReport(int code, vmstateinfo *vm, errorreportinfo *report) {
    const char *file = nullptr;
    GetErrorInfo(vm, code, report->text, sizeof report->text, &file, &report->line);
    report->known = file != nullptr;
    CopyString(report->file, sizeof report->file, file ? file : "");
}

void ShowErrorReport(vmstateinfo *vm, clargsinfo *clargs, const errorreportinfo &report) {
    if (clargs) CopyString(clargs->errortext, sizeof clargs->errortext, report.text);
    const char *file = report.known ? report.file : nullptr;
    // Without a display the requester cannot be shown: the report goes to the console as with DEBUGDEVICE.
    if (PlayerRun.debugdevice || !PlatformHasDisplay()) {
        char text[4096];
        FormatConsoleErrorReport(file, report.line, report.text, text, sizeof text);
        PrintFormatted("%s", text);
        std::fflush(stdout);
    } else {
        // The requester wrappers went with the libraries: the back end's own requester shows the report.
        SetSystemRequester(ShowPlatformRequester);
        ShowErrorRequester(vm, report.text, 0, 0);
        SetSystemRequester(nullptr);
    }
}

// The finalisers still waiting run first, while every library works, whatever ended the run (the end of the
// main chunk, End, an error, a signal): they are the program's clean-up, and a file they flush or close is
// lost without them. Their own error or End ends only them, as does a signal while they run. Afterwards no
// script code runs: the pending end stays set, so script code that a library's clean-up reaches (a global
// it calls by name that the script replaced) fails with ERR_USERABORT, and no script finaliser runs any
// more. The code to report: the run's, else a finaliser's error.
int RunFinalizersAtClose(int code, vmstateinfo *vm) {
    const errorstatecopy runerror;
    TerminatePending = 0;
    BeginCloseFinalizers();
    bool timers = StartTimerThread() == 0;
    int failed = RunCloseFinalizers(vm);
    if (timers) StopTimerThread();
    EndCloseFinalizers();
    TerminatePending = 1;
    if (code != 0) {
        runerror.Restore();
        return code;
    }
    return failed == ERR_USERABORT ? 0 : failed;
}

}  // namespace

void FormatConsoleErrorReport(const char *file, int line, const char *text, char *buffer, unsigned size) {
    if (KnownFile(file))
        std::snprintf(buffer, size, "%s:%d: %s\n", file, line, text);
    else
        std::snprintf(buffer, size, "%s: %s\n", GetMessageText(MSG_ERROR), text);
}

int ShutdownPlayer(int code, vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet) {
    if (vm) code = RunFinalizersAtClose(code, vm);
    errorreportinfo report;
    const bool reported = code > 0 && code != ERR_USERABORT;
    if (reported) ReadErrorReport(code, vm, &report);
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

    if (reported) ShowErrorReport(vm, clargs, report);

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
    return code;
}

}  // namespace qv
