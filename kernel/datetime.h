// The broken-down local date that the runtime core, the file services and the plug-in interface share.
#pragma once
#include <cstdint>

namespace qv {

// A broken-down local date, six 32-bit fields in this order (the plug-in interface fixes the layout).
struct datetimeinfo {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t day;    // of the month, 1..31
    int32_t month;  // 0..11
    int32_t year;   // full year
};
static_assert(sizeof(datetimeinfo) == 24);

}  // namespace qv
