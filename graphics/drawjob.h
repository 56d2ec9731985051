// What the drawing operations of the graphics core share around their kernels: whether the display
// adapter takes a job, a bitmap locked for the length of one operation, and single pixels of a lock.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"

namespace qv {

// Whether the adapter takes a drawing job whose blit capability bit is capability: always for a hardware
// target when the adapter offers hardware bitmaps, else when its capabilities name the job.
bool AdapterTakes(const bitmapinfo *target, uint32_t capability);

// A bitmap locked for the length of one operation; locks end in the reverse order of their making.
class scopedlock {
  public:
    scopedlock(void *bitmap, int32_t flags);
    ~scopedlock();
    scopedlock(const scopedlock &) = delete;
    scopedlock &operator=(const scopedlock &) = delete;

    // Locked, in a format whose pixels the lock's size describes.
    bool Usable() const;
    // Usable and covering the rectangle.
    bool Covers(int32_t x, int32_t y, int32_t width, int32_t height) const;

    bitmaplockinfo info{};

  private:
    bool ok_;
};

// The raw value of pixel (x, y) of a usable lock of 2, 3 or 4 bytes per pixel; a 3-byte pixel reads its
// bytes first one most significant.
uint32_t LoadPixel(const bitmaplockinfo &lock, int32_t x, int32_t y);
void StorePixel(const bitmaplockinfo &lock, int32_t x, int32_t y, uint32_t value);

}  // namespace qv
