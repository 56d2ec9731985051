// Options of the player: the command line and the settings file share one option table and write into one
// set of option slots; the settings file is read after the command line, so its values win. Applying the
// slots turns them into fields of the run's records. This header also holds the number reader that every
// numeric option and the user constants use.
#pragma once
#include <cstddef>

#include "kernel/packedtable.h"

namespace qv {

struct clargsinfo;
struct appletinfo;

// Reads a number at the start of text: an optional '-', then "0x"/"0X" and hexadecimal digits, "$" (a '-'
// after it also negates) and hexadecimal digits, "%" and binary digits, or a decimal number (digits, or '.'
// and a digit, read as a floating-point number). Hexadecimal values are unsigned 32-bit numbers, binary ones
// unsigned 64-bit numbers; digits beyond that width are refused rather than wrapped. *value and *used (the
// characters read; either may be NULL) are set on success. Returns 0, ERR_SYNTAXERROR for a prefix without
// digits or a value too wide, or ERR_VALUEEXPECTED when no number starts there.
int ParseNumberLiteral(const char *text, double *value, int *used);

// ---- The option table ----
// Slots of the options; slot 0 holds the applet file named on the command line.
enum : int {
    OPT_FILE = 0,
    OPT_WINDOW = 1,
    OPT_BORDERLESS = 2,
    OPT_SIZEABLE = 3,
    OPT_BACKFILL = 4,
    OPT_HIDETITLEBAR = 5,
    OPT_BRUSH = 6,
    OPT_STARTCOLOR = 7,
    OPT_ENDCOLOR = 8,
    OPT_SCRDEPTH = 9,
    OPT_QUIET = 11,
    OPT_BRUSHFILE = 13,
    OPT_FIXED = 15,
    OPT_NOSOUND = 16,
    OPT_SCALEPICTURE = 18,
    OPT_PICXPOS = 19,
    OPT_PICYPOS = 20,
    OPT_PICTRANS = 21,
    OPT_FULLSCREEN = 22,
    OPT_USEQUARTZ = 25,
    OPT_NOHIDE = 26,
    OPT_SCRWIDTH = 27,
    OPT_SCRHEIGHT = 28,
    OPT_FAKEFULLSCREEN = 29,
    OPT_HIDEPOINTER = 30,
    OPT_NOMODESWITCH = 31,
    OPT_DEBUGDEVICE = 33,
    OPT_AUTOSCALE = 36,
    OPT_SCALEWIDTH = 37,
    OPT_SCALEHEIGHT = 38,
    OPT_SMOOTHSCALE = 39,
    OPT_LAYERSCALE = 40,
    OPT_KEEPPROPORTIONS = 62,
    OPT_FITSCALE = 63,
    OPT_SKIPPLUGINS = 68,
    OPT_SOFTTIMER = 71,
    OPT_REQUIREPLUGINS = 75,
    OPT_DISABLEBLANKER = 76,
    OPT_TEMPDIR = 79,
    OPT_MODEREQUESTER = 80,
    OPT_ASKDISPLAYMODE = 81,
    OPT_MONITOR = 82,
    OPT_ALLDISPLAYS = 83,
    OPT_REQUIRETAGS = 87,
    OPT_DEBUGOUTPUT = 88,
    OPT_NUMCHANNELS = 89,
    OPT_FORCEFLUSH = 90,
    OPT_HELP = 91,
    OPT_OVERRIDEPLACEMENT = 92,
    OPT_NOCHDIR = 93,
    OPT_NODEBUG = 95,
    OPT_MAXIMIZED = 96,
    OPT_ENCODING = 97,
    OPT_FULLSCREENSCALE = 98,
    OPT_SETCONSTANTS = 99,
    OPT_WINWIDTH = 101,
    OPT_WINHEIGHT = 102,
    OPT_NOSCALEENGINE = 103,
    OPT_NATIVEUNITS = 104,
    OPT_NOLIVERESIZE = 105,
    OPT_ALWAYSONTOP = 106,
    OPT_SYSTEMSCALE = 107,
    OPT_SCALEFACTOR = 108,
    OPT_FORCESOUND = 111,
};
constexpr int OPTION_COUNT = 63;
constexpr int OPTION_SLOTS = 112;

// One row of the option table. The help columns are data only: the player prints no help. The texts are
// held in the row (an empty one reads as NULL), so the table has no pointers to relocate at start.
struct optioninfo {
    inlinetext<18> name;
    int slot;
    int takesarg;     // 0: a switch
    int helpsection;  // message number of a help heading, 0 = none
    int help;         // message number of the help line
    inlinetext<13> argtemplate;
    inlinetext<31> choices;
};
static_assert(HoldsNoPointer<optioninfo>());
// The rows in table order, ended by a row whose name is NULL.
extern const optioninfo OptionTable[OPTION_COUNT + 1];
// The row of a name (case-insensitive), or NULL.
const optioninfo *FindOption(const char *name);

// The option slots of one run: a switch is on while its value is 1, an option with an argument holds a
// copy of its text (FreeMemory), slot 0 the applet file.
struct optionslotsinfo {
    int value[OPTION_SLOTS];
    char *text[OPTION_SLOTS];
};
// Frees the texts and zeroes the slots.
void FreeOptionSlots(optionslotsinfo *slots);

// ---- Reading the options ----
constexpr size_t COMMANDLINE_SIZE = 4096;
// Joins the arguments after the program name into line (size counts the NUL), one blank between them,
// every argument that does not begin with '-' in double quotes. A desktop launch (the first argument
// begins with "-psn") takes the platform's default arguments instead and clears *fromconsole. ERR_ARGS
// when the line does not fit: a cut line would name another file.
int BuildCommandLine(int argc, char **argv, char *line, size_t size, int *fromconsole);
// Parses the command line into the slots; unknown options become user arguments of clargs. 0, ERR_ARGS
// or ERR_MEM.
int ParseCommandLine(const char *line, optionslotsinfo *slots, clargsinfo *clargs);
// Parses the text of a settings file ("name = value" lines, '#' comments, '[' headings) into the slots;
// unknown names become user arguments. 0, ERR_INISYNTAX or ERR_MEM.
int ParseSettingsText(const char *text, optionslotsinfo *slots, clargsinfo *clargs);
// Turns the slots into the fields of clargs and applet and the run-wide values, checking them; the first
// failure is returned (ERR_CONSOLEARG, ERR_BACKFILL, ERR_BADENCODING, ERR_MONITORRANGE, a number reader's
// error, ERR_MEM).
int ApplyOptions(const optionslotsinfo *slots, clargsinfo *clargs, appletinfo *applet);

// A new copy of text with every '|' replaced by a NUL and one more NUL at the end, so that the items are
// walked until an empty one; NULL when out of memory.
char *SplitList(const char *text);
// Frees the user arguments of clargs and empties the list.
void FreeUserArgs(clargsinfo *clargs);

}  // namespace qv
