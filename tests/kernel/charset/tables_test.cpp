#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The committed tables are what the generator makes of the installed Unicode data. The data is only
// on machines that regenerate the tables, so elsewhere there is nothing to compare.
TEST(UnicodeTables, CommittedTablesMatchTheGenerator) {
    if (access("/usr/share/unicode/UnicodeData.txt", R_OK) != 0)
        GTEST_SKIP() << "no Unicode data in /usr/share/unicode (Debian package unicode-data)";
    oracle::TempFile output("");
    int status;
    oracle::RunCommand(std::string("/usr/bin/python3 ") + QV_SOURCE_DIR +
                           "/tools/unicode/gen_tables.py --out " + output.Path(),
                       &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(ReadFile(output.Path()) ==
                ReadFile(std::string(QV_SOURCE_DIR) + "/kernel/charset/unicodetables.cpp"))
        << "run tools/unicode/gen_tables.py and commit kernel/charset/unicodetables.cpp";
}

}  // namespace
}  // namespace qv
