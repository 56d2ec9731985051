// The dos library's ApplyPatch: a destination made of source bytes XOR patch bytes, then complements.
#include <chrono>
#include <cstdint>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/holds.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "system/dos/dosfiles.h"
#include "system/dos/doslib.h"
#include "system/dos/dossupport.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// The event pump runs after this many bytes or this much time, whichever comes first: once per byte
// would be millions of pumps on a large file.
constexpr int64_t PUMP_BYTES = 65536;
constexpr int64_t PUMP_MICROS = 10000;
// How often the clock is looked at.
constexpr int64_t CLOCK_BYTES = 1024;

int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The event library installs its non-blocking pump; without it nothing is pumped.
patcheventpumpfunc PatchEventPump = nullptr;
patchclockfunc PatchClock = SteadyMicros;

int FindFileArg(vmstateinfo *vm, int n, filehandleinfo **out) {
    qvidinfo id = GetObjectIDArg(vm, n);
    return FindFileHandle(&id, out);
}

// Calls the function at index callback with {progress = percent}; its error, or 0.
int ReportProgress(vmstateinfo *vm, int callback, int percent) {
    PushStackValue(vm, callback);
    PushNewTable(vm);
    SetTableFieldInt(vm, "progress", percent);
    CallbackNesting++;
    int code = CallProtected(vm, 1, 0, 0);
    CallbackNesting--;
    return code;
}

}  // namespace

void SetPatchEventPump(patcheventpumpfunc pump, patchclockfunc clock) {
    PatchEventPump = pump;
    PatchClock = clock ? clock : SteadyMicros;
}

int DosApplyPatch(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    filehandleinfo *source, *patch, *dest;
    if (int code = FindFileArg(vm, 1, &source)) return code;
    if (int code = FindFileArg(vm, 2, &patch)) return code;
    if (int code = FindFileArg(vm, 3, &dest)) return code;
    // The callback and the event pump run script code while the three files are in hand.
    ObjectHold sourcehold(vm, source), patchhold(vm, patch), desthold(vm, dest);
    int callback = GetStackTop(vm) >= 4 && GetValueType(vm, 4) == VT_FUNCTION ? 4 : 0;
    int64_t size = GetStreamSize(source->stream);
    int64_t patchsize = GetStreamSize(patch->stream);
    if (size <= 0) return 0;
    int percent = 0;
    int64_t lastpump = 0;
    int64_t pumptime = PatchClock();
    for (int64_t i = 0; i < size; i++) {
        int s = ReadStreamChar(source->stream);
        int out = ~s;
        if (i < patchsize) out = s ^ ReadStreamChar(patch->stream);
        WriteStreamChar(dest->stream, out & 0xFF);
        int now = static_cast<int>((i + 1) * 100 / size);
        if (now != percent) {
            percent = now;
            if (callback)
                if (int code = ReportProgress(vm, callback, percent)) return code;
        }
        int64_t done = i + 1;
        bool due = done - lastpump >= PUMP_BYTES;
        if (!due && done % CLOCK_BYTES == 0) due = PatchClock() - pumptime >= PUMP_MICROS;
        if (due || done == size) {
            lastpump = done;
            pumptime = PatchClock();
            int code = 0;
            if (PatchEventPump && PatchEventPump(vm, 2, &code)) return code;
        }
    }
    return 0;
}

}  // namespace qv
