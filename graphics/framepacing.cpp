/*
 * Sleeps out the remainder of a display's frame time, measured from the lastframetime kept in the
 * display. The pacing and the helpers for other callers all go through the Clock pointer, so a
 * clock set by SetFrameClock governs both. Only the pointer is kept, so that record must stay
 * alive while it is set.
 */
#include "graphics/framepacing.h"

#include "graphics/drawsettings.h"
#include "graphics/outputselection.h"
#include "kernel/os/timer.h"

namespace qv {

namespace {

void MonotonicNow(qvos_timeval *tv) {
    uint64_t us = GetMonotonicMicros();
    tv->seconds = static_cast<uint32_t>(us / 1000000);
    tv->microseconds = static_cast<uint32_t>(us % 1000000);
}

void SleepMilliseconds(int32_t ms) {
    SleepThread(ms);
}

constexpr frameclockinfo BuiltinClock = {MonotonicNow, SleepMilliseconds};
const frameclockinfo *Clock = &BuiltinClock;

}  // namespace

void SetFrameClock(const frameclockinfo *clock) {
    Clock = clock ? clock : &BuiltinClock;
}

void FrameClockNow(qvos_timeval *tv) {
    Clock->Now(tv);
}

void FrameClockSleep(int32_t milliseconds) {
    Clock->Sleep(milliseconds);
}

void LimitFrameRate(vmstateinfo *, displayarrayinfo *display, int32_t force) {
    if (!display || (display->state != DISPSTATE_OPEN && !force)) return;
    qvos_timeval now, elapsed;
    Clock->Now(&now);
    elapsed = now;
    // A last frame time ahead of the clock (not one of its own readings) counts as long ago.
    if (CompareTimeVal(&now, &display->lastframetime) >= 0) {
        SubTimeVal(&elapsed, &display->lastframetime);
        const int32_t frame = 1000000 / (DrawSettings.fpslimit > 0 ? DrawSettings.fpslimit : 60);
        if (elapsed.seconds == 0 && elapsed.microseconds < static_cast<uint32_t>(frame)) {
            // At 60 frames per second a frame is 16666 microseconds; with 10000 elapsed, 6666
            // remain and 6 ms are slept. The division drops the last 666.
            Clock->Sleep((frame - static_cast<int32_t>(elapsed.microseconds)) / 1000);
        }
    }
    // Read again after the sleep, so the next frame is measured from the end of this wait.
    Clock->Now(&display->lastframetime);
}

void WaitCurrentDisplayRefresh(vmstateinfo *vm, int32_t argument) {
    WaitDisplayRefresh(vm, CurrentDisplay(), argument);
}

}  // namespace qv
