#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"
#include "tests/support/loadasm.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#endif
#if defined(QV_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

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

// On the C library's allocator the VM keeps freed small blocks for reuse: blocks of every size, freed,
// reused, grown and shrunk, must never overlap or lose bytes, and the count holds live bytes only.
TEST(VmMemory, ReusedBlocksKeepTheirBytesAndTheCount) {
    ResetVmGlobals();
    vmstateinfo *vm = OpenVm();
    ASSERT_NE(vm, nullptr);
    const uint64_t base = vm->global->allocated;
    struct blockinfo {
        char *p;
        size_t size;
        char fill;
    };
    std::vector<blockinfo> blocks;
    uint64_t live = 0;
    auto make = [&](size_t size, char fill) {
        auto *p = static_cast<char *>(ResizeMemory(vm, nullptr, 0, size));
        std::memset(p, fill, size);
        blocks.push_back({p, size, fill});
        live += size;
    };
    auto intact = [&](const char *when) {
        for (const blockinfo &b : blocks) {
            for (size_t j = 0; j < b.size; j++) {
                ASSERT_EQ(b.p[j], b.fill) << when << ": block of " << b.size << " bytes, byte " << j;
            }
        }
        EXPECT_EQ(vm->global->allocated, base + live) << when;
    };
    for (size_t size = 1; size <= 300; size++)
        make(size, static_cast<char>(size));
    intact("made");
    // Free every other block, then make blocks of every size again, some from the freed ones.
    std::vector<blockinfo> kept;
    for (size_t j = 0; j < blocks.size(); j++) {
        if (j % 2 == 0) {
            kept.push_back(blocks[j]);
            continue;
        }
        char *p = blocks[j].p;
        ResizeMemory(vm, p, blocks[j].size, 0);
        live -= blocks[j].size;
#if defined(QV_TEST_ASAN)
        EXPECT_TRUE(__asan_address_is_poisoned(p)) << "a freed block of " << blocks[j].size << " bytes";
#endif
    }
    blocks = kept;
    intact("half freed");
    for (size_t size = 300; size >= 1; size--)
        make(size, static_cast<char>(~size));
    intact("remade");
    // Resizes across the class limit and within a class keep the leading bytes.
    const size_t sizes[][2] = {{3, 250}, {250, 5000}, {5000, 40}, {40, 17}, {17, 16}, {16, 1}};
    char *p = static_cast<char *>(ResizeMemory(vm, nullptr, 0, sizes[0][0]));
    std::memset(p, 'r', sizes[0][0]);
    live += sizes[0][0];
    for (const auto &r : sizes) {
        p = static_cast<char *>(ResizeMemory(vm, p, r[0], r[1]));
        for (size_t j = 0; j < std::min(r[0], r[1]); j++)
            ASSERT_EQ(p[j], 'r') << r[0] << " to " << r[1] << " bytes, byte " << j;
        std::memset(p, 'r', r[1]);
        live += r[1] - r[0];
    }
    intact("resized");
    ResizeMemory(vm, p, 1, 0);
    live -= 1;
    for (const blockinfo &b : blocks)
        ResizeMemory(vm, b.p, b.size, 0);
    EXPECT_EQ(vm->global->allocated, base);
    CloseVm(vm);  // the leak checker sees pooled blocks that closing leaves behind
}

#if defined(QV_TEST_ASAN)
// Blocks waiting in the pool of a live VM are still the VM's: the leak checker, run while the VM is open (as
// a fuzzer runs it between inputs), must reach every one of them.
TEST(VmMemory, PooledBlocksAreReachableWhileTheVmIsOpen) {
    ResetVmGlobals();
    vmstateinfo *vm = OpenVm();
    ASSERT_NE(vm, nullptr);
    std::vector<void *> blocks;
    for (size_t size : {1u, 16u, 80u, 256u})
        for (int j = 0; j < 8; j++)
            blocks.push_back(ResizeMemory(vm, nullptr, 0, size));
    size_t j = 0;
    for (size_t size : {1u, 16u, 80u, 256u})
        for (int k = 0; k < 8; k++)
            ResizeMemory(vm, blocks[j++], size, 0);
    std::vector<void *>().swap(blocks);  // no copy of the pointers left but the pool's
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    CloseVm(vm);
}

// A block freed twice would sit in the pool twice and be handed out twice: the sanitizer must still report
// it, as it does when the C library takes the block.
TEST(VmMemoryDeathTest, BlockFreedTwiceIsReported) {
    ResetVmGlobals();
    vmstateinfo *vm = OpenVm();
    ASSERT_NE(vm, nullptr);
    for (size_t size : {1u, 32u, 256u}) {
        void *p = ResizeMemory(vm, nullptr, 0, size);
        ResizeMemory(vm, p, size, 0);
        EXPECT_DEATH(ResizeMemory(vm, p, size, 0), "AddressSanitizer") << size << " bytes";
        EXPECT_DEATH(ResizeMemory(vm, p, size, size * 2), "AddressSanitizer") << size << " bytes";
    }
    CloseVm(vm);
}
#endif

// Bytes allocated in the process, by the address sanitizer's count; 0 without it (the C library's own count
// takes the blocks its caches keep as used).
size_t HeapBytes() {
#if defined(QV_TEST_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

int Finalised = 0;
int CountFinalisation(vmstateinfo *) {
    Finalised++;
    return 0;
}

// Closures stored under keys joined from a string and the loop's number, left in a table.
constexpr const char *KeyedClosures = R"(
        NEWTABLE 0 0 0
        LOADCONST 1 #0
        LOADCONST 2 #300
        LOADCONST 3 #1
        JMP test
loop:   CLOSURE 7 f
        LOADCONST 5 "key"
        MOVE 6 1 0
        CONCAT 5 5 6
        SETTABLE 0 5 7
test:   FORLOOP 1 loop
        RETURN 0 2 0
.function f
        LOADCONST 0 #1
        RETURN 0 2 0
.end
)";

// Objects of every kind made and dropped, with collections between: the VM's count after each step.
std::vector<uint64_t> ChurnObjects(vmstateinfo *vm) {
    std::vector<uint64_t> counts;
    Finalised = 0;
    for (int round = 0; round < 3; round++) {
        vm->top = vm->base;
        std::string message;
        EXPECT_EQ(LoadAsm(vm, KeyedClosures, &message), 0) << message;
        EXPECT_EQ(Protect(vm, [&] { CallValue(vm, vm->top - 1, 1); }), 0);
        EXPECT_EQ(CountEntries(vm, TableOf(vm->top - 1)), 300);
        EXPECT_EQ(TableGetString(TableOf(vm->top - 1), InternText(vm, "key150"))->tag, VT_FUNCTION);
        counts.push_back(vm->global->allocated);
        Pop(vm);
        // A weak-valued table whose values and long string keys nothing else reaches.
        tableinfo *weak = PushTable(vm);
        vmvalueinfo *mode = PushString(vm, "v");
        SetMetaField(vm, &weak->metatable, "__mode", mode);
        Pop(vm, 2);
        for (int i = 0; i < 100; i++) {
            vmvalueinfo *key = PushString(vm, (std::string(40, 'w') + std::to_string(i)).c_str());
            PushTable(vm, i % 5, i % 3);
            *TableSet(vm, weak, key) = vm->top[-1];
            Pop(vm, 2);
        }
        // Userdata with finalisers, unreached.
        tableinfo *mt = PushTable(vm);
        SetField(vm, mt, "__gc", PushNative(vm, CountFinalisation));
        Pop(vm);
        for (int i = 0; i < 50; i++) {
            PushUserData(vm, static_cast<size_t>(i) * 7)->metatable = mt;
            Pop(vm);
        }
        Pop(vm);
        counts.push_back(vm->global->allocated);
        RunCollector(vm);
        CallFinalizers(vm);
        RunCollector(vm);
        EXPECT_EQ(CountEntries(vm, weak), 0) << "round " << round;
        Pop(vm);
        RunCollector(vm);
        counts.push_back(vm->global->allocated);
    }
    EXPECT_EQ(Finalised, 150);
    return counts;
}

// The pool must not change what the VM counts: the same work counts the same bytes on the C library's
// allocator as on the counting allocator, whose count is its own. Closing gives every byte back.
TEST(VmMemory, PooledVmCountsAsTheCountingAllocatorDoes) {
    ResetVmGlobals();
    std::vector<uint64_t> counted;
    {
        TestAllocator allocator;
        vmstateinfo *vm = OpenVm();
        ASSERT_NE(vm, nullptr);
        counted = ChurnObjects(vm);
        EXPECT_EQ(vm->global->allocated, allocator.info.live);
        CloseVm(vm);
        EXPECT_EQ(allocator.info.live, 0u);
        EXPECT_FALSE(allocator.info.sizemismatch);
    }
    size_t heap = HeapBytes();
    vmstateinfo *vm = OpenVm();
    ASSERT_NE(vm, nullptr);
    EXPECT_EQ(ChurnObjects(vm), counted);
    EXPECT_GT(vm->global->pool.bytes, 0u);
    CloseVm(vm);
    EXPECT_EQ(HeapBytes(), heap) << "bytes the closed VM kept";
    ResetVmGlobals();
}

// Closing skips the strings when the pool holds them all; a string too long for the pool must still be
// freed one by one.
TEST(VmMemory, ClosingWithLiveStringsGivesBackEveryByte) {
    ResetVmGlobals();
    CloseVm(OpenVm());  // the C library's own first-use allocations, before the count
    for (size_t longest : {8u, 300u}) {
        size_t heap = HeapBytes();
        vmstateinfo *vm = OpenVm();
        ASSERT_NE(vm, nullptr);
        tableinfo *t = PushTable(vm);
        for (int i = 0; i < 1000; i++) {
            std::string text = std::string(i == 500 ? longest : 8, 'x') + std::to_string(i);
            SetBoolean(TableSet(vm, t, PushString(vm, text.c_str())), 1);
            Pop(vm);
        }
        CloseVm(vm);
        EXPECT_EQ(HeapBytes(), heap) << "longest string " << longest << " bytes";
    }
    ResetVmGlobals();
}

// Closing also skips the closures and upvalues that lie in the pool; a closure with too many upvalues for
// the pool, and what a closure refers to, must still be freed one by one.
TEST(VmMemory, ClosingWithLiveClosuresGivesBackEveryByte) {
    ResetVmGlobals();
    CloseVm(OpenVm());  // the C library's own first-use allocations, before the count
    for (int most : {1, 20}) {
        size_t heap = HeapBytes();
        vmstateinfo *vm = OpenVm();
        ASSERT_NE(vm, nullptr);
        tableinfo *t = PushTable(vm);
        for (int i = 0; i < 1000; i++) {
            tableinfo *array = PushTable(vm, 40);  // a block of its own, outside the pool
            nativeclosureinfo *c = NewNativeClosure(vm, i == 500 ? most : 1);
            c->function = CountFinalisation;
            SetObject(&NativeUpvalues(c)[0], array);
            Pop(vm);
            vmvalueinfo v;
            SetObject(&v, c);
            *TableSetInt(vm, t, i + 1) = v;
        }
        PushNumber(vm, 1);
        FindUpvalue(vm, vm->top - 1);  // left open
        CloseVm(vm);
        EXPECT_EQ(HeapBytes(), heap) << "closures with " << most << " upvalues at most";
    }
    ResetVmGlobals();
}

// A counting allocator installed while a VM runs on the C library's: that VM keeps its own allocator, pooled
// blocks included, to its close; a VM opened after it counts every request, none served from the pool.
TEST(VmMemory, AllocatorReplacedAfterBlocksArePooled) {
    ResetVmGlobals();
    CloseVm(OpenVm());  // the C library's own first-use allocations, before the count
    size_t heap = HeapBytes();
    vmstateinfo *pooled = OpenVm();
    ASSERT_NE(pooled, nullptr);
    ChurnObjects(pooled);
    ASSERT_GT(pooled->global->pool.bytes, 0u);
    {
        TestAllocator allocator;
        ChurnObjects(pooled);
        EXPECT_EQ(allocator.info.requests, 0);
        vmstateinfo *counted = OpenVm();
        ASSERT_NE(counted, nullptr);
        // Freed and made again at one size: each time a request of the allocator.
        int64_t requests = allocator.info.requests;
        for (int i = 0; i < 10; i++)
            ResizeMemory(counted, ResizeMemory(counted, nullptr, 0, 48), 48, 0);
        EXPECT_EQ(allocator.info.requests, requests + 10);
        ChurnObjects(counted);
        EXPECT_EQ(counted->global->allocated, allocator.info.live);
        EXPECT_EQ(counted->global->pool.bytes, 0u);
        CloseVm(pooled);  // under the counting allocator, which never saw its blocks
        CloseVm(counted);
        EXPECT_EQ(allocator.info.live, 0u);
        EXPECT_FALSE(allocator.info.sizemismatch);
    }
    EXPECT_EQ(HeapBytes(), heap);
    ResetVmGlobals();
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
