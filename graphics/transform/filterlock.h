// The lock a filter works under: its own, or one the caller filled and keeps.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

class filterlock {
  public:
    // Locks the bitmap (for writing, or reading with LOCKF_READ) unless given is not NULL.
    filterlock(bitmapinfo *bitmap, int32_t width, int32_t height, const bitmaplockinfo *given = nullptr,
               int32_t flags = 0);
    ~filterlock();
    filterlock(const filterlock &) = delete;
    filterlock &operator=(const filterlock &) = delete;

    // 0, ERR_LOCKBMAP, or ERR_WRONGUSAGE when the size leaves the bitmap.
    int32_t error = 0;
    bitmaplockinfo info{};
    // The kernel width: 4 or 2 bytes per pixel; 0 for pixels the filters leave alone (24-bit).
    int32_t Kernel() const {
        return info.bytesperpixel == 4 || info.bytesperpixel == 2 ? info.bytesperpixel : 0;
    }

  private:
    bool own_ = false;
};

}  // namespace qv
