// The constant table: every row of the expected table (extracted from the library's description by
// extract_constants.py) is registered with its value, and every error code is a constant equal to its code.
#include <fstream>
#include <regex>
#include <sstream>

#include "kernel/registry.h"
#include "tests/system/system/systemtest.h"

namespace qv {
namespace {

// Checks the registered constants against sources outside the registry: a text file of expected
// values, the error codes read out of their header, and the entries the language and country
// commands return. FindConstant reports through a string and a number, which the tests preset so
// that the kind of a constant and an unset result can be told apart. The first two tests also
// demand a minimum number of rows, because a loop over nothing would pass.
TEST_F(SystemTest, EveryConstantOfTheTableIsRegisteredWithItsValue) {
    std::ifstream expected(QV_SOURCE_DIR "/tests/system/system/constants_expected.txt");
    ASSERT_TRUE(expected.good());
    std::string line;
    int rows = 0;
    while (std::getline(expected, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string name = line.substr(0, tab), value = line.substr(tab + 1);
        const char *string = nullptr;
        // A value no row is expected to have, so a number that was not stored fails the
        // comparison.
        double number = -12345;
        ASSERT_EQ(FindConstant(vm, name.c_str(), &string, &number), 1) << name;
        // A leading quote marks a string constant; the quotes are part of the file's value and are
        // put back around the result for comparing.
        if (value[0] == '"') {
            ASSERT_NE(string, nullptr) << name;
            EXPECT_EQ('"' + std::string(string) + '"', value) << name;
        } else {
            EXPECT_EQ(string, nullptr) << name;
            EXPECT_EQ(number, std::stod(value)) << name;
        }
        ++rows;
    }
    EXPECT_GT(rows, 500);
    // Only the flag of the platform we run on.
    EXPECT_EQ(FindConstant(vm, "QV_MACOS", nullptr, nullptr), 0);
}

TEST_F(SystemTest, EveryErrorCodeIsAConstantEqualToItsCode) {
    // Read as text, because the names of enumerators are gone once the header is compiled.
    std::ifstream header(QV_SOURCE_DIR "/kernel/errorcodes.h");
    std::stringstream text;
    text << header.rdbuf();
    std::string s = text.str();
    // Takes an enumerator on its own indented line with the code 0 or 1000 to 1999, followed by a
    // comma; an entry laid out otherwise is passed over.
    std::regex row(R"(\n +(ERR_[A-Z0-9_]+) = (0|1\d\d\d),)");
    int rows = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), row); it != std::sregex_iterator(); ++it) {
        double number = -1;
        const char *string = nullptr;
        std::string name = (*it)[1];
        ASSERT_EQ(FindConstant(vm, name.c_str(), &string, &number), 1) << name;
        EXPECT_EQ(string, nullptr) << name;
        EXPECT_EQ(number, std::stod((*it)[2])) << name;
        ++rows;
    }
    EXPECT_GT(rows, 600);
    EXPECT_EQ(FindConstant(vm, "ERR_NOERROR", nullptr, nullptr), 0);
}

TEST_F(SystemTest, LanguageAndCountryConstantsNameTheirEntries) {
    struct row {
        const char *constant, *command, *key, *value;
    } rows[] = {
        {"LANGUAGE_RUSSIAN", "getlanguageinfo", "code", "ru"},
        {"LANGUAGE_UNKNOWN", "getlanguageinfo", "name", "unknown"},
        {"LANGUAGE_ABKHAZIAN", "getlanguageinfo", "code", "ab"},
        {"LANGUAGE_AFAR", "getlanguageinfo", "name", "afar"},
        {"LANGUAGE_ZULU", "getlanguageinfo", "code", "zu"},
        {"COUNTRY_UNKNOWN", "getcountryinfo", "alpha2", "??"},
        {"COUNTRY_AFGHANISTAN", "getcountryinfo", "alpha2", "AF"},
        {"COUNTRY_ZAMBIA", "getcountryinfo", "alpha2", "ZM"},
    };
    for (const row &r : rows) {
        double id = -1;
        ASSERT_EQ(FindConstant(vm, r.constant, nullptr, &id), 1) << r.constant;
        // The constant's number is the command's only argument, so a shifted table shows as the
        // wrong entry.
        ASSERT_EQ(CallCommand(
                      r.command,
                      [&] {
                          PushNumber(vm, id);
                          return 1;
                      },
                      1),
                  0)
            << r.constant;
        EXPECT_EQ(FieldString(1, r.key), r.value) << r.constant;
    }
}

}  // namespace
}  // namespace qv
