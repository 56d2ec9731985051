/*
 * Reads the system's wall and monotonic clocks and does borrow and carry arithmetic on pairs of
 * seconds and microseconds. Media time goes through a replaceable source held in one atomic
 * pointer; while that is null, readings come from the monotonic clock. The arithmetic and the
 * comparison rely on normalised operands and do not check them.
 */
#include "kernel/os/timeval.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace qv {

void GetTimeVal(qvos_timeval *tv) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    tv->seconds = static_cast<uint32_t>(now.tv_sec);
    tv->microseconds = static_cast<uint32_t>(now.tv_usec);
}

double GetTimeSeconds() {
    struct timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

void SubTimeVal(qvos_timeval *a, const qvos_timeval *b) {
    a->seconds -= b->seconds;
    if (a->microseconds < b->microseconds) {
        a->seconds -= 1;
        // 5.2 s minus 3.9 s: the seconds go from 2 to 1, the microseconds become 1000000 - 900000
        // + 200000 = 300000.
        a->microseconds = 1000000 - b->microseconds + a->microseconds;
    } else {
        a->microseconds -= b->microseconds;
    }
}

void AddTimeVal(qvos_timeval *a, const qvos_timeval *b) {
    a->seconds += b->seconds;
    a->microseconds += b->microseconds;
    // Two normalised parts sum to at most 1999998, so one carry is enough.
    if (a->microseconds >= 1000000) {
        a->microseconds -= 1000000;
        a->seconds += 1;
    }
}

int CompareTimeVal(const qvos_timeval *a, const qvos_timeval *b) {
    if (a->seconds != b->seconds) return a->seconds < b->seconds ? -1 : 1;
    if (a->microseconds != b->microseconds) return a->microseconds < b->microseconds ? -1 : 1;
    return 0;
}

uint64_t GetMonotonicMicros() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

double GetMonotonicSeconds() {
    return static_cast<double>(GetMonotonicMicros()) / 1e6;
}

namespace {
std::atomic<MediaClockSource> media_clock_source{nullptr};
}

void SetMediaClockSource(MediaClockSource source) {
    media_clock_source.store(source);
}

uint64_t GetMediaClockMicros() {
    // Loaded once, so the null test and the call see the same pointer even if the source is
    // replaced in between.
    MediaClockSource source = media_clock_source.load(std::memory_order_relaxed);
    return source ? source() : GetMonotonicMicros();
}

void GetMediaTime(qvos_timeval *tv) {
    uint64_t micros = GetMediaClockMicros();
    tv->seconds = static_cast<uint32_t>(micros / 1000000u);
    tv->microseconds = static_cast<uint32_t>(micros % 1000000u);
}

timespec MonotonicDeadline(uint64_t microseconds) {
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const uint64_t ns = static_cast<uint64_t>(until.tv_nsec) + (microseconds % 1000000u) * 1000u;
    // ns stays below two seconds, so it carries at most 1: 2500000 from 10.7 s gives ns =
    // 1200000000, hence 13 s and 200000000 ns.
    until.tv_sec += static_cast<time_t>(microseconds / 1000000u + ns / 1000000000u);
    until.tv_nsec = static_cast<long>(ns % 1000000000u);
    return until;
}

}  // namespace qv
