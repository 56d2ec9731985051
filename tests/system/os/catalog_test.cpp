/*
 * Checks how message catalogs are found by language, parsed from a text or an IFF form, converted
 * to the runtime's encoding and used in place of built-in messages. The fixture's tests write
 * catalog files with an external maker script, set LANG and then open or install the catalog,
 * while the plain tests build the bytes themselves and load them through a memory stream. UTF8Mode
 * and the installed catalog are global to the process, so a test that changes them has to put them
 * back. Lookups take a fallback text, which is how a missing or refused string shows.
 */
#include "system/os/catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"
#include "tests/system/os/osfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::RunCommand;
using test::ScopedEnv;
using test::TempDir;

// Runs the catalog maker: form "iff" or "text", then its arguments (each quoted for the shell).
void MakeCatalog(const std::string &form, const std::string &path, const std::vector<std::string> &args) {
    // The folder carries the language name, so each catalog needs its own directory before the
    // script can write there.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string command =
        "/usr/bin/python3 '" + std::string(QV_MAKECATALOG) + "' " + form + " '" + path + "'";
    for (std::string arg : args) {
        // A quote inside an argument becomes '\'' which closes the quoted part, adds an escaped
        // quote and opens it again, so d'or turns into d'\''or. Stepping on by 4 passes the
        // inserted characters; otherwise the search would find its own quotes for ever.
        for (size_t at = 0; (at = arg.find('\'', at)) != std::string::npos; at += 4)
            arg.replace(at, 1, "'\\''");
        command += " '" + arg + "'";
    }
    int status = 0;
    RunCommand(command, &status);
    ASSERT_EQ(status, 0) << command;
}

// A catalog of the bytes given, read through a memory stream.
cataloginfo *CatalogOf(const std::string &bytes) {
    // The descriptor stands in for a file name, hence the cast below. Callers often pass a
    // temporary string and read the catalog after it is gone, so the loaded catalog has to hold
    // its own copy of the texts. A result that is not null is the caller's to close.
    memfiledescinfo desc;
    MakeMemoryFileName(&desc, bytes.data(), bytes.size());
    streaminfo *s = OpenFileStream(reinterpret_cast<const char *>(&desc), STREAM_READ, nullptr);
    if (!s) return nullptr;
    cataloginfo *c = LoadCatalogFile(s);
    CloseFileStream(s);
    return c;
}

// Most significant byte first, as IFF numbers are stored: 0x105 gives 00 00 01 05.
std::string BE32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// An IFF catalog of raw records after the "STRS" chunk header, padded to the least size of the form.
std::string IffCatalog(const std::string &records) {
    // The header is 92 bytes and a record of "one" adds 12, making 104. Both chunk sizes stay 0
    // and the records are still found, so the walk is not bounded by them.
    std::string head = "FORM" + BE32(0) + "CTLGFVER" + BE32(64) + std::string(64, 'v') + "STRS" + BE32(0);
    return head + records;
}

// The stated length counts the NUL but not the padding: "one" has length 4 and no padding, a text
// of four letters has length 5 and three zero bytes after it. The outer % 4 turns a padding of 4
// into 0. extralength raises the stated length alone, to make a record that lies about its size.
std::string Record(uint32_t number, const std::string &text, int extralength = 0) {
    std::string data = text + '\0';
    std::string out = BE32(number) + BE32(static_cast<uint32_t>(data.size() + extralength)) + data;
    return out + std::string((4 - data.size() % 4) % 4, '\0');
}

// The built-in text of message n.
const char *Builtin(int n) {
    return MessageTable[n].text;
}

// Works inside a temporary directory because catalogs are looked for in "Catalogs" under the
// current one.
class MessageCatalogTest : public ::testing::Test {
  protected:
    TempDir dir;
    char cwd[PATH_MAX] = {};
    void SetUp() override {
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    }
    // Runs after a failed assertion too, so later tests get the built-in messages, UTF-8 and the
    // old directory back. The directory is left before dir is destroyed.
    void TearDown() override {
        RemoveMessageCatalog();
        UTF8Mode = 1;
        EXPECT_EQ(chdir(cwd), 0);
    }
};

TEST_F(MessageCatalogTest, TextCatalogTranslatesTheMessageTable) {
    // A text catalog has no numbers: a string's position is its message number, so inserting an
    // entry would shift all after it.
    std::vector<std::string> texts = {
        "Kein Fehler aufgetreten!",
        "Warnung",
        "Information",
        "Frage",
        "Ja|Nein",
        "Ja|Nein|Abbrechen",
        "Wiederholen|Abbrechen",
        "Beenden, nachdem alles Wichtige gespeichert wurde",
        "Weiter",
        "Wiederholen",
        "Abbruch",
        "Ignorieren",
        "Unbekannt %s",                 // 12: a slot the built-in text lacks
        "Kein Speicher mehr; leider!",  // 13: ERR_MEM
    };
    MakeCatalog("text", dir / "Catalogs/german/Quarvelle.catalog", texts);
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    ASSERT_EQ(InstallMessageCatalog(), 1);
    for (int n : {0, 1, 7, 11, 13})
        EXPECT_EQ(std::string(GetMessageText(n)), texts[n]) << n;
    EXPECT_STREQ(GetMessageText(12), Builtin(12));
    EXPECT_STREQ(GetMessageText(14), Builtin(14));  // past the catalog's strings
    // Error texts come through the same table, so the catalog reaches them as well.
    char text[256];
    GetErrorText(ERR_MEM, text, sizeof text);
    EXPECT_STREQ(text, "Kein Speicher mehr; leider!");
    RemoveMessageCatalog();
    EXPECT_STREQ(GetMessageText(1), Builtin(1));
}

// The arguments carry explicit message numbers, and --badlength spoils the record of message 58.
// Some literals are split because a hex escape takes in every hex digit that follows: the "a" of
// "ais" would otherwise join \xA7.
TEST_F(MessageCatalogTest, IffCatalogUnderTheNativeNameTranslatesTheMessageTable) {
    // French has no "Catalogs/french" folder here: the native name's folder is looked in next.
    MakeCatalog("iff",
                dir /
                    "Catalogs/fran\xC3\xA7"
                    "ais/Quarvelle.catalog",
                {"--badlength", "58", "1=Avertissement", "3=Question \xC3\xA0 poser",
                 "13=M\xC3\xA9moire %d pleine", "35=Commande inconnue %s !", "58=Fichier %s illisible !",
                 "65=Impossible d'\xC3\xA9"
                 "crire %s !"});
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    ASSERT_EQ(InstallMessageCatalog(), 1);
    EXPECT_STREQ(GetMessageText(1), "Avertissement");
    EXPECT_STREQ(GetMessageText(3), "Question \xC3\xA0 poser");  // ISO-8859-1 in the file, UTF-8 here
    EXPECT_STREQ(GetMessageText(13), Builtin(13));               // a "%d" the built-in text lacks
    // The translated text keeps its "%s", which is filled from the error string set here.
    SetErrorString("Spline");
    char text[256];
    GetErrorText(ERR_UNKNOWNCMD, text, sizeof text);
    EXPECT_STREQ(text, "Commande inconnue Spline !");
    // A record whose length runs past the file ends the walk: it and all after it stay English.
    EXPECT_STREQ(GetMessageText(58), Builtin(58));
    EXPECT_STREQ(GetMessageText(65), Builtin(65));
    RemoveMessageCatalog();

    // With UTF-8 off the file's own byte E0 comes through unchanged. The catalog was removed
    // above, so nothing converted earlier is reused.
    UTF8Mode = 0;
    ASSERT_EQ(InstallMessageCatalog(), 1);
    EXPECT_STREQ(GetMessageText(3), "Question \xE0 poser");
}

TEST_F(MessageCatalogTest, NoCatalogForEnglishUnknownOrMissing) {
    // The English catalog exists on purpose: a null result for "en_US" then shows that English is
    // never looked up, not that its file is missing.
    MakeCatalog("text", dir / "Catalogs/german/Quarvelle.catalog", {"x"});
    MakeCatalog("text", dir / "Catalogs/english/Quarvelle.catalog", {"x"});
    for (const char *value : {(const char *)nullptr, "C", "en_US.UTF-8", "xx_XX", "it_IT.UTF-8"}) {
        ScopedEnv lang("LANG", value);
        EXPECT_EQ(OpenMessageCatalog("Quarvelle.catalog"), nullptr) << (value ? value : "(unset)");
    }
    // The territory does not matter; "de_AT" leads to the german folder just as "de_DE" does.
    ScopedEnv lang("LANG", "de_AT");
    cataloginfo *c = OpenMessageCatalog("Quarvelle.catalog");
    EXPECT_NE(c, nullptr);
    CloseMessageCatalog(c);
    EXPECT_EQ(OpenMessageCatalog("Other.catalog"), nullptr);
}

TEST_F(MessageCatalogTest, CatalogBesideTheProgramIsFoundToo) {
    char resources[PATH_MAX];
    ASSERT_EQ(GetBundlePath(resources, sizeof resources, 1), 1);
    const std::string folder = std::string(resources) + "/Catalogs/german";
    // The process id keeps test runs that share this folder from using each other's file.
    const std::string path = folder + "/osv-test-" + std::to_string(getpid()) + ".catalog";
    MakeCatalog("text", path, {"eins", "zwei"});
    ScopedEnv lang("LANG", "de_DE");
    cataloginfo *c = OpenMessageCatalog(std::filesystem::path(path).filename().c_str());
    // Removed before the assertion, which would leave the test and the file behind if it failed.
    std::filesystem::remove(path);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(GetCatalogText(c, 1, "two"), "zwei");
    CloseMessageCatalog(c);
}

TEST(CatalogText, LinesCommentsAndEscapes) {
    struct textcase {
        std::string file;
        std::vector<std::string> strings;
    };
    const textcase cases[] = {
        {"Hello\n\nWorld", {"Hello", "World"}},
        {"Hello ;greeting\nWorld\n", {"Hello ", "World"}},
        {"Hel\\\nlo\r\nX\\\r\nY\r\n", {"Hello", "XY"}},
        {";a comment line adds nothing\n \t \nA", {"A"}},
        {"\\n\\r\\t\\\"\\'\\;\\q\\\\|", {"\n\r\t\"';\\\\|"}},
        {"ends in a backslash\\", {"ends in a backslash\\"}},
        {"FORM" + std::string(96, 'x'), {"FORM" + std::string(96, 'x')}},  // too short for the IFF form
    };
    for (const textcase &c : cases) {
        cataloginfo *catalog = CatalogOf(c.file);
        ASSERT_NE(catalog, nullptr) << c.file;
        for (size_t n = 0; n < c.strings.size(); n++)
            EXPECT_EQ(std::string(GetCatalogText(catalog, static_cast<int>(n), "-")), c.strings[n]) << c.file;
        EXPECT_STREQ(GetCatalogText(catalog, static_cast<int>(c.strings.size()), "-"), "-");
        EXPECT_STREQ(GetCatalogText(catalog, -1, "-"), "-");
        CloseMessageCatalog(catalog);
    }
    // A file that yields no string gives no catalog at all, rather than an empty one.
    EXPECT_EQ(CatalogOf(" \n\t\r\n;only a comment\n"), nullptr);
    EXPECT_EQ(CatalogOf(""), nullptr);
}

TEST(CatalogText, ConvertedForTheRuntimesEncoding) {
    cataloginfo *c = CatalogOf("gr\xC3\xBCn\n\xFF\xFE not UTF-8\n");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(GetCatalogText(c, 0, "-"), "gr\xC3\xBCn");
    EXPECT_STREQ(GetCatalogText(c, 1, "-"), "-");  // malformed text is not shown
    // The text was already fetched once in UTF-8 mode, where it needed no conversion, so nothing
    // stands in the way of converting it now.
    UTF8Mode = 0;
    const char *first = GetCatalogText(c, 0, "-");
    EXPECT_STREQ(first, "gr\xFCn");
    EXPECT_EQ(GetCatalogText(c, 0, "-"), first);  // converted once and kept
    UTF8Mode = 1;
    CloseMessageCatalog(c);

    // IFF texts are the opposite case: ISO-8859-1 in the file, so it is UTF-8 mode that converts
    // them, E9 to C3 A9.
    c = CatalogOf(IffCatalog(Record(5, "caf\xE9")));
    ASSERT_NE(c, nullptr);
    first = GetCatalogText(c, 5, "-");
    EXPECT_STREQ(first, "caf\xC3\xA9");
    EXPECT_EQ(GetCatalogText(c, 5, "-"), first);
    UTF8Mode = 0;
    EXPECT_STREQ(GetCatalogText(c, 5, "-"), "caf\xC3\xA9");  // the list of converted texts comes first
    UTF8Mode = 1;
    CloseMessageCatalog(c);
}

TEST(CatalogIff, RecordsAreBoundedByTheFile) {
    cataloginfo *c = CatalogOf(
        IffCatalog(Record(1, "one") + Record(2, "two") + Record(0xFFFFFFFF, "end") + Record(3, "three")));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(GetCatalogText(c, 2, "-"), "two");
    EXPECT_STREQ(GetCatalogText(c, 3, "-"), "-");  // after the end mark
    EXPECT_STREQ(GetCatalogText(c, 4, "-"), "-");
    CloseMessageCatalog(c);

    struct badcase {
        const char *what;
        std::string records;
    };
    // Record 1 is sound in each case and has to survive, while record 2 is broken. The row with
    // length zero has a good record 3 behind it, which must stay unread: the walk stops at a bad
    // record and does not skip it. In the first row the stated length is 5004 for 4 bytes of text.
    const badcase cases[] = {
        {"length past the end", Record(1, "one") + Record(2, "two", 5000)},
        {"length of zero", Record(1, "one") + BE32(2) + BE32(0) + Record(3, "x")},
        {"text without its NUL", Record(1, "one") + BE32(2) + BE32(4) + "four"},
        {"record cut short", Record(1, "one") + BE32(2) + BE32(8) + "ab"},
        {"header cut short", Record(1, "one") + BE32(2) + "\x00\x00"},
    };
    for (const badcase &b : cases) {
        c = CatalogOf(IffCatalog(b.records));
        ASSERT_NE(c, nullptr) << b.what;
        EXPECT_STREQ(GetCatalogText(c, 1, "-"), "one") << b.what;
        EXPECT_STREQ(GetCatalogText(c, 2, "-"), "-") << b.what;
        EXPECT_STREQ(GetCatalogText(c, 3, "-"), "-") << b.what;
        CloseMessageCatalog(c);
    }

    std::string nostrs = IffCatalog(Record(1, "one"));
    nostrs.replace(nostrs.find("STRS"), 4, "STRX");
    EXPECT_EQ(CatalogOf(nostrs), nullptr);
    std::string notctlg = IffCatalog(Record(1, "one"));
    // Offset 8 is the form type, after "FORM" and its size. Another type is refused and not read
    // as text instead.
    notctlg.replace(8, 4, "ILBM");
    EXPECT_EQ(CatalogOf(notctlg), nullptr);
    EXPECT_EQ(GetCatalogText(nullptr, 1, "-"), std::string("-"));
    CloseMessageCatalog(nullptr);
}

}  // namespace
}  // namespace qv
