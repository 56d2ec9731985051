// MD5Str, CRC32Str and Base64Str against independent tools on random data: md5sum, Python's zlib and
// base64 -w0.
#include <random>
#include <string>

#include "kernel/errorcodes.h"
#include "tests/system/string/strtest.h"
#include "tests/system/sysfixture.h"

namespace qv::strtest {
namespace {

// Runs a command and gives its output without trailing newlines and spaces, which the tools add
// but the tested commands do not. A failing tool is reported with its command line, and the test
// goes on.
std::string Oracle(const std::string &command) {
    int status = -1;
    std::string out = test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The same seed gives the same bytes on each run, so a failure can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(random() & 0xFF);
    return s;
}

TEST_F(StringTest, DigestsAndBase64EqualIndependentTools) {
    test::TempDir dir;
    const std::string file = dir / "data";
    unsigned seed = 1;
    // 55 bytes is the longest tail that fits one 64-byte MD5 block with its padding; 56 needs a
    // second. 767, 768 and 769 leave 2, 0 and 1 bytes over in Base64's groups of three.
    for (size_t n : {1, 2, 3, 55, 56, 63, 64, 65, 767, 768, 769, 1000, 65536 + 7}) {
        std::string data = RandomBytes(n, seed++);
        test::WriteFile(file, data);
        std::string md5 = Oracle("md5sum '" + file + "'");
        EXPECT_EQ(One("MD5Str", {data}), value(md5.substr(0, 32))) << n;
        std::string crc = Oracle(
            "/usr/bin/python3 -c 'import sys, zlib; "
            "print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' '" +
            file + "'");
        // A CRC can reach 4294967295, beyond int; a double holds it exactly.
        EXPECT_EQ(One("CRC32Str", {data}), value(std::stod(crc))) << n;
        std::string text = Oracle("base64 -w0 '" + file + "'");
        EXPECT_EQ(One("Base64Str", {data, 0}), value(text)) << n;
        EXPECT_EQ(One("Base64Str", {text, 1}), value(data)) << n;
    }
}

}  // namespace
}  // namespace qv::strtest
