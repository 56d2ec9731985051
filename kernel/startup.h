// The start routine: the whole life of the player process, from the command line to the shutdown. This
// header also holds the values the start routine keeps for the whole run, the start-up progress, and the
// module table through which the script libraries are started and freed.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

// Runs the player: reads the options, finds and loads the applet, starts the libraries, runs the main chunk
// and shuts down. Returns the process exit status: the code End stored, 0 after a normal end, 1 after an
// error report or when memory ran out before anything could start. Never exits the process itself.
int RunPlayer(int argc, char **argv);

// ---- Values of the whole run ----
// The exit status the script asked for (End); read when the main chunk ends through ERR_USERABORT.
extern int ExitCode;
// Set first thing by the shutdown; code that would start new work during the shutdown checks it.
extern int ShuttingDown;

struct playerruninfo {
    vmstateinfo *vm;         // the virtual machine, once made
    int startedfromconsole;  // 0 when the desktop started the program
    int debugdevice;         // DEBUGDEVICE: the error report goes to the console
    int debugoutput;         // DEBUGOUTPUT
    int overrideplacement;   // OVERRIDEPLACEMENT: remembered display placements are not restored
    int latin1requested;     // ENCODING iso8859_1: switch to ISO-8859-1 once the applet is loaded
    char tempdir[1024];      // TEMPDIR; empty: the system's temporary folder
    // Lists split by SplitList (items NUL-separated, an empty item ends them); NULL when not given.
    char *skipplugins;     // SKIPPLUGINS
    char *requireplugins;  // REQUIREPLUGINS
    char *requiretags;     // REQUIRETAGS, as given
    char *userconstants;   // SETCONSTANTS, as given
    // Start-up progress (not linked, not quiet): 0 to 100.
    double progressvalue;
    double pluginstep;  // added per plug-in loaded
    double objectstep;  // added per declared object made, and once after the bytecode is loaded
};
extern playerruninfo PlayerRun;

// Zeroes PlayerRun, frees its copies and presets started-from-console.
void ResetPlayerRun();
// Frees the option copies of PlayerRun (shutdown).
void FreePlayerRunCopies();

// ---- Start-up progress ----
// Hooks for a platform that shows a progress display while a non-linked applet starts; this one has none.
// OpenStartupProgress returns an error code, UpdateStartupProgress non-zero when the user aborted,
// CloseStartupProgress 0 when the user aborted (1 to go on).
int OpenStartupProgress(clargsinfo *clargs, appletinfo *applet);
int UpdateStartupProgress();
int CloseStartupProgress();
void FreeStartupProgress();
// One plug-in loaded: adds the plug-in step (nothing in linked mode); 0 or ERR_USERABORT.
int StepStartupProgress();
// One declared object made (and the bytecode loaded): adds the object step (nothing in linked mode);
// 0 or ERR_USERABORT.
int StepObjectProgress();

// ---- Module table ----
// One script library as the start routine and the shutdown see it. Every entry may be NULL while the
// library is not built. init runs with the global table pushed and returns 0 or an error code; free
// releases the library's objects at shutdown; stop (sound only) stops output before everything is freed.
// The tag callbacks answer the runtime settings tags the library owns.
using moduleinitfunc = int (*)(vmstateinfo *vm);
using modulefreefunc = void (*)(vmstateinfo *vm);
struct moduleinfo {
    const char *name;
    moduleinitfunc init;
    modulefreefunc free;
    modulefreefunc stop;
    int (*tagsetter)(vmstateinfo *vm, int tag, int value);
    int (*taggetter)(vmstateinfo *vm, int tag, int *out);
};
constexpr int MODULE_COUNT = 24;
// In start order: string, math, graphics, draw, moveobject, dos, event, system, layers, text, anim,
// display, sound, brush, bgpic, transitionfx, sprite, memblock, vectorgraphics, icon, serial, network,
// video, arexx. Defined in player/startupmodules.cpp: a library fills its own row there.
extern const moduleinfo ModuleTable[MODULE_COUNT];
// The row of a library by name in the table in use; NULL when there is none.
const moduleinfo *FindModule(const char *name);
// The table the start routine and the shutdown use: ModuleTable unless a test installed another one of
// MODULE_COUNT rows (NULL restores ModuleTable).
const moduleinfo *GetModuleTable();
void SetModuleTable(const moduleinfo *table);

// ---- Encoding ----
// Switches the runtime to ISO-8859-1 and converts every text the run has stored so far (the registry's
// "script", the temporary folder, the settings record's paths, the backfill picture, the require tags,
// the linked files' names, the application icons' paths); then runs the text-mode hooks.
void SwitchToLatin1Mode(vmstateinfo *vm, clargsinfo *clargs, appletinfo *applet);

}  // namespace qv
