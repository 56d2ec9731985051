/*
 * Checks times held as seconds and microseconds: arithmetic and comparison on fixed values, the
 * wall clock against itself, and a media clock whose source can be replaced. That source is shared
 * state, so the last test sets it back to null after using its own.
 */
#include "kernel/os/timeval.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TimeVal, Arithmetic) {
    qvos_timeval a{5, 200000}, b{3, 700000};
    // 200000 - 700000 is below zero, so a second is borrowed: 5.2 - 3.7 = 1.5.
    SubTimeVal(&a, &b);
    EXPECT_EQ(a.seconds, 1u);
    EXPECT_EQ(a.microseconds, 500000u);

    qvos_timeval c{5, 700000}, d{3, 500000};
    AddTimeVal(&c, &d);
    EXPECT_EQ(c.seconds, 9u);
    EXPECT_EQ(c.microseconds, 200000u);
}

TEST(TimeVal, Compare) {
    qvos_timeval a{2, 0}, b{1, 999999}, c{2, 0};
    EXPECT_EQ(CompareTimeVal(&a, &c), 0);
    EXPECT_EQ(CompareTimeVal(&a, &b), 1);
    EXPECT_EQ(CompareTimeVal(&b, &a), -1);
    // Seconds compare unsigned: a time past 2038 still sorts after one before it.
    qvos_timeval late{0x80000000u, 0}, early{0x7fffffffu, 0};
    EXPECT_EQ(CompareTimeVal(&late, &early), 1);
}

TEST(TimeVal, ClocksAdvance) {
    qvos_timeval tv;
    GetTimeVal(&tv);
    EXPECT_LT(tv.microseconds, 1000000u);
    double wall = GetTimeSeconds();
    EXPECT_NEAR(wall, static_cast<double>(tv.seconds), 5.0);
    uint64_t m1 = GetMonotonicMicros();
    uint64_t m2 = GetMonotonicMicros();
    EXPECT_LE(m1, m2);
}

uint64_t fixed_media_micros = 0;

TEST(TimeVal, MediaClockCanBeSteppedByTestsAndFallsBackToTheMonotonicClock) {
    SetMediaClockSource([] { return fixed_media_micros; });
    fixed_media_micros = 7500001;
    qvos_timeval tv;
    GetMediaTime(&tv);
    EXPECT_EQ(tv.seconds, 7u);
    EXPECT_EQ(tv.microseconds, 500001u);
    SetMediaClockSource(nullptr);
    // Monotonic readings before and after bracket the media time, which fits only if both clocks
    // count from the same origin.
    uint64_t before = GetMonotonicMicros();
    uint64_t media = GetMediaClockMicros();
    EXPECT_GE(media, before);
    EXPECT_LE(media, GetMonotonicMicros());
}

}  // namespace
}  // namespace qv
