// Every value type through the stack interface: pushed, queried, read, stored as a table key and value,
// and compared.
#include <cmath>
#include <cstring>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/api_test.h"
#include "tests/support/loadasm.h"

namespace qv::apitest {
namespace {

// The native function row pushes this, and the test compares GetNativeFunction's answer with its
// address. The table tests push and store it but do not call it.
int Command(vmstateinfo *) {
    return 0;
}

// The light userdata row pushes the address of this variable; the number in it is not read.
int LightTarget = 0;
std::string ScriptChunk;

// Reader for LoadChunk. data points to the caller's pointer to the chunk: the first call hands out
// the whole string and clears that pointer, so the next call finds NULL and reports the end with
// size 0.
const char *ReadOnce(vmstateinfo *, void *data, size_t *size) {
    auto **chunk = static_cast<const std::string **>(data);
    if (*chunk == nullptr) {
        *size = 0;
        return nullptr;
    }
    *size = (*chunk)->size();
    // Taken before the pointer is cleared. Clearing changes the caller's pointer and not the
    // string, so the bytes stay valid while ScriptChunk is unchanged.
    const char *bytes = (*chunk)->data();
    *chunk = nullptr;
    return bytes;
}

// Needs ScriptChunk filled by SetUp. ReadOnce uses up the local pointer, so each call starts with
// a fresh one and the same chunk can be loaded again. A failed ASSERT_EQ leaves this function
// alone; the caller goes on without the pushed value.
void PushScriptFunction(vmstateinfo *vm) {
    const std::string *chunk = &ScriptChunk;
    ASSERT_EQ(LoadChunk(vm, ReadOnce, &chunk, nullptr), 0);
}

// Wraps the new thread in a local value record, so that it lands on the stack as one value like
// the other rows' pushes.
void PushThread(vmstateinfo *vm) {
    vmvalueinfo v;
    SetObject(&v, NewThreadState(vm));
    PushValueRecord(vm, &v);
}

// One row: how to push a value, and what the interface must answer about it. push is a plain
// function pointer, so the lambdas in the table cannot capture and reach their data through
// file-level variables such as LightTarget and ScriptChunk.
struct valuecase {
    const char *name;
    void (*push)(vmstateinfo *vm);  // NULL: no value
    int tag;
    const char *type;
    int isnumber, isstring, isnative, isuserdata;
    double number;
    // The truth value as exactly 0 or 1: the row that pushes -7 still expects 1. Just nil, false
    // and no value are false; the number 0 and the empty string are true.
    int boolean;
    const char *string;  // GetStringValue, NULL for none
    // GetStringLength's count in bytes, which may exceed what string shows: the row with a zero
    // byte inside has length 3, while the text compared as a C string ends after "a".
    size_t length;
    int tagafter;  // after GetStringValue: numbers and nil become strings
    // The kinds of pointer the readers give: native function, userdata, thread, value pointer.
    bool function, userdata, thread, pointer;
    int equalself;  // CompareEqual and CompareRawEqual of the value with itself
    int lessself;   // CompareLessThan of the value with itself: 0, 1 or an error code
    int keycode;    // storing under the value as a key: 0 or the error code
};

constexpr bool T = true, F = false;

// Columns in the order of valuecase: name, push; tag, type name, IsNumber, IsString, IsNativeFunction,
// IsUserData, number, boolean, string, length, tag after reading the string, the four pointer kinds, equal to
// itself, less than itself, code as a key.
// clang-format off
const valuecase Cases[] = {
    {"nil", [](vmstateinfo *v) { PushNil(v); },
     VT_NIL, "nil", 1, 0, 0, 0, 0, 0, "", 0, VT_STRING, F, F, F, F, 1, 0, 0},
    {"false", [](vmstateinfo *v) { PushBoolean(v, 0); },
     VT_BOOLEAN, "boolean", 0, 0, 0, 0, 0, 0, nullptr, 0, VT_BOOLEAN, F, F, F, F, 1, ERR_WRONGOP, 0},
    {"true", [](vmstateinfo *v) { PushBoolean(v, -7); },
     VT_BOOLEAN, "boolean", 0, 0, 0, 0, 0, 1, nullptr, 0, VT_BOOLEAN, F, F, F, F, 1, ERR_WRONGOP, 0},
    {"light userdata", [](vmstateinfo *v) { PushLightUserData(v, &LightTarget); },
     VT_LIGHTUSERDATA, "userdata", 0, 0, 0, 1, 0, 1, nullptr, 0, VT_LIGHTUSERDATA,
     F, T, F, T, 1, ERR_WRONGOP, 0},
    {"0", [](vmstateinfo *v) { PushNumber(v, 0); },
     VT_NUMBER, "number", 1, 1, 0, 0, 0, 1, "0", 1, VT_STRING, F, F, F, F, 1, 0, 0},
    {"3", [](vmstateinfo *v) { PushNumber(v, 3); },
     VT_NUMBER, "number", 1, 1, 0, 0, 3, 1, "3", 1, VT_STRING, F, F, F, F, 1, 0, 0},
    {"-0.25", [](vmstateinfo *v) { PushNumber(v, -0.25); },
     VT_NUMBER, "number", 1, 1, 0, 0, -0.25, 1, "-0.25", 5, VT_STRING, F, F, F, F, 1, 0, 0},
    {"nan", [](vmstateinfo *v) { PushNumber(v, NAN); },
     VT_NUMBER, "number", 1, 1, 0, 0, NAN, 1, "nan", 3, VT_STRING, F, F, F, F, 0, 0, ERR_TABLEINDEX},
    {"$10", [](vmstateinfo *v) { PushString(v, "$10"); },
     VT_STRING, "string", 1, 1, 0, 0, 16, 1, "$10", 3, VT_STRING, F, F, F, F, 1, 0, 0},
    {"abc", [](vmstateinfo *v) { PushString(v, "abc"); },
     VT_STRING, "string", 0, 1, 0, 0, 0, 1, "abc", 3, VT_STRING, F, F, F, F, 1, 0, 0},
    {"empty string", [](vmstateinfo *v) { PushByteString(v, nullptr, 0); },
     VT_STRING, "string", 0, 1, 0, 0, 0, 1, "", 0, VT_STRING, F, F, F, F, 1, 0, 0},
    {"a\\0b", [](vmstateinfo *v) { PushByteString(v, "a\0b", 3); },
     VT_STRING, "string", 0, 1, 0, 0, 0, 1, "a", 3, VT_STRING, F, F, F, F, 1, 0, 0},
    {"table", [](vmstateinfo *v) { PushNewTable(v); },
     VT_TABLE, "table", 0, 0, 0, 0, 0, 1, nullptr, 0, VT_TABLE, F, F, F, T, 1, ERR_WRONGOP, 0},
    {"native function", [](vmstateinfo *v) { PushNativeClosure(v, Command, 0); },
     VT_FUNCTION, "function", 0, 0, 1, 0, 0, 1, nullptr, 0, VT_FUNCTION, T, F, F, T, 1, ERR_WRONGOP, 0},
    {"script function", PushScriptFunction,
     VT_FUNCTION, "function", 0, 0, 0, 0, 0, 1, nullptr, 0, VT_FUNCTION, F, F, F, T, 1, ERR_WRONGOP, 0},
    {"userdata", [](vmstateinfo *v) { std::memset(PushNewUserData(v, 8), 0, 8); },
     VT_USERDATA, "userdata", 0, 0, 0, 1, 0, 1, nullptr, 0, VT_USERDATA, F, T, F, T, 1, ERR_WRONGOP, 0},
    {"thread", PushThread,
     VT_THREAD, "thread", 0, 0, 0, 0, 0, 1, nullptr, 0, VT_THREAD, F, F, T, T, 1, ERR_WRONGOP, 0},
    {"no value", nullptr,
     VT_NONE, "no value", 0, 0, 0, 0, 0, 0, nullptr, 0, VT_NONE, F, F, F, F, 0, 0, 0},
};
// clang-format on

class ApiValueTest : public ApiTest {
  protected:
    // Assembles the one-instruction script that PushScriptFunction loads. It runs before each
    // test, after the base class has set up the VM; if assembling fails, the assertion ends the
    // test and prints the assembler's message.
    void SetUp() override {
        ApiTest::SetUp();
        std::string message;
        ASSERT_EQ(AssembleChunk("RETURN 0 1 0\n", ScriptChunk, &message), 0) << message;
    }
};

// Runs each row in a fresh native frame, so the value, if there is one, sits at index 1. An
// expected error is caught inside the body by Raised; one that escapes ends the body and shows up
// as a nonzero result of InCommand.
TEST_F(ApiValueTest, EveryTypeThroughQueriesReadersAndCompares) {
    for (const valuecase &c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InCommand([&] {
                      int i = 1;  // no value: the empty frame's first index
                      if (c.push != nullptr) c.push(vm);
                      EXPECT_EQ(GetStackTop(vm), c.push != nullptr ? 1 : 0);
                      EXPECT_EQ(GetValueType(vm, i), c.tag);
                      EXPECT_STREQ(GetTypeName(vm, GetValueType(vm, i)), c.type);
                      EXPECT_EQ(IsNumber(vm, i), c.isnumber);
                      EXPECT_EQ(IsString(vm, i), c.isstring);
                      EXPECT_EQ(IsNativeFunction(vm, i), c.isnative);
                      EXPECT_EQ(IsUserData(vm, i), c.isuserdata);
                      double n = GetNumberValue(vm, i);
                      // NaN is unequal to itself, so EXPECT_EQ would fail even on the right
                      // answer.
                      if (std::isnan(c.number)) {
                          EXPECT_TRUE(std::isnan(n));
                      } else {
                          EXPECT_EQ(n, c.number);
                      }
                      EXPECT_EQ(GetBooleanValue(vm, i), c.boolean);
                      // Two checks with one expectation: the script function row must give NULL
                      // here although its type is also VT_FUNCTION, and the native row must give
                      // exactly Command.
                      EXPECT_EQ(GetNativeFunction(vm, i) != nullptr, c.function);
                      EXPECT_EQ(GetNativeFunction(vm, i) == Command, c.function);
                      EXPECT_EQ(GetUserData(vm, i) != nullptr, c.userdata);
                      EXPECT_EQ(GetThreadValue(vm, i) != nullptr, c.thread);
                      EXPECT_EQ(GetValuePointer(vm, i) != nullptr, c.pointer);
                      // Holds for light and full userdata alike: both readers must give the same
                      // address.
                      if (c.userdata) {
                          EXPECT_EQ(GetValuePointer(vm, i), GetUserData(vm, i));
                      }
                      EXPECT_EQ(CompareRawEqual(vm, i, i), c.equalself);
                      EXPECT_EQ(CompareEqual(vm, i, i), c.equalself);
                      int less = 0;
                      // Comparing may raise, so it runs protected and less keeps its 0 when it
                      // does. A table gives ERR_WRONGOP as the code; the number 3 gives code 0 and
                      // less 0, since 3 < 3 is false.
                      int code = Raised([&] { less = CompareLessThan(vm, i, i, 1); });
                      EXPECT_EQ(code != 0 ? code : less, c.lessself);
                      EXPECT_EQ(GetStringLength(vm, i), c.length);
                      // Reading as a string comes after the other queries because it converts the
                      // slot itself: the number 3 turns into the string "3" and its tag into
                      // VT_STRING, which would spoil the type checks above.
                      const char *s = GetStringValue(vm, i);
                      if (c.string == nullptr) {
                          EXPECT_EQ(s, nullptr);
                      } else {
                          EXPECT_STREQ(s, c.string);
                      }
                      EXPECT_EQ(GetValueType(vm, i), c.tagafter);
                      // The conversion replaces the value in place, so the stack must not have
                      // grown.
                      EXPECT_EQ(GetStackTop(vm), c.push != nullptr ? 1 : 0);
                  }),
                  0);
    }
}

// Each type stored raw as a value and as a key of a table, and read back.
TEST_F(ApiValueTest, EveryTypeAsTableKeyAndValue) {
    // The table stays at index 1 and the tested value at index 2; the steps below work on copies,
    // so the original can be used again as value, as key and for comparing.
    for (const valuecase &c : Cases) {
        if (c.push == nullptr) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InCommand([&] {
                      PushNewTable(vm);
                      c.push(vm);  // 2: the value
                      PushString(vm, "k");
                      PushStackValue(vm, 2);
                      SetTableValueRaw(vm, 1);
                      PushString(vm, "k");
                      GetTableValueRaw(vm, 1);
                      // NaN can be stored as a value, but the copy read back is still unequal to
                      // the original, so its row expects 0.
                      EXPECT_EQ(CompareRawEqual(vm, 2, -1), c.equalself);
                      // Drops the value read back, leaving the table and the tested value for the
                      // second half.
                      SetStackTop(vm, 2);
                      PushStackValue(vm, 2);
                      PushNumber(vm, 7);
                      // Now the tested value is the key and 7 the value. NaN is refused with
                      // ERR_TABLEINDEX, caught here so that the code can be compared.
                      int code = Raised([&] { SetTableValueRaw(vm, 1); });
                      EXPECT_EQ(code, c.keycode);
                      // Nothing was stored, so there is nothing to read back. This leaves the
                      // lambda with InCommand still giving 0, and the loop goes on to the next
                      // row.
                      if (code != 0) return;
                      PushStackValue(vm, 2);
                      GetTableValueRaw(vm, 1);
                      EXPECT_EQ(GetNumberValue(vm, -1), 7);
                      // Through the metamethod path as well, which finds no handler here.
                      PushStackValue(vm, 2);
                      GetTableValue(vm, 1);
                      EXPECT_EQ(GetNumberValue(vm, -1), 7);
                  }),
                  0);
    }
}

// Nil is stored under the key 0.
TEST_F(ApiValueTest, NilKeyIsZero) {
    EXPECT_EQ(InCommand([&] {
                  PushNewTable(vm);
                  PushNil(vm);
                  PushString(vm, "zero");
                  SetTableValueRaw(vm, 1);
                  // Read with the number 0 instead of nil: this shows that the entry really lies
                  // under 0, and not just that nil finds what nil stored.
                  PushNumber(vm, 0);
                  GetTableValueRaw(vm, 1);
                  EXPECT_STREQ(GetStringValue(vm, -1), "zero");
              }),
              0);
}

}  // namespace
}  // namespace qv::apitest
