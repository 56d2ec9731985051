// The run-wide drawing settings that the safe blit and the frame pacing read. The graphics library's
// commands and runtime tags write them.
#pragma once
#include <cstdint>

namespace qv {

// Scale modes of a display.
enum : int32_t { SCALEMODE_NONE = 0, SCALEMODE_AUTO = 1, SCALEMODE_LAYER = 2 };

// AlphaIntensity value that copies alpha values unchanged.
inline constexpr int32_t VANILLACOPY = -1;

struct drawsettingsinfo {
    int32_t fpslimit;        // frames per second of the built-in frame pacing; always positive
    int32_t maskmode;        // runtime settings tag 4: MASKVISIBLE .. MASKOR
    int32_t alphaintensity;  // runtime settings tag 6: 0..255, or VANILLACOPY
    int32_t scalemode;       // the configured SCALEMODE_*
};

// Starts as {60, MASKVISIBLE, 128, SCALEMODE_NONE}. Script thread only.
extern drawsettingsinfo DrawSettings;

}  // namespace qv
