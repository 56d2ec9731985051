// The dos library's file commands called as a script calls them: line, byte, UTF-8 and typed transfers
// against byte goldens, positions, handles and whole files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/doslib.h"
#include "system/dos/dossupport.h"
#include "system/os/fileinfo.h"
#include "tests/support/calltest.h"
#include "tests/system/dos/lib/dosfixture.h"
#include "tests/system/streams/fakeadapter.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using calltest::value;
using test::ReadFile;
using test::WriteFile;

// Opens each test's file under id 1 in the fixture's temporary folder, so a test need only name
// the bytes it starts from. Commands then run through Call and One, and what they leave on disk is
// compared with ReadFile.
class FileCommandTest : public DosLibTest {
  protected:
    // Opens file 1 on bytes written to a new file.
    void OpenWith(const std::string &bytes, int mode = MODE_READ) {
        // The same path is overwritten by each call, and opening id 1 again closes the file that
        // held it, so one test can run through several contents.
        WriteFile(path, bytes);
        // A failed ASSERT returns from this helper only; the calling test goes on and reports its
        // own failures as well.
        ASSERT_EQ(Call("OpenFile", {1, path, mode}), 0);
    }
    // For commands with more than one result: the results come back as the return value, the
    // call's error code through *code.
    std::vector<value> Results(const char *name, const std::vector<value> &args, int *code) {
        std::vector<value> results;
        *code = Call(name, args, &results);
        return results;
    }

    // dir belongs to the base class and is built before this initializer uses it.
    std::string path = dir / "file";
};

// Reading past the end is no error for ReadLine: it gives an empty string, just as a blank line
// does, so only Eof tells the two apart.
TEST_F(FileCommandTest, ReadLineDropsCarriageReturnsAndEndsEmpty) {
    OpenWith("ab\r\ncd");
    EXPECT_EQ(One("ReadLine", {1}), value("ab"));
    EXPECT_EQ(One("ReadLine", {1}), value("cd"));
    EXPECT_EQ(One("Eof", {1}), value(1));
    EXPECT_EQ(One("ReadLine", {1}), value(""));
    // A carriage return is dropped wherever it stands, not just before the line feed: "a\rb" reads
    // as "ab". The final line feed ends "last" and starts no further line.
    OpenWith("a\rb\n\nlast\n");
    EXPECT_EQ(One("ReadLine", {1}), value("ab"));
    EXPECT_EQ(One("ReadLine", {1}), value(""));
    EXPECT_EQ(One("ReadLine", {1}), value("last"));
    EXPECT_EQ(One("ReadLine", {1}), value(""));
}

TEST_F(FileCommandTest, ByteOrderMarksAndUTF8Characters) {
    // 16 bytes: mark (3), h (1), e acute (2), a second mark (3), the euro sign (3) and a four-byte
    // character.
    const std::string text = "\xEF\xBB\xBFh\xC3\xA9\xEF\xBB\xBF\xE2\x82\xAC\xF0\x9F\x98\x80";
    OpenWith(text);
    // A count of 0 reads the rest. As UTF-8 only the leading mark goes, and the one in the middle
    // stays in the string; as ISO 8859-1 all 16 bytes come back.
    EXPECT_EQ(One("ReadString", {1, 0, ENCODING_UTF8}), value(text.substr(3)));
    ASSERT_EQ(Call("Seek", {1, 0}), 0);
    EXPECT_EQ(One("ReadString", {1, 0, ENCODING_ISO8859_1}), value(text));
    ASSERT_EQ(Call("Seek", {1, 0}), 0);
    // The count is in characters, not bytes, and the leading mark does not use it up: 2 gives h
    // and the two-byte e acute.
    EXPECT_EQ(One("ReadString", {1, 2, ENCODING_UTF8}), value("h\xC3\xA9"));
    ASSERT_EQ(Call("Seek", {1, 0}), 0);
    for (int code : {0x68, 0xE9, 0x20AC, 0x1F600})  // marks skipped anywhere
        EXPECT_EQ(One("ReadChr", {1, ENCODING_UTF8}), value(code));
    EXPECT_EQ(Call("ReadChr", {1, ENCODING_UTF8}), ERR_READ);
    // A continuation byte in first place is invalid UTF-8, while a lead byte whose continuation is
    // cut off by the end of the file counts as a short read.
    OpenWith("\x80z");
    EXPECT_EQ(Call("ReadChr", {1, ENCODING_UTF8}), ERR_INVALIDUTF8);
    OpenWith("\xC3");
    EXPECT_EQ(Call("ReadChr", {1, ENCODING_UTF8}), ERR_READ);
    OpenWith("xyz");
    EXPECT_EQ(Call("ReadString", {1, 4, ENCODING_ISO8859_1}), ERR_READ) << "more than the file holds";
    EXPECT_EQ(One("FilePos", {1}), value(3)) << "what there was is read";
    ASSERT_EQ(Call("Seek", {1, 0}), 0);
    // 4e9 still fits in 32 unsigned bits and 5e9 does not, so the two sizes test different limits;
    // both must come back as an ordinary read error.
    EXPECT_EQ(Call("ReadString", {1, 4e9, ENCODING_ISO8859_1}), ERR_READ) << "no block of 4e9 bytes";
    EXPECT_EQ(Call("ReadString", {1, 5e9, ENCODING_ISO8859_1}), ERR_READ) << "beyond one read";
    ASSERT_EQ(Call("Seek", {1, 0}), 0);
    EXPECT_EQ(One("ReadBytes", {1, 2}), value("xy"));
    EXPECT_EQ(One("ReadByte", {1}), value('z'));
    EXPECT_EQ(Call("ReadByte", {1}), ERR_READ);
}

// Every typed write is checked twice: as exact bytes in the file, then through the matching read
// command. Both I/O modes must give the same file. Calls that fail with ERR_WRONGUSAGE in between
// must add no byte, or everything after them would shift.
TEST_F(FileCommandTest, WritesMatchTheirByteGoldens) {
    for (int iomode : {IO_BUFFERED, IO_UNBUFFERED}) {
        SCOPED_TRACE(iomode);
        ASSERT_EQ(Call("SetIOMode", {iomode}), 0);
        ASSERT_EQ(Call("OpenFile", {1, path, MODE_WRITE}), 0);
        // A value beyond the signed 32-bit range is stored as 80 00 00 00 and therefore reads back
        // as -2147483648.
        EXPECT_EQ(Call("WriteInt", {1, 4294967295.0}), 0);  // out of range
        EXPECT_EQ(Call("WriteInt", {1, -2}), 0);
        // Without the extra argument numbers are big-endian. Native order puts 258 (0x0102) down
        // as 02 01 00 00, so the golden holds for a little-endian machine.
        EXPECT_EQ(Call("WriteInt", {1, 258, 1}), 0);  // native
        EXPECT_EQ(Call("WriteShort", {1, 65535}), 0);
        EXPECT_EQ(Call("WriteShort", {1, 0x1234, 1}), 0);
        EXPECT_EQ(Call("WriteFloat", {1, 1.0}), 0);
        // Size 4 writes a single-precision float, C0 00 00 00 for -2.0; without a size 8 bytes are
        // written. Size 2 is refused.
        EXPECT_EQ(Call("WriteFloat", {1, -2.0, 4}), 0);
        EXPECT_EQ(Call("WriteFloat", {1, 1.0, 8, 1}), 0);
        EXPECT_EQ(Call("WriteFloat", {1, 1.0, 2}), ERR_WRONGUSAGE);
        // Only the low byte is kept: 0x141 becomes 0x41, the letter A.
        EXPECT_EQ(Call("WriteByte", {1, 0x141}), 0);
        EXPECT_EQ(Call("WriteChr", {1, 0xE9, 0}), 0);
        EXPECT_EQ(Call("WriteChr", {1, 0x20AC, ENCODING_UTF8}), 0);
        // One past 0x10FFFF, the last Unicode code point.
        EXPECT_EQ(Call("WriteChr", {1, 0x110000, ENCODING_UTF8}), ERR_WRONGUSAGE);
        EXPECT_EQ(Call("WriteLine", {1, "ln"}), 0);
        // The switch is global to the library, not tied to a file, so it is turned off again
        // before the next pass expects a plain line feed after "ln".
        EXPECT_EQ(Call("UseCarriageReturn", {1}), 0);
        EXPECT_EQ(Call("WriteLine", {1, "cr"}), 0);
        EXPECT_EQ(Call("UseCarriageReturn", {0}), 0);
        // The length counts characters for UTF-8, so 2 writes three bytes here; in ISO 8859-1 it
        // counts bytes and "abc" is cut to "ab".
        EXPECT_EQ(Call("WriteString", {1, "h\xC3\xA9\xE2\x82\xAC", 2, ENCODING_UTF8}), 0);
        EXPECT_EQ(Call("WriteString", {1, "abc", 2, ENCODING_ISO8859_1}), 0);
        EXPECT_EQ(Call("WriteBytes", {1, std::string("\0\1", 2)}), 0);
        EXPECT_EQ(Call("ReadByte", {1}), ERR_WRITEONLY);
        ASSERT_EQ(Call("CloseFile", {1}), 0);
        // The pieces with zero bytes need explicit lengths (16, 20 and 2), as a plain literal
        // would end at the first zero. "ab" is a literal of its own because a and b are hex digits
        // and would otherwise be taken into the \xA9 escape.
        const std::string golden = std::string("\x80\0\0\0\xFF\xFF\xFF\xFE\x02\x01\0\0\xFF\xFF\x34\x12", 16) +
                                   std::string("\x3F\xF0\0\0\0\0\0\0\xC0\0\0\0\0\0\0\0\0\0\xF0\x3F", 20) +
                                   "A\xE9\xE2\x82\xACln\ncr\r\nh\xC3\xA9"
                                   "ab" +
                                   std::string("\0\1", 2);
        EXPECT_EQ(ReadFile(path), golden);
        // And back.
        ASSERT_EQ(Call("OpenFile", {1, path}), 0);
        EXPECT_EQ(One("ReadInt", {1}), value(-2147483648.0));
        EXPECT_EQ(One("ReadInt", {1}), value(-2));
        EXPECT_EQ(One("ReadInt", {1, 1}), value(258));
        EXPECT_EQ(One("ReadShort", {1}), value(65535));
        EXPECT_EQ(One("ReadShort", {1, 1}), value(0x1234));
        EXPECT_EQ(One("ReadFloat", {1}), value(1.0));
        EXPECT_EQ(One("ReadFloat", {1, 4}), value(-2.0));
        EXPECT_EQ(One("ReadFloat", {1, 8, 1}), value(1.0));
        EXPECT_EQ(Call("WriteByte", {1, 0}), ERR_READONLY);
    }
}

// Shorts are read unsigned and ints signed. FF FE is 65534 big-endian and 65279 (0xFEFF) in native
// order on a little-endian machine, while four FF bytes give -1. Of the 13 bytes one is left for
// the last ReadInt, which fails.
TEST_F(FileCommandTest, ShortAndIntReadsFollowByteOrder) {
    OpenWith(std::string("\xFF\xFE\xFF\xFE\xFF\xFF\xFF\xFF\x00\x00\x01\x02\x01", 13));
    EXPECT_EQ(One("ReadShort", {1}), value(65534));
    EXPECT_EQ(One("ReadShort", {1, 1}), value(65279));
    EXPECT_EQ(One("ReadInt", {1}), value(-1));
    EXPECT_EQ(One("ReadInt", {1}), value(258));
    EXPECT_EQ(Call("ReadInt", {1}), ERR_READ);
}

TEST_F(FileCommandTest, PositionsAndSeeks) {
    OpenWith("0123456789");
    EXPECT_EQ(One("FileLength", {1}), value(10));
    // With no third argument -1 stands for the end of the file; with one, the number is an offset.
    // Both relative seeks below start from position 10, which is also the end: -1 leads to 9, and
    // -3 leads to 7.
    ASSERT_EQ(Call("Seek", {1, -1}), 0);  // EOF
    EXPECT_EQ(One("FilePos", {1}), value(10));
    ASSERT_EQ(Call("Seek", {1, -1, 0}), 0);  // one back
    EXPECT_EQ(One("ReadByte", {1}), value('9'));
    ASSERT_EQ(Call("Seek", {1, -3, 2}), 0);
    EXPECT_EQ(One("ReadString", {1}), value("789"));
    EXPECT_EQ(Call("SetIOMode", {2}), ERR_WRONGUSAGE);
}

// Numbered ids and automatic ids fail differently once closed: a number gives ERR_FINDFILE, a
// stale pointer id ERR_FINDARRAY. A null pointer is treated like a number that is not open.
TEST_F(FileCommandTest, HandlesAreFoundByIdAndClosedOnce) {
    OpenWith("first");
    WriteFile(dir / "second", "second");
    ASSERT_EQ(Call("OpenFile", {1, dir / "second"}), 0);  // closes the first
    EXPECT_EQ(One("ReadLine", {1}), value("second"));
    EXPECT_EQ(Call("CloseFile", {1}), 0);
    EXPECT_EQ(Call("CloseFile", {1}), ERR_FINDFILE);
    EXPECT_EQ(Message(ERR_FINDFILE), "Could not find file handle 1!");
    // No file 5 is open, yet the error is about the string: the length asked for (5, then 4)
    // exceeds the 3 bytes of "abc", and that is found first.
    EXPECT_EQ(Call("WriteString", {5, "abc", 5}), ERR_STRTOOSHORT) << "checked before the id";
    EXPECT_EQ(Call("WriteBytes", {5, "abc", 4}), ERR_STRTOOSHORT);
    EXPECT_EQ(Call("OpenFile", {1, dir / "missing"}), ERR_READFILE);
    EXPECT_EQ(Call("OpenFile", {1, path, 7}), ERR_WRONGUSAGE);
    // With nil for the id the command picks one itself and returns it as light userdata, which the
    // other commands accept in place of a number.
    value id = One("OpenFile", {value::Nil(), path});
    ASSERT_EQ(id.type, VT_LIGHTUSERDATA);
    EXPECT_EQ(One("ReadLine", {id}), value("first"));
    EXPECT_EQ(Call("CloseFile", {id}), 0);
    EXPECT_EQ(Call("CloseFile", {id}), ERR_FINDARRAY);
    EXPECT_EQ(Call("CloseFile", {value::Pointer(nullptr)}), ERR_FINDFILE);
}

TEST_F(FileCommandTest, WholeFilesAndLineIterators) {
    // The zero byte near the end shows that lengths are carried along and not measured from the
    // text: 20000 + 2 bytes must come back as 20002.
    const std::string bytes = std::string(20000, 'x') + std::string("\0y", 2);
    ASSERT_EQ(Call("StringToFile", {bytes, path}), 0);
    EXPECT_EQ(ReadFile(path), bytes);
    int code;
    std::vector<value> results = Results("FileToString", {path}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], value(bytes));
    EXPECT_EQ(results[1], value(20002));
    EXPECT_EQ(Call("FileToString", {dir / "missing"}), ERR_READFILE);
    EXPECT_EQ(Call("StringToFile", {"x", dir / "no/such/folder"}), ERR_WRITEFILE);

    // The iterator: lines without CR and LF, a last line without LF, long lines in 1024-byte pieces.
    auto lines = [&](const std::string &bytes) {
        // Relies on an empty stack, so that the iterator FileLines returns sits at index 1 for the
        // whole loop.
        WriteFile(path, bytes);
        std::vector<std::string> out;
        PushString(vm, "filelines");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        PushString(vm, path.c_str());
        EXPECT_EQ(CallProtected(vm, 1, 1, 0), 0);
        // The bound keeps an iterator that never ends from hanging the test; the longest case
        // needs five lines and one more call.
        for (int i = 0; i < 10; i++) {
            // A call consumes the function, so a copy is called and the iterator itself stays. No
            // result, leaving just the iterator on the stack, means the end.
            PushStackValue(vm, -1);
            EXPECT_EQ(CallProtected(vm, 0, -1, 0), 0);
            if (GetStackTop(vm) == 1) break;
            out.emplace_back(GetStringValue(vm, -1), GetStringLength(vm, -1));
            SetStackTop(vm, 1);
        }
        SetStackTop(vm, 0);
        return out;
    };
    const std::string longline(1500, 'L');
    // The 1500-byte line comes as 1024 and 476 bytes, and the line feed after it yields no extra
    // empty line.
    EXPECT_EQ(
        lines("one\r\ntwo\n" + longline + "\nlast"),
        (std::vector<std::string>{"one", "two", longline.substr(0, 1024), longline.substr(1024), "last"}));
    EXPECT_EQ(lines(""), std::vector<std::string>{});
    EXPECT_EQ(Call("FileLines", {dir / "missing"}), ERR_READFILE);
}

// A file opened for writing refuses reads and the reverse, for tables as for bytes. The nested
// array checks that inner tables survive the round trip.
TEST_F(FileCommandTest, TablesThroughOpenFilesKeepTheirDirection) {
    ASSERT_EQ(Call("OpenFile", {1, path, MODE_WRITE}), 0);
    const value table = value::Array({"a", 2, value::Array({"b"})});
    EXPECT_EQ(Call("WriteTable", {1, table, 1}), 0);
    EXPECT_EQ(Call("ReadTable", {1}), ERR_WRITEONLY);
    EXPECT_EQ(Call("ReadFunction", {1}), ERR_WRITEONLY);
    EXPECT_EQ(Call("WriteTable", {1, "no table"}), ERR_TABEXPECTED);
    ASSERT_EQ(Call("CloseFile", {1}), 0);
    EXPECT_EQ(ReadFile(path).substr(0, 4), "QVT1");
    ASSERT_EQ(Call("OpenFile", {1, path}), 0);
    value back = One("ReadTable", {1});
    ASSERT_EQ(back.fields.size(), 3u);
    EXPECT_EQ(back.fields[0].second, value("a"));
    EXPECT_EQ(back.fields[1].second, value(2));
    EXPECT_EQ(back.fields[2].second.fields.size(), 1u);
    EXPECT_EQ(Call("WriteTable", {1, table}), ERR_READONLY);
    // Back to the start, so that ReadFunction meets a table's data and refuses it by its content,
    // not because the file has ended.
    ASSERT_EQ(Call("Seek", {1, 0}), 0);
    EXPECT_EQ(Call("ReadFunction", {1}), ERR_READFUNC);
}

TEST_F(FileCommandTest, FileAttributesDescribeTheOpenFile) {
    OpenWith("12345");
    PushString(vm, "fileattributes");
    GetTableValue(vm, VM_GLOBALS_INDEX);
    PushNumber(vm, 1);
    ASSERT_EQ(CallProtected(vm, 1, 1, 0), 0);
    // Expects the attribute table on top of the stack: the key goes above it, the raw lookup
    // replaces the key with the value, and the last step drops the value so the table is on top
    // again.
    auto field = [&](const char *key) {
        PushString(vm, key);
        GetTableValueRaw(vm, -2);
        value v = Read(-1);
        SetStackTop(vm, -2);
        return v;
    };
    EXPECT_EQ(field("type"), value(0));
    EXPECT_EQ(field("size"), value(5));
    EXPECT_EQ(field("noseek"), value(0));
    // The form dd-Mon-yyyy hh:mm:ss has 11 + 1 + 8 = 20 characters, with the first dash at index
    // 2.
    EXPECT_EQ(field("time").text.size(), 20u);
    EXPECT_EQ(field("time").text[2], '-');
}

// A file adapter's stream reads what the adapter gives, whatever size it reports: none (-1), or nothing
// when its FStat fails (0). Only a short read fails, and FileAttributes failing names the file.
TEST_F(FileCommandTest, AdapterStreamsReadWhateverSizeTheyReport) {
    // 300 bytes running through the alphabet, so a read from a wrong offset shows up as wrong
    // letters.
    std::string bytes;
    for (int i = 0; i < 300; i++)
        bytes += char('a' + i % 26);
    test::fakeadapter fake("fakefile", bytes);
    test::UseAdapters({&fake});
    for (bool statfails : {true, false}) {
        fake.statfails = statfails;
        fake.hassize = false;
        ASSERT_EQ(Call("OpenFile", {1, "fake:file"}), 0);
        EXPECT_EQ(One("ReadBytes", {1}), value("")) << statfails << ": the rest is not known";
        EXPECT_EQ(One("ReadBytes", {1, 100}), value(bytes.substr(0, 100))) << statfails;
        EXPECT_EQ(One("ReadBytes", {1, 150}), value(bytes.substr(100, 150))) << statfails;
        EXPECT_EQ(One("ReadByte", {1}), value(bytes[250])) << statfails;
        // 100 + 150 + 1 bytes are gone, which leaves 49. The failing read still takes those, hence
        // the full 300 counted next.
        EXPECT_EQ(Call("ReadBytes", {1, 100}), ERR_READ) << statfails << ": 49 bytes left";
        EXPECT_EQ(fake.bytesread, 300u) << statfails;
        // Preset so that a successful FileAttributes can be seen to leave the error text alone.
        SetErrorString("applet.ini");
        EXPECT_EQ(Call("FileAttributes", {1}), statfails ? ERR_STAT : 0);
        EXPECT_EQ(std::string(GetErrorString()), statfails ? "fake:file" : "applet.ini");
        ASSERT_EQ(Call("CloseFile", {1}), 0);
        fake.bytesread = 0;
    }
    // The adapter is a local object and is taken out of use before it goes out of scope.
    test::UseAdapters({});
}

// An adapter's read may run script code, which may try to close or reopen the file being read: refused
// while the read is under way (the command goes on with its stream), allowed once it is done.
TEST_F(FileCommandTest, AFileIsNotClosedUnderAnAdaptersRead) {
    test::fakeadapter fake("fakefile", "one\ntwo\n");
    test::UseAdapters({&fake});
    ASSERT_EQ(Call("OpenFile", {1, "fake:file"}), 0);
    std::vector<int> codes;
    // Runs from inside the adapter's read, while ReadLine is still using file 1. Opening under id
    // 1 is tried too, as that would first close the file being read.
    fake.onread = [&] {
        codes.push_back(Call("CloseFile", {1}));
        codes.push_back(Call("OpenFile", {1, "fake:other"}));
    };
    EXPECT_EQ(One("ReadLine", {1}), value("one"));  // ASan: the file and its stream are still there
    fake.onread = nullptr;
    // Without this check an adapter that never called the hook would pass, since the comparison
    // below takes its length from codes itself.
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes, std::vector<int>(codes.size(), ERR_LOCKEDOBJ)) << "once for every byte read";
    EXPECT_EQ(One("ReadLine", {1}), value("two"));
    EXPECT_EQ(Call("CloseFile", {1}), 0);
    test::UseAdapters({});
}

// Months count from 0, so November is 10, and their names match in any case. Each field is checked
// against its own range only: 31 February passes, while day 00, hour 24 and minute 60 do not. A
// one-digit day shifts all later positions and fails.
TEST(DosSupportTest, DatesParseAtFixedPositions) {
    datetimeinfo date = {};
    ASSERT_EQ(ParseDateString("04-nov-2002 10:30:00", &date), 1);
    EXPECT_EQ(date.day, 4);
    EXPECT_EQ(date.month, 10);
    EXPECT_EQ(date.year, 2002);
    EXPECT_EQ(date.hours, 10);
    EXPECT_EQ(date.minutes, 30);
    EXPECT_EQ(ParseDateString("31-Feb-2021 00:00:00", &date), 1);
    for (const char *bad : {"4-Nov-2002 10:30:00", "04-Nox-2002 10:30:00", "04-Nov-2002 24:00:00",
                            "00-Nov-2002 10:30:00", "04-Nov-2002 10:60:00", "04-Nov", ""})
        EXPECT_EQ(ParseDateString(bad, &date), 0) << bad;
}

// With a null first argument the bytes come from memory through the cursor, which moves on by the
// size read; 00 00 01 02 is 258 in big-endian order.
TEST(DosSupportTest, EndianValuesFromMemory) {
    const uint8_t bytes[] = {0, 0, 1, 2};
    const uint8_t *cursor = bytes;
    int32_t value = 0;
    ASSERT_EQ(ReadEndianValue(nullptr, &value, 0, 4, 0, &cursor), 0);
    EXPECT_EQ(value, 258);
    EXPECT_EQ(cursor, bytes + 4);
}

// The current directory belongs to the whole process, so the old one is kept and restored at the
// end, before the temporary folder is removed.
TEST(DosSupportTest, CurrentDirectoryChangesAndReadsBack) {
    test::TempDir dir;
    char before[4096], now[4096], resolved[4096];
    GetCurrentDirPath(before, sizeof before);
    ASSERT_NE(before[0], '\0');
    EXPECT_EQ(SetCurrentDir(dir.Path().c_str()), 0);
    GetCurrentDirPath(now, sizeof now);
    // The system reports the directory with links resolved, so the expected path has to be
    // resolved as well.
    ASSERT_NE(realpath(dir.Path().c_str(), resolved), nullptr);
    EXPECT_STREQ(now, resolved);
    // A path that does not fit gives an empty string, not a cut-off path that might name another
    // folder.
    char tiny[4];
    GetCurrentDirPath(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
    SetCurrentDir(before);
}

// Two files are registered to show that the clean-up goes through the whole list; it also works
// with no VM.
TEST(DosSupportTest, TemporaryFilesAreGoneAfterShutDown) {
    test::TempDir dir;
    WriteFile(dir / "a", "x");
    WriteFile(dir / "b", "y");
    ASSERT_EQ(AddDosTempFile((dir / "a").c_str()), 0);
    ASSERT_EQ(AddDosTempFile((dir / "b").c_str()), 0);
    FreeDosObjects(nullptr);
    EXPECT_FALSE(test::FileExists(dir / "a"));
    EXPECT_FALSE(test::FileExists(dir / "b"));
}

}  // namespace
}  // namespace qv
