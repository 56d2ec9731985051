// Test support for the VM: an allocator that counts live bytes on its own and can fail the Nth allocation,
// a fixture that opens a VM on it and checks the accounting after every test, and small stack helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "kernel/vm/do.h"
#include "kernel/vm/state.h"

namespace qv {

struct testallocatorinfo {
    uint64_t live;     // bytes held, from a size header in every block
    int64_t requests;  // allocations and resizes to a nonzero size so far
    int64_t failat;    // the request with this number fails; 0 = none
    int64_t failures;
    bool sizemismatch;  // the VM passed an old size that is not the block's
};

// Installs a counting allocator for the next OpenVm; the previous one is back in the destructor.
class TestAllocator {
  public:
    TestAllocator();
    ~TestAllocator();
    testallocatorinfo info = {};
    // Makes the nth request from now fail (1 = the next one); 0 disarms.
    void FailAfter(int64_t n) { info.failat = n > 0 ? info.requests + n : 0; }
};

class VmTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    TestAllocator allocator;
    vmstateinfo *vm = nullptr;
    vmglobalinfo *g = nullptr;
};

// Resets the process-wide error state that tests change.
void ResetVmGlobals();

// Runs body protected; 0 or the error code.
int Protect(vmstateinfo *vm, const std::function<void()> &body);

}  // namespace qv

// The stack interface has functions of the same names: these stay in their own namespace.
namespace qv::vmtest {

// Pushes as the stack interface does, with its collector check first; each returns the pushed slot.
vmvalueinfo *PushNil(vmstateinfo *vm);
vmvalueinfo *PushNumber(vmstateinfo *vm, double d);
vmvalueinfo *PushString(vmstateinfo *vm, const char *text);
vmvalueinfo *PushBytes(vmstateinfo *vm, const char *bytes, size_t n);
tableinfo *PushTable(vmstateinfo *vm, int64_t arraysize = 0, int log2nodes = 0);
userdatainfo *PushUserData(vmstateinfo *vm, size_t n);
vmvalueinfo *PushNative(vmstateinfo *vm, commandfunc f);

}  // namespace qv::vmtest

namespace qv {

using namespace vmtest;

inline void Pop(vmstateinfo *vm, int n = 1) {
    vm->top -= n;
}

// t[key] = value through raw sets, with string keys interned.
void SetField(vmstateinfo *vm, tableinfo *t, const char *key, const vmvalueinfo *value);
const vmvalueinfo *GetField(vmstateinfo *vm, tableinfo *t, const char *key);
// A metatable with one field: mt[event] = value; pushed, and installed on the object.
tableinfo *SetMetaField(vmstateinfo *vm, tableinfo **metatable, const char *event, const vmvalueinfo *value);

bool OnList(const objectinfo *list, const void *object);
// Entries a traversal of t visits.
int CountEntries(vmstateinfo *vm, tableinfo *t);

}  // namespace qv
