// A library plug-in in C whose commands reach the virtual machine through its host table, called as a
// script calls them: arguments, results, buffers, userdata, and errors raised inside plug-in code, also
// through a script call back into it, unwinding without an exception crossing the plug-in's frames.
#include <gtest/gtest.h>

#include <string>

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/host.h"
#include "plugins/loader.h"
#include "plugins/manager.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class PluginVmTable : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        pluginnodeinfo *node = nullptr;
        testing::internal::CaptureStdout();
        ASSERT_EQ(LoadPluginFile((std::string(QV_TESTPLUGINS) + "/host/vmlib.qvp").c_str(), 0, &node), 0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(RegisterPluginFeatures(vm, node), 0);
        Define("raising", [](vmstateinfo *v) { return RaiseError(v, ERR_WRONGUSAGE), 0; });
        // Calls the plug-in again with the value it got: Repeat(value, -), which refuses a table.
        Define("again", [](vmstateinfo *v) {
            PushString(v, "repeat");
            GetTableValue(v, VM_GLOBALS_INDEX);
            PushStackValue(v, 1);
            PushNumber(v, 2);
            CallFunction(v, 2, 2);
            return 2;
        });
    }
    void TearDown() override {
        // What the plug-in registered points into its library, which goes next.
        FreePluginEventTypes();
        FreeObjectTypes();
        FreePlugins();
        FreeCapabilityLists();
        CallTest::TearDown();
    }
    void Define(const char *name, commandfunc function) {
        PushString(vm, name);
        PushNativeClosure(vm, function, 0);
        SetTableValue(vm, VM_GLOBALS_INDEX);
    }
};

TEST_F(PluginVmTable, CommandsReadArgumentsAndPushResults) {
    std::vector<value> results;
    ASSERT_EQ(Call("Repeat", {"ab", 3}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"ababab", 6}));
    ASSERT_EQ(Call("Sum", {value::Table({{1, 2}, {"x", 5.5}, {7, -1}})}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{6.5}));

    ASSERT_EQ(CallKeep("NewCounter", {41}), 0);
    PushCommand("Bump");
    PushStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 1, 1, 0), 0);
    EXPECT_EQ(GetNumberValue(vm, -1), 42);
    SetStackTop(vm, 0);
    // A plug-in's command is a native function of its own.
    PushCommand("Repeat");
    EXPECT_TRUE(IsNativeFunction(vm, -1));
    SetStackTop(vm, 0);
}

TEST_F(PluginVmTable, ErrorsInPluginCodeReachTheScript) {
    const struct {
        const char *command;
        std::vector<value> args;
        int code;
    } cases[] = {
        {"Repeat", {value::Table({}), 1}, ERR_STREXPECTED},  // an argument reader
        {"Repeat", {"ab"}, ERR_NUMEXPECTED},
        {"Bump", {"not a counter"}, ERR_WRONGUSAGE},  // the plug-in's own raise
        {"Sum", {value::Table({{1, "x"}})}, ERR_NUMEXPECTED},
        {"Fail", {1234}, 1234},
        {"Apply", {value::Nil(), 1}, ERR_FUNCEXPECTED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, c.args), c.code);
        // The stack of the calling frame is usable afterwards.
        EXPECT_EQ(Call("Repeat", {"z", 2}), 0);
    }
}

TEST_F(PluginVmTable, ErrorsUnwindThroughScriptCallsAndBackIntoThePlugin) {
    // Plug-in -> native function that raises.
    PushCommand("Apply");
    PushCommand("raising");
    PushNumber(vm, 1);
    EXPECT_EQ(CallProtected(vm, 2, 1, 0), ERR_WRONGUSAGE);
    SetStackTop(vm, 0);
    // Plug-in -> native function -> the plug-in again, which refuses its argument.
    PushCommand("Apply");
    PushCommand("again");
    PushNewTable(vm);
    EXPECT_EQ(CallProtected(vm, 2, 1, 0), ERR_STREXPECTED);
    SetStackTop(vm, 0);
    // The same nesting succeeds with a good argument.
    PushCommand("Apply");
    PushCommand("again");
    PushString(vm, "ok");
    ASSERT_EQ(CallProtected(vm, 2, 1, 0), 0);
    EXPECT_STREQ(GetStringValue(vm, -1), "okok");
    SetStackTop(vm, 0);
}

TEST_F(PluginVmTable, EventAndAttributeCallbacksRaiseThroughTheirLandingPoint) {
    plugineventtypeinfo *type = FindPluginEventTypeRecord("VmlibEvent");
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->callbacks.fill, nullptr);
    // The event library calls the filler with the message table on the stack; its error unwinds the call.
    Define("fill", [](vmstateinfo *v) {
        plugineventtypeinfo *t = FindPluginEventTypeRecord("VmlibEvent");
        PushNewTable(v);
        t->callbacks.fill(v, t->number, nullptr);
        return 0;
    });
    EXPECT_EQ(Call("fill", {}), ERR_WRONGUSAGE);
    // The same for an object type's attribute callback.
    Define("attribute", [](vmstateinfo *v) {
        int type = 0;
        for (int t = FIRST_PLUGIN_OBJECT_TYPE; t < FIRST_PLUGIN_OBJECT_TYPE + 8 && !type; t++)
            if (GetObjectTypeName(t) && std::string(GetObjectTypeName(t)) == "vmlibobject") type = t;
        return type ? GetObjectTypeAttr(v, type, 1, nullptr) : ERR_INTERNAL;
    });
    EXPECT_EQ(Call("attribute", {}), ERR_WRONGUSAGE);
}

TEST_F(PluginVmTable, TheScriptsErrorHandlerTakesErrorsOfTheCommandItself) {
    static int handled = 0;
    handled = 0;
    VmHost.callerrorhandler = [](vmstateinfo *, int code) {
        handled = code;
        return 0;
    };
    PushCommand("Repeat");  // any value serves as the installed handler
    ErrorHandlerRef = CreateReference(vm, VM_REGISTRY_INDEX);
    // An argument error of the command: handled, and the command gives nothing.
    std::vector<value> results;
    EXPECT_EQ(Call("Repeat", {value::Table({}), 1}, &results), 0);
    EXPECT_EQ(handled, ERR_STREXPECTED);
    EXPECT_TRUE(results.empty());
    // An error of a function the command called unwinds to the protected call all the same.
    handled = 0;
    PushCommand("Apply");
    PushCommand("raising");
    PushNumber(vm, 1);
    EXPECT_EQ(CallProtected(vm, 2, 1, 0), ERR_WRONGUSAGE);
    SetStackTop(vm, 0);
    EXPECT_EQ(Call("Repeat", {"b", 2}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"bb", 2}));
    ReleaseReference(vm, VM_REGISTRY_INDEX, ErrorHandlerRef);
    ErrorHandlerRef = -1;
    VmHost.callerrorhandler = nullptr;
}

// What the hook callbacks of the next test saw.
struct hookrecord {
    int calls = 0;
    int errors = 0;
    int lastcode = 0;
    bool raise = false;
};

int HookCallback(void *, vmstateinfo *vm, plugincommandfunc, void *userdata) {
    auto *record = static_cast<hookrecord *>(userdata);
    record->calls++;
    const auto *table = static_cast<const vmbaseinfo *>(PluginApiTable.subtables[QVP_VMBASE]);
    if (record->raise) table->RaisePluginError(vm, 1234);  // taken by the error callback: goes on
    table->PushString(vm, "hooked");
    return 1;
}

void HookErrorCallback(void *, vmstateinfo *, int code, void *userdata) {
    auto *record = static_cast<hookrecord *>(userdata);
    record->errors++;
    record->lastcode = code;
}

TEST_F(PluginVmTable, CommandHooksRunInPlaceOfTheirCommands) {
    const auto *sys = static_cast<const sysbaseinfo *>(PluginApiTable.subtables[QVP_SYSBASE]);
    PushCommand("Repeat");
    plugincommandfunc repeat = GetNativeFunction(vm, -1);
    SetStackTop(vm, 0);
    hookrecord record;
    void *hook = sys->AddCommandHook(nullptr, nullptr, HookCallback, nullptr, &record);
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(sys->AddCommandHookFunction(hook, repeat), 1);
    EXPECT_NE(VmHost.runcommandhook, nullptr);
    const std::vector<value> hooked = {"hooked"}, repeated = {"aa", 2};
    std::vector<value> results;
    ASSERT_EQ(Call("Repeat", {"a", 2}, &results), 0);
    EXPECT_EQ(results, hooked);
    ASSERT_EQ(Call("Sum", {value::Table({{0, 1}})}, &results), 0);  // not listed
    EXPECT_EQ(results, std::vector<value>{1});
    sys->SetCommandHookDisabled(hook, 1);
    ASSERT_EQ(Call("Repeat", {"a", 2}, &results), 0);
    EXPECT_EQ(results, repeated);
    sys->SetCommandHookDisabled(hook, 0);
    ASSERT_EQ(Call("Repeat", {"a", 2}, &results), 0);
    EXPECT_EQ(results, hooked);
    EXPECT_EQ(record.calls, 2);

    // An error raised while the callback runs: without an error callback it fails the command, with one
    // it goes there and the callback goes on.
    record.raise = true;
    EXPECT_EQ(Call("Repeat", {"a", 2}, &results), 1234);
    sys->SetCommandHookErrorHandler(hook, HookErrorCallback);
    EXPECT_EQ(sys->GetCommandHookErrorHandler(hook), HookErrorCallback);
    ASSERT_EQ(Call("Repeat", {"a", 2}, &results), 0);
    EXPECT_EQ(results, hooked);
    EXPECT_EQ(record.errors, 1);
    EXPECT_EQ(record.lastcode, 1234);
    // Outside a hook's callback errors are not offered to it.
    EXPECT_EQ(Call("Fail", {77}), 77);
    EXPECT_EQ(record.errors, 1);

    sys->RemoveCommandHook(hook);
    EXPECT_EQ(VmHost.runcommandhook, nullptr);
    EXPECT_EQ(VmHost.commandhookerror, nullptr);
    ASSERT_EQ(Call("Repeat", {"a", 2}, &results), 0);
    EXPECT_EQ(results, repeated);
}

}  // namespace
}  // namespace qv
