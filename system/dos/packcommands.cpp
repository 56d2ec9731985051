// The dos library's packed files: CompressFile and DecompressFile in the "QVPK" container.
#include <cstdint>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/vm/api.h"
#include "system/dos/dosfiles.h"
#include "system/dos/packedfile.h"

namespace qv {

namespace {

// There is no terminating zero, so this must be handled as four bytes and not as a string.
constexpr char PACKED_MAGIC[4] = {'Q', 'V', 'P', 'K'};

}  // namespace

// The number pushed is the container's length with its 8-byte header, so it can exceed the
// source's size for small files.
int DosCompressFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *source = GetFileNameArg(vm, 1, 0, nullptr);
    const char *dest = CheckStringArg(vm, 2, nullptr);
    int64_t packed = 0;
    int code = CompressPackedFile(PACKED_MAGIC, source, dest, nullptr, &packed);
    if (code != 0) return code;
    PushNumber(vm, static_cast<double>(packed));
    return 1;
}

int DosDecompressFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *source = GetFileNameArg(vm, 1, 0, nullptr);
    const char *dest = CheckStringArg(vm, 2, nullptr);
    int64_t unpacked = 0;
    // A null stream and start 0 read the named file from its beginning; the null block sends the
    // output to dest.
    int code = DecompressPackedFile(PACKED_MAGIC, source, nullptr, 0, dest, nullptr, 0, &unpacked, nullptr);
    if (code != 0) return code;
    PushNumber(vm, static_cast<double>(unpacked));
    return 1;
}

}  // namespace qv
