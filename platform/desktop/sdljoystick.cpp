/*
 * Opens the joysticks at the first call that needs them and keeps their handles in one static
 * record list, which the later reads index. Reading enumerates by itself, so callers need no set
 * order of calls. Freeing closes the handles and resets the state, after which the next call
 * enumerates afresh.
 */
#include "platform/desktop/sdljoystick.h"

#include <SDL.h>

#include <new>
#include <vector>

#include "kernel/errorcodes.h"
#include "platform/services/joysticks.h"

namespace qv {

namespace {

struct joystickrecord {
    SDL_Joystick *device;
    int32_t axes;  // 0, 1 (X only) or 2 (X and Y)
    // Both start at SDL's full axis range, -32768 to 32767, and go to ScaleJoystickAxis by address
    // at each read.
    joystickaxisinfo x, y;
    int32_t buttons;  // at most 32
};

struct joystickstate {
    std::vector<joystickrecord> list;
    bool enumerated = false;
    bool subsystem = false;
};

joystickstate &State() {
    static joystickstate state;
    return state;
}

int32_t Enumerate() {
    joystickstate &s = State();
    // The flag stays set when a later step fails, so a retry does not initialise again: SDL counts
    // the initialisations, and SdlFreeJoysticks gives back just one.
    if (!s.subsystem) {
        // SDL would take Ctrl+C and SIGTERM for its own quit event, which nothing here reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return ERR_JOYSTICK;
        s.subsystem = true;
    }
    int n = SDL_NumJoysticks();
    if (n < 0) return ERR_JOYSTICK;
    for (int i = 0; i < n; i++) {
        // A device that cannot be opened is left out.
        SDL_Joystick *device = SDL_JoystickOpen(i);
        if (!device) continue;
        int axes = SDL_JoystickNumAxes(device), buttons = SDL_JoystickNumButtons(device);
        // A pad with 6 axes and 40 buttons is recorded with 2 and 32; a negative count, SDL's
        // error result, becomes 0.
        joystickrecord r{device,
                         axes < 0 ? 0 : (axes > 2 ? 2 : axes),
                         {SDL_JOYSTICK_AXIS_MIN, SDL_JOYSTICK_AXIS_MAX},
                         {SDL_JOYSTICK_AXIS_MIN, SDL_JOYSTICK_AXIS_MAX},
                         buttons < 0 ? 0 : (buttons > 32 ? 32 : buttons)};
        try {
            s.list.push_back(r);
        } catch (const std::bad_alloc &) {
            // This handle never reached the list, so SdlFreeJoysticks could not close it.
            SDL_JoystickClose(device);
            return ERR_MEM;
        }
    }
    s.enumerated = true;
    return 0;
}

}  // namespace

int32_t SdlEnumerateJoysticks(int32_t *count) {
    // After one success the list stays as it is until SdlFreeJoysticks, even when it is empty; a
    // device plugged in later does not join it.
    if (!State().enumerated)
        if (int32_t error = Enumerate()) return error;
    if (count) *count = static_cast<int32_t>(State().list.size());
    return 0;
}

int32_t SdlReadJoystick(int32_t n, int32_t *direction, uint32_t *buttons) {
    if (int32_t error = SdlEnumerateJoysticks(nullptr)) return error;
    joystickstate &s = State();
    // n counts the opened devices from 0: if SDL's device 0 could not be opened, n = 0 is SDL's
    // device 1.
    if (n < 0 || size_t(n) >= s.list.size()) return ERR_NOJOYATPORT;
    joystickrecord &r = s.list[size_t(n)];
    // The getters below return the state of the last update, so this comes first.
    SDL_JoystickUpdate();
    if (buttons) {
        *buttons = 0;
        // Buttons 0 and 3 held give 1 + 8 = 9. The limit of 32 keeps the shift inside the 32-bit
        // word.
        for (int32_t k = 0; k < r.buttons; k++)
            if (SDL_JoystickGetButton(r.device, k)) *buttons |= uint32_t{1} << k;
    }
    int32_t x = r.axes >= 1 ? ScaleJoystickAxis(&r.x, SDL_JoystickGetAxis(r.device, 0)) : 0;
    int32_t y = r.axes >= 2 ? ScaleJoystickAxis(&r.y, SDL_JoystickGetAxis(r.device, 1)) : 0;
    if (direction) *direction = JoystickDirection(x, y);
    return 0;
}

void SdlFreeJoysticks() {
    joystickstate &s = State();
    // The handles belong to the subsystem, so they are closed before it quits.
    for (joystickrecord &r : s.list)
        SDL_JoystickClose(r.device);
    if (s.subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    s = joystickstate{};
}

}  // namespace qv
