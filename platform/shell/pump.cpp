/*
 * Runs the script thread's regular turn with the window system. Posting functions queue an event
 * and leave a switch in the window record; HandleEvents collects platform events, acts on those
 * switches through the services table and raises TerminatePending when something asks to quit.
 * WaitEvents uses the same switches to avoid sleeping on work that is already there. The platform
 * table and the signal number are atomic because other threads or a signal handler reach them; the
 * remaining state has no locking.
 */
#include "platform/shell/pump.h"

#include <atomic>
#include <cstring>

#include "kernel/eventqueue.h"
#include "kernel/holds.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/do.h"
#include "platform/platformops.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

int32_t CtrlCQuitEnabled = 1, EscapeQuitEnabled = 0, LeftMouseQuitEnabled = 0;

namespace {

constexpr uint32_t kDisableBlankerFlag = 0x1000000;
// At least 10 ms lie between ordinary passes: a call 4 ms after the last one returns at once, a
// call exactly 10 ms after it runs.
constexpr uint64_t kThrottleMicros = 10000;

// A null table or entry makes its step do nothing and count as success, so the pump also runs
// without a display library.
const shellservicesinfo *Services = nullptr;
// Read by ForceEventLoopIteration on any thread.
std::atomic<const platformopsinfo *> Ops{nullptr};
uint64_t (*Clock)() = nullptr;
uint64_t LastPumpTime = 0;
// Zero lets the next pass ignore the throttle. It is reset with the clock, because LastPumpTime
// cannot be compared with times from another clock.
int32_t PumpedOnce = 0;
int32_t QuitWithoutDisplay = 0;  // an application quit came while no display was there
// Counts the windows that keep the screen saver away; the platform is told only when this changes
// between zero and more.
int32_t BlankerCount = 0;
std::atomic<int32_t> SignalledQuit{0};
void (*WaitPreparer)() = nullptr;
static_assert(std::atomic<int32_t>::is_always_lock_free, "set from a signal handler");

uint64_t Now() {
    return Clock ? Clock() : GetMonotonicMicros();
}

displayarrayinfo *FirstDisplay() {
    return Services && Services->FirstDisplay ? Services->FirstDisplay() : nullptr;
}

bool HasCloseHandler(const displayarrayinfo *d) {
    return d->closehandler != 0;
}

}  // namespace

// A wait does not block while there is such work, and a pass acts on it without waiting for the throttle,
// so that a close or toggle whose events came in one quick burst is neither lost until the next input nor
// announced before it was applied.
bool ShellWorkPending() {
    if (QuitWithoutDisplay) return true;
    for (displayarrayinfo *d = FirstDisplay(); d; d = d->next) {
        const platformwindowinfo *w = WindowRecord(d);
        // For pendingfullscreen -1 means no request, as both 0 (to a window) and 1 (to full
        // screen) are requests. The quit presses count only while their way of quitting is
        // enabled. A pending resize is not counted and is taken up by whichever pass runs next.
        if (w && (w->closerequested || w->pendingfullscreen != -1 || (w->ctrlcpressed && CtrlCQuitEnabled) ||
                  (w->escapepressed && EscapeQuitEnabled) || (w->leftpressed && LeftMouseQuitEnabled)))
            return true;
    }
    return false;
}

namespace {

void (*AudioHousekeeping)() = nullptr;

void RunAudioHousekeeping() {
    if (AudioHousekeeping) AudioHousekeeping();
}

}  // namespace

void SetShellServices(const shellservicesinfo *services) {
    Services = services;
}

void SetAudioHousekeeping(void (*housekeeping)()) {
    AudioHousekeeping = housekeeping;
}

const platformopsinfo *Platform = nullptr;

void SetShellPlatform(const platformopsinfo *ops) {
    // Release here pairs with the acquire in ShellPlatform: a thread that sees the new pointer
    // also sees the table's contents written before this store.
    Ops.store(ops, std::memory_order_release);
    PumpedOnce = 0;
    QuitWithoutDisplay = 0;
}

const platformopsinfo *ShellPlatform() {
    return Ops.load(std::memory_order_acquire);
}

displayarrayinfo *ShellDisplays() {
    return FirstDisplay();
}

void SetShellClock(uint64_t (*clock)()) {
    Clock = clock;
    PumpedOnce = 0;
}

void PumpPlatformEvents() {
    const platformopsinfo *ops = ShellPlatform();
    if (ops && ops->PumpPlatformEvents) ops->PumpPlatformEvents();
}

void PresentDisplayView(displayarrayinfo *display) {
    const platformopsinfo *ops = ShellPlatform();
    if (ops && ops->PresentView) ops->PresentView(display);
}

void SetEventWaitPreparer(void (*prepare)()) {
    WaitPreparer = prepare;
}

void PrepareEventWait() {
    if (WaitPreparer) WaitPreparer();
}

int32_t WaitEvents(vmstateinfo *, int32_t timeout) {
    PrepareEventWait();
    // Checked after the preparer has run, so that work it leaves behind is noticed too. A zero
    // timeout still lets the platform look for events, but without blocking.
    if (ShellWorkPending()) timeout = 0;
    const platformopsinfo *ops = ShellPlatform();
    return ops && ops->WaitEvents ? ops->WaitEvents(timeout) : 1;
}

void ForceEventLoopIteration() {
    const platformopsinfo *ops = ShellPlatform();
    if (ops && ops->ForceEventLoopIteration) ops->ForceEventLoopIteration();
}

int32_t ApplyWindowSize(vmstateinfo *vm, displayarrayinfo *d) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w || !w->resizepending) return 0;
    // The size is whatever the display's fields hold by now, so several size changes before a pass
    // cost one call. After a failure the flag stays set and a later pass tries again.
    int32_t error = Services && Services->ResizeDisplay
                        ? Services->ResizeDisplay(vm, d, d->width, d->height, d->smoothscale)
                        : 0;
    if (!error) w->resizepending = 0;
    return error;
}

int HandleEvents(vmstateinfo *vm, int *code) {
    *code = 0;
    // Comes before the throttle test, so video frames are drawn even on calls that return early.
    if (Services && Services->DrawPendingVideoFrames) Services->DrawPendingVideoFrames(vm);
    uint64_t now = Now();
    bool signalled = QuitSignal() != 0;
    if (!signalled && PumpedOnce && now - LastPumpTime < kThrottleMicros && !ShellWorkPending()) return 0;
    // Collected before the displays are examined, so that a switch set by these events is acted on
    // in the same pass.
    PumpPlatformEvents();
    int32_t quit = QuitWithoutDisplay || signalled;
    QuitWithoutDisplay = 0;
    for (displayarrayinfo *d = FirstDisplay(); d; d = d->next) {
        platformwindowinfo *w = WindowRecord(d);
        if (!w) continue;
        if ((w->ctrlcpressed && CtrlCQuitEnabled) || (w->escapepressed && EscapeQuitEnabled) ||
            ((d->leftbutton || w->leftpressed) && LeftMouseQuitEnabled))
            quit = 1;
        // A display that a command holds while script code runs inside it (this pump may run from that
        // code's lines) is toggled and resized only once the command is done: until then both wait.
        const bool held = IsObjectHeld(vm, d);
        if (w->pendingfullscreen != -1 && !held) {
            // The display's present size goes along as the screen size for the reopening.
            d->mode.mode = w->pendingfullscreen ? DISPMODE_FULLSCREEN : DISPMODE_WINDOWED;
            d->mode.scrwidth = d->width;
            d->mode.scrheight = d->height;
            int32_t error = Services && Services->ReopenDisplay ? Services->ReopenDisplay(vm, d) : 0;
            if (error) {
                *code = error;
                return 1;
            }
            // Cleared only after the reopening succeeded; on the error return above the request
            // stays, as do this display's other switches.
            w->pendingfullscreen = -1;
        }
        if (int32_t error = held ? 0 : ApplyWindowSize(vm, d)) {
            *code = error;
            return 1;
        }
        // With a close handler the request reaches the script only as event 7, and the program
        // goes on.
        if (w->closerequested && !HasCloseHandler(d)) quit = 1;
        // Cleared whether or not they were acted on: an Escape pressed while that way of quitting
        // was off must not end the program when it is turned on later.
        w->closerequested = w->escapepressed = w->ctrlcpressed = w->leftpressed = 0;
    }
    if (quit) TerminatePending = 1;
    // A result of 1 with *code still 0 is a quit; the error returns above give 1 with the error in
    // *code.
    int result = quit || TerminatePending == 1 ? 1 : 0;
    RunAudioHousekeeping();
    // The time taken at the start of the pass is stored, so after a pass that itself took 12 ms
    // the next one may run at once.
    LastPumpTime = now;
    PumpedOnce = 1;
    return result;
}

void NoteQuitSignal(int32_t signal) {
    // Does nothing but a lock-free store, as it must work inside a signal handler. The number
    // stays until another store, so each later pass skips the throttle and reports a quit.
    SignalledQuit.store(signal, std::memory_order_relaxed);
}

int32_t QuitSignal() {
    return SignalledQuit.load(std::memory_order_relaxed);
}

void RequestApplicationQuit() {
    displayarrayinfo *d = FirstDisplay();
    if (!d) QuitWithoutDisplay = 1;
    // The quit is spread as a close request to each display: those with a close handler leave the
    // answer to the script, while one without a handler is enough to end the program.
    for (; d; d = d->next)
        PostWindowCloseRequest(d);
}

void ApplicationHidden(int32_t hidden) {
    for (displayarrayinfo *d = FirstDisplay(); d; d = d->next) {
        platformwindowinfo *w = WindowRecord(d);
        if (!w) continue;
        if (hidden && d->state == DISPSTATE_OPEN) {
            PostEvent(d, 9, 0, 0, 0, nullptr);
            d->state = DISPSTATE_MINIMIZED;
            w->hiddenbyapplication = 1;
        } else if (!hidden && d->state == DISPSTATE_MINIMIZED && w->hiddenbyapplication) {
            // Brings back only windows that carry the flag; one that was minimised in another way
            // stays down.
            PostEvent(d, 10, 0, 0, 0, nullptr);
            d->state = DISPSTATE_OPEN;
            w->hiddenbyapplication = 0;
            if (Services && Services->RedrawDisplay) Services->RedrawDisplay(w->vm, d);
        }
    }
}

void PostWindowCloseRequest(displayarrayinfo *d) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return;
    PostEvent(d, 7, 0, 0, 0, nullptr);
    w->closerequested = 1;
}

void PostWindowMinimised(displayarrayinfo *d, int32_t minimised) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return;
    PostEvent(d, minimised ? 9 : 10, 0, 0, 0, nullptr);
    d->state = minimised ? DISPSTATE_MINIMIZED : DISPSTATE_OPEN;
    // A minimised window has not the keys, whatever word of it the window system still owes.
    if (minimised) d->windowactive = 0;
    // Cleared in both directions: a window minimised through here no longer counts as hidden by
    // the application, and ApplicationHidden(0) will not restore it.
    w->hiddenbyapplication = 0;
    // Needed on restoring because NoteWindowBlanker may have dropped this window's claim while it
    // was minimised.
    if (!minimised) NoteWindowBlanker(d, 1);
    if (!minimised && Services && Services->RedrawDisplay) Services->RedrawDisplay(w->vm, d);
}

void PostWindowFocus(displayarrayinfo *d, int32_t focus) {
    PostEvent(d, focus ? 8 : 6, 0, 0, 0, nullptr);
    d->activate = focus ? 1 : 0;
    d->windowactive = focus ? 1 : 0;
    // A key held while the window lost the focus would never be seen released.
    if (!focus) std::memset(d->keystates, 0, sizeof d->keystates);
    if (platformwindowinfo *w = WindowRecord(d); w && !focus) std::memset(w->heldkeys, 0, sizeof w->heldkeys);
}

// Suppose A is open and B minimised, both with a claim, so the count is 2. When A goes, its claim
// is dropped and the count is 1; B is not open, so its claim is cleared too, the count becomes 0
// and the platform is told 0. Restoring B calls this with shown 1, which raises the count to 1 and
// tells the platform 1.
void NoteWindowBlanker(displayarrayinfo *d, int32_t shown) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return;
    // Taken before the count changes, so that the last line can tell whether the overall state has
    // switched.
    const bool held = BlankerCount > 0, wants = shown && (d->flags & kDisableBlankerFlag);
    if (wants != (w->blanker != 0)) {
        w->blanker = wants;
        BlankerCount += wants ? 1 : -1;
    }
    // A window that goes gives the screen saver back unless a display on the screen (open, not minimised)
    // still keeps it away; the minimised ones take it again when they are restored.
    bool kept = shown || !BlankerCount;
    for (displayarrayinfo *other = ShellDisplays(); other && !kept; other = other->next) {
        platformwindowinfo *o = other != d ? WindowRecord(other) : nullptr;
        kept = o && o->blanker && other->state == DISPSTATE_OPEN;
    }
    if (!kept) {
        for (displayarrayinfo *other = ShellDisplays(); other; other = other->next)
            if (platformwindowinfo *o = WindowRecord(other)) o->blanker = 0;
        BlankerCount = 0;
    }
    const platformopsinfo *ops = ShellPlatform();
    if (held != (BlankerCount > 0) && ops && ops->InhibitScreenSaver) ops->InhibitScreenSaver(held ? 0 : 1);
}

}  // namespace qv
