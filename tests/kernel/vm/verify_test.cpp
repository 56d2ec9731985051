/*
 * Tests the bytecode verifier from two sides: which code the loader accepts, and which instruction
 * the verifier names as the last writer of a register. LoadAsm turns assembly text into a closure
 * on the VM stack or returns an error code. The first test loads a good and a bad text for each
 * rule and looks at the returned code. The second keeps two loaded closures on the stack and puts
 * its questions to VerifyCode directly.
 */
#include "kernel/vm/verify.h"

#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/function.h"
#include "kernel/vm/opcodes.h"
#include "tests/kernel/vm/vmtest.h"
#include "tests/support/loadasm.h"

namespace qv {
namespace {

using VerifierTest = VmTest;

// The prototype of the main function that LoadAsm left on top of the stack.
const protoinfo *LoadedProto(vmstateinfo *vm) {
    // Reads the top slot, so it has to run right after a load that returned 0. The closure must
    // stay on the stack while the prototype is in use.
    return ScriptClosureOf(ClosureOf(vm->top - 1))->proto;
}

// A main function creating one closure whose upvalue captures register 0, with body as its code.
std::string InClosure(const std::string &body) {
    // The single .upval line gives f one upvalue, number 0, so GETUPVALUE 0 0 0 is inside the
    // closure and GETUPVALUE 0 1 0 is one past its end. The body must bring its own final return.
    return "CLOSURE 0 f\nRETURN 0 1 0\n.function f\n.upval x reg 0\n" + body + "\n.end\n";
}

// Each rule with the smallest code that breaks it and the nearest code that keeps it.
TEST_F(VerifierTest, EveryRuleRejectsItsBadCodeAndLoadsItsGoodCode) {
    // The leading line break lets it follow a line that has none. B = 1 returns B - 1 = 0
    // registers, so this ending asks nothing of the frame.
    const std::string ret = "\nRETURN 0 1 0";
    const std::string k1 = ".const #1\n";
    // Many pairs sit on the two sides of a limit. With .maxstack 3 the registers are 0 to 2: CALL
    // 0 3 1 takes the function and B - 1 = 2 arguments from 0 to 2, while B = 4 reaches register
    // 3. Jumps count from the next instruction: JMP -1 at 0 lands on 0 + 1 - 1 = 0, and JMP -2 on
    // -1, before the code.
    const struct row {
        const char *rule;
        std::string good, bad;
    } rows[] = {
        {"final instruction is a return", "LOADNIL 0 0 0" + ret, "RETURN 0 1 0\nLOADNIL 0 0 0"},
        {"some code", "RETURN 0 1 0", ""},
        {"frame of at most 250 registers", ".maxstack 250" + ret, ".maxstack 251" + ret},
        {"line for every instruction or none", ".lineinfo 1 2\nMOVE 0 0 0" + ret,
         ".lineinfo 1\nMOVE 0 0 0" + ret},
        {"op field at most 44", ".word 40" + ret, ".word 45" + ret},
        {"op field 63 is no operation", ".word 44\nRETURN 0 0 0", ".word 63" + ret},
        // The loader's own forms trust their operands: no chunk may hold them.
        {"no loaded form of an operation", ".word 11" + ret, ".word " + std::to_string(OP_ADDRR) + ret},
        {"no loaded form of a test", "LT 0 0 0\nJMP 0" + ret,
         ".word " + std::to_string(OP_LTRR) + "\nJMP 0" + ret},
        {"no loaded form of a field read", ".maxstack 2\n.const \"x\"\nGETTABLE 0 1 k0" + ret,
         ".maxstack 2\n.const \"x\"\n.word " + std::to_string(CREATE_ABC(OP_GETTABLEKS, 0, 1, RK_CONSTANT)) +
             ret},
        {"A inside the frame", ".maxstack 2\nMOVE 1 0 0" + ret, ".maxstack 2\nMOVE 2 0 0" + ret},
        // Flags 3, offset 0: the A bits hold 0xdf, which only a jump may.
        {"A bits of a jump are its offset", ".maxstack 1\n.word 0xdfffffdb" + ret,
         ".maxstack 1\n.word 0xdfffffe8" + ret},
        {"constant index Bx", k1 + "LOADCONST 0 k0" + ret, k1 + "LOADCONST 0 k1" + ret},
        {"B register inside the frame", ".maxstack 2\nNEG 0 1 0" + ret, ".maxstack 2\nNEG 0 2 0" + ret},
        {"RK register inside the frame", ".maxstack 2\nSETTABLE 0 1 0" + ret,
         ".maxstack 2\nSETTABLE 0 2 0" + ret},
        {"RK constant inside the array", k1 + "ADD 0 0 k0" + ret, k1 + "ADD 0 0 k1" + ret},
        {"test followed by a jump", "EQ 0 0 0\nJMP 0" + ret, "EQ 0 0 0\nMOVE 0 0 0" + ret},
        {"test with room for its jump", "LT 0 0 0\nJMP 0" + ret, "MOVE 0 0 0\nLT 0 0 0" + ret},
        {"iterator call followed by a jump", "ITERCALL 0 0 0\nJMP -2" + ret,
         "ITERCALL 0 0 0\nMOVE 0 0 0" + ret},
        {"skip of LOADBOOL inside the code", "LOADBOOL 0 1 1\nMOVE 0 0 0" + ret,
         "MOVE 0 0 0\nLOADBOOL 0 1 1" + ret},
        {"upvalue read inside the closure", InClosure("GETUPVALUE 0 0 0" + ret),
         InClosure("GETUPVALUE 0 1 0" + ret)},
        {"upvalue write inside the closure", InClosure("SETUPVALUE 0 0 0" + ret),
         InClosure("SETUPVALUE 0 1 0" + ret)},
        {"global read names a string", "GETGLOBAL 0 \"x\"" + ret, "GETGLOBAL 0 #1" + ret},
        {"global write names a string", "SETGLOBAL 0 \"x\"" + ret, "SETGLOBAL 0 nil" + ret},
        {"concatenation ends at a register", k1 + "CONCAT 0 0 1" + ret, k1 + "CONCAT 0 0 k0" + ret},
        {"concatenation runs upward", "CONCAT 0 0 1" + ret, ".maxstack 2\nCONCAT 0 1 1" + ret},
        {"call arguments inside the frame", ".maxstack 3\nCALL 0 3 1" + ret,
         ".maxstack 3\nTAILCALL 0 4 1" + ret},
        {"call results inside the frame", ".maxstack 3\nCALL 0 1 4" + ret,
         ".maxstack 3\nTRYCALL 0 1 5" + ret},
        {"open call taken by SETLISTTOP, not SETLIST", "CALL 1 1 0\nSETLISTTOP 0 0" + ret,
         "CALL 1 1 0\nSETLIST 0 0" + ret},
        {"open call taken by a call with B = 0", "CALL 1 1 0\nCALL 0 0 1" + ret,
         "CALL 1 1 0\nCALL 0 1 1" + ret},
        {"open call taken by a call below it", "CALL 1 1 0\nTRYTAILCALL 0 0 1" + ret,
         "CALL 1 1 0\nTRYTAILCALL 1 0 1" + ret},
        {"open call taken by a return not above it", "CALL 1 1 0\nRETURN 1 0 0", "CALL 1 1 0\nRETURN 2 0 0"},
        {"open call taken by SETLISTTOP below it", "CALL 1 1 0\nSETLISTTOP 0 0" + ret,
         "CALL 1 1 0\nSETLISTTOP 1 0" + ret},
        {"open call not taken by a Gosub return", "CALL 0 1 0\nRETURN 0 0 0", "CALL 0 1 0\nRETURN 0 0 1"},
        {"returned registers inside the frame", ".maxstack 2\nRETURN 0 3 0", ".maxstack 2\nRETURN 0 4 0"},
        {"returned registers inside the frame for every C", ".maxstack 2\nRETURN 0 3 2",
         ".maxstack 2\nRETURN 0 4 2"},
        {"a Gosub return returns no registers", ".maxstack 2\nRETURN 0 9 1", ".maxstack 2\nRETURN 0 9 3"},
        {"jump to the first instruction", "JMP -1" + ret, "JMP -2" + ret},
        {"jump to the final instruction", "JMP 0" + ret, "JMP +1" + ret},
        {"constructor block inside the frame", ".maxstack 3\nSETLIST 0 33" + ret,
         ".maxstack 3\nSETLIST 0 34" + ret},
        {"closure of a nested function", "CLOSURE 0 0" + ret + "\n.function f\nRETURN 0 1 0\n.end",
         "CLOSURE 0 1" + ret + "\n.function f\nRETURN 0 1 0\n.end"},
        {"closure followed by its pseudo-instructions",
         "CLOSURE 0 f\nMOVE 0 0 0" + ret + "\n.function f\n.upvalues 1\nRETURN 0 1 0\n.end",
         "CLOSURE 0 f\nLOADNIL 0 0 0" + ret + "\n.function f\n.upvalues 1\nRETURN 0 1 0\n.end"},
        {"method call's pair of registers", ".maxstack 2\nSELF 0 0 0" + ret, ".maxstack 2\nSELF 1 0 0" + ret},
        {"numeric loop's registers", ".maxstack 3\nFORLOOP 0 -1" + ret, ".maxstack 3\nFORLOOP 1 -1" + ret},
        {"numeric loop's target", "FORLOOP 0 -1" + ret, "FORLOOP 0 -2" + ret},
        {"iterator preparation's registers", ".maxstack 2\nITERPREP 0 0" + ret,
         ".maxstack 2\nITERPREP 1 0" + ret},
        {"iterator preparation's target", "ITERPREP 0 0" + ret, "ITERPREP 0 +1" + ret},
        {"iterator call's copies inside the frame", ".maxstack 8\nITERCALL 0 0 2\nJMP -2" + ret,
         ".maxstack 8\nITERCALL 0 0 3\nJMP -2" + ret},
        {"main function without upvalues", "RETURN 0 1 0", ".upvalues 1\nRETURN 0 1 0"},
    };
    std::string message;
    auto load = [&](const std::string &text) {
        int code = LoadAsm(vm, text, &message);
        // A successful load leaves its closure behind, and popping it keeps the stack level over
        // all rows. An error leaves nothing to pop here.
        if (code == 0) Pop(vm);
        return code;
    };
    for (const row &r : rows) {
        // The good text shows that the rest of the snippet is acceptable, so the refusal of the
        // bad one comes from the part that differs. EXPECT lets the remaining rows run after a
        // failure.
        EXPECT_EQ(load(r.good), 0) << r.rule << ": " << message << "\n" << r.good;
        EXPECT_EQ(load(r.bad), ERR_BADBYTECODE) << r.rule << ": " << message << "\n" << r.bad;
    }
}

// The writer search of the debug interface: which instruction last wrote a register before a given one.
TEST_F(VerifierTest, FindsTheInstructionThatLastWroteARegister) {
    ASSERT_EQ(LoadAsm(vm, R"(
        LOADNIL 0 3 0       ; 0
        LOADCONST 1 #1      ; 1
        MOVE 2 1 0          ; 2
        GETGLOBAL 2 "f"     ; 3
        LOADCONST 3 #2      ; 4
        CALL 2 2 1          ; 5
        RETURN 0 1 0        ; 6
    )"),
              0);
    // Taken before the second load, which puts its own closure on top.
    const protoinfo *calls = LoadedProto(vm);
    // The capture of register 0 adds a MOVE at 4, so CLOSURE takes two places and SELF is at 5.
    // The rows below use these indexes.
    ASSERT_EQ(LoadAsm(vm, R"(
        GETGLOBAL 0 "a"     ; 0
        JMP skip            ; 1
        GETGLOBAL 0 "b"     ; 2
skip:   CLOSURE 1 f         ; 3, then MOVE 0 0 0 naming the upvalue
        SELF 2 0 "m"        ; 5
        ITERPREP 5 call     ; 6
call:   ITERCALL 5 0 1      ; 7
        JMP call            ; 8
        FORLOOP 9 +0        ; 9
        RETURN 0 1 0        ; 10
.function f
.upval x reg 0
        RETURN 0 1 0
.end
    )"),
              0);
    const protoinfo *flow = LoadedProto(vm);
    // The search covers the instructions before lastpc: register 2 gives 2 when asked at 3, and 3
    // when asked at 5. A lastpc of 7 is one past the end of the first function and covers all of
    // it. FORLOOP 9 counts as the writer of register 9 + 2 = 11.
    const struct row {
        const protoinfo *p;
        int lastpc, reg, writer;
    } rows[] = {
        {calls, 5, 2, 3},                     // GETGLOBAL at 3, read at 5
        {calls, 3, 2, 2},  {calls, 5, 0, 0},  // LOADNIL sets R(A) .. R(B)
        {calls, 5, 3, 4},  {calls, 5, 4, 6},  // never written: the final instruction
        {calls, 7, 3, 5},                     // a call may change every register from A up
        {calls, 7, 1, 1},  {calls, 0, 2, 6}, {calls, 7, NO_REGISTER, 6},
        {flow, 3, 0, 0},                     // the forward jump skips the GETGLOBAL at 2
        {flow, 5, 0, 0},                     // the closure's pseudo-instruction does not run
        {flow, 6, 1, 3},   {flow, 6, 3, 5},  // SELF sets R(A+1) too
        {flow, 6, 2, 5},   {flow, 7, 6, 6},  // the iterator preparation sets R(A) and R(A+1)
        {flow, 9, 5, 6},                     // the iterator call leaves them
        {flow, 9, 8, 7},                     // and sets what follows
        {flow, 10, 11, 9},
    };
    for (const row &r : rows) {
        // VerifyCode returns the instruction itself, so the expected index is looked up in the
        // code. The comparison is clear because the instructions within each function differ; even
        // the two JMPs have offsets +1 and -2.
        EXPECT_EQ(VerifyCode(r.p, r.lastpc, r.reg), r.p->code[r.writer])
            << "register " << r.reg << " before " << r.lastpc;
    }
}

}  // namespace
}  // namespace qv
