// Runs a per-frame kernel's rows in bands on a few worker threads: each band is a run of whole rows, so a
// kernel whose rows read nothing another row writes gives the same bytes however the rows are shared out.
#pragma once
#include <cstdint>

namespace qv {

// Pixels below which a band is not worth a thread's wake-up: such areas run on the calling thread.
inline constexpr int64_t kSplitPixels = 65536;

// The fewest rows of width pixels a band takes to reach kSplitPixels.
constexpr int32_t SplitMinRows(int32_t width) {
    return width <= 0 ? INT32_MAX : int32_t((kSplitPixels + width - 1) / width);
}

using rowbandfunc = void (*)(void *context, int32_t y0, int32_t y1);

// Calls band(context, y0, y1) over rows 0..height in bands of at least minrows rows (y1 exclusive), on the
// workers and the calling thread together, and returns when every band is done. Fewer than two bands' rows,
// a machine of one core, a call made while another is running (or from inside a band) and a call after the
// workers were shut down at exit all run the whole range on the calling thread, as one band.
void SplitRowsWith(int32_t height, int32_t minrows, rowbandfunc band, void *context);

template <typename Fn>
void SplitRows(int32_t height, int32_t minrows, const Fn &fn) {
    SplitRowsWith(
        height, minrows,
        [](void *context, int32_t y0, int32_t y1) { (*static_cast<const Fn *>(context))(y0, y1); },
        const_cast<void *>(static_cast<const void *>(&fn)));
}

// The worker threads the pool runs beside the calling thread (starting them if they have not started).
int32_t RowSplitWorkers();

}  // namespace qv
