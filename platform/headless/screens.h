// The headless back end's pointer, input, screen-mode and fade operations. Nothing is on screen: the
// pointer and mouse position are kept here, screen modes are what tests set, mode switches and fades are
// only logged, and the screen cannot be grabbed. Script thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platformops.h"

namespace qv {

void *HeadlessCreatePointerCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                  int32_t hoty);
void HeadlessFreePointerCursor(void *cursor);
void HeadlessMoveSystemPointer(displayarrayinfo *display, int32_t x, int32_t y);
intptr_t HeadlessGetPlatformAttribute(int32_t attribute, displayarrayinfo *display);
uint32_t HeadlessGetQualifiers();
uint32_t *HeadlessGrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                   int32_t height);
int32_t HeadlessGetMonitorModes(displayarrayinfo *display, screenmodeinfo *modes);
int32_t HeadlessSwitchToBestDisplayMode(displayarrayinfo *display, int32_t width, int32_t height,
                                        int32_t depth, int32_t options);
int32_t HeadlessRestoreDisplayMode(displayarrayinfo *display);
void HeadlessFadeOutDisplay(void **token, int32_t wait);
void HeadlessFadeInDisplay(void *token, int32_t wait);

// What tests set: the screen modes every monitor reports (duplicates are reported once; none restores the
// default, 1920 x 1080 only), the mouse position, the qualifier bits and platform attributes.
void SetHeadlessModes(const std::vector<screenmodeinfo> &modes);
void SetHeadlessMouse(int32_t x, int32_t y);
void SetHeadlessQualifiers(uint32_t qualifiers);
void SetHeadlessAttribute(int32_t attribute, intptr_t value);
// The log of pointer moves, mode switches and fades, oldest first; Reset forgets it and everything set.
const std::vector<std::string> &HeadlessScreenLog();
void ResetHeadlessScreens();

}  // namespace qv
