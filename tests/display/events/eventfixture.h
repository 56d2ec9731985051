// The event library's tests: the library started as the player starts it, real displays on the headless
// back end, and native functions as handlers that record the message tables they receive.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "display/library/displays.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "graphics/transform/transform.h"
#include "images/bgpiclib.h"
#include "kernel/command.h"
#include "kernel/eventqueue.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "platform/headless/events.h"
#include "platform/headless/windows.h"
#include "platform/shell/pump.h"
#include "tests/graphics/scripttable.h"
#include "tests/kernel/commandtest.h"

namespace qv {

using message = std::map<std::string, std::string>;

// A value as text: numbers with %.14g, tables as {key=value,...} in key order.
inline std::string ValueText(vmstateinfo *vm, int index) {
    index = AbsoluteIndex(vm, index);
    switch (GetValueType(vm, index)) {
        case VT_NUMBER: {
            char text[64];
            std::snprintf(text, sizeof text, "%.14g", GetNumberValue(vm, index));
            return text;
        }
        case VT_STRING:
            return std::string(GetStringValue(vm, index), GetStringLength(vm, index));
        case VT_TABLE: {
            std::map<std::string, std::string> fields;
            PushNil(vm);
            while (GetNextTableEntry(vm, index)) {
                fields[ValueText(vm, -2)] = ValueText(vm, -1);
                SetStackTop(vm, -2);
            }
            std::string text = "{";
            for (const auto &[k, v] : fields)
                text += (text.size() > 1 ? "," : "") + k + "=" + v;
            return text + "}";
        }
        case VT_NIL:
            return "nil";
        case VT_LIGHTUSERDATA: {
            char text[32];
            std::snprintf(text, sizeof text, "ptr:%p", GetUserData(vm, index));
            return text;
        }
        default:
            return "?";
    }
}

inline message ReadMessage(vmstateinfo *vm, int index) {
    message m;
    index = AbsoluteIndex(vm, index);
    PushNil(vm);
    while (GetNextTableEntry(vm, index)) {
        m[ValueText(vm, -2)] = ValueText(vm, -1);
        SetStackTop(vm, -2);
    }
    return m;
}

// What the handlers received, and what the next handler call does besides recording (its result count).
inline std::vector<message> Received;
inline std::function<int(vmstateinfo *)> InHandler;

inline int RecordingHandler(vmstateinfo *vm) {
    Received.push_back(ReadMessage(vm, 1));
    return InHandler ? InHandler(vm) : 0;
}

// Calls a global command with the arguments push leaves: 0 with the first result's text in *result, or
// the error code.
inline int Call(vmstateinfo *vm, const char *name, const std::function<int(vmstateinfo *)> &push,
                std::string *result = nullptr) {
    int top = GetStackTop(vm);
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, name);
    GetTableValue(vm, -2);
    RemoveStackValue(vm, -2);
    int nargs = push(vm);
    int code = CallProtected(vm, nargs, 1, 0);
    if (!code && result) *result = ValueText(vm, -1);
    SetStackTop(vm, top);
    return code;
}

// A command with number arguments: 0 or the error code.
inline int Numbers(vmstateinfo *vm, const char *name, std::vector<double> args) {
    return Call(vm, name, [&](vmstateinfo *v) {
        for (double a : args)
            PushNumber(v, a);
        return static_cast<int>(args.size());
    });
}

using strings = std::vector<std::string>;

// What the handlers received, as "action id".
inline strings Actions() {
    strings actions;
    for (const message &m : Received)
        actions.push_back(m.at("action") + " " + m.at("id"));
    return actions;
}

class EventTest : public CommandTest {
  public:
    void SetUp() override {
        CommandTest::SetUp();
        Received.clear();
        InHandler = nullptr;
        ASSERT_EQ(InitEventQueue(), 0);
        PushStackValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(InitEventLibrary(vm), 0);
        ASSERT_EQ(InitDisplayLibrary(vm), 0);
        ASSERT_EQ(InitBGPicLibrary(vm), 0);
        SetStackTop(vm, 0);
        SetPlatformOps(HeadlessPlatform.ops);
        SetShellPlatform(HeadlessPlatform.ops);
        InstallImageScaler();
        ASSERT_EQ(Command("createdisplay", 1.0, scripttable::T({{"width", 64}, {"height", 48}})), 0);
        ASSERT_EQ(Command("opendisplay", 1.0), 0);
        display = CurrentDisplay();
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        SetWaitHook(nullptr, nullptr);
        SetShellPlatform(nullptr);
        FreeDisplayLibrary(vm);
        SetPlatformOps(nullptr);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeEventQueue(vm);
        FreeEventLibrary(vm);
        FreeObjectTypes();
        FreeCommandTables();
        SetEventClock(nullptr);
        SetEventQueueClock(nullptr);
        InHandler = nullptr;
        CommandTest::TearDown();
    }

    // A display command with number and table arguments: 0 or the error code.
    template <typename... A>
    int Command(const char *name, A... args) {
        return scripttable::CallCommand(
            vm, name, nullptr, [this](const scripttable::value &v) { scripttable::Push(vm, v); },
            scripttable::value(args)...);
    }

    // Calls an event command without arguments: 0 with its result (if any) read into *result, or the
    // error code.
    int Event(const char *name, message *result = nullptr) {
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, name);
        GetTableValue(vm, -2);
        RemoveStackValue(vm, -2);
        int code = CallProtected(vm, 0, 1, 0);
        if (!code && result) *result = GetValueType(vm, -1) == VT_TABLE ? ReadMessage(vm, -1) : message{};
        SetStackTop(vm, 0);
        return code;
    }

    // InstallEventHandler with the named slots set to the recording handler (nullptr: to 0, removing it)
    // and, when given, a userdata string.
    int Install(std::vector<std::pair<std::string, commandfunc>> slots, const char *userdata = nullptr) {
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, "installeventhandler");
        GetTableValue(vm, -2);
        RemoveStackValue(vm, -2);
        PushNewTable(vm);
        for (const auto &[name, f] : slots) {
            PushString(vm, name.c_str());
            if (f)
                PushNativeClosure(vm, f, 0);
            else
                PushNumber(vm, 0);
            SetTableValueRaw(vm, -3);
        }
        if (userdata) PushString(vm, userdata);
        int code = CallProtected(vm, userdata ? 2 : 1, 0, 0);
        SetStackTop(vm, 0);
        return code;
    }
    int Install(const char *slot, const char *userdata = nullptr) {
        return Install({{slot, RecordingHandler}}, userdata);
    }

    // The next handler call frees display 2 (once).
    void FreeDisplayTwoInNextHandler() {
        static EventTest *test;
        test = this;
        InHandler = [](vmstateinfo *) {
            InHandler = nullptr;
            EXPECT_EQ(test->Command("freedisplay", 2.0), 0);
            return 0;
        };
    }

    displayarrayinfo *display = nullptr;
};

}  // namespace qv
