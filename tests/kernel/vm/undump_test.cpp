#include "kernel/vm/undump.h"

#include "kernel/errorcodes.h"
#include "kernel/vm/function.h"
#include "kernel/vm/string.h"
#include "tests/kernel/vm/vmtest.h"
#include "tests/support/loadasm.h"
#include "tools/qvasm/asm.h"

namespace qv {
namespace {

using UndumpTest = VmTest;

TEST_F(UndumpTest, LoadsAssembledText) {
    std::string message;
    vmvalueinfo *top = vm->top;
    ASSERT_EQ(LoadAsm(vm, ".source \"@t.qvs\"\nLOADCONST 0 \"hi\"\nRETURN 0 2 0\n", &message), 0) << message;
    ASSERT_EQ(vm->top, top + 1);
    ASSERT_EQ(vm->top[-1].tag, VT_FUNCTION);
    protoinfo *p = ScriptClosureOf(ClosureOf(&vm->top[-1]))->proto;
    EXPECT_STREQ(StringText(p->source), "@t.qvs");
    EXPECT_EQ(p->codecount, 2);
}

}  // namespace
}  // namespace qv
