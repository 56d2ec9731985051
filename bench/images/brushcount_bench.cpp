// CreateBrush of 1 x 1 brushes numbered 1..N through the script interface, N = 10,000 and 100,000, then
// FreeBrush of them all in the same order, newest first or in a shuffled order; prints the time of the
// 100,000 over that of the 10,000 for making and for each order of freeing (target: at most 12, i.e. each
// brush costs the same however many there are). Each is run once untimed before it is timed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "bench/graphics/ratioreporter.h"
#include "images/brushlib.h"
#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"

namespace {

struct BrushMachine {
    qv::vmstateinfo *vm;
    BrushMachine() {
        qv::InstallCommandHost();
        vm = qv::OpenVm();
        qv::PushStackValue(vm, qv::VM_GLOBALS_INDEX);
        qv::InitBrushLibrary(vm);
        qv::SetStackTop(vm, 0);
    }
    ~BrushMachine() {
        qv::FreeBrushLibrary(vm);
        qv::CloseVm(vm);
    }
    // Calls command(number[, 1, 1]): true when it returned no error.
    bool Call(const char *command, int number, bool size) {
        qv::PushString(vm, command);
        qv::GetTableValue(vm, qv::VM_GLOBALS_INDEX);
        qv::PushNumber(vm, number);
        if (size) {
            qv::PushNumber(vm, 1);
            qv::PushNumber(vm, 1);
        }
        bool ok = qv::CallProtected(vm, size ? 3 : 1, 0, 0) == 0;
        qv::SetStackTop(vm, 0);
        return ok;
    }
};

enum class freeorder { same, newestfirst, shuffled };

void Brushes(benchmark::State &state, int count, bool timefree, freeorder order = freeorder::same) {
    BrushMachine m;
    std::vector<int> numbers(static_cast<size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 1);
    if (order == freeorder::newestfirst) std::reverse(numbers.begin(), numbers.end());
    if (order == freeorder::shuffled) std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
    // Once untimed first: the memory the brushes take is then the process's already, so that the runs
    // time the store and not the system handing out fresh pages (on some machines the larger part).
    for (int i = 1; i <= count; i++)
        m.Call("createbrush", i, true);
    for (int i : numbers)
        m.Call("freebrush", i, false);
    for (auto _ : state) {
        if (timefree) state.PauseTiming();
        for (int i = 1; i <= count; i++)
            if (!m.Call("createbrush", i, true)) state.SkipWithError("createbrush failed");
        if (timefree)
            state.ResumeTiming();
        else
            state.PauseTiming();
        for (int i : numbers)
            if (!m.Call("freebrush", i, false)) state.SkipWithError("freebrush failed");
        if (!timefree) state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_Create10000(benchmark::State &state) {
    Brushes(state, 10000, false);
}
void BM_Create100000(benchmark::State &state) {
    Brushes(state, 100000, false);
}
void BM_Free100000(benchmark::State &state) {
    Brushes(state, 100000, true);
}
void BM_FreeNewestFirst10000(benchmark::State &state) {
    Brushes(state, 10000, true, freeorder::newestfirst);
}
void BM_FreeNewestFirst100000(benchmark::State &state) {
    Brushes(state, 100000, true, freeorder::newestfirst);
}
void BM_FreeShuffled10000(benchmark::State &state) {
    Brushes(state, 10000, true, freeorder::shuffled);
}
void BM_FreeShuffled100000(benchmark::State &state) {
    Brushes(state, 100000, true, freeorder::shuffled);
}

BENCHMARK(BM_Create10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Create100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Free100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeNewestFirst10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeNewestFirst100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeShuffled10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreeShuffled100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    // The untimed run only leaves its memory to the process when freeing it all does not hand the heap's
    // top back to the system; the C library's own threshold for that moves with the blocks it has seen, so
    // that otherwise some runs time fresh pages and others do not.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    qv::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_Create100000", "BM_Create10000");
    reporter.PrintRatio("BM_FreeNewestFirst100000", "BM_FreeNewestFirst10000");
    reporter.PrintRatio("BM_FreeShuffled100000", "BM_FreeShuffled10000");
    benchmark::Shutdown();
    return 0;
}
