// Tests of the stack interface run inside a native command, as every library does: its own frame, its own
// upvalues. The test helpers of vmtest.h share three names with the interface; the interface's win here.
#pragma once
#include <functional>

#include "kernel/vm/api.h"
#include "tests/kernel/vm/vmtest.h"

namespace qv::apitest {

using qv::PushNil;
using qv::PushNumber;
using qv::PushString;

class ApiTest : public VmTest {
  protected:
    // Calls body inside a native closure whose upvalues are the nupvalues values on top, through a
    // protected call from the base frame: 0, or the error code that ended the body.
    int InCommand(const std::function<void()> &body, int nupvalues = 0) {
        static const std::function<void()> *current;
        current = &body;
        PushNativeClosure(
            vm,
            [](vmstateinfo *) {
                (*current)();
                return 0;
            },
            nupvalues);
        return CallProtected(vm, 0, 0, 0);
    }
    // The code an operation raises (0 for none), run protected inside the running command.
    int Raised(const std::function<void()> &operation) { return Protect(vm, operation); }
};

}  // namespace qv::apitest
