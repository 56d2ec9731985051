#include "platform/services/joysticks.h"

#include <algorithm>
#include <cmath>

namespace qv {

int32_t ScaleJoystickAxis(joystickaxisinfo *axis, int32_t value) {
    if (value < axis->minimum) axis->minimum = value;
    if (value > axis->maximum) axis->maximum = value;
    if (axis->minimum == axis->maximum) return 0;
    // In doubles: the product overflows 32 bits for wide ranges. The value lies inside the range, so the
    // result lies within -1000..1000; the clamp makes the conversion safe whatever the arithmetic gives.
    const double scaled =
        (double(value) - axis->minimum) * 2000.0 / (double(axis->maximum) - axis->minimum) - 1000.0;
    return static_cast<int32_t>(std::clamp(std::trunc(scaled), -1000.0, 1000.0));
}

int32_t JoystickDirection(int32_t x, int32_t y) {
    const int32_t h = x > 500 ? 1 : (x < -500 ? -1 : 0), v = y > 500 ? 1 : (y < -500 ? -1 : 0);
    // Indexed by [v + 1][h + 1]: up row, middle row, down row.
    static constexpr int32_t codes[3][3] = {{7, 0, 1}, {6, 8, 2}, {5, 4, 3}};
    return codes[v + 1][h + 1];
}

}  // namespace qv
