// Time values with microsecond resolution, and a monotonic clock for the runtime's own ages and deadlines.
#pragma once
#include <cstdint>
#include <ctime>

namespace qv {

struct qvos_timeval {
    uint32_t seconds;       // wall-clock seconds since the epoch, cut to 32 bits
    uint32_t microseconds;  // 0..999999 when normalised
};

// Wall clock: what scripts and plug-ins see.
void GetTimeVal(qvos_timeval *tv);
double GetTimeSeconds();

// a := a - b with a single borrow; callers pass a >= b.
void SubTimeVal(qvos_timeval *a, const qvos_timeval *b);
// a := a + b with a single carry.
void AddTimeVal(qvos_timeval *a, const qvos_timeval *b);
// -1, 0 or 1: seconds first (unsigned), then microseconds.
int CompareTimeVal(const qvos_timeval *a, const qvos_timeval *b);

// Monotonic clock for ages, deadlines and timeouts: a step of the wall clock cannot make a wait hang or an
// age go negative.
uint64_t GetMonotonicMicros();
double GetMonotonicSeconds();
// The CLOCK_MONOTONIC time the given number of microseconds from now, for timed condition waits (their
// condition variables use that clock).
timespec MonotonicDeadline(uint64_t microseconds);

// The media clock: when sounds, music and videos started and how long they have played. Monotonic, and one
// clock for the audio engine, the sound streams and the video threads, so their times can be compared.
// Tests install their own source to step it; nullptr puts the monotonic clock back.
using MediaClockSource = uint64_t (*)();
void SetMediaClockSource(MediaClockSource source);
uint64_t GetMediaClockMicros();
// The media clock as a time value (seconds and microseconds since the clock's own origin).
void GetMediaTime(qvos_timeval *tv);

}  // namespace qv
