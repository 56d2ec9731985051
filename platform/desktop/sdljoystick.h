// The controllers of both back ends, through SDL2's joystick subsystem: the platform table's joystick
// operations. SDL's axis 0 is the X axis and axis 1 the Y axis; buttons 0 to 31 are bits 0 to 31.
// Script thread only.
#pragma once
#include <cstdint>

namespace qv {

int32_t SdlEnumerateJoysticks(int32_t *count);
int32_t SdlReadJoystick(int32_t n, int32_t *direction, uint32_t *buttons);
void SdlFreeJoysticks();

}  // namespace qv
