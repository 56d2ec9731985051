// The MD5 message digest (RFC 1321), for the dos library's MD5, the string library's MD5Str and plug-ins.
#pragma once
#include <cstdint>

namespace qv {

struct md5info {
    uint32_t bits[2];   // message length in bits: low word, high word
    uint32_t state[4];  // A, B, C, D
    uint8_t buffer[64];
};

void MD5Init(md5info *context);
// A length of 0 or less does nothing.
void MD5Update(md5info *context, const void *data, int64_t length);
// Pads, writes the 16-byte digest and leaves the context to be initialised again.
void MD5Final(md5info *context, uint8_t digest[16]);

}  // namespace qv
