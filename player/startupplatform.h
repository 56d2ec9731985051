// The platform back end the player runs on, chosen at start-up.
#pragma once
#include <cstdint>

#include "platform/platformops.h"

namespace qv {

// The back end of that name that can run here, NULL when none; without a name the first that can: the
// desktop, else headless.
const platformbootstrapinfo *ChoosePlatform(const char *name);
// Chooses by $QV_PLATFORM (headless when the named one cannot run) and installs the back end in the shell
// and the display library, with the shell's services. 0.
int32_t StartPlatform();
void StopPlatform();

}  // namespace qv
