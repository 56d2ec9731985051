// Stopwatch timers: records of elapsed time on the monotonic clock, listed so that object queries and
// object data find them, and the program's start time that relative timestamps count from.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

// The object type of stopwatch timers.
constexpr int32_t TIMER_OBJECT = 53;

struct stopwatchinfo {
    objectheaderinfo header;
    stopwatchinfo *next;
    uint64_t start;   // monotonic microseconds when (re)started or resumed
    uint64_t offset;  // microseconds accumulated before start (the time at a pause, or ResetTimer's value)
    int32_t paused;
};

// Records the program's start, registers the timer list with the object registry and GetAttribute's
// answer for timers; 0 or an error code.
int InitSystemTimers();
// Frees every timer with its object data.
void FreeSystemTimers(vmstateinfo *vm);
// Seconds since 1970 at program start (relative timestamps count from it).
int64_t GetProgramStartSeconds();
// The event library's start: its monotonic microseconds and wall-clock seconds, used from then on.
void SetProgramStartTime(uint64_t monotonicmicros, int64_t wallseconds);

}  // namespace qv
