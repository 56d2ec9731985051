// The event library's direct input commands: mouse and key waits and queries that run no callbacks,
// joysticks, the quit keys, the event time-out, message ports and the on-screen keyboard. All of them
// refer to the current display. Script thread only.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

// Joystick directions.
enum : int32_t { JOYUP = 0, JOYUPLEFT = 7, JOYNODIR = 8 };

struct displayarrayinfo;
// A position in the display's window as the script sees it: less the letterbox margins, divided by the
// scale factors, truncated.
void WindowToDisplay(const displayarrayinfo *display, int32_t x, int32_t y, int32_t *outx, int32_t *outy);
// The mouse position of the display in its script coordinates.
void DisplayMousePosition(displayarrayinfo *display, int32_t *x, int32_t *y);

int EvtWaitLeftMouse(vmstateinfo *vm);
int EvtWaitRightMouse(vmstateinfo *vm);
int EvtWaitMidMouse(vmstateinfo *vm);
int EvtWaitKeyDown(vmstateinfo *vm);
int EvtIsKeyDown(vmstateinfo *vm);
int EvtWhileRightMouseDown(vmstateinfo *vm);
int EvtWhileMouseDown(vmstateinfo *vm);
int EvtWhileKeyDown(vmstateinfo *vm);
int EvtIsLeftMouse(vmstateinfo *vm);
int EvtIsRightMouse(vmstateinfo *vm);
int EvtIsMidMouse(vmstateinfo *vm);
int EvtSetEventTimeout(vmstateinfo *vm);
int EvtLeftMouseQuit(vmstateinfo *vm);
int EvtEscapeQuit(vmstateinfo *vm);
int EvtCtrlCQuit(vmstateinfo *vm);
int EvtFreeEventCache(vmstateinfo *vm);
int EvtMouseX(vmstateinfo *vm);
int EvtMouseY(vmstateinfo *vm);
int EvtResetKeyStates(vmstateinfo *vm);
int EvtJoyDir(vmstateinfo *vm);
int EvtJoyFire(vmstateinfo *vm);
int EvtCountJoysticks(vmstateinfo *vm);
int EvtCreatePort(vmstateinfo *vm);
int EvtSendMessage(vmstateinfo *vm);
int EvtShowKeyboard(vmstateinfo *vm);
int EvtHideKeyboard(vmstateinfo *vm);

}  // namespace qv
