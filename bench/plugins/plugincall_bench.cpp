// A script loop that calls a command a million times: the command built in (C++, the VM's interface
// directly) against the same command as a plug-in's (C, the host table, called through the landing point
// of plug-in calls). Prints the ratio of the best times: the cost of calling into plug-in code.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/vm/asmloop.h"
#include "kernel/args.h"
#include "kernel/vm/api.h"
#include "kernel/vm/foreign.h"
#include "plugins/hosttables.h"

extern "C" {
extern const qv::vmbaseinfo *BenchVmTable;
int BenchPluginAddOne(qv::vmstateinfo *vm);
}

namespace qv {

namespace {

constexpr double EXPECTED = 1000000;

constexpr const char *LoopAsm = R"(
.line 1
        LOADCONST 0 #0
        LOADCONST 1 #0
        LOADCONST 2 #1000000
        LOADCONST 3 #1
        JMP test
loop:   GETGLOBAL 5 "addone"
        MOVE 6 0 0
        CALL 5 2 2
        MOVE 0 5 0
test:   FORLOOP 1 loop
        RETURN 0 2 0
)";

int BuiltInAddOne(vmstateinfo *vm) {
    PushNumber(vm, CheckNumberArg(vm, 1) + 1);
    return 1;
}

double Best[2] = {1e300, 1e300};

void Run(benchmark::State &state, int plugin) {
    vmstateinfo *vm = OpenAsmLoop(state, LoopAsm);
    if (!vm) return;
    BenchVmTable = &VmBaseTable;
    PushString(vm, "addone");
    PushNativeClosure(vm, plugin ? BenchPluginAddOne : BuiltInAddOne, 0);
    if (plugin) MarkForeignCommand(vm, -1);
    SetTableValue(vm, VM_GLOBALS_INDEX);
    RunAsmLoop(state, vm, EXPECTED, &Best[plugin]);
}

void BuiltIn(benchmark::State &state) {
    Run(state, 0);
}

void Plugin(benchmark::State &state) {
    Run(state, 1);
}

}  // namespace

}  // namespace qv

BENCHMARK(qv::BuiltIn)->Name("addone/builtin")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(qv::Plugin)->Name("addone/plugin")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nbest: built in %.1f ms, plug-in %.1f ms, plug-in/built in %.2f (10^6 calls)\n",
                qv::Best[0], qv::Best[1], qv::Best[1] / qv::Best[0]);
    benchmark::Shutdown();
    return 0;
}
