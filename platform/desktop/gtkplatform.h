// The Linux desktop's back end: GTK 3 on X11 (Wayland sessions through XWayland). One GtkWindow per open
// display, holding a GtkDrawingArea of the inner size in points whose "draw" handler is the shell's drawing
// pass (platform/shell/viewdrawing.h); GLib's main context is the event loop. Script thread only, but for
// the wake-up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platformops.h"

namespace qv {

struct displayarrayinfo;

// Chosen by the name "gtk"; its Open connects to the X display and fails without one.
extern const platformbootstrapinfo DesktopPlatform;

// For tests: how often the display's view was drawn, and its GtkWindow (NULL while closed).
int32_t DesktopViewDrawCount(const displayarrayinfo *display);
void *DesktopGtkWindow(const displayarrayinfo *display);
// The local files of a dropped text/uri-list, as UTF-8 names; other URIs are left out.
std::vector<std::string> DroppedFileNames(const char *urilist);

}  // namespace qv
