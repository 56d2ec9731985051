// Typed peeks and pokes: byte orders, the bounds of a known size, and values read back as written.
#include "system/memblock/peekpoke.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/errorcodes.h"

namespace qv {
namespace {

// Pokes at offset 0 of a zeroed buffer and returns just the bytes the type covers. The order
// becomes two flags, native and little, and big endian is what is left when both are 0. The type
// decides whether integer or real is stored.
std::string Poke(int type, int32_t integer, double real, int order) {
    uint8_t bytes[8] = {};
    EXPECT_EQ(PokeTypedValue(bytes, 8, type, 0, integer, order == NATIVEENDIAN, real, order == LITTLEENDIAN),
              0);
    return std::string(reinterpret_cast<char *>(bytes), static_cast<size_t>(GetTypeSize(type)));
}

TEST(PeekPoke, ByteOrdersAndTypes) {
    EXPECT_EQ(Poke(TYPE_INTEGER, 1, 0, BIGENDIAN), std::string("\0\0\0\1", 4));
    EXPECT_EQ(Poke(TYPE_INTEGER, 1, 0, LITTLEENDIAN), std::string("\1\0\0\0", 4));
    EXPECT_EQ(Poke(TYPE_INTEGER, 1, 0, NATIVEENDIAN), std::string("\1\0\0\0", 4));
    // Integers too wide for the type lose their high bits: 0x12345678 leaves 0x5678, and 0x1FF
    // leaves 0xFF.
    EXPECT_EQ(Poke(TYPE_SHORT, 0x12345678, 0, BIGENDIAN), "\x56\x78");
    EXPECT_EQ(Poke(TYPE_BYTE, 0x1FF, 0, BIGENDIAN), "\xFF");
    EXPECT_EQ(Poke(TYPE_FLOAT, 0, 1.0, BIGENDIAN), std::string("\x3F\x80\0\0", 4));
    EXPECT_EQ(Poke(TYPE_DOUBLE, 0, 1.0, BIGENDIAN), std::string("\x3F\xF0\0\0\0\0\0\0", 8));
    EXPECT_EQ(Poke(TYPE_FLOAT, 0, 1e300, BIGENDIAN),
              std::string("\x7F\x80\0\0", 4));  // beyond float: infinity

    const uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    double v = 0;
    // Integers are read as unsigned, so four 0xFF bytes give 4294967295 and not -1.
    ASSERT_EQ(PeekTypedValue(ff, 8, TYPE_INTEGER, 0, 0, 0, &v), 0);
    EXPECT_EQ(v, 4294967295.0);
    // The offset counts bytes, not items: 2 picks bytes 2 and 3, while a third short would be
    // bytes 4 and 5, which are zero.
    ASSERT_EQ(PeekTypedValue(ff, 8, TYPE_SHORT, 2, 0, 0, &v), 0);
    EXPECT_EQ(v, 0xFFFF);
    const uint8_t big[4] = {0, 0, 1, 2};
    ASSERT_EQ(PeekTypedValue(big, 4, TYPE_INTEGER, 0, 0, 0, &v), 0);
    EXPECT_EQ(v, 258);
    ASSERT_EQ(PeekTypedValue(big, 4, TYPE_INTEGER, 0, 0, 1, &v), 0);
    EXPECT_EQ(v, 0x02010000);
    // -2.5 has an exact float form, so even the narrower type must return it unchanged.
    for (int type : {TYPE_FLOAT, TYPE_DOUBLE})
        for (int order : {BIGENDIAN, LITTLEENDIAN, NATIVEENDIAN}) {
            uint8_t bytes[8];
            ASSERT_EQ(
                PokeTypedValue(bytes, 8, type, 0, 0, order == NATIVEENDIAN, -2.5, order == LITTLEENDIAN), 0);
            ASSERT_EQ(PeekTypedValue(bytes, 8, type, 0, order == NATIVEENDIAN, order == LITTLEENDIAN, &v), 0);
            EXPECT_EQ(v, -2.5);
        }
}

TEST(PeekPoke, KnownSizesBoundTheItems) {
    uint8_t bytes[4] = {};
    double v;
    // An item must fit as a whole: 1 + 4 is past the size of 4, 0 + 4 just fits.
    EXPECT_EQ(PokeTypedValue(bytes, 4, TYPE_INTEGER, 1, 1, 0, 0, 0), ERR_MEMRANGE);
    EXPECT_EQ(PokeTypedValue(bytes, 4, TYPE_INTEGER, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(PeekTypedValue(bytes, 4, TYPE_DOUBLE, 0, 0, 0, &v), ERR_MEMRANGE);
    EXPECT_EQ(PeekTypedValue(bytes, 4, TYPE_BYTE, 3, 0, 0, &v), 0);
    EXPECT_EQ(PeekTypedValue(bytes, 4, TYPE_BYTE, 4, 0, 0, &v), ERR_MEMRANGE);
    EXPECT_EQ(PeekTypedValue(bytes, 4, TYPE_BYTE, -1, 0, 0, &v), ERR_MEMRANGE);
    // Adding the item size to this offset would overflow 32 bits, and it must still be refused.
    EXPECT_EQ(PeekTypedValue(bytes, 4, TYPE_SHORT, 0x7FFFFFFF, 0, 0, &v), ERR_MEMRANGE);
    // With no check made the caller answers for the range; offset 2 still lies inside the array.
    EXPECT_EQ(PeekTypedValue(bytes, 0, TYPE_SHORT, 2, 0, 0, &v), 0);  // size 0: unknown, nothing checked
    EXPECT_EQ(PeekTypedValue(bytes, 4, TYPE_STRING, 0, 0, 0, &v), ERR_WRONGUSAGE);
    EXPECT_EQ(PokeTypedValue(bytes, 4, 2, 0, 0, 0, 0, 0), ERR_WRONGUSAGE);
    EXPECT_EQ(GetTypeSize(TYPE_STRING), 0);
}

}  // namespace
}  // namespace qv
