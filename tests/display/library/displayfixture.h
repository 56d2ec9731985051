// The display library on the headless back end, as the tests of its commands use it: the display and BGPic
// libraries started in a test VM, the script commands called by name, and the window a display opened.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/imagescaler.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpiclib.h"
#include "kernel/command.h"
#include "kernel/eventqueue.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "platform/headless/pointers.h"
#include "platform/headless/requesters.h"
#include "platform/headless/screens.h"
#include "platform/headless/windows.h"
#include "tests/graphics/scripttable.h"
#include "tests/kernel/commandtest.h"

namespace qv {

struct nilarg {};

class Displays : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        PushStackValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(InitDisplayLibrary(vm), 0);
        ASSERT_EQ(InitBGPicLibrary(vm), 0);
        SetStackTop(vm, 0);
        SetPlatformOps(HeadlessPlatform.ops);
        InstallImageScaler();
        RecordWindowLog(true);
    }
    void TearDown() override {
        FreeDisplayLibrary(vm);
        SetPlatformOps(nullptr);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        SetHeadlessBorders(0, 0, 0, 0);
        SetHeadlessMonitors(nullptr, 0);
        ResetHeadlessScreens();
        ResetHeadlessPointers();
        ResetHeadlessRequesters();
        RecordWindowLog(false);
        CommandTest::TearDown();
    }

    void Push(double n) { PushNumber(vm, n); }
    void Push(nilarg) { PushNil(vm); }
    void Push(void *p) { PushLightUserData(vm, p); }
    void Push(const scripttable::value &v) { scripttable::Push(vm, v); }

    // The command by its global name: 0 (with the automatic id it returned in *made) or the error code.
    template <typename... A>
    int Call(const char *name, void **made, A... args) {
        return scripttable::CallCommand(
            vm, name, made, [this](auto a) { Push(a); }, args...);
    }

    // GetAttribute as the global "getattribute".
    void RegisterGetAttribute() {
        static constexpr commandinfo rows[] = {{"getattribute", GetAttribute}, {nullptr, nullptr}};
        PushStackValue(vm, VM_GLOBALS_INDEX);
        RegisterCommands(vm, nullptr, rows, 0);
        SetStackTop(vm, 0);
    }
    // GetAttribute (DISPLAY, id, attribute): its results as text, separated by blanks ("%g" for numbers,
    // "id" for an automatic id), or the error code.
    std::string AttributeText(double id, int attribute) {
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, "getattribute");
        GetTableValue(vm, -2);
        RemoveStackValue(vm, -2);
        PushNumber(vm, DISPLAY);
        PushNumber(vm, id);
        PushNumber(vm, attribute);
        const int top = GetStackTop(vm) - 4;
        int code = CallProtected(vm, 3, 3, 0);
        std::string text = std::to_string(code);
        if (!code) {
            text.clear();
            for (int i = top + 1; i <= top + 3; i++) {
                std::string one;
                if (GetValueType(vm, i) == VT_STRING) one = GetStringValue(vm, i);
                if (GetValueType(vm, i) == VT_LIGHTUSERDATA) one = "id";
                if (GetValueType(vm, i) == VT_NUMBER) {
                    char number[32];
                    std::snprintf(number, sizeof number, "%g", GetNumberValue(vm, i));
                    one = number;
                }
                if (!one.empty()) text += (text.empty() ? "" : " ") + one;
            }
        }
        SetStackTop(vm, 0);
        return text;
    }

    displayarrayinfo *Find(int32_t number) {
        qvidinfo id{number, nullptr};
        displayarrayinfo *d = nullptr;
        EXPECT_EQ(FindDisplay(&id, &d), 0);
        return d;
    }
};

// Display 1 of 64 x 48, open and current, with the input queue on.
class OneDisplay : public Displays {
  protected:
    void SetUp() override {
        Displays::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        ASSERT_EQ(Call("createdisplay", nullptr, 1.0, scripttable::T({{"width", 64}, {"height", 48}})), 0);
        ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
        d = Find(1);
    }
    void TearDown() override {
        Displays::TearDown();
        FreeEventQueue(vm);
    }
    displayarrayinfo *d = nullptr;
};

inline uint32_t Pixel(bitmapinfo *b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF;
}

}  // namespace qv
