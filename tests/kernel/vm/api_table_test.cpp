// Tables, metatables, environments, upvalues and concatenation through the stack interface.
#include <set>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/function.h"
#include "tests/kernel/vm/api_test.h"
#include "tests/support/loadasm.h"

namespace qv::apitest {
namespace {

// "__index": the key's text with a "!" after it.
int ShoutKey(vmstateinfo *vm) {
    // The handler is called with the table at 1 and the key at 2; the concatenation replaces the
    // copy and the "!" with one string, the single result.
    PushStackValue(vm, 2);
    PushString(vm, "!");
    ConcatValues(vm, 2);
    return 1;
}

std::string Stored;  // what "__newindex" received: "key=value"

int RecordStore(vmstateinfo *vm) {
    // The arguments are the table, the key and the value. Both texts are copied, so Stored does
    // not depend on strings the collector may free.
    Stored = std::string(GetStringValue(vm, 2)) + "=" + GetStringValue(vm, 3);
    return 0;
}

// Pushes a metatable with one handler, for the table at index t.
void SetHandler(vmstateinfo *vm, int t, const char *event, commandfunc handler) {
    // The index t is used again after this push, so it has to count from the bottom; a negative
    // one would then mean another value.
    PushNewTable(vm);
    PushString(vm, event);
    PushNativeClosure(vm, handler, 0);
    // Key and value lie above the metatable, which is therefore at -3; the call takes both off.
    SetTableValueRaw(vm, -3);
    EXPECT_EQ(SetValueMetatable(vm, t), 1);
}

TEST_F(ApiTest, RawTableAccess) {
    EXPECT_EQ(InCommand([&] {
                  PushNewSizedTable(vm, 4, 2);
                  for (int i = 0; i < 6; i++) {
                      PushNumber(vm, 10 * i);
                      SetTableIndexRaw(vm, 1, i);
                  }
                  GetTableIndexRaw(vm, 1, 5);
                  EXPECT_EQ(GetNumberValue(vm, -1), 50);
                  // A missing key still pushes a value, nil, so the height does not depend on a
                  // hit.
                  GetTableIndexRaw(vm, 1, 6);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
                  PushNumber(vm, 3);
                  GetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetNumberValue(vm, -1), 30);
                  SetStackTop(vm, 1);
                  // Every entry once, then 0 with nothing pushed.
                  std::set<double> keys;
                  // A nil key starts the walk. Each step swaps the key on top for the next key and
                  // its value.
                  PushNil(vm);
                  while (GetNextTableEntry(vm, 1)) {
                      EXPECT_EQ(GetNumberValue(vm, -1), 10 * GetNumberValue(vm, -2));
                      keys.insert(GetNumberValue(vm, -2));
                      // Only the value is dropped: the key has to stay on top, as the next step
                      // continues from it.
                      SetStackTop(vm, -2);
                  }
                  EXPECT_EQ(keys, (std::set<double>{0, 1, 2, 3, 4, 5}));
                  EXPECT_EQ(GetStackTop(vm), 1);
                  PushString(vm, "absent");
                  EXPECT_EQ(Raised([&] { GetNextTableEntry(vm, 1); }), ERR_INVNEXTKEY);
                  EXPECT_EQ(Raised([&] { PushNewSizedTable(vm, 0, 25); }), ERR_TABLEOVERFLOW);
                  EXPECT_EQ(Raised([&] { PushNewSizedTable(vm, -1, 0); }), ERR_TABLEOVERFLOW);
              }),
              0);
}

TEST_F(ApiTest, TableOperationsCheckTheirOperands) {
    // Operations start with a table at 1 and the number 1 at index 2. Rows that must lack a key or
    // value first cut the frame, and keep or name a valid table, so that only the missing operand
    // can cause the error.
    const struct {
        const char *name;
        std::function<void(vmstateinfo *)> operation;
    } cases[] = {
        {"raw get from a number", [](vmstateinfo *v) { GetTableValueRaw(v, 2); }},
        {"raw set into a number", [](vmstateinfo *v) { SetTableValueRaw(v, 2); }},
        {"raw index of a number", [](vmstateinfo *v) { GetTableIndexRaw(v, 2, 1); }},
        {"raw index set into a number", [](vmstateinfo *v) { SetTableIndexRaw(v, 2, 1); }},
        {"next of a number", [](vmstateinfo *v) { GetNextTableEntry(v, 2); }},
        {"raw set without a value",
         [](vmstateinfo *v) {
             SetStackTop(v, 1);
             SetTableValueRaw(v, 1);
         }},
        {"set without a value",
         [](vmstateinfo *v) {
             SetStackTop(v, 1);
             SetTableValue(v, 1);
         }},
        {"raw index set without a value",
         [](vmstateinfo *v) {
             SetStackTop(v, 0);
             SetTableIndexRaw(v, VM_GLOBALS_INDEX, 1);
         }},
        {"get without a key",
         [](vmstateinfo *v) {
             SetStackTop(v, 0);
             GetTableValue(v, VM_GLOBALS_INDEX);
         }},
        {"concat of more values than the frame holds", [](vmstateinfo *v) { ConcatValues(v, 3); }},
        {"concat of -1 values", [](vmstateinfo *v) { ConcatValues(v, -1); }},
        {"a number as a metatable", [](vmstateinfo *v) { SetValueMetatable(v, 1); }},
        {"a number as an environment", [](vmstateinfo *v) { SetFunctionEnvironment(v, 1); }},
        {"set upvalue without a value",
         [](vmstateinfo *v) {
             SetStackTop(v, 0);
             // The frame is checked before the target: with a value on top, a target that is no
             // function gives a null name and no error, as UpvaluesAndEnvironments shows.
             SetUpvalue(v, VM_GLOBALS_INDEX, 1);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InCommand([&] {
                      PushNewTable(vm);
                      PushNumber(vm, 1);
                      c.operation(vm);
                  }),
                  ERR_STACK);
        EXPECT_EQ(GetStackTop(vm), 0);
    }
}

TEST_F(ApiTest, TablesWithMetamethods) {
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  SetHandler(vm, 1, "__index", ShoutKey);
                  PushString(vm, "hey");
                  // The key is absent, so the handler runs and its result takes the place of the
                  // key.
                  GetTableValue(vm, 1);
                  EXPECT_STREQ(GetStringValue(vm, -1), "hey!");
                  // The raw read does not see the handler.
                  PushString(vm, "hey");
                  GetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
                  SetStackTop(vm, 0);

                  PushNewTable(vm);
                  SetHandler(vm, 1, "__newindex", RecordStore);
                  PushString(vm, "k");
                  PushString(vm, "v");
                  SetTableValue(vm, 1);
                  EXPECT_EQ(Stored, "k=v");
                  // Key and value are gone from the stack although the handler, not the table,
                  // received them; the raw read below confirms that nothing was stored.
                  EXPECT_EQ(GetStackTop(vm), 1);
                  PushString(vm, "k");
                  GetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
                  SetStackTop(vm, 1);
                  // An existing field is written without the handler.
                  PushString(vm, "k");
                  PushString(vm, "old");
                  // Has to be raw: an ordinary store of the absent key would go to the handler
                  // again, and the field would not come into being.
                  SetTableValueRaw(vm, 1);
                  PushString(vm, "k");
                  PushString(vm, "new");
                  SetTableValue(vm, 1);
                  PushString(vm, "k");
                  GetTableValue(vm, 1);
                  EXPECT_STREQ(GetStringValue(vm, -1), "new");
                  // Globals are a table like any other.
                  PushString(vm, "g");
                  PushNumber(vm, 4);
                  SetTableValue(vm, VM_GLOBALS_INDEX);
                  PushString(vm, "g");
                  GetTableValue(vm, VM_GLOBALS_INDEX);
                  EXPECT_EQ(GetNumberValue(vm, -1), 4);
                  // A number has no fields.
                  PushNumber(vm, 1);
                  PushString(vm, "x");
                  // The number is at -2, under the key. An operand without fields is an ordinary
                  // runtime error here, where the raw functions raise ERR_STACK for it.
                  EXPECT_EQ(Raised([&] { GetTableValue(vm, -2); }), ERR_TABLEDECLA);
              }),
              0);
}

TEST_F(ApiTest, Metatables) {
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  PushNewUserData(vm, 4);
                  PushNumber(vm, 1);
                  // The table at 1 and the userdata at 2 go through the same steps: none, set,
                  // read back, removed by nil.
                  for (int i : {1, 2}) {
                      EXPECT_EQ(GetValueMetatable(vm, i), 0);  // the default one counts as none
                      PushNewTable(vm);
                      const void *mt = GetValuePointer(vm, -1);
                      EXPECT_EQ(SetValueMetatable(vm, i), 1);
                      ASSERT_EQ(GetValueMetatable(vm, i), 1);
                      EXPECT_EQ(GetValuePointer(vm, -1), mt);
                      PushNil(vm);
                      EXPECT_EQ(SetValueMetatable(vm, i), 1);
                      EXPECT_EQ(GetValueMetatable(vm, i), 0);
                      // The successful read left the metatable above the three values, while the
                      // failed one pushed nothing.
                      SetStackTop(vm, 3);
                  }
                  PushNewTable(vm);
                  EXPECT_EQ(SetValueMetatable(vm, 3), 0);  // a number takes none, the table is popped
                  EXPECT_EQ(GetValueMetatable(vm, 3), 0);
                  EXPECT_EQ(GetValueMetatable(vm, 10), 0);  // no value
                  EXPECT_EQ(GetStackTop(vm), 3);
              }),
              0);
}

// The main function of the chunk returns two closures over its registers (none shared): one with
// upvalue names, one without.
const char ClosureMaker[] =
    "        LOADCONST 0 #5\n"
    "        LOADCONST 1 #6\n"
    "        LOADCONST 4 #6\n"
    "        CLOSURE 2 named\n"
    "        CLOSURE 3 nameless\n"
    "        MOVE 0 4 0\n"
    "        RETURN 2 3 0\n"
    ".function named\n"
    "    .upval alpha reg 0\n"
    "    .upval beta reg 1\n"
    "        RETURN 0 1 0\n"
    ".end\n"
    ".function nameless\n"
    "    .upvalues 1\n"
    "        RETURN 0 1 0\n"
    ".end\n";

TEST_F(ApiTest, UpvaluesAndEnvironments) {
    std::string message;
    ASSERT_EQ(LoadAsm(vm, ClosureMaker, &message), 0) << message;
    // The loaded main function is on top and is replaced by its two results, which puts the named
    // closure under the nameless one.
    ASSERT_EQ(CallFunction(vm, 0, 2), 0);
    PushNumber(vm, 7);
    PushNumber(vm, 8);
    // Takes 7 and 8 off as its upvalues, so three closures remain for InCommand. This one is not
    // called; only its upvalues and environment are examined.
    PushNativeClosure(vm, ShoutKey, 2);
    EXPECT_EQ(InCommand(
                  [&] {
                      PushNewTable(vm);  // 1: an environment
                      for (int i = 1; i <= 3; i++)
                          PushStackValue(vm, VM_UPVALUE_INDEX(i));
                      // 2 and 3: script closures with and without upvalue names, 4: a native closure
                      const struct {
                          // The named closure holds registers 0 and 1, the constants 5 and 6. The
                          // nameless one holds register 4, a second 6 of its own, so raising beta
                          // to 106 leaves the 6 expected in the next rows intact. Numbers run from
                          // 1; 0 and those past the count have no upvalue.
                          int index, n;
                          const char *name;  // NULL: none
                          double value;
                      } cases[] = {
                          {2, 1, "alpha", 5}, {2, 2, "beta", 6},  {2, 3, nullptr, 0}, {2, 0, nullptr, 0},
                          {3, 1, "", 6},      {3, 2, nullptr, 0}, {4, 1, "", 7},      {4, 2, "", 8},
                          {4, 3, nullptr, 0}, {1, 1, nullptr, 0},
                      };
                      for (const auto &c : cases) {
                          SCOPED_TRACE(testing::Message() << c.index << " " << c.n);
                          // Success pushes the value and gives the name, "" where the function has
                          // no names; NULL means that nothing was pushed.
                          const char *name = GetUpvalue(vm, c.index, c.n);
                          if (c.name == nullptr) {
                              EXPECT_EQ(name, nullptr);
                              EXPECT_EQ(GetStackTop(vm), 4);
                              PushNumber(vm, 9);
                              EXPECT_EQ(SetUpvalue(vm, c.index, c.n), nullptr);
                              EXPECT_EQ(GetStackTop(vm), 5);  // nothing popped
                          } else {
                              EXPECT_STREQ(name, c.name);
                              EXPECT_EQ(GetNumberValue(vm, -1), c.value);
                              PushNumber(vm, c.value + 100);
                              EXPECT_STREQ(SetUpvalue(vm, c.index, c.n), c.name);
                              EXPECT_EQ(GetStackTop(vm), 5);
                              GetUpvalue(vm, c.index, c.n);
                              EXPECT_EQ(GetNumberValue(vm, -1), c.value + 100);
                          }
                          SetStackTop(vm, 4);
                      }
                      // Environments: a script function has its own, everything else gives the thread's.
                      for (int i : {2, 4, 1}) {
                          GetFunctionEnvironment(vm, i);
                          EXPECT_EQ(GetValuePointer(vm, -1), GetValuePointer(vm, VM_GLOBALS_INDEX));
                          PushStackValue(vm, 1);
                          EXPECT_EQ(SetFunctionEnvironment(vm, i), i == 2 ? 1 : 0);
                          GetFunctionEnvironment(vm, i);
                          EXPECT_EQ(GetValuePointer(vm, -1),
                                    GetValuePointer(vm, i == 2 ? 1 : VM_GLOBALS_INDEX));
                          SetStackTop(vm, 4);
                      }
                  },
                  3),
              0);
}

TEST_F(ApiTest, NativeClosureUpvalues) {
    EXPECT_EQ(Raised([&] { PushClosureUpvalues(vm); }), ERR_STACK);  // the base frame runs no closure
    for (int n : {1, 2, 3})
        PushNumber(vm, n);
    EXPECT_EQ(InCommand(
                  [&] {
                      EXPECT_EQ(GetNumberValue(vm, VM_UPVALUE_INDEX(1)), 1);  // the deepest value
                      // Uses up all 20 slots, so the upvalues fit only if PushClosureUpvalues asks
                      // for room itself.
                      for (int i = 0; i < NATIVE_MINSTACK; i++)
                          PushNil(vm);
                      // The room grows for the upvalues and 20 more.
                      EXPECT_EQ(PushClosureUpvalues(vm), 3);
                      EXPECT_EQ(GetStackTop(vm), NATIVE_MINSTACK + 3);
                      for (int i = 1; i <= 3; i++)
                          EXPECT_EQ(GetNumberValue(vm, NATIVE_MINSTACK + i), i);
                      // Exactly 20 more go in and the next one raises: the room grew by 3 + 20, no
                      // further.
                      for (int i = 0; i < NATIVE_MINSTACK; i++)
                          PushNil(vm);
                      EXPECT_EQ(Raised([&] { PushNil(vm); }), ERR_STACK);
                  },
                  3),
              0);
    EXPECT_EQ(GetStackTop(vm), 0);
    EXPECT_EQ(Raised([&] { PushNativeClosure(vm, ShoutKey, 1); }), ERR_STACK);
    EXPECT_EQ(Raised([&] { PushNativeClosure(vm, nullptr, 0); }), ERR_STACK);
    EXPECT_EQ(Raised([&] { PushNativeClosure(vm, ShoutKey, 256); }), ERR_STACK);
}

TEST_F(ApiTest, Concatenation) {
    EXPECT_EQ(InCommand([&] {
                  ConcatValues(vm, 0);
                  EXPECT_STREQ(GetStringValue(vm, -1), "");
                  PushNumber(vm, 1.5);
                  ConcatValues(vm, 1);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NUMBER);  // one value stays as it is
                  PushNil(vm);
                  PushString(vm, "x");
                  // Joins the empty string, 1.5, nil and "x" from the bottom up: the number turns
                  // into text, nil adds nothing, and one value remains.
                  ConcatValues(vm, 4);
                  EXPECT_EQ(GetStackTop(vm), 1);
                  size_t length = GetStringLength(vm, 1);
                  EXPECT_EQ(std::string(GetStringValue(vm, 1), length), "1.5x");
                  PushNewTable(vm);
                  EXPECT_EQ(Raised([&] { ConcatValues(vm, 2); }), ERR_CONCAT);
                  PushString(vm, nullptr);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
                  PushStringNoCollect(vm, "y");
                  EXPECT_STREQ(GetStringValue(vm, -1), "y");
              }),
              0);
}

int NamedCommand(vmstateinfo *) {
    return 0;
}

TEST_F(ApiTest, NativeFieldsAreStoredInOrderWithTheirUpvalues) {
    // Eight bytes: four letters, a NUL and three letters. Cut at the NUL, the key would be "same"
    // and fall together with the other entries.
    const char bytes[] = "same\0cut";
    const nativefieldinfo fields[] = {
        {"kept", 4, NamedCommand},  // replaces a number
        {"same", 4, ShoutKey},
        {bytes, 8, RecordStore},    // the length counts, not the NUL
        {"same", 4, NamedCommand},  // the later one wins
    };
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  PushString(vm, "kept");
                  PushNumber(vm, 1);
                  SetTableValueRaw(vm, 1);
                  PushString(vm, "up");
                  PushNumber(vm, 2);
                  // Stores 4 fields, each closure with the 2 values on top as upvalues; the last
                  // argument ends up in each closure's foreign flag.
                  SetNativeFields(vm, 1, fields, 4, 2, 1);
                  EXPECT_EQ(GetStackTop(vm), 3);  // the upvalues stay
                  SetStackTop(vm, 1);
                  struct expectedinfo {
                      std::string key;
                      commandfunc function;
                  };
                  const expectedinfo expected[] = {
                      {"kept", NamedCommand}, {"same", NamedCommand}, {std::string(bytes, 8), RecordStore}};
                  int entries = 0;
                  PushNil(vm);
                  while (GetNextTableEntry(vm, 1)) {
                      entries++;
                      SetStackTop(vm, -2);
                  }
                  // Four fields and one key already there make three distinct keys, since "kept"
                  // is overwritten and "same" comes twice.
                  EXPECT_EQ(entries, 3);
                  for (const expectedinfo &e : expected) {
                      // Pushed by length, because a NUL-terminated push would look up "same"
                      // instead of the eight bytes.
                      PushByteString(vm, e.key.data(), e.key.size());
                      GetTableValueRaw(vm, 1);
                      EXPECT_EQ(GetNativeFunction(vm, -1), e.function) << e.key;
                      EXPECT_EQ(ClosureOf(vm->top - 1)->foreign, 1);
                      EXPECT_STREQ(GetUpvalue(vm, -1, 1), "");
                      EXPECT_STREQ(GetStringValue(vm, -1), "up");
                      // Each GetUpvalue that succeeds pushes a value, so the closure slides from
                      // -1 to -2 and then -3.
                      GetUpvalue(vm, -2, 2);
                      EXPECT_EQ(GetNumberValue(vm, -1), 2);
                      EXPECT_EQ(GetUpvalue(vm, -3, 3), nullptr);
                      SetStackTop(vm, 1);
                  }
                  // Bad operands change nothing.
                  const nativefieldinfo none[] = {{"none", 4, nullptr}};
                  // Makes index 2 a number and the frame two high: the table operand is wrong in
                  // the first call, three upvalues are more than the frame holds in the second,
                  // and the function is null in the third.
                  PushNumber(vm, 3);
                  EXPECT_EQ(Raised([&] { SetNativeFields(vm, 2, fields, 1, 0, 0); }), ERR_STACK);
                  EXPECT_EQ(Raised([&] { SetNativeFields(vm, 1, fields, 1, 3, 0); }), ERR_STACK);
                  EXPECT_EQ(Raised([&] { SetNativeFields(vm, 1, none, 1, 0, 0); }), ERR_STACK);
                  PushString(vm, "none");
                  GetTableValueRaw(vm, 1);
                  EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
              }),
              0);
}

// A failing allocation leaves the names stored before it, each with its closure, and nothing of the
// others, with the accounting exact.
TEST_F(ApiTest, StoringNativeFieldsFailsCleanlyAtEveryAllocation) {
    // The fields point into these strings, so the vector must be complete before the first c_str
    // is taken; growing it later would move them.
    std::vector<std::string> names;
    std::vector<nativefieldinfo> fields;
    for (int i = 0; i < 40; i++)
        names.push_back("field" + std::to_string(i));
    for (const std::string &name : names)
        fields.push_back({name.c_str(), name.size(), NamedCommand});
    // Pass n lets allocation n fail; the loop ends with the first pass in which no allocation
    // failed, so the failure point moves through the whole call.
    for (int n = 1;; n++) {
        // The table is left on the stack, which keeps it alive while the raw pointer t is in use.
        tableinfo *t = PushTable(vm);
        PushNumber(vm, 5);  // the upvalue
        int64_t failures = allocator.info.failures;
        allocator.FailAfter(n);
        int status = Protect(vm, [&] { SetNativeFields(vm, 1, fields.data(), 40, 1, 0); });
        // Failing is switched off before the checks, whose own lookups may allocate.
        allocator.FailAfter(0);
        ASSERT_TRUE(status == 0 || status == ERR_MEM) << status;
        // The bytes the collector counts must equal those the allocator holds, or a failed path
        // leaked or miscounted.
        EXPECT_EQ(g->allocated, allocator.info.live) << "after failing allocation " << n;
        EXPECT_EQ(vm->top, vm->base + 2);
        // Fields are stored in order, so the count is also the border: with 3 entries, field0 to
        // field2 have closures and field3 onward must be nil.
        int stored = CountEntries(vm, t);
        for (int i = 0; i < 40; i++) {
            const vmvalueinfo *v = GetField(vm, t, names[i].c_str());
            if (i >= stored) {
                EXPECT_EQ(v->tag, VT_NIL) << names[i] << " after failing allocation " << n;
                continue;
            }
            ASSERT_EQ(v->tag, VT_FUNCTION) << names[i] << " after failing allocation " << n;
            nativeclosureinfo *c = NativeClosureOf(ClosureOf(v));
            EXPECT_EQ(c->function, NamedCommand);
            ASSERT_EQ(c->upvaluecount, 1);
            EXPECT_EQ(NativeUpvalues(c)[0].payload.number, 5);
        }
        Pop(vm, 2);
        // Frees this pass's table and closures, so that the next pass starts without them.
        RunCollector(vm);
        if (allocator.info.failures == failures) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(stored, 40);
            break;
        }
    }
}

}  // namespace
}  // namespace qv::apitest
