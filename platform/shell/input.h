// The input rules every back end shares: a back end turns its window system's mouse, wheel, keyboard,
// text and drop happenings into the platform-neutral records below and hands them over; these functions
// post the input-queue events, keep the display's button, key-state and qualifier tables, set the quit
// switches that the pump reads, and carry out the moves and resizes of borderless windows through their
// drag and size regions. Script thread only.
//
// Posted events (first, second, third, data): 1 left, 2 right and 16 middle button (x, y, 1 down / 0 up);
// 3 key by character code (state, 0, code); 11 wheel up, 12 wheel down; 13 full-screen toggle; 14 files
// dropped (x, y, 0, name list); 28 typed text (0, 0, UTF-16 unit); 29 raw or modifier key (state, 0, code).
// Positions are display units from the top-left corner of the view: points x coordinate factor, truncated.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/windowrecord.h"

namespace qv {

struct displayarrayinfo;

// Key symbols are the window system's numbering of keys (X key symbols: printable Latin-1 keys are their
// character, special keys 0xFFxx), which both back ends use.
enum : uint32_t {
    KEYMOD_SHIFT = 1,
    KEYMOD_CONTROL = 2,
    KEYMOD_ALT = 4,
    KEYMOD_SUPER = 8,
};

struct keyinputinfo {
    uint32_t keysym;     // the key as the keyboard names it without modifiers (its physical identity)
    uint32_t rawchar;    // the key's character ignoring modifiers (Unicode), 0 for none
    uint32_t typedchar;  // the character the key types with the modifiers held (Unicode), 0 for none
    uint32_t modifiers;  // KEYMOD_*
};

// A key went down (1) or up (0). Modifier keys (shift, control, alt, super) go to ModifierKeyInput.
void KeyInput(displayarrayinfo *display, const keyinputinfo *key, int32_t down);
// A menu hotkey took the key's press: its release posts nothing either.
void KeyTakenByMenu(displayarrayinfo *display, uint32_t keysym);
// 1 when the key symbol is one of the eight modifier keys; then sets or clears its qualifier bit and
// raw entry and posts event 29. Each key keeps its own state: releasing one shift key while the other is
// held reads as its release.
int32_t ModifierKeyInput(displayarrayinfo *display, uint32_t keysym, int32_t down);
// The window system's modifiers held now (KEYMOD_*): a modifier key held down here whose modifier is not
// held was let go where the window could not see it (a window manager's grab took the release), and its
// release is posted now. Modifiers held are never added: which key of a pair holds them is not known.
void ReleaseLostModifierKeys(displayarrayinfo *display, uint32_t held);
// Committed text of an input method (UTF-8): event 28 for every printable UTF-16 unit.
void TextInput(displayarrayinfo *display, const char *utf8);
// The display's qualifier bits with bit 31 set.
uint32_t DisplayQualifiers(const displayarrayinfo *display);

// Where the pointer is: in the view (points, top-left origin; fractional where the window system's pixels
// are finer than its points) and on the screen (points), with where the window is now and the top of the
// screen's work area (points), above which no window is dragged.
struct pointerinputinfo {
    double viewx, viewy;
    int32_t screenx, screeny;
    windowgeometryinfo window;
    int32_t worktop;
};

// What a back end does to its window after a pointer record: nothing, move the frame's top-left corner to
// x, y, or give the view width x height points with the frame's top-left corner at x, y.
enum : int32_t { WINDOWCHANGE_NONE = 0, WINDOWCHANGE_MOVE = 1, WINDOWCHANGE_FRAME = 2 };
struct windowchangeinfo {
    int32_t change;
    int32_t x, y, width, height;
};

enum : int32_t { MOUSEBUTTON_LEFT = 1, MOUSEBUTTON_MIDDLE = 2, MOUSEBUTTON_RIGHT = 3 };
// A button went down or up. A left press inside a drag region (or size region) of a borderless display
// starts moving (sizing) the window instead of posting; the release ends it, takes the window's geometry
// and posts event 4 (5).
void MouseButtonInput(displayarrayinfo *display, int32_t button, int32_t down,
                      const pointerinputinfo *pointer);
// The pointer moved: during a move or size drag, fills the change the back end makes to its window;
// otherwise notes the move for the event library's polling. Returns change->change.
int32_t MouseMoveInput(displayarrayinfo *display, const pointerinputinfo *pointer, windowchangeinfo *change);
// A wheel turn: up posts event 11, anything else (down, sideways) event 12.
void WheelInput(displayarrayinfo *display, int32_t up);
// Files dropped at a point of the view (points): one event 14 whose list holds every name (UTF-8 in,
// converted to the program's encoding) NUL-terminated, then one more NUL. 0, or -1 when nothing was posted.
int32_t DropInput(displayarrayinfo *display, int32_t viewx, int32_t viewy,
                  const std::vector<std::string> &names);

// What decides whether the display may toggle full screen now (the display library's rule); NULL: it
// may whenever its flags allow.
void SetModeSwitchCheck(int32_t (*check)(displayarrayinfo *display));

}  // namespace qv
