// The built-in VWait: paces a display's frames to the FPSLimit setting by sleeping out the rest of each
// frame's time. The clock is replaceable, so that tests need not sleep.
#pragma once
#include <cstdint>

#include "kernel/os/timeval.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;

struct frameclockinfo {
    void (*Now)(qvos_timeval *tv);  // a steady clock
    void (*Sleep)(int32_t milliseconds);
};

// NULL restores the built-in clock: the monotonic clock and SleepThread.
void SetFrameClock(const frameclockinfo *clock);
// The clock's time, and a sleep on it, for others that pace frames (anim playback).
void FrameClockNow(qvos_timeval *tv);
void FrameClockSleep(int32_t milliseconds);

// For an open display, or any display with force: when less than one frame time (1000000 / FPSLimit
// microseconds) has passed since the display's last frame, sleeps the rest of it in whole milliseconds;
// then the last frame time becomes now.
void LimitFrameRate(vmstateinfo *vm, displayarrayinfo *display, int32_t force);

// WaitDisplayRefresh on the current display.
void WaitCurrentDisplayRefresh(vmstateinfo *vm, int32_t argument);

}  // namespace qv
