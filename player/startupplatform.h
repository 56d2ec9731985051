// The platform back end the player runs on, chosen at start-up.
#pragma once
#include <cstddef>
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
// Without an applet named, a back end with a display (by $QV_PLATFORM, as StartPlatform chooses) asks for
// one with its file requester: 1 with the chosen file's path in path, 0 when there is no such back end, -1
// when the user cancelled or the path does not fit.
int AskForAppletFile(char *path, size_t size);

}  // namespace qv
