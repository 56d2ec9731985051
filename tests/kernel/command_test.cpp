// Command support: the argument-count gate, registration of commands, references and table sizes, the
// string builder, and the rules that turn a failed command into a raised or recorded error.
#include "kernel/command.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/objects.h"
#include "kernel/vm/foreign.h"
#include "kernel/vm/function.h"
#include "kernel/vm/state.h"
#include "tests/kernel/commandtest.h"
#include "tests/support/loadasm.h"

namespace qv {
namespace {

using CommandSupportTest = CommandTest;

// Each row runs through InCommand, whose first callback pushes the arguments and returns their
// count and whose second makes the call under test. The result is 0 or the error code raised, so a
// refusal never reaches the assignment to `returned`.
TEST_F(CommandSupportTest, CheckArgsRefusesWrongCountsAndOldApplets) {
    struct row {
        int min, max, major, minor;
        int nargs;
        int headerloaded, vermajor, verminor;
        int expected;
    };
    // A max of 0 has two meanings, depending on min: with min 0 it allows no arguments at all, so
    // one argument is too many, while with min 1 it lifts the upper limit. Versions compare major
    // first: 6.5 is required in two rows, where 6.4 fails on the minor number and 7.0 passes
    // although its minor is lower.
    const row rows[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 1, 0, 0, 0, ERR_TOOMANYARGS},
        {1, 0, 0, 0, 1, 0, 0, 0, 0},  // max 0 with min 1: no upper limit
        {1, 0, 0, 0, 9, 0, 0, 0, 0},
        {1, -1, 0, 0, 9, 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0, 0, 0, ERR_MISSINGPARAMTR},
        {2, 3, 0, 0, 1, 0, 0, 0, ERR_MISSINGPARAMTR},
        {2, 3, 0, 0, 3, 0, 0, 0, 0},
        {2, 3, 0, 0, 4, 0, 0, 0, ERR_TOOMANYARGS},
        {0, 2, 0, 0, 3, 0, 0, 0, ERR_TOOMANYARGS},
        // the applet's version
        {0, 0, 6, 0, 0, 1, 5, 9, ERR_OLDAPPLET},
        {0, 0, 6, 0, 0, 1, 6, 0, 0},
        {0, 0, 6, 5, 0, 1, 6, 4, ERR_OLDAPPLET},
        {0, 0, 6, 5, 0, 1, 7, 0, 0},
        {0, 0, 9, 0, 0, 0, 5, 0, 0},  // no applet header: new enough
        // the count comes first
        {1, 1, 9, 0, 0, 1, 5, 0, ERR_MISSINGPARAMTR},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.min << "," << r.max << "," << r.major << "." << r.minor << " with " << r.nargs);
        // A fresh applet per row keeps the version of one row from leaking into the next. With
        // headerloaded at 0 the version fields are not compared, so 5.0 passes even where 9.0 is
        // asked for.
        appletinfo applet = {};
        applet.headerloaded = r.headerloaded;
        applet.vermajor = r.vermajor;
        applet.verminor = r.verminor;
        CurrentApplet = &applet;
        // Starts as null so that the check against `vm` after a successful row proves CheckArgs
        // handed the state back.
        vmstateinfo *returned = nullptr;
        int code = InCommand(
            [&] {
                for (int i = 0; i < r.nargs; i++)
                    PushNumber(vm, i);
                return r.nargs;
            },
            [&] { returned = CheckArgs(vm, r.min, r.max, r.major, r.minor); });
        EXPECT_EQ(code, r.expected);
        if (r.expected == 0) {
            EXPECT_EQ(returned, vm);
        }
    }
    // The applets lived inside the loop body, so the global would otherwise keep pointing at a
    // dead object.
    CurrentApplet = nullptr;
}

TEST_F(CommandSupportTest, CheckArgsMessages) {
    appletinfo applet = {};
    applet.headerloaded = 1;
    applet.vermajor = 5;
    CurrentApplet = &applet;
    // Zero arguments satisfy the 0 to 0 range, which lets the call get past the count and fail on
    // version 5.0 against 6.0.
    EXPECT_EQ(InCommand([&] { CheckArgs(vm, 0, 0, 6, 0); }), ERR_OLDAPPLET);
    EXPECT_EQ(Message(ERR_OLDAPPLET),
              "This functionality is only available to applets compiled by Quarvelle 6.0 or higher!");
    EXPECT_EQ(InCommand([&] { CheckArgs(vm, 2, 3, 0, 0); }), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Message(ERR_MISSINGPARAMTR), "Not enough arguments!");
    EXPECT_EQ(Message(ERR_TOOMANYARGS), "Too many arguments for this function!");
}

// The return value is the number of results left on top of the stack, not the result itself.
int ReturnSeven(vmstateinfo *vm) {
    PushNumber(vm, 7);
    return 1;
}

// Returns its first upvalue.
int ReturnUpvalue(vmstateinfo *vm) {
    // Upvalues are read through a pseudo-index rather than a stack slot, so this works whatever
    // arguments the command was called with.
    PushStackValue(vm, VM_UPVALUE_INDEX(1));
    return 1;
}

// Calls table[name]() for one result.
double CallField(vmstateinfo *vm, int table, const char *name) {
    // The name is pushed before the table is read, which shifts relative indexes by one: `table`
    // must be a positive index or a pseudo-index such as VM_GLOBALS_INDEX. The stack is left at
    // the height it had on entry.
    PushString(vm, name);
    GetTableValueRaw(vm, table);
    EXPECT_EQ(GetValueType(vm, -1), VT_FUNCTION) << name;
    // EXPECT_EQ records a failure but goes on, so this guard keeps a non-function from being
    // called. The -1 differs from the 5, 7, 8 and 42 these tests use as values, so the caller's
    // comparison fails too.
    if (GetValueType(vm, -1) != VT_FUNCTION) {
        SetStackTop(vm, -2);
        return -1;
    }
    CallFunction(vm, 0, 1);
    double d = GetNumberValue(vm, -1);
    SetStackTop(vm, -2);
    return d;
}

TEST_F(CommandSupportTest, RegisteredCommandsAreReachableByLowerCaseNames) {
    // Longer than the 127 bytes a registered name may have; the command is looked up below under
    // 127 small q's.
    std::string longname(200, 'Q');
    // A null function only skips its row, as the rows after "Skipped" must still be entered. The
    // null name is what ends the list.
    const commandinfo rows[] = {
        {"OpenFile", ReturnSeven},       {"Skipped", nullptr}, {"\xC3\x84rger", ReturnSeven},  // "Ärger"
        {longname.c_str(), ReturnSeven}, {nullptr, nullptr},
    };
    EXPECT_EQ(InCommand([&] {
                  EXPECT_EQ(RegisterCommands(vm, "dos", rows, 0), 1);
                  EXPECT_EQ(GetStackTop(vm), 1);  // the library table
                  EXPECT_EQ(GetValueType(vm, 1), VT_TABLE);
                  PushString(vm, "dos");
                  GetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  // Raw equality of two tables means identity: the table returned on the stack is
                  // the one stored in the globals, not a copy.
                  EXPECT_TRUE(CompareRawEqual(vm, 1, -1));
                  SetStackTop(vm, 1);

                  EXPECT_EQ(CallField(vm, 1, "openfile"), 7);
                  EXPECT_EQ(CallField(vm, 1, "\xC3\xA4rger"), 7);
                  EXPECT_EQ(CallField(vm, 1, std::string(127, 'q').c_str()), 7);
                  // The original spelling is not kept beside the lower-case key, and a row without
                  // a function leaves no entry under either spelling.
                  for (const char *absent : {"OpenFile", "skipped", "Skipped"}) {
                      PushString(vm, absent);
                      GetTableValueRaw(vm, 1);
                      EXPECT_EQ(GetValueType(vm, -1), VT_NIL) << absent;
                      SetStackTop(vm, 1);
                  }
              }),
              0);
}

// Covers both places the target table can come from, a named library and the stack, and checks
// that each function gets its own access to the shared upvalues.
TEST_F(CommandSupportTest, RegisteringIntoAnExistingTableWithUpvalues) {
    const commandinfo rows[] = {{"First", ReturnUpvalue}, {"Second", ReturnUpvalue}, {nullptr, nullptr}};
    EXPECT_EQ(InCommand([&] {
                  // A library table that is already there keeps its entries.
                  PushNewTable(vm);
                  PushString(vm, "kept");
                  PushNumber(vm, 1);
                  SetTableValueRaw(vm, 1);
                  PushString(vm, "lib");
                  PushStackValue(vm, 1);
                  SetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  SetStackTop(vm, 0);

                  // Registration takes the upvalue off the stack: the height of 1 afterwards is
                  // the library table alone.
                  PushNumber(vm, 42);  // the upvalue
                  EXPECT_EQ(RegisterCommands(vm, "lib", rows, 1), 1);
                  EXPECT_EQ(GetStackTop(vm), 1);
                  EXPECT_EQ(CallField(vm, 1, "first"), 42);
                  EXPECT_EQ(CallField(vm, 1, "second"), 42);
                  PushString(vm, "kept");
                  GetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetNumberValue(vm, -1), 1);
                  SetStackTop(vm, 0);

                  // Without a library name: the table below the upvalues.
                  PushNewTable(vm);
                  // With two upvalues the table sits at index 1 and the values at 2 and 3. After
                  // registration only the table is left.
                  PushString(vm, "up1");
                  PushNumber(vm, 5);
                  EXPECT_EQ(RegisterCommands(vm, nullptr, rows, 2), 1);
                  EXPECT_EQ(GetStackTop(vm), 1);
                  PushString(vm, "first");
                  GetTableValueRaw(vm, 1);
                  EXPECT_STREQ(GetUpvalue(vm, -1, 1), "");
                  EXPECT_STREQ(GetStringValue(vm, -1), "up1");
                  // The first GetUpvalue pushed its value, so the closure that was at -1 is now at
                  // -2.
                  EXPECT_NE(GetUpvalue(vm, -2, 2), nullptr);
                  EXPECT_EQ(GetNumberValue(vm, -1), 5);
              }),
              0);
}

// The commands of the globals are entered at their first use: every way of reaching the globals must find
// them as if they had been entered at registration.
TEST_F(CommandSupportTest, GlobalCommandsActAsIfEnteredAtRegistration) {
    // Returns 8 where ReturnSeven returns 7, so the number tells which registration a name
    // resolved to.
    constexpr commandfunc eight = [](vmstateinfo *vm) {
        PushNumber(vm, 8);
        return 1;
    };
    // Each name here is put through one case below: replaced by a later registration, replacing an
    // earlier value, overwritten by a store, cleared with nil, or first used through the alias.
    const commandinfo older[] = {{"Seven", ReturnSeven}, {"Shadowed", ReturnSeven}, {"Cleared", ReturnSeven},
                                 {"Replaced", ReturnSeven}, {"Stored", ReturnSeven}, {"ByAlias", ReturnSeven},
                                 {"\xC3\x84rger", ReturnSeven}, {nullptr, nullptr}};
    // "SHADOWED" and the older "Shadowed" become the same key once lower-cased, so the newer row
    // has to win although the spellings differ.
    const commandinfo newer[] = {{"SHADOWED", eight}, {"Later", eight}, {nullptr, nullptr}};
    const commandinfo latest[] = {{"Seven", eight}, {"Latest", eight}, {nullptr, nullptr}};
    // Gives the type of a global by raw access and pops the value again, so it can be used between
    // other stack work.
    auto rawtype = [this](const char *name) {
        PushString(vm, name);
        GetTableValueRaw(vm, VM_GLOBALS_INDEX);
        int type = GetValueType(vm, -1);
        SetStackTop(vm, -2);
        return type;
    };
    EXPECT_EQ(InCommand([&] {
                  // Set before registration, as the player sets its alias of the globals.
                  PushString(vm, "alias");
                  PushStackValue(vm, VM_GLOBALS_INDEX);
                  SetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  PushString(vm, "replaced");
                  PushNumber(vm, 1);
                  SetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  // Enough misses in between for the directory to index its names: the latest rows come
                  // after that and go in at once.
                  for (const commandinfo *rows : {older, newer, latest}) {
                      PushStackValue(vm, VM_GLOBALS_INDEX);
                      EXPECT_EQ(RegisterCommands(vm, nullptr, rows, 0), 1);
                      SetStackTop(vm, 0);
                      // The condition on `rows` limits the 40 failed lookups to the pass after the
                      // second batch, which puts them before the latest rows are registered.
                      for (int i = 0; rows == newer && i < 40; i++)
                          EXPECT_EQ(rawtype(("absent" + std::to_string(i)).c_str()), VT_NIL);
                  }
                  // The first batch entered "Seven" as 7 and the last one as 8, so a lookup must
                  // not stop at the oldest row.
                  EXPECT_EQ(CallField(vm, VM_GLOBALS_INDEX, "seven"), 8);
                  EXPECT_EQ(CallField(vm, VM_GLOBALS_INDEX, "shadowed"), 8);  // the newer row wins
                  EXPECT_EQ(CallField(vm, VM_GLOBALS_INDEX, "replaced"), 7);  // registration replaces
                  EXPECT_EQ(CallField(vm, VM_GLOBALS_INDEX, "\xC3\xA4rger"), 7);

                  // A store over a command that was never used replaces it, nil included, for good.
                  PushString(vm, "stored");
                  PushNumber(vm, 3);
                  // One store goes through the ordinary access and the next through the raw one,
                  // as both have to override a command that has not been entered yet.
                  SetTableValue(vm, VM_GLOBALS_INDEX);
                  PushString(vm, "cleared");
                  PushNil(vm);
                  SetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  EXPECT_EQ(rawtype("stored"), VT_NUMBER);
                  EXPECT_EQ(rawtype("cleared"), VT_NIL);
                  EXPECT_EQ(rawtype("Seven"), VT_NIL);  // names are lower-cased

                  // Through the alias, as a field of a table.
                  PushString(vm, "alias");
                  GetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  // Nothing has touched "byalias" so far, so its first use happens through an
                  // ordinary table at stack index 1 instead of the globals pseudo-index.
                  EXPECT_EQ(CallField(vm, 1, "byalias"), 7);
                  SetStackTop(vm, 0);

                  // A walk sees every command once, the replaced and cleared ones as they are now.
                  std::map<std::string, int> seen;
                  PushNil(vm);
                  while (GetNextTableEntry(vm, VM_GLOBALS_INDEX)) {
                      // Types are added up rather than assigned: a key visited twice would show
                      // double its type number and fail the comparison.
                      if (GetValueType(vm, -2) == VT_STRING) seen[GetStringValue(vm, -2)] += GetValueType(vm, -1);
                      // Pops the value but keeps the key, which the next step of the walk needs to
                      // find its place.
                      SetStackTop(vm, -2);
                  }
                  // "cleared" is missing because a nil entry is not visited, and none of the
                  // "absent" names appear, so failed lookups leave no entries behind.
                  const std::map<std::string, int> expected = {
                      {"alias", VT_TABLE},       {"seven", VT_FUNCTION},   {"shadowed", VT_FUNCTION},
                      {"replaced", VT_FUNCTION}, {"stored", VT_NUMBER},    {"byalias", VT_FUNCTION},
                      {"\xC3\xA4rger", VT_FUNCTION}, {"later", VT_FUNCTION}, {"latest", VT_FUNCTION}};
                  EXPECT_EQ(seen, expected);
              }),
              0);

    // A script reads, stores and clears the commands of a fresh registration the same way (the directory
    // only searched, not indexed).
    EXPECT_EQ(InCommand([&] {
                  PushStackValue(vm, VM_GLOBALS_INDEX);
                  // Entering the older rows again makes "seven" return 7 once more, replacing the
                  // 8 of the latest batch; the script's "got" depends on this.
                  RegisterCommands(vm, nullptr, older, 0);
                  SetStackTop(vm, 0);
              }),
              0);
    std::string message;
    // The script stores the result of seven() in "got", sets "cleared" to nil, then copies
    // "cleared" into "after". If clearing did not last, the read would bring the command back and
    // "after" would hold a function.
    ASSERT_EQ(LoadAsm(vm, R"(.source "@lazy.qvs"
.line 1
        GETGLOBAL 0 "seven"
        CALL 0 1 2
        SETGLOBAL 0 "got"
        LOADNIL 0 0 0
        SETGLOBAL 0 "cleared"
        GETGLOBAL 0 "cleared"
        SETGLOBAL 0 "after"
        RETURN 0 1 0
)",
                      &message),
              0)
        << message;
    ASSERT_EQ(CallProtected(vm, 0, 0, 0), 0);
    PushString(vm, "got");
    GetTableValueRaw(vm, VM_GLOBALS_INDEX);
    EXPECT_EQ(GetNumberValue(vm, -1), 7);
    EXPECT_EQ(rawtype("after"), VT_NIL);
    EXPECT_EQ(rawtype("cleared"), VT_NIL);
    SetStackTop(vm, 0);
}

// Each N gives a separate function with its own address, so table entries can be told apart by
// their function pointer alone.
template <int N>
int ReturnNumber(vmstateinfo *vm) {
    PushNumber(vm, N);
    return 1;
}

// What registering a row means, one store after another through the stack interface.
void RegisterOneByOne(vmstateinfo *vm, int table, const commandinfo *rows, int nupvalues, int foreign) {
    // Room for 127 bytes and the terminator, the same limit the registration applies to names.
    char name[128];
    for (const commandinfo *r = rows; r->name != nullptr; r++) {
        if (r->function == nullptr) continue;
        CopyString(name, sizeof name, r->name);
        // The key goes on the stack first and the closure above it, the order the store at the end
        // of the loop expects.
        PushString(vm, LowerString(name));
        // Creating a closure uses up the values on top of the stack, so every row pushes new
        // copies. The originals must lie directly above the table, at table + 1 and up, which is
        // why `table` has to be a positive index.
        for (int i = 1; i <= nupvalues; i++)
            PushStackValue(vm, table + i);
        PushNativeClosure(vm, r->function, nupvalues);
        // The mark belongs to the closure, so it is set while the closure is still on top; the
        // store afterwards takes it off the stack.
        if (foreign) MarkForeignCommand(vm, -1);
        SetTableValueRaw(vm, table);
    }
}

// One table entry in comparable form. The upvalue is -1 where the function has none, and the
// defaulted comparison checks all four fields.
struct entryinfo {
    std::string key;
    commandfunc function;
    int foreign;
    double upvalue;
    bool operator==(const entryinfo &) const = default;
};

// The table's entries in the order a traversal gives them.
std::vector<entryinfo> Entries(vmstateinfo *vm, int table) {
    std::vector<entryinfo> entries;
    // A nil key starts the traversal. The table may hold only string keys and native functions,
    // since every entry is read as such without a type check.
    PushNil(vm);
    while (GetNextTableEntry(vm, table)) {
        entryinfo e = {GetStringValue(vm, -2), GetNativeFunction(vm, -1), 0, -1};
        // The flag is read from the closure object at the top of the stack, so this has to come
        // before GetUpvalue, which may push a value above it.
        e.foreign = ClosureOf(vm->top - 1)->foreign;
        // A value is pushed only when the upvalue exists, so the extra pop belongs inside this
        // branch.
        if (GetUpvalue(vm, -1, 1) != nullptr) {
            e.upvalue = GetNumberValue(vm, -1);
            SetStackTop(vm, -2);
        }
        entries.push_back(e);
        // Leaves the key in place for the next step.
        SetStackTop(vm, -2);
    }
    return entries;
}

// Names of every length round the 16-byte blocks and the 127-byte limit, with and without capitals,
// some not ASCII, some that only differ in case (the later row wins), rows without a function, and more
// rows than one batch.
TEST_F(CommandSupportTest, RegistrationStoresWhatOneByOneStoresWouldInTheSameOrder) {
    // Minimum lengths, used in turn: a name that is already longer stays as it is. The values lie
    // on both sides of 16, 32 and 127.
    const size_t lengths[] = {0, 1, 5, 8, 9, 12, 15, 16, 17, 31, 32, 33, 64, 100, 126, 127, 128, 200};
    const commandfunc functions[] = {ReturnNumber<1>, ReturnNumber<2>, ReturnNumber<3>};
    std::vector<std::string> names;
    for (int i = 0; i < 180; i++) {
        std::string name = "Cmd" + std::to_string(i);
        if (i % 3 == 0) name = "cmd" + std::to_string(i);
        if (i % 7 == 0) name += "\xC3\x84";   // "Ä"
        if (i % 13 == 0) name += "\xC4";      // a Latin-1 byte
        if (i % 17 == 0) name += "@[`{AZaz";  // round the letters
        // Row 5, for example, starts as "Cmd5" and has to reach length 12; the padding is picked
        // by the current size, which gives "Cmd59xYz_9xY".
        size_t length = lengths[i % std::size(lengths)];
        while (name.size() < length)
            name += "xYz_9"[name.size() % 5];
        names.push_back(name);
    }
    names.push_back("");
    names.push_back("CMD4");  // replaces "Cmd4"
    names.push_back("Cmd4");
    std::vector<commandinfo> rows;
    // The rows point into the strings of `names`, so that vector must not change from here on.
    // Every eleventh row, starting with number 5, has no function: 17 of the 183 rows.
    for (size_t i = 0; i < names.size(); i++)
        rows.push_back({names[i].c_str(), i % 11 == 5 ? nullptr : functions[i % 3]});
    rows.push_back({nullptr, nullptr});

    for (int utf8 : {1, 0}) {
        for (int nupvalues : {0, 1}) {
            // The table starts either at the smallest size, so that it has to grow while the rows
            // go in, or with 2^10 nodes, far more than the 183 rows need. Growth affects the
            // traversal order, which is compared too.
            for (int log2nodes : {0, 10}) {
                SCOPED_TRACE(testing::Message() << "UTF-8 " << utf8 << ", upvalues " << nupvalues
                                                << ", log2nodes " << log2nodes);
                UTF8Mode = utf8;
                // The foreign mark follows the upvalue count, so the two cases are plain commands
                // without upvalues and marked commands with one.
                int foreign = nupvalues;
                EXPECT_EQ(InCommand([&] {
                              PushNewSizedTable(vm, 0, log2nodes);
                              if (nupvalues) PushNumber(vm, 42);
                              EXPECT_EQ(RegisterCommands(vm, nullptr, rows.data(), nupvalues, foreign), 1);
                              // With the upvalue gone, the second table lands at index 2 and its
                              // upvalue at 3, the layout RegisterOneByOne relies on.
                              EXPECT_EQ(GetStackTop(vm), 1);
                              PushNewSizedTable(vm, 0, log2nodes);
                              if (nupvalues) PushNumber(vm, 42);
                              RegisterOneByOne(vm, 2, rows.data(), nupvalues, foreign);
                              // RegisterOneByOne only copies its upvalue, so the original is
                              // dropped here to leave just the two tables.
                              SetStackTop(vm, 2);
                              std::vector<entryinfo> fast = Entries(vm, 1), expected = Entries(vm, 2);
                              // Guards against two empty or nearly empty lists comparing equal. At
                              // most 166 entries can result, the 183 rows less the 17 without a
                              // function.
                              EXPECT_GT(expected.size(), 150u);
                              // Comparing vectors checks the order of the entries as well as their
                              // contents.
                              EXPECT_EQ(fast, expected);
                          }),
                          0);
            }
        }
    }
    // The mode is a global, so it is put back for the tests that follow.
    UTF8Mode = 1;
}

// Without a library name the target is taken from the stack, where a number stands here. Raised
// catches the error inside the command, so InCommand itself still ends with 0.
TEST_F(CommandSupportTest, RegisteringIntoAValueThatIsNotATableFails) {
    const commandinfo rows[] = {{"First", ReturnSeven}, {nullptr, nullptr}};
    EXPECT_EQ(InCommand([&] {
                  PushNumber(vm, 1);
                  EXPECT_EQ(Raised([&] { RegisterCommands(vm, nullptr, rows, 0); }), ERR_STACK);
              }),
              0);
}

// A list without a single function returns 0 and neither creates the library table nor takes the
// upvalue off the stack, unlike a registration that enters something.
TEST_F(CommandSupportTest, RegisteringNoFunctionsChangesNothing) {
    const commandinfo empty[] = {{nullptr, nullptr}};
    const commandinfo none[] = {{"Nothing", nullptr}, {nullptr, nullptr}};
    EXPECT_EQ(InCommand([&] {
                  PushNumber(vm, 1);
                  EXPECT_EQ(RegisterCommands(vm, "lib", empty, 1), 0);
                  EXPECT_EQ(RegisterCommands(vm, "lib", none, 1), 0);
                  EXPECT_EQ(GetStackTop(vm), 1);
                  PushString(vm, "lib");
                  GetTableValueRaw(vm, VM_GLOBALS_INDEX);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
              }),
              0);
}

// The result is the zero-based position in a null-terminated list, or -1. Case matters and a
// prefix such as "alph" is no match.
TEST_F(CommandSupportTest, FindStringInListIsExact) {
    const char *const list[] = {"alpha", "Beta", "beta", nullptr};
    EXPECT_EQ(FindStringInList("beta", list), 2);
    EXPECT_EQ(FindStringInList("Beta", list), 1);
    EXPECT_EQ(FindStringInList("ALPHA", list), -1);
    EXPECT_EQ(FindStringInList("alph", list), -1);
}

// ---- References and table sizes ----

TEST_F(CommandSupportTest, ReferencesStartAtThreeAndReuseReleasedKeys) {
    EXPECT_EQ(InCommand([&] {
                  // A registry that has not been used for references reports size 0, yet the first
                  // key is 3, as keys 1 and 2 are reserved.
                  EXPECT_EQ(GetTableSize(vm, VM_REGISTRY_INDEX), 0);
                  PushString(vm, "a");
                  EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), 3);
                  PushString(vm, "b");
                  EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), 4);
                  PushNil(vm);
                  // Nil gets no key of its own, but it is still taken off the stack like any other
                  // value.
                  EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), -1);
                  EXPECT_EQ(GetStackTop(vm), 0);  // every value was taken off

                  // Key 3 goes to the free list and is handed out again for "c". The list is then
                  // empty, so "d" gets the next new key, 5.
                  ReleaseReference(vm, VM_REGISTRY_INDEX, 3);
                  ReleaseReference(vm, VM_REGISTRY_INDEX, -1);
                  PushString(vm, "c");
                  EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), 3);
                  PushString(vm, "d");
                  EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), 5);

                  // Keys never handed out, and the free list's and the sizes table's keys, stay out of the
                  // free list: a later reference must not land on a live one.
                  for (int r : {0, 1, 2, 6, 99})
                      ReleaseReference(vm, VM_REGISTRY_INDEX, r);
                  PushString(vm, "e");
                  // This 6 comes from growing the size by one, not from the earlier release of 6,
                  // which was ignored because the highest key handed out was 5.
                  EXPECT_EQ(CreateReference(vm, VM_REGISTRY_INDEX), 6);
                  const char *expected[] = {"c", "b", "d", "e"};
                  for (int r = 3; r <= 6; r++) {
                      GetTableIndexRaw(vm, VM_REGISTRY_INDEX, r);
                      EXPECT_STREQ(GetStringValue(vm, -1), expected[r - 3]) << r;
                      SetStackTop(vm, 0);
                  }
                  // The size is the highest key in use, the reserved keys included, not the number
                  // of live references.
                  EXPECT_EQ(GetTableSize(vm, VM_REGISTRY_INDEX), 6);
              }),
              0);
}

TEST_F(CommandSupportTest, TableSizesUseFieldNOrTheWeakSizesTable) {
    EXPECT_EQ(InCommand([&] {
                  // A table with a numeric "n" (or none) keeps its size there.
                  PushNewTable(vm);
                  PushString(vm, "x");
                  // An ordinary table also starts at 3, and its new size is written to the field
                  // "n".
                  EXPECT_EQ(CreateReference(vm, 1), 3);
                  PushString(vm, "n");
                  GetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetNumberValue(vm, -1), 3);
                  SetStackTop(vm, 1);
                  PushString(vm, "n");
                  PushString(vm, "10");  // a numeric string counts
                  SetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetTableSize(vm, 1), 10);

                  // "n" without a numeric view: the size goes to the sizes table.
                  PushNewTable(vm);
                  PushString(vm, "n");
                  PushString(vm, "name");
                  SetTableValueRaw(vm, 2);
                  EXPECT_EQ(GetTableSize(vm, 2), 0);
                  SetTableSize(vm, 2, 8);
                  EXPECT_EQ(GetTableSize(vm, 2), 8);
                  PushString(vm, "n");
                  GetTableValueRaw(vm, 2);
                  // Setting the size must leave a non-numeric "n" alone, as it is the table's own
                  // data.
                  EXPECT_STREQ(GetStringValue(vm, -1), "name");
                  SetStackTop(vm, 2);

                  GetSizesTable(vm);  // registry[2], its own metatable with weak keys
                  GetTableIndexRaw(vm, VM_REGISTRY_INDEX, 2);
                  EXPECT_TRUE(CompareRawEqual(vm, -1, -2));
                  // The sizes table uses the measured table itself as the key, so the stored 8 is
                  // found by pushing that table.
                  PushStackValue(vm, 2);
                  GetTableValueRaw(vm, 3);
                  EXPECT_EQ(GetNumberValue(vm, -1), 8);
                  SetStackTop(vm, 3);
                  ASSERT_TRUE(GetValueMetatable(vm, 3));
                  EXPECT_TRUE(CompareRawEqual(vm, -1, 3));
                  // Weak keys let a measured table be collected although the sizes table still has
                  // an entry for it.
                  PushString(vm, "__mode");
                  GetTableValueRaw(vm, 3);
                  EXPECT_STREQ(GetStringValue(vm, -1), "k");
                  EXPECT_EQ(GetStackTop(vm), 5);
              }),
              0);
}

// ---- String builder ----

TEST_F(CommandSupportTest, BuilderGivesTheConcatenationWithFewPieces) {
    // The fixed seed makes every run go through the same sequence of operations.
    std::mt19937 random(1234);
    auto below = [&](size_t n) { return static_cast<size_t>(random() % n); };
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        std::string expected;
        EXPECT_EQ(InCommand([&] {
                      strbufferinfo b;
                      InitBuffer(vm, &b);
                      // Taken after InitBuffer, so the pieces the builder keeps on the stack can
                      // be counted from here.
                      int base = GetStackTop(vm);
                      for (int op = 0; op < 60; op++) {
                          // The first ten rounds use texts of up to 299 bytes, the later ones up
                          // to 2999, to mix short additions with long ones.
                          std::string text(below(round < 10 ? 300 : 3000), '\0');
                          for (char &c : text)
                              c = static_cast<char>('a' + below(26));
                          switch (below(5)) {
                              case 0:
                                  AddBufferBytes(&b, text.data(), text.size());
                                  break;
                              case 1:
                                  AddBufferString(&b, text.c_str());
                                  break;
                              case 2:
                                  // The value lies on top of the builder's pieces and
                                  // AddBufferValue takes it off; the height check after the switch
                                  // would notice a leftover.
                                  PushByteString(vm, text.data(), text.size());
                                  AddBufferValue(&b);
                                  break;
                              case 3:
                                  // The random text is replaced by the form in which the number
                                  // has to appear in the result.
                                  text = "12.5";
                                  PushNumber(vm, 12.5);
                                  AddBufferValue(&b);
                                  break;
                              default: {
                                  // The length may be anything from 0 to STRBUFFER_SIZE, the full
                                  // prepared area. Growing the text pads it with zero bytes, so
                                  // the result can contain them.
                                  text.resize(below(STRBUFFER_SIZE + 1));
                                  char *area = PrepareBuffer(&b);
                                  std::memcpy(area, text.data(), text.size());
                                  // Writing into the area does not count by itself: the caller has
                                  // to move the position past the bytes it wrote.
                                  b.position = area + text.size();
                                  break;
                              }
                          }
                          expected += text;
                          // Sixty additions may leave at most 9 strings on the stack, so pieces
                          // must be joined along the way. The next check ties that count to the
                          // real stack height.
                          ASSERT_LE(b.pieces, 9);
                          ASSERT_EQ(GetStackTop(vm), base + b.pieces);
                      }
                      FinishBuffer(&b);
                      ASSERT_EQ(GetStackTop(vm), base + 1);
                      // The length is passed explicitly because a zero byte in the text would
                      // otherwise end the comparison early.
                      size_t n = GetStringLength(vm, -1);
                      EXPECT_EQ(std::string(GetStringValue(vm, -1), n), expected);
                  }),
                  0);
    }
}

TEST_F(CommandSupportTest, BuilderOfNothingGivesTheEmptyString) {
    EXPECT_EQ(InCommand([&] {
                  strbufferinfo b;
                  InitBuffer(vm, &b);
                  AddBufferString(&b, "");
                  // Even without any piece, finishing pushes exactly one value, so callers can
                  // rely on a string being there.
                  FinishBuffer(&b);
                  EXPECT_EQ(GetStackTop(vm), 1);
                  EXPECT_EQ(GetValueType(vm, 1), VT_STRING);
                  EXPECT_EQ(GetStringLength(vm, 1), 0u);
              }),
              0);
}

// ---- Command errors ----

int OpenFileFails(vmstateinfo *) {
    return ERR_READFILE;
}

// Serves both as the script command GetLastError and as the host's getlasterror function, set in
// the fixture below.
int LastErrorCommand(vmstateinfo *vm) {
    PushNumber(vm, LastError);
    return 1;
}

int SetWidth(vmstateinfo *vm) {
    // A wrong count raises and does not return, so the number check below runs only when there are
    // exactly two arguments.
    CheckArgs(vm, 2, 2, 0, 0);
    CheckNumberArg(vm, 2);
    return 0;
}

const commandinfo ScriptCommands[] = {
    {"OpenFile", OpenFileFails},
    {"GetLastError", LastErrorCommand},
    {"SetWidth", SetWidth},
    {nullptr, nullptr},
};

// Runs a script that calls a failing command on line 3 and records the last error on line 4.
class CommandErrorTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        VmHost.getlasterror = LastErrorCommand;
        // The two registrations do different jobs: the command table supplies the spelling used in
        // error reports, and RegisterCommands makes the functions callable as globals.
        ASSERT_EQ(RegisterCommandTable(ScriptCommands, "dos"), 0);
        PushStackValue(vm, VM_GLOBALS_INDEX);
        RegisterCommands(vm, nullptr, ScriptCommands, 0);
        SetStackTop(vm, 0);
    }
    void TearDown() override {
        // Drops the table entered in SetUp, so that the next test can register it again from a
        // clean start.
        FreeCommandTables();
        CommandTest::TearDown();
    }
    // Loads and runs the main function protected: 0 or the code that ended it.
    int Run(const char *text) {
        std::string message;
        int code = LoadAsm(vm, text, &message);
        EXPECT_EQ(code, 0) << message;
        // Without a loaded function there is nothing on the stack to call.
        if (code != 0) return code;
        return CallProtected(vm, 0, 0, 0);
    }
    double Global(const char *name) {
        PushString(vm, name);
        GetTableValueRaw(vm, VM_GLOBALS_INDEX);
        // An unset global gives -1, which keeps "never assigned" apart from a stored 0.
        double d = GetValueType(vm, -1) == VT_NIL ? -1 : GetNumberValue(vm, -1);
        SetStackTop(vm, -2);
        return d;
    }
};

const char FailingScript[] = R"(
.source "@game.qvs"
.line 3
        GETGLOBAL 0 "openfile"
        CALL 0 1 1
.line 4
        GETGLOBAL 0 "getlasterror"
        CALL 0 1 2
        SETGLOBAL 0 "seen"
        RETURN 0 1 0
)";

TEST_F(CommandErrorTest, RaisedCommandErrorNamesTheCommandAndTheLine) {
    EXPECT_EQ(Run(FailingScript), ERR_READFILE);
    EXPECT_EQ(LastError, ERR_READFILE);
    EXPECT_STREQ(ErrorFunctionName, "OpenFile");  // as the command table spells it
    EXPECT_EQ(CurrentErrorLine, 3);
    EXPECT_STREQ(ErrorSourceName, "@game.qvs");
    EXPECT_EQ(TerminatePending, 1);
    EXPECT_EQ(Global("seen"), -1);  // line 4 never ran
}

TEST_F(CommandErrorTest, WithRaisingOffTheErrorIsRecordedAndTheScriptGoesOn) {
    RaiseErrors = 0;
    // A name left over from before makes the reset to "----" visible; an untouched buffer would
    // keep "Earlier".
    std::strcpy(ErrorFunctionName, "Earlier");
    EXPECT_EQ(Run(FailingScript), 0);
    EXPECT_EQ(Global("seen"), ERR_READFILE);
    EXPECT_STREQ(ErrorFunctionName, "----");
    EXPECT_EQ(CurrentErrorLine, -1);
    EXPECT_EQ(TerminatePending, 0);
}

TEST_F(CommandErrorTest, InsideCallbacksTheErrorIsRaisedWithoutEndingTheProgram) {
    // A nesting above zero means the script runs inside a callback. The error still ends the
    // protected call, but TerminatePending stays 0.
    CallbackNesting = 1;
    EXPECT_EQ(Run(FailingScript), ERR_READFILE);
    EXPECT_EQ(LastError, ERR_READFILE);
    EXPECT_STREQ(ErrorFunctionName, "OpenFile");
    EXPECT_EQ(TerminatePending, 0);

    // Raising off inside a callback: recorded, and the naming of an earlier error is kept.
    RaiseErrors = 0;
    std::strcpy(ErrorFunctionName, "Earlier");
    EXPECT_EQ(Run(FailingScript), 0);
    EXPECT_EQ(Global("seen"), ERR_READFILE);
    EXPECT_STREQ(ErrorFunctionName, "Earlier");
}

TEST_F(CommandErrorTest, ReaderErrorsNameTheArgumentTheCommandAndTheLine) {
    // Register 1 holds a number and register 2 a table, so the count of two passes and the check
    // of argument 2 fails.
    EXPECT_EQ(Run(R"(
.source "@game.qvs"
.line 7
        GETGLOBAL 0 "setwidth"
        LOADCONST 1 #5
        NEWTABLE 2 0 0
        CALL 0 3 1
        RETURN 0 1 0
)"),
              ERR_NUMEXPECTED);
    EXPECT_EQ(Message(ERR_NUMEXPECTED), "Number expected in argument 2!");
    EXPECT_STREQ(ErrorFunctionName, "SetWidth");
    EXPECT_EQ(CurrentErrorLine, 7);
    // Both scripts fail in SetWidth, so without this reset the name from the first run could
    // satisfy the second check.
    ResetErrorFunction();

    // Too few arguments: the gate.
    EXPECT_EQ(Run(R"(
.line 9
        GETGLOBAL 0 "setwidth"
        CALL 0 1 1
        RETURN 0 1 0
)"),
              ERR_MISSINGPARAMTR);
    EXPECT_STREQ(ErrorFunctionName, "SetWidth");
    EXPECT_EQ(CurrentErrorLine, 9);
}

// A script function that calls an undefined global on line 6; main calls it on line 1 after the setup.
std::string CallingFunction(const char *setup) {
    return std::string(".source \"@game.qvs\"\n.line 1\n") + setup + R"(
finish: RETURN 0 1 0
.function inner
    .linedefined 5
    .line 6
        GETGLOBAL 0 "undefinedthing"
        CALL 0 1 1
        RETURN 0 1 0
.end
)";
}

TEST_F(CommandErrorTest, ScriptFunctionsAreNamedAsTheirCallerKnowsThem) {
    struct row {
        const char *setup;
        const char *name;
    };
    const row rows[] = {
        // through a global
        {"CLOSURE 0 inner\nSETGLOBAL 0 \"helper\"\nGETGLOBAL 0 \"helper\"\nCALL 0 1 1", "helper"},
        // through a named local
        {"start: CLOSURE 0 inner\nCALL 0 1 1\n.local show start finish", "show"},
        // only a register holds it
        {"CLOSURE 0 inner\nCALL 0 1 1", "<<unnamed>>"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the name recorded for the previous row.
        ResetErrorFunction();
        EXPECT_EQ(Run(CallingFunction(r.setup).c_str()), ERR_FUNCDECLA);
        // The name is that of the script function containing the bad call, not "undefinedthing",
        // the global that could not be called.
        EXPECT_STREQ(ErrorFunctionName, r.name);
        EXPECT_EQ(CurrentErrorLine, 6);
    }

    // In the main chunk nothing names the function.
    ResetErrorFunction();
    EXPECT_EQ(Run(R"(
.line 4
        GETGLOBAL 0 "undefinedthing"
        CALL 0 1 1
        RETURN 0 1 0
)"),
              ERR_FUNCDECLA);
    EXPECT_STREQ(ErrorFunctionName, "----");
    EXPECT_EQ(CurrentErrorLine, 4);
}

// The host's print function takes a va_list, so this wrapper turns ordinary variable arguments
// into one.
void PrintThroughHost(const char *format, ...) {
    va_list args;
    va_start(args, format);
    VmHost.printv(format, args);
    va_end(args);
}

// The call trace is console output: in ISO-8859-1 mode its texts reach the terminal as UTF-8, as Print's do.
TEST_F(CommandSupportTest, CallTraceGoesThroughTheConsole) {
    ASSERT_NE(VmHost.printv, nullptr);
    UTF8Mode = 0;
    // Pushes out earlier buffered output before capturing starts, so that it does not end up in
    // the captured text.
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    PrintThroughHost("#%d=%s ", 1, "caf\xE9");
    std::fflush(stdout);
    std::string out = ::testing::internal::GetCapturedStdout();
    // Put back before the comparison, so the mode is restored whether or not the check passes. The
    // Latin-1 byte E9 has to come out as the UTF-8 pair C3 A9.
    UTF8Mode = 1;
    EXPECT_EQ(out, "#1=caf\xC3\xA9 ");
}

}  // namespace
}  // namespace qv
