/*
 * Follows upvalues through their life: while open they point at a stack slot and are linked in the
 * VM's open list, and closing moves the value inside and puts them on the collector's object list.
 * The closure tests then run the collector with the closure on the stack, to show that what it
 * refers to survives. A separate test looks up the names of local variables by position in the
 * code.
 */
#include "kernel/vm/function.h"

#include "kernel/vm/collector.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

using FunctionTest = VmTest;

TEST_F(FunctionTest, ClosuresOverOneSlotShareItsUpvalue) {
    for (int i = 0; i < 6; i++)
        PushNumber(vm, i);
    // Slot base + k holds the number k, so an upvalue's value tells which slot it was opened on.
    vmvalueinfo *base = vm->top - 6;
    upvalueinfo *a = FindUpvalue(vm, base + 2);
    EXPECT_EQ(FindUpvalue(vm, base + 2), a);
    upvalueinfo *high = FindUpvalue(vm, base + 4);
    upvalueinfo *low = FindUpvalue(vm, base + 1);
    // Open upvalues are listed highest slot first.
    EXPECT_EQ(vm->openupvalues, high);
    EXPECT_EQ(high->next, a);
    EXPECT_EQ(a->next, low);
    EXPECT_EQ(a->mark, 1);
    EXPECT_FALSE(OnList(g->objects, a));

    // An assignment through the slot is seen through the upvalue; closing moves the value inside.
    SetNumber(base + 2, 42);
    EXPECT_EQ(a->value->payload.number, 42);
    // Closing takes every open upvalue at or above the given slot: those on base + 4 and base + 2
    // go, the one on base + 1 stays.
    CloseUpvalues(vm, base + 2);  // a "return" from a frame starting at base + 2
    EXPECT_EQ(vm->openupvalues, low);
    EXPECT_EQ(a->value, &a->closed);
    EXPECT_EQ(a->closed.payload.number, 42);
    EXPECT_EQ(high->closed.payload.number, 4);
    EXPECT_TRUE(OnList(g->objects, a));
    EXPECT_EQ(a->mark, 0);
    SetNumber(a->value, 7);  // assignments after the return reach every sharer
    EXPECT_EQ(a->closed.payload.number, 7);
    EXPECT_EQ(low->value, base + 1);  // the outer frame's upvalue stays open
    CloseUpvalues(vm, vm->stack);
}

TEST_F(FunctionTest, ScriptClosureKeepsItsUpvaluesThroughCollections) {
    PushNumber(vm, 5);
    scriptclosureinfo *c = NewScriptClosure(vm, 1, &vm->globals);
    SetObject(vm->top++, c);
    // The closure lies at top - 1, so top - 2 is the number 5.
    ScriptUpvalues(c)[0] = FindUpvalue(vm, vm->top - 2);
    c->proto = NewProto(vm);
    CloseUpvalues(vm, vm->top - 2);
    RunCollector(vm);
    RunCollector(vm);
    EXPECT_EQ(ScriptUpvalues(c)[0]->value->payload.number, 5);
    EXPECT_TRUE(OnList(g->objects, c->proto));
}

TEST_F(FunctionTest, LocalNames) {
    protoinfo *p = NewProto(vm);
    vmvalueinfo anchor;
    // The prototype goes on the stack first, so the collector can reach it while the array and the
    // names are allocated.
    SetObject(&anchor, p);
    *vm->top++ = anchor;
    p->locals = NewArray<localvarinfo>(vm, 3);
    p->localcount = 3;
    p->locals[0] = {InternText(vm, "a"), 0, 10};
    p->locals[1] = {InternText(vm, "b"), 2, 5};
    p->locals[2] = {InternText(vm, "c"), 6, 10};
    // A local is live from its start up to but not including its end, and n counts from 1 among
    // those live at pc. At 7, b has ended, so the second is c; at 5, b has just ended and c has
    // not begun.
    const struct {
        int n, pc;
        const char *name;
    } cases[] = {{1, 0, "a"}, {2, 0, nullptr}, {2, 3, "b"},     {2, 5, nullptr},
                 {2, 7, "c"}, {0, 3, nullptr}, {3, 3, nullptr}, {1, 10, nullptr}};
    for (const auto &c : cases) {
        const char *name = GetLocalName(p, c.n, c.pc);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.n << " at " << c.pc;
        } else {
            EXPECT_STREQ(name, c.name) << c.n << " at " << c.pc;
        }
    }
}

TEST_F(FunctionTest, NativeClosureOwnsItsUpvalues) {
    nativeclosureinfo *plain = NewNativeClosure(vm, 0);
    SetObject(vm->top++, plain);
    EXPECT_EQ(ClosureBytes(plain), sizeof(nativeclosureinfo));
    nativeclosureinfo *c = NewNativeClosure(vm, 2);
    SetObject(vm->top++, c);
    NativeUpvalues(c)[1] = *PushString(vm, "kept by the closure");
    // With the stack's copy gone, the string is reachable through the closure's second upvalue.
    Pop(vm);
    RunCollector(vm);
    EXPECT_STREQ(StringText(StringOf(&NativeUpvalues(c)[1])), "kept by the closure");
    EXPECT_EQ(NativeUpvalues(c)[0].tag, VT_NIL);
}

}  // namespace
}  // namespace qv
