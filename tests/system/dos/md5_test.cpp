// MD5 against the RFC 1321 test suite and md5sum on random data, absorbed whole and in uneven pieces.
#include "system/dos/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/system/sysfixture.h"

namespace qv {
namespace {

// Each snprintf writes two hex digits and a zero byte, and the next pair overwrites that zero. The
// last one lands in text[32], so 33 characters are just enough.
std::string Hex(const uint8_t digest[16]) {
    char text[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// The digest of data fed in pieces of the given size (0: all at once).
std::string Digest(const std::string &data, size_t piece = 0) {
    md5info context;
    MD5Init(&context);
    // One more than the size gives a step that is never 0 and a single pass over data of any
    // length. Empty data skips the loop, so its digest comes from MD5Init and MD5Final alone.
    if (piece == 0) piece = data.size() + 1;
    // The last piece is cut to what is left: 100000 bytes in pieces of 7 end with one of 5.
    for (size_t i = 0; i < data.size(); i += piece)
        MD5Update(&context, data.data() + i, static_cast<int64_t>(std::min(piece, data.size() - i)));
    uint8_t digest[16];
    MD5Final(&context, digest);
    return Hex(digest);
}

TEST(MD5, RFC1321TestSuite) {
    const std::pair<const char *, const char *> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[text, digest] : suite)
        EXPECT_EQ(Digest(text), digest) << text;
}

TEST(MD5, EqualsMd5sumOnRandomDataInAnyPieces) {
    test::TempDir dir;
    std::mt19937 random(3);
    // MD5 pads with at least one byte and an 8-byte length in 64-byte blocks, so 55 bytes still
    // fit one block and 56 need a second.
    for (size_t n : {1, 55, 56, 57, 63, 64, 65, 127, 128, 1000, 100000}) {
        std::string data(n, '\0');
        for (char &c : data)
            c = static_cast<char>(random() & 0xFF);
        test::WriteFile(dir / "in", data);
        int status = -1;
        // md5sum prints the file name after its 32 hex digits; only the digits are kept.
        std::string expected = test::RunCommand("md5sum '" + (dir / "in") + "'", &status).substr(0, 32);
        ASSERT_EQ(status, 0);
        for (size_t piece : {0, 1, 7, 64, 100})
            EXPECT_EQ(Digest(data, piece), expected) << n << " in pieces of " << piece;
    }
    // Lengths of 0 or less add nothing.
    md5info context;
    MD5Init(&context);
    MD5Update(&context, "abc", -5);
    MD5Update(&context, "abc", 3);
    uint8_t digest[16];
    MD5Final(&context, digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace qv
