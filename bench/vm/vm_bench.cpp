// The VM against Lua 5.4 and LuaJIT's interpreter (compiler off) on the six programs of programs.cpp, all
// in this process. Each program runs once per repetition (default 5, --benchmark_repetitions=N); after the
// runs a table gives the best time of each engine, our time over each peer's and their geometric means.
// Add --benchmark_enable_random_interleaving=true on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/vm/luapeer.h"
#include "bench/vm/programs.h"
#include "kernel/vm/api.h"
#include "tests/support/loadasm.h"

namespace qv {

namespace {

// These names form the second half of "program/engine". RegisterAll builds the benchmark names
// from them and PrintTable looks the times up with them, so both must use the same constants.
constexpr const char *OURS = "ours";
constexpr const char *LUA54 = "lua5.4";
constexpr const char *LUAJIT = "luajit-joff";

// setmetatable(object, metatable) for the method program: returns the object.
int SetMetatableCommand(vmstateinfo *vm) {
    // Fixes the argument count at two, so the metatable is the top value and the object is at
    // index 1.
    SetStackTop(vm, 2);
    SetValueMetatable(vm, 1);
    return 1;
}

// The exact comparison is intended, since every expected sum fits a double without rounding. A NaN
// result fails it too. Seventeen digits are enough to show two different doubles as different
// text.
void CheckResult(benchmark::State &state, const vmbenchprograminfo *p, double result) {
    if (result != p->expected) {
        char text[128];
        std::snprintf(text, sizeof text, "result %.17g, expected %.17g", result, p->expected);
        state.SkipWithError(text);
    }
}

void RunOurs(benchmark::State &state, const vmbenchprograminfo *p) {
    vmstateinfo *vm = OpenVm();
    if (vm == nullptr) {
        state.SkipWithError("no memory for a VM");
        return;
    }
    // The method program fetches this global with GETGLOBAL. The function is registered before the
    // chunk is loaded, and the stack must be empty again by then, because the loop below expects
    // the chunk at index 1.
    PushString(vm, "setmetatable");
    PushNativeClosure(vm, SetMetatableCommand, 0);
    SetTableValueRaw(vm, VM_GLOBALS_INDEX);
    std::string message;
    if (LoadAsm(vm, p->assembler, &message) != 0) {
        state.SkipWithError(message.c_str());
        CloseVm(vm);
        return;
    }
    for (auto _ : state) {
        PushStackValue(vm, 1);
        int code = CallProtected(vm, 0, 1, 0);
        // The break leads to CloseVm below, so a failed program still releases its VM.
        if (code != 0) {
            state.SkipWithError(("the program failed with error " + std::to_string(code)).c_str());
            break;
        }
        CheckResult(state, p, GetNumberValue(vm, -1));
        // Drops the result and keeps the chunk for the next pass.
        SetStackTop(vm, 1);
    }
    CloseVm(vm);
}

void RunPeer(benchmark::State &state, const vmbenchprograminfo *p, luapeerkind kind) {
    std::string message;
    luapeer *peer = OpenLuaPeer(kind, p->lua, &message);
    if (peer == nullptr) {
        state.SkipWithError(message.c_str());
        return;
    }
    for (auto _ : state) {
        double result;
        if (RunLuaPeer(peer, &result, &message) != 0) {
            state.SkipWithError(message.c_str());
            break;
        }
        CheckResult(state, p, result);
    }
    CloseLuaPeer(peer);
}

// Keeps the best time of every benchmark and shows single runs only when there is one repetition.
class BestTimeReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> best;  // milliseconds

    // Receives both single runs and aggregates. Times are collected from the single runs only; the
    // aggregates are just passed on for display.
    void ReportRuns(const std::vector<Run> &runs) override {
        std::vector<Run> shown;
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                // A run that failed or gave a wrong result leaves no time. If all runs of an
                // engine fail, Best returns NAN for it.
                if (!run.error_occurred) {
                    // function_name is the registered name, such as "fib/ours", without the
                    // iteration and repetition suffixes the library adds for display, so it
                    // matches the key that Best builds.
                    std::string name = run.run_name.function_name;
                    double t = run.GetAdjustedRealTime();
                    // The count test comes first because best[name] would insert a 0 that no time
                    // could beat.
                    if (!best.count(name) || t < best[name]) best[name] = t;
                }
                if (run.repetitions <= 1) shown.push_back(run);
            } else if (run.aggregate_name == "median" || run.aggregate_name == "min") {
                shown.push_back(run);
            }
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    double Best(const char *program, const char *engine) {
        auto it = best.find(std::string(program) + "/" + engine);
        return it == best.end() ? NAN : it->second;
    }

    void PrintTable() {
        std::printf("\n%-10s %10s %10s %12s %12s %12s\n", "program", "ours ms", "lua5.4 ms", "luajit ms",
                    "ours/lua5.4", "ours/luajit");
        // The geometric mean is the exponential of the mean logarithm: ratios 0.5 and 2 have
        // logarithms that add up to 0, which gives 1.00.
        double logsum[2] = {0, 0};
        int counted[2] = {0, 0};
        for (const vmbenchprograminfo &p : VmBenchPrograms) {
            double ours = Best(p.name, OURS), lua = Best(p.name, LUA54), jit = Best(p.name, LUAJIT);
            double ratios[2] = {ours / lua, ours / jit};
            for (int j = 0; j < 2; j++) {
                // A missing time makes the ratio NAN. Such a program is left out of both the sum
                // and the count, so the mean covers the programs that were measured.
                if (std::isfinite(ratios[j]) && ratios[j] > 0) {
                    logsum[j] += std::log(ratios[j]);
                    counted[j]++;
                }
            }
            std::printf("%-10s %10.1f %10.1f %12.1f %12.2f %12.2f\n", p.name, ours, lua, jit, ratios[0],
                        ratios[1]);
        }
        std::printf("%-10s %10s %10s %12s %12.2f %12.2f\n", "geomean", "", "", "",
                    counted[0] ? std::exp(logsum[0] / counted[0]) : NAN,
                    counted[1] ? std::exp(logsum[1] / counted[1]) : NAN);
        std::printf(
            "best times; luajit: LuaJIT's interpreter, its compiler off; ratios below 1: ours faster\n");
    }
};

void RegisterAll() {
    // Iterates by reference because &p is handed to the benchmarks, which run later; the array is
    // static and outlives them.
    for (const vmbenchprograminfo &p : VmBenchPrograms) {
        const std::string name = p.name;
        std::vector<benchmark::internal::Benchmark *> runs = {
            benchmark::RegisterBenchmark((name + "/" + OURS).c_str(), RunOurs, &p),
            benchmark::RegisterBenchmark((name + "/" + LUA54).c_str(), RunPeer, &p, luapeerkind::LUA54),
            benchmark::RegisterBenchmark((name + "/" + LUAJIT).c_str(), RunPeer, &p,
                                         luapeerkind::LUAJIT_INTERPRETER),
        };
        for (benchmark::internal::Benchmark *b : runs) {
            // One iteration makes each repetition a single pass of the program. The "min"
            // statistic is the aggregate that ReportRuns lets through beside the median.
            b->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->ComputeStatistics("min", [](const std::vector<double> &v) {
                    return *std::min_element(v.begin(), v.end());
                });
        }
    }
}

}  // namespace

}  // namespace qv

int main(int argc, char **argv) {
    // Defaults first, so that the command line overrides them.
    std::vector<char *> args = {argv[0], const_cast<char *>("--benchmark_repetitions=5")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it knows and lowers count, so what remains after the program
    // name is reported as unrecognized.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    qv::RegisterAll();
    qv::BestTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
