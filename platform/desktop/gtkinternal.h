// What the desktop back end's files share.
#pragma once
#include <cstdint>

namespace qv {

int32_t OpenDesktop();
void CloseDesktop();
void GtkPumpPlatformEvents();
int32_t GtkWaitEvents(int32_t timeout);
void GtkForceEventLoopIteration();
void GtkInhibitScreenSaver(int32_t on);

}  // namespace qv
