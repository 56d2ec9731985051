// The run-wide state around the applet: the values the loader shares with the start routine, the
// application icon table, and the applet version test of the commands.
#include <cstdio>
#include <cstring>

#include "kernel/applet.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/requiretags.h"

namespace qv {

// Static storage starts as all zeros, which is not the unset state: the -1 marks exist only once
// ResetAppletRun has run.
appletruninfo AppletRun;
appletinfo *CurrentApplet = nullptr;
// The # operator quotes side as written, so it must be a plain number: 16 with suffix "s" gives
// the key "ic16x16s". The values follow the field order of appiconinfo.
#define QV_APPICON(side, suffix, selected) \
    { nullptr, "ic" #side "x" #side suffix, side, side, selected, 0, nullptr }
#define QV_APPICONS(suffix, selected)                                                                     \
    QV_APPICON(16, suffix, selected), QV_APPICON(24, suffix, selected), QV_APPICON(32, suffix, selected), \
        QV_APPICON(48, suffix, selected), QV_APPICON(64, suffix, selected),                               \
        QV_APPICON(96, suffix, selected), QV_APPICON(128, suffix, selected),                              \
        QV_APPICON(256, suffix, selected), QV_APPICON(512, suffix, selected),                             \
        QV_APPICON(1024, suffix, selected)
// Ten sizes twice fill the 20 entries, so a selected image sits 10 entries after its normal one:
// 64x64 is at 4 and 14.
appiconinfo ApplicationIconTable[APPICON_COUNT] = {QV_APPICONS("", 0), QV_APPICONS("s", -1)};
#undef QV_APPICONS
#undef QV_APPICON

void ResetAppletRun() {
    std::memset(&AppletRun, 0, sizeof AppletRun);
    AppletRun.runvalues[0] = -1;
    AppletRun.runvalues[1] = -1;
    // This call must come before the assignments below, which replace part of what it fills in.
    InitDisplayModeInfo(&AppletRun.overrides);
    AppletRun.overrides.mode = 0;
    AppletRun.overrides.scrwidth = -1;
    AppletRun.overrides.scrheight = -1;
    AppletRun.overrides.scrdepth = -1;
    AppletRun.overrides.desktop = -1;
    AppletRun.overrides.backfill.type = -1;
}

// Every entry goes to FreeMemory, also those without a file, so it has to accept NULL. Keys and
// sizes stay, and the table can be filled again.
void FreeApplicationIcons() {
    for (appiconinfo &icon : ApplicationIconTable) {
        FreeMemory(icon.file);
        icon.file = nullptr;
        icon.standard = 0;
        icon.pixels = nullptr;
    }
}

int CheckAppletVersion(int major, int minor) {
    const appletinfo *applet = CurrentApplet;
    if (!applet || !applet->headerloaded) return 1;
    // The minor number counts only when the majors are equal: applet 8.0 meets 7.9, but not 8.1,
    // which leaves "8.1" in the error string.
    if (applet->vermajor > major || (applet->vermajor == major && applet->verminor >= minor)) return 1;
    char version[32];
    std::snprintf(version, sizeof version, "%d.%d", major, minor);
    SetErrorString(version);
    return 0;
}

void FreeRequireTags(plugintaginfo *tag) {
    while (tag) {
        // The link is read before its node is freed.
        plugintaginfo *next = tag->next;
        FreeMemory(tag->name);
        FreeMemory(tag->string);
        FreeMemory(tag);
        tag = next;
    }
}

}  // namespace qv
