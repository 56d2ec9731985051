// What the desktop back end's files share.
#pragma once
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace qv {

struct displayarrayinfo;
struct windowgeometryinfo;
struct windowchangeinfo;
struct requesteropsinfo;

int32_t OpenDesktop();
void CloseDesktop();
void GtkPumpPlatformEvents();
int32_t GtkWaitEvents(int32_t timeout);
void GtkForceEventLoopIteration();
void GtkInhibitScreenSaver(int32_t on);
// The session bus, connected at the first call; NULL when there is none.
GDBusConnection *GtkSessionBus();
// Before a chooser that uses the session bus is built: a bus GIO starts for it, as there is none, does not
// end the program when it goes away.
void GtkKeepChooserBus();

// A display window's input (gtkinput.cpp): connected when the window is made, given the client window of
// its input method once realized, let go before the window is destroyed.
void *ConnectWindowInput(displayarrayinfo *display, GtkWidget *window, GtkWidget *area);
void RealizeWindowInput(void *input);
void DisconnectWindowInput(void *input);
// The pointer input of the backfill drawn in a display's window (its area there): the buttons
// and moves of the backfill display that the display has at the time, if any. Let go as the window's.
void *ConnectBackfillInput(displayarrayinfo *display, GtkWidget *window, GtkWidget *area);
// The backfill display drawn in the display's window, or NULL; the area of its display's window where a
// backfill display is drawn, or NULL.
displayarrayinfo *GtkDrawnBackfill(const displayarrayinfo *display);
GtkWidget *GtkBackfillAreaOf(const displayarrayinfo *backfill);
// Shows what the display's pointer record says over its window, or over its part of its display's window.
void GtkApplyPointer(displayarrayinfo *display);
// Where the display's window is (points), and the move or frame change of a drag of a borderless window.
void GtkWindowGeometry(displayarrayinfo *display, windowgeometryinfo *geometry);
void GtkDragWindow(displayarrayinfo *display, const windowchangeinfo *change);
// The screen place (points) of the display's view as the program set it or the window system last said:
// false without a window.
bool GtkViewOrigin(const displayarrayinfo *display, double *x, double *y);
// The menu bar above the display's drawing area and the window's accelerators; NULL while closed.
GtkWidget *GtkMenuBarOf(displayarrayinfo *display);
GtkAccelGroup *GtkAccelGroupOf(displayarrayinfo *display);
// The drawing area that shows the display's picture, and the display's window; NULL while closed.
GtkWidget *GtkAreaOf(const displayarrayinfo *display);
GtkWidget *GtkWindowOf(const displayarrayinfo *display);
// The open display whose window is the toplevel window; NULL for any other window.
displayarrayinfo *GtkDisplayOfWindow(const GtkWidget *window);
extern const struct menubackendinfo GtkMenuBackend;
// Before the screen is read: every shown display window on the screen with all the program drew into it.
void ShowDrawnViews();
// The top of the main screen's work area (points), above which no window is dragged.
int32_t GtkWorkAreaTop();
// Who has the keys, as the window manager says: 1 a window of the program, -1 another program's, 0 none
// (or a manager that does not say).
int32_t GtkKeysHolder();
// Presents the window with the time given (GDK_CURRENT_TIME: the current event's); when the program has
// the keys, also as a taskbar does, which no manager refuses.
void GtkBringForward(GtkWindow *window, guint32 time, bool haskeys);

// The clipboard (gtkclipboard.cpp): its operations in a requester table, and the watch of its owner that
// tells the displays of a change.
void FillDesktopClipboardOps(requesteropsinfo *ops);
void WatchDesktopClipboard();
// The requester table of the desktop back end (gtkrequesters.cpp).
extern const requesteropsinfo DesktopRequesters;
// Texts between the runtime's encoding and GTK's UTF-8 (invalid UTF-8 is mended).
std::string GtkText(const char *text, size_t length);
std::string RuntimeText(const char *utf8);
// The width in pixels of a label's text as laid out in its font (its widest line).
int32_t MeasureTextWidth(GtkWidget *label);

}  // namespace qv
