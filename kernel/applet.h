// The applet: the compiled program file the player runs ("QVA" and a zero byte, then numbered sections up to
// the bytecode), as a file of its own, inside a packed container ("QVZ" and a zero byte, four reserved bytes,
// a zlib stream), or appended to the executable after an optional linked plug-ins block. This header holds
// the two records that describe one run and the run-wide values the loader shares with the start routine;
// the loader's operations are in applet/applet.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kernel/declared.h"
#include "kernel/displaysettings.h"

namespace qv {

struct linkedfileinfo;
struct vmstateinfo;

// An argument of the command line or settings file that is not in the option table.
struct userarginfo {
    userarginfo *next;
    char *name;
    char *value;  // NULL when none
};

// The settings record of one run.
struct clargsinfo {
    int isapplet;  // the loaded file is a "QVA" applet
    char appletpath[1024];
    char exepath[1024];
    char fileargument[1024];
    int quiet;
    int nosound;
    int audiovalue;
    char errortext[2048];
    userarginfo *userargs;
    int noappletoverrides;  // section 29: the command-line display options leave the declared displays alone
    int alldisplays;
    int numchannels;
    int forcesound;
};

// One entry of the include table: script lines firstline..lastline came from the file name, counted in it
// from lineoffset + 1.
struct includeinfo {
    includeinfo *next;
    int firstline;
    int lastline;
    int lineoffset;
    char name[1024];
    char path[1024];
};

// The program state record of one run.
struct appletinfo {
    uint8_t *bytecode;  // FreeMemory
    int bytecodesize;
    uint8_t *source;
    int sourcesize;
    char title[256], version[256], copyright[256], author[256], description[256];
    char identifier[256];
    declaredobjectinfo *objects;
    includeinfo *includes;
    linkedfileinfo *linkedfiles;  // FreeMemory'd nodes
    int vermajor, verminor;       // preset 8.0 by the start routine
    int winwidth, winheight;      // negative = percent
    int scalewidth, scaleheight;  // negative = percent
    double scalefactor;
    int monitor;
    dispmodeinfo dispmode;
    uint32_t dispflags;
    int headerloaded;
};

// Run flags of section 32.
enum : uint32_t { RUNFLAG_RESTOREDIR = 0x8, RUNFLAG_NODEBUG = 0x10 };

// Values the start routine keeps for the whole run, as far as the applet loader reads and writes them.
struct appletruninfo {
    int linked;                // the applet is appended to the executable
    int64_t containeroffset;   // where the container (or the linked plug-ins block) starts in the file
    int nochdir;               // the NOCHDIR option
    uint32_t runflags;         // section 32
    int runvalues[3];          // section 32's further values, not used
    dispmodeinfo overrides;    // display overrides of sections 7, 16, 17, 21, 22, 23
    int latin1;                // the applet asks for ISO-8859-1 (version below 7, or section 35 byte 0)
    char startdir[1024];       // the current directory before the loader changed it; empty when it did not
    char containerpath[1024];  // the packed container's file, whose icons stay in it; empty when not packed
    int64_t containerend;      // position in that file right after the zlib stream
    char plugindir[1024];      // the folder of the extracted linked plug-ins; empty when none was made
};
extern appletruninfo AppletRun;

// Clears AppletRun to its start-up state: run flags 0 and values -1, -1, 0, overrides unset (mode 0,
// sizes, depth and desktop -1, backfill type -1).
void ResetAppletRun();

// The application's icon images that the applet carries: 20 entries, the sizes 16 .. 1024 square, entries
// 0-9 normal and 10-19 selected images. The applet loader sets the file names; the icon library reads them
// (images/appicons.h).
struct appiconinfo {
    char *file;       // FreeMemory; NULL when none
    const char *key;  // "ic16x16" .. "ic1024x1024", with "s" for the selected images
    int width, height;
    int selected;  // -1 for the selected images, else 0
    int standard;
    uint32_t *pixels;  // from the applet's declared icon file while the start-up runs; not owned
};
constexpr int APPICON_COUNT = 20;
extern appiconinfo ApplicationIconTable[APPICON_COUNT];
// Frees the file names of the table.
void FreeApplicationIcons();

// 1 when no applet header was loaded or the applet is at least major.minor; else the error string becomes
// the required version and 0 is returned (callers fail with ERR_OLDAPPLET).
int CheckAppletVersion(int major, int minor);
// The record CheckAppletVersion reads; the start routine sets it.
extern appletinfo *CurrentApplet;

}  // namespace qv
