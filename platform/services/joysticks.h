// The joystick rules every back end shares: an axis position scaled to -1000..1000 against the running
// range the device has shown, and the direction code of a pair of scaled positions.
#pragma once
#include <cstdint>

namespace qv {

// One axis: the running minimum and maximum start at the device's range and widen to every value read.
struct joystickaxisinfo {
    int32_t minimum, maximum;
};

// Widens the axis's range to value and gives the position scaled to -1000..1000 (truncated towards 0);
// 0 while the range is empty.
int32_t ScaleJoystickAxis(joystickaxisinfo *axis, int32_t value);

// The direction code (JOYUP 0 .. JOYUPLEFT 7, JOYNODIR 8) of scaled x and y (y grows downwards): beyond
// 500 either way counts, 500 itself is still the centre.
int32_t JoystickDirection(int32_t x, int32_t y);

}  // namespace qv
