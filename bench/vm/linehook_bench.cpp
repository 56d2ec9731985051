// The price of pumping events on every script line: the numeric loop with the event library's line hook
// installed (headless pump) against Lua 5.4 in-process with a C line hook that reads the clock once per
// line. Both hooks run once per pass (a backward jump counts as a new line). "gated" installs the hook as the
// player does, behind the gate that a ticker raises every 10 ms; "disabled" adds DisableLineHook. Prints the
// ratios of the best times; at most 1 is the aim.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/vm/asmloop.h"
#include "bench/vm/luapeer.h"
#include "display/events/eventlib.h"
#include "kernel/vm/api.h"
#include "kernel/vm/debug.h"
#include "system/system/library.h"
#include "tests/support/loadasm.h"

namespace qv {

namespace {

constexpr double EXPECTED = 50000005000000.0;  // 1 + 2 + ... + 10^7

constexpr const char *LoopAsm = R"(
.line 1
        LOADCONST 0 #0
        LOADCONST 1 #0
        LOADCONST 2 #10000000
        LOADCONST 3 #1
        JMP test
.line 2
loop:   ADD 0 0 1
test:   FORLOOP 1 loop
.line 3
        RETURN 0 2 0
)";

constexpr const char *LoopLua = R"(local s = 0
for i = 1, 10000000 do s = s + i end
return s
)";

double BestOurs = 1e300, BestLua = 1e300, BestGated = 1e300, BestDisabled = 1e300;

void Ours(benchmark::State &state) {
    vmstateinfo *vm = OpenAsmLoop(state, LoopAsm);
    if (!vm) return;
    SetHook(vm, EventLineHook, HOOKMASK_LINE, 0);
    RunAsmLoop(state, vm, EXPECTED, &BestOurs);
}

void Gated(benchmark::State &state, int disabled, double *best) {
    vmstateinfo *vm = OpenAsmLoop(state, LoopAsm);
    if (!vm) return;
    SetHook(vm, EventLineHook, HOOKMASK_LINE, 0);
    SetLineHookGate(vm, StartLineGate(), &LineHookDisabled);
    LineHookDisabled = disabled;
    RunAsmLoop(state, vm, EXPECTED, best);
    LineHookDisabled = 0;
    StopLineGate();
}

void GatedOn(benchmark::State &state) {
    Gated(state, 0, &BestGated);
}

void GatedDisabled(benchmark::State &state) {
    Gated(state, 1, &BestDisabled);
}

void Lua(benchmark::State &state) {
    std::string message;
    luapeer *peer = OpenLuaPeer(luapeerkind::LUA54, LoopLua, &message);
    if (!peer) {
        state.SkipWithError(message.c_str());
        return;
    }
    SetLuaPeerLineHook(peer);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double result = 0;
        if (RunLuaPeer(peer, &result, &message) != 0 || result != EXPECTED) {
            state.SkipWithError("wrong result");
            break;
        }
        BestLua = std::min(
            BestLua,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    CloseLuaPeer(peer);
}

}  // namespace

}  // namespace qv

BENCHMARK(qv::Ours)->Name("loop-linehook/ours")->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(qv::GatedOn)
    ->Name("loop-linehook/ours-gated")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(qv::GatedDisabled)
    ->Name("loop-linehook/ours-disabled")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(qv::Lua)
    ->Name("loop-linehook/lua5.4")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nbest: ours %.1f ms, lua5.4 %.1f ms, ours/lua5.4 %.2f (line hook on every pass)\n",
                qv::BestOurs, qv::BestLua, qv::BestOurs / qv::BestLua);
    std::printf("best: ours gated %.1f ms (/lua5.4 %.2f), ours with DisableLineHook %.1f ms (/lua5.4 %.2f)\n",
                qv::BestGated, qv::BestGated / qv::BestLua, qv::BestDisabled, qv::BestDisabled / qv::BestLua);
    benchmark::Shutdown();
    return 0;
}
