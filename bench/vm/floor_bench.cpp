// The least time a pass of a counting loop can take when its sum lives in a VM register: the sum is a
// double (the VM has no integer type) stored in the frame after each addition and loaded again by the next
// one. This measures that chain alone, against the same chain on a 64-bit integer (how Lua 5.4 runs an
// integer loop) and against a double kept in a processor register. On processors where a stored double
// reaches the next load slowly, the first is the floor of the VM's "loop" program, whatever the
// interpreter around it does.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

struct slot {
    int32_t tag;
    union {
        double number;
        int64_t integer;
    };
};

constexpr int64_t PASSES = 10000000;

// The slot's address is recomputed each pass from a value the compiler cannot see through, as an
// interpreter computes a register's address from the instruction word.
template <typename Body>
void Chain(benchmark::State &state, Body body) {
    static slot frame[4];
    for (auto _ : state) {
        frame[1] = {};
        for (int64_t k = 0; k < PASSES; k++) {
            slot *s = frame + 1;
            asm volatile("" : "+r"(s));
            body(s);
            asm volatile("" ::: "memory");
        }
        benchmark::DoNotOptimize(frame[1].integer);
    }
    state.SetItemsProcessed(state.iterations() * PASSES);
}

void DoubleThroughMemory(benchmark::State &state) {
    Chain(state, [](slot *s) {
        double x = s->number + 1.0;
        s->tag = 3;
        s->number = x;
    });
}

void IntegerThroughMemory(benchmark::State &state) {
    Chain(state, [](slot *s) {
        int64_t x = s->integer + 1;
        s->tag = 3;
        s->integer = x;
    });
}

void DoubleInRegister(benchmark::State &state) {
    for (auto _ : state) {
        double x = 0;
        for (int64_t k = 0; k < PASSES; k++) {
            x += 1.0;
            asm volatile("" : "+x"(x));
        }
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations() * PASSES);
}

BENCHMARK(DoubleThroughMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(IntegerThroughMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(DoubleInRegister)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
