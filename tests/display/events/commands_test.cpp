// The event library's command and constant tables, the mouse and key commands on the headless back end's
// input, joysticks, ports, and label events as the dispatcher matches them.
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "display/events/inputcommands.h"
#include "display/events/labels.h"
#include "display/library/pluginhooks.h"
#include "kernel/errorcodes.h"
#include "kernel/registry.h"
#include "kernel/vm/do.h"
#include "kernel/vm/execute.h"
#include "platform/headless/screens.h"
#include "platform/headless/views.h"
#include "platform/shell/input.h"
#include "tests/display/events/eventfixture.h"

namespace qv {
namespace {

TEST(EventTables, CommandsAndConstantsInTheirOrder) {
    const strings commands = {
        "WaitLeftMouse",   "WaitRightMouse", "WaitKeyDown",       "IsKeyDown",      "WhileRightMouseDown",
        "WhileMouseDown",  "WhileKeyDown",   "IsLeftMouse",       "IsRightMouse",   "BreakWhileMouseOn",
        "SetEventTimeout", "GetEventCode",   "LeftMouseQuit",     "EscapeQuit",     "CtrlCQuit",
        "EnableEvent",     "DisableEvent",   "RemoveButton",      "RemoveKeyDown",  "ModifyButton",
        "ModifyKeyDown",   "WhileMouseOn",   "CreateButton",      "CreateKeyDown",  "FreeEventCache",
        "ClearEvents",     "CheckEvent",     "WaitEvent",         "MouseX",         "MouseY",
        "MakeButton",      "DeleteButton",   "DisableButton",     "EnableButton",   "InstallEventHandler",
        "SetInterval",     "SetTimeout",     "ClearInterval",     "ClearTimeout",   "ChangeInterval",
        "DumpButtons",     "WaitMidMouse",   "IsMidMouse",        "ResetKeyStates", "JoyDir",
        "JoyFire",         "CountJoysticks", "BreakEventHandler", "CheckEvents",    "CreatePort",
        "SendMessage",     "ShowKeyboard",   "HideKeyboard",
    };
    strings registered;
    for (const commandinfo *c = EventCommandTable(); c->name; c++) {
        registered.push_back(c->name);
        EXPECT_NE(c->function, nullptr) << c->name;
    }
    EXPECT_EQ(registered, commands);

    const std::vector<std::pair<std::string, double>> constants = {
        {"MOVEWINDOW", 6},
        {"SIZEWINDOW", 7},
        {"INACTIVEWINDOW", 8},
        {"ACTIVEWINDOW", 9},
        {"CLOSEWINDOW", 10},
        {"ONBUTTONCLICKALL", 11},
        {"ONBUTTONRIGHTCLICKALL", 12},
        {"ONBUTTONOVERALL", 13},
        {"ONKEYDOWNALL", 14},
        {"JOYUP", 0},
        {"JOYUPRIGHT", 1},
        {"JOYRIGHT", 2},
        {"JOYDOWNRIGHT", 3},
        {"JOYDOWN", 4},
        {"JOYDOWNLEFT", 5},
        {"JOYLEFT", 6},
        {"JOYUPLEFT", 7},
        {"JOYNODIR", 8},
        {"ONBUTTONCLICK", 2},
        {"ONBUTTONOVER", 1},
        {"ONKEYDOWN", 3},
        {"ONBUTTONRIGHTCLICK", 5},
        {"SIMPLEBUTTON", 0},
        {"LAYERBUTTON", 1},
        {"MODLSHIFT", 1},
        {"MODRSHIFT", 2},
        {"MODLALT", 4},
        {"MODRALT", 8},
        {"MODLCONTROL", 16},
        {"MODRCONTROL", 32},
        {"MODLCOMMAND", 64},
        {"MODRCOMMAND", 128},
    };
    std::vector<std::pair<std::string, double>> table;
    for (const constantinfo *c = EventConstantTable(); c->name; c++) {
        EXPECT_EQ(c->string, nullptr) << c->name;
        table.emplace_back(c->name, c->number);
    }
    EXPECT_EQ(table, constants);
}

// Input the headless window system reports while the command waits: one step per wait, then a quit so
// that a command waiting for the wrong thing ends instead of hanging.
std::vector<std::function<void()>> Steps;
size_t StepsRun = 0;

void RunStep(void *) {
    if (StepsRun < Steps.size()) {
        Steps[StepsRun++]();
    } else {
        StepsRun++;
        SetQuitRequest(1);
    }
    ForceEventLoopIteration();
}

constexpr keyinputinfo ESCAPE = {0xFF1B, 0, 0, 0};
constexpr keyinputinfo KEY_A = {'a', 'a', 'a', 0};

class InputCommandTest : public EventTest {
  public:
    void SetUp() override {
        EventTest::SetUp();
        Steps.clear();
        StepsRun = 0;
        SetWaitHook(RunStep, nullptr);
    }
    void TearDown() override {
        SetQuitRequest(0);
        TerminatePending = 0;
        SetPlatformOps(HeadlessPlatform.ops);
        SetHeadlessQualifiers(0);
        EventTest::TearDown();
    }
    void Mouse(int button, int down) { InjectHeadlessMouse(display, button, down, 5, 5); }
    std::string Result(const char *name, std::vector<double> args = {}) {
        std::string result;
        EXPECT_EQ(Call(
                      vm, name,
                      [&](vmstateinfo *v) {
                          for (double a : args)
                              PushNumber(v, a);
                          return static_cast<int>(args.size());
                      },
                      &result),
                  0)
            << name;
        return result;
    }
    int Key(const char *name, const char *key, int raw = -1, std::string *result = nullptr) {
        return Call(
            vm, name,
            [&](vmstateinfo *v) {
                PushString(v, key);
                if (raw >= 0) PushNumber(v, raw);
                return raw >= 0 ? 2 : 1;
            },
            result);
    }
    bool QueueEmpty() {
        inputeventinfo e{};
        return FetchEvent(vm, 0, &e, 0) == 0;
    }
};

// A wait that starts while the button is held returns on its release; a wait that starts with the button
// up needs a press and a release. Events queued meanwhile are dropped.
TEST_F(InputCommandTest, MouseWaitsEndOnTheRelease) {
    Mouse(MOUSEBUTTON_LEFT, 1);
    Steps = {[this] { Mouse(MOUSEBUTTON_LEFT, 0); }};
    ASSERT_EQ(Event("waitleftmouse"), 0);
    EXPECT_EQ(StepsRun, 1u);
    EXPECT_EQ(TerminatePending, 0);
    EXPECT_TRUE(QueueEmpty());

    Steps = {[this] { Mouse(MOUSEBUTTON_RIGHT, 1); }, [this] { Mouse(MOUSEBUTTON_RIGHT, 0); }};
    StepsRun = 0;
    ASSERT_EQ(Event("waitrightmouse"), 0);
    EXPECT_EQ(StepsRun, 2u);
    EXPECT_EQ(TerminatePending, 0);

    Mouse(MOUSEBUTTON_MIDDLE, 1);
    EXPECT_EQ(Result("ismidmouse"), "1");
    EXPECT_EQ(Result("isleftmouse"), "0");
    Steps = {[this] { Mouse(MOUSEBUTTON_MIDDLE, 0); }};
    StepsRun = 0;
    ASSERT_EQ(Event("waitmidmouse"), 0);
    EXPECT_EQ(StepsRun, 1u);
    EXPECT_EQ(Result("ismidmouse"), "0");
}

// A quit while waiting ends the wait with no results and leaves the program to end.
TEST_F(InputCommandTest, AQuitEndsAWait) {
    ASSERT_EQ(Event("waitleftmouse"), 0);
    EXPECT_EQ(TerminatePending, 1);
}

TEST_F(InputCommandTest, KeyWaitsAndQueries) {
    // Up, down, up again.
    Steps = {[this] { InjectHeadlessKey(display, ESCAPE, 1); },
             [this] { InjectHeadlessKey(display, ESCAPE, 0); }};
    ASSERT_EQ(Key("waitkeydown", "esc"), 0);
    EXPECT_EQ(StepsRun, 2u);
    EXPECT_EQ(TerminatePending, 0);
    EXPECT_TRUE(QueueEmpty());

    InjectHeadlessKey(display, KEY_A, 1);
    std::string down;
    for (auto [key, raw, expected] :
         {std::tuple{"a", -1, "1"}, std::tuple{"any", -1, "1"}, std::tuple{"A", 1, "1"},
          std::tuple{"b", -1, "0"}, std::tuple{"ESC", -1, "0"}, std::tuple{"any", 1, "1"}}) {
        ASSERT_EQ(Key("iskeydown", key, raw, &down), 0) << key;
        EXPECT_EQ(down, expected) << key << " raw " << raw;
    }
    for (const char *bad : {"", "nokey", "\x7f", "ab"})
        EXPECT_EQ(Key("iskeydown", bad), ERR_WRONGUSAGE) << bad;
    EXPECT_EQ(Key("waitkeydown", "nokey"), ERR_WRONGUSAGE);
}

// A letter names its key in either case, whatever the key typed (shift held or not), in both halves of the
// key-state table; after the release no case of it is down.
TEST_F(InputCommandTest, LettersMatchTheirKeyInEitherCase) {
    const keyinputinfo plain = {'b', 'b', 'b', 0}, shifted = {'b', 'b', 'B', KEYMOD_SHIFT};
    for (const keyinputinfo &typed : {plain, shifted}) {
        const std::string how = typed.typedchar == 'B' ? "shift+b" : "b";
        InjectHeadlessKey(display, typed, 1);
        for (auto [key, raw, expected] :
             {std::tuple{"b", -1, "1"}, std::tuple{"B", -1, "1"}, std::tuple{"b", 1, "1"},
              std::tuple{"B", 1, "1"}, std::tuple{"c", -1, "0"}, std::tuple{"C", 1, "0"}}) {
            std::string down;
            ASSERT_EQ(Key("iskeydown", key, raw, &down), 0) << key;
            EXPECT_EQ(down, expected) << how << ": " << key << " raw " << raw;
        }
        InjectHeadlessKey(display, typed, 0);
        for (const char *key : {"b", "B"}) {
            std::string down;
            ASSERT_EQ(Key("iskeydown", key, -1, &down), 0) << key;
            EXPECT_EQ(down, "0") << how << " let go: " << key;
        }
        // The wait sees the key go down and up again, whichever case names it.
        for (const char *key : {"b", "B"}) {
            Steps = {[&] { InjectHeadlessKey(display, typed, 1); },
                     [&] { InjectHeadlessKey(display, typed, 0); }};
            StepsRun = 0;
            ASSERT_EQ(Key("waitkeydown", key), 0);
            EXPECT_EQ(StepsRun, 2u) << how << ": " << key;
            EXPECT_EQ(TerminatePending, 0) << how << ": " << key;
            SetQuitRequest(0);
            TerminatePending = 0;
        }
    }
}

// An adapter plug-in reports its own key codes: a raw letter it gives in lower case is that letter's key
// too, named in either case.
TEST_F(InputCommandTest, AnAdapterLetterInLowerCaseIsItsKey) {
    for (auto [subtype, raw] : {std::pair{ADAPTERINPUT_RAWKEY, 1}, std::pair{ADAPTERINPUT_KEY, 0}}) {
        adapterinputinfo report{display->window, 'b', 1, 0, 0};
        ASSERT_EQ(HandleAdapterInput(vm, subtype, &report), 0);
        for (const char *key : {"b", "B"}) {
            std::string down;
            ASSERT_EQ(Key("iskeydown", key, raw, &down), 0) << key;
            EXPECT_EQ(down, "1") << key << " raw " << raw;
        }
        report.b = 0;
        ASSERT_EQ(HandleAdapterInput(vm, subtype, &report), 0);
    }
}

// The modifier names read the qualifier bits, which the key-state table's reset does not touch.
TEST_F(InputCommandTest, ModifierKeysFollowTheQualifiers) {
    std::string down;
    SetHeadlessQualifiers(0x80010000u);
    ASSERT_EQ(Key("iskeydown", "lshift", -1, &down), 0);
    EXPECT_EQ(down, "1");
    ASSERT_EQ(Event("resetkeystates"), 0);
    ASSERT_EQ(Key("iskeydown", "LSHIFT", -1, &down), 0);
    EXPECT_EQ(down, "1");
    ASSERT_EQ(Key("iskeydown", "RSHIFT", -1, &down), 0);
    EXPECT_EQ(down, "0");
    SetHeadlessQualifiers(0x80400000u);
    ASSERT_EQ(Key("iskeydown", "LCONTROL", -1, &down), 0);
    EXPECT_EQ(down, "1");
}

TEST_F(InputCommandTest, MousePositionUndoesLetterboxAndScale) {
    display->scalex = display->scaley = 2.0;
    display->scaledoffsets[0] = 10;
    display->scaledoffsets[1] = 4;
    SetHeadlessMouse(31, 25);
    EXPECT_EQ(Result("mousex"), "10");
    EXPECT_EQ(Result("mousey"), "10");
}

uint64_t ShellNow = 1000000;

// The shell's pump over the displays, one pass per call.
class QuitTest : public InputCommandTest {
  public:
    void SetUp() override {
        InputCommandTest::SetUp();
        SetShellClock([] { return ShellNow; });
        services.FirstDisplay = [] { return DisplayList; };
        SetShellServices(&services);
    }
    void TearDown() override {
        SetShellServices(nullptr);
        SetShellClock(nullptr);
        CtrlCQuitEnabled = 1, EscapeQuitEnabled = 0, LeftMouseQuitEnabled = 0;
        InputCommandTest::TearDown();
    }
    int HandleEvents() {
        ShellNow += 20000;
        int code = 0;
        return qv::HandleEvents(vm, &code);
    }
    shellservicesinfo services{};
};

// The quit switches decide whether Escape, Ctrl-C and a left click end the program.
TEST_F(QuitTest, QuitKeysFollowTheirSwitches) {
    static constexpr keyinputinfo CTRL_C = {'c', 'c', 3, KEYMOD_CONTROL};
    struct quitcase {
        const char *command;
        std::function<void()> input;
    };
    const quitcase cases[] = {
        {"escapequit", [this] { InjectHeadlessKey(display, ESCAPE, 1); }},
        {"ctrlcquit", [this] { InjectHeadlessKey(display, CTRL_C, 1); }},
        {"leftmousequit", [this] { Mouse(MOUSEBUTTON_LEFT, 1); }},
    };
    for (const quitcase &c : cases) {
        ASSERT_EQ(Numbers(vm, c.command, {0}), 0);
        c.input();
        EXPECT_EQ(HandleEvents(), 0) << c.command;
        Mouse(MOUSEBUTTON_LEFT, 0);
        ASSERT_EQ(Numbers(vm, c.command, {1}), 0);
        c.input();
        EXPECT_EQ(HandleEvents(), 1) << c.command;
        EXPECT_EQ(TerminatePending, 1);
        TerminatePending = 0;
        Mouse(MOUSEBUTTON_LEFT, 0);
        ASSERT_EQ(Numbers(vm, c.command, {0}), 0);
    }
}

// EnableEvent(CLOSEWINDOW) lets the script handle the close button as a closewindow handler does.
TEST_F(QuitTest, CloseWindowEventKeepsTheCloseButtonFromQuitting) {
    ASSERT_EQ(Numbers(vm, "enableevent", {CLOSEWINDOW, 0}), 0);
    PostWindowCloseRequest(display);
    EXPECT_EQ(HandleEvents(), 0);
    EXPECT_EQ(TerminatePending, 0);
    ASSERT_EQ(Numbers(vm, "disableevent", {CLOSEWINDOW, 0}), 0);
    PostWindowCloseRequest(display);
    EXPECT_EQ(HandleEvents(), 1);
    EXPECT_EQ(TerminatePending, 1);
}

struct fakejoystick {
    static int32_t Count(int32_t *count) { return *count = 1, 0; }
    static int32_t Read(int32_t port, int32_t *direction, uint32_t *buttons) {
        if (port != 0) return ERR_NOJOYATPORT;
        *direction = JOYUPLEFT;
        *buttons = 0x80000005u;
        return 0;
    }
};

TEST_F(InputCommandTest, Joysticks) {
    EXPECT_EQ(Result("countjoysticks"), "0");
    EXPECT_EQ(Numbers(vm, "joydir", {0}), ERR_NOJOYATPORT);
    EXPECT_EQ(Numbers(vm, "joyfire", {0}), ERR_NOJOYATPORT);
    platformopsinfo fake = *HeadlessPlatform.ops;
    fake.EnumerateJoysticks = fakejoystick::Count;
    fake.ReadJoystick = fakejoystick::Read;
    SetPlatformOps(&fake);
    EXPECT_EQ(Result("countjoysticks"), "1");
    EXPECT_EQ(Result("joydir", {0}), "7");
    EXPECT_EQ(Result("joyfire", {0}), "1");
    const std::pair<double, const char *> buttons[] = {
        {0, "2147483653"}, {1, "1"}, {2, "0"}, {3, "1"}, {32, "1"}};
    for (auto [button, state] : buttons)
        EXPECT_EQ(Result("joyfire", {0, button}), state) << button;
    for (double bad : {-1.0, 33.0})
        EXPECT_EQ(Numbers(vm, "joyfire", {0, bad}), ERR_WRONGUSAGE) << bad;
    EXPECT_EQ(Numbers(vm, "joydir", {1}), ERR_NOJOYATPORT);
}

TEST_F(InputCommandTest, PortsAndTheOnScreenKeyboard) {
    auto send = [&](std::vector<const char *> args) {
        return Call(vm, "sendmessage", [&](vmstateinfo *v) {
            for (const char *a : args)
                PushString(v, a);
            return static_cast<int>(args.size());
        });
    };
    EXPECT_EQ(send({"PORT", "two words"}), ERR_WRONGUSAGE);
    EXPECT_EQ(send({"PORT", ""}), ERR_WRONGUSAGE);
    EXPECT_EQ(send({"PORT", "QUIT", "an argument"}), ERR_FINDPORT);
    EXPECT_EQ(Key("createport", std::string(128, 'p').c_str()), ERR_WRONGUSAGE);
    EXPECT_EQ(Key("createport", std::string(127, 'p').c_str()), ERR_CREATEPORT);
    EXPECT_EQ(Event("showkeyboard"), ERR_UNSUPPORTEDFEAT);
    EXPECT_EQ(Event("hidekeyboard"), ERR_UNSUPPORTEDFEAT);
}

// Label events as the dispatcher matches them: -1 with the jump to the label's instruction.
class LabelTest : public InputCommandTest {
  public:
    void SetUp() override {
        InputCommandTest::SetUp();
        CallPcIndex = 100;
        for (auto [name, index] : {std::pair{"onbuttonclick1", 10}, std::pair{"onbuttonclickall", 20},
                                   std::pair{"onkeydown1", 30}, std::pair{"onkeydown2", 40},
                                   std::pair{"onbuttonover1", 50}, std::pair{"onbuttonrightclick1", 60}})
            RegisterLabel(vm, name, index);
        ASSERT_EQ(Numbers(vm, "createbutton", {1, 0, 0, 39, 29}), 0);
    }
    // The label a dispatcher pass enters, or -1 when it delivers nothing.
    int Pass() {
        eventmessageinfo m{};
        m.function = m.userdata = -1;
        int code;
        do {
            code = DispatchNextEvent(vm, 0, nullptr, &m);
        } while (code == 0 && m.kind == 0 && EventDispatcher->state != DSTATE_START);
        if (code != -1) return code == 0 ? -1 : -1000 - code;
        EXPECT_EQ(m.kind, 11);
        EXPECT_EQ(EventDispatcher->state, DSTATE_START);
        return LabelJumpOffset + CallPcIndex;
    }
    int CreateKeyDown(int id, const char *key) {
        return Call(vm, "createkeydown", [&](vmstateinfo *v) {
            PushNumber(v, id);
            PushString(v, key);
            return 2;
        });
    }
    void Click(int type, int x, int y) {
        PostEvent(display, type, x, y, 1, nullptr);
        PostEvent(display, type, x, y, 0, nullptr);
    }
};

TEST_F(LabelTest, ClicksInsideTheRectangleEnterItsLabel) {
    SetHeadlessMouse(200, 200);
    Click(1, 40, 15);  // one pixel right of the rectangle
    EXPECT_EQ(Pass(), -1);
    EXPECT_TRUE(QueueEmpty());
    Click(1, 39, 29);
    EXPECT_EQ(Pass(), 10);
    Click(2, 0, 0);
    EXPECT_EQ(Pass(), 60);
    PostEvent(display, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(Event("freeeventcache"), 0);
    EXPECT_TRUE(QueueEmpty());

    // Scaled displays compare in the script's coordinates.
    display->scalex = display->scaley = 2.0;
    Click(1, 70, 50);
    EXPECT_EQ(Pass(), 10);
    Click(1, 80, 50);
    EXPECT_EQ(Pass(), -1);
    display->scalex = display->scaley = 1.0;

    ASSERT_EQ(Numbers(vm, "enableevent", {ONBUTTONCLICKALL, 0}), 0);
    Click(1, 5, 5);
    EXPECT_EQ(Pass(), 20);
    EXPECT_EQ(Result("geteventcode"), "1");
    ASSERT_EQ(Numbers(vm, "disableevent", {ONBUTTONCLICKALL, 0}), 0);
    ASSERT_EQ(Numbers(vm, "disableevent", {ONBUTTONCLICK, 1}), 0);
    Click(1, 5, 5);
    EXPECT_EQ(Pass(), -1);
}

// Of three queued clicks only the third matches: entering its label drops all three.
TEST_F(LabelTest, AMatchDropsTheEventsBeforeIt) {
    ASSERT_EQ(Numbers(vm, "modifybutton", {1, 50, 50, 60, 60}), 0);
    SetHeadlessMouse(200, 200);
    PostEvent(display, 1, 5, 5, 1, nullptr);
    PostEvent(display, 1, 6, 6, 1, nullptr);
    PostEvent(display, 1, 55, 55, 1, nullptr);
    PostEvent(display, 1, 55, 55, 0, nullptr);
    EXPECT_EQ(Pass(), 10);
    inputeventinfo e{};
    ASSERT_EQ(FetchEvent(vm, 0, &e, 0), 1);
    EXPECT_EQ(e.state, 0) << "only the release is left";
    EXPECT_EQ(FetchEvent(vm, 1, &e, 0), 0);
}

TEST_F(LabelTest, KeysMatchByNameOrCharacter) {
    SetHeadlessMouse(200, 200);
    ASSERT_EQ(CreateKeyDown(1, "ESC"), 0);
    ASSERT_EQ(CreateKeyDown(2, "a"), 0);
    PostEvent(display, 3, 1, 0, 275, nullptr);
    EXPECT_EQ(Pass(), 30);
    EXPECT_EQ(LabelKeyCode, 275);
    PostEvent(display, 3, 1, 0x80010000, 'A', nullptr);
    EXPECT_EQ(Pass(), 40);
    PostEvent(display, 3, 0, 0, 'a', nullptr);  // a release matches nothing
    EXPECT_EQ(Pass(), -1);
    ASSERT_EQ(Numbers(vm, "removekeydown", {2}), 0);
    PostEvent(display, 3, 1, 0, 'a', nullptr);
    EXPECT_EQ(Pass(), -1);
    // Letters beyond ASCII match without regard to case too: "é" reacts to "É".
    ASSERT_EQ(CreateKeyDown(2, "\xC3\xA9"), 0);
    PostEvent(display, 3, 1, 0x80010000, 0xC9, nullptr);
    EXPECT_EQ(Pass(), 40);
}

// Hovering enters the label each pass; WhileMouseOn runs while the mouse stays and BreakWhileMouseOn, or
// removing the record, ends it.
TEST_F(LabelTest, HoverLabelsAndWhileMouseOn) {
    SetHeadlessMouse(10, 10);
    EXPECT_EQ(Pass(), 50);
    ASSERT_NE(MouseOnLabelEvent, nullptr);
    // A key label while the mouse stays: WhileMouseOn leaves for the label and runs again after it.
    ASSERT_EQ(CreateKeyDown(1, "ESC"), 0);
    PostEvent(display, 3, 1, 0, 275, nullptr);
    SetStackTop(vm, 0);
    EXPECT_EQ(EvtWhileMouseOn(vm), -2);
    EXPECT_EQ(LabelJumpOffset + CallPcIndex, 30);
    // The label breaks the loop.
    ASSERT_EQ(Event("breakwhilemouseon"), 0);
    SetStackTop(vm, 0);
    EXPECT_EQ(EvtWhileMouseOn(vm), 0);

    // The mouse leaves while WhileMouseOn waits.
    EXPECT_EQ(Pass(), 50);
    Steps = {[] { SetHeadlessMouse(100, 100); }};
    SetStackTop(vm, 0);
    EXPECT_EQ(EvtWhileMouseOn(vm), 0);
    EXPECT_EQ(StepsRun, 1u);

    // A label that removes its own button: the loop ends instead of reading the freed record.
    SetHeadlessMouse(10, 10);
    EXPECT_EQ(Pass(), 50);
    ASSERT_EQ(Numbers(vm, "removebutton", {1}), 0);
    EXPECT_EQ(MouseOnLabelEvent, nullptr);
    SetStackTop(vm, 0);
    EXPECT_EQ(EvtWhileMouseOn(vm), 0);
    EXPECT_EQ(Pass(), -1);

    ASSERT_EQ(Numbers(vm, "createbutton", {1, 0, 0, 39, 29}), 0);
    EXPECT_EQ(Pass(), 50);
    ASSERT_EQ(Event("clearevents"), 0);
    EXPECT_EQ(MouseOnLabelEvent, nullptr);
    EXPECT_EQ(OldEventList, nullptr);
}

}  // namespace
}  // namespace qv
