// Mouse and key waits and queries of the current display, joysticks, quit keys, the event time-out,
// message ports and the on-screen keyboard.
#include "display/events/inputcommands.h"

#include <strings.h>

#include <cstring>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "display/events/labels.h"
#include "graphics/displayrecords.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "platform/services/systemservices.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

constexpr int32_t kRawKeyBase = 314;
constexpr int32_t kFirstModifierKey = 306, kLastModifierKey = 313;
constexpr uint32_t kQualifierValid = 0x80000000u;
constexpr int32_t kAnyKey = -1;
constexpr size_t kMaxPortName = 127;

enum class mousebutton { LEFT, RIGHT, MIDDLE };

bool ButtonDown(mousebutton which) {
    const displayarrayinfo *d = CurrentDisplay();
    if (!d) return false;
    switch (which) {
        case mousebutton::LEFT:
            return d->leftbutton != 0;
        case mousebutton::RIGHT:
            return d->rightbutton != 0;
        default:
            return d->middlebutton != 0;
    }
}

// Turns of the platform wait while the condition holds: 0 once it no longer does or a quit came (the
// command then ends with no results), or the pump's error.
template <typename C>
int WaitWhile(vmstateinfo *vm, C condition) {
    while (condition()) {
        int code = 0;
        if (QuietWaitTurn(vm, &code)) return code;
        if (TerminatePending) return 0;
    }
    return 0;
}

int WaitClick(vmstateinfo *vm, mousebutton which) {
    CheckArgs(vm, 0, 0, 0, 0);
    if (int code = WaitWhile(vm, [&] { return !ButtonDown(which) && CurrentDisplay(); })) return code;
    if (TerminatePending) return 0;
    if (int code = WaitWhile(vm, [&] { return ButtonDown(which); })) return code;
    if (!TerminatePending) FreeEvents(vm, -1, 1);
    return 0;
}

// The key argument: kAnyKey, a printable character below 128, or a named key's code; 0 for anything else.
// Keys are named without regard to case, so a letter is taken as its key, the upper-case code.
int32_t KeyArgument(vmstateinfo *vm, int n) {
    size_t length = 0;
    const char *key = CheckStringArg(vm, n, &length);
    if (strcasecmp(key, "any") == 0) return kAnyKey;
    auto first = static_cast<unsigned char>(key[0]);
    if (length == 1 && first >= 'a' && first <= 'z') return first - ('a' - 'A');
    if (length == 1 && first < 128 && IsGraphChar(first)) return first;
    return KeyCodeOfName(key);
}

// A letter's key is down whichever case it typed: the character half holds the typed character; the raw
// half holds the upper-case letter from the window system, but an adapter plug-in reports its own codes.
bool KeyStateDown(const displayarrayinfo *d, int32_t code, int raw) {
    if (!d) return false;
    const uint8_t *half = d->keystates + (raw ? kRawKeyBase : 0);
    if (code == kAnyKey) {
        for (int32_t i = 0; i < kRawKeyBase; i++)
            if (half[i]) return true;
        return false;
    }
    if (code >= 'A' && code <= 'Z' && half[code + ('a' - 'A')]) return true;
    return code >= 0 && code < kRawKeyBase && half[code] != 0;
}

int MouseButtonState(vmstateinfo *vm, mousebutton which) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, ButtonDown(which) ? 1 : 0);
    return 1;
}

int QuitSwitch(vmstateinfo *vm, int32_t *flag) {
    CheckArgs(vm, 1, 1, 0, 0);
    *flag = CheckIntegerArg(vm, 1) != 0 ? 1 : 0;
    return 0;
}

int ReadJoystick(int32_t port, int32_t *direction, uint32_t *buttons) {
    *direction = JOYNODIR;
    *buttons = 0;
    if (Platform && Platform->ReadJoystick) return Platform->ReadJoystick(port, direction, buttons);
    return ERR_NOJOYATPORT;
}

int Unsupported(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return ERR_UNSUPPORTEDFEAT;
}

}  // namespace

void WindowToDisplay(const displayarrayinfo *d, int32_t x, int32_t y, int32_t *outx, int32_t *outy) {
    double sx = d->scalex > 0 ? d->scalex : 1.0, sy = d->scaley > 0 ? d->scaley : 1.0;
    *outx = TruncateSaturated((x - d->scaledoffsets[0]) / sx);
    *outy = TruncateSaturated((y - d->scaledoffsets[1]) / sy);
}

void DisplayMousePosition(displayarrayinfo *d, int32_t *x, int32_t *y) {
    int32_t wx = 0, wy = 0;
    GetDisplayMousePos(d, &wx, &wy);
    WindowToDisplay(d, wx, wy, x, y);
}

int EvtWaitLeftMouse(vmstateinfo *vm) {
    return WaitClick(vm, mousebutton::LEFT);
}

int EvtWaitRightMouse(vmstateinfo *vm) {
    return WaitClick(vm, mousebutton::RIGHT);
}

int EvtWaitMidMouse(vmstateinfo *vm) {
    return WaitClick(vm, mousebutton::MIDDLE);
}

int EvtWhileMouseDown(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return WaitWhile(vm, [] { return ButtonDown(mousebutton::LEFT); });
}

int EvtWhileRightMouseDown(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return WaitWhile(vm, [] { return ButtonDown(mousebutton::RIGHT); });
}

int EvtWhileKeyDown(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    return WaitWhile(vm, [] { return KeyStateDown(CurrentDisplay(), LabelKeyCode, 0); });
}

// WaitKeyDown(key, [raw]): the key up, down, and up again; "any" waits for all keys up, then any down.
int EvtWaitKeyDown(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int32_t code = KeyArgument(vm, 1);
    int raw = GetOptionalIntegerArg(vm, 2, 0) != 0;
    if (code == 0) return ERR_WRONGUSAGE;
    auto down = [&] { return KeyStateDown(CurrentDisplay(), code, raw); };
    if (int c = WaitWhile(vm, down)) return c;
    if (TerminatePending) return 0;
    if (int c = WaitWhile(vm, [&] { return !down() && CurrentDisplay(); })) return c;
    if (TerminatePending) return 0;
    if (int c = WaitWhile(vm, down)) return c;
    if (!TerminatePending) FreeEvents(vm, -1, 1);
    return 0;
}

// IsKeyDown(key, [raw]): the modifier keys are read from the qualifier bits, which stay true to the keys
// held even when the key-state table was reset.
int EvtIsKeyDown(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int32_t code = KeyArgument(vm, 1);
    int raw = GetOptionalIntegerArg(vm, 2, 0) != 0;
    if (code == 0) return ERR_WRONGUSAGE;
    displayarrayinfo *d = CurrentDisplay();
    bool down;
    if (!raw && d && code >= kFirstModifierKey && code <= kLastModifierKey) {
        uint32_t mask = kQualifierValid | (0x10000u << (code - kFirstModifierKey));
        down = (GetDisplayQualifiers(d) & mask) == mask;
    } else {
        down = KeyStateDown(d, code, raw);
    }
    PushNumber(vm, down ? 1 : 0);
    return 1;
}

int EvtIsLeftMouse(vmstateinfo *vm) {
    return MouseButtonState(vm, mousebutton::LEFT);
}

int EvtIsRightMouse(vmstateinfo *vm) {
    return MouseButtonState(vm, mousebutton::RIGHT);
}

int EvtIsMidMouse(vmstateinfo *vm) {
    return MouseButtonState(vm, mousebutton::MIDDLE);
}

int EvtSetEventTimeout(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    EventTimeout = CheckIntegerArg(vm, 1);
    return 0;
}

int EvtLeftMouseQuit(vmstateinfo *vm) {
    return QuitSwitch(vm, &LeftMouseQuitEnabled);
}

int EvtEscapeQuit(vmstateinfo *vm) {
    return QuitSwitch(vm, &EscapeQuitEnabled);
}

int EvtCtrlCQuit(vmstateinfo *vm) {
    return QuitSwitch(vm, &CtrlCQuitEnabled);
}

int EvtFreeEventCache(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    FreeEvents(vm, -1, 1);
    return 0;
}

int EvtMouseX(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int32_t x = 0, y = 0;
    if (displayarrayinfo *d = CurrentDisplay()) DisplayMousePosition(d, &x, &y);
    PushNumber(vm, x);
    return 1;
}

int EvtMouseY(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int32_t x = 0, y = 0;
    if (displayarrayinfo *d = CurrentDisplay()) DisplayMousePosition(d, &x, &y);
    PushNumber(vm, y);
    return 1;
}

int EvtResetKeyStates(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    if (displayarrayinfo *d = CurrentDisplay()) ResetDisplayInputState(d);
    return 0;
}

int EvtJoyDir(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t direction;
    uint32_t buttons;
    if (int code = ReadJoystick(CheckIntegerArg(vm, 1), &direction, &buttons)) return code;
    PushNumber(vm, direction);
    return 1;
}

// JoyFire(port, [button]): button 1 to 32 gives that button's state, 0 all the bits; others cannot be
// shifted to.
int EvtJoyFire(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int32_t port = CheckIntegerArg(vm, 1);
    int32_t button = GetOptionalIntegerArg(vm, 2, 1);
    if (button < 0 || button > 32) return ERR_WRONGUSAGE;
    int32_t direction;
    uint32_t buttons;
    if (int code = ReadJoystick(port, &direction, &buttons)) return code;
    PushNumber(
        vm, button == 0 ? static_cast<double>(buttons) : static_cast<double>((buttons >> (button - 1)) & 1));
    return 1;
}

int EvtCountJoysticks(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    int32_t count = 0;
    if (Platform && Platform->EnumerateJoysticks)
        if (int32_t error = Platform->EnumerateJoysticks(&count)) return error;
    PushNumber(vm, count);
    return 1;
}

// Message ports do not exist on this platform: creating one fails.
int EvtCreatePort(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t length = 0;
    const char *name = CheckStringArg(vm, 1, &length);
    if (length > kMaxPortName) return ERR_WRONGUSAGE;
    return CreateMessagePort(name);
}

// SendMessage(port, command, ...): the command, then each argument in double quotes after a space.
int EvtSendMessage(vmstateinfo *vm) {
    CheckArgs(vm, 2, -1, 0, 0);
    const char *port = CheckStringArg(vm, 1, nullptr);
    size_t length = 0;
    const char *command = CheckStringArg(vm, 2, &length);
    if (length == 0 || std::memchr(command, ' ', length)) return ERR_WRONGUSAGE;
    size_t total = length + 1;
    int top = GetStackTop(vm);
    for (int i = 3; i <= top; i++) {
        size_t n = 0;
        CheckStringArg(vm, i, &n);
        total += n + 3;
    }
    char *text = static_cast<char *>(AllocateMemory(total, 0));
    if (!text) return ERR_MEM;
    std::memcpy(text, command, length);
    size_t at = length;
    for (int i = 3; i <= top; i++) {
        size_t n = 0;
        const char *argument = CheckStringArg(vm, i, &n);
        text[at++] = ' ';
        text[at++] = '"';
        std::memcpy(text + at, argument, n);
        at += n;
        text[at++] = '"';
    }
    text[at] = 0;
    int code = SendPortMessage(port, text);
    FreeMemory(text);
    return code;
}

int EvtShowKeyboard(vmstateinfo *vm) {
    return Unsupported(vm);
}

int EvtHideKeyboard(vmstateinfo *vm) {
    return Unsupported(vm);
}

}  // namespace qv
