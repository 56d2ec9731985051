// The six programs of the VM benchmark, each written twice: in the assembler's text form for our VM and in
// Lua for the peers. Both forms run the same algorithm with the same counts and, where the instruction sets
// allow it, the same instructions; each returns one number, the same for every engine. Our numbers are
// doubles. Lua 5.4 runs all six on its integer subtype: integer for loops, integer arithmetic in fib, the sums
// and the closures, integer table keys, and integers turned into the key strings (the same texts as our
// "%.14g"). LuaJIT, like us, has only doubles. Every count and sum fits exactly in both.
#pragma once

namespace qv {

struct vmbenchprograminfo {
    const char *name;
    const char *assembler;  // tools/qvasm text: the main function returns the result
    const char *lua;        // a Lua chunk returning the result
    double expected;
};

extern const vmbenchprograminfo VmBenchPrograms[6];

}  // namespace qv
