// What the desktop back end's tests share: its platform table and a pump that waits for a condition.
#pragma once
#include <gtk/gtk.h>

#include "platform/desktop/gtkplatform.h"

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

}  // namespace qv
