// Error texts: codes to messages with their slots filled, catalogs, registered codes, the file and line of
// the current error and the requester text.
#include "kernel/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "kernel/messages.h"

namespace qv {
namespace {

// Checks how an error code and the kernel's global error state become the text, file name and line
// that a user sees. A test sets the error string, the error number or DefaultErrorContext, then
// asks for the result, so setters must run before the call that reads them. All of that state
// outlives a single test, which is why the fixture resets it on both sides of each one. Fakes for
// the catalog, include table, context source and requester are plugged in through function
// pointers, and the reset removes them again.
class ErrorTextTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        SetErrorString("");
        SetErrorNumber(0);
        FreeErrorTexts();
        SetMessageCatalog(nullptr, nullptr);
        SetErrorContextSource(nullptr);
        SetSystemRequester(nullptr);
        // In order: script, beginline, lineinfo, errorline, function, source, getinclude,
        // includetable. Line info is on but no line is known (-1), and with ":none:" as the
        // script, errors are looked up as applet errors. Tests change single fields from here.
        DefaultErrorContext = {":none:", 0, 1, -1, "----", "?", nullptr, nullptr};
    }

    static std::string Text(int code) {
        char buffer[1024];
        // Nonzero filler means the string ends only where GetErrorText puts its terminator; a
        // zeroed buffer would hide a missing one.
        std::memset(buffer, 'x', sizeof buffer);
        GetErrorText(code, buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(ErrorTextTest, CodesGiveTheirMessages) {
    struct row {
        int code;
        const char *string;
        int number;
        const char *expected;
    };
    // Both the string and the number are set for every row, so no row inherits a slot value from
    // the one before. ERR_ERRORCALLED gets the number 9 although its text has no use for it, and
    // ERR_FIRSTREGISTERED is unknown here because the reset dropped all registered texts.
    const row rows[] = {
        {ERR_NONE, "", 0, "No error occurred!"},
        {ERR_NOERROR, "", 0, "No error occurred!"},
        {ERR_MEM, "", 0, "Out of memory!"},
        {ERR_NUMEXPECTED, "", 7, "Number expected in argument 7!"},
        {ERR_FINDDISPLAY, "", -3, "Could not find display -3!"},
        {ERR_UNKNOWNCMD, "DoIt", 0, "Unknown command DoIt !"},
        {ERR_WRONGUSAGE, "", 0, "Wrong usage/parameters for this command!\nRead the documentation!"},
        // the error string is data: its '%' never becomes a conversion
        {ERR_FUNCDECLA, "f%s%d%n()", 0, "Function f%s%d%n() not found!"},
        // the pattern messages name the pattern's "%%" as it is stored
        {ERR_MALFORMPAT1, "", 0, "Malformed pattern! (ends with \"%%\")"},
        {ERR_MISSINGOPBRACK, "", 0, "Missing \"[\" after \"%%f\" in pattern!"},
        // free text: the error string exactly, even with conversions in it
        {ERR_ERRORCALLED, "50%s done %d%%", 9, "50%s done %d%%"},
        {ERR_OPENFONT, "Cannot open font Sans with size 12!", 0, "Cannot open font Sans with size 12!"},
        {ERR_CONFIG2, "", 0, ""},
        // file names: the last part for the codes that show a picture's, sound's or video's file
        {ERR_READFILE, "/data/pics/logo.png", 0, "Cannot read file logo.png !"},
        {ERR_LOADPICTURE2, "PROGDIR:logo.iff", 0,
         "Image file \"logo.iff\" is in an unknown/unsupported format!"},
        {ERR_FILEEXIST, "/data/pics/logo.png", 0, "File /data/pics/logo.png does not exist!"},
        // numbers that are no error codes
        {1, "", 0, "Unknown error code!"},
        {998, "", 0, "Unknown error code!"},
        {-1000, "", 0, "Unknown error code!"},
        {1249, "", 0, "Unknown error code!"},
        {ERR_FIRSTREGISTERED, "", 0, "Unknown error code!"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.code);
        SetErrorString(r.string);
        SetErrorNumber(r.number);
        EXPECT_EQ(Text(r.code), r.expected);
    }
}

// In a linked name the display part lies between '*' and '?', and only its last path part is
// shown: "gfx/title.png" gives "title.png". ERR_FILEEXIST shows an ordinary path in full, so the
// shortening here comes from the linked form.
TEST_F(ErrorTextTest, LinkedFileNamesShowTheirDisplayName) {
    SetErrorString(":::chunk4096:200*gfx/title.png?/home/user/game.qva");
    EXPECT_EQ(Text(ERR_FILEEXIST), "File title.png does not exist!");
    // Building the message replaced the stored error string too, so a later reader gets the
    // display name and no longer the linked one.
    EXPECT_STREQ(GetErrorString(), "title.png");

    SetErrorString(":::chunkS3:0*notes.txt?unused");
    EXPECT_EQ(Text(ERR_READFILE), "Cannot read file notes.txt !");

    // a name without its display part is not read past its end
    SetErrorString(":::chunk1:2");
    EXPECT_EQ(Text(ERR_FILEEXIST), "File unknown does not exist!");

    // messages without "%s" leave the error string alone
    SetErrorString(":::chunk1:2*a.png?x");
    EXPECT_EQ(Text(ERR_MEM), "Out of memory!");
    EXPECT_STREQ(GetErrorString(), ":::chunk1:2*a.png?x");
}

TEST_F(ErrorTextTest, TextsAreCutToTheBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // The size counts the terminator: 5 leaves room for four characters, and the byte after the
    // fifth must stay untouched.
    GetErrorText(ERR_MEM, buffer, 5);
    EXPECT_STREQ(buffer, "Out ");
    EXPECT_EQ(buffer[5], 'x');
    GetErrorText(ERR_MEM, buffer, 1);
    EXPECT_STREQ(buffer, "");
    buffer[0] = 'x';
    // With size 0 there is no room even for a terminator, so nothing may be written.
    GetErrorText(ERR_MEM, buffer, 0);
    EXPECT_EQ(buffer[0], 'x');

    SetErrorString("a name that does not fit");
    GetErrorText(ERR_ERRORCALLED, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "a name ");
    // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
    // The text is cut before the number would appear.
    SetErrorNumber(-2147483647 - 1);
    GetErrorText(ERR_NUMEXPECTED, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Number ");

    std::string longtext(3000, 'n');
    SetErrorString(longtext.c_str());
    // The stored error string holds at most 1023 characters; longer input is cut, not refused.
    EXPECT_EQ(std::strlen(GetErrorString()), 1023u);
    SetErrorString(nullptr);
    EXPECT_STREQ(GetErrorString(), "");
}

TEST_F(ErrorTextTest, FormatterFillsEverySlotAndNothingElse) {
    char buffer[64];
    // Slots are filled by kind, not by position: both "%s" take the one string and "%d" takes the
    // number. "%%" becomes a single '%', while "%x", "%n" and a lone '%' at the end are copied as
    // they are. The result is the text's length, 26.
    EXPECT_EQ(FormatMessageText(buffer, sizeof buffer, "%s: %d%% of %s (%x %n %", "disk", 42), 26u);
    EXPECT_STREQ(buffer, "disk: 42% of disk (%x %n %");
    FormatMessageText(buffer, sizeof buffer, "[%s]", nullptr, 0);
    EXPECT_STREQ(buffer, "[]");
    // A cut may fall inside a number: size 6 holds "ab", three digits of 12345 and the terminator.
    FormatMessageText(buffer, 6, "ab%dcd", nullptr, 12345);
    EXPECT_STREQ(buffer, "ab123");
}

TEST_F(ErrorTextTest, RegisteredCodesCountFromTheFirstFreeCode) {
    EXPECT_EQ(RegisterErrorCode("Plugin failure!"), ERR_FIRSTREGISTERED);
    EXPECT_EQ(RegisterErrorCode("Device %s is busy!"), ERR_FIRSTREGISTERED + 1);
    // A null text still uses up a code, so later registrations keep counting past it, but the code
    // reads as unknown.
    EXPECT_EQ(RegisterErrorCode(nullptr), ERR_FIRSTREGISTERED + 2);
    SetErrorString("/dev/cam0");
    EXPECT_EQ(Text(ERR_FIRSTREGISTERED), "Plugin failure!");
    EXPECT_EQ(Text(ERR_FIRSTREGISTERED + 1), "Device /dev/cam0 is busy!");
    EXPECT_EQ(Text(ERR_FIRSTREGISTERED + 2), "Unknown error code!");
    EXPECT_EQ(Text(ERR_FIRSTREGISTERED + 3), "Unknown error code!");

    FreeErrorTexts();
    EXPECT_EQ(Text(ERR_FIRSTREGISTERED), "Unknown error code!");
    // Freeing the texts also restarts the count, so a code kept from before would now name a
    // different message.
    EXPECT_EQ(RegisterErrorCode("Again"), ERR_FIRSTREGISTERED);
}

// A catalog that knows a few numbers.
std::map<int, std::string> CatalogEntries;
// Numbers without an entry fall back to the built-in text. The returned pointer belongs to the
// map, so entries must not change while a text is in use.
const char *FakeCatalogText(void *catalog, int n, const char *builtin) {
    EXPECT_EQ(catalog, &CatalogEntries);
    auto it = CatalogEntries.find(n);
    return it == CatalogEntries.end() ? builtin : it->second.c_str();
}

TEST_F(ErrorTextTest, CatalogTextsWinWhenTheirSlotsMatch) {
    CatalogEntries = {
        {13, "Kein Speicher!"},
        {169, "Zahl erwartet in Argument %s!"},  // wrong conversion: ignored
        {MSG_FILE, "Datei"},
        {MSG_CURRENTLINE, "Zeile %d"},  // a slot the built-in text lacks: ignored
        {116, "Schrift %s in Größe %d fehlt"},
    };
    // The pointer given here comes back as the first argument of each lookup, which
    // FakeCatalogText checks.
    SetMessageCatalog(FakeCatalogText, &CatalogEntries);
    SetErrorNumber(2);
    EXPECT_EQ(Text(ERR_MEM), "Kein Speicher!");
    EXPECT_EQ(Text(ERR_NUMEXPECTED), "Number expected in argument 2!");
    EXPECT_STREQ(GetMessageText(MSG_FILE), "Datei");
    EXPECT_STREQ(GetMessageText(MSG_CURRENTLINE), "current line");
    // Accepted because its slots, one "%s" and one "%d", are those of the built-in text.
    EXPECT_STREQ(GetMessageText(116), "Schrift %s in Größe %d fehlt");
    EXPECT_STREQ(GetMessageText(MSG_YES), "Yes");
    // Numbers outside 0 to MESSAGE_COUNT - 1 give an empty string, not a null pointer.
    EXPECT_STREQ(GetMessageText(-1), "");
    EXPECT_STREQ(GetMessageText(MESSAGE_COUNT), "");

    SetMessageCatalog(nullptr, nullptr);
    EXPECT_EQ(Text(ERR_MEM), "Out of memory!");
}

// Order is free because the formatter fills slots by kind. "%%" fills nothing and is not counted,
// whereas "%ld" differs from "%d" and a lone '%' at the end makes the texts differ.
TEST_F(ErrorTextTest, ConversionsMatchCountsSlotsOfEachKind) {
    EXPECT_TRUE(ConversionsMatch("%d of %s", "%s: %d"));
    EXPECT_TRUE(ConversionsMatch("100%% sure", "sure"));
    EXPECT_FALSE(ConversionsMatch("%s", "%d"));
    EXPECT_FALSE(ConversionsMatch("%s %s", "%s"));
    EXPECT_FALSE(ConversionsMatch("%ld", "%d"));
    EXPECT_FALSE(ConversionsMatch("50%", "50"));
}

// Include table of an applet built from three files: main.qvs (script lines 1-4 and 15-20), gfx.qvs
// included at line 5 (script lines 5-14) and, in a second chunk, tools.qvs.
const errorincludeinfo kIncludes[] = {
    {1, 4, 0, "main.qvs", "game.qva"},
    {5, 14, 0, "gfx.qvs", "game.qva"},
    {15, 20, 4, "main.qvs", "game.qva"},
    {1, 30, 100, "tools.qvs", "tools.qvc"},
};

// The table arrives as a bare pointer without a length, so the count is fixed: every table used
// with this function must have exactly four rows. Returning 0 tells the caller that there are no
// more entries.
int GetInclude(const void *table, int index, errorincludeinfo *out) {
    auto *entries = static_cast<const errorincludeinfo *>(table);
    if (index < 0 || index >= 4) return 0;
    *out = entries[index];
    return 1;
}

TEST_F(ErrorTextTest, AppletErrorsAreReportedInTheIncludedFile) {
    DefaultErrorContext.getinclude = GetInclude;
    DefaultErrorContext.includetable = kIncludes;
    DefaultErrorContext.source = "game.qva";
    struct row {
        int line;
        const char *source;
        const char *file;
        int fileline;
    };
    const row rows[] = {
        {7, "game.qva", "gfx.qvs", 3},   {5, "game.qva", "gfx.qvs", 1},
        {14, "game.qva", "gfx.qvs", 10}, {2, "game.qva", "main.qvs", 2},
        {16, "game.qva", "main.qvs", 6}, {7, "tools.qvc", "tools.qvs", 107},
        {21, "game.qva", "---", -1},     {7, "other.qva", "---", -1},
        {-1, "game.qva", "---", -1},     {7, "?", "---", -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        DefaultErrorContext.errorline = r.line;
        DefaultErrorContext.source = r.source;
        EXPECT_STREQ(GetErrorFile(nullptr), r.file);
        EXPECT_EQ(GetErrorLine(nullptr), r.fileline);
    }

    DefaultErrorContext.errorline = 9;
    DefaultErrorContext.source = "game.qva";
    char text[256];
    const char *file = nullptr;
    int line = 0;
    SetErrorNumber(3);
    GetErrorInfo(nullptr, ERR_FINDBRUSH, text, sizeof text, &file, &line);
    EXPECT_STREQ(text, "Could not find brush 3!");
    EXPECT_STREQ(file, "gfx.qvs");
    EXPECT_EQ(line, 5);
    GetErrorInfo(nullptr, ERR_MEM, text, sizeof text, nullptr, nullptr);
    EXPECT_STREQ(text, "Out of memory!");

    // With line info off, both outputs are overwritten with null and 0 instead of keeping their
    // earlier values, so a caller has to check the file for null before printing it.
    DefaultErrorContext.lineinfo = 0;
    GetErrorInfo(nullptr, ERR_MEM, text, sizeof text, &file, &line);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(line, 0);
}

TEST_F(ErrorTextTest, WithoutIncludeTableAnAppletErrorHasNoFile) {
    DefaultErrorContext.errorline = 12;
    EXPECT_STREQ(GetErrorFile(nullptr), "---");
    EXPECT_EQ(GetErrorLine(nullptr), -1);
}

TEST_F(ErrorTextTest, ScriptErrorsCountTheLinesOfTheScriptsIncludeEntries) {
    // The script game.qvs starts at script line 3; two include entries carry its name (in other case).
    const errorincludeinfo entries[] = {
        {3, 10, 0, "GAME.QVS", ""},
        {11, 40, 0, "lib.qvs", ""},
        {41, 45, 8, "game.qvs", ""},
        {46, 48, 0, "other.qvs", ""},
    };
    DefaultErrorContext.script = "game.qvs";
    DefaultErrorContext.beginline = 3;
    DefaultErrorContext.getinclude = GetInclude;
    DefaultErrorContext.includetable = entries;
    DefaultErrorContext.errorline = 20;
    EXPECT_STREQ(GetErrorFile(nullptr), "game.qvs");
    // The distance from the script's first line, 20 - 3 + 1 = 18, plus last - first of each entry
    // that carries the script's name: 10 - 3 = 7 and 45 - 41 = 4, in total 29. The third entry's
    // offset of 8 plays no part, and neither do the entries of other files.
    EXPECT_EQ(GetErrorLine(nullptr), 20 - 3 + 1 + 7 + 4);
    DefaultErrorContext.errorline = -1;
    EXPECT_EQ(GetErrorLine(nullptr), -1);

    // crafted include tables cannot make the count overflow
    const errorincludeinfo huge[] = {
        {-2147483647 - 1, 2147483647, 0, "game.qvs", ""},
        {-2147483647 - 1, 2147483647, 0, "game.qvs", ""},
        {0, 0, 0, nullptr, nullptr},
        {0, 0, 0, nullptr, nullptr},
    };
    // A single huge entry already spans more lines than an int can hold, and the result is the
    // unknown line -1. The two rows with null names fill the table up to the four that GetInclude
    // serves.
    DefaultErrorContext.includetable = huge;
    DefaultErrorContext.errorline = 5;
    EXPECT_EQ(GetErrorLine(nullptr), -1);
}

void ReadTestContext(vmstateinfo *, errorcontextinfo *out) {
    *out = {"test.qvs", 1, 1, 4, "----", "?", nullptr, nullptr};
}

// The installed source replaces DefaultErrorContext, which still holds ":none:" and would give
// "---". The line is 4 - 1 + 1 = 4, with no include table to add to it.
TEST_F(ErrorTextTest, AnInstalledContextSourceIsRead) {
    SetErrorContextSource(ReadTestContext);
    EXPECT_STREQ(GetErrorFile(nullptr), "test.qvs");
    EXPECT_EQ(GetErrorLine(nullptr), 4);
}

TEST_F(ErrorTextTest, RequesterTextAddsFileLineAndFunction) {
    DefaultErrorContext.getinclude = GetInclude;
    DefaultErrorContext.includetable = kIncludes;
    DefaultErrorContext.source = "tools.qvc";
    DefaultErrorContext.errorline = 3;
    char text[ERRORREQUESTER_SIZE];

    BuildErrorRequesterText(nullptr, "Out of memory!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Out of memory!\nFile: tools.qvs (current line: 103)");
    DefaultErrorContext.function = "DrawAll";
    BuildErrorRequesterText(nullptr, "Out of memory!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Out of memory!\nFile: tools.qvs (current line: 103 - In function: DrawAll)");
    // A third argument of 1 gives the bare message even though file, line and function are known;
    // turning line info off has the same effect below.
    BuildErrorRequesterText(nullptr, "Out of memory!", 1, text, sizeof text);
    EXPECT_STREQ(text, "Out of memory!");
    DefaultErrorContext.lineinfo = 0;
    BuildErrorRequesterText(nullptr, "Out of memory!", 0, text, sizeof text);
    EXPECT_STREQ(text, "Out of memory!");

    // the file shows its last part; the text is cut at 1023 bytes whatever the buffer
    DefaultErrorContext.lineinfo = 1;
    DefaultErrorContext.script = "/home/user/scripts/game.qvs";
    DefaultErrorContext.beginline = 1;
    DefaultErrorContext.errorline = 1;
    std::string longtext(2000, 'e');
    char big[4096];
    BuildErrorRequesterText(nullptr, longtext.c_str(), 0, big, sizeof big);
    EXPECT_EQ(std::strlen(big), 1023u);
    BuildErrorRequesterText(nullptr, "Stop", 0, big, sizeof big);
    EXPECT_STREQ(big, "Stop\nFile: game.qvs (current line: 1 - In function: DrawAll)");
}

std::string RequestedTitle, RequestedBody;
int RequestedIcon;
// Copies the texts into strings, so the test can compare them after the call without relying on
// the caller's buffers.
int RecordRequest(vmstateinfo *, const char *title, const char *body, const char *buttons, int icon) {
    RequestedTitle = title;
    RequestedBody = body;
    RequestedIcon = icon;
    EXPECT_EQ(buttons, nullptr);
    return 1;
}

// The requester is installed first, since it is what receives the text. Null buttons are passed on
// as they are, and the icon number 2 arrives unchanged.
TEST_F(ErrorTextTest, ErrorRequesterShowsTheTextUnderTheProgramName) {
    SetSystemRequester(RecordRequest);
    ShowErrorRequester(nullptr, "User abort!", 1, 2);
    EXPECT_EQ(RequestedTitle, "QuarvellePlayer");
    EXPECT_EQ(RequestedBody, "User abort!");
    EXPECT_EQ(RequestedIcon, 2);
}

}  // namespace
}  // namespace qv
