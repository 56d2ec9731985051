/*
 * Turns keyboard, text, mouse and drop input into display state and queued events. A key goes
 * through a raw pass (event 29) and a character pass (event 3), while modifier keys take the raw
 * pass alone. The window record ties calls together: its held-key table lets a release match its
 * press, and its drag fields carry a move or resize from button press through pointer motion to
 * release. A press taken by a menu must be reported to KeyTakenByMenu before KeyInput sees the
 * release.
 */
#include "platform/shell/input.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "kernel/charset/charset.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"
#include "records/display.h"

namespace qv {

namespace {

// Raw states sit above the character states in the same keystates array. Character codes end at
// 305, below 314, so the two ranges do not overlap: the letter A has its character state at 65 and
// its raw state at 314 + 65 = 379.
constexpr int32_t kRawKeyBase = 314;
constexpr int32_t kCharacterPassPairs = 31;
constexpr int32_t kMinimumSize = 16;
constexpr int32_t kKeyReturn = 274, kKeyEscape = 275;
constexpr int32_t kSwallowed = 2;  // a held key's toggle field: a menu hotkey took its press

struct keypairinfo {
    uint32_t keysym;
    int32_t code;
};

// Special keys by key symbol, in an order that the character pass reads only the first 31 of: the keypad
// keys at the end type their characters instead.
constexpr keypairinfo KeyMap[] = {
    {0xFF08, 271}, {0xFF09, 272}, {0xFF0D, 274}, {0xFF8D, 273}, {0xFF1B, 275}, {0x0020, 276}, {0xFFFF, 277},
    {0xFF52, 256}, {0xFF54, 257}, {0xFF53, 258}, {0xFF51, 259}, {0xFF50, 281}, {0xFF57, 282}, {0xFF55, 283},
    {0xFF56, 284}, {0xFFBE, 261}, {0xFFBF, 262}, {0xFFC0, 263}, {0xFFC1, 264}, {0xFFC2, 265}, {0xFFC3, 266},
    {0xFFC4, 267}, {0xFFC5, 268}, {0xFFC6, 269}, {0xFFC7, 270}, {0xFFC8, 278}, {0xFFC9, 279}, {0xFFCA, 287},
    {0xFFCB, 288}, {0xFFCC, 289}, {0xFFCD, 290}, {0xFFB0, 291}, {0xFFB1, 292}, {0xFFB2, 293}, {0xFFB3, 294},
    {0xFFB4, 295}, {0xFFB5, 296}, {0xFFB6, 297}, {0xFFB7, 298}, {0xFFB8, 299}, {0xFFB9, 300}, {0xFFAA, 301},
    {0xFFAB, 302}, {0xFFAD, 303}, {0xFFAE, 304}, {0xFFAF, 305},
};
// KeyInput passes 46 as a literal for the raw pass; this stops the build if the table's size
// changes without it.
static_assert(sizeof KeyMap / sizeof KeyMap[0] == 46);

// The qualifier has a separate bit for the left and the right key, while the modifier names the
// kind and is shared by both.
struct modifierkeyinfo {
    uint32_t keysym;
    int32_t code;
    uint32_t qualifier;
    uint32_t modifier;  // KEYMOD_*
};
// Shift, alt, super (the command key's role) and control, left and right.
constexpr modifierkeyinfo ModifierKeys[] = {
    {0xFFE1, 306, 0x00010000, KEYMOD_SHIFT},   {0xFFE2, 307, 0x00020000, KEYMOD_SHIFT},
    {0xFFE9, 308, 0x00040000, KEYMOD_ALT},     {0xFFEA, 309, 0x00080000, KEYMOD_ALT},
    {0xFFEB, 310, 0x00100000, KEYMOD_SUPER},   {0xFFEC, 311, 0x00200000, KEYMOD_SUPER},
    {0xFFE3, 312, 0x00400000, KEYMOD_CONTROL}, {0xFFE4, 313, 0x00800000, KEYMOD_CONTROL},
};
// Set in whatever DisplayQualifiers returns, so its result is non-zero even with no modifier held
// or no window record.
constexpr uint32_t kQualifierValid = 0x80000000;

int32_t (*ModeSwitchCheck)(displayarrayinfo *) = nullptr;

int32_t LookUpKey(uint32_t keysym, int32_t pairs) {
    for (int32_t i = 0; i < pairs; i++)
        if (KeyMap[i].keysym == keysym) return KeyMap[i].code;
    return 0;
}

void SetKeyState(displayarrayinfo *d, int32_t index, int32_t state) {
    if (index >= 0 && index < kDisplayKeyStates) d->keystates[index] = static_cast<uint8_t>(state);
}

bool InRegion(const qvreginfo &r, int32_t x, int32_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool HitsRegion(const qvreginfo *regions, int32_t count, int32_t x, int32_t y) {
    // Keeps the scan within MAX_DISPLAYREGIONS entries whatever the count says.
    if (count > MAX_DISPLAYREGIONS) count = MAX_DISPLAYREGIONS;
    for (int32_t i = 0; i < count; i++)
        if (InRegion(regions[i], x, y)) return true;
    return false;
}

// Tests for Alt with the main Return key; the keypad's Enter has code 273 and does not match. With
// no check installed the switch is allowed.
bool FullScreenToggle(displayarrayinfo *d, int32_t code, uint32_t modifiers) {
    if (code != kKeyReturn || !(modifiers & KEYMOD_ALT)) return false;
    if (d->flags & DISPFLAG_NOMODESWITCH || d->requesteropen) return false;
    return !ModeSwitchCheck || ModeSwitchCheck(d);
}

}  // namespace

void SetModeSwitchCheck(int32_t (*check)(displayarrayinfo *)) {
    ModeSwitchCheck = check;
}

void KeyInput(displayarrayinfo *d, const keyinputinfo *key, int32_t down) {
    int32_t s = down ? 1 : 0;
    platformwindowinfo *w = WindowRecord(d);
    // The release of a key whose press went to a menu is dropped whole, before either pass, since
    // no event announced its press.
    if (w && !down && key->keysym) {
        for (auto &held : w->heldkeys) {
            if (held.keysym != key->keysym || held.toggle != kSwallowed) continue;
            held = {};
            return;
        }
    }
    // The raw pass: special keys, else the letters and digits by their unmodified character.
    int32_t raw = LookUpKey(key->keysym, 46);
    // Letters are folded to upper case, so the raw code does not depend on shift: 'q' and 'Q' both
    // give 81.
    if (!raw) {
        uint32_t c = key->rawchar;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) raw = static_cast<int32_t>(c);
    }
    if (raw) {
        SetKeyState(d, kRawKeyBase + raw, s);
        PostEvent(d, 29, s, 0, raw, nullptr);
    }
    // The character pass: the keypad types its characters here.
    int32_t code = LookUpKey(key->keysym, kCharacterPassPairs);
    if (w) {
        if (code == kKeyEscape) w->escapepressed = 1;
        if (key->keysym == 'c' && key->modifiers & KEYMOD_CONTROL) w->ctrlcpressed = 1;
    }
    bool toggle = FullScreenToggle(d, code, key->modifiers);
    // A special key's code takes precedence over its character. Characters above 255 get no event
    // 3.
    if (!code && key->typedchar && key->typedchar <= 255) code = static_cast<int32_t>(key->typedchar);
    // A release ends what its press began: shift let go before the letter still releases the letter's
    // upper-case code, and Alt let go before Return still completes the toggle.
    if (w && key->keysym) {
        auto *held = std::find_if(std::begin(w->heldkeys), std::end(w->heldkeys),
                                  [key](const auto &h) { return h.keysym == key->keysym; });
        // A repeated press reuses the key's own entry, else a free one (keysym 0) is taken. When
        // the table is full the press still goes out, but its release then relies on the code
        // worked out at release time.
        if (down) {
            if (held == std::end(w->heldkeys))
                held = std::find_if(std::begin(w->heldkeys), std::end(w->heldkeys),
                                    [](const auto &h) { return h.keysym == 0; });
            if (held != std::end(w->heldkeys)) *held = {key->keysym, code, toggle};
        } else if (held != std::end(w->heldkeys)) {
            // The stored toggle replaces the one computed above, so Return pressed without Alt
            // does not switch modes when Alt is down at its release.
            code = held->code, toggle = held->toggle != 0;
            *held = {};
        }
    }
    if (toggle) {
        // The switch is requested on release and the press stays silent in the character pass. The
        // wanted state is stored before event 13 is posted, so it is in place when the event is
        // handled.
        if (down) return;
        if (w) w->pendingfullscreen = d->fullscreen ? 0 : 1;
        PostEvent(d, 13, 0, 0, 0, nullptr);
        return;
    }
    if (!code) return;
    SetKeyState(d, code, s);
    PostEvent(d, 3, s, 0, code, nullptr);
}

void KeyTakenByMenu(displayarrayinfo *d, uint32_t keysym) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w || !keysym) return;
    for (auto &held : w->heldkeys) {
        if (held.keysym && held.keysym != keysym) continue;
        // Code 0 and the special toggle value make KeyInput discard the matching release. If no
        // entry is free, nothing is noted and the release is handled as usual.
        held = {keysym, 0, kSwallowed};
        return;
    }
}

// Returns 1 when the key was a modifier and has been dealt with, 0 when it is some other key.
int32_t ModifierKeyInput(displayarrayinfo *d, uint32_t keysym, int32_t down) {
    for (const modifierkeyinfo &m : ModifierKeys) {
        if (m.keysym != keysym) continue;
        int32_t s = down ? 1 : 0;
        platformwindowinfo *w = WindowRecord(d);
        // Clears just this key's bit, so letting go of the left shift leaves a held right shift in
        // force.
        if (w) w->qualifiers = s ? w->qualifiers | m.qualifier : w->qualifiers & ~m.qualifier;
        SetKeyState(d, kRawKeyBase + m.code, s);
        PostEvent(d, 29, s, 0, m.code, nullptr);
        return 1;
    }
    return 0;
}

// Makes up releases for modifiers recorded as down whose kind is missing from held. Going through
// ModifierKeyInput keeps qualifiers, key states and events in step. Since held does not tell left
// from right, both keys of a kind stay down while that kind is reported.
void ReleaseLostModifierKeys(displayarrayinfo *d, uint32_t held) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return;
    for (const modifierkeyinfo &m : ModifierKeys)
        if (w->qualifiers & m.qualifier && !(held & m.modifier)) ModifierKeyInput(d, m.keysym, 0);
}

uint32_t DisplayQualifiers(const displayarrayinfo *d) {
    platformwindowinfo *w = WindowRecord(d);
    return kQualifierValid | (w ? w->qualifiers : 0);
}

void TextInput(displayarrayinfo *d, const char *utf8) {
    if (!utf8) return;
    const char *end = utf8 + std::strlen(utf8);
    int c = 0;
    // DecodeUTF8 gives the number of bytes it used, and 0 ends the loop.
    for (const char *p = utf8; int n = DecodeUTF8(p, end, &c); p += n) {
        if (!IsPrintUnicode(c)) continue;
        if (c < 0x10000) {
            PostEvent(d, 28, 0, 0, c, nullptr);
        } else {
            // Characters beyond 16 bits go out as a UTF-16 surrogate pair, high half first. For
            // U+1F600 the offset is 0xF600, giving 0xD83D and then 0xDE00.
            PostEvent(d, 28, 0, 0, 0xD800 + ((c - 0x10000) >> 10), nullptr);
            PostEvent(d, 28, 0, 0, 0xDC00 + ((c - 0x10000) & 0x3FF), nullptr);
        }
    }
}

void MouseButtonInput(displayarrayinfo *d, int32_t button, int32_t down, const pointerinputinfo *p) {
    int32_t x = UnitsFromPoints(d, p->viewx), y = UnitsFromPoints(d, p->viewy);
    platformwindowinfo *w = WindowRecord(d);
    int32_t s = down ? 1 : 0;
    if (button == MOUSEBUTTON_LEFT && w) {
        if (down && d->flags & DISPFLAG_BORDERLESS) {
            // Where a drag region and a size region overlap, moving wins.
            bool move = !(d->flags & DISPFLAG_FIXED) && HitsRegion(d->dragregions, d->dragcount, x, y);
            bool size =
                !move && d->flags & DISPFLAG_SIZEABLE && HitsRegion(d->sizeregions, d->sizecount, x, y);
            if (move || size) {
                w->dragstarted = move;
                w->sizestarted = size;
                // The click is kept in screen coordinates because the window itself moves during
                // the drag. MouseMoveInput works from this starting point at each step, so
                // rounding and clamping do not add up. The press posts no event and leaves
                // leftbutton unchanged.
                w->dragclickx = p->screenx, w->dragclicky = p->screeny;
                w->dragframex = p->window.framex, w->dragframey = p->window.framey;
                w->dragframewidth = p->window.viewwidth, w->dragframeheight = p->window.viewheight;
                return;
            }
        }
        if (!down && (w->dragstarted || w->sizestarted)) {
            // Read before both flags are cleared, as the report needs to know which kind of drag
            // ended.
            bool size = w->sizestarted;
            w->dragstarted = w->sizestarted = 0;
            ReportWindowGeometry(d, &p->window, !size, size);
            return;
        }
    }
    int32_t type = 1;
    if (button == MOUSEBUTTON_LEFT) {
        d->leftbutton = s;
        if (w && down) w->leftpressed = 1;
    } else if (button == MOUSEBUTTON_RIGHT) {
        d->rightbutton = s, type = 2;
    } else {
        d->middlebutton = s, type = 16;
    }
    // A button that is neither left nor right is treated as the middle one.
    PostEvent(d, type, x, y, s, nullptr);
}

// Moves nothing itself: the wanted geometry goes into change for the caller to apply, and the
// result is 0 when the pointer merely moved.
int32_t MouseMoveInput(displayarrayinfo *d, const pointerinputinfo *p, windowchangeinfo *change) {
    *change = {};
    platformwindowinfo *w = WindowRecord(d);
    int32_t dx = w ? p->screenx - w->dragclickx : 0, dy = w ? p->screeny - w->dragclicky : 0;
    if (w && w->dragstarted) {
        // The frame's top is held at or below the work area's top: a frame at 50 dragged up by 40
        // would reach 10, but with worktop 30 it stops at 30.
        int32_t y = w->dragframey + dy;
        *change = {WINDOWCHANGE_MOVE, w->dragframex + dx, y < p->worktop ? p->worktop : y, 0, 0};
    } else if (w && w->sizestarted) {
        // The top-left corner stays; the far edges follow the pointer.
        int32_t width = w->dragframewidth + dx, height = w->dragframeheight + dy;
        *change = {WINDOWCHANGE_FRAME, w->dragframex, w->dragframey,
                   width < kMinimumSize ? kMinimumSize : width,
                   height < kMinimumSize ? kMinimumSize : height};
    } else {
        GetTimeVal(&d->lastmovetime);
        d->mousemoved = 1;
        // What the display reports once it is hidden or closed: where the pointer last moved over it.
        if (d->state == DISPSTATE_OPEN) {
            d->mousex = UnitsFromPoints(d, p->viewx);
            d->mousey = UnitsFromPoints(d, p->viewy);
        }
    }
    return change->change;
}

void WheelInput(displayarrayinfo *d, int32_t up) {
    PostEvent(d, up ? 11 : 12, 0, 0, 0, nullptr);
}

// Gives 0 when the event was queued, and -1 for an empty list or a failed conversion, allocation
// or post.
int32_t DropInput(displayarrayinfo *d, int32_t viewx, int32_t viewy, const std::vector<std::string> &names) {
    if (names.empty()) return -1;
    std::string list;
    for (const std::string &name : names) {
        if (UTF8Mode) {
            list += name;
        } else {
            char *latin1 = ConvertToLatin1(name.c_str());
            if (!latin1) return -1;
            list += latin1;
            FreeMemory(latin1);
        }
        // A NUL ends each name and one more ends the list: "a" and "b" become 5 bytes, a, NUL, b,
        // NUL, NUL. The copy below therefore goes by size and not by string length.
        list += '\0';
    }
    list += '\0';
    auto *data = static_cast<char *>(AllocateMemory(list.size(), 0));
    if (!data) return -1;
    std::memcpy(data, list.data(), list.size());
    int posted = PostEvent(d, 14, UnitsFromPoints(d, viewx), UnitsFromPoints(d, viewy), 0, data);
    // The block leaves with the event only when PostEvent gives 1; otherwise it is still owned
    // here and must be freed.
    if (posted != 1) {
        FreeMemory(data);
        return -1;
    }
    return 0;
}

}  // namespace qv
