// Chunks are outside input: whatever the bytes, the loader either builds prototypes or fails with a chunk
// error code, without reading outside the data, leaking, or allocating much more than the data backs.
// Each input is loaded twice: as one block of known size, and in small blocks of unknown size.
//
// A chunk that loads goes through the rest of the pipeline: the debug interface's register backtrace runs
// over its code, the VM dumps it (the bytes the assembler's reader and writer make of the input, which load
// again and dump the same), its disassembly assembles back to those bytes, and it runs, under a memory cap
// and a count hook that stops it, so that whatever the verifier lets through is run once. The run also has
// a budget of bytes allocated: a loop that builds ever longer strings under the cap would otherwise copy
// tens of megabytes at each of its instructions and take a minute.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/do.h"
#include "kernel/vm/dump.h"
#include "kernel/vm/execute.h"
#include "kernel/vm/function.h"
#include "kernel/vm/state.h"
#include "kernel/vm/undump.h"
#include "kernel/vm/verify.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace {

constexpr size_t MEMORY_CAP = 64 << 20;
constexpr size_t RUN_BUDGET = 16 << 20;  // bytes a run may allocate in all
constexpr int RUN_STEPS = 1000;  // instructions between count events
constexpr int RUN_EVENTS = 50;   // count events before the run is stopped

struct blocksinfo {
    const uint8_t *data;
    size_t size;
};

const char *NextBlock(qv::vmstateinfo *, void *data, size_t *size) {
    auto *b = static_cast<blocksinfo *>(data);
    *size = std::min<size_t>(b->size, 7);
    const char *block = reinterpret_cast<const char *>(b->data);
    b->data += *size;
    b->size -= *size;
    return block;
}

size_t Held = 0;
bool Running = false;  // the run's allocations count against its budget
size_t Spent = 0;

// The C library's allocator with a cap, so that running code cannot exhaust the fuzzer's memory, and with
// the run's budget.
void *CappedResize(void *, void *block, size_t oldsize, size_t newsize) {
    if (newsize == 0) {
        std::free(block);
        if (block != nullptr) Held -= oldsize;
        return nullptr;
    }
    size_t before = block != nullptr ? oldsize : 0;
    if (newsize > before && newsize - before > MEMORY_CAP - std::min(Held, MEMORY_CAP)) return nullptr;
    if (Running && newsize > RUN_BUDGET - std::min(Spent, RUN_BUDGET)) return nullptr;
    void *p = std::realloc(block, newsize);
    if (p != nullptr) {
        Held += newsize - before;
        if (Running) Spent += newsize;
    }
    return p;
}

// Loads and leaves the main function on the stack: 0, or the error code with nothing pushed.
int Load(qv::vmstateinfo *vm, qv::chunkreaderinfo *z) {
    qv::vmvalueinfo *top = vm->top;
    int code = qv::LoadProtected(vm, z, 1);
    bool known =
        code == 0 || code == qv::ERR_MEM || (code >= qv::ERR_UNEXPECTEDEOF && code <= qv::ERR_UNKNUMFMT);
    if (!known || vm->top != top + (code == 0 ? 1 : 0)) abort();
    return code;
}

int AppendBytes(qv::vmstateinfo *, const void *bytes, size_t n, void *data) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), n);
    return 0;
}

std::string Dump(qv::vmstateinfo *vm) {
    std::string out;
    if (qv::DumpFunction(vm, -1, AppendBytes, &out) != 0) abort();
    return out;
}

// The writer searches of the debug interface (a sample of them) find a verified function valid. The word 0
// is also a valid writer (MOVE 0 0 0): once it has been passed, 0 may be an answer.
void Backtrace(const qv::protoinfo *p) {
    if (p->codecount <= 64) {
        bool zero = false;
        for (int pc = 0; pc <= p->codecount; pc++) {
            for (int reg = 0; reg < std::min<int>(p->maxstacksize, 16); reg++) {
                if (qv::VerifyCode(p, pc, reg) == 0 && !zero) abort();
            }
            if (pc < p->codecount && p->code[pc] == 0) zero = true;
        }
    }
    for (int i = 0; i < p->nestedcount; i++)
        Backtrace(p->nested[i]);
}

int Events = 0;

void StopHook(qv::vmstateinfo *, qv::vmdebuginfo *, int *code) {
    if (++Events >= RUN_EVENTS) *code = qv::ERR_USERABORT;
}

void RunMain(qv::vmstateinfo *vm, void *) {
    qv::CallValue(vm, vm->top - 1, 0);
}

// The main function on top: the rest of the pipeline.
void Pipeline(qv::vmstateinfo *vm, const uint8_t *data, size_t size) {
    qv::asmfunction tree;
    qv::asmerror err;
    if (qv::ReadChunk(std::string_view(reinterpret_cast<const char *>(data), size), tree, err) != 0) abort();
    Backtrace(qv::ScriptClosureOf(qv::ClosureOf(vm->top - 1))->proto);
    const std::string dumped = Dump(vm);
    if (dumped != qv::WriteChunk(tree)) abort();
    qv::chunkreaderinfo z;
    qv::InitMemoryReader(&z, dumped.data(), dumped.size(), "=dump");
    if (Load(vm, &z) != 0 || Dump(vm) != dumped) abort();
    vm->top--;
    qv::asmfunction listed;
    if (qv::ParseAsm(qv::PrintAsm(tree), listed, err) != 0 || qv::WriteChunk(listed) != dumped) abort();

    qv::GosubDepth = 0;
    Events = 0;
    qv::SetHook(vm, StopHook, qv::HOOKMASK_COUNT, RUN_STEPS);
    Running = true;
    Spent = 0;
    qv::RunProtected(vm, RunMain, nullptr);
    Running = false;
    qv::SetHook(vm, nullptr, 0, 0);
    if (vm->frame != vm->frames) abort();
    qv::GosubDepth = 0;
    qv::TerminatePending = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const qv::vmallocatorinfo capped = {CappedResize, nullptr};
    qv::SetVmAllocator(&capped);
    qv::vmstateinfo *vm = qv::OpenVm();
    qv::SetVmAllocator(nullptr);
    if (vm == nullptr) return 0;
    qv::vmvalueinfo *base = vm->top;
    qv::chunkreaderinfo z;
    qv::InitMemoryReader(&z, data, size, "=fuzz");
    const int whole = Load(vm, &z);
    vm->top = base;
    blocksinfo blocks = {data, size};
    qv::InitReader(&z, NextBlock, &blocks, "=fuzz");
    const int blockwise = Load(vm, &z);
    // Failures may differ (a count the known size refutes at once is read until something else fails).
    if ((whole == 0) != (blockwise == 0) && whole != qv::ERR_MEM && blockwise != qv::ERR_MEM) abort();
    if (vm->top != base) Pipeline(vm, data, size);
    vm->top = base;
    qv::CloseVm(vm);
    if (Held != 0) abort();
    return 0;
}
