// Shared by the start-up tests: fresh run records as the start routine presets them, options parsed from a
// command line (and a settings text) and applied.
#pragma once
#include <cstring>
#include <string>

#include "kernel/applet.h"
#include "kernel/console.h"
#include "kernel/options.h"
#include "kernel/playerrun.h"
#include "kernel/vm/do.h"

namespace qv::test {

struct optionrun {
    clargsinfo clargs = {};
    appletinfo applet = {};
    optionslotsinfo slots = {};
    int error = 0;

    optionrun() {
        ResetPlayerRun();
        ResetAppletRun();
        NoDebug = ForceFlush = CallTraceEnabled = 0;
        applet.dispmode.mode = 0;
        applet.dispmode.scrwidth = applet.dispmode.scrheight = applet.dispmode.scrdepth = -1;
        InitBackfillStyle(&applet.dispmode.backfill);
        applet.scalefactor = 1.0;
    }
    optionrun(const optionrun &) = delete;
    ~optionrun() {
        FreeOptionSlots(&slots);
        FreeUserArgs(&clargs);
        ResetPlayerRun();
        NoDebug = ForceFlush = CallTraceEnabled = 0;
    }
    // Parses the line, then the settings text when given, then applies; the first error is kept.
    int Run(const char *line, const char *settings = nullptr) {
        error = ParseCommandLine(line, &slots, &clargs);
        if (!error && settings) error = ParseSettingsText(settings, &slots, &clargs);
        if (!error) error = ApplyOptions(&slots, &clargs, &applet);
        return error;
    }
};

}  // namespace qv::test
