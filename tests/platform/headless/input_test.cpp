// Input through the headless back end's test API and the shell's shared rules: the events the keys,
// buttons, wheel and drops post, the key-state and qualifier tables, the quit switches and the full-screen
// toggle, and the moves and resizes of borderless windows through their regions.
#include "platform/shell/input.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "graphics/platformwindow.h"
#include "kernel/charset/charset.h"
#include "kernel/eventqueue.h"
#include "platform/headless/views.h"
#include "platform/headless/windows.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"
#include "tests/platform/headless/headlessdisplay.h"
#include "tests/platform/queuedevents.h"

namespace qv {
namespace {

using posted = postedevent;

std::vector<posted> TakeEvents() {
    return TakePostedEvents();
}

// Keys without a character of their own are given by their X keysym; the letters and punctuation
// below use their character code.
constexpr uint32_t SHIFT_L = 0xFFE1, SHIFT_R = 0xFFE2, CONTROL_L = 0xFFE3, ALT_L = 0xFFE9, RETURN = 0xFF0D,
                   KP_5 = 0xFFB5, ESCAPE = 0xFF1B;

class HeadlessInputTest : public HeadlessDisplayTest {
  protected:
    // The check that a test may have installed is removed before the base class takes the display
    // and the back end apart.
    void TearDown() override {
        SetModeSwitchCheck(nullptr);
        HeadlessDisplayTest::TearDown();
    }
    // Size and flags go into the record before the window is created from it. Events posted by the
    // opening are thrown away, so a test sees only what its own input causes.
    void Open(int32_t width, int32_t height, uint32_t flags = 0) {
        d.width = width, d.height = height, d.flags = flags;
        ASSERT_EQ(HeadlessPlatform.ops->CreateDisplayWindow(&d, 1, nullptr, nullptr), 0);
        TakeEvents();
    }
    // Press and release.
    std::vector<posted> Type(const keyinputinfo &key) {
        InjectHeadlessKey(&d, key, 1);
        InjectHeadlessKey(&d, key, 0);
        return TakeEvents();
    }
};

TEST_F(HeadlessInputTest, KeysPostRawCharacterAndTextEvents) {
    Open(64, 48);
    struct keycase {
        const char *name;
        keyinputinfo key;
        std::vector<posted> events;
    };
    // A key's event holds its type, 1 for a press or 0 for a release, 0, and the code. Type 29 is
    // the raw key, 3 the character and 28 the text. Shift+a and a share the raw code 65 but differ
    // in character, 65 against 97. Text comes with the press only, and Return posts none.
    const keycase cases[] = {
        {"shift+a",
         {'a', 'a', 'A', KEYMOD_SHIFT},
         {{29, 1, 0, 65}, {3, 1, 0, 65}, {28, 0, 0, 'A'}, {29, 0, 0, 65}, {3, 0, 0, 65}}},
        {"a",
         {'a', 'a', 'a', 0},
         {{29, 1, 0, 65}, {3, 1, 0, 97}, {28, 0, 0, 'a'}, {29, 0, 0, 65}, {3, 0, 0, 97}}},
        // The character pass leaves the keypad to its typed character.
        {"keypad 5",
         {KP_5, '5', '5', 0},
         {{29, 1, 0, 296}, {3, 1, 0, 53}, {28, 0, 0, '5'}, {29, 0, 0, 296}, {3, 0, 0, 53}}},
        {"cyrillic", {0x6C6, 0x436, 0x436, 0}, {{28, 0, 0, 0x436}}},
        // A punctuation key: no raw event, its character only.
        {"comma", {',', ',', ',', 0}, {{3, 1, 0, 44}, {28, 0, 0, 44}, {3, 0, 0, 44}}},
        {"return",
         {RETURN, '\r', '\r', 0},
         {{29, 1, 0, 274}, {3, 1, 0, 274}, {29, 0, 0, 274}, {3, 0, 0, 274}}},
        {"space",
         {' ', ' ', ' ', 0},
         {{29, 1, 0, 276}, {3, 1, 0, 276}, {28, 0, 0, 32}, {29, 0, 0, 276}, {3, 0, 0, 276}}},
    };
    for (const keycase &c : cases)
        EXPECT_EQ(Type(c.key), c.events) << c.name;
    // One table holds both kinds of key: a character at its own code, here 97, and a raw key 314
    // further on, here 314 + 65 = 379. Both entries must be set by the press and cleared by the
    // release.
    InjectHeadlessKey(&d, {'a', 'a', 'a', 0}, 1);
    EXPECT_EQ(d.keystates[314 + 65], 1);
    EXPECT_EQ(d.keystates[97], 1);
    InjectHeadlessKey(&d, {'a', 'a', 'a', 0}, 0);
    EXPECT_EQ(d.keystates[314 + 65] + d.keystates[97], 0);
}

// Modifiers let go before the key: its release still ends what its press began.
TEST_F(HeadlessInputTest, ReleaseFollowsItsPressWhateverModifiersWentFirst) {
    Open(64, 48);
    // The press gives character 65, while the release arrives as a plain a, whose own character
    // would be 97. The release events must still carry 65, or entry 65 of the key table would stay
    // set.
    InjectHeadlessKey(&d, {'a', 'a', 'A', KEYMOD_SHIFT}, 1);
    InjectHeadlessKey(&d, {'a', 'a', 'a', 0}, 0);
    EXPECT_EQ(
        TakeEvents(),
        (std::vector<posted>{{29, 1, 0, 65}, {3, 1, 0, 65}, {28, 0, 0, 'A'}, {29, 0, 0, 65}, {3, 0, 0, 65}}));
    EXPECT_EQ(d.keystates[65], 0) << "no letter left held";
    // The same rule for Alt+Return: Alt is already up when Return is released, yet the release
    // completes the full-screen toggle and posts no character event.
    InjectHeadlessKey(&d, {RETURN, '\r', '\r', KEYMOD_ALT}, 1);
    InjectHeadlessKey(&d, {RETURN, '\r', '\r', 0}, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{29, 1, 0, 274}, {29, 0, 0, 274}, {13, 0, 0, 0}}));
    EXPECT_EQ(WindowRecord(&d)->pendingfullscreen, 1);
}

TEST_F(HeadlessInputTest, TextPostsPrintableUtf16Units) {
    Open(64, 48);
    // The control byte 1 is dropped. The last four bytes are U+1F600, which lies above 0xFFFF and
    // so needs two events: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give 0xD83D and lower
    // ten 0xDE00.
    TextInput(&d, "x\x01\xF0\x9F\x98\x80");
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{28, 0, 0, 'x'}, {28, 0, 0, 0xD83D}, {28, 0, 0, 0xDE00}}));
}

TEST_F(HeadlessInputTest, ModifierKeysKeepTheirOwnQualifierBits) {
    Open(64, 48);
    // The top bit is set even with no key held, so every value below includes it.
    EXPECT_EQ(DisplayQualifiers(&d), 0x80000000u);
    // The modifiers passed with each press do not yet include the key itself, as with the 0 here,
    // so its qualifier bit has to come from the key.
    InjectHeadlessKey(&d, {SHIFT_L, 0, 0, 0}, 1);
    InjectHeadlessKey(&d, {SHIFT_R, 0, 0, KEYMOD_SHIFT}, 1);
    InjectHeadlessKey(&d, {CONTROL_L, 0, 0, KEYMOD_SHIFT}, 1);
    // The sum of 0x10000 for left shift, 0x20000 for right shift and 0x400000 for control, on top
    // of the constant bit.
    EXPECT_EQ(DisplayQualifiers(&d), 0x80430000u);
    EXPECT_EQ(d.keystates[314 + 306], 1);
    // Releasing one shift key while the other is held releases that key only.
    InjectHeadlessKey(&d, {SHIFT_L, 0, 0, KEYMOD_SHIFT}, 0);
    EXPECT_EQ(DisplayQualifiers(&d), 0x80420000u);
    EXPECT_EQ(d.keystates[314 + 306], 0);
    EXPECT_EQ(TakeEvents(),
              (std::vector<posted>{{29, 1, 0, 306}, {29, 1, 0, 307}, {29, 1, 0, 312}, {29, 0, 0, 306}}));
    // Control was let go where the window did not see it: the window system holds shift (and Alt, which no
    // key here holds) only. Control's release is posted once; nothing is added.
    ReleaseLostModifierKeys(&d, KEYMOD_SHIFT | KEYMOD_ALT);
    ReleaseLostModifierKeys(&d, KEYMOD_SHIFT | KEYMOD_ALT);
    // Control's bit is gone. Right shift stays because the mask still holds shift, and Alt in the
    // mask sets nothing, since no Alt key was pressed here.
    EXPECT_EQ(DisplayQualifiers(&d), 0x80020000u);
    EXPECT_EQ(d.keystates[314 + 312], 0);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{29, 0, 0, 312}}));
}

TEST_F(HeadlessInputTest, QuitKeysSetTheSwitchesThePumpReads) {
    Open(64, 48);
    platformwindowinfo *w = WindowRecord(&d);
    // The letter alone must leave the switch off; only with Control does it count, and then the
    // key still posts its raw and character events but no text.
    Type({'c', 'c', 'c', 0});
    EXPECT_EQ(w->ctrlcpressed, 0);
    EXPECT_EQ(Type({'c', 'c', 'c', KEYMOD_CONTROL}),
              (std::vector<posted>{{29, 1, 0, 67}, {3, 1, 0, 99}, {29, 0, 0, 67}, {3, 0, 0, 99}}));
    EXPECT_EQ(w->ctrlcpressed, 1);
    Type({ESCAPE, 0x1B, 0x1B, 0});
    EXPECT_EQ(w->escapepressed, 1);
}

// At namespace scope so that the check, a lambda without captures, can read it while the test
// changes the answer.
int32_t AllowSwitch = 1;

TEST_F(HeadlessInputTest, AltReturnTogglesFullScreenOnRelease) {
    Open(64, 48);
    platformwindowinfo *w = WindowRecord(&d);
    SetModeSwitchCheck([](displayarrayinfo *) { return AllowSwitch; });
    const keyinputinfo altreturn{RETURN, '\r', '\r', KEYMOD_ALT};
    const std::vector<posted> ordinary{{29, 1, 0, 274}, {3, 1, 0, 274}, {29, 0, 0, 274}, {3, 0, 0, 274}};
    // The press posts the raw event only and leaves pendingfullscreen at -1, which stands for no
    // request. The release posts event 13 and stores the state wanted: 1 from a window, 0 from
    // full screen.
    InjectHeadlessKey(&d, altreturn, 1);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{29, 1, 0, 274}}));
    EXPECT_EQ(w->pendingfullscreen, -1);
    InjectHeadlessKey(&d, altreturn, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{29, 0, 0, 274}, {13, 0, 0, 0}}));
    EXPECT_EQ(w->pendingfullscreen, 1);
    // Put back by hand, so that the next value can only come from the next key.
    w->pendingfullscreen = -1;
    d.fullscreen = 1;
    Type(altreturn);
    EXPECT_EQ(w->pendingfullscreen, 0);
    w->pendingfullscreen = -1;
    // Where the display may not switch, it is an ordinary Return.
    d.flags |= DISPFLAG_NOMODESWITCH;
    // The three refusals, a display flag, an open requester and the installed check, are tried one
    // at a time and each is undone before the next, so each must be enough by itself. None may
    // leave a request behind.
    EXPECT_EQ(Type(altreturn), ordinary);
    d.flags &= ~DISPFLAG_NOMODESWITCH;
    d.requesteropen = 1;
    EXPECT_EQ(Type(altreturn), ordinary);
    d.requesteropen = 0;
    AllowSwitch = 0;
    EXPECT_EQ(Type(altreturn), ordinary);
    AllowSwitch = 1;
    EXPECT_EQ(w->pendingfullscreen, -1);
}

TEST_F(HeadlessInputTest, ButtonsPostDisplayUnitsAndWheelDirections) {
    SetHeadlessBackingFactor(2);
    Open(64, 48);
    // Positions go in as points and come out in display units: with a backing factor of 2, the
    // point 10, 7 is posted as 20, 14.
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 1, 10, 7);
    EXPECT_EQ(d.leftbutton, 1);
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 0, 10, 7);
    InjectHeadlessMouse(&d, MOUSEBUTTON_MIDDLE, 1, 3, 4);
    InjectHeadlessMouse(&d, MOUSEBUTTON_RIGHT, 1, 5, 6);
    EXPECT_EQ(d.middlebutton + d.rightbutton, 2);
    InjectHeadlessWheel(&d, 1);
    InjectHeadlessWheel(&d, 0);
    EXPECT_EQ(
        TakeEvents(),
        (std::vector<posted>{
            {1, 20, 14, 1}, {1, 20, 14, 0}, {16, 6, 8, 1}, {2, 10, 12, 1}, {11, 0, 0, 0}, {12, 0, 0, 0}}));
    // Button 0 stands for a plain move, which sets a flag on the display and posts no event.
    InjectHeadlessMouse(&d, 0, 0, 8, 8);
    EXPECT_EQ(d.mousemoved, 1);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(HeadlessInputTest, DragRegionsMoveMovableBorderlessWindows) {
    Open(100, 80, DISPFLAG_BORDERLESS | DISPFLAG_FIXED);
    // The region covers the top 10 rows over the full width, so the press at 5, 5 falls inside it.
    // While the window is fixed the region has no effect, and the button events arrive as usual.
    d.dragregions[0] = {0, 0, 0, 100, 10};
    d.dragcount = 1;
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 1, 5, 5);
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 0, 5, 5);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{1, 5, 5, 1}, {1, 5, 5, 0}}));
    d.flags = DISPFLAG_BORDERLESS;
    d.x = 50, d.y = 40;
    // Now the press starts a move and is withheld: no button event is posted and leftbutton stays
    // 0.
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 1, 5, 5);
    EXPECT_EQ(d.leftbutton, 0);
    InjectHeadlessMouse(&d, 0, 0, 25, 2);  // 20 right and 3 up
    EXPECT_EQ(HeadlessView(&d)->framex, 70);
    // Positions are relative to the window where it now stands, so x = 5 is again the point
    // gripped and the left edge stays at 70. The top edge would go to 37 - 105 = -68 and is held
    // at 0.
    InjectHeadlessMouse(&d, 0, 0, 5, -100);  // never above the work area
    EXPECT_EQ(HeadlessView(&d)->framey, 0);
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 0, 5, 5);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{4, 0, 0, 0}}));
    EXPECT_EQ(d.x, 70);
    EXPECT_EQ(d.y, 0);
}

TEST_F(HeadlessInputTest, SizeRegionsKeepTheCornerAndTheSmallestSize) {
    SetHeadlessBackingFactor(2);
    Open(200, 160, DISPFLAG_BORDERLESS | DISPFLAG_SIZEABLE);
    d.x = 40, d.y = 20;
    // In display units: 180 to 200 across and 140 to 160 down. With the factor of 2 the press at
    // 95, 75 is 190, 150 and so grips the corner.
    d.sizeregions[0] = {0, 180, 140, 20, 20};
    d.sizecount = 1;
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 1, 95, 75);
    // The pointer moves 85 left and 70 up, which would shrink the 100 by 80 points to 15 by 10.
    // Both sides stop at 16, and the top left corner stays where it was.
    InjectHeadlessMouse(&d, 0, 0, 10, 5);  // the pointer far up left of the corner
    const headlessviewinfo *v = HeadlessView(&d);
    EXPECT_EQ(v->pointwidth, 16);
    EXPECT_EQ(v->pointheight, 16);
    EXPECT_EQ(v->framex, 20);
    EXPECT_EQ(v->framey, 10);
    InjectHeadlessMouse(&d, MOUSEBUTTON_LEFT, 0, 10, 5);
    EXPECT_EQ(TakeEvents(), (std::vector<posted>{{5, 0, 0, 0}}));
    EXPECT_EQ(WindowRecord(&d)->resizepending, 1);
    // The display record is again in display units: 16 points are 32.
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.x, 40);
}

TEST_F(HeadlessInputTest, DroppedFilesArriveAsOneList) {
    SetHeadlessBackingFactor(2);
    Open(64, 48);
    InjectHeadlessDrop(&d, 3, 4, {"/tmp/a b.png", "/tmp/\xC3\xA9.txt", "/c"});
    inputeventinfo e{};
    ASSERT_EQ(FetchEvent(nullptr, 0, &e, 0), 1);
    EXPECT_EQ(std::make_tuple(e.type, e.x, e.y), std::make_tuple(14, 6, 8));
    // The length is given because the string has nuls inside: 13 bytes for the first path with its
    // nul, 12 for the second, 3 for the third and one more nul to end the list make 29.
    const std::string expected("/tmp/a b.png\0/tmp/\xC3\xA9.txt\0/c\0\0", 29);
    EXPECT_EQ(std::string(static_cast<const char *>(e.data), expected.size()), expected);
    EXPECT_EQ(FetchEvent(nullptr, 1, &e, 0), 0);
    FreeEvents(nullptr, -1, 1);
    // The mode is off only during the drop, so the single byte 0xE9 found afterwards shows that
    // the path was converted as it was posted, not as it was read.
    UTF8Mode = 0;
    InjectHeadlessDrop(&d, 0, 0, {"/\xC3\xA9"});
    UTF8Mode = 1;
    ASSERT_EQ(FetchEvent(nullptr, 0, &e, 0), 1);
    EXPECT_EQ(std::string(static_cast<const char *>(e.data), 4), std::string("/\xE9\0\0", 4));
    InjectHeadlessDrop(&d, 0, 0, {});
    EXPECT_EQ(TakeEvents().size(), 1u);
}

}  // namespace
}  // namespace qv
