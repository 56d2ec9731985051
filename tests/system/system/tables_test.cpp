// Table, value and iteration commands: the sort against std::sort, its refusal of inconsistent orders,
// deep copies, list edits, iteration and the value queries.
#include <algorithm>
#include <random>
#include <vector>

#include "kernel/args.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

using TablesTest = SystemTest;

// Pushes a new list of the values.
void PushList(vmstateinfo *vm, const std::vector<std::string> &items) {
    // The list is 0-based. Each string lies above the table, which makes the table -2, and storing
    // it pops it again, so the table alone is left on top.
    PushNewTable(vm);
    for (size_t i = 0; i < items.size(); i++) {
        PushString(vm, items[i].c_str());
        SetTableIndexRaw(vm, -2, static_cast<int>(i));
    }
}

// Collects the list at stack index t from index 0 up to the first nil, so a gap would end it early
// and an empty table gives an empty vector. Each round pops what it pushed, so the stack is left
// as it was found.
std::vector<std::string> ListAt(vmstateinfo *vm, int t) {
    std::vector<std::string> items;
    for (int i = 0;; i++) {
        GetTableIndexRaw(vm, t, i);
        if (GetValueType(vm, -1) == VT_NIL) {
            SetStackTop(vm, -2);
            return items;
        }
        items.push_back(GetStringValue(vm, -1));
        SetStackTop(vm, -2);
    }
}

TEST_F(TablesTest, SortOfTenThousandItemsEqualsStdSort) {
    std::mt19937 random(7);
    std::vector<double> numbers(10000);
    // The remainder is unsigned, so it becomes a double before 2500 is taken off: 0 gives -2500
    // and 4999 gives 2499. Ten thousand draws from 5000 values must repeat.
    for (double &n : numbers)
        n = static_cast<double>(random() % 5000) - 2500;  // many duplicates
    std::vector<double> expected = numbers;
    std::sort(expected.begin(), expected.end());
    for (int withcomparator = 0; withcomparator < 2; withcomparator++) {
        // Each pass sorts a fresh table of the unsorted numbers. Emptying the stack first puts
        // that table at index 1, where the rest of the pass looks for it.
        SetStackTop(vm, 0);
        PushNewTable(vm);
        for (size_t i = 0; i < numbers.size(); i++) {
            PushNumber(vm, numbers[i]);
            SetTableIndexRaw(vm, 1, static_cast<int>(i));
        }
        // The name is replaced by the function found under it in the globals. The argument is a
        // second reference to the table, so the call uses that one up and the sorted table stays
        // readable at index 1.
        PushString(vm, "sort");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        PushStackValue(vm, 1);
        if (withcomparator)
            PushNativeClosure(
                vm,
                [](vmstateinfo *v) {
                    // Strictly greater means before. Equal numbers answer 0 both ways round, which
                    // keeps the order consistent for the duplicates.
                    PushNumber(v, GetNumberValue(v, 1) > GetNumberValue(v, 2) ? 1 : 0);  // descending
                    return 1;
                },
                0);
        ASSERT_EQ(CallProtected(vm, 1 + withcomparator, 0, 0), 0);
        for (size_t i = 0; i < expected.size(); i++) {
            GetTableIndexRaw(vm, 1, static_cast<int>(i));
            // The descending result is the ascending list read backwards: for i = 0 it is
            // expected[9999], the largest number.
            double want = withcomparator ? expected[expected.size() - 1 - i] : expected[i];
            ASSERT_EQ(GetNumberValue(vm, -1), want) << i;
            SetStackTop(vm, 1);
        }
    }
}

TEST_F(TablesTest, SortRefusesInconsistentComparatorsAndStopsAtAnEmptyText) {
    for (double answer : {1.0, 0.5}) {
        // The comparator is handed over as a plain native function and so cannot capture answer. A
        // static needs no capture, and it is set anew before each call.
        static double Answer;
        Answer = answer;
        std::vector<std::string> items = {"d", "b", "c", "a", "e", "f"};
        int code = CallCommand(
            "sort",
            [&] {
                PushList(vm, items);
                PushNativeClosure(
                    vm,
                    [](vmstateinfo *v) {
                        PushNumber(v, Answer);
                        return 1;
                    },
                    0);
                return 2;
            },
            0);
        // Always "before" is no order; 0.5 is truncated to "not before", which is a (trivial) one.
        EXPECT_EQ(code, answer == 1.0 ? ERR_SORTFUNC : 0) << answer;
    }
    SetStackTop(vm, 0);
    PushList(vm, {"b", "a", "", "c"});
    PushString(vm, "sort");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushStackValue(vm, 1);
    ASSERT_EQ(CallProtected(vm, 1, 0, 0), 0);
    // Only the items before the empty text are sorted: b, a become a, b, while the empty text and
    // c keep their places. Sorting the whole list would have put the empty text first.
    EXPECT_EQ(ListAt(vm, 1), (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST_F(TablesTest, CopyTableCopiesDeeplyAndStopsAtASelfContainingTable) {
    ASSERT_EQ(CallCommand(
                  "copytable",
                  [&] {
                      PushNewTable(vm);
                      PushList(vm, {"x", "y"});
                      SetTableIndexRaw(vm, -2, 0);
                      return 1;
                  },
                  1),
              0);
    GetTableIndexRaw(vm, 1, 0);
    EXPECT_EQ(ListAt(vm, 2), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(CallCommand(
                  "copytable",
                  [&] {
                      // PushStackValue pushes a second reference to the same table, and storing it
                      // at 0 makes the table its own item. A deep copy would go down through it
                      // without end, and the command gives up with ERR_STACK.
                      PushNewTable(vm);
                      PushStackValue(vm, -1);
                      SetTableIndexRaw(vm, -2, 0);
                      return 1;
                  },
                  1),
              ERR_STACK);
    // A shallow copy shares the inner table, so it has no trouble with one.
    EXPECT_EQ(CallCommand(
                  "copytable",
                  [&] {
                      PushNewTable(vm);
                      PushStackValue(vm, -1);
                      SetTableIndexRaw(vm, -2, 0);
                      // The second argument 1 asks for the shallow copy; without it, as in the
                      // calls above, the copy is deep.
                      PushNumber(vm, 1);
                      return 2;
                  },
                  1),
              0);
}

TEST_F(TablesTest, ListEditsAndConcat) {
    std::string script = "NEWTABLE 0 0 0\n";
    // Register 0 keeps the list a,b,c. Inserting at 99, past the end, appends z, and inserting at
    // 0 puts y in front: y,a,b,c,z. Removing index 1 hands back a, and removing without an index
    // hands back the last item, z. That leaves y,b,c: 3 items, with b-c as items 1 to 2. The
    // second pack mixes numbers and text. Removing from an empty list gives nil, so isnil prints
    // 1.
    ASSERT_EQ(
        Run(CallText(0, "pack", {"\"a\"", "\"b\"", "\"c\""}, 1) +
            CallText(1, "insertitem", {"R0", "\"z\"", "#99"}) +
            CallText(1, "insertitem", {"R0", "\"y\"", "#0"}) + CallText(1, "concat", {"R0", "\",\""}, 1) +
            CallText(2, "consoleprint", {"R1"}) + CallText(1, "removeitem", {"R0", "#1"}, 1) +
            CallText(2, "consoleprint", {"R1"}) + CallText(1, "removeitem", {"R0"}, 1) +
            CallText(2, "consoleprint", {"R1"}) + CallText(1, "listitems", {"R0"}, 1) +
            CallText(2, "consoleprint", {"R1"}) + CallText(1, "concat", {"R0", "\"-\"", "#1", "#2"}, 1) +
            CallText(2, "consoleprint", {"R1"}) + CallText(1, "pack", {"#1", "\"a\"", "#2"}, 1) +
            CallText(2, "concat", {"R1", "\",\""}, 1) + CallText(3, "consoleprint", {"R2"}) +
            CallText(1, "pack", {}, 1) + CallText(2, "removeitem", {"R1"}, 1) +
            CallText(3, "isnil", {"R2"}, 1) + CallText(4, "consoleprint", {"R3"})),
        0);
    EXPECT_EQ(out, "y,a,b,c,z\na\nz\n3\nb-c\n1,a,2\n1\n");
    EXPECT_EQ(CallCommand(
                  "concat",
                  [&] {
                      // The list is a followed by a table at index 1. A table is no text to join,
                      // so concat fails instead of skipping it.
                      PushList(vm, {"a"});
                      PushNewTable(vm);
                      SetTableIndexRaw(vm, -2, 1);
                      return 1;
                  },
                  1),
              ERR_STRINGEXPECTED);
}

// Every list that fits a frame beside its table comes back whole, the longest ones too, and a try-call puts
// its 0 in front; one more item is a stack error.
TEST_F(TablesTest, UnpackHandsBackListsOfEveryLengthThatFits) {
    const struct {
        int items, code;
    } cases[] = {{999, 0}, {1000, 0}, {2041, 0}, {VM_FRAME_LIMIT - 1, 0}, {VM_FRAME_LIMIT, ERR_STACK}};
    for (const auto &c : cases) {
        for (const char *call : {"CALL", "TRYCALL"}) {
            // Also serves as a number below: 1 for the extra value a try-call puts before the
            // items, 0 for a plain call.
            const bool tried = call[0] == 'T';
            // Sets the global list to 0, 1, 2, ... The globals, the name and the table lie on the
            // stack in that order, so the final store finds the globals at -3 and pops the name
            // and the table.
            PushStackValue(vm, VM_GLOBALS_INDEX);
            PushString(vm, "list");
            PushNewTable(vm);
            for (int i = 0; i < c.items; i++) {
                PushNumber(vm, i);
                SetTableIndexRaw(vm, -2, i);
            }
            SetTableValueRaw(vm, -3);
            // In the script an operand of 0 leaves a count open. The operands 1 2 0 pass one
            // argument, the list, and keep as many results as come. CALL 0 0 2 hands them on to
            // pack, however many there are, and takes one result, the new list.
            SetStackTop(vm, 0);
            // The results packed again into the global "results".
            int code =
                Run(std::string("GETGLOBAL 0 \"pack\"\nGETGLOBAL 1 \"unpack\"\nGETGLOBAL 2 \"list\"\n") +
                    call + " 1 2 0\nCALL 0 0 2\nSETGLOBAL 0 \"results\"\n");
            // Uncaught, the error ends the script before it sets results, so only the error code
            // can be checked. A try-call catches the error and lets the script run on to a normal
            // end.
            if (!tried && c.code != 0) {
                EXPECT_EQ(LastError, c.code) << c.items;
                continue;
            }
            ASSERT_EQ(code, 0) << call << " " << c.items;
            PushStackValue(vm, VM_GLOBALS_INDEX);
            PushString(vm, "results");
            GetTableValueRaw(vm, 1);
            std::vector<double> results;
            for (int i = 0;; i++) {
                GetTableIndexRaw(vm, 2, i);
                if (GetValueType(vm, -1) == VT_NIL) break;
                results.push_back(GetNumberValue(vm, -1));
                SetStackTop(vm, 2);
            }
            SetStackTop(vm, 0);
            // After a failed try the error code stands alone where the 0 and the items would be.
            if (c.code != 0) {
                EXPECT_EQ(results, std::vector<double>{double(c.code)}) << c.items;
                continue;
            }
            // With 999 items a plain call gives 999 results, 0 to 998, and a try-call gives 1000:
            // its 0, then the same items. So results[0] is 0 either way, and results[tried] is the
            // first item.
            ASSERT_EQ(results.size(), size_t(c.items + tried)) << call << " " << c.items;
            EXPECT_EQ(results[0], 0) << call << " " << c.items;  // the try's 0, then the first item
            EXPECT_EQ(results[tried], 0) << call << " " << c.items;
            EXPECT_EQ(results.back(), c.items - 1) << call << " " << c.items;
        }
    }
}

TEST_F(TablesTest, ValueQueries) {
    EXPECT_EQ(CallCommand(
                  "gettype",
                  [&] {
                      PushBoolean(vm, 1);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), -1);
    EXPECT_EQ(CallCommand(
                  "gettype",
                  [&] {
                      PushNewTable(vm);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), 4);
    EXPECT_EQ(CallCommand(
                  "iif",
                  [&] {
                      PushBoolean(vm, 1);
                      PushNumber(vm, 1);
                      PushNumber(vm, 2);
                      return 3;
                  },
                  1),
              ERR_WRONGDTYPE);
    EXPECT_EQ(CallCommand(
                  "iif",
                  [&] {
                      PushString(vm, "");
                      PushNumber(vm, 1);
                      PushNumber(vm, 2);
                      return 3;
                  },
                  1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), 2);
    ASSERT_EQ(CallCommand(
                  "haveitem",
                  [&] {
                      PushNewTable(vm);
                      // Stored as name and asked for as Name: haveitem finds it, so the case of
                      // the key does not matter here.
                      SetTableFieldInt(vm, "name", 1);
                      PushString(vm, "Name");
                      return 2;
                  },
                  1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), 1);
    // A constant must be written with its #. Without it the call is a usage error, a malformed
    // name such as #1X is a syntax error, and a well-formed but unknown name gives ERR_FINDCST.
    struct {
        const char *text;
        int code;
    } constants[] = {{"#ERR_SORTFUNC", 0},
                     {"ERR_SORTFUNC", ERR_WRONGUSAGE},
                     {"#1X", ERR_SYNTAXERROR},
                     {"#NOSUCHCONSTANT", ERR_FINDCST}};
    for (const auto &c : constants)
        EXPECT_EQ(CallWithString("getconstant", c.text), c.code) << c.text;
    ASSERT_EQ(CallWithString("getconstant", "#AMIGAICON_HIDE"), 0);
    EXPECT_EQ(StringAt(1), "::hide");
}

TEST_F(TablesTest, ProtectedMetatablesAndIteration) {
    // A metatable with a "__metatable" field protects itself.
    EXPECT_EQ(CallCommand(
                  "setmetatable",
                  [&] {
                      // Attaching the metatable pops it, so the command gets the table and nil.
                      // Nil would take the metatable off, which the protection must refuse.
                      PushNewTable(vm);
                      PushNewTable(vm);
                      SetTableFieldInt(vm, "__metatable", 1);
                      SetValueMetatable(vm, -2);
                      PushNil(vm);
                      return 2;
                  },
                  1),
              ERR_PROTMETATABLE);
    EXPECT_EQ(CallCommand(
                  "setmetatable",
                  [&] {
                      PushNewTable(vm);
                      PushNumber(vm, 1);
                      return 2;
                  },
                  1),
              ERR_TABLEORNIL);
    // ForEach stops at the first non-nil result and returns it.
    ASSERT_EQ(CallCommand(
                  "foreachi",
                  [&] {
                      PushList(vm, {"a", "b", "c"});
                      PushNativeClosure(
                          vm,
                          [](vmstateinfo *v) {
                              // The callback gets the index and the value. Lists start at 0, so
                              // index 1 is the second item, and b ends the loop and comes back.
                              if (GetNumberValue(v, 1) == 1)
                                  PushStackValue(v, 2);
                              else
                                  PushNil(v);
                              return 1;
                          },
                          0);
                      return 2;
                  },
                  1),
              0);
    EXPECT_EQ(StringAt(1), "b");
    ASSERT_EQ(CallCommand(
                  "tableitems",
                  [&] {
                      PushList(vm, {"a", "b", "c"});
                      // The named field is counted too: three list items and x make 4.
                      SetTableFieldInt(vm, "x", 1);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(GetNumberValue(vm, 1), 4);
}

// A generic for loop over IPairs or Pairs gets the global command itself as its iterator, and IPairs starts
// the loop before index 0.
TEST_F(TablesTest, IPairsAndPairsHandBackTheGlobalCommands) {
    struct row {
        const char *command, *iterator;
        int emptyvalue;  // VT_ of the third result
    };
    for (const row &r : {row{"ipairs", "ipairs", VT_NUMBER}, row{"pairs", "nextitem", VT_NIL}}) {
        ASSERT_EQ(CallCommand(
                      r.command,
                      [&] {
                          PushNewTable(vm);
                          return 1;
                      },
                      3),
                  0)
            << r.command;
        // The iterator, the table and the start value are results 1 to 3, so the global fetched
        // here lands on top as 4. Raw equality means the command returned that very function, not
        // a wrapper around it.
        PushString(vm, r.iterator);
        GetTableValue(vm, VM_GLOBALS_INDEX);
        EXPECT_TRUE(CompareRawEqual(vm, 1, -1)) << r.command;
        EXPECT_TRUE(CompareEqual(vm, 1, -1)) << r.command;
        EXPECT_EQ(GetValueType(vm, 2), VT_TABLE) << r.command;
        EXPECT_EQ(GetValueType(vm, 3), r.emptyvalue) << r.command;
        if (r.emptyvalue == VT_NUMBER) {
            EXPECT_EQ(GetNumberValue(vm, 3), -1);
        }
    }
}

}  // namespace
}  // namespace qv
