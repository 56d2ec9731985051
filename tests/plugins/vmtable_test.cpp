// A library plug-in in C whose commands reach the virtual machine through its host table, called as a
// script calls them: arguments, results, buffers, userdata, and errors raised inside plug-in code, also
// through a script call back into it, unwinding without an exception crossing the plug-in's frames.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/debug.h"
#include "kernel/vm/do.h"
#include "kernel/vm/foreign.h"
#include "kernel/vm/host.h"
#include "plugins/loader.h"
#include "plugins/manager.h"
#include "system/system/library.h"
#include "tests/support/calltest.h"
#include "tests/support/loadasm.h"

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
    plugincommandfunc CommandFunction(const char *name) {
        PushCommand(name);
        plugincommandfunc function = GetNativeFunction(vm, -1);
        SetStackTop(vm, 0);
        return function;
    }
    const sysbaseinfo *sys = static_cast<const sysbaseinfo *>(PluginApiTable.subtables[QVP_SYSBASE]);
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

}  // namespace
}  // namespace qv

#ifdef __SANITIZE_ADDRESS__
// The address sanitizer's runtime (its header ships with another compiler only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace qv {
namespace {

// Heap bytes in use, as the address sanitizer counts them; 0 without it.
size_t AllocatedBytes() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

TEST_F(PluginVmTable, HookCallbacksRaiseThroughTheirOwnLandingPoint) {
    std::vector<value> results;
    ASSERT_EQ(Call("AddPump", {}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    void *pump = results[0].pointer;
    // The pump's error unwinds the host's event check (its hook run ends) and then fails the command.
    EXPECT_EQ(Call("CheckEvents", {}), 1234);
    // With no hook run left under way the removal frees the hook at once.
    const size_t before = AllocatedBytes();
    sys->RemoveHook(pump);
    if (before) {
        EXPECT_LT(AllocatedBytes(), before);
    }
}

// A pump hook added while the script runs takes part from the next line on, however recently the built-in
// pump ran: the loop ends with the hook's error before its first pass. No ticker runs here, so only adding
// the hook can raise the line hook's gate.
TEST_F(PluginVmTable, APumpHookAddedWhileTheScriptRunsRunsOnTheNextLine) {
    SetHook(vm, EventLineHook, HOOKMASK_LINE, 0);
    SetLineHookGate(vm, StartLineGate(), &LineHookDisabled);
    StopLineGate();
    LowerLineGate();
    std::string message;
    ASSERT_EQ(LoadAsm(vm, R"(
        .line 1
            GETGLOBAL 0 "addpump"
            CALL 0 1 2
            SETGLOBAL 0 "pump"
            LOADCONST 1 #0
        .line 2
        loop:   ADD 1 1 #1
            SETGLOBAL 1 "passes"
            LT 0 1 #1000000
            JMP done
            JMP loop
        done:   RETURN 1 2 0
        )",
                      &message),
              0)
        << message;
    EXPECT_EQ(CallProtected(vm, 0, 0, 0), 1234);
    SetStackTop(vm, 0);
    SetHook(vm, nullptr, 0, 0);
    SetLineHookGate(vm, nullptr, nullptr);
    PushString(vm, "passes");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
    PushString(vm, "pump");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    sys->RemoveHook(GetUserData(vm, -1));
    SetStackTop(vm, 0);
}

// Host services for the landing point test: Outer calls Raises as foreign code would.
bool OuterUnwound;
void RaisingService() {
    throw vmerror{ERR_WRONGUSAGE};
}
void OuterService() {
    struct marker {
        ~marker() { OuterUnwound = true; }
    } m;
    ForeignSlot<RaisingService>::Call();
}

TEST(ForeignLanding, ErrorsNeverJumpPastHostFramesOrToADeadLandingPoint) {
    // A host service's error under another service (no landing point of its own) unwinds the outer
    // service's frames before reaching the foreign code's landing point.
    OuterUnwound = false;
    EXPECT_EQ(RunForeignCode([](void *) { ForeignSlot<OuterService>::Call(); }, nullptr), ERR_WRONGUSAGE);
    EXPECT_TRUE(OuterUnwound);
    // A body that throws something else takes its landing point down with it: a later error outside
    // foreign code is thrown, not jumped into the dead frame.
    EXPECT_THROW(RunForeignCode([](void *) { throw std::runtime_error("host"); }, nullptr),
                 std::runtime_error);
    EXPECT_THROW(LeaveForeignCode(ERR_WRONGUSAGE), vmerror);
    EXPECT_EQ(CatchVmError([](void *) { throw std::runtime_error("host"); }, nullptr), ERR_INTERNAL);
}

TEST_F(PluginVmTable, AnErrorOfRequireTakenAsAValueLetsTheRunGoOn) {
    pluginnodeinfo *node = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadPluginFile((std::string(QV_TESTPLUGINS) + "/host/vmraise.qvp").c_str(), 0, &node), 0);
    testing::internal::GetCapturedStdout();
    // A script loading the plug-in at run time in the form that hands the error back as a value.
    Define("tryload", [](vmstateinfo *v) {
        PushNumber(v, ActivatePlugin(v, "vmraise", 0, 0, 0, 1, nullptr, nullptr));
        return 1;
    });
    std::vector<value> results;
    EXPECT_EQ(Call("tryload", {}, &results), 0);
    EXPECT_EQ(results, std::vector<value>{ERR_WRONGUSAGE});
}

// Script code that the activation runs may load the plug-in again: its RequirePlugin still runs once, and
// the second load is refused as a doublet instead of activating it anew (which recursed).
TEST_F(PluginVmTable, ALoadFromTheRequireEntryDoesNotRunItAgain) {
    static const std::string path = std::string(QV_TESTPLUGINS) + "/host/vmreenter.qvp";
    pluginnodeinfo *node = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadPluginFile(path.c_str(), 0, &node), 0);
    testing::internal::GetCapturedStdout();
    static int calls, nested;
    calls = 0, nested = -1;
    Define("onrequire", [](vmstateinfo *v) {
        if (++calls < 5) nested = LoadPluginByScript(v, path.c_str(), 0, 0, 0, nullptr);
        return 0;
    });
    Define("tryload", [](vmstateinfo *v) {
        PushNumber(v, LoadPluginByScript(v, path.c_str(), 0, 0, 0, nullptr));
        return 1;
    });
    std::vector<value> results;
    EXPECT_EQ(Call("tryload", {}, &results), 0);
    EXPECT_EQ(results, std::vector<value>{0});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nested, ERR_PLUGINDOUBLET);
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
    int raises = 0;              // errors the callback raises
    bool removeonerror = false;  // the error callback removes the hook
};

int HookCallback(void *, vmstateinfo *vm, plugincommandfunc, void *userdata) {
    auto *record = static_cast<hookrecord *>(userdata);
    record->calls++;
    const auto *table = static_cast<const vmbaseinfo *>(PluginApiTable.subtables[QVP_VMBASE]);
    for (int i = 0; i < record->raises; i++)
        table->RaisePluginError(vm, 1234);  // taken by the error callback: goes on
    table->PushString(vm, "hooked");
    return 1;
}

void HookErrorCallback(void *hook, vmstateinfo *, int code, void *userdata) {
    auto *record = static_cast<hookrecord *>(userdata);
    record->errors++;
    record->lastcode = code;
    if (record->removeonerror)
        static_cast<const sysbaseinfo *>(PluginApiTable.subtables[QVP_SYSBASE])->RemoveCommandHook(hook);
}

TEST_F(PluginVmTable, CommandHooksRunInPlaceOfTheirCommands) {
    plugincommandfunc repeat = CommandFunction("Repeat");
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
    record.raises = 1;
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

TEST_F(PluginVmTable, AnErrorCallbackMayRemoveItsOwnHook) {
    plugincommandfunc repeat = CommandFunction("Repeat");
    hookrecord record;
    record.raises = 2;
    record.removeonerror = true;
    // Another hook keeps errors offered to hooks after this one is gone.
    hookrecord otherrecord;
    void *other = sys->AddCommandHook(nullptr, nullptr, HookCallback, HookErrorCallback, &otherrecord);
    void *hook = sys->AddCommandHook(nullptr, nullptr, HookCallback, HookErrorCallback, &record);
    ASSERT_EQ(sys->AddCommandHookFunction(hook, repeat), 1);
    // The first error goes to the callback, which removes the hook; the second, no longer offered to the
    // removed hook, fails the command. The hook is freed once its callback ended (ASan, LSan).
    EXPECT_EQ(Call("Repeat", {"a", 2}), 1234);
    EXPECT_EQ(record.errors, 1);
    std::vector<value> results;
    ASSERT_EQ(Call("Repeat", {"a", 2}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"aa", 2}));
    EXPECT_EQ(otherrecord.errors, 0);
    sys->RemoveCommandHook(other);
}

}  // namespace
}  // namespace qv
