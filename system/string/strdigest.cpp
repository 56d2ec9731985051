// String library: MD5 and CRC-32 checksums and Base64 of the bytes of a text.
#include <cstdio>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "system/dos/base64.h"
#include "system/dos/md5.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

// Bytes encoded per step: their text fills the builder's area exactly.
constexpr size_t BASE64_STEP = STRBUFFER_SIZE / 4 * 3;

}  // namespace

int MD5Str(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    // An empty text is an error, not the digest of nothing; CRC32Str does the same.
    if (bytes == 0) return ERR_WRONGUSAGE;
    md5info context;
    MD5Init(&context);
    MD5Update(&context, s, static_cast<int64_t>(bytes));
    uint8_t digest[16];
    MD5Final(&context, digest);
    char text[33];
    // Each step writes two digits and a zero that the next step overwrites; the last zero lands in
    // text[32], which is why the array has 33 places.
    for (int i = 0; i < 16; i++)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    PushByteString(vm, text, 32);
    return 1;
}

int CRC32Str(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    if (bytes == 0) return ERR_WRONGUSAGE;
    PushNumber(vm, UpdateCRC32(0, s, bytes));
    return 1;
}

int Base64Str(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    int decode = CheckIntegerArg(vm, 2);
    // Any nonzero value decodes; 0 encodes.
    if (decode) {
        // Sized for the largest possible result; n then tells how much was really decoded.
        scopedblockinfo out = {AllocateMemory(GetBase64DecodedMax(bytes), 0)};
        if (out.block == nullptr) return ERR_MEM;
        size_t n;
        if (int code = DecodeBase64(s, bytes, out.block, &n)) return code;
        PushByteString(vm, static_cast<char *>(out.block), n);
        return 1;
    }
    // Three bytes become four characters, so this limit keeps the encoded text within
    // STRING_MAXRESULT.
    if (bytes > STRING_MAXRESULT / 4 * 3) return ERR_MEM;
    strbufferinfo b;
    InitBuffer(vm, &b);
    // The step is a multiple of 3, so only the last piece can need padding and the pieces join
    // into one valid Base64 text.
    for (size_t i = 0; i < bytes; i += BASE64_STEP) {
        char *area = PrepareBuffer(&b);
        // Moving position past the new characters is what makes them part of the result.
        b.position = area + EncodeBase64(s + i, bytes - i < BASE64_STEP ? bytes - i : BASE64_STEP, area);
    }
    FinishBuffer(&b);
    return 1;
}

}  // namespace qv
