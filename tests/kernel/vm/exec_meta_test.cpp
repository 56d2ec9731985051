// Metamethods as the interpreter calls them, the loops and closures.
#include <cmath>
#include <string>
#include <utility>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/function.h"
#include "kernel/vm/opcodes.h"
#include "tests/kernel/vm/exec_test.h"

namespace qv {
namespace {

// SetMeta(t, mt): installs a metatable.
int SetMeta(vmstateinfo *vm) {
    TableOf(&vm->base[0])->metatable = TableOf(&vm->base[1]);
    return 0;
}

int Failing(vmstateinfo *) {
    return ERR_WRONGUSAGE;
}

// Next(t, key): the next key and value, or nil after the last.
int Next(vmstateinfo *vm) {
    tableinfo *t = TableOf(&vm->base[0]);
    vmvalueinfo key = vm->base[1];
    *PushNil(vm) = key;
    PushNil(vm);
    if (TableNext(vm, t, vm->top - 2)) return 2;
    Pop(vm, 2);
    PushNil(vm);
    return 1;
}

class ExecMetaTest : public ExecTest {
  protected:
    void SetUp() override {
        ExecTest::SetUp();
        SetGlobalCommand("SetMeta", SetMeta);
        SetGlobalCommand("Failing", Failing);
    }
    // R(0) := a table whose metatable R(1) holds the named nested functions as handlers (a handler
    // "table" is the table R(2), which holds y = 5, and "self" the table R(0) itself), then the body, which
    // leaves its answer in R(3), and the functions.
    int RunWithMeta(std::initializer_list<std::pair<const char *, const char *>> handlers, const char *body,
                    const char *functions = "") {
        std::string text = "NEWTABLE 0 0 0\nNEWTABLE 1 0 0\nNEWTABLE 2 0 0\nSETTABLE 2 \"y\" #5\n";
        for (const auto &[event, function] : handlers) {
            std::string name = function;
            if (name == "table") {
                text += "MOVE 3 2 0\n";
            } else if (name == "self") {
                text += "MOVE 3 0 0\n";
            } else if (name == "Failing") {
                text += "GETGLOBAL 3 \"Failing\"\n";
            } else {
                text += "CLOSURE 3 " + name + "\n";
            }
            text += "SETTABLE 1 \"" + std::string(event) + "\" 3\n";
        }
        text += "SETTABLE 0 \"e\" #1\n";  // an existing field
        text += "GETGLOBAL 3 \"SetMeta\"\nMOVE 4 0 0\nMOVE 5 1 0\nCALL 3 3 1\n";
        text += body;
        text += "\nRETURN 3 2 0\n";
        text += functions;
        return Run(text);
    }
};

const char *const Handlers = R"(
.function bang          ; (t, key) -> key .. "!"
    .params 2
    .linedefined 1
    LOADCONST 2 "!"
    CONCAT 2 1 2
    RETURN 2 2 0
.end
.function record        ; (t, key, value): seen := value
    .params 3
    .linedefined 1
    SETGLOBAL 2 "seen"
    RETURN 0 1 0
.end
.function second        ; (a, b) -> a, b
    .params 2
    .linedefined 1
    RETURN 0 3 0
.end
.function answer        ; -> 42
    .linedefined 1
    LOADCONST 0 #42
    RETURN 0 2 0
.end
.function empty         ; -> "" (true for a metamethod)
    .linedefined 1
    LOADCONST 0 ""
    RETURN 0 2 0
.end
.function zero          ; -> 0 (false)
    .linedefined 1
    LOADCONST 0 #0
    RETURN 0 2 0
.end
)";

TEST_F(ExecMetaTest, IndexHandlers) {
    ASSERT_EQ(RunWithMeta({{"__index", "bang"}}, "GETTABLE 3 0 \"x\"", Handlers), 0);
    EXPECT_EQ(Text(0), "x!");
    ASSERT_EQ(RunWithMeta({{"__index", "bang"}}, "SELF 4 0 \"y\"\nMOVE 3 4 0", Handlers), 0);
    EXPECT_EQ(Text(0), "y!");
    // A table handler is read on; an absent field at the end of the chain raises for OP_GETTABLE.
    ASSERT_EQ(RunWithMeta({{"__index", "table"}}, "GETTABLE 3 0 \"y\""), 0);
    EXPECT_EQ(Number(0), 5);
    SetErrorString("");
    EXPECT_EQ(RunWithMeta({{"__index", "table"}}, "GETTABLE 3 0 \"z\""), ERR_FIELDINIT);
    EXPECT_STREQ(ErrorString, "\"z\"");
    // OP_SELF reads methods through a table handler, with the object as R(A+1); past the chain it raises too.
    ASSERT_EQ(RunWithMeta({{"__index", "table"}},
                          "SELF 4 0 \"y\"\nMOVE 3 4 0\nEQ 1 5 0\nJMP same\n"
                          "LOADNIL 3 3 0\nsame:"),
              0);
    EXPECT_EQ(Number(0), 5);
    EXPECT_EQ(RunWithMeta({{"__index", "table"}}, "SELF 3 0 \"z\""), ERR_FIELDINIT);
    // Without "__index" OP_SELF gives nil where OP_GETTABLE raises.
    ASSERT_EQ(RunWithMeta({}, "SELF 3 0 \"z\""), 0);
    EXPECT_EQ(Result(0).tag, VT_NIL);
    // A chain that loops ends after 100 hops.
    EXPECT_EQ(RunWithMeta({{"__index", "self"}}, "GETTABLE 3 0 \"z\""), ERR_INTERNAL1);
    EXPECT_STREQ(ErrorString, "#1");
    // A native handler's error code is raised like a failed command's.
    EXPECT_EQ(RunWithMeta({{"__index", "Failing"}}, "GETTABLE 3 0 \"z\""), ERR_WRONGUSAGE);
}

TEST_F(ExecMetaTest, NewIndexHandlers) {
    ASSERT_EQ(RunWithMeta({{"__newindex", "record"}},
                          "SETTABLE 0 \"k\" #3\nSETTABLE 0 \"e\" #2\nGETTABLE 3 0 \"e\"", Handlers),
              0);
    EXPECT_EQ(Number(0), 2);  // an existing field is stored raw
    EXPECT_EQ(GlobalNumber("seen"), 3);
    ASSERT_EQ(RunWithMeta({{"__newindex", "table"}}, "SETTABLE 0 \"k\" #4\nGETTABLE 3 2 \"k\""), 0);
    EXPECT_EQ(Number(0), 4);
    EXPECT_EQ(RunWithMeta({{"__newindex", "self"}}, "SETTABLE 0 \"k\" #4"), ERR_INTERNAL1);
    EXPECT_STREQ(ErrorString, "#2");
}

TEST_F(ExecMetaTest, CallHandler) {
    ASSERT_EQ(RunWithMeta({{"__call", "second"}}, "MOVE 3 0 0\nLOADCONST 4 #7\nCALL 3 2 3\nRETURN 3 3 0", Handlers),
              0);
    EXPECT_EQ(Result(0).tag, VT_TABLE);  // the called table comes first
    EXPECT_EQ(Number(1), 7);
}

// Field reads, writes and method lookups whose key is a constant string run in forms of the loader's own.
// Each gives what the same instruction gives with the key in a register: on a plain field, through
// "__index" and "__newindex", and on a value that is no table.
TEST_F(ExecMetaTest, ConstantKeysAgreeWithKeysInRegisters) {
    const std::initializer_list<std::pair<const char *, const char *>> handlersets[] = {
        {}, {{"__index", "table"}}, {{"__index", "bang"}}, {{"__newindex", "record"}, {"__index", "bang"}}};
    // Each body twice: with the key as a constant, and loaded into R(6) first.
    const struct {
        const char *constant, *registered;
    } bodies[] = {
        {"GETTABLE 3 0 \"e\"", "LOADCONST 6 \"e\"\nGETTABLE 3 0 6"},
        {"GETTABLE 3 0 \"y\"", "LOADCONST 6 \"y\"\nGETTABLE 3 0 6"},
        {"SETTABLE 0 \"z\" #9\nLOADCONST 6 \"z\"\nGETTABLE 3 0 6",
         "LOADCONST 6 \"z\"\nSETTABLE 0 6 #9\nGETTABLE 3 0 6"},
        {"SETTABLE 0 \"e\" #8\nLOADCONST 6 \"e\"\nGETTABLE 3 0 6",
         "LOADCONST 6 \"e\"\nSETTABLE 0 6 #8\nGETTABLE 3 0 6"},
        {"SELF 4 0 \"y\"\nMOVE 3 4 0", "LOADCONST 6 \"y\"\nSELF 4 0 6\nMOVE 3 4 0"},
        {"LOADCONST 7 #1\nGETTABLE 3 7 \"y\"", "LOADCONST 7 #1\nLOADCONST 6 \"y\"\nGETTABLE 3 7 6"},
        {"LOADCONST 7 #1\nSETTABLE 7 \"y\" #1", "LOADCONST 7 #1\nLOADCONST 6 \"y\"\nSETTABLE 7 6 #1"},
        {"LOADCONST 7 #1\nSELF 3 7 \"y\"", "LOADCONST 7 #1\nLOADCONST 6 \"y\"\nSELF 3 7 6"},
    };
    auto answer = [this](int status) {
        if (status != 0) return "error " + std::to_string(status);
        if (Result(0).tag == VT_STRING) return "string " + Text(0);
        return "tag " + std::to_string(Result(0).tag) + " " + std::to_string(Number(0));
    };
    for (const auto &handlers : handlersets) {
        for (const auto &b : bodies) {
            const std::string constant = answer(RunWithMeta(handlers, b.constant, Handlers));
            const std::string registered = answer(RunWithMeta(handlers, b.registered, Handlers));
            EXPECT_EQ(constant, registered) << b.constant;
        }
    }
    ASSERT_EQ(RunWithMeta({{"__index", "bang"}}, "GETTABLE 3 0 \"q\"", Handlers), 0);
    EXPECT_EQ(Text(0), "q!");
}

TEST_F(ExecMetaTest, ArithmeticAndConcatenationHandlers) {
    const struct {
        const char *event, *body;
        double expect;
    } cases[] = {
        {"__add", "ADD 3 0 #1", 42},
        {"__add", "ADD 3 #1 0", 42},  // found on the second operand
        {"__divint", "INTDIV 3 0 #0", 42},
        {"__lsh", "SHL 3 \"x\" 0", 42},
        {"__unm", "NEG 3 0 0", 42},
        {"__not", "BITNOT 3 0 0", 42},
        {"__concat", "LOADCONST 4 \"a\"\nMOVE 5 0 0\nCONCAT 3 4 5", 42},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(RunWithMeta({{c.event, "answer"}}, c.body, Handlers),
                  0)
            << c.event;
        EXPECT_EQ(Number(0), c.expect) << c.event;
    }
    // The unary handlers get nil as their second operand.
    ASSERT_EQ(RunWithMeta({{"__unm", "second"}}, "NEG 3 0 0", Handlers), 0);
    EXPECT_EQ(Result(0).tag, VT_TABLE);
    EXPECT_EQ(RunWithMeta({{"__sub", "answer"}}, "ADD 3 0 #1", Handlers), ERR_WRONGOP);
    EXPECT_EQ(RunWithMeta({}, "LOADCONST 4 \"a\"\nMOVE 5 0 0\nCONCAT 3 4 5", Handlers), ERR_CONCAT);
}

// A comparison of R(0) with a second table R(4) that shares the metatable: 1 or 0.
const char *const CompareTables = R"(
    NEWTABLE 4 0 0
    GETGLOBAL 5 "SetMeta"
    MOVE 6 4 0
    MOVE 7 1 0
    CALL 5 3 1
    LOADBOOL 3 1 0
    %s 1 0 4
    JMP yes
    LOADBOOL 3 0 0
yes:
)";

TEST_F(ExecMetaTest, ComparisonHandlers) {
    const struct {
        const char *op, *event, *handler;
        double expect;
        int error;
    } cases[] = {
        {"EQ", "__eq", "empty", 1, 0},  // the empty string is true for a metamethod
        {"EQ", "__eq", "zero", 0, 0},
        {"EQ", "__lt", "answer", 0, 0},  // no "__eq": distinct tables differ
        {"LT", "__lt", "answer", 1, 0},
        {"LT", "__lt", "zero", 0, 0},
        {"LE", "__le", "zero", 0, 0},
        {"LE", "__lt", "zero", 1, 0},  // not (b < a)
        {"LE", "__lt", "empty", 0, 0},
        {"LT", "__le", "answer", 0, ERR_WRONGOP},
    };
    for (const auto &c : cases) {
        char body[512];
        std::snprintf(body, sizeof body, CompareTables, c.op);
        EXPECT_EQ(RunWithMeta({{c.event, c.handler}}, body, Handlers), c.error) << c.op << " " << c.handler;
        if (c.error == 0) {
            EXPECT_EQ(Number(0), c.expect) << c.op << " " << c.event << " " << c.handler;
        }
    }
}

TEST_F(ExecMetaTest, GenericForLoop) {
    SetGlobalCommand("next", Next);
    ASSERT_EQ(Run(R"(
        LOADCONST 0 #0
        NEWTABLE 1 0 0
        LOADCONST 2 #10
        LOADCONST 3 #20
        LOADCONST 4 #12
        SETLIST 1 2
        LOADNIL 2 3 0
        ITERPREP 1 test
    body:
        ADD 0 0 4
    test:
        ITERCALL 1 0 1
        JMP body
        RETURN 0 2 0
    )"),
              0);
    EXPECT_EQ(Number(0), 42);
}

TEST_F(ExecMetaTest, NumericForLoop) {
    const char *loop = R"(
        LOADCONST 0 #0
        LOADCONST 1 %s      ; start minus step
        LOADCONST 2 %s      ; limit
        LOADCONST 3 %s      ; step
        JMP test
    body:
        ADD 0 0 1
    test:
        FORLOOP 1 body
        RETURN 0 4 0
    )";
    const struct {
        const char *start, *limit, *step;
        double sum;
        int error;
    } cases[] = {
        {"#0", "#3", "#1", 6, 0},
        {"#0", "\"3\"", "#1", 6, 0},  // a numeric string limit turns into its number
        {"#4", "#1", "#-1", 6, 0},
        {"#0", "#2", "\"$1\"", 3, 0},
        {"#1", "nil", "#-1", 0, 0},  // nil counts as 0
        {"#0", "#0.5", "#1", 0, 0},
        {"nil", "#3", "#1", 0, ERR_VALUEEXPECTED},
        {"#0", "\"three\"", "#1", 0, ERR_VALUEEXPECTED},
    };
    for (const auto &c : cases) {
        char text[512];
        std::snprintf(text, sizeof text, loop, c.start, c.limit, c.step);
        EXPECT_EQ(Run(text), c.error) << c.start << " " << c.limit << " " << c.step;
        if (c.error == 0) {
            EXPECT_EQ(Number(0), c.sum) << c.start << " " << c.limit << " " << c.step;
            EXPECT_EQ(Result(2).tag, VT_NUMBER);  // converted in place
        }
    }
}

TEST_F(ExecMetaTest, ClosuresCaptureAndShareUpvalues) {
    ASSERT_EQ(Run(R"(
        LOADCONST 0 #1
        CLOSURE 1 get           ; captures R(0)
        CLOSURE 2 make          ; shares it through its own upvalue
        CLOSE 0 0 0
        LOADCONST 0 #2          ; the closed upvalue keeps 1
        MOVE 3 1 0
        CALL 3 1 2
        MOVE 4 2 0
        CALL 4 1 2              ; make() returns a closure over the same upvalue
        CALL 4 1 2
        RETURN 3 3 0
    .function get
        .upval x reg 0
        .linedefined 1
        GETUPVALUE 0 0 0
        RETURN 0 2 0
    .end
    .function make
        .upval x reg 0
        .linedefined 2
        CLOSURE 0 inner
        RETURN 0 2 0
    .function inner
        .upval x up 0
        .linedefined 3
        GETUPVALUE 0 0 0
        RETURN 0 2 0
    .end
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 1);
    EXPECT_EQ(Number(1), 1);
}

TEST_F(ExecMetaTest, MethodCallThroughSelf) {
    ASSERT_EQ(Run(R"(
        NEWTABLE 0 0 0
        CLOSURE 1 get
        SETTABLE 0 "get" 1
        SETTABLE 0 "v" #7
        SELF 1 0 "get"
        CALL 1 2 2
        RETURN 1 2 0
    .function get
        .params 1
        .linedefined 1
        GETTABLE 1 0 "v"
        RETURN 1 2 0
    .end
    )"),
              0);
    EXPECT_EQ(Number(0), 7);
}

TEST_F(ExecMetaTest, NewTableSizes) {
    ASSERT_EQ(Run("NEWTABLE 0 0x13 3\nRETURN 0 2 0"), 0);
    EXPECT_EQ(TableOf(&Result(0))->arraysize, 12);
    EXPECT_EQ(TableNodeCount(TableOf(&Result(0))), 8);
    // Array sizes past the table limit raise instead of shifting out of range.
    EXPECT_EQ(Run("NEWTABLE 0 511 0\nRETURN 0 2 0"), ERR_TABLEOVERFLOW);
    EXPECT_EQ(Run("NEWTABLE 0 0 25\nRETURN 0 2 0"), ERR_TABLEOVERFLOW);
}

// Code the verifier rejects still cannot make the loop read or write outside its data.
TEST_F(ExecMetaTest, MalformedCodeRaises) {
    const struct {
        uint32_t word;  // replaces instruction 1 of the snippet
    } cases[] = {
        {CREATE_ABx(OP_SETLIST, 0, 0)},  // R(0) is not a table
        {CREATE_ABC(OP_SELF, 1, 2, RK_CONSTANT)},  // the key is not a string
        {45},
        {63},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Load("NEWTABLE 2 0 0\nLOADCONST 0 #1\nRETURN 0 1 0"), 0);
        LoadedProto()->code[1] = c.word;
        EXPECT_EQ(Call(), ERR_BADBYTECODE) << c.word;
    }
}

}  // namespace
}  // namespace qv
