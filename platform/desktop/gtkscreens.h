// The desktop back end's monitors, screen modes, fades, screen grabs and pointers: monitors from GDK,
// modes and mode switches through XRandR, grabs from the root window once a compositing manager has
// painted what was drawn, pointer images as GDK cursors over the pointer records the headless back end
// keeps (platform/headless/pointers.h). Main thread only.
#pragma once
#include <cstdint>

#include "platform/platformops.h"

namespace qv {

int32_t DesktopGetMonitorModes(displayarrayinfo *display, screenmodeinfo *modes);
int32_t DesktopSwitchToBestDisplayMode(displayarrayinfo *display, int32_t width, int32_t height,
                                       int32_t depth, int32_t options);
int32_t DesktopRestoreDisplayMode(displayarrayinfo *display);
// Linux desktops have no fade reservation: the token is always 0 and nothing fades.
void DesktopFadeOutDisplay(void **token, int32_t wait);
void DesktopFadeInDisplay(void *token, int32_t wait);
uint32_t *DesktopGrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                  int32_t height);

void *DesktopCreatePointerCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                 int32_t hoty);
void DesktopFreePointerCursor(void *cursor);
void DesktopMoveSystemPointer(displayarrayinfo *display, int32_t x, int32_t y);
void DesktopShowDisplayPointer(displayarrayinfo *display);
void DesktopHideDisplayPointer(displayarrayinfo *display);
void DesktopSetDisplayPointer(displayarrayinfo *display, void *cursor, int32_t kind);
void DesktopRestoreDefaultPointer();
// Lets go of the built-in pointers (the busy and the invisible one) at shutdown.
void FreeDesktopPointers();

}  // namespace qv
