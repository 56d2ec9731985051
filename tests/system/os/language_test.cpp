/*
 * Checks how the LANG variable turns into language and country ids, that the tables behind those
 * ids hold together, and three small OS services: requester button texts, random bytes and
 * temporary files. The language test changes LANG through a guard and asks for both ids again
 * after each change, so the lookups have to read the environment at call time. The table test
 * walks the ids to one past their end and then pins single rows. The remaining tests call a
 * service directly and look at its return value, its buffers or the file it left.
 */
#include "system/os/language.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "system/os/systemservices.h"
#include "system/os/tempfile.h"
#include "tests/system/os/osfixture.h"

namespace qv {
namespace {

using test::ScopedEnv;

TEST(SystemLanguage, LangGivesLanguageAndCountry) {
    struct langcase {
        const char *lang;
        int language;
        int country;
    };
    const langcase cases[] = {
        {"de_DE.UTF-8", LANGUAGE_GERMAN, COUNTRY_GERMANY},
        {"C", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {nullptr, LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {"", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},
        {"en_GB.UTF-8", LANGUAGE_ENGLISH, COUNTRY_UK},
        {"en_UK", LANGUAGE_ENGLISH, COUNTRY_UK},
        {"el_GR.UTF-8", 13, 12},   // GREEK, GREECE
        {"pt_BR", 6, 5},           // PORTUGUESE, BRAZIL
        {"nb_NO.UTF-8", 120, 21},  // NORWEGIANBOKMAL, NORWAY
        {"zu_ZA", 183, 206},       // ZULU, SOUTHAFRICA
        {"fr", 4, COUNTRY_UNKNOWN},
        {"en_", LANGUAGE_ENGLISH, COUNTRY_UNKNOWN},
        {"en_U", LANGUAGE_ENGLISH, COUNTRY_UNKNOWN},
        {"DE_de", LANGUAGE_UNKNOWN, COUNTRY_UNKNOWN},  // codes match exactly, case included
        {"xx_US", LANGUAGE_UNKNOWN, 1},
        {"de_GRC", LANGUAGE_GERMAN, 12},  // the two characters after '_': GR, Greece
    };
    for (const langcase &c : cases) {
        // The guard lives for one round, so LANG has its old value back before the next case. A
        // null entry unsets the variable, which is a different case from the empty string.
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(GetSystemLanguageID(), c.language) << (c.lang ? c.lang : "(unset)");
        EXPECT_EQ(GetSystemCountryID(), c.country) << (c.lang ? c.lang : "(unset)");
    }
}

TEST(SystemLanguage, TablesCoverEveryIdOnce) {
    std::set<std::string> codes;
    // 184 is the first id past the languages and must be refused like the unknown id. A language
    // appended to the table moves both this bound and the check below.
    for (int id = 0; id <= 184; id++) {
        const char *code = nullptr, *english = nullptr;
        int known = GetLanguageInfoByID(id, &code, &english);
        // The result is compared with a bool, so success has to be exactly 1, not just nonzero.
        EXPECT_EQ(known, id != LANGUAGE_UNKNOWN && id != 184) << id;
        EXPECT_EQ(GetLanguageEnglishName(id) != nullptr, known == 1) << id;
        if (!known) continue;
        EXPECT_EQ(std::strlen(code), 2u);
        EXPECT_STREQ(GetLanguageEnglishName(id), english);
        // insert reports false when the code is already in the set, so two ids that share a code
        // fail here.
        EXPECT_TRUE(codes.insert(code).second) << code;
    }
    std::set<std::string> alpha2s;
    for (int id = 0; id <= 233; id++) {
        const char *a2 = nullptr, *a3 = nullptr;
        int known = GetCountryInfoByID(id, &a2, &a3);
        EXPECT_EQ(known, id != COUNTRY_UNKNOWN && id != 233) << id;
        if (!known) continue;
        EXPECT_EQ(std::strlen(a2), 2u);
        EXPECT_EQ(std::strlen(a3), 3u);
        EXPECT_TRUE(alpha2s.insert(a2).second) << a2;
    }

    const char *a2, *a3, *code, *english;
    ASSERT_TRUE(GetCountryInfoByID(COUNTRY_UK, &a2, &a3));
    EXPECT_STREQ(a2, "GB");  // the first of the two UK rows
    EXPECT_STREQ(a3, "GBR");
    ASSERT_TRUE(GetCountryInfoByID(12, &a2, &a3));
    EXPECT_STREQ(a3, "GRE");
    ASSERT_TRUE(GetLanguageInfoByID(LANGUAGE_GERMAN, &code, &english));
    EXPECT_STREQ(code, "de");
    EXPECT_STREQ(english, "german");
    EXPECT_STREQ(GetLanguageNativeName(LANGUAGE_GERMAN), "deutsch");
    EXPECT_STREQ(GetLanguageNativeName(4),
                 "fran\xC3\xA7"
                 "ais");
    EXPECT_STREQ(GetLanguageNativeName(16), "hrvatski");
    EXPECT_EQ(GetLanguageNativeName(17), nullptr);  // Russian has none
    EXPECT_EQ(GetLanguageNativeName(LANGUAGE_UNKNOWN), nullptr);
    EXPECT_STREQ(GetLanguageEnglishName(120), "norwegianbokmal");
}

TEST(SystemServices, StandardButtonTextsBecomeButtonSets) {
    struct buttoncase {
        const char *text;
        int type;  // -1: custom buttons, text kept
    };
    const buttoncase cases[] = {
        {"OK", REQBUTTONS_OK},
        {"ok|cancel", REQBUTTONS_OKCANCEL},
        {"Yes|No", REQBUTTONS_YESNO},
        {"YES|NO|CANCEL", REQBUTTONS_YESNOCANCEL},
        {"Yes|No|Maybe", -1},
        {"OK|", -1},
        {"", -1},
    };
    for (const buttoncase &c : cases) {
        char text[32];
        // A recognised text is emptied in place, so the call needs a writable copy. The longest
        // case has 13 characters and fits the 32 bytes.
        std::strcpy(text, c.text);
        int type = -1;
        MapRequesterButtons(text, &type);
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_STREQ(text, c.type < 0 ? c.text : "") << c.text;
    }
}

TEST(SystemServices, RandomBytesAndNoDirectoryMonitor) {
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_EQ(GetRandomBytes(a, sizeof a), 1);
    ASSERT_EQ(GetRandomBytes(b, sizeof b), 1);
    // Two draws of 64 random bytes agree with a chance of 1 in 2^512, so equal buffers mean they
    // were not filled afresh.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(GetRandomBytes(a, 0), 1);
    EXPECT_EQ(StartDirectoryMonitor("/tmp"), nullptr);
    StopDirectoryMonitor(nullptr);
}

TEST(TempFile, CreatedPrivateWhateverTheUmask) {
    // A umask of 0 masks nothing out, so the 0600 found below has to come from CreateTempFile
    // itself. The old mask is put back before the first ASSERT, which could leave the test early.
    mode_t old = umask(0);
    char path[1024];
    int created = CreateTempFile(path, sizeof path);
    umask(old);
    ASSERT_EQ(created, 1);
    struct stat st;
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // 07777 drops the file type but keeps the set-id and sticky bits, so those must be clear as
    // well.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_NE(std::strstr(path, "/quarvelle."), nullptr);
    unlink(path);
    // The part "/quarvelle." alone is 11 characters long, so 8 bytes cannot hold the path.
    char tiny[8];
    EXPECT_EQ(CreateTempFile(tiny, sizeof tiny), 0);  // a path that does not fit leaves nothing behind
}

}  // namespace
}  // namespace qv
