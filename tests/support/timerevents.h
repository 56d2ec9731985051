// Timed waits and the sound poll timer for tests of the timer service and the headless event loop, which
// run without the event library: the shell's pump and wait over the headless event loop, and intervals
// straight on the built-in timer service.
#pragma once

namespace qv {

// Installs those calls (SetTimerEvents); while the shell has no back end, the headless event loop is
// installed there.
void InstallTestTimerEvents();

}  // namespace qv
