// Random numbers: the C library's 48-bit generator for Rnd and RndF, the operating system's random source
// for RndStrong.
#include <cstdlib>
#include <ctime>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "system/math/mathcmds.h"
#include "system/os/systemservices.h"

namespace qv {
namespace {

int PushRandomString(vmstateinfo *vm, int32_t n) {
    // A length of 0 asks to allocate nothing, which fails as any allocation does.
    if (n <= 0) return ERR_MEM;
    void *bytes = AllocateMemory(static_cast<size_t>(n), 0);
    if (!bytes) return ERR_MEM;
    int ok = GetRandomBytes(bytes, static_cast<size_t>(n));
    if (ok) PushByteString(vm, static_cast<const char *>(bytes), static_cast<size_t>(n));
    FreeMemory(bytes);
    return ok ? 1 : ERR_RANDOMIZE;
}

}  // namespace

void SeedRandomGenerators() {
    time_t now = std::time(nullptr);
    std::srand(static_cast<unsigned>(now));
    srand48(static_cast<long>(now));
}

int Rnd(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t n = GetTruncatedArg(vm, 1);
    if (n < 0) return ERR_WRONGUSAGE;
    // drand48 is below 1, so the product stays below n and fits.
    PushNumber(vm, static_cast<int32_t>(n * drand48()));
    return 1;
}

int RndF(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, drand48());
    return 1;
}

int RndStrong(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t type = GetTruncatedArg(vm, 1);
    auto n = static_cast<uint32_t>(CheckIntegerArg(vm, 2));
    if (type == WIDTH_STRING) return PushRandomString(vm, static_cast<int32_t>(n));
    if (type != WIDTH_INTEGER) return ERR_WRONGUSAGE;
    uint32_t r;
    if (!GetRandomBytes(&r, sizeof r)) return ERR_RANDOMIZE;
    // n = 0xFFFFFFFF asks for all 32 bits; otherwise 0 to n.
    PushNumber(vm, n == UINT32_MAX ? r : r % (n + 1));
    return 1;
}

}  // namespace qv
