// What the desktop back end's tests share: its platform table, a pump that waits for a condition, and
// another program run while the pump serves it.
#pragma once
#include <gtk/gtk.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/desktop/gtkplatform.h"
#include "tests/support/runcommand.h"

namespace qv {

inline const platformopsinfo *Ops() {
    return DesktopPlatform.ops;
}

// Pumps until the condition holds (5 s at most), then waits for the X server to have done everything.
template <typename Condition>
bool PumpUntil(Condition condition) {
    for (int i = 0; i < 500 && !condition(); i++) {
        Ops()->PumpPlatformEvents();
        if (!condition()) g_usleep(10000);
    }
    gdk_display_sync(gdk_display_get_default());
    Ops()->PumpPlatformEvents();
    return condition();
}

// Runs a shell command on a thread while this one serves what it asks of the program (the selection); its
// output.
inline std::string RunServing(const std::string &command) {
    std::atomic<bool> done{false};
    std::string out;
    std::thread t([&] {
        out = RunCommand(command);
        done = true;
    });
    while (!done) {
        Ops()->PumpPlatformEvents();
        g_usleep(2000);
    }
    t.join();
    return out;
}

}  // namespace qv
