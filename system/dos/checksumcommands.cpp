// The dos library's checksums of whole files: CRC32 and MD5.
#include <cstdint>
#include <cstdio>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "system/dos/dosfiles.h"
#include "system/dos/md5.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

constexpr uint32_t CHECKSUM_BLOCK = 65536;

using blockstep = void (*)(void *context, const uint8_t *bytes, uint32_t count);

// Feeds every byte of the file named by argument 1 to step, in blocks read unbuffered whatever IOMode says
// (adapters offered first, so linked and adapter files work). 0 or an error code.
int DigestFileArg(vmstateinfo *vm, blockstep step, void *context) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *name = GetFileNameArg(vm, 1, 0, nullptr);
    if (name[0] == '\0') return ERR_WRONGUSAGE;
    streaminfo *stream = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS, nullptr);
    if (!stream) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    auto *block = static_cast<uint8_t *>(AllocateMemory(CHECKSUM_BLOCK, 0));
    if (!block) {
        CloseFileStream(stream);
        return ERR_MEM;
    }
    for (;;) {
        uint32_t got = ReadStreamBytesUnbuffered(stream, block, CHECKSUM_BLOCK);
        if (got > 0) step(context, block, got);
        if (got < CHECKSUM_BLOCK) break;
    }
    FreeMemory(block);
    CloseFileStream(stream);
    return 0;
}

void CRCStep(void *context, const uint8_t *bytes, uint32_t count) {
    auto *crc = static_cast<uint32_t *>(context);
    *crc = UpdateCRC32(*crc, bytes, count);
}

void MD5Step(void *context, const uint8_t *bytes, uint32_t count) {
    MD5Update(static_cast<md5info *>(context), bytes, count);
}

}  // namespace

int DosCRC32(vmstateinfo *vm) {
    uint32_t crc = 0;
    int code = DigestFileArg(vm, CRCStep, &crc);
    if (code != 0) return code;
    PushNumber(vm, static_cast<double>(crc));
    return 1;
}

int DosMD5(vmstateinfo *vm) {
    md5info context;
    MD5Init(&context);
    int code = DigestFileArg(vm, MD5Step, &context);
    if (code != 0) return code;
    uint8_t digest[16];
    MD5Final(&context, digest);
    char text[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    PushString(vm, text);
    return 1;
}

}  // namespace qv
