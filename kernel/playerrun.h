// The values the start routine keeps for the whole run, and the start-up progress: read by the libraries
// below the start routine as well as by it.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct clargsinfo;
struct appletinfo;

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

}  // namespace qv
