/*
 * Checks what a newly made VM looks like and how two parts of it behave later: the fixed strings
 * under a collection, and event handlers looked up through metatables. The fixture supplies the VM
 * and its global state, so the exact counts hold only because nothing has run in that VM before.
 * Values the tests push stay on its stack, which keeps them reachable.
 */
#include "kernel/vm/collector.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

using StateTest = VmTest;

TEST_F(StateTest, FreshVmSizes) {
    EXPECT_EQ(vm->stacksize, 45);
    EXPECT_EQ(vm->stacklast, vm->stack + 39);
    EXPECT_EQ(vm->framecount, 8);
    EXPECT_EQ(vm->frame, vm->frames);
    EXPECT_EQ(vm->frame->state, CF_NATIVE);
    EXPECT_EQ(vm->base, vm->stack + 1);
    EXPECT_EQ(vm->top, vm->base);
    EXPECT_EQ(vm->frame->top, vm->base + 20);
    tableinfo *registry = TableOf(&g->registry);
    EXPECT_EQ(registry->arraysize, 4);
    EXPECT_EQ(TableNodeCount(registry), 16);
    tableinfo *globals = TableOf(&vm->globals);
    EXPECT_EQ(globals->arraysize, 0);
    EXPECT_EQ(TableNodeCount(globals), 16);
    tableinfo *meta = DefaultMetatable(vm);
    EXPECT_EQ(meta->metatable, meta);
    EXPECT_EQ(globals->metatable, meta);
    EXPECT_EQ(g->strings.size, 32);
    EXPECT_EQ(g->strings.count, 24u);
    // Walks each bucket's chain: as many fixed strings as the table holds means no other string
    // exists yet.
    int fixed = 0;
    for (int i = 0; i < g->strings.size; i++) {
        for (objectinfo *o = g->strings.buckets[i]; o != nullptr; o = o->next)
            fixed += (o->mark & MARK_FIXED) != 0;
    }
    EXPECT_EQ(fixed, 24);
    for (int e = 0; e < EV_COUNT; e++)
        EXPECT_STREQ(StringText(g->eventnames[e]), EventNames[e]);
    EXPECT_STREQ(EventNames[EV_CALL], "__call");
    // An exact equality, so no line above may allocate from the VM.
    EXPECT_EQ(g->threshold, 4 * g->allocated);
    EXPECT_EQ(g->mainthread, vm);
}

TEST_F(StateTest, FixedStringsOutliveCollections) {
    RunCollector(vm);
    EXPECT_EQ(g->strings.count, 24u);
    EXPECT_EQ(InternText(vm, "not enough memory")->mark & MARK_FIXED, MARK_FIXED);
}

TEST_F(StateTest, AssigningAHandlerClearsTheAbsenceCache) {
    tableinfo *mt = PushTable(vm);
    EXPECT_EQ(FastEventHandler(vm, mt, EV_INDEX), nullptr);
    EXPECT_TRUE(mt->flags & (1 << EV_INDEX));
    PushTable(vm);
    vmvalueinfo *handler = vm->top - 1;
    SetField(vm, mt, "__index", handler);
    // A new table starts with all bits set, so the first lookup found nothing; a store clears
    // every bit, not just this one, and the next lookup searches the table.
    EXPECT_EQ(mt->flags, 0);
    const vmvalueinfo *found = FastEventHandler(vm, mt, EV_INDEX);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tag, VT_TABLE);
}

TEST_F(StateTest, EventHandlersOfOtherValuesAreAbsent) {
    vmvalueinfo values[4];
    SetNumber(&values[0], 1);
    values[1] = *PushString(vm, "__index");
    SetBoolean(&values[2], 1);
    values[3] = *PushNative(vm, [](vmstateinfo *) { return 0; });
    // Absence is the address of the shared NilObject, not a null pointer.
    for (const vmvalueinfo &v : values)
        EXPECT_EQ(GetEventHandler(vm, &v, EV_INDEX), &NilObject);
    tableinfo *t = PushTable(vm);
    vmvalueinfo *handler = PushNumber(vm, 5);
    SetMetaField(vm, &t->metatable, "__index", handler);
    EXPECT_EQ(GetEventHandler(vm, vm->top - 3, EV_INDEX)->payload.number, 5);
}

}  // namespace
}  // namespace qv
