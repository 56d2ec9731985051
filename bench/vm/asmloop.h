// The benchmarks' runs of an assembled script loop: a VM with the chunk loaded at index 1, and each pass a
// protected call of it whose result must be the expected number, keeping the best time.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "kernel/vm/api.h"
#include "tests/support/loadasm.h"

namespace qv {

// A new VM with the chunk of text at index 1, or NULL (the benchmark is skipped).
inline vmstateinfo *OpenAsmLoop(benchmark::State &state, const char *text) {
    vmstateinfo *vm = OpenVm();
    std::string message;
    if (!vm || LoadAsm(vm, text, &message) != 0) {
        state.SkipWithError(vm ? message.c_str() : "no VM");
        if (vm) CloseVm(vm);
        return nullptr;
    }
    return vm;
}

// Runs the loop once per iteration, the best time in milliseconds into *best; closes the VM.
inline void RunAsmLoop(benchmark::State &state, vmstateinfo *vm, double expected, double *best) {
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        PushStackValue(vm, 1);
        if (CallProtected(vm, 0, 1, 0) != 0 || GetNumberValue(vm, -1) != expected) {
            state.SkipWithError("wrong result");
            break;
        }
        SetStackTop(vm, 1);
        *best = std::min(
            *best,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    CloseVm(vm);
}

}  // namespace qv
