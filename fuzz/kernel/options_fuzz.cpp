// The player's options as outside input: the bytes up to the first NUL are a command line, the rest a
// settings file; both are parsed into one set of slots and applied to fresh run records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/applet.h"
#include "kernel/console.h"
#include "kernel/options.h"
#include "kernel/playerrun.h"
#include "kernel/vm/do.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qv;
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t nul = input.find('\0');
    std::string line = input.substr(0, nul);
    std::string settings = nul == std::string::npos ? "" : input.substr(nul + 1);
    ResetPlayerRun();
    ResetAppletRun();
    static clargsinfo clargs;
    static appletinfo applet;
    std::memset(&clargs, 0, sizeof clargs);
    std::memset(&applet, 0, sizeof applet);
    applet.scalefactor = 1.0;
    optionslotsinfo slots = {};
    int error = ParseCommandLine(line.c_str(), &slots, &clargs);
    if (!error) error = ParseSettingsText(settings.c_str(), &slots, &clargs);
    if (!error) ApplyOptions(&slots, &clargs, &applet);
    FreeOptionSlots(&slots);
    FreeUserArgs(&clargs);
    ResetPlayerRun();
    NoDebug = ForceFlush = CallTraceEnabled = 0;
    return 0;
}
