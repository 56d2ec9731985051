// The dispatcher as CheckEvent, WaitEvent and CheckEvents drive it.
#include <csignal>
#include <cstring>
#include <thread>

#include "display/modes.h"
#include "graphics/adapter.h"
#include "graphics/library/gfxcmds.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/headless/views.h"
#include "platform/shell/pump.h"
#include "tests/display/events/eventfixture.h"
#include "tests/display/scriptcode.h"

namespace qv {
namespace {

// A drop list as the platform posts it: paths, each NUL-terminated, then an empty one.
void *DropList(std::initializer_list<const char *> paths) {
    size_t size = 1;
    for (const char *p : paths)
        size += std::strlen(p) + 1;
    auto *block = static_cast<char *>(AllocateMemory(size, 1));
    char *at = block;
    for (const char *p : paths)
        at = std::strcpy(at, p) + std::strlen(p) + 1;
    return block;
}

TEST_F(EventTest, CheckEventWithNothingQueuedReportsNothing) {
    message result;
    ASSERT_EQ(Event("checkevent", &result), 0);
    EXPECT_EQ(result, (message{{"action", ""}, {"id", "0"}, {"nresults", "0"}, {"triggered", "0"}}));
}

TEST_F(EventTest, CallbackResultsComeBackInTheTable) {
    ASSERT_EQ(Install("onkeydown"), 0);
    InHandler = [](vmstateinfo *vm) {
        PushNumber(vm, 7);
        PushString(vm, "seven");
        return 2;
    };
    PostEvent(display, 3, 1, 0, 'a', nullptr);
    message result;
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(result["action"], "OnKeyDown");
    EXPECT_EQ(result["key"], "a");
    EXPECT_EQ(result["id"], "1");
    EXPECT_EQ(result["nresults"], "2");
    EXPECT_EQ(result["results"], "{0=7,1=seven}");
    EXPECT_EQ(result["triggered"], "1");
}

// More results than a command's room on entry: the table of them is built all the same.
TEST_F(EventTest, ManyCallbackResultsComeBackInTheTable) {
    ASSERT_EQ(Install("onkeydown"), 0);
    InHandler = [](vmstateinfo *vm) -> int {
        if (!CheckStackSpace(vm, 200)) return ERR_STACK;
        for (int i = 0; i < 200; i++)
            PushNumber(vm, i);
        return 200;
    };
    PostEvent(display, 3, 1, 0, 'a', nullptr);
    message result;
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(result["nresults"], "200");
    EXPECT_NE(result["results"].find(",199=199,"), std::string::npos) << result["results"];
}

// An event nobody handles is consumed, and WaitEvent goes on waiting for one that is handled.
TEST_F(EventTest, UnhandledEventsAreConsumedWhileWaiting) {
    ASSERT_EQ(Install("onkeyup"), 0);
    PostEvent(display, 3, 1, 0, 'a', nullptr);  // key down: no handler
    static displayarrayinfo *target;
    static int waits;
    target = display;
    waits = 0;
    SetWaitHook(
        [](void *) {
            if (waits++ == 0) {
                PostEvent(target, 3, 0, 0, 'b', nullptr);
                ForceEventLoopIteration();
            }
        },
        nullptr);
    message result;
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(result["action"], "OnKeyUp");
    EXPECT_EQ(result["key"], "b");
    ASSERT_EQ(Received.size(), 1u);
}

TEST_F(EventTest, WaitEventInsideACallbackIsWrongUsageWhileCheckEventWorks) {
    ASSERT_EQ(Install({{"onkeydown", RecordingHandler}, {"onkeyup", RecordingHandler}}), 0);
    static EventTest *test;
    static int inner[2];
    test = this;
    InHandler = [](vmstateinfo *) {
        InHandler = nullptr;
        inner[0] = test->Event("waitevent");
        message m;
        inner[1] = test->Event("checkevent", &m);
        EXPECT_EQ(m["action"], "OnKeyUp");
        return 0;
    };
    PostEvent(display, 3, 1, 0, 'a', nullptr);
    PostEvent(display, 3, 0, 0, 'a', nullptr);
    ASSERT_EQ(Event("waitevent"), 0);
    EXPECT_EQ(inner[0], ERR_WRONGUSAGE);
    EXPECT_EQ(inner[1], 0);
    EXPECT_EQ(Received.size(), 2u);
}

TEST_F(EventTest, QueuedQuitEndsWaitEvent) {
    PostEvent(nullptr, 23, 0, 0, 0, nullptr);
    EXPECT_EQ(Event("waitevent"), ERR_USERABORT);
}

TEST_F(EventTest, CheckEventsDeliversEverythingQueued) {
    ASSERT_EQ(Install("onkeydown"), 0);
    for (int c : {'x', 'y', 'z'})
        PostEvent(display, 3, 1, 0, c, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 3u);
    EXPECT_EQ(Received[2]["key"], "z");
}

// A display-level mouse callback that frees another display whose event the dispatcher still holds for
// the buttons: the held event goes with the display, and the pass goes on with the next queued event.
TEST_F(EventTest, DisplayFreedByItsOwnMouseDownHandler) {
    ASSERT_EQ(Command("createdisplay", 2.0, scripttable::T({{"width", 32}, {"height", 32}})), 0);
    qvidinfo two{2, nullptr};
    displayarrayinfo *other = nullptr;
    ASSERT_EQ(FindDisplay(&two, &other), 0);
    SetCurrentDisplay(other);
    ASSERT_EQ(Install("onmousedown"), 0);
    SetCurrentDisplay(display);
    ASSERT_EQ(Install("onkeydown"), 0);
    FreeDisplayTwoInNextHandler();
    PostEvent(other, 1, 5, 5, 1, nullptr);
    PostEvent(other, 1, 5, 5, 0, nullptr);
    PostEvent(display, 3, 1, 0, 'k', nullptr);
    message result;
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(result["action"], "OnMouseDown");
    EXPECT_EQ(EventDispatcher->holding, 0);  // nothing refers to the freed display any more
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(result["action"], "OnKeyDown");
    EXPECT_EQ(Received.size(), 2u);
}

// CheckEvent inside a drop callback fetches the next drop into the dispatcher; each call frees only the
// drop it delivered.
TEST_F(EventTest, CheckEventInsideADropCallback) {
    ASSERT_EQ(Install("ondropfile"), 0);
    static EventTest *test;
    test = this;
    InHandler = [](vmstateinfo *) {
        InHandler = nullptr;
        message inner;
        EXPECT_EQ(test->Event("checkevent", &inner), 0);
        EXPECT_EQ(inner["dropfiles"], "{0=/b}");
        return 0;
    };
    PostEvent(display, 14, 3, 4, 0, DropList({"/a", "/a2"}));
    PostEvent(display, 14, 5, 6, 0, DropList({"/b"}));
    message result;
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(result["numdropfiles"], "2");
    EXPECT_EQ(result["dropfiles"], "{0=/a,1=/a2}");
    ASSERT_EQ(Received.size(), 2u);
}

// A plug-in function queued for the script thread runs with the queue unlocked: another thread can post
// meanwhile (it would wait for ever on the queue's mutex otherwise).
TEST_F(EventTest, QueuedPluginFunctionRunsWithTheQueueUnlocked) {
    static displayarrayinfo *target;
    target = display;
    auto *call = static_cast<pluginfunctioninfo *>(AllocateMemory(sizeof(pluginfunctioninfo), 1));
    call->function = [](vmstateinfo *, void *) {
        std::thread poster([] { PostEvent(target, 3, 1, 0, 'p', nullptr); });
        poster.join();
        return 0;
    };
    PostEvent(nullptr, 24, 0, 0, 0, call);
    ASSERT_EQ(Install("onkeydown"), 0);
    message result;
    ASSERT_EQ(Event("checkevent", &result), 0);  // the function runs, then the next event is fetched
    EXPECT_EQ(result["key"], "p");
}

// The mouse-move stage's cursor holds the next display to visit: a handler that frees that display moves
// it on, and the pass goes on with the display after it.
TEST_F(EventTest, MouseMoveCursorSkipsAFreedDisplay) {
    ASSERT_EQ(Install("onmousemove"), 0);
    for (double n : {2.0, 3.0}) {
        ASSERT_EQ(Command("createdisplay", n, scripttable::T({{"width", 16}, {"height", 16}})), 0);
        qvidinfo id{static_cast<int32_t>(n), nullptr};
        displayarrayinfo *d = nullptr;
        ASSERT_EQ(FindDisplay(&id, &d), 0);
        SetCurrentDisplay(d);
        ASSERT_EQ(Install("onmousemove"), 0);
        d->mousemoved = 1;
    }
    SetCurrentDisplay(display);
    display->mousemoved = 1;
    FreeDisplayTwoInNextHandler();
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[0]["id"], "1");
    EXPECT_EQ(Received[1]["id"], "3");
}

TEST_F(EventTest, BreakEventHandlerAbandonsThePass) {
    ASSERT_EQ(Install({{"onmousedown", RecordingHandler}}), 0);
    static EventTest *test;
    test = this;
    InHandler = [](vmstateinfo *) { return test->Event("breakeventhandler"); };
    PostEvent(display, 1, 1, 1, 1, nullptr);
    ASSERT_EQ(Event("waitevent"), 0);
    EXPECT_EQ(EventDispatcher->state, DSTATE_START);
    EXPECT_EQ(EventDispatcher->holding, 0);
}

// A display adapter's pump: its quit sets the pending termination; its other errors are passed on.
TEST_F(EventTest, AdapterPumpQuitsOrFails) {
    static int32_t answer;
    displayadapterinfo adapter{};
    adapter.HandleEvents = [](intptr_t) { return answer; };
    InstallDisplayAdapter(&adapter);
    int code = -1;
    answer = ERR_MEM;
    EXPECT_EQ(ProcessPendingEvents(vm, 1, &code), 1);
    EXPECT_EQ(code, ERR_MEM);
    EXPECT_EQ(TerminatePending, 0);
    answer = ERR_USERABORT;
    EXPECT_EQ(ProcessPendingEvents(vm, 1, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TerminatePending, 1);
    TerminatePending = 0;
    // A terminal signal ends the run through an adapter's pump as through the platform's.
    answer = 0;
    NoteQuitSignal(SIGTERM);
    EXPECT_EQ(ProcessPendingEvents(vm, 1, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(TerminatePending, 1);
    NoteQuitSignal(0);
    UninstallDisplayAdapter();
    TerminatePending = 0;
}

// With a display adapter the user's mode-switch key only reaches the queue: the dispatcher makes the switch
// (a reopen with the full-screen toggle, at the current size) and then delivers the event.
TEST_F(EventTest, AnAdaptersModeSwitchIsMadeByTheDispatcher) {
    static std::vector<int32_t> opens;
    opens.clear();
    SetDisplayWindowOpener([](vmstateinfo *, displayarrayinfo *d, int32_t flags) -> int32_t {
        opens.insert(opens.end(), {flags, d->mode.mode, d->mode.scrwidth, d->mode.scrheight});
        return 0;
    });
    ASSERT_EQ(Install("modeswitch"), 0);
    display->width = 120, display->height = 90, display->fullscreen = 0;
    PostEvent(display, 13, 0, 0, 0, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_TRUE(opens.empty()) << "without an adapter the event is only delivered";
    EXPECT_EQ(Received.size(), 1u);
    displayadapterinfo adapter{};
    adapter.HandleEvents = [](intptr_t) { return 0; };
    InstallDisplayAdapter(&adapter);
    PostEvent(display, 13, 0, 0, 0, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(opens, (std::vector<int32_t>{5, DISPMODE_FULLSCREEN, 120, 90}));
    EXPECT_EQ(Received.size(), 2u);
    display->fullscreen = 1;
    opens.clear();
    PostEvent(display, 13, 0, 0, 0, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(opens, (std::vector<int32_t>{5, DISPMODE_WINDOWED, 120, 90}));
    display->fullscreen = 0;
    UninstallDisplayAdapter();
    SetDisplayWindowOpener(nullptr);
}

// GetAttribute as the global "getattribute".
void RegisterGetAttribute(vmstateinfo *vm) {
    static constexpr commandinfo rows[] = {{"getattribute", GetAttribute}, {nullptr, nullptr}};
    PushStackValue(vm, VM_GLOBALS_INDEX);
    RegisterCommands(vm, nullptr, rows, 0);
    SetStackTop(vm, 0);
}

// A size the window system gives the window reaches the script as SizeWindow with the window's size, scaled
// displays too, and in the handler the display reads that size: its picture (unscaled) or its scale size
// has followed, though the window reported it outside the pump that resizes the display (a configure
// event handled while a wait or a drawing pass ran the toolkit's loop) and CheckEvent pumps nothing.
// The shell's services as the player gives them, for the window's size.
constexpr shellservicesinfo SizeServices = {
    [] { return DisplayList; }, nullptr,
    [](vmstateinfo *v, displayarrayinfo *d, int32_t width, int32_t height, int32_t smooth) {
        return ResizeDisplay(v, d, POSITION_KEEP, POSITION_KEEP, width, height, smooth, 0, 0, 0);
    },
    nullptr, nullptr};

TEST_F(EventTest, SizeWindowComesWithTheDisplayAtTheWindowsSize) {
    SetShellServices(&SizeServices);
    RegisterGetAttribute(vm);
    // What the handler reads: ATTRWIDTH, ATTRHEIGHT, ATTRRAWWIDTH, ATTRRAWHEIGHT, ATTRSCALEWIDTH.
    static strings read;
    InHandler = [](vmstateinfo *v) {
        for (double attribute : {0, 1, 67, 68, 44}) {
            auto push = [attribute](vmstateinfo *a) {
                PushNumber(a, 21);  // #DISPLAY
                PushNumber(a, 1);
                PushNumber(a, attribute);
                return 3;
            };
            std::string value;
            EXPECT_EQ(Call(v, "getattribute", push, &value), 0);
            read.push_back(value);
        }
        return 0;
    };
    ASSERT_EQ(Install("sizewindow"), 0);
    const struct {
        int32_t scalemode, width, height;
        strings wanted;
    } cases[] = {
        {0, 100, 80, {"100", "80", "100", "80", "100"}},
        // Auto-scaled, the picture keeps the size it had.
        {1, 90, 70, {"100", "80", "90", "70", "90"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scalemode);
        ASSERT_EQ(Command("setdisplayattributes", scripttable::T({{"scalemode", c.scalemode}})), 0);
        Received.clear();
        read.clear();
        MakeHeadlessHappening(display, HAPPENING_RESIZE, c.width, c.height);
        message result;
        ASSERT_EQ(Event("checkevent", &result), 0);
        EXPECT_EQ(result["action"], "SizeWindow");
        ASSERT_EQ(Received.size(), 1u);
        EXPECT_EQ(Received[0]["width"], std::to_string(c.width));
        EXPECT_EQ(Received[0]["height"], std::to_string(c.height));
        EXPECT_EQ(read, c.wanted);
    }
    SetShellServices(nullptr);
}

// GetAttribute (DISPLAY, id, attribute) as a handler calls it: its result as text.
std::string DisplayAttribute(vmstateinfo *v, double id, double attribute) {
    std::string value;
    EXPECT_EQ(Call(
                  v, "getattribute",
                  [id, attribute](vmstateinfo *a) {
                      for (double arg : {21.0, id, attribute})
                          PushNumber(a, arg);
                      return 3;
                  },
                  &value),
              0);
    return value;
}

// A display that opens at its restore size rather than its own tells the script so, as any size its window
// takes: SizeWindow with the new size, which the display reads in the handler; opened at its own size, or
// scaled (the window keeps the scale size), nothing is told.
TEST_F(EventTest, OpeningAtTheRestoreSizeIsASizeWindow) {
    RegisterGetAttribute(vm);
    static std::string read;
    InHandler = [](vmstateinfo *v) {
        for (double attribute : {0, 1})  // ATTRWIDTH, ATTRHEIGHT of display 2
            read += DisplayAttribute(v, 2, attribute) + " ";
        return 0;
    };
    const struct {
        int restorewidth, restoreheight, scalemode;
        const char *told;  // the SizeWindow message's size and what the handler read, or "" for none
    } cases[] = {
        {-50, -40, 0, "100 40 100 40 "},
        {300, 150, 0, "300 150 300 150 "},
        {200, 100, 0, ""},
        {-50, -40, 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.restorewidth) + " scalemode " + std::to_string(c.scalemode));
        ASSERT_EQ(Command("createdisplay", 2.0,
                          scripttable::T({{"width", 200},
                                          {"height", 100},
                                          {"scalemode", c.scalemode},
                                          {"scalewidth", 200},
                                          {"scaleheight", 100},
                                          {"__restorewidth", c.restorewidth},
                                          {"__restoreheight", c.restoreheight}})),
                  0);
        ASSERT_EQ(Command("opendisplay", 2.0), 0);
        ASSERT_EQ(Install("sizewindow"), 0);
        Received.clear();
        read.clear();
        ASSERT_EQ(Event("checkevents"), 0);
        std::string told;
        for (const message &m : Received)
            told += m.at("width") + " " + m.at("height") + " ";
        EXPECT_EQ(told + read, c.told);
        EXPECT_EQ(Actions(), *c.told ? strings{"SizeWindow 2"} : strings{});
        ASSERT_EQ(Command("selectdisplay", 1.0), 0);
        ASSERT_EQ(Command("freedisplay", 2.0), 0);
    }
}

// The window is sized and moved again while a SizeWindow or MoveWindow handler runs (a pump in its lines,
// a drawing that runs the window system's loop): the handler reads the display at the size and place its
// message tells, and the new size and place come after it, each with its own message.
TEST_F(EventTest, WindowChangedWhileItsHandlerRunsComesAfterIt) {
    SetShellServices(&SizeServices);
    RegisterGetAttribute(vm);
    // What each handler reads: ATTRWIDTH, ATTRHEIGHT, ATTRRAWWIDTH, ATTRRAWHEIGHT, ATTRXPOS, ATTRYPOS.
    static std::vector<strings> read;
    static displayarrayinfo *target;
    target = display;
    read.clear();
    InHandler = [](vmstateinfo *v) {
        if (read.empty()) {
            MakeHeadlessHappening(target, HAPPENING_RESIZE, 120, 90);
            MakeHeadlessHappening(target, HAPPENING_MOVE, 30, 40);
        }
        strings values;
        for (double attribute : {0, 1, 67, 68, 7, 8})
            values.push_back(DisplayAttribute(v, 1, attribute));
        read.push_back(values);
        return 0;
    };
    ASSERT_EQ(Install({{"sizewindow", RecordingHandler}, {"movewindow", RecordingHandler}}), 0);
    MakeHeadlessHappening(display, HAPPENING_RESIZE, 100, 80);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Actions(), (strings{"SizeWindow 1", "MoveWindow 1", "SizeWindow 1"}));
    const std::string x = read[0][4], y = read[0][5];
    EXPECT_EQ(Received[0]["width"], "100");
    EXPECT_EQ(read[0], (strings{"100", "80", "100", "80", x, y}));
    EXPECT_EQ(Received[1]["x"], read[1][4]);
    EXPECT_NE(read[1][4], x);
    EXPECT_EQ(Received[2]["width"], "120");
    EXPECT_EQ(Received[2]["height"], "90");
    EXPECT_EQ(read[2], (strings{"120", "90", "120", "90", read[1][4], read[1][5]}));
    SetShellServices(nullptr);
}

// The user sizes the window while SetDisplayAttributes reads its table into a copy of the display, whose
// __index function looks at the events: the display takes the new size once the command is done.
TEST_F(EventTest, WindowSizedWhileAnOptionsTableIsReadWaitsForTheCommand) {
    SetShellServices(&SizeServices);
    ASSERT_EQ(Install("sizewindow"), 0);
    MakeHeadlessHappening(display, HAPPENING_RESIZE, 100, 80);
    static int inner;
    inner = -1;
    int code = Call(vm, "setdisplayattributes", [](vmstateinfo *v) {
        scriptcode::PushTrap(v,
                             [](vmstateinfo *t) { return inner = scriptcode::Invoke(t, "checkevent", {}); });
        return 1;
    });
    scriptcode::Forget();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(Actions(), (strings{"SizeWindow 1"}));
    EXPECT_EQ(display->shownbgpic->basewidth, 64);
    EXPECT_EQ(ApplyWindowSize(vm, display), 0);
    EXPECT_EQ(display->shownbgpic->basewidth, 100);
    EXPECT_EQ(display->shownbgpic->baseheight, 80);
    SetShellServices(nullptr);
}

// SetDisplayAttributes reads its table into a copy of the display: a handler that the table's __index
// function installs on the display stays installed, whatever else the table changes.
TEST_F(EventTest, HandlerInstalledWhileAnOptionsTableIsReadStays) {
    static int inner;
    inner = -1;
    int code = Call(vm, "setdisplayattributes", [](vmstateinfo *v) {
        scriptcode::PushTrap(v, [](vmstateinfo *t) {
            scriptcode::PushGlobal(t, "installeventhandler");
            PushNewTable(t);
            PushString(t, "onmousedown");
            PushNativeClosure(t, RecordingHandler, 0);
            SetTableValueRaw(t, -3);
            return inner = CallFunction(t, 1, 0);
        });
        PushString(v, "title");
        PushString(v, "Sized");
        SetTableValueRaw(v, -3);
        return 1;
    });
    scriptcode::Forget();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inner, 0);
    EXPECT_STREQ(display->title, "Sized");
    PostEvent(display, 1, 5, 5, 1, nullptr);
    ASSERT_EQ(Event("checkevent"), 0);
    EXPECT_EQ(Actions(), (strings{"OnMouseDown 1"}));
}

uint64_t MonoMicros = 5000000;
double WallSeconds = 1.7e9;

// The clocks: a step of the wall clock neither purges queued events nor moves timestamps.
TEST_F(EventTest, WallClockStepChangesNothing) {
    static const eventclockinfo clock = {[] { return MonoMicros; }, [] { return WallSeconds; }};
    SetEventQueueClock(&clock);
    SetEventClock([] { return MonoMicros; });
    FreeEventLibrary(vm);
    PushStackValue(vm, VM_GLOBALS_INDEX);
    ASSERT_EQ(InitEventLibrary(vm), 0);
    SetStackTop(vm, 0);
    ASSERT_EQ(Install("onkeydown"), 0);
    MonoMicros += 1500000;
    PostEvent(display, 3, 1, 0, 'q', nullptr);
    WallSeconds += 7200;  // two hours forward
    MonoMicros += 11000000;
    int code = 0;
    EXPECT_EQ(ProcessPendingEvents(vm, 1, &code), 0);
    message result;
    ASSERT_EQ(Event("checkevent", &result), 0);
    EXPECT_EQ(result["action"], "OnKeyDown");
    EXPECT_EQ(result["timestamp"], "1.5");
}

}  // namespace
}  // namespace qv
