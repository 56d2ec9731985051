/*
 * Exercises the process-wide runtime state and the helpers through which native code and the VM
 * meet. Tag lists set or read core switches first, and tags the core does not know go to
 * registered callbacks in order of registration. Further tests call script-visible functions from
 * native code, read number-or-percent arguments, fetch records from the registry and compare the
 * clock with the system's date command. The switches and the text in Seen are globals shared
 * between tests, so the tag fixture resets the switches after each test. The last test fills the
 * core's registries and checks that freeing the core empties them.
 */
#include "kernel/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "kernel/applet.h"
#include "kernel/command.h"
#include "kernel/errors.h"
#include "kernel/eventqueue.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "system/os/fileinfo.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

// These tests pass a null VM throughout, since switches and callbacks live outside any VM state.
class RuntimeTags : public ::testing::Test {
  protected:
    void TearDown() override {
        // Drops the setters and getters a test has added. The switches are plain globals, so they
        // are put back by hand to their values at rest, with RaiseErrors at 1.
        FreeRuntimeCore(nullptr);
        QuietMode = 0;
        StartupPhase = 0;
        LineInformation = 0;
        CallbackNesting = 0;
        RaiseErrors = 1;
    }
};

// Library callbacks: the first answers tag 40 (and records what it saw), the second 40 and 41.
std::string Seen;
// Returning nonzero claims the tag and ends the search. For 41 and 42 this returns 0, so they
// travel on to SecondSetter.
int FirstSetter(vmstateinfo *, int tag, int value) {
    Seen += "first" + std::to_string(tag) + "=" + std::to_string(value) + " ";
    return tag == 40;
}
int SecondSetter(vmstateinfo *, int tag, int value) {
    Seen += "second" + std::to_string(tag) + "=" + std::to_string(value) + " ";
    return tag == 40 || tag == 41;
}
// For a tag it does not know, the getter returns 0 and leaves the output alone, so the next getter
// can still answer.
int FirstGetter(vmstateinfo *, int tag, int *out) {
    if (tag != 40) return 0;
    *out = 400;
    return 1;
}
// Would answer tag 40 with 4001, while FirstGetter answers 400, so the value read shows which of
// them was asked first.
int SecondGetter(vmstateinfo *, int tag, int *out) {
    if (tag != 40 && tag != 41) return 0;
    *out = tag * 100 + 1;
    return 1;
}

// A list holds pairs of tag and value and ends with tag 0. The result counts the tags that were
// handled.
TEST_F(RuntimeTags, CoreSwitches) {
    EXPECT_EQ(SetRuntimeTags(nullptr, RTAG_QUIET, 1, RTAG_STARTUPPHASE, 1, RTAG_RAISEERRORS, 0, RTAG_LINEINFO,
                             1, 0),
              4);
    EXPECT_TRUE(IsQuiet());
    EXPECT_EQ(StartupPhase, 1);
    EXPECT_EQ(RaiseErrors, 0);
    EXPECT_EQ(LineInformation, 1);
    // Starts at -1, a value none of the switches takes here, so an output that was not written
    // stands out.
    int quiet = -1, phase = -1, raise = -1, line = -1;
    // Four tags are asked for but 3 are answered: the line-information switch can be set and not
    // read back.
    EXPECT_EQ(GetRuntimeTags(nullptr, RTAG_QUIET, &quiet, RTAG_STARTUPPHASE, &phase, RTAG_RAISEERRORS, &raise,
                             RTAG_LINEINFO, &line, 0),
              3);
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(phase, 1);
    EXPECT_EQ(raise, 0);
    EXPECT_EQ(line, -1);  // settable only
}

// The value only gives the direction: nonzero adds one level, zero removes one. Hence 1 and 7 make
// two levels, and one 0 leaves 1.
TEST_F(RuntimeTags, CallbackNestingCountsUpAndDown) {
    SetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, 1, 0);
    SetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, 7, 0);
    SetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, 0, 0);
    int nesting = -1;
    EXPECT_EQ(GetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, &nesting, 0), 1);
    EXPECT_EQ(nesting, 1);
    EXPECT_EQ(CallbackNesting, 1);
    // An end without a beginning must not leave error handlers blocked for good.
    SetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, 0, RTAG_CALLBACKNESTING, 0, 0);
    // From one level, the first 0 leads to 0 and the second must stay there.
    EXPECT_EQ(CallbackNesting, 0);
    // Had the counter dropped to -1, this beginning would only bring it back to 0.
    SetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, 1, 0);
    EXPECT_EQ(CallbackNesting, 1);
}

// Without callbacks an unknown tag is not counted and its output stays as it was.
TEST_F(RuntimeTags, OtherTagsGoToTheCallbacksInOrder) {
    int out = -5;
    EXPECT_EQ(GetRuntimeTags(nullptr, 40, &out, 0), 0);
    EXPECT_EQ(out, -5);
    EXPECT_EQ(SetRuntimeTags(nullptr, 40, 1, 0), 0);

    ASSERT_EQ(AddRuntimeTagSetter(FirstSetter), 0);
    ASSERT_EQ(AddRuntimeTagSetter(SecondSetter), 0);
    ASSERT_EQ(AddRuntimeTagGetter(FirstGetter), 0);
    ASSERT_EQ(AddRuntimeTagGetter(SecondGetter), 0);
    Seen.clear();
    // Tag 40 goes to the first setter, 41 to the second and the quiet switch to the core. Nobody
    // claims 42, so the count is 3.
    EXPECT_EQ(SetRuntimeTags(nullptr, 40, 1, 41, 2, 42, 3, RTAG_QUIET, 1, 0), 3);
    // The second setter never sees 40, since the first claimed it, and the quiet switch does not
    // reach the callbacks at all.
    EXPECT_EQ(Seen, "first40=1 first41=2 second41=2 first42=3 second42=3 ");
    int a = 0, b = 0, c = -5, quiet = 0;
    // Again 3 of 4: 42 finds no getter, and c keeps its -5.
    EXPECT_EQ(GetRuntimeTags(nullptr, 40, &a, 41, &b, 42, &c, RTAG_QUIET, &quiet, 0), 3);
    EXPECT_EQ(a, 400);
    EXPECT_EQ(b, 4101);
    EXPECT_EQ(c, -5);
    EXPECT_EQ(quiet, 1);
}

// These tests need a running VM, which CommandTest supplies along with InCommand.
class RuntimeVm : public CommandTest {};

// A command that shows its arguments: their types and values as text, pushed as its one result.
int ShowArguments(vmstateinfo *vm) {
    // Every argument adds one word followed by a blank, so a single text comparison checks count,
    // order, type and value.
    std::string out;
    for (int i = 1; i <= GetStackTop(vm); i++) {
        switch (GetValueType(vm, i)) {
            case VT_NIL:
                out += "nil ";
                break;
            case VT_NUMBER: {
                char number[32];
                // Seventeen significant digits are enough to tell any two doubles apart, and whole
                // numbers still print without a fraction.
                std::snprintf(number, sizeof number, "%.17g ", GetNumberValue(vm, i));
                out += number;
                break;
            }
            case VT_STRING:
                out += std::string("'") + GetStringValue(vm, i) + "' ";
                break;
            case VT_LIGHTUSERDATA:
                // The address of Seen serves as the one pointer the tests recognise; any other
                // prints as "@?".
                out += GetUserData(vm, i) == &Seen ? "@Seen " : "@? ";
                break;
            default:
                out += "? ";
                break;
        }
    }
    PushString(vm, out.c_str());
    return 1;
}

int FailWithUsage(vmstateinfo *) {
    return ERR_WRONGUSAGE;
}

// The name is stored as given, so callers here pass it in lower case, the form CallGlobalFunction
// looks for.
void SetGlobal(vmstateinfo *vm, const char *name, commandfunc function) {
    PushString(vm, name);
    PushNativeClosure(vm, function, 0);
    SetTableValue(vm, VM_GLOBALS_INDEX);
}

TEST_F(RuntimeVm, CallGlobalFunctionPushesEveryKind) {
    std::string shown;
    ASSERT_EQ(InCommand([&] {
                  SetGlobal(vm, "createbutton", ShowArguments);
                  // The three ID cases: a nonzero number is passed as that number, a zero number
                  // passes the pointer instead, and a null record becomes nil.
                  qvidinfo numbered = {12, nullptr}, automatic = {0, &Seen};
                  const qvidinfo *none = nullptr;
                  // A typed variable makes the null travel through the variable arguments as a
                  // character pointer.
                  const char *nostring = nullptr;
                  int base = GetStackTop(vm);
                  // The numbers after the name are the results wanted and the argument count.
                  // CALLARG_NIL takes no value after it, the other kinds take one. 4000000000 does
                  // not fit a signed 32-bit int and would show as -294967296 if read as one.
                  EXPECT_EQ(CallGlobalFunction(vm, "CreateButton", 1, 9, CALLARG_INT, -3, CALLARG_UINT,
                                               4000000000u, CALLARG_STRING, "text", CALLARG_STRING, nostring,
                                               CALLARG_NIL, CALLARG_POINTER, static_cast<void *>(&Seen), CALLARG_ID, &numbered,
                                               CALLARG_ID, &automatic, CALLARG_ID, none),
                            0);
                  // Function and arguments are used up by the call, and just the one requested
                  // result stays.
                  EXPECT_EQ(GetStackTop(vm), base + 1);
                  shown = GetStringValue(vm, -1);
              }),
              0);
    EXPECT_EQ(shown, "-3 4000000000 'text' nil nil @Seen 12 @Seen nil ");
}

TEST_F(RuntimeVm, CallGlobalFunctionReturnsACommandsErrorCode) {
    int result = -1;
    ASSERT_EQ(InCommand([&] {
                  SetGlobal(vm, "freebrush", FailWithUsage);
                  // The command's code comes back as the result and is not raised, so the body
                  // runs on and InCommand reports 0.
                  result = CallGlobalFunction(vm, "FreeBrush", 0, 1, CALLARG_INT, 1);
              }),
              0);
    EXPECT_EQ(result, ERR_WRONGUSAGE);
    // Without a VM there is nothing to call, and that counts as success.
    EXPECT_EQ(CallGlobalFunction(nullptr, "FreeBrush", 0, 0), 0);
}

TEST_F(RuntimeVm, CallGlobalFunctionRefusesBadArgumentLists) {
    ASSERT_EQ(InCommand([&] {
                  SetGlobal(vm, "show", ShowArguments);
                  int base = GetStackTop(vm);
                  // The bad kind comes second, when the function and the first argument may
                  // already be on the stack. They have to be removed again, as the check against
                  // base shows.
                  EXPECT_EQ(CallGlobalFunction(vm, "show", 0, 2, CALLARG_INT, 1, 99, 0), ERR_WRONGUSAGE);
                  EXPECT_EQ(CallGlobalFunction(vm, "show", 0, -1), ERR_WRONGUSAGE);
                  // None of the announced arguments is really passed, so the count must be refused
                  // before the first one is read.
                  EXPECT_EQ(CallGlobalFunction(vm, "show", 0, VM_FRAME_LIMIT * 4), ERR_STACK);
                  EXPECT_EQ(GetStackTop(vm), base);
              }),
              0);
}

TEST_F(RuntimeVm, ErrorsOfTheCalledFunctionReachTheProtectedCall) {
    // No global of that name: calling nil raises in the VM, past CallGlobalFunction.
    bool returned = false;
    // The error unwinds to the protected call inside InCommand, so the statement after the call is
    // skipped and returned stays false.
    EXPECT_NE(InCommand([&] {
                  CallGlobalFunction(vm, "NoSuchCommand", 0, 0);
                  returned = true;
              }),
              0);
    EXPECT_FALSE(returned);
}

TEST_F(RuntimeVm, NumberOrPercentArguments) {
    // With a nonzero reference a percentage is taken of it: 50% of 640 is 320. With reference 0
    // the bare share 0.5 comes back and fraction is set to 1.
    struct row {
        const char *text;  // NULL: the number below; "<nil>", "<table>": those values
        double number;
        int reference, allowover100;
        double result;
        int fraction, error;
    };
    // Percentages above 100 need allowover100, as in 150% of 640 = 960, and negative ones fail
    // even then, though a plain -5 passes. Text after a number is ignored, but text without a
    // finite decimal number in front is an error.
    const row rows[] = {
        {nullptr, 12.5, 640, 0, 12.5, 0, 0},
        {"<nil>", 0, 640, 0, 0, 0, 0},
        {"50%", 0, 640, 0, 320, 0, 0},
        {"50%", 0, 0, 0, 0.5, 1, 0},
        {"  +12.5%", 0, 200, 0, 25, 0, 0},
        {"0%", 0, 0, 0, 0, 1, 0},
        {"100%", 0, 10, 0, 10, 0, 0},
        {"150%", 0, 640, 0, 0, 0, ERR_PERCENTFORMAT},
        {"150%", 0, 640, 1, 960, 0, 0},
        {"-5%", 0, 640, 1, 0, 0, ERR_PERCENTFORMAT},
        {"-5", 0, 640, 0, -5, 0, 0},
        {"42px", 0, 640, 0, 42, 0, 0},
        {"1e2%", 0, 3, 0, 3, 0, 0},
        {".5 %", 0, 0, 0, 0.5, 0, 0},  // '%' must follow the number at once
        {"abc", 0, 640, 0, 0, 0, ERR_PERCENTFORMAT},
        {"", 0, 640, 0, 0, 0, ERR_PERCENTFORMAT},
        {"%50", 0, 640, 0, 0, 0, ERR_PERCENTFORMAT},
        {"0x10%", 0, 640, 0, 0, 0, 0},  // decimal only: the number "0", then text
        {"nan%", 0, 640, 0, 0, 0, ERR_PERCENTFORMAT},
        {"inf", 0, 640, 0, 0, 0, ERR_PERCENTFORMAT},
        {"1e999%", 0, 640, 1, 0, 0, ERR_PERCENTFORMAT},
        {"<table>", 0, 640, 0, 0, 0, ERR_STRORNUM},
    };
    for (const row &r : rows) {
        std::string label = r.text ? r.text : std::to_string(r.number);
        double result = -1;
        int fraction = -1;
        // Cleared for each row, so that the argument number checked below cannot be left over from
        // an earlier row.
        SetErrorNumber(0);
        int error = InCommand([&] {
            PushNumber(vm, 1);  // the value is argument 2
            // Turns the row's text into the argument: a number, nil, a table or the string itself.
            if (!r.text)
                PushNumber(vm, r.number);
            else if (std::string(r.text) == "<nil>")
                PushNil(vm);
            else if (std::string(r.text) == "<table>")
                PushNewTable(vm);
            else
                PushString(vm, r.text);
            result = GetNumberOrPercentArg(vm, 2, r.reference, r.allowover100, &fraction);
        });
        EXPECT_EQ(error, r.error) << label;
        if (error) {
            // An error must name the position of the faulty argument, which is 2 because of the
            // number pushed first.
            EXPECT_EQ(GetErrorNumber(), 2) << label;
            // After an error the assignment to result never happened, so there is no value to
            // compare.
            continue;
        }
        EXPECT_DOUBLE_EQ(result, r.result) << label;
        EXPECT_EQ(fraction, r.fraction) << label;
    }
}

TEST_F(RuntimeVm, RecordsInTheRegistry) {
    static appletinfo main;
    // A null VM stands for the main state, whose applet comes from this global. It is cleared
    // again at once, so the VM half below cannot be answered from it.
    CurrentApplet = &main;
    EXPECT_EQ(GetApplet(nullptr), &main);  // the main state's
    CurrentApplet = nullptr;
    int clargs = 0, applet = 0;
    ASSERT_EQ(InCommand([&] {
                  EXPECT_EQ(GetCLArgs(vm), nullptr);
                  PushString(vm, "clargs");
                  // The plain ints only lend their addresses. The casts below compare pointers and
                  // never read a record through them.
                  PushLightUserData(vm, &clargs);
                  SetTableValueRaw(vm, VM_REGISTRY_INDEX);
                  PushString(vm, "applet");
                  PushLightUserData(vm, &applet);
                  SetTableValueRaw(vm, VM_REGISTRY_INDEX);
                  EXPECT_EQ(GetCLArgs(vm), reinterpret_cast<clargsinfo *>(&clargs));
                  EXPECT_EQ(GetApplet(vm), reinterpret_cast<appletinfo *>(&applet));
              }),
              0);
}

// The local date as the date command prints it: an independent reading of the clock and time zone.
std::string DateCommand() {
    // Stays empty if the command cannot be started or prints nothing, and then the comparison
    // fails.
    std::string out;
    if (FILE *pipe = popen("date '+%S %M %H %d %m %Y'", "r")) {
        char line[64];
        if (std::fgets(line, sizeof line, pipe)) out = line;
        pclose(pipe);
    }
    return out;
}

// Follows the field order of the date command's format, including the line break that fgets keeps.
// Months count from 0 here, so January prints as 01.
std::string DateText(const datetimeinfo &d) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d %02d %02d %02d %02d %d\n", d.seconds, d.minutes, d.hours, d.day,
                  d.month + 1, d.year);
    return text;
}

TEST(RuntimeDates, CurrentDateIsTheLocalDate) {
    // A second may tick between the two readings: one of a few tries sees both in the same second.
    bool same = false;
    std::string ours, theirs;
    for (int attempt = 0; attempt < 5 && !same; attempt++) {
        datetimeinfo now;
        GetCurrentDate(&now);
        ours = DateText(now);
        theirs = DateCommand();
        same = ours == theirs;
    }
    EXPECT_TRUE(same) << ours << " vs " << theirs;
}

TEST(RuntimeCore, FreeRuntimeCoreEmptiesEveryRegistry) {
    ASSERT_EQ(InitRuntimeCore(), 0);
    datetimeinfo start{}, again{};
    // The start date is a stored moment and not a fresh reading, so asking twice gives the same
    // text.
    GetRuntimeStartDate(&start);
    GetRuntimeStartDate(&again);
    EXPECT_EQ(DateText(start), DateText(again));

    void *list = nullptr;
    int type = 0;
    static const commandinfo rows[] = {{"Thing", nullptr}, {nullptr, nullptr}};
    ASSERT_EQ(RegisterObjectType(&list, "thing", nullptr, &type, 0), 0);
    ASSERT_EQ(RegisterCommandTable(rows, "thing"), 0);
    ASSERT_EQ(RegisterErrorCode("thing failed"), ERR_FIRSTREGISTERED);
    ASSERT_EQ(AddRuntimeTagSetter(FirstSetter), 0);
    // The plus sign turns the lambda into a plain function pointer, which the cast to a void
    // pointer needs.
    ASSERT_NE(
        AddHook(HOOK_TYPE2, reinterpret_cast<void *>(+[](int, void *) { Seen += "hook "; }), nullptr, 0),
        nullptr);
    ASSERT_EQ(AppendPluginNode(GetLoaderList(PLUGINCAPS_IMAGE), nullptr), 0);
    // While the queue is running, posting reports 1; after the core is freed the same call reports
    // 0.
    EXPECT_EQ(PostEvent(nullptr, 1, 0, 0, 0, nullptr), 1);

    FreeRuntimeCore(nullptr);
    // Emptied so that a tag setter or hook that survived the freeing would leave its trace in the
    // checks below.
    Seen.clear();
    EXPECT_EQ(CountObjectTypes(), 0);
    EXPECT_EQ(FindCommandName("thing"), nullptr);
    // Getting the first code again shows that the numbering started over along with the texts.
    EXPECT_EQ(RegisterErrorCode("again"), ERR_FIRSTREGISTERED);
    EXPECT_EQ(SetRuntimeTags(nullptr, 40, 1, 0), 0);
    EXPECT_EQ(RunHooks(nullptr, HOOK_TYPE2, nullptr, 0), 0);
    EXPECT_EQ(Seen, "");
    EXPECT_EQ(*GetLoaderList(PLUGINCAPS_IMAGE), nullptr);
    EXPECT_EQ(PostEvent(nullptr, 1, 0, 0, 0, nullptr), 0);  // the queue is off
    // The text "again" was registered after the core was freed, so it needs a release of its own.
    FreeErrorTexts();
}

}  // namespace
}  // namespace qv
