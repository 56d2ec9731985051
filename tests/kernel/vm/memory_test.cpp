#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv {
namespace {

TEST(VmMemory, OpenFailsCleanlyAtEveryAllocation) {
    ResetVmGlobals();
    for (int n = 1;; n++) {
        TestAllocator allocator;
        allocator.FailAfter(n);
        vmstateinfo *vm = OpenVm();
        if (vm == nullptr) {
            EXPECT_EQ(allocator.info.live, 0u) << "allocation " << n;
            continue;
        }
        EXPECT_EQ(allocator.info.failures, 0) << "allocation " << n;
        EXPECT_EQ(vm->global->allocated, allocator.info.live);
        CloseVm(vm);
        EXPECT_EQ(allocator.info.live, 0u);
        EXPECT_FALSE(allocator.info.sizemismatch);
        EXPECT_GT(n, 20);  // every earlier allocation failed the open
        break;
    }
}

using MemoryTest = VmTest;

TEST_F(MemoryTest, ImpossibleSizes) {
    void *block = ResizeMemory(vm, nullptr, 0, 64);
    uint64_t before = g->allocated;
    EXPECT_EQ(Protect(vm, [&] { ResizeMemory(vm, block, 64, SIZE_MAX - 2); }), ERR_MEM);
    EXPECT_EQ(Protect(vm, [&] { NewUserData(vm, SIZE_MAX - 8); }), ERR_MEM);
    EXPECT_EQ(Protect(vm, [&] { GrowStack(vm, INT32_MAX); }), ERR_MEM);
    EXPECT_EQ(g->allocated, before);
    ResizeMemory(vm, block, 64, 0);
}

// Runs a mixed workload with the nth allocation failing, for every n until it succeeds. After each
// failure, everything made before it must be intact and the accounting exact.
TEST_F(MemoryTest, EveryFailingAllocationLeavesAConsistentVm) {
    tableinfo *t = PushTable(vm);
    for (int n = 1;; n++) {
        int done = 0;  // entries known to be in t
        int64_t failures = allocator.info.failures;
        allocator.FailAfter(n);
        int status = Protect(vm, [&] {
            for (int i = 0; i < 40; i++) {
                vmvalueinfo *key =
                    i % 2 ? PushNumber(vm, i * 3) : PushString(vm, ("key" + std::to_string(i)).c_str());
                vmvalueinfo k = *key;
                SetNumber(TableSet(vm, t, &k), i);
                Pop(vm);
                done = i + 1;
            }
            PushUserData(vm, 100);
            nativeclosureinfo *c = NewNativeClosure(vm, 3);
            SetObject(vm->top++, c);
            CheckStack(vm, 300);
            NewThreadState(vm);
            RunCollector(vm);
            vm->top -= 2;
        });
        allocator.FailAfter(0);
        ASSERT_TRUE(status == 0 || status == ERR_MEM) << status;
        EXPECT_EQ(g->allocated, allocator.info.live) << "after failing allocation " << n;
        for (int i = 0; i < done; i++) {
            vmvalueinfo *key =
                i % 2 ? PushNumber(vm, i * 3) : PushString(vm, ("key" + std::to_string(i)).c_str());
            EXPECT_EQ(TableGet(t, key)->payload.number, i)
                << "key " << i << " after failing allocation " << n;
            Pop(vm);
        }
        int entries = CountEntries(vm, t);
        EXPECT_EQ(entries, done) << "after failing allocation " << n;
        EXPECT_EQ(vm->top, vm->base + 1);
        RunCollector(vm);
        if (allocator.info.failures == failures) {
            EXPECT_EQ(status, 0);
            break;
        }
        Pop(vm);  // start over with an empty table
        t = PushTable(vm);
    }
}

}  // namespace
}  // namespace qv
