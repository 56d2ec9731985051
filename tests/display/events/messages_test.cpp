// Message tables, handler slots, plug-in event types and the asynchronous queue.
#include <cstring>
#include <vector>

#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/runtime.h"
#include "system/dos/doslib.h"
#include "system/os/programs.h"
#include "tests/display/events/eventfixture.h"

namespace qv {
namespace {

// The type picks the form of the text as much as the code does: code 274 is the name "RETURN" for
// type 29 but the character "\n" for type 3. Characters above ASCII come out as UTF-8, so 0xE9
// becomes the two bytes C3 A9. Codes that are not characters (negative, the surrogate 0xD800,
// 0x110000 just past the last code point) give an empty string.
TEST(KeyText, NamesAndCharacters) {
    struct row {
        int32_t type, code;
        const char *text;
    } rows[] = {
        {29, 274, "RETURN"},   {3, 274, "\n"},  {3, 273, "\n"},  {3, 272, "        "}, {3, 276, " "},
        {29, 272, "TAB"},      {3, 275, "ESC"}, {3, 261, "F1"},  {28, 'q', "q"},       {3, 0xE9, "\xC3\xA9"},
        {29, 313, "RCONTROL"}, {3, -5, ""},     {3, 0xD800, ""}, {28, 0x110000, ""},
    };
    for (const row &r : rows) {
        char text[32];
        MakeKeyText(r.type, r.code, text);
        EXPECT_STREQ(text, r.text) << r.type << " " << r.code;
    }
}

TEST(PortMessage, ArgumentsSplitAtSpacesOutsideQuotes) {
    const char *raw = "a \"b c\" d";
    char out[16];
    int32_t argc = 0;
    // The arguments come back packed in one buffer with a NUL between them, so the returned length
    // is the only way to find the end.
    size_t n = SplitPortArguments(raw, out, &argc);
    EXPECT_EQ(argc, 3);
    // Seven bytes: a, NUL, "b c" without its quotes, NUL, d. The explicit length is needed because
    // a plain literal would stop at the first NUL.
    EXPECT_EQ(std::string(out, n), std::string("a\0b c\0d", 7));
}

TEST_F(EventTest, PortMessageTable) {
    ASSERT_EQ(Install("onusermessage"), 0);
    eventmessageinfo m{};
    m.kind = 18;
    // The handler reference is taken from the global slot, so Install has to run first.
    m.function = GlobalEventHandlers[GEVT_USERMESSAGE].function;
    m.userdata = -1;
    std::strcpy(m.action, "OnUserMessage");
    // The first word becomes "command"; only the rest is counted, split into "args" and repeated
    // unsplit, quotes included, in "rawargs".
    m.porttext = "open a \"b c\" d";
    ASSERT_EQ(DeliverEventMessage(vm, &m, 1, 1), 0);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0]["command"], "open");
    EXPECT_EQ(Received[0]["argc"], "3");
    EXPECT_EQ(Received[0]["args"], std::string("a\0b c\0d", 7));
    EXPECT_EQ(Received[0]["rawargs"], "a \"b c\" d");
}

TEST_F(EventTest, FillMusicBufferRunsAtOnceWithItsFlagRaised) {
    qvidinfo music{4, nullptr};
    EXPECT_EQ(InvokeFillMusicBuffer(vm, nullptr, &music, 100, 2, 1), 0);  // no handler: nothing
    ASSERT_EQ(Install("fillmusicbuffer"), 0);
    // Static, because a lambda without captures can write only to static storage; it is set again
    // below since it outlives one run of the test.
    static int flag;
    flag = 0;
    InHandler = [](vmstateinfo *) {
        flag = InFillMusicCallback;
        return 0;
    };
    // The handler runs inside this call, with no checkevents in between. The flag reads 1 within
    // the callback and must be back at 0 afterwards, and the VM stack must be left balanced.
    EXPECT_EQ(InvokeFillMusicBuffer(vm, nullptr, &music, 4096, 2, 1), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(InFillMusicCallback, 0);
    EXPECT_EQ(GetStackTop(vm), 0);
    ASSERT_EQ(Received.size(), 1u);
    // The timestamp varies from run to run; without it the whole message can be compared, which
    // also catches unexpected fields.
    Received[0].erase("timestamp");
    EXPECT_EQ(Received[0],
              (message{{"action", "FillMusicBuffer"}, {"id", "4"}, {"samples", "4096"}, {"count", "2"}}));
}

TEST_F(EventTest, UserdataReachesKeyMessagesWithModifiers) {
    ASSERT_EQ(Install({{"onrawkeydown", RecordingHandler}, {"onkeydown", RecordingHandler}}, "ud"), 0);
    // Left shift and left control held.
    static platformopsinfo ops;
    // Works on a copy of the platform table so that only GetQualifiers is replaced and the real
    // table stays as it was.
    ops = *Platform;
    ops.GetQualifiers = [](displayarrayinfo *) { return 0x80010000u | 0x80400000u; };
    const platformopsinfo *saved = Platform;
    Platform = &ops;
    PostEvent(display, 29, 1, 0, 274, nullptr);
    PostEvent(display, 3, 1, 0, 274, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    Platform = saved;
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[0]["key"], "RETURN");
    // 17 is 16 + 1, two bits for the two keys held. The plain key message below has no such field
    // at all, though the same qualifiers are in force.
    EXPECT_EQ(Received[0]["modifiers"], "17");
    EXPECT_EQ(Received[0]["userdata"], "ud");
    EXPECT_EQ(Received[1]["key"], "\n");
    EXPECT_EQ(Received[1].count("modifiers"), 0u);
    EXPECT_EQ(Received[1]["userdata"], "ud");
}

TEST_F(EventTest, AccelerometerCarriesOnlyTimestampAndUserdata) {
    ASSERT_EQ(Install("onaccelerometer", "u"), 0);
    PostEvent(display, 30, 0, 0, 0, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 1u);
    Received[0].erase("timestamp");
    EXPECT_EQ(Received[0], (message{{"userdata", "u"}}));
}

TEST_F(EventTest, DropOfThreeFilesInOrder) {
    ASSERT_EQ(Install("ondropfile"), 0);
    // The literal's own terminator follows the last written \0, so the list ends in two NULs;
    // sizeof counts both and the copy below keeps them.
    const char list[] = "/x/one\0/x/two\0/x/three\0";
    void *data = AllocateMemory(sizeof list, 0);
    std::memcpy(data, list, sizeof list);
    PostEvent(display, 14, 10, 20, 0, data);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0]["numdropfiles"], "3");
    EXPECT_EQ(Received[0]["dropfiles"], "{0=/x/one,1=/x/two,2=/x/three}");
    EXPECT_EQ(Received[0]["x"], "10");
    EXPECT_EQ(Received[0]["action"], "OnDropFile");
}

TEST_F(EventTest, EndInsideAHandlerEndsTheProgramAfterTheCallback) {
    ASSERT_EQ(Install("onkeydown"), 0);
    InHandler = [](vmstateinfo *) {
        TerminatePending = 1;  // what End does
        return 0;
    };
    PostEvent(display, 3, 1, 0, 'e', nullptr);
    // The abort is reported only when the handler has returned, so the message is still recorded
    // once.
    EXPECT_EQ(Event("checkevent"), ERR_USERABORT);
    EXPECT_EQ(Received.size(), 1u);
}

TEST_F(EventTest, SlotsKeepOrDropTheirUserdata) {
    ASSERT_EQ(Install("onmousedown", "five"), 0);
    ASSERT_EQ(Install("onmousedown"), 0);  // replaced without userdata: keeps "five"
    PostEvent(display, 1, 0, 0, 1, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0]["userdata"], "five");
    // Removal without a userdata clears both halves of the slot to -1, unlike the replacement
    // above, which leaves the old userdata in place.
    ASSERT_EQ(Install({{"onmousedown", nullptr}}), 0);
    EXPECT_EQ(display->events[10].function, -1);
    EXPECT_EQ(display->events[10].userdata, -1);
    // A removal given a userdata keeps it for the handler installed next without one.
    ASSERT_EQ(Install({{"onmousedown", nullptr}}, "u2"), 0);
    EXPECT_EQ(display->events[10].function, -1);
    ASSERT_EQ(Install("onmousedown"), 0);
    PostEvent(display, 1, 0, 0, 1, nullptr);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[1]["userdata"], "u2");
    // Called by hand because the handler value here is a string, while the Install calls in this
    // test pass a native function or null.
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, "installeventhandler");
    GetTableValue(vm, -2);
    PushNewTable(vm);
    SetTableFieldString(vm, "onkeyup", "not a function");
    EXPECT_EQ(CallProtected(vm, 1, 0, 0), ERR_FUNCEXPECTED);
    // Drops the globals table and whatever the failed call left on the stack.
    SetStackTop(vm, 0);
}

std::vector<std::pair<int, int>> TagLog;

TEST_F(EventTest, NetworkHandlersHoldThePollTimerAndSoundTagsFollowTheirSlots) {
    ASSERT_EQ(InitTimerLock(), 0);
    // The setter stays registered once added; adding it again on a repeated run would log each tag
    // twice.
    static bool added = false;
    if (!added)
        AddRuntimeTagSetter([](vmstateinfo *, int tag, int value) {
            TagLog.emplace_back(tag, value);
            return 1;
        });
    added = true;
    TagLog.clear();
    // FindTimer looks the poll timer up by this id, a zero number with the handle value 1, so it
    // has to match the one the network code uses.
    const qvidinfo poll{0, reinterpret_cast<void *>(1)};
    ASSERT_EQ(Install({{"onconnect", RecordingHandler}, {"onsampleend", RecordingHandler}}), 0);
    EXPECT_NE(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr);
    ASSERT_EQ(Install({{"onreceivedata", RecordingHandler}}), 0);
    ASSERT_EQ(Install({{"onconnect", nullptr}}), 0);
    // onreceivedata still needs polling, so removing onconnect alone must not stop the timer; it
    // goes with the last network handler.
    EXPECT_NE(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr);
    ASSERT_EQ(Install({{"onreceivedata", nullptr}}), 0);
    EXPECT_EQ(FindTimer(TIMER_INTERVAL, &poll, nullptr), nullptr);
    // At least four, since the later installs may log more. Of the first four entries, only tag 13
    // is set.
    ASSERT_GE(TagLog.size(), 4u);
    EXPECT_EQ(TagLog[0], std::make_pair(12, 0));
    EXPECT_EQ(TagLog[1], std::make_pair(13, 1));
    EXPECT_EQ(TagLog[2], std::make_pair(18, 0));
    EXPECT_EQ(TagLog[3], std::make_pair(23, 0));
    FreeTimerLock();
}

// A fake plug-in's event types: kind 0 fills the table, kind 1 makes its own call and frees its data.
int FreedData = 0, AfterCalls = 0;

TEST_F(EventTest, PluginEventTypes) {
    FreedData = AfterCalls = 0;
    plugineventcallbacksinfo fill{};
    fill.fill = [](vmstateinfo *vm, int32_t, void *data) {
        SetTableFieldString(vm, "payload", static_cast<const char *>(data));
    };
    // A result of 0 means refused: the name is already taken by a built-in event or, as with
    // "onping" below, by an earlier plug-in type, compared without regard to case. A refusal uses
    // up no number, so OnPong gets 33 right after OnPing's 32.
    EXPECT_EQ(RegisterPluginEventType("OnKeyDown", 0, &fill, 0), 0);
    EXPECT_EQ(RegisterPluginEventType("RunFinished", 0, &fill, 0), 0);
    int32_t filled = RegisterPluginEventType("OnPing", 0, &fill, 0);
    EXPECT_EQ(filled, 32);
    EXPECT_EQ(RegisterPluginEventType("onping", 0, &fill, 0), 0);
    plugineventcallbacksinfo own{};
    // A kind-1 type pushes its own function and argument. Its message therefore holds just
    // "value", with none of the "action" or "userdata" fields that OnPing's message gets.
    own.push = [](vmstateinfo *vm, int32_t, void *data) {
        PushNativeClosure(vm, RecordingHandler, 0);
        PushNewTable(vm);
        SetTableFieldInt(vm, "value", *static_cast<int *>(data));
        return 1;
    };
    own.after = [](vmstateinfo *, int32_t, void *) { AfterCalls++; };
    own.free = [](vmstateinfo *, int32_t, void *data) {
        FreedData++;
        FreeMemory(data);
    };
    int32_t called = RegisterPluginEventType("OnPong", 1, &own, 0);
    EXPECT_EQ(called, 33);

    ASSERT_EQ(Install("onping", "pu"), 0);
    static char ping[] = "hello";  // kind 0: the data stays the plug-in's
    EXPECT_EQ(DeliverPluginEvent(vm, filled, ping), 0);
    // Must come from AllocateMemory, because the type's free callback releases it with FreeMemory.
    // Delivery ends with that callback, so the pointer is dead afterwards and is assigned anew for
    // the queued event.
    auto *value = static_cast<int *>(AllocateMemory(sizeof(int), 0));
    *value = 42;
    EXPECT_EQ(DeliverPluginEvent(vm, called, value), 0);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[0]["payload"], "hello");
    EXPECT_EQ(Received[0]["action"], "OnPing");
    EXPECT_EQ(Received[0]["userdata"], "pu");
    EXPECT_EQ(Received[1], (message{{"value", "42"}}));
    EXPECT_EQ(AfterCalls, 1);
    EXPECT_EQ(FreedData, 1);

    // Through the input queue: a kind-1 event is delivered by the type itself and does not count as fired.
    value = static_cast<int *>(AllocateMemory(sizeof(int), 0));
    *value = 7;
    PostEvent(nullptr, called, 0, 0, 0, value);
    message result;
    ASSERT_EQ(Event("checkevent", &result), 0);
    // Zero although the handler did run, as the third recorded message shows.
    EXPECT_EQ(result["triggered"], "0");
    EXPECT_EQ(Received.size(), 3u);
    EXPECT_EQ(FreedData, 2);
    int32_t userdata = -2;
    // A tag list of pairs closed by 0: tag 1 carries the address that receives the handler's
    // userdata reference. OnPing was installed with "pu", so the reference is not -1, the value
    // for none. The list may also be null, as in the last lookup.
    intptr_t tags[] = {1, reinterpret_cast<intptr_t>(&userdata), 0};
    EXPECT_NE(GetPluginEventHandler("ONPING", tags), -1);
    EXPECT_NE(userdata, -1);
    EXPECT_EQ(GetPluginEventHandler("nothing", nullptr), -1);
}

TEST_F(EventTest, SampleEndWaitsForItsHandler) {
    qvidinfo sample{3, nullptr};
    PostAsyncEvent(ASYNC_SAMPLEEND, &sample, 2000, 3, 500, 0);
    message result;
    // With no handler installed the event is not delivered, but it is not lost either: it stays
    // queued and the next checkevent after Install returns it.
    ASSERT_EQ(Event("checkevent", &result), 0);
    EXPECT_EQ(result["action"], "");
    ASSERT_EQ(Install("onsampleend"), 0);
    ASSERT_EQ(Event("checkevent", &result), 0);
    EXPECT_EQ(result["action"], "OnSampleEnd");
    // Three starts of a 2000 long sample, the last one 500 in: (3 - 1) * 2000 + 500 = 4500.
    EXPECT_EQ(result["time"], "4500");
    EXPECT_EQ(result["starts"], "3");
    EXPECT_EQ(result["id"], "3");
}

// A real child program started with Run: one RunFinished, with the program, its arguments and the Run
// call's userdata; the Run record is freed after the callback.
TEST_F(EventTest, RunFinishedOfARealChild) {
    // InitDosLibrary is called with the globals table on top of the stack; "run" is then looked up
    // in that table.
    PushStackValue(vm, VM_GLOBALS_INDEX);
    ASSERT_EQ(InitDosLibrary(vm), 0);
    SetStackTop(vm, 0);
    ASSERT_EQ(Install("runfinished"), 0);
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, "run");
    GetTableValue(vm, -2);
    PushString(vm, "true one two");
    PushNumber(vm, 0);
    PushString(vm, "mine");
    ASSERT_EQ(CallProtected(vm, 3, 0, 0), 0);
    SetStackTop(vm, 0);
    message result;
    // Waits instead of checking, since the child ends in its own time.
    ASSERT_EQ(Event("waitevent", &result), 0);
    EXPECT_EQ(result["action"], "RunFinished");
    // The command line splits at its first space: "true" is the program and "one two" stays
    // together as its arguments.
    EXPECT_EQ(result["program"], "true");
    EXPECT_EQ(result["args"], "one two");
    EXPECT_EQ(result["runuserdata"], "mine");
    // A second look finds an empty action, which shows that the child's end was reported only
    // once.
    ASSERT_EQ(Event("checkevent", &result), 0);
    EXPECT_EQ(result["action"], "");
    EXPECT_EQ(Received.size(), 1u);
    FreeDosLibrary(vm);
}

}  // namespace
}  // namespace qv
