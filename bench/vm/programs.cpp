#include "bench/vm/programs.h"

namespace qv {

namespace {

// Recursive fib(32): 7 million calls, the function reached as an upvalue of itself.
constexpr const char *FibAsm = R"(
        CLOSURE 0 fib
        MOVE 1 0 0
        LOADCONST 2 #32
        CALL 1 2 2
        RETURN 1 2 0
.function fib
    .linedefined 1
    .params 1
    .upval fib reg 0
        LT 1 0 #2
        JMP small
        GETUPVALUE 1 0 0
        SUB 2 0 #1
        CALL 1 2 2
        GETUPVALUE 2 0 0
        SUB 3 0 #2
        CALL 2 2 2
        ADD 1 1 2
        RETURN 1 2 0
small:  RETURN 0 2 0
.end
)";
constexpr const char *FibLua = R"(
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
return fib(32)
)";

// 10^8 additions in a numeric loop. Our loop register is the control variable itself, stepped before the
// first pass, so it starts one step below the first value.
constexpr const char *LoopAsm = R"(
        LOADCONST 0 #0
        LOADCONST 1 #0
        LOADCONST 2 #100000000
        LOADCONST 3 #1
        JMP test
loop:   ADD 0 0 1
test:   FORLOOP 1 loop
        RETURN 0 2 0
)";
constexpr const char *LoopLua = R"(
local s = 0
for i = 1, 100000000 do s = s + i end
return s
)";

// 10^6 entries stored into a growing table at the keys 1..10^6, then read back and summed.
constexpr const char *TableAsm = R"(
        NEWTABLE 0 0 0
        LOADCONST 1 #0
        LOADCONST 2 #1000000
        LOADCONST 3 #1
        JMP filltest
fill:   SETTABLE 0 1 1
filltest:
        FORLOOP 1 fill
        LOADCONST 4 #0
        LOADCONST 1 #0
        LOADCONST 2 #1000000
        LOADCONST 3 #1
        JMP readtest
read:   GETTABLE 5 0 1
        ADD 4 4 5
readtest:
        FORLOOP 1 read
        RETURN 4 2 0
)";
constexpr const char *TableLua = R"(
local t = {}
for i = 1, 1000000 do t[i] = i end
local s = 0
for i = 1, 1000000 do s = s + t[i] end
return s
)";

// 2 x 200000 strings built by concatenating a number to a prefix: the first pass makes new strings and
// uses them as keys, the second builds them again, finds them interned and reads the keys.
constexpr const char *StringAsm = R"(
        NEWTABLE 0 0 0
        LOADCONST 1 #0
        LOADCONST 2 #200000
        LOADCONST 3 #1
        JMP filltest
fill:   LOADCONST 4 "key"
        MOVE 5 1 0
        CONCAT 4 4 5
        SETTABLE 0 4 1
filltest:
        FORLOOP 1 fill
        LOADCONST 6 #0
        LOADCONST 1 #0
        LOADCONST 2 #200000
        LOADCONST 3 #1
        JMP readtest
read:   LOADCONST 4 "key"
        MOVE 5 1 0
        CONCAT 4 4 5
        GETTABLE 4 0 4
        ADD 6 6 4
readtest:
        FORLOOP 1 read
        RETURN 6 2 0
)";
constexpr const char *StringLua = R"(
local t = {}
for i = 1, 200000 do t["key" .. i] = i end
local s = 0
for i = 1, 200000 do s = s + t["key" .. i] end
return s
)";

// 10^6 closures over two upvalues, each called twice: it reads both upvalues and writes one.
constexpr const char *ClosureAsm = R"(
        CLOSURE 0 make
        LOADCONST 1 #0
        LOADCONST 2 #0
        LOADCONST 3 #1000000
        LOADCONST 4 #1
        JMP test
loop:   MOVE 5 0 0
        MOVE 6 2 0
        CALL 5 2 2
        MOVE 6 5 0
        LOADCONST 7 #1
        CALL 6 2 2
        ADD 6 1 6
        MOVE 7 5 0
        LOADCONST 8 #2
        CALL 7 2 2
        ADD 1 6 7
test:   FORLOOP 2 loop
        RETURN 1 2 0
.function make
    .linedefined 1
    .params 1
        LOADCONST 1 #0
        CLOSURE 2 add
        RETURN 2 2 0
    .function add
        .linedefined 3
        .params 1
        .upval c reg 1
        .upval k reg 0
        GETUPVALUE 1 1 0
        MUL 1 0 1
        GETUPVALUE 2 0 0
        ADD 2 2 1
        SETUPVALUE 2 0 0
        GETUPVALUE 1 0 0
        RETURN 1 2 0
    .end
.end
)";
constexpr const char *ClosureLua = R"(
local function make(k)
  local c = 0
  return function(x) c = c + x * k; return c end
end
local s = 0
for i = 1, 1000000 do
  local f = make(i)
  s = s + f(1) + f(2)
end
return s
)";

// 5 x 10^6 method calls through OP_SELF: the method is found through the object's metatable's "__index"
// table, and it reads and writes a field of the object.
constexpr const char *MethodAsm = R"(
        NEWTABLE 0 0 0
        SETTABLE 0 "__index" 0
        CLOSURE 1 add
        SETTABLE 0 "add" 1
        GETGLOBAL 1 "setmetatable"
        NEWTABLE 2 0 0
        SETTABLE 2 "sum" #0
        MOVE 3 0 0
        CALL 1 3 2
        LOADCONST 2 #0
        LOADCONST 3 #5000000
        LOADCONST 4 #1
        JMP test
loop:   SELF 5 1 "add"
        MOVE 7 2 0
        CALL 5 3 1
test:   FORLOOP 2 loop
        GETTABLE 5 1 "sum"
        RETURN 5 2 0
.function add
    .linedefined 3
    .params 2
        GETTABLE 2 0 "sum"
        ADD 2 2 1
        SETTABLE 0 "sum" 2
        RETURN 0 1 0
.end
)";
constexpr const char *MethodLua = R"(
local Acc = {}
Acc.__index = Acc
function Acc.add(self, d) self.sum = self.sum + d end
local a = setmetatable({sum = 0}, Acc)
for i = 1, 5000000 do a:add(i) end
return a.sum
)";

}  // namespace

const vmbenchprograminfo VmBenchPrograms[6] = {
    {"fib", FibAsm, FibLua, 2178309},
    {"loop", LoopAsm, LoopLua, 5000000050000000},
    {"table", TableAsm, TableLua, 500000500000},
    {"string", StringAsm, StringLua, 20000100000},
    {"closure", ClosureAsm, ClosureLua, 2000002000000},
    {"method", MethodAsm, MethodLua, 12500002500000},
};

}  // namespace qv
