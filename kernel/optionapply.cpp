// Applying the option slots: each option becomes a field of the settings record, of the program state
// record or of a run-wide value, checked in a fixed order so that the first failure is the one reported.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "kernel/util.h"
#include "kernel/vm/do.h"

namespace qv {

namespace {

// Pairs a switch's slot with the bits it adds to dispflags. ApplyOptions ORs in the flag of each
// given row, so several switches combine: BORDERLESS and FIXED together add 0x5.
struct flagoptioninfo {
    int slot;
    uint32_t flag;
};

// Switches that are display flags.
constexpr flagoptioninfo DisplayFlagOptions[] = {
    {OPT_BORDERLESS, 0x1},
    {OPT_SIZEABLE, 0x2},
    {OPT_FIXED, 0x4},
    {OPT_NOMODESWITCH, 0x8},
    {OPT_HIDEPOINTER, 0x10},
    {OPT_NOHIDE, 0x20},
    {OPT_AUTOSCALE, 0x40},
    {OPT_SMOOTHSCALE, 0x80},
    {OPT_LAYERSCALE, 0x100},
    {OPT_USEQUARTZ, 0x2000},
    {OPT_KEEPPROPORTIONS, 0x8000},
    {OPT_FITSCALE, 0x10000},
    {OPT_NOLIVERESIZE, 0x20000},
    {OPT_ALWAYSONTOP, 0x400000},
    {OPT_DISABLEBLANKER, 0x1000000},
    {OPT_MAXIMIZED, 0x10000000},
    {OPT_NOSCALEENGINE, 0x40000000},
    {OPT_NATIVEUNITS, 0x80000000},
};

// Pairs a slot with its mode number. ApplyDisplayMode uses 0 for "none given yet", so a row's mode
// must not be 0.
struct modeoptioninfo {
    int slot;
    int mode;
};

// The display modes, in the order they are checked: at most one may be given.
constexpr modeoptioninfo DisplayModeOptions[] = {
    {OPT_WINDOW, 1},        {OPT_FULLSCREEN, 2},     {OPT_FULLSCREENSCALE, 7}, {OPT_FAKEFULLSCREEN, 6},
    {OPT_MODEREQUESTER, 4}, {OPT_ASKDISPLAYMODE, 3}, {OPT_SYSTEMSCALE, 8},
};

// Maps a BACKFILL name to its type. ApplyBackfill uses 0 for "no name matched", so a row's type
// must not be 0.
struct backfillnameinfo {
    const char *name;
    int type;
};

// Names are compared without regard to case, and two names may share a type: RAINBOW and GRADIENT
// both select BACKFILL_GRADIENT.
constexpr backfillnameinfo BackfillNames[] = {
    {"COLOR", BACKFILL_COLOR},     {"RAINBOW", BACKFILL_GRADIENT}, {"GRADIENT", BACKFILL_GRADIENT},
    {"TEXTURE", BACKFILL_TEXTURE}, {"PICTURE", BACKFILL_PICTURE},
};

// Bundles the three records so the Apply functions take one parameter. It borrows the pointers and
// frees none of them.
struct applyinfo {
    const optionslotsinfo *slots;
    clargsinfo *clargs;
    appletinfo *applet;
};

// Tests value and not text, because a switch has no text. A settings file can store 0 for a
// switch, which then counts as not given.
bool Given(const applyinfo &a, int slot) {
    return a.slots->value[slot] != 0;
}

// The result is never null, so callers can pass it straight to strlen or the number reader. It
// still belongs to the slots.
const char *Text(const applyinfo &a, int slot) {
    return a.slots->text[slot] ? a.slots->text[slot] : "";
}

// A whole number; with percent, a '%' right after it stores it negated. A value that is no int is refused
// rather than converted into a wrong one.
int ReadInt(const applyinfo &a, int slot, int percent, int *out) {
    const char *text = Text(a, slot);
    double value;
    int used;
    if (int error = ParseNumberLiteral(text, &value, &used)) return error;
    // Written as a negated range so that a NaN would be refused too. The test comes before the
    // cast because converting an out-of-range double to int is undefined. Fractions are cut:
    // "80.9" gives 80.
    if (!(value >= INT32_MIN && value <= INT32_MAX)) return ERR_CONSOLEARG;
    int n = static_cast<int>(value);
    // used is the index just past the number, so with percent set "80%" reads 80, finds '%' at
    // index 2 and stores -80. The sign is how a percentage is told from a plain size.
    if (percent && text[used] == '%') n = -n;
    *out = n;
    return 0;
}

// A colour or other 32-bit value: negative numbers wrap as 32-bit values do.
int ReadColor(const applyinfo &a, int slot, uint32_t *out) {
    double value;
    if (int error = ParseNumberLiteral(Text(a, slot), &value, nullptr)) return error;
    // The range spans signed and unsigned 32-bit values. The cast goes through int64_t because
    // converting a negative double directly to an unsigned type is undefined; "-1" becomes
    // 0xFFFFFFFF.
    if (!(value >= INT32_MIN && value <= UINT32_MAX)) return ERR_CONSOLEARG;
    *out = static_cast<uint32_t>(static_cast<int64_t>(value));
    return 0;
}

// A path of at most size - 1 bytes; a longer one is refused (cut, it would name another file).
int CopyPath(const applyinfo &a, int slot, char *buffer, size_t size) {
    const char *text = Text(a, slot);
    // The comparison is >= because the terminating NUL needs a byte as well: a buffer of 8 takes 7
    // characters. On failure the buffer keeps its old content.
    if (std::strlen(text) >= size) return ERR_CONSOLEARG;
    std::strcpy(buffer, text);
    return 0;
}

// Replaces *out with a fresh copy of the slot's text, as a list ended by a double NUL when split
// is set and as a plain string otherwise. The previous copy is freed first, so *out must own its
// memory; after ERR_MEM it is null.
int CopyText(const applyinfo &a, int slot, char **out, int split) {
    FreeMemory(*out);
    const char *text = Text(a, slot);
    if (split) {
        *out = SplitList(text);
    } else {
        size_t n = std::strlen(text) + 1;
        *out = static_cast<char *>(AllocateMemory(n, 0));
        if (*out) std::memcpy(*out, text, n);
    }
    return *out ? 0 : ERR_MEM;
}

// Without the option latin1requested keeps its value. Any name other than the two below is an
// error, not a fallback to a default.
int ApplyEncoding(const applyinfo &a) {
    if (!Given(a, OPT_ENCODING)) return 0;
    const char *name = Text(a, OPT_ENCODING);
    if (CompareNoCase(name, "iso8859_1") == 0) {
        PlayerRun.latin1requested = 1;
    } else if (CompareNoCase(name, "utf8") == 0) {
        PlayerRun.latin1requested = 0;
    } else {
        return ERR_BADENCODING;
    }
    return 0;
}

int ApplyScaling(const applyinfo &a) {
    appletinfo *applet = a.applet;
    // The two scaling kinds exclude each other, and this is checked before anything is stored.
    if (Given(a, OPT_AUTOSCALE) && Given(a, OPT_LAYERSCALE)) return ERR_CONSOLEARG;
    // Handled ahead of the early return below because ALLDISPLAYS applies without any scaling.
    if (Given(a, OPT_ALLDISPLAYS)) a.clargs->alldisplays = 1;
    if (!Given(a, OPT_AUTOSCALE) && !Given(a, OPT_LAYERSCALE)) return 0;
    // A factor takes precedence: SCALEWIDTH and SCALEHEIGHT are then neither stored nor checked.
    // With neither AUTOSCALE nor LAYERSCALE given, this point is not reached and all three are
    // ignored.
    if (Given(a, OPT_SCALEFACTOR)) {
        double factor;
        if (int error = ParseNumberLiteral(Text(a, OPT_SCALEFACTOR), &factor, nullptr)) return error;
        // A factor of 0 or less (or not a number) cannot scale anything; the display code divides by it.
        if (!(factor > 0) || !std::isfinite(factor)) return ERR_CONSOLEARG;
        applet->scalefactor = factor;
        return 0;
    }
    // Percentages are allowed here, so "150%" is stored as -150.
    if (Given(a, OPT_SCALEWIDTH))
        if (int error = ReadInt(a, OPT_SCALEWIDTH, 1, &applet->scalewidth)) return error;
    if (Given(a, OPT_SCALEHEIGHT))
        if (int error = ReadInt(a, OPT_SCALEHEIGHT, 1, &applet->scaleheight)) return error;
    return 0;
}

int ApplyScreen(const applyinfo &a) {
    dispmodeinfo *mode = &a.applet->dispmode;
    if (Given(a, OPT_SCRDEPTH))
        if (int error = ReadInt(a, OPT_SCRDEPTH, 0, &mode->scrdepth)) return error;
    if (Given(a, OPT_SCRWIDTH))
        if (int error = ReadInt(a, OPT_SCRWIDTH, 0, &mode->scrwidth)) return error;
    if (Given(a, OPT_SCRHEIGHT))
        if (int error = ReadInt(a, OPT_SCRHEIGHT, 0, &mode->scrheight)) return error;
    if (Given(a, OPT_MONITOR)) {
        int monitor;
        if (int error = ReadInt(a, OPT_MONITOR, 0, &monitor)) return error;
        // Monitors are numbered from 1 in the option and from 0 in the record: "1" is stored as 0,
        // and "0" ends in ERR_MONITORRANGE.
        if (monitor < 1) return ERR_MONITORRANGE;
        a.applet->monitor = monitor - 1;
    }
    return 0;
}

// Without BACKFILL the colour, brush and picture options are ignored, even malformed ones. With
// it, the combination is checked as a whole before the style is touched.
int ApplyBackfill(const applyinfo &a) {
    if (!Given(a, OPT_BACKFILL)) return 0;
    qvos_backfillstyle *style = &a.applet->dispmode.backfill;
    int type = 0;
    for (const backfillnameinfo &row : BackfillNames)
        if (CompareNoCase(row.name, Text(a, OPT_BACKFILL)) == 0) type = row.type;
    bool brush = Given(a, OPT_BRUSH), brushfile = Given(a, OPT_BRUSHFILE);
    bool start = Given(a, OPT_STARTCOLOR), end = Given(a, OPT_ENDCOLOR);
    // A colour needs STARTCOLOR, a gradient needs both colours, and a texture or picture needs
    // BRUSH or BRUSHFILE. Giving both brush options is refused for every type, even for a plain
    // colour that uses neither.
    if (type == 0 || (brush && brushfile) || (type == BACKFILL_COLOR && !start) ||
        (type == BACKFILL_GRADIENT && (!start || !end)) ||
        ((type == BACKFILL_TEXTURE || type == BACKFILL_PICTURE) && !brush && !brushfile))
        return ERR_BACKFILL;
    style->type = type;
    if (brush)
        if (int error = ReadInt(a, OPT_BRUSH, 0, &style->brush)) return error;
    if (brushfile)
        if (int error = CopyPath(a, OPT_BRUSHFILE, style->brushfile, sizeof style->brushfile)) return error;
    if (start)
        if (int error = ReadColor(a, OPT_STARTCOLOR, &style->startcolor)) return error;
    if (end)
        if (int error = ReadColor(a, OPT_ENDCOLOR, &style->endcolor)) return error;
    if (Given(a, OPT_SCALEPICTURE)) style->scalepicture = 1;
    if (Given(a, OPT_PICXPOS))
        if (int error = ReadInt(a, OPT_PICXPOS, 0, &style->x)) return error;
    if (Given(a, OPT_PICYPOS))
        if (int error = ReadInt(a, OPT_PICYPOS, 0, &style->y)) return error;
    if (Given(a, OPT_PICTRANS))
        if (int error = ReadColor(a, OPT_PICTRANS, &style->transparent)) return error;
    return 0;
}

int ApplySound(const applyinfo &a) {
    clargsinfo *clargs = a.clargs;
    if (Given(a, OPT_QUIET)) clargs->quiet = 1;
    if (Given(a, OPT_NOSOUND)) clargs->nosound = 1;
    if (Given(a, OPT_FORCESOUND)) clargs->forcesound = 1;
    if (Given(a, OPT_NUMCHANNELS)) {
        if (int error = ReadInt(a, OPT_NUMCHANNELS, 0, &clargs->numchannels)) return error;
        // At least one channel is required, so "0" ends in ERR_CONSOLEARG.
        if (clargs->numchannels < 1) return ERR_CONSOLEARG;
    }
    return 0;
}

// Writes program-wide values instead of the two records. The plugin lists are split at '|', while
// the tags and constants keep their text as given.
int ApplyRunValues(const applyinfo &a) {
    if (Given(a, OPT_TEMPDIR))
        if (int error = CopyPath(a, OPT_TEMPDIR, PlayerRun.tempdir, sizeof PlayerRun.tempdir)) return error;
    if (Given(a, OPT_NOCHDIR)) AppletRun.nochdir = 1;
    if (Given(a, OPT_SKIPPLUGINS))
        if (int error = CopyText(a, OPT_SKIPPLUGINS, &PlayerRun.skipplugins, 1)) return error;
    if (Given(a, OPT_REQUIREPLUGINS))
        if (int error = CopyText(a, OPT_REQUIREPLUGINS, &PlayerRun.requireplugins, 1)) return error;
    if (Given(a, OPT_REQUIRETAGS))
        if (int error = CopyText(a, OPT_REQUIRETAGS, &PlayerRun.requiretags, 0)) return error;
    if (Given(a, OPT_SETCONSTANTS))
        if (int error = CopyText(a, OPT_SETCONSTANTS, &PlayerRun.userconstants, 0)) return error;
    // The platform's debug-device hook has nothing to open on this platform.
    if (Given(a, OPT_DEBUGDEVICE)) PlayerRun.debugdevice = 1;
    if (Given(a, OPT_DEBUGOUTPUT)) {
        PlayerRun.debugoutput = 1;
        CallTraceEnabled = 1;
    }
    if (Given(a, OPT_NODEBUG)) NoDebug = 1;
    if (Given(a, OPT_FORCEFLUSH)) ForceFlush = 1;
    if (Given(a, OPT_OVERRIDEPLACEMENT)) PlayerRun.overrideplacement = 1;
    if (Given(a, OPT_SOFTTIMER)) AppletRun.runflags |= 0x1;
    return 0;
}

// Finds the one display mode that was given. A second one ends in ERR_CONSOLEARG, so WINDOW with
// FULLSCREEN fails; with none, the applet keeps the mode it already has.
int ApplyDisplayMode(const applyinfo &a) {
    int mode = 0;
    for (const modeoptioninfo &row : DisplayModeOptions) {
        if (!Given(a, row.slot)) continue;
        if (mode) return ERR_CONSOLEARG;
        mode = row.mode;
    }
    if (mode) a.applet->dispmode.mode = mode;
    return 0;
}

}  // namespace

// The order of the calls decides which error is reported when several options are bad. Fields are
// written as the checks proceed, so after a failure the earlier ones stay changed.
int ApplyOptions(const optionslotsinfo *slots, clargsinfo *clargs, appletinfo *applet) {
    applyinfo a = {slots, clargs, applet};
    if (int error = ApplyEncoding(a)) return error;
    // The field sits in the backfill style but takes effect without BACKFILL, so it is set here
    // and not behind ApplyBackfill's early return.
    if (Given(a, OPT_HIDETITLEBAR)) applet->dispmode.backfill.hidetitlebar = 1;
    for (const flagoptioninfo &row : DisplayFlagOptions)
        if (Given(a, row.slot)) applet->dispflags |= row.flag;
    // As with the scaling sizes, a percentage is stored negated: "50%" becomes -50.
    if (Given(a, OPT_WINWIDTH))
        if (int error = ReadInt(a, OPT_WINWIDTH, 1, &applet->winwidth)) return error;
    if (Given(a, OPT_WINHEIGHT))
        if (int error = ReadInt(a, OPT_WINHEIGHT, 1, &applet->winheight)) return error;
    if (int error = ApplyScaling(a)) return error;
    if (int error = ApplyScreen(a)) return error;
    if (int error = ApplyBackfill(a)) return error;
    if (int error = ApplySound(a)) return error;
    if (int error = ApplyRunValues(a)) return error;
    return ApplyDisplayMode(a);
}

}  // namespace qv
