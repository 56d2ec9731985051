// The start routine: creates the run's records and the virtual machine, reads the options, finds and checks
// the applet, starts the libraries, loads the applet and its bytecode, creates the declared objects, runs
// the main chunk and hands everything to the shutdown. Each failing step ends the start-up through the
// shutdown with its error code.
#include "player/startup.h"

#include <unistd.h>

#include <cstring>

#include "applet/applet.h"
#include "applet/declared.h"
#include "draw/text/textlayers.h"
#include "graphics/transform/transform.h"
#include "images/displayobject.h"
#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/declared.h"
#include "kernel/errors.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/playerrun.h"
#include "kernel/registry.h"
#include "kernel/runtime.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "platform/modules/backends.h"
#include "platform/posix/platform.h"
#include "player/quitsignals.h"
#include "player/settingsfile.h"
#include "player/shutdown.h"
#include "player/startupplatform.h"
#include "player/startupservices.h"
#include "player/startupsteps.h"
#include "scene/sceneops.h"
#include "system/os/catalog.h"
#include "system/os/paths.h"
#include "system/streams/linkedfile.h"

namespace qv {

// The linked-applet marker: a linking tool finds these 40 bytes in a copy of the executable and patches
// the offset (bytes 32 to 35) to where it appended the applet. volatile and used: the compiler must neither
// fold the offset nor drop the record.
extern "C" {
__attribute__((used)) volatile uint8_t QuarvelleLinkMarker[40] = {
    'P', 'e', 'l', 'l', 'm',  'o',  'o',  'r',  ' ',  'G',  'r',  'i',  'd', 'w',
    'a', 'y', ' ', 'E', 'n',  't',  'e',  'r',  't',  'a',  'i',  'n',  'm', 'e',
    'n', 't', 0,   0,   0xDE, 0xAD, 0xC0, 0xDE, 0xC0, 0xDE, 0xCA, 0xFE,
};
// The applet's version string beside the marker, patched by the linking tool too.
__attribute__((used)) volatile char QuarvelleVersionString[64] = "$VER: QuarvellePlayer 8.0";
}

namespace {

constexpr uint32_t NOTHING_LINKED = 0xDEADC0DE;
constexpr int PLAYER_MAJOR = 8;
constexpr int PLAYER_MINOR = 0;

// The runtime's copy of the version string.
char VersionString[64];

// Reads the marker through its volatile bytes; true in linked mode, with the container's offset.
bool ReadLinkMarker(int64_t *offset) {
    linkmarkerinfo marker;
    auto *bytes = reinterpret_cast<uint8_t *>(&marker);
    for (size_t i = 0; i < sizeof marker; i++)
        bytes[i] = QuarvelleLinkMarker[i];
    uint32_t value = uint32_t{marker.offset[0]} << 24 | uint32_t{marker.offset[1]} << 16 |
                     uint32_t{marker.offset[2]} << 8 | marker.offset[3];
    for (size_t i = 0; i + 1 < sizeof VersionString; i++)
        VersionString[i] = QuarvelleVersionString[i];
    VersionString[sizeof VersionString - 1] = 0;
    if (value == NOTHING_LINKED) return false;
    *offset = value;
    return true;
}

void ResetRunState() {
    ResetPlayerRun();
    ResetAppletRun();
    ExitCode = 0;
    ShuttingDown = 0;
    ForceFlush = 0;
    NoDebug = 0;
    CallTraceEnabled = 0;
    TerminatePending = 0;
    LastError = 0;
    RaiseErrors = 1;
    ErrorHandlerRef = -1;
    CallbackNesting = 0;
    ResetErrorFunction();
    ErrorSourceName[0] = 0;
    QuietMode.store(0, std::memory_order_relaxed);
    StartupPhase = 0;
    LineInformation = 0;
    UTF8Mode = 1;
}

void PresetRecords(clargsinfo *clargs, appletinfo *applet) {
    (void)clargs;
    applet->vermajor = PLAYER_MAJOR;
    applet->verminor = PLAYER_MINOR;
    applet->dispmode.mode = 0;
    applet->dispmode.scrwidth = applet->dispmode.scrheight = applet->dispmode.scrdepth = -1;
    InitBackfillStyle(&applet->dispmode.backfill);
    applet->scalefactor = 1.0;
    clargs->audiovalue = 30;
}

void PrintBanner() {
    PrintFormatted("QuarvellePlayer %d.%d [Linux] [64-bit]", PLAYER_MAJOR, PLAYER_MINOR);
    PrintFormatted(" (C) The QuarvellePlayer developers\n");
    PrintFormatted("Applets with pictures, sound and scripts, run from one file.\n");
    PrintFormatted(" \n");
}

void PublishRecords(vmstateinfo *vm, void *data) {
    auto **records = static_cast<void **>(data);
    SetRegistryPointer(vm, "applet", records[1]);
    SetRegistryPointer(vm, "clargs", records[0]);
    PushString(vm, "inclevels");
    PushNewTable(vm);
    PushString(vm, "count");
    PushNumber(vm, 0);
    SetTableValueRaw(vm, -3);
    SetTableValueRaw(vm, VM_REGISTRY_INDEX);
    PushString(vm, "_g");
    PushStackValue(vm, VM_GLOBALS_INDEX);
    SetTableValueRaw(vm, VM_GLOBALS_INDEX);
}

struct initcallinfo {
    moduleinitfunc init;
    int result;
};

void CallModuleInit(vmstateinfo *vm, void *data) {
    auto *call = static_cast<initcallinfo *>(data);
    PushStackValue(vm, VM_GLOBALS_INDEX);
    call->result = call->init(vm);
}

int InitLibraries(vmstateinfo *vm) {
    const moduleinfo *modules = GetModuleTable();
    for (int i = 0; i < MODULE_COUNT; i++) {
        const moduleinfo &module = modules[i];
        if (!module.init) continue;
        initcallinfo call = {module.init, 0};
        int error = RunProtected(vm, CallModuleInit, &call);
        SetStackTop(vm, 0);
        if (error) return error;
        if (call.result) return call.result;
    }
    for (int i = 0; i < MODULE_COUNT; i++)
        if (modules[i].tagsetter)
            if (int error = AddRuntimeTagSetter(modules[i].tagsetter)) return error;
    for (int i = 0; i < MODULE_COUNT; i++)
        if (modules[i].taggetter)
            if (int error = AddRuntimeTagGetter(modules[i].taggetter)) return error;
    return 0;
}

// Step 8: the applet named on the command line, else the platform's, else in linked mode the executable.
// Headless there is no file requester: 1 tells the caller to say how to name an applet.
int FindAppletFile(const optionslotsinfo *slots, clargsinfo *clargs, int *noapplet) {
    const char *file = slots->text[OPT_FILE];
    if (!file) file = GetStartupFile();
    if (file) {
        if (std::strlen(file) >= sizeof clargs->appletpath) {
            SetErrorString(file);
            return ERR_FILEEXIST;
        }
        std::strcpy(clargs->appletpath, file);
        std::strcpy(clargs->fileargument, file);
    } else if (!AppletRun.linked) {
        *noapplet = 1;
        return 0;
    }
    if (AppletRun.linked) std::strcpy(clargs->appletpath, clargs->exepath);
    return 0;
}

int ReadOptions(int argc, char **argv, clargsinfo *clargs, appletinfo *applet, int *noapplet) {
    optionslotsinfo slots = {};
    char line[COMMANDLINE_SIZE];
    int error = BuildCommandLine(argc, argv, line, sizeof line, &PlayerRun.startedfromconsole);
    if (!error) error = ParseCommandLine(line, &slots, clargs);
    // The settings file is named after the applet: the executable itself in linked mode, else the file on
    // the command line.
    const char *named = AppletRun.linked ? clargs->exepath : slots.text[OPT_FILE];
    if (!error && named) error = LoadSettingsFile(named, AppletRun.linked, &slots, clargs);
    if (!error) error = ApplyOptions(&slots, clargs, applet);
    if (!error) error = FindAppletFile(&slots, clargs, noapplet);
    FreeOptionSlots(&slots);
    return error;
}

void SetCoreTag(vmstateinfo *vm, int tag, int value) {
    SetRuntimeTags(vm, tag, value, 0);
}

void CountDeclaredObjects(appletinfo *applet) {
    int count = 0;
    for (declaredobjectinfo *o = applet->objects; o; o = o->next)
        count++;
    PlayerRun.objectstep = 80.0 / (count + 2);
    if (!AppletRun.linked) {
        PlayerRun.progressvalue = 20 + PlayerRun.objectstep;
        UpdateStartupProgress();
    }
}

// Steps 16 to 28: the plug-ins, the applet and its bytecode, the overrides and the declared objects.
int LoadProgram(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet) {
    if (AppletRun.linked) {
        if (int error = ReadLinkedPlugins(clargs->exepath)) return error;
    } else {
        if (int error = CheckAppletMagic(clargs->appletpath)) return error;
        if (!clargs->quiet) {
            if (int error = PreReadAppletHeader(clargs->appletpath, 0, clargs, applet)) return error;
            if (int error = OpenStartupProgress(clargs, applet)) return error;
            int count = CountPlugins(clargs->exepath, PlayerRun.skipplugins);
            PlayerRun.pluginstep = count > 0 ? 20.0 / count : 0;
        }
    }
    if (int error = ScanPluginDirectories(clargs->exepath, PlayerRun.skipplugins, nullptr)) return error;
    if (int error = RegisterLoadedPlugins(vm)) return error;
    if (int error = LoadApplet(vm, clargs, applet)) return error;
    CountDeclaredObjects(applet);
    if (PlayerRun.userconstants)
        if (int error = SetUserConstants(vm, PlayerRun.userconstants)) return error;
    if (PlayerRun.latin1requested || AppletRun.latin1) SwitchToLatin1Mode(vm, clargs, applet);

    SetCoreTag(vm, RTAG_LINEINFO, 1);
    if (int error = LoadAppletBytecode(vm, applet, clargs->appletpath)) return error;
    if (!AppletRun.nochdir && (AppletRun.runflags & RUNFLAG_RESTOREDIR) && AppletRun.startdir[0]) {
        char *utf8 = ConvertPathToUTF8(AppletRun.startdir, 0);
        (void)!chdir(utf8 ? utf8 : AppletRun.startdir);
        FreeMemory(utf8);
    }
    if (AppletRun.runflags & RUNFLAG_NODEBUG) NoDebug = 1;
    SetCoreTag(vm, RTAG_LINEINFO, 0);

    if (int error = ApplyAppletDisplayOverrides(applet, &AppletRun.overrides)) return error;
    if (int error = StepObjectProgress()) return error;
    if (int error = LoadDeclaredIcon(clargs, applet)) return error;
    InstallLineHook(vm);
    if (int error = CreateDeclaredObjects(vm, clargs, applet)) return error;
    return OpenInitialDisplays(vm);
}

// Steps 3 to 29 with the records and the VM made; returns the code for the shutdown.
int StartAndRun(int argc, char **argv, vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet,
                int *noapplet) {
    if (int error = InitPlatform()) return error;
    SetNativeDecoder(&LoadableImageDecoder);
    InstallCommandHost();
    SetLinkedFileResolver(ResolveLinkedFile);
    SetErrorContextSource(ReadRunErrorContext);
    if (!ResolveOSPath("/proc/self/exe", clargs->exepath, sizeof clargs->exepath, 1)) clargs->exepath[0] = 0;
    InstallMessageCatalog();  // a missing catalog is no error: the built-in texts stay
    PresetRecords(clargs, applet);
    int64_t offset = 0;
    if (ReadLinkMarker(&offset)) {
        AppletRun.linked = 1;
        AppletRun.containeroffset = offset;
    }
    if (int error = ReadOptions(argc, argv, clargs, applet, noapplet)) return error;
    if (*noapplet) {
        // On a desktop the user picks the applet; headless the caller says how to name one. A picked applet
        // was not named on the command line, so the script's file argument stays empty; a cancelled
        // requester ends the program quietly.
        int asked = AskForAppletFile(clargs->appletpath, sizeof clargs->appletpath);
        if (!asked) return 0;
        *noapplet = 0;
        if (asked < 0) return ERR_USERABORT;
    }

    if (AppletRun.linked) clargs->quiet = 1;
    SetCoreTag(vm, RTAG_QUIET, clargs->quiet);
    if (!clargs->quiet) {
        if (int error = OpenConsoleOutput()) return error;
        PrintBanner();
    }
    if (int error = InitRuntimeCore()) return error;
    void *records[2] = {clargs, applet};
    if (int error = RunProtected(vm, PublishRecords, records)) return error;
    if (int error = InitLibraries(vm)) return error;
    InstallImageScaler();
    InstallClipTransform();
    InstallSceneOps();
    RegisterTextLayerTypes();
    SetRuntimeTags(vm, 2, clargs->nosound, 33, clargs->forcesound, 3, clargs->audiovalue, 0);

    if (int error = LoadProgram(vm, clargs, applet)) return error;
    SetCoreTag(vm, RTAG_LINEINFO, 1);
    return RunScriptMainLoop(vm);
}

// The whole run from the records to the shutdown; the exit status.
int RunAndShutdown(int argc, char **argv) {
    auto *clargs = static_cast<clargsinfo *>(AllocateMemory(sizeof(clargsinfo), 1));
    auto *applet = static_cast<appletinfo *>(AllocateMemory(sizeof(appletinfo), 1));
    vmstateinfo *vm = clargs && applet ? OpenVm() : nullptr;
    if (!vm) {
        FreeMemory(clargs);
        FreeMemory(applet);
        PrintFormatted("Not enough memory.\n");
        return 1;
    }
    CurrentApplet = applet;
    applet->vermajor = PLAYER_MAJOR;
    applet->verminor = PLAYER_MINOR;
    PlayerRun.vm = vm;

    int noapplet = 0;
    int code = StartAndRun(argc, argv, vm, clargs, applet, &noapplet);
    if (noapplet) {
        PrintFormatted(
            "No applet named. Start the player with the applet to run: quarvelle-player "
            "<applet.qva> [options]\n");
        ShutdownPlayer(0, vm, clargs, applet);
        return 1;
    }
    // A stop that an adapter's own main loop took for a normal end is still the end that End asked for.
    if (code == ERR_USERABORT || (code == 0 && TerminatePending)) {
        int status = ExitCode;
        // A finaliser's error at the close is a failure, reported, of a run that End ended with 0.
        if (ShutdownPlayer(0, vm, clargs, applet) && status == 0) status = 1;
        return status;
    }
    return ShutdownPlayer(code, vm, clargs, applet) ? 1 : 0;
}

}  // namespace

int RunPlayer(int argc, char **argv) {
    ResetRunState();
    InstallQuitSignals();
    int status = RunAndShutdown(argc, argv);
    // After a signal's orderly end, shells see the interruption.
    if (int signalled = QuitSignalStatus()) status = signalled;
    RemoveQuitSignals();
    return status;
}

}  // namespace qv
