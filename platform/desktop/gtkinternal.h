// What the desktop back end's files share.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>

namespace qv {

struct displayarrayinfo;
struct windowgeometryinfo;
struct windowchangeinfo;

int32_t OpenDesktop();
void CloseDesktop();
void GtkPumpPlatformEvents();
int32_t GtkWaitEvents(int32_t timeout);
void GtkForceEventLoopIteration();
void GtkInhibitScreenSaver(int32_t on);

// A display window's input (gtkinput.cpp): connected when the window is made, given the client window of
// its input method once realized, let go before the window is destroyed.
void *ConnectWindowInput(displayarrayinfo *display, GtkWidget *window, GtkWidget *area);
void RealizeWindowInput(void *input);
void DisconnectWindowInput(void *input);
// Where the display's window is (points), and the move or frame change of a drag of a borderless window.
void GtkWindowGeometry(displayarrayinfo *display, windowgeometryinfo *geometry);
void GtkDragWindow(displayarrayinfo *display, const windowchangeinfo *change);
// The menu bar above the display's drawing area and the window's accelerators; NULL while closed.
GtkWidget *GtkMenuBarOf(displayarrayinfo *display);
GtkAccelGroup *GtkAccelGroupOf(displayarrayinfo *display);
extern const struct menubackendinfo GtkMenuBackend;
// The top of the main screen's work area (points), above which no window is dragged.
int32_t GtkWorkAreaTop();

}  // namespace qv
