// Index arguments, pseudo-indices, the frame's room and the stack operations of the stack interface.
#include "kernel/vm/api_index.h"

#include <climits>

#include "kernel/errorcodes.h"
#include "tests/kernel/vm/api_test.h"

namespace qv::apitest {
namespace {

// The markers must stay apart from the numbers the test stores (10 to 200) and from the indices in
// its frame column (-3 to 3).
constexpr int RAISES = -100;  // the index raises ERR_STACK
constexpr int NOVALUE = -101;
constexpr int REGISTRY = -102;
constexpr int GLOBALS = -103;
// The room depends on where the frame lies in the stack, so the loop puts the real index in its
// place.
constexpr int ROOM = INT_MAX;  // stands for the first index beyond the stack's usable room

// What an index denotes, as a number: the value of a number, or one of the markers above.
int Denoted(vmstateinfo *vm, const vmvalueinfo *v) {
    if (v->tag == VT_NUMBER) return static_cast<int>(v->payload.number);
    if (v->tag == VT_TABLE && v->payload.object == vm->global->registry.payload.object) return REGISTRY;
    if (v->tag == VT_TABLE && v->payload.object == vm->globals.payload.object) return GLOBALS;
    return NOVALUE;
}

// Inside a command with the arguments 10, 20, 30 and the upvalues 100, 200.
TEST_F(ApiTest, IndicesAndPseudoIndices) {
    // The columns tell three grades of strictness: index 4, just above the top, reads as no value,
    // cannot be pushed and cannot be removed; the globals can be read and pushed but not removed.
    // INT_MIN behaves like an upvalue the closure does not have, as upvalue 3 does.
    const struct {
        int index;
        int acceptable;  // what GetValueType and the readers see
        int valid;       // what PushStackValue copies
        int frame;       // what RemoveStackValue accepts: the index, or RAISES
    } cases[] = {
        {1, 10, 10, 1},
        {3, 30, 30, 3},
        {-1, 30, 30, -1},
        {-3, 10, 10, -3},
        {4, NOVALUE, RAISES, RAISES},
        {ROOM, RAISES, RAISES, RAISES},
        {-4, RAISES, RAISES, RAISES},
        {-9999, RAISES, RAISES, RAISES},
        {0, RAISES, RAISES, RAISES},
        {VM_REGISTRY_INDEX, REGISTRY, REGISTRY, RAISES},
        {VM_GLOBALS_INDEX, GLOBALS, GLOBALS, RAISES},
        {VM_UPVALUE_INDEX(1), 100, 100, RAISES},
        {VM_UPVALUE_INDEX(2), 200, 200, RAISES},
        {VM_UPVALUE_INDEX(3), NOVALUE, RAISES, RAISES},
        {INT_MIN, NOVALUE, RAISES, RAISES},
    };
    // InCommand takes these two off the base frame as upvalues; the deeper one, 100, becomes
    // upvalue 1.
    PushNumber(vm, 100);
    PushNumber(vm, 200);
    int status = InCommand(
        [&] {
            ASSERT_EQ(GetStackTop(vm), 0);
            EXPECT_EQ(GetValueType(vm, 1), VT_NONE);
            EXPECT_EQ(GetNumberValue(vm, 1), 0);
            for (int n : {10, 20, 30})
                PushNumber(vm, n);
            for (const auto &c : cases) {
                // Index i stands for base + i - 1, so this one stands for stacklast itself: with
                // 40 slots between base and stacklast it is 41.
                int index = c.index == ROOM ? static_cast<int>(vm->stacklast - vm->base) + 1 : c.index;
                // Raised swallows the error, and the assignment inside is then not reached, so the
                // marker set here remains as the outcome.
                int acceptable = RAISES;
                Raised([&] {
                    int tag = GetValueType(vm, index);
                    // The type is asked first so that Denoted is not given a slot without a value.
                    acceptable = tag == VT_NONE ? NOVALUE : Denoted(vm, AcceptableSlot(vm, index));
                });
                EXPECT_EQ(acceptable, c.acceptable) << index;
                int valid = RAISES;
                Raised([&] {
                    PushStackValue(vm, index);
                    valid = Denoted(vm, vm->top - 1);
                    // The copy has to go, or the negative indices of the following checks would
                    // count from a different top.
                    SetStackTop(vm, -2);
                });
                EXPECT_EQ(valid, c.valid) << index;
                // The slot lookup alone is tried, because a real removal would change the frame
                // for the rows that follow.
                int frame = Raised([&] { FrameSlot(vm, index); }) == ERR_STACK ? RAISES : index;
                EXPECT_EQ(frame, c.frame) << index;
                ASSERT_EQ(GetStackTop(vm), 3);
            }
            // The checks stay on after errors were raised.
            ASSERT_EQ(VmErrorRaised, 1);
            EXPECT_EQ(Raised([&] { GetValueType(vm, 0); }), ERR_STACK);
        },
        2);
    EXPECT_EQ(status, 0);
}

// Outside every native closure there are no upvalues.
TEST_F(ApiTest, NoUpvaluesInTheBaseFrame) {
    // Reading an absent upvalue gives no value, but pushing one raises and leaves the frame empty.
    EXPECT_EQ(GetValueType(vm, VM_UPVALUE_INDEX(1)), VT_NONE);
    EXPECT_EQ(Raised([&] { PushStackValue(vm, VM_UPVALUE_INDEX(1)); }), ERR_STACK);
    EXPECT_EQ(GetStackTop(vm), 0);
}

TEST_F(ApiTest, StackOperations) {
    // Each row starts from the values 1 2 3 4; the result lists the values after the operation.
    const struct {
        const char *name;
        // A negative height n keeps the old height + n + 1 values: from 4, -2 leaves 3 and -5
        // leaves 0. Insert moves the top value down to the index and shifts the others up; replace
        // pops the top into the index, so at -1 it merely pops.
        std::function<void(vmstateinfo *)> operation;
        std::vector<int> after;  // 0 stands for nil
    } cases[] = {
        {"SetStackTop -2 pops one", [](vmstateinfo *v) { SetStackTop(v, -2); }, {1, 2, 3}},
        {"SetStackTop -1 keeps all", [](vmstateinfo *v) { SetStackTop(v, -1); }, {1, 2, 3, 4}},
        {"SetStackTop -5 empties", [](vmstateinfo *v) { SetStackTop(v, -5); }, {}},
        {"SetStackTop 0 empties", [](vmstateinfo *v) { SetStackTop(v, 0); }, {}},
        {"SetStackTop 6 fills nil", [](vmstateinfo *v) { SetStackTop(v, 6); }, {1, 2, 3, 4, 0, 0}},
        {"PushStackValue 2", [](vmstateinfo *v) { PushStackValue(v, 2); }, {1, 2, 3, 4, 2}},
        {"RemoveStackValue 2", [](vmstateinfo *v) { RemoveStackValue(v, 2); }, {1, 3, 4}},
        {"RemoveStackValue -1", [](vmstateinfo *v) { RemoveStackValue(v, -1); }, {1, 2, 3}},
        {"InsertStackValue 1", [](vmstateinfo *v) { InsertStackValue(v, 1); }, {4, 1, 2, 3}},
        {"InsertStackValue -1", [](vmstateinfo *v) { InsertStackValue(v, -1); }, {1, 2, 3, 4}},
        {"ReplaceStackValue 1", [](vmstateinfo *v) { ReplaceStackValue(v, 1); }, {4, 2, 3}},
        {"ReplaceStackValue -1", [](vmstateinfo *v) { ReplaceStackValue(v, -1); }, {1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InCommand([&] {
                      for (int n = 1; n <= 4; n++)
                          PushNumber(vm, n);
                      c.operation(vm);
                      ASSERT_EQ(GetStackTop(vm), static_cast<int>(c.after.size()));
                      for (size_t i = 0; i < c.after.size(); i++) {
                          int index = static_cast<int>(i) + 1;
                          // GetNumberValue also gives 0 where there is no value, so a nil is
                          // checked by its type.
                          if (c.after[i] == 0) {
                              EXPECT_EQ(GetValueType(vm, index), VT_NIL);
                          } else {
                              EXPECT_EQ(GetNumberValue(vm, index), c.after[i]);
                          }
                      }
                  }),
                  0);
    }
}

TEST_F(ApiTest, BrokenStackPreconditionsRaise) {
    // Each operation starts with one number in the frame and one upvalue. From height 1, -3 would
    // leave 1 - 3 + 1 = -1 values, while -2 would just empty the frame.
    const struct {
        const char *name;
        std::function<void(vmstateinfo *)> operation;
    } cases[] = {
        {"SetStackTop below the frame", [](vmstateinfo *v) { SetStackTop(v, -3); }},
        {"SetStackTop beyond the room", [](vmstateinfo *v) { SetStackTop(v, NATIVE_MINSTACK + 1); }},
        {"ReplaceStackValue with an empty frame",
         [](vmstateinfo *v) {
             SetStackTop(v, 0);
             ReplaceStackValue(v, VM_UPVALUE_INDEX(1));
         }},
        {"a number as the registry", [](vmstateinfo *v) { ReplaceStackValue(v, VM_REGISTRY_INDEX); }},
        {"a number as the globals", [](vmstateinfo *v) { ReplaceStackValue(v, VM_GLOBALS_INDEX); }},
        {"InsertStackValue at a pseudo-index", [](vmstateinfo *v) { InsertStackValue(v, VM_GLOBALS_INDEX); }},
        {"RemoveStackValue at an upvalue", [](vmstateinfo *v) { RemoveStackValue(v, VM_UPVALUE_INDEX(1)); }},
        {"PushValueRecord is the only push without the room check",
         [](vmstateinfo *v) {
             // The frame is filled to its room first: the record still goes on top, and the nil
             // after it is the push that raises.
             SetStackTop(v, NATIVE_MINSTACK);
             PushValueRecord(v, &NilObject);
             PushNil(v);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PushNumber(vm, 5);
        EXPECT_EQ(InCommand(
                      [&] {
                          PushNumber(vm, 1);
                          c.operation(vm);
                      },
                      1),
                  ERR_STACK);
        EXPECT_EQ(GetStackTop(vm), 0);
        EXPECT_EQ(vm->frame, vm->frames);
        // A refused value must not have reached the registry or the globals, so both are still
        // tables.
        EXPECT_EQ(vm->global->registry.tag, VT_TABLE);
        EXPECT_EQ(vm->globals.tag, VT_TABLE);
    }
}

TEST_F(ApiTest, ReplacingPseudoIndices) {
    PushNumber(vm, 5);
    EXPECT_EQ(InCommand(
                  [&] {
                      PushNumber(vm, 6);
                      ReplaceStackValue(vm, VM_UPVALUE_INDEX(1));
                      EXPECT_EQ(GetNumberValue(vm, VM_UPVALUE_INDEX(1)), 6);
                      PushNewTable(vm);
                      // The table leaves the stack in the next step, so its identity is noted here
                      // to find it again behind the globals index.
                      const void *t = GetValuePointer(vm, -1);
                      ReplaceStackValue(vm, VM_GLOBALS_INDEX);
                      EXPECT_EQ(GetValuePointer(vm, VM_GLOBALS_INDEX), t);
                      EXPECT_EQ(GetStackTop(vm), 0);
                  },
                  1),
              0);
}

// A command starts with 20 free slots; CheckStackSpace grants more up to 2048 values in the frame.
TEST_F(ApiTest, FrameRoomAndLimit) {
    EXPECT_EQ(InCommand([&] {
                  for (int i = 0; i < NATIVE_MINSTACK; i++)
                      PushNumber(vm, i);
                  EXPECT_EQ(Raised([&] { PushNil(vm); }), ERR_STACK);
                  // Space is counted from the top, not from the frame's base: 20 values and 1980
                  // free slots make 2000.
                  ASSERT_EQ(CheckStackSpace(vm, 2000 - NATIVE_MINSTACK), 1);
                  SetStackTop(vm, 2000);
                  EXPECT_EQ(GetValueType(vm, 2000), VT_NIL);
                  // The value pushed last before the growth, 19 at index 20, must have come along.
                  EXPECT_EQ(GetNumberValue(vm, NATIVE_MINSTACK), NATIVE_MINSTACK - 1);
                  // 2000 + 49 is one above the limit of 2048 and is refused by a result of 0,
                  // without an error; 48 just fits.
                  EXPECT_EQ(CheckStackSpace(vm, 49), 0);
                  EXPECT_EQ(CheckStackSpace(vm, 48), 1);
                  for (int i = 0; i < 48; i++)
                      PushBoolean(vm, 1);
                  EXPECT_EQ(GetStackTop(vm), VM_FRAME_LIMIT);
                  EXPECT_EQ(Raised([&] { PushNil(vm); }), ERR_STACK);
                  EXPECT_EQ(Raised([&] { SetStackTop(vm, VM_FRAME_LIMIT + 1); }), ERR_STACK);
                  EXPECT_EQ(CheckStackSpace(vm, 1), 0);
                  EXPECT_EQ(CheckStackSpace(vm, 0), 1);
                  // The height plus INT_MAX does not fit in an int, so the request must be refused
                  // without relying on that sum.
                  EXPECT_EQ(CheckStackSpace(vm, INT_MAX), 0);
                  // Everything beyond the top up to the stack's room reads as no value.
                  EXPECT_EQ(GetValueType(vm, VM_FRAME_LIMIT + 1), VT_NONE);
              }),
              0);
}

}  // namespace
}  // namespace qv::apitest
