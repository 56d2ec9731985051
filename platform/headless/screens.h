// The headless back end's input, screen-mode, presentation and fade operations. Nothing is on screen: the
// mouse position is kept here, screen modes are what tests set, mode switches, fades and changes of the
// presentation mode only go to the window log (platform/headless/windows.h), and grabs read the pictures
// tests give. Script thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platformops.h"

namespace qv {

intptr_t HeadlessGetPlatformAttribute(int32_t attribute, displayarrayinfo *display);
// The display window's qualifier bits (platform/shell/input.h) with those a test set.
uint32_t HeadlessGetQualifiers(displayarrayinfo *display);
uint32_t *HeadlessGrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                   int32_t height);
int32_t HeadlessGetMonitorModes(displayarrayinfo *display, screenmodeinfo *modes);
int32_t HeadlessSwitchToBestDisplayMode(displayarrayinfo *display, int32_t width, int32_t height,
                                        int32_t depth, int32_t options);
int32_t HeadlessRestoreDisplayMode(displayarrayinfo *display);
void HeadlessFadeOutDisplay(void **token, int32_t wait);
void HeadlessFadeInDisplay(void *token, int32_t wait);
// Logged only when the mode changes; the back end starts in mode 0.
void HeadlessSetPresentationMode(int32_t mode);

// What tests set: the screen modes every monitor reports (duplicates are reported once; none restores the
// default: only the monitor's current mode), the mouse position, the qualifier bits and platform attributes.
void SetHeadlessModes(const std::vector<screenmodeinfo> &modes);
void SetHeadlessMouse(int32_t x, int32_t y);
void SetHeadlessQualifiers(uint32_t qualifiers);
void SetHeadlessAttribute(int32_t attribute, intptr_t value);
// Non-zero: SwitchToBestDisplayMode refuses with ERR_SCREEN.
void SetHeadlessSwitchFails(int32_t fails);
// The picture a grab reads on the monitor (0-based): 0xAARRGGBB words of width x height whose top-left
// pixel is the desktop's x, y. An empty picture forgets it; without one a grab fails.
void SetHeadlessScreenPicture(int32_t monitor, int32_t x, int32_t y, int32_t width, int32_t height,
                              const std::vector<uint32_t> &pixels);
// The mode the monitor of that index was last switched to (its size until then).
screenmodeinfo HeadlessCurrentMode(int32_t monitor);
// Forgets everything set, the fade count and the presentation mode.
void ResetHeadlessScreens();

}  // namespace qv
