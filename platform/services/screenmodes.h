// The monitor and screen-mode rules every back end shares: which monitor a display uses, which of a
// monitor's modes fits a full-screen display best, and the list of distinct mode sizes.
#pragma once
#include <cstdint>

#include "platform/platformops.h"

namespace qv {

// The index of the monitor the display uses among count monitors: its own index, or 0 (the main monitor)
// when there is no monitor of that index.
int32_t ResolveMonitorIndex(const displayarrayinfo *display, int32_t count);

// The mode for a width x height display: of the modes at least that big, in list order, the first one
// smaller in both directions than every earlier choice (so of two modes of one size the first wins).
// -1 when none is big enough: the monitor keeps its current mode.
int32_t FindBestScreenMode(const screenmodeinfo *modes, int32_t count, int32_t width, int32_t height);

// Without out, count (an upper bound of the distinct sizes); with out, the distinct sizes in list order
// written there (only width and height) and their number.
int32_t ListDistinctModes(const screenmodeinfo *modes, int32_t count, screenmodeinfo *out);

}  // namespace qv
