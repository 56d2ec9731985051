// Typed reads and writes of raw memory with a chosen byte order: the memblock library's Peek and Poke and
// the string library's ByteVal and ByteStrStr.
#pragma once
#include <cstdint>

namespace qv {

// Value types: the numbers of the script constants INTEGER, STRING, SHORT, BYTE, FLOAT and DOUBLE.
enum : int {
    TYPE_INTEGER = 1,  // 32-bit, unsigned when read
    TYPE_STRING = 3,   // Peek and Poke only
    TYPE_SHORT = 6,    // 16-bit, unsigned when read
    TYPE_BYTE = 7,
    TYPE_FLOAT = 11,  // single precision
    TYPE_DOUBLE = 12,
};

// Byte orders: the script constants BIGENDIAN, NATIVEENDIAN and LITTLEENDIAN.
enum : int {
    BIGENDIAN = 0,
    NATIVEENDIAN = 1,  // little-endian on every platform we build for
    LITTLEENDIAN = 2,
};

// 4, 2, 1, 4 and 8 bytes for INTEGER, SHORT, BYTE, FLOAT and DOUBLE; 0 for any other number.
int GetTypeSize(int type);

// Reads the item of type at byte position of data into *value: native order when native is set, else
// little-endian when little is set, else big-endian. With a known size (not 0) the item must end inside
// the data, else ERR_MEMRANGE; size 0 checks nothing. ERR_WRONGUSAGE for other types; a negative position
// is ERR_MEMRANGE.
int PeekTypedValue(const void *data, int size, int type, int position, int native, int little, double *value);

// The mirror of PeekTypedValue: INTEGER, SHORT and BYTE store the low 32, 16 or 8 bits of integer, FLOAT
// and DOUBLE store real rounded to the type.
int PokeTypedValue(void *data, int size, int type, int position, int32_t integer, int native, double real,
                   int little);

}  // namespace qv
