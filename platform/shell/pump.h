// The application shell every back end shares: the event pump that the event machinery calls, the rules
// that decide when a quit key or a close request ends the program, the deferred full-screen and resize
// work that window callbacks leave behind, and the wake-up of a blocked wait from any thread. The back
// end's own pump, wait and wake-up come from its platform table (platform/platformops.h).
#pragma once
#include <cstdint>

#include "platform/platformops.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;

// What the pump needs of the display library above it; the start-up installs it (NULL: none).
struct shellservicesinfo {
    displayarrayinfo *(*FirstDisplay)();
    // Reopens the display for its mode record (the full-screen toggle). 0 or an error code.
    int32_t (*ReopenDisplay)(vmstateinfo *vm, displayarrayinfo *display);
    // Resizes the display to its inner size, keeping its position. 0 or an error code.
    int32_t (*ResizeDisplay)(vmstateinfo *vm, displayarrayinfo *display, int32_t width, int32_t height,
                             int32_t smooth);
    // Draws the whole picture into the window again.
    void (*RedrawDisplay)(vmstateinfo *vm, displayarrayinfo *display);
    // Draws the video frames waiting in the displays' frame queues; NULL: none.
    void (*DrawPendingVideoFrames)(vmstateinfo *vm);
};
void SetShellServices(const shellservicesinfo *services);
// What every full pass of HandleEvents runs last: the audio channels' events are posted and finished
// channels freed. NULL: nothing (no audio output).
void SetAudioHousekeeping(void (*housekeeping)());

// The displays, first to last (the display library's list; NULL without its services).
displayarrayinfo *ShellDisplays();

// The back end whose pump, wait and wake-up the shell uses; NULL: none (the shell then pumps nothing,
// waits for nothing and wakes nothing).
void SetShellPlatform(const platformopsinfo *ops);
const platformopsinfo *ShellPlatform();

// The clock of the 10 ms throttle (monotonic microseconds); NULL restores the system's.
void SetShellClock(uint64_t (*clock)());

// The quit keys: Ctrl-C on by default, Escape and the left mouse button off.
extern int32_t CtrlCQuitEnabled, EscapeQuitEnabled, LeftMouseQuitEnabled;

// The non-blocking pump: 1 when the program is to end, or when a reopen or resize failed (its error in
// *code); else 0. At most one full pass every 10 ms; calls in between return 0 at once.
int HandleEvents(vmstateinfo *vm, int *code);
// The size the window system gave the display's window and the record took (resizepending) becomes the
// display's: its picture or scale follows (ResizeDisplay). The pump does it, and the event dispatcher before
// it delivers a SizeWindow message, which the window may have reported outside the pump. 0 or an error.
int32_t ApplyWindowSize(vmstateinfo *vm, displayarrayinfo *display);
// The back end's pump, wait and wake-up.
void PumpPlatformEvents();
int32_t WaitEvents(vmstateinfo *vm, int32_t timeout);
void ForceEventLoopIteration();
// The back end's PresentView: what was drawn into the display's window is drawn on its view now.
void PresentDisplayView(displayarrayinfo *display);
// What runs before every blocking wait for events, the platform's and a display adapter's (NULL: nothing):
// the quit signals' waker starts there, as only a wait needs it.
void SetEventWaitPreparer(void (*prepare)());
void PrepareEventWait();

// What window callbacks left that the next pass must act on at once: a close or quit request, a quit key,
// the full-screen toggle. A wait of the back end's own ends for it.
bool ShellWorkPending();

// A terminal's signal (SIGINT, SIGTERM, SIGHUP) asked the program to end as the window's quit does: the next
// pump ends it. Only an atomic store, so a signal handler may call it; 0 clears it. QuitSignal: the signal's
// number, or 0.
void NoteQuitSignal(int32_t signal);
int32_t QuitSignal();

// The user asked the application to quit (a window system's quit, a scripted quit): every display gets a
// close request as if its close button was pressed; without a display the next pass ends the program.
void RequestApplicationQuit();
// The application was hidden (1) or shown again (0) as a whole: events 9 and 10 for the displays concerned.
void ApplicationHidden(int32_t hidden);

// The window system's happenings of one display, turned into events and the record's flags.
void PostWindowCloseRequest(displayarrayinfo *display);
void PostWindowMinimised(displayarrayinfo *display, int32_t minimised);
void PostWindowFocus(displayarrayinfo *display, int32_t focus);

// Counts the shown windows that want the screen saver kept away ("disableblanker"): the first takes the
// back end's inhibition; a window that goes gives it back when no display left open and not minimised
// wants it (a minimised one takes it again as it is restored).
void NoteWindowBlanker(displayarrayinfo *display, int32_t shown);

}  // namespace qv
