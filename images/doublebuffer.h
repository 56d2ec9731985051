// Double buffering of a display: drawing goes into an off-screen buffer of the BGPic's size and Flip shows
// the finished frame at once; a display adapter that double-buffers itself takes the whole job over.
// Script thread only.
#pragma once
#include <cstdint>

#include "records/display.h"

namespace qv {

struct vmstateinfo;

// Whether the display is in double-buffer mode, also while an output selection suspends its buffer.
bool DoubleBuffering(const displayarrayinfo *display);
int32_t BeginDoubleBufferMode(vmstateinfo *vm, displayarrayinfo *display, int32_t hardware);
int32_t EndDoubleBufferMode(vmstateinfo *vm, displayarrayinfo *display);
// Copies the changed rectangles (or everything) into the presentation buffer and shows them; wait: first
// the display's refresh.
int32_t FlipDisplay(vmstateinfo *vm, displayarrayinfo *display, int32_t wait);
// Puts the presentation buffer on the screen: the changed rectangles, or everything with full, a full
// dirty list, the display's full-refresh flag or an autoscaled display. Nothing for adapter double
// buffering. flags: those of PresentBitMapRect.
int32_t PresentDisplayBuffer(vmstateinfo *vm, displayarrayinfo *display, int32_t full, int32_t flags);
// On resize: a new black presentation buffer of the size (nothing while the adapter double-buffers).
int32_t ReallocDisplayBackBuffer(displayarrayinfo *display, int32_t width, int32_t height);
// The adapter's own double buffering around a window reopening.
int32_t CallBeginDoubleBuffer(displayarrayinfo *display);
int32_t CallEndDoubleBuffer(displayarrayinfo *display);

int BeginDoubleBuffer(vmstateinfo *vm);
int EndDoubleBuffer(vmstateinfo *vm);
int Flip(vmstateinfo *vm);

}  // namespace qv
