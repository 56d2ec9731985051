// The built-in busy pointer: a picture of our own, a ring of twelve spokes fading round it.
#pragma once
#include <cstdint>

namespace qv {

constexpr int32_t BUSYPOINTERSIZE = 46, BUSYPOINTERHOT = 23;
// 46 x 46 0xAARRGGBB pixels (non-premultiplied), made once; the hot spot is the centre (23, 23).
const uint32_t *BusyPointerImage();

}  // namespace qv
