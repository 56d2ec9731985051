// MD5 (RFC 1321): 64-byte blocks, four rounds of sixteen steps, little-endian words.
#include "system/dos/md5.h"

#include <cstring>

namespace qv {
namespace {

// Per-step shift amounts and the sine-derived constants, in step order.
constexpr int SHIFT[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                           5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                           4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                           6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t SINE[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// The count n must lie between 1 and 31, because a count of 0 would shift right by 32, which is
// undefined for a 32-bit value. SHIFT holds 4 to 23.
uint32_t Rotate(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    // Building each word from shifted bytes gives the same value on any host byte order and needs
    // no alignment of block: bytes 01 02 03 04 become 0x04030201.
    for (int i = 0; i < 16; i++)
        m[i] = uint32_t{block[i * 4]} | (uint32_t{block[i * 4 + 1]} << 8) |
               (uint32_t{block[i * 4 + 2]} << 16) | (uint32_t{block[i * 4 + 3]} << 24);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int k;
        switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                k = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                // Each round visits all sixteen words in its own order. Here step 16 takes word 81
                // % 16 = 1 and step 17 takes word 86 % 16 = 6.
                k = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                k = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                k = (7 * i) % 16;
                break;
        }
        uint32_t next = b + Rotate(a + f + SINE[i] + m[k], SHIFT[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The old state is added in, so each block's result depends on all the blocks before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void MD5Init(md5info *context) {
    context->bits[0] = context->bits[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(md5info *context, const void *data, int64_t length) {
    if (length <= 0) return;
    const auto *p = static_cast<const uint8_t *>(data);
    size_t n = static_cast<size_t>(length);
    // The bit count doubles as the fill level of buffer: after 100 bytes it is 800, and 800 >> 3 &
    // 63 leaves 36 bytes waiting.
    size_t used = (context->bits[0] >> 3) & 63;
    // The sum is made in 64 bits so that a carry out of the low word reaches the high one.
    uint64_t bits = (uint64_t{context->bits[1]} << 32 | context->bits[0]) + (uint64_t{n} << 3);
    context->bits[0] = static_cast<uint32_t>(bits);
    context->bits[1] = static_cast<uint32_t>(bits >> 32);
    if (used > 0) {
        size_t take = 64 - used < n ? 64 - used : n;
        std::memcpy(context->buffer + used, p, take);
        p += take;
        n -= take;
        if (used + take < 64) return;
        Transform(context->state, context->buffer);
    }
    for (; n >= 64; p += 64, n -= 64)
        Transform(context->state, p);
    // Fewer than 64 bytes are left, and buffer is empty by now, so they go to its start.
    std::memcpy(context->buffer, p, n);
}

void MD5Final(md5info *context, uint8_t digest[16]) {
    uint8_t count[8];
    // The count is saved before padding, since MD5Update adds the padding to bits as well.
    for (int i = 0; i < 4; i++) {
        count[i] = static_cast<uint8_t>(context->bits[0] >> (8 * i));
        count[i + 4] = static_cast<uint8_t>(context->bits[1] >> (8 * i));
    }
    // A 0x80 byte, zeros up to 56 bytes into a block, then the bit count.
    static const uint8_t PADDING[64] = {0x80};
    size_t used = (context->bits[0] >> 3) & 63;
    // The padding is 1 to 64 bytes long. With 3 bytes waiting, 53 more reach 56 and the count
    // fills the block; with 60 waiting, 60 more reach 120 and the count ends a second block at
    // 128.
    MD5Update(context, PADDING, static_cast<int64_t>(used < 56 ? 56 - used : 120 - used));
    MD5Update(context, count, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            digest[i * 4 + j] = static_cast<uint8_t>(context->state[i] >> (8 * j));
    std::memset(context, 0, sizeof *context);
}

}  // namespace qv
