// Typed memory access. Items are moved through memcpy, so positions need no alignment.
#include "system/memblock/peekpoke.h"

#include <cstring>

#include "kernel/errorcodes.h"

namespace qv {
namespace {

// Item bytes come in or go out in the order the caller asked for; little-endian is the native order here.
bool Reversed(int native, int little) {
    // Only 0 for both flags, meaning big-endian, swaps the bytes. If native is set, little no
    // longer matters.
    return !native && !little;
}

void ReverseBytes(uint8_t *bytes, int n) {
    // The ends are swapped inwards: with 4 bytes, 0 with 3, then 1 with 2. A single byte never
    // enters the loop.
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        uint8_t t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}

int CheckRange(int size, int type, int position) {
    int n = GetTypeSize(type);
    // The type is checked first, so an unsupported one such as TYPE_STRING gives ERR_WRONGUSAGE
    // whatever the position is.
    if (n == 0) return ERR_WRONGUSAGE;
    if (position < 0) return ERR_MEMRANGE;
    // Subtracting n from size, not adding it to position, keeps a position near the 32-bit limit
    // from overflowing. With size 10 and a 4-byte item, position 6 passes and 7 fails.
    if (size != 0 && (size < n || position > size - n)) return ERR_MEMRANGE;
    return 0;
}

}  // namespace

int GetTypeSize(int type) {
    switch (type) {
        case TYPE_INTEGER:
        case TYPE_FLOAT:
            return 4;
        case TYPE_SHORT:
            return 2;
        case TYPE_BYTE:
            return 1;
        case TYPE_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

int PeekTypedValue(const void *data, int size, int type, int position, int native, int little,
                   double *value) {
    if (int code = CheckRange(size, type, position)) return code;
    int n = GetTypeSize(type);
    // Eight bytes hold the widest type, DOUBLE. Swapping happens in this copy, so the caller's
    // memory is left as it was.
    uint8_t bytes[8];
    std::memcpy(bytes, static_cast<const uint8_t *>(data) + position, static_cast<size_t>(n));
    if (Reversed(native, little)) ReverseBytes(bytes, n);
    switch (type) {
        case TYPE_INTEGER: {
            // The unsigned type keeps the top bit from becoming a sign: four bytes of 0xFF read as
            // 4294967295, not -1. MemToTable does its own sign correction for SHORT and BYTE.
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            *value = v;
            break;
        }
        case TYPE_SHORT: {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            *value = v;
            break;
        }
        case TYPE_BYTE:
            *value = bytes[0];
            break;
        case TYPE_FLOAT: {
            float v;
            std::memcpy(&v, bytes, 4);
            *value = v;
            break;
        }
        // Only DOUBLE gets here, because CheckRange has turned away types without a size.
        default: {
            double v;
            std::memcpy(&v, bytes, 8);
            *value = v;
            break;
        }
    }
    return 0;
}

int PokeTypedValue(void *data, int size, int type, int position, int32_t integer, int native, double real,
                   int little) {
    if (int code = CheckRange(size, type, position)) return code;
    int n = GetTypeSize(type);
    uint8_t bytes[8];
    // Going through unsigned makes the narrowing below keep just the low bits: -2 is stored as
    // 65534 in a SHORT and as 254 in a BYTE.
    auto bits = static_cast<uint32_t>(integer);
    switch (type) {
        case TYPE_INTEGER:
            std::memcpy(bytes, &bits, 4);
            break;
        case TYPE_SHORT: {
            auto v = static_cast<uint16_t>(bits);
            std::memcpy(bytes, &v, 2);
            break;
        }
        case TYPE_BYTE:
            bytes[0] = static_cast<uint8_t>(bits);
            break;
        // A NaN fails both comparisons, so it takes the plain cast and stays NaN.
        case TYPE_FLOAT: {
            // Out of float's range the conversion is undefined; it saturates to an infinity instead.
            float v = real > 3.4028234663852886e38    ? __builtin_inff()
                      : real < -3.4028234663852886e38 ? -__builtin_inff()
                                                      : static_cast<float>(real);
            std::memcpy(bytes, &v, 4);
            break;
        }
        default:
            std::memcpy(bytes, &real, 8);
            break;
    }
    if (Reversed(native, little)) ReverseBytes(bytes, n);
    // The caller's memory is first touched here, after the checks, so a call that returns an error
    // has changed nothing.
    std::memcpy(static_cast<uint8_t *>(data) + position, bytes, static_cast<size_t>(n));
    return 0;
}

}  // namespace qv
