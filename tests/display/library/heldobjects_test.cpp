// Script code that a display command runs while it works (its options' __index functions, the backfill
// steps it calls by name) cannot close, free or rebuild the display under it: such calls are refused with
// ERR_WRONGUSAGE, the refusal ends that code and the command with it, and the display stays usable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/displayrecords.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/vm/do.h"
#include "platform/headless/screens.h"
#include "tests/display/library/displayfixture.h"
#include "tests/display/scriptcode.h"

namespace qv {
namespace {

using scriptcode::Invoke;
using scripttable::L;
using scripttable::T;

// Display 1 of 64 x 48 open and current on a monitor of 320 x 200, display 2 made but closed.
class HeldDisplays : public OneDisplay {
  protected:
    void SetUp() override {
        static const monitornodeinfo monitor = {nullptr, 0, 0, 320, 200};
        SetHeadlessMonitors(&monitor, 1);
        OneDisplay::SetUp();
    }
    void TearDown() override {
        OneDisplay::TearDown();
        scriptcode::Forget();
        TerminatePending = 0;  // set by the errors the script code raised
    }

    // The global command with numbers, then the trap table running f (at key, when given) as its last
    // argument, with the number fields raw.
    int CallWithTrap(const char *name, std::initializer_list<double> numbers, scriptcode::body f,
                     const char *key = nullptr,
                     std::initializer_list<std::pair<const char *, double>> raw = {}) {
        scriptcode::PushGlobal(vm, name);
        for (double n : numbers)
            PushNumber(vm, n);
        scriptcode::PushTrap(vm, std::move(f), key);
        for (const auto &[field, number] : raw) {
            PushString(vm, field);
            PushNumber(vm, number);
            SetTableValueRaw(vm, -3);
        }
        int code = CallProtected(vm, int(numbers.size()) + 1, 0, 0);
        SetStackTop(vm, 0);
        return code;
    }

    // Replaces the global command name by a function that first runs before (whose error code, when it
    // returns one, it raises) and then calls the original with its own arguments and extra more.
    void ReplaceGlobal(const char *name, scriptcode::body before, int extra = 0) {
        const std::string original = std::string("original") + name;
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, original.c_str());
        PushString(vm, name);
        GetTableValue(vm, -3);
        SetTableValueRaw(vm, -3);
        SetStackTop(vm, 0);
        scriptcode::SetGlobal(vm, name, [original, before, extra](vmstateinfo *v) {
            if (int code = before(v)) return code;
            const int n = GetStackTop(v);
            scriptcode::PushGlobal(v, original.c_str());
            for (int i = 1; i <= n; i++)
                PushStackValue(v, i);
            for (int i = 0; i < extra; i++)
                PushNumber(v, 0);
            if (int code = CallFunction(v, n + extra, 1)) return code;
            return 1;
        });
    }
    void RestoreGlobal(const char *name) {
        const std::string original = std::string("original") + name;
        PushStackValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, name);
        PushString(vm, original.c_str());
        GetTableValue(vm, -3);
        SetTableValueRaw(vm, -3);
        SetStackTop(vm, 0);
    }

    static int32_t CountDisplays() {
        int32_t n = 0;
        for (const displayarrayinfo *o = DisplayList; o; o = o->next)
            n++;
        return n;
    }
};

// SetDisplayAttributes reads its table into a copy of the display that replaces the record at the end:
// what the table's __index runs on the current display is refused, and the display takes new attributes
// afterwards.
TEST_F(HeldDisplays, SetDisplayAttributesRefusesChangesItsOptionsMakeToTheDisplay) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"width", 32}, {"height", 32}})), 0);
    struct caseinfo {
        const char *what;
        scriptcode::body free;
    } cases[] = {
        {"CloseDisplay(1)", [](vmstateinfo *v) { return Invoke(v, "closedisplay", {1}); }},
        {"SetDisplayAttributes re-entered",
         [](vmstateinfo *v) {
             return Invoke(v, "setdisplayattributes", {T({{"width", 200}, {"height", 100}})});
         }},
        {"ChangeDisplaySize",
         [](vmstateinfo *v) {
             return Invoke(v, "changedisplaysize", {200, 100});
         }},
    };
    for (const caseinfo &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CallWithTrap("setdisplayattributes", {}, c.free), ERR_WRONGUSAGE);
        EXPECT_EQ(CountObjectHolds(), 0);
        ASSERT_EQ(Call("selectdisplay", nullptr, 1.0), 0);
        ASSERT_EQ(Find(1), d);
        EXPECT_EQ(d->state, DISPSTATE_OPEN);
        ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"width", 200}, {"height", 100}})), 0);
        EXPECT_EQ(d->shownbgpic->basewidth, 200);
        EXPECT_EQ(d->windowwidth, 200);
        ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"width", 64}, {"height", 48}})), 0);
    }
}

// SetDisplayAttributes merges what its table changed into the record word by word: every byte of a new
// record is the display's own, none of it the unset padding of the id the caller made it with.
TEST_F(HeldDisplays, ANewDisplayKeepsNoPaddingOfItsCallersId) {
    qvidinfo id, expected;
    std::memset(&id, 0xA5, sizeof id);
    std::memset(&expected, 0, sizeof expected);
    id.number = expected.number = 3;
    id.handle = expected.handle = nullptr;
    displayarrayinfo *made = nullptr;
    ASSERT_EQ(CreateDisplayRecord(vm, &id, 0, &made), 0);
    EXPECT_EQ(std::memcmp(&made->header.id, &expected, sizeof expected), 0);
    EXPECT_EQ(DeleteDisplay(vm, &expected, 1), 0);
}

// The commands on the current display that read an options table keep the display while they read it:
// script code there that makes another display current cannot free it.
TEST_F(HeldDisplays, CommandsOnTheCurrentDisplayKeepItWhileTheirOptionsRun) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"width", 32}, {"height", 32}})), 0);
    const struct {
        const char *command;
        std::initializer_list<double> numbers;
    } cases[] = {
        {"setdisplayattributes", {}},
        {"changedisplaysize", {100, 80}},
        {"changedisplaymode", {DISPMODE_FULLSCREEN, 320, 200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        static int inner;
        inner = -1;
        EXPECT_EQ(CallWithTrap(c.command, c.numbers,
                               [](vmstateinfo *v) {
                                   if ((inner = Invoke(v, "selectdisplay", {2}))) return inner;
                                   return inner = Invoke(v, "freedisplay", {1});
                               }),
                  ERR_WRONGUSAGE);
        EXPECT_EQ(inner, ERR_WRONGUSAGE);
        ASSERT_EQ(Call("selectdisplay", nullptr, 1.0), 0);
        ASSERT_EQ(Find(1), d);
        EXPECT_EQ(d->state, DISPSTATE_OPEN);
        EXPECT_EQ(d->shownbgpic->basewidth, 64);
    }
}

TEST_F(HeldDisplays, OpenDisplayRefusesFreeingTheDisplayItOpens) {
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"width", 64}, {"height", 64}})), 0);
    EXPECT_EQ(CallWithTrap("opendisplay", {2}, [](vmstateinfo *v) { return Invoke(v, "freedisplay", {2}); }),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Find(2)->state, DISPSTATE_CLOSED);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    EXPECT_EQ(Find(2)->state, DISPSTATE_OPEN);
    EXPECT_EQ(Find(2)->windowwidth, 64);
}

// OpenDisplay makes a full-screen display's backfill through the global commands, which a script may have
// replaced by functions that free the display being opened; closing frees the backfill the same way.
TEST_F(HeldDisplays, BackfillStepsCannotFreeTheDisplayTheyOpenOrClose) {
    const auto options = T({{"width", 100},
                            {"height", 80},
                            {"mode", "fullscreen"},
                            {"backfill", T({{"type", "color"}, {"color", 0xff0000}})}});
    const int32_t before = CountDisplays();
    struct caseinfo {
        const char *global;
        bool ignore;     // the replacement goes on after the refusal, into a call with too many arguments
        int32_t result;  // OpenDisplay's
    } cases[] = {
        {"createbgpic", false, ERR_WRONGUSAGE},
        {"createdisplay", false, ERR_WRONGUSAGE},
        {"createbgpic", true, ERR_TOOMANYARGS},
        {"createdisplay", true, ERR_TOOMANYARGS},
    };
    for (const caseinfo &c : cases) {
        SCOPED_TRACE(std::string(c.global) + (c.ignore ? ", going on" : ""));
        ASSERT_EQ(Call("createdisplay", nullptr, 2.0, options), 0);
        int refused = 0;
        ReplaceGlobal(
            c.global,
            [&refused, &c](vmstateinfo *v) {
                refused = Invoke(v, "freedisplay", {2});
                return c.ignore ? 0 : refused;
            },
            c.ignore ? 9 : 0);
        EXPECT_EQ(Call("opendisplay", nullptr, 2.0), c.result);
        RestoreGlobal(c.global);
        EXPECT_EQ(refused, ERR_WRONGUSAGE);
        EXPECT_EQ(CountObjectHolds(), 0);
        EXPECT_EQ(CountDisplays(), before + 1);  // display 2, without a backfill display
        EXPECT_EQ(Find(2)->state, DISPSTATE_CLOSED);
        ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
        EXPECT_EQ(CountDisplays(), before + 2);
        ASSERT_EQ(Call("closedisplay", nullptr, 2.0), 0);
        ASSERT_EQ(Call("selectdisplay", nullptr, 1.0), 0);
        ASSERT_EQ(Call("freedisplay", nullptr, 2.0), 0);
    }
    // Closing: the replaced FreeDisplay that frees the backfill display also tries display 2, which is not
    // the current display (that one it could never free).
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, options), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    ASSERT_EQ(Call("selectdisplay", nullptr, 1.0), 0);
    int refused = 0;
    ReplaceGlobal("freedisplay", [&refused](vmstateinfo *v) {
        refused = Invoke(v, "originalfreedisplay", {2});
        return 0;
    });
    EXPECT_EQ(Call("closedisplay", nullptr, 2.0), 0);
    RestoreGlobal("freedisplay");
    EXPECT_EQ(refused, ERR_WRONGUSAGE);
    EXPECT_EQ(CountDisplays(), before + 1);  // the backfill display went
    EXPECT_EQ(Find(2)->state, DISPSTATE_CLOSED);
    EXPECT_EQ(Call("freedisplay", nullptr, 2.0), 0);
}

// A display being created under an id, and a menu, are one object under their id however their option
// tables re-enter the command.
TEST_F(HeldDisplays, CreatingCommandsReenteredFromTheirOptionsLeaveOneObject) {
    EXPECT_EQ(CallWithTrap("createdisplay", {5},
                           [](vmstateinfo *v) {
                               return Invoke(v, "createdisplay", {5, T({{"width", 20}, {"height", 20}})});
                           }),
              ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("freedisplay", nullptr, 5.0), ERR_FINDDISPLAY);
    ASSERT_EQ(Call("createdisplay", nullptr, 5.0), 0);
    EXPECT_EQ(Call("freedisplay", nullptr, 5.0), 0);
    EXPECT_EQ(Call("freedisplay", nullptr, 5.0), ERR_FINDDISPLAY);
}

// A BGPic named by an attribute table is held while the rest of the table is read: its library refuses to
// free it, or, where the library does not know the hold, the command finds it gone and shows nothing of it.
TEST_F(HeldDisplays, ABGPicNamedByTheTableIsNeverShownFreed) {
    const struct {
        const char *command;
        std::initializer_list<double> numbers;
    } cases[] = {{"setdisplayattributes", {}}, {"createdisplay", {6}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Call("createbgpic", nullptr, 5.0, 40.0, 30.0), 0);
        const int code =
            CallWithTrap(c.command, c.numbers, [](vmstateinfo *v) { return Invoke(v, "freebgpic", {5}); },
                         "title", {{"bgpic", 5}});
        EXPECT_TRUE(code == ERR_FINDBGPIC || code == ERR_LOCKEDOBJ) << code;
        EXPECT_EQ(CountObjectHolds(), 0);
        EXPECT_EQ(Call("freedisplay", nullptr, 6.0), ERR_FINDDISPLAY);
        EXPECT_EQ(d->shownbgpic->basewidth, 64);
        ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"width", 80}})), 0);
        EXPECT_EQ(d->shownbgpic->basewidth, 80);
        ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"width", 64}})), 0);
        Call("freebgpic", nullptr, 5.0);
    }
}

// A menu named by an attribute table is held while the rest of the table is read; a menu being created is
// one menu under its id.
TEST_F(HeldDisplays, MenusNamedOrMadeWhileScriptCodeRuns) {
    scripttable::value open = T({{"id", "open"}});
    open.items = {"Open"};
    const scripttable::value strip = L({L({"File", L({open})})});
    ASSERT_EQ(Call("createmenu", nullptr, 3.0, strip), 0);
    static int inner;
    inner = -1;
    scriptcode::PushGlobal(vm, "setdisplayattributes");
    scriptcode::PushTrap(
        vm, [](vmstateinfo *v) { return inner = Invoke(v, "freemenu", {3}); }, "monitor");
    PushString(vm, "menu");
    PushNumber(vm, 3);
    SetTableValueRaw(vm, -3);
    EXPECT_EQ(CallProtected(vm, 1, 0, 0), ERR_MENUATTACHED);
    SetStackTop(vm, 0);
    EXPECT_EQ(inner, ERR_MENUATTACHED);
    EXPECT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", 3}})), 0);
    EXPECT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", -1}})), 0);
    EXPECT_EQ(Call("freemenu", nullptr, 3.0), 0);

    // CreateMenu(4, {{"File", {o}}}) with o = {"Open"} whose "flags" runs CreateMenu(4, ...).
    scriptcode::PushGlobal(vm, "createmenu");
    PushNumber(vm, 4);
    PushNewTable(vm);
    PushNumber(vm, 0);
    PushNewTable(vm);
    PushNumber(vm, 0);
    PushString(vm, "File");
    SetTableValueRaw(vm, -3);
    PushNumber(vm, 1);
    PushNewTable(vm);
    PushNumber(vm, 0);
    scriptcode::PushTrap(
        vm,
        [strip](vmstateinfo *v) {
            return inner = Invoke(v, "createmenu", {4, strip});
        },
        "flags");
    PushNumber(vm, 0);
    PushString(vm, "Open");
    SetTableValueRaw(vm, -3);
    SetTableValueRaw(vm, -3);
    SetTableValueRaw(vm, -3);
    SetTableValueRaw(vm, -3);
    EXPECT_EQ(CallProtected(vm, 2, 0, 0), ERR_LOCKEDOBJ);
    SetStackTop(vm, 0);
    EXPECT_EQ(inner, ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("freemenu", nullptr, 4.0), ERR_FINDMENU);
}

}  // namespace
}  // namespace qv
