/*
 * Gives VM tests an allocator that keeps its own books, a fixture that compares them with the
 * VM's, and helpers that build values on the stack. TestAllocator is a member of the fixture, so
 * it is installed before SetUp opens the VM and removed after TearDown has closed it. Each block
 * carries its size in a header, which is how a wrong old size from the VM is noticed. The push
 * helpers make room before they touch the top slot.
 */
#include "tests/kernel/vm/vmtest.h"

#include <cstdlib>
#include <cstring>

#include "kernel/vm/collector.h"
#include "kernel/vm/function.h"
#include "kernel/vm/host.h"
#include "kernel/vm/string.h"

namespace qv {

namespace {

// Room for the size; 16 bytes rather than 8 keep the alignment that malloc gives on common 64-bit
// platforms.
constexpr size_t HEADER = 16;

// One function allocates (null block), resizes and frees (newsize 0). Frees are not counted as
// requests, so failat numbers only calls that ask for memory.
void *TestResize(void *data, void *block, size_t oldsize, size_t newsize) {
    auto *a = static_cast<testallocatorinfo *>(data);
    char *real = block != nullptr ? static_cast<char *>(block) - HEADER : nullptr;
    if (real != nullptr) {
        size_t held;
        std::memcpy(&held, real, sizeof held);
        if (held != oldsize) a->sizemismatch = true;
    }
    if (newsize == 0) {
        if (real != nullptr) a->live -= oldsize;
        std::free(real);
        return nullptr;
    }
    // A failure made on purpose returns before realloc, so the old block and the live count stay
    // as they were.
    if (++a->requests == a->failat) {
        a->failures++;
        return nullptr;
    }
    auto *p = static_cast<char *>(std::realloc(real, newsize + HEADER));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &newsize, sizeof newsize);
    // Growing a block from 10 to 25 bytes adds 15. Shrinking wraps in unsigned arithmetic and
    // still comes out right in the sum.
    a->live += newsize - (real != nullptr ? oldsize : 0);
    return p + HEADER;
}

// The whole suite runs under the collector stress switch when QV_VM_STRESS is set.
const bool StressRead = [] {
    // Runs while static objects are initialised, thus before any test opens a VM. An empty value
    // or one starting with 0 leaves the switch off.
    const char *s = std::getenv("QV_VM_STRESS");
    VmCollectorStress = s != nullptr && *s != '\0' && *s != '0';
    return true;
}();

}  // namespace

TestAllocator::TestAllocator() {
    vmallocatorinfo a = {TestResize, &info};
    SetVmAllocator(&a);
}

TestAllocator::~TestAllocator() {
    SetVmAllocator(nullptr);
}

void ResetVmGlobals() {
    TerminatePending = 0;
    LastError = 0;
    CurrentErrorLine = -1;
    RaiseErrors = 1;
    ErrorHandlerRef = -1;
    CallbackNesting = 0;
    ErrorHandlerBlocked = 0;
    ErrorHandlerRunning = 0;
    VmHost = {};
}

void VmTest::SetUp() {
    ResetVmGlobals();
    vm = OpenVm();
    ASSERT_NE(vm, nullptr);
    g = vm->global;
}

void VmTest::TearDown() {
    if (vm != nullptr) {
        // Must come before CloseVm, as g belongs to the VM.
        EXPECT_EQ(g->allocated, allocator.info.live) << "the VM's count differs from the allocator's";
        CloseVm(vm);
    }
    EXPECT_EQ(allocator.info.live, 0u) << "bytes left after CloseVm";
    EXPECT_FALSE(allocator.info.sizemismatch) << "a block was resized or freed with a wrong old size";
    ResetVmGlobals();
}

int Protect(vmstateinfo *vm, const std::function<void()> &body) {
    // RunProtected takes a plain function and one pointer, so the lambda captures nothing and body
    // travels through data.
    return RunProtected(
        vm, [](vmstateinfo *, void *data) { (*static_cast<const std::function<void()> *>(data))(); },
        const_cast<std::function<void()> *>(&body));
}

}  // namespace qv

namespace qv::vmtest {

namespace {

vmvalueinfo *Slot(vmstateinfo *vm) {
    // Comes before top is read, since making room may move the stack.
    CheckStack(vm, 1);
    return vm->top++;
}

}  // namespace

vmvalueinfo *PushNil(vmstateinfo *vm) {
    vmvalueinfo *v = Slot(vm);
    SetNil(v);
    return v;
}

vmvalueinfo *PushNumber(vmstateinfo *vm, double d) {
    vmvalueinfo *v = Slot(vm);
    SetNumber(v, d);
    return v;
}

vmvalueinfo *PushBytes(vmstateinfo *vm, const char *bytes, size_t n) {
    // The collector check precedes the allocation: the new string is on no stack slot until
    // SetObject, so a collection in between could free it.
    CheckCollector(vm);
    CheckStack(vm, 1);
    stringinfo *s = InternString(vm, bytes, n);
    vmvalueinfo *v = vm->top++;
    SetObject(v, s);
    return v;
}

vmvalueinfo *PushString(vmstateinfo *vm, const char *text) {
    return PushBytes(vm, text, std::strlen(text));
}

tableinfo *PushTable(vmstateinfo *vm, int64_t arraysize, int log2nodes) {
    CheckCollector(vm);
    CheckStack(vm, 1);
    tableinfo *t = NewTable(vm, arraysize, log2nodes);
    SetObject(vm->top++, t);
    return t;
}

userdatainfo *PushUserData(vmstateinfo *vm, size_t n) {
    CheckCollector(vm);
    CheckStack(vm, 1);
    userdatainfo *u = NewUserData(vm, n);
    SetObject(vm->top++, u);
    return u;
}

vmvalueinfo *PushNative(vmstateinfo *vm, commandfunc f) {
    CheckCollector(vm);
    CheckStack(vm, 1);
    nativeclosureinfo *c = NewNativeClosure(vm, 0);
    c->function = f;
    vmvalueinfo *v = vm->top++;
    SetObject(v, c);
    return v;
}

}  // namespace qv::vmtest

namespace qv {

void SetField(vmstateinfo *vm, tableinfo *t, const char *key, const vmvalueinfo *value) {
    vmvalueinfo v = *value;  // value may live in a slot that the push below moves
    // The pushed key stays reachable while TableSet may allocate.
    vmvalueinfo *k = PushString(vm, key);
    *TableSet(vm, t, k) = v;
    Pop(vm);
}

const vmvalueinfo *GetField(vmstateinfo *vm, tableinfo *t, const char *key) {
    return TableGetString(t, InternText(vm, key));
}

tableinfo *SetMetaField(vmstateinfo *vm, tableinfo **metatable, const char *event, const vmvalueinfo *value) {
    vmvalueinfo v = *value;
    tableinfo *mt = PushTable(vm);
    SetField(vm, mt, event, &v);
    *metatable = mt;
    return mt;
}

bool OnList(const objectinfo *list, const void *object) {
    for (; list != nullptr; list = list->next) {
        if (list == object) return true;
    }
    return false;
}

int CountEntries(vmstateinfo *vm, tableinfo *t) {
    // Two slots for the key and value of each step; a nil key starts the traversal.
    PushNil(vm);
    PushNil(vm);
    int entries = 0;
    while (TableNext(vm, t, vm->top - 2))
        entries++;
    Pop(vm, 2);
    return entries;
}

}  // namespace qv
