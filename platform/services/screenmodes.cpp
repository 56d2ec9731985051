/*
 * Answers questions about monitors and their modes by plain scans over the caller's arrays,
 * keeping nothing between calls.
 */
#include "platform/services/screenmodes.h"

#include "records/display.h"

namespace qv {

int32_t ResolveMonitorIndex(const displayarrayinfo *display, int32_t count) {
    if (!display || display->monitor < 0 || display->monitor >= count) return 0;
    return display->monitor;
}

int32_t FindBestScreenMode(const screenmodeinfo *modes, int32_t count, int32_t width, int32_t height) {
    int32_t best = -1, bestwidth = 100000, bestheight = 100000;
    for (int32_t i = 0; i < count; i++) {
        const screenmodeinfo &m = modes[i];
        // A mode must beat the choice in both directions. For 800 x 600, after 1280 x 1024 a 1366
        // x 768 mode is passed over, as it is wider, while 1024 x 768 replaces it.
        if (m.width >= width && m.height >= height && m.width < bestwidth && m.height < bestheight) {
            best = i;
            bestwidth = m.width;
            bestheight = m.height;
        }
    }
    return best;
}

int32_t ListDistinctModes(const screenmodeinfo *modes, int32_t count, screenmodeinfo *out) {
    if (!out) return count;
    int32_t written = 0;
    for (int32_t i = 0; i < count; i++) {
        bool seen = false;
        for (int32_t j = 0; j < written && !seen; j++)
            seen = out[j].width == modes[i].width && out[j].height == modes[i].height;
        // With no duplicates, out needs room for count entries.
        if (!seen) out[written++] = {modes[i].width, modes[i].height, {}};
    }
    return written;
}

}  // namespace qv
