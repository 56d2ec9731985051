// Joysticks: the scaling and direction rules, and the SDL service read back with a virtual joystick.
#include "platform/services/joysticks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>

#include "kernel/errorcodes.h"
#include "platform/desktop/sdljoystick.h"

namespace qv {
namespace {

// Checks joystick reading at two levels: the number rules by table, then the SDL service with a
// virtual device. The rules take a raw axis value to -1000..1000 within the axis's range, and x
// and y on that scale to a direction code. The fixture keeps one device index and handle from
// attaching to cleaning up, and the device test attaches before it enumerates and reads.
TEST(JoystickRules, Scaling) {
    struct {
        int32_t minimum, maximum, value, scaled, newminimum, newmaximum;
    } const cases[] = {
        {5, 5, 5, 0, 5, 5},  // an empty range reads the centre
        {-1000, 1000, 500, 500, -1000, 1000},
        {-1000, 1000, -1000, -1000, -1000, 1000},
        {0, 255, 128, 3, 0, 255},     // truncated towards 0: 3.92
        {0, 255, 127, -3, 0, 255},    // -3.92
        {0, 100, 200, 1000, 0, 200},  // the range widens to what is read
        {0, 100, -100, -1000, -100, 100},
        {INT32_MIN, INT32_MAX, INT32_MAX, 1000, INT32_MIN, INT32_MAX},  // no overflow
    };
    for (const auto &c : cases) {
        joystickaxisinfo axis{c.minimum, c.maximum};
        // The axis goes in by pointer because its range can grow: 200 on 0..100 makes it 0..200
        // and reads 1000.
        EXPECT_EQ(ScaleJoystickAxis(&axis, c.value), c.scaled)
            << c.minimum << ".." << c.maximum << " " << c.value;
        EXPECT_EQ(axis.minimum, c.newminimum);
        EXPECT_EQ(axis.maximum, c.newmaximum);
    }
}

TEST(JoystickRules, Directions) {
    struct {
        int32_t x, y, code;
    } const cases[] = {
        {0, -1000, 0},    {1000, -1000, 1}, {1000, 0, 2},      {1000, 1000, 3}, {0, 1000, 4},
        {-1000, 1000, 5}, {-1000, 0, 6},    {-1000, -1000, 7}, {0, 0, 8},       {500, 0, 8},
        {-500, 0, 8},     {501, 0, 2},      {0, 501, 4},       {0, -501, 0},    {-501, 0, 6},
    };
    // An axis counts only beyond 500 either way, so 500 is still the centre and 501 is not. Codes
    // run clockwise from 0 at negative y, and 8 is the centre.
    for (const auto &c : cases)
        EXPECT_EQ(JoystickDirection(c.x, c.y), c.code) << c.x << "," << c.y;
}

class SdlJoysticks : public ::testing::Test {
  protected:
    void SetUp() override {
        SdlFreeJoysticks();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The subsystem quits last, because closing and detaching the device need it running.
        SdlFreeJoysticks();
        if (device) SDL_JoystickClose(device);
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void Attach() {
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        device = SDL_JoystickOpen(index);
        ASSERT_NE(device, nullptr) << SDL_GetError();
    }
    int index = -1;
    SDL_Joystick *device = nullptr;
};

TEST_F(SdlJoysticks, NoneWithoutADevice) {
    int32_t count = -1, direction = -1;
    uint32_t buttons = 99;
    ASSERT_EQ(SdlEnumerateJoysticks(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SdlReadJoystick(0, &direction, &buttons), ERR_NOJOYATPORT);
}

TEST_F(SdlJoysticks, AVirtualJoystickGivesDirectionsAndButtons) {
    Attach();
    int32_t count = 0;
    ASSERT_EQ(SdlEnumerateJoysticks(&count), 0);
    ASSERT_EQ(count, 1);
    struct {
        Sint16 x, y;
        int32_t code;
    } const positions[] = {
        {32767, -32768, 1}, {32767, 0, 2},       {32767, 32767, 3}, {0, 32767, 4}, {-32768, 32767, 5},
        {-32768, 0, 6},     {-32768, -32768, 7}, {0, -32768, 0},    {0, 0, 8},
    };
    for (const auto &p : positions) {
        SDL_JoystickSetVirtualAxis(device, 0, p.x);
        SDL_JoystickSetVirtualAxis(device, 1, p.y);
        int32_t direction = -1;
        // SDL applies virtual axis values at its next joystick update. The test makes none itself,
        // so the read has to bring them in.
        ASSERT_EQ(SdlReadJoystick(0, &direction, nullptr), 0);
        EXPECT_EQ(direction, p.code) << p.x << "," << p.y;
    }
    for (uint32_t mask : {0u, 1u, 0xAu, 0xFu}) {
        // Bit b stands for button b: 0xA presses 1 and 3. The others are released explicitly,
        // since a button keeps its state from the mask before.
        for (int b = 0; b < 4; b++)
            SDL_JoystickSetVirtualButton(device, b, (mask >> b) & 1);
        uint32_t buttons = 99;
        ASSERT_EQ(SdlReadJoystick(0, nullptr, &buttons), 0);
        EXPECT_EQ(buttons, mask);
    }
    EXPECT_EQ(SdlReadJoystick(1, nullptr, nullptr), ERR_NOJOYATPORT);
    EXPECT_EQ(SdlReadJoystick(-1, nullptr, nullptr), ERR_NOJOYATPORT);
}

}  // namespace
}  // namespace qv
