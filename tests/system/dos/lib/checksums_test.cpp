// The dos library's checksums, packed files, virtual files and patches called as a script calls them,
// checked against md5sum and Python's zlib.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "system/dos/doslib.h"
#include "system/dos/dossupport.h"
#include "system/os/chunkname.h"
#include "tests/support/calltest.h"
#include "tests/system/dos/lib/dosfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using calltest::value;
using test::ReadFile;
using test::WriteFile;

// A non-zero exit status fails the test through EXPECT, yet the output is still returned, so the
// caller's own comparison runs too. The command and its output go into the message.
std::string Shell(const std::string &command) {
    int status = -1;
    std::string out = test::RunCommand(command, &status);
    EXPECT_EQ(status, 0) << command << ": " << out;
    return out;
}

// The script is put between single quotes, so it must not contain one itself; the scripts here
// quote their strings with double quotes. The arguments are left unquoted and split by the shell,
// so paths with blanks would not arrive whole.
std::string Python(const std::string &script, const std::string &args) {
    return Shell("/usr/bin/python3 -c '" + script + "' " + args);
}

class DosExtraTest : public DosLibTest {
  protected:
    // FileToString's first result; nil when it failed.
    value Contents(const value &name) {
        // A failed call leaves the list empty and gives nil, which keeps a failure apart from an
        // empty file, whose content is "".
        std::vector<value> results;
        Call("FileToString", {name}, &results);
        return results.empty() ? value() : results[0];
    }
};

// Sizes around the 65536-byte read blocks; the random bytes give CRCs above 2^31 too.
TEST_F(DosExtraTest, ChecksumsEqualTheStandardTools) {
    // Counts the checksums of 2^31 and more. Without at least one of them the test could pass
    // although the result had gone through a signed 32-bit number.
    int high = 0;
    // The sizes cover no data, a single byte, one byte short of a block, exactly one block, and
    // three blocks with a rest: 200001 = 3 * 65536 + 3393.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200001}}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            std::string path = dir / ("f" + std::to_string(size) + "_" + std::to_string(seed));
            WriteFile(path, test::SampleBytes(size, seed));
            std::string crc =
                Python("import sys,zlib; print(zlib.crc32(open(sys.argv[1],\"rb\").read()))", path);
            value got = One("CRC32", {path});
            EXPECT_EQ(got, value(std::stod(crc))) << path;
            if (std::stod(crc) >= 2147483648.0) high++;
            // md5sum prints the 32 hex digits first and the file name after them, so the rest is
            // cut off.
            std::string md5 = Shell("md5sum " + path).substr(0, 32);
            EXPECT_EQ(One("MD5", {path}), value(md5)) << path;
        }
    }
    EXPECT_GT(high, 0);
    // The file of size 0 has the well-known MD5 of empty input, a check that does not depend on
    // md5sum.
    EXPECT_EQ(One("MD5", {dir / "f0_1"}), value("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(Call("CRC32", {""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("MD5", {dir / "missing"}), ERR_READFILE);
}

TEST_F(DosExtraTest, PackedFilesInteroperateWithZlib) {
    // Checks the eight header bytes, then prints the packed file's length and the unpacked data in
    // hex. A failed assert makes Python exit with an error, which Shell reports. Output goes
    // through write, not print, so no line end disturbs the comparison.
    const char *unpack =
        "import sys,zlib; d=open(sys.argv[1],\"rb\").read(); "
        "assert d[:8]==b\"QVPK\\0\\0\\0\\0\"; sys.stdout.write(str(len(d))+\" "
        "\"+zlib.decompress(d[8:]).hex())";
    // Writes the same header followed by a stream from Python's zlib at level 9, so that
    // DecompressFile is also tested on data CompressFile did not produce.
    const char *pack =
        "import sys,zlib; open(sys.argv[2],\"wb\").write(b\"QVPK\\0\\0\\0\\0\"+"
        "zlib.compress(open(sys.argv[1],\"rb\").read(),9))";
    for (size_t size : {size_t{0}, size_t{5}, size_t{70000}}) {
        std::string plain = dir / "plain", packed = dir / "packed", back = dir / "back";
        // Sample bytes followed by an equally long run of one letter, so the input has a part that
        // packs well. Size 70000 gives 140000 bytes.
        std::string bytes = test::SampleBytes(size, 7) + std::string(size, 'a');
        WriteFile(plain, bytes);
        value length = One("CompressFile", {plain, packed});
        std::string out = Python(unpack, packed);
        std::string hex;
        // The bytes are taken as unsigned char: with a signed char, values above 0x7F would shift
        // to a negative index into digits.
        for (unsigned char c : bytes) {
            static const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        EXPECT_EQ(out, std::to_string(ReadFile(packed).size()) + " " + hex);
        EXPECT_EQ(length, value(static_cast<double>(ReadFile(packed).size())));
        Python(pack, plain + " " + packed);
        EXPECT_EQ(One("DecompressFile", {packed, back}), value(static_cast<double>(bytes.size())));
        EXPECT_EQ(ReadFile(back), bytes);
    }
    // The length 8 is given because the literal contains zero bytes, at the first of which the
    // string would otherwise end. The header has the right length but other letters, so the file
    // is refused for its format.
    WriteFile(dir / "other", std::string("PLPK\0\0\0\0", 8) + "xxxx");
    EXPECT_EQ(Call("DecompressFile", {dir / "other", dir / "out"}), ERR_PAKFORMAT);
    // Here the header is right and the zlib data stops after three bytes, so the error has to come
    // from unpacking and not from the header check.
    WriteFile(dir / "cut", std::string("QVPK\0\0\0\0", 8) + "\x78\x9c\x01");
    EXPECT_EQ(Call("DecompressFile", {dir / "cut", dir / "out"}), ERR_ZLIBDATA);
}

TEST_F(DosExtraTest, VirtualFilesNameRangesOfTheirHosts) {
    std::string host = dir / "host", bytes = test::SampleBytes(100, 3);
    WriteFile(host, bytes);
    char chunk[1024];
    // The chunk covers 50 bytes of the host from offset 5. A virtual file defined on it counts its
    // offset from the chunk's start: offset 10 in the chunk is 5 + 10 = 15 in the host.
    ASSERT_TRUE(MakeChunkFileName("a.bin", chunk, sizeof chunk, 5, 50, 0, host.c_str()));
    value name = One("DefineVirtualFile", {chunk, 10, 20, "v.txt"});
    ASSERT_EQ(name.type, VT_STRING);
    int64_t offset = -1, size = -1;
    ASSERT_TRUE(
        ParseChunkFileName(name.text.c_str(), &offset, &size, nullptr, 0, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(offset, 15);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(Contents(name), value(bytes.substr(15, 20)));
    // A range that ends exactly at the end of the host, 90 + 10 = 100, is still allowed.
    EXPECT_EQ(Contents(One("DefineVirtualFile", {host, 90, 10, "t.bin"})), value(bytes.substr(90)));
    std::string crc =
        Python("import sys,zlib; print(zlib.crc32(open(sys.argv[1],\"rb\").read()[15:35]))", host);
    EXPECT_EQ(One("CRC32", {name}), value(std::stod(crc)));
    struct badcase {
        value file;
        int offset, size;
    };
    // The refused ranges: 40 + 20 and 0 + 51 pass the chunk's 50 bytes, although the host has 100;
    // 0x7fffffff + 1 would overflow a 32-bit sum; then negative offsets, a negative and a zero
    // size, and an empty host name.
    const badcase bad[] = {
        {chunk, 40, 20}, {chunk, 0, 51}, {chunk, 0x7fffffff, 1}, {chunk, -1, 5},
        {host, -1, 5},   {host, 0, -5},  {host, 0, 0},           {"", 0, 5},
    };
    for (const badcase &c : bad)
        EXPECT_EQ(Call("DefineVirtualFile", {c.file, c.offset, c.size, "x"}), ERR_WRONGUSAGE)
            << c.offset << " " << c.size;
    // A '?' ends the name inside a virtual file name: such a name cannot be used.
    EXPECT_EQ(Call("DefineVirtualFile", {host, 0, 5, "q?x.txt"}), ERR_WRONGUSAGE);
}

TEST_F(DosExtraTest, VirtualStringFilesLiveUntilUndefined) {
    for (int copy : {0, 1}) {
        // The zero byte in the middle shows that the data is kept by its length of 5 and does not
        // end at the first zero.
        const std::string data("ab\0cd", 5);
        value name = One("DefineVirtualFileFromString", {data, "s.txt", copy});
        ASSERT_EQ(name.type, VT_STRING);
        EXPECT_EQ(Contents(name), value(data));
        value empty = One("DefineVirtualFileFromString", {"", "e.txt", copy});
        EXPECT_EQ(Contents(empty), value(""));
        EXPECT_EQ(Call("UndefineVirtualStringFile", {name}), 0);
        EXPECT_EQ(Call("FileToString", {name}), ERR_READFILE);
        EXPECT_EQ(Call("UndefineVirtualStringFile", {name}), ERR_WRONGUSAGE);
        EXPECT_EQ(Contents(empty), value(""));  // the other file is untouched
    }
    // Only a copy takes writes, and grows for them.
    for (int copy : {0, 1}) {
        value name = One("DefineVirtualFileFromString", {"abc", "w.txt", copy});
        int code = Call("OpenFile", {1, name, MODE_WRITE});
        // The write is tried only if the file could be opened; the check after the block then pins
        // down that opening succeeds exactly for the copy. Its three bytes must grow to 70000,
        // while the other file still reads "abc".
        if (code == 0) {
            EXPECT_EQ(Call("WriteBytes", {1, std::string(70000, 'z')}), 0);
            EXPECT_EQ(Call("CloseFile", {1}), 0);
        }
        EXPECT_EQ(code == 0, copy == 1);
        EXPECT_EQ(Contents(name), value(copy ? std::string(70000, 'z') : std::string("abc")));
    }
    EXPECT_EQ(Call("DefineVirtualFileFromString", {"x", ""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("DefineVirtualFileFromString", {"HELLO", "q?x.txt"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("UndefineVirtualStringFile", {dir / "host"}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("UndefineVirtualStringFile", {":::chunkS99:0*x?unused"}), ERR_WRONGUSAGE);
}

// A file open on a virtual string file reads its bytes: undefining the file is refused until it is closed.
TEST_F(DosExtraTest, AVirtualStringFileStaysWhileAFileIsOpenOnIt) {
    for (int copy : {0, 1}) {
        value name = One("DefineVirtualFileFromString", {"line one\nline two\n", "o.txt", copy});
        ASSERT_EQ(Call("OpenFile", {1, name, MODE_READ}), 0);
        EXPECT_EQ(One("ReadLine", {1}), value("line one"));
        EXPECT_EQ(Call("UndefineVirtualStringFile", {name}), ERR_LOCKEDOBJ);
        // Reading on from the second line shows that the refused call disturbed neither the data
        // nor the file position.
        EXPECT_EQ(One("ReadLine", {1}), value("line two"));
        EXPECT_EQ(Call("CloseFile", {1}), 0);
        EXPECT_EQ(Call("UndefineVirtualStringFile", {name}), 0);
        EXPECT_EQ(Call("OpenFile", {1, name, MODE_READ}), ERR_READFILE);
    }
}

// Goldens: XOR while the patch lasts, then complements; patch bytes past the source are ignored.
TEST_F(DosExtraTest, PatchesXorThenComplement) {
    struct patchcase {
        std::string source, patch, expected;
    };
    // Worked through: 'A' 0x41 ^ 0x01, 'B' 0x42 ^ 0x02 and 'C' 0x43 ^ 0x03 all give 0x40. In
    // "ABCD" the two 0x20 bytes turn "AB" into "ab", then the patch is used up and 0x43 and 0x44
    // become their complements 0xBC and 0xBB.
    const patchcase cases[] = {
        {"", "abc", ""},
        {std::string("\x00\xff\x0f", 3), "", std::string("\xff\x00\xf0", 3)},
        {"ABC", std::string("\x01\x02\x03", 3), std::string("\x40\x40\x40", 3)},
        {"ABCD", std::string("\x20\x20", 2), std::string("ab\xbc\xbb", 4)},
        {"AB", std::string("\x20\x20\x20\x20", 4), "ab"},
    };
    for (const patchcase &c : cases) {
        WriteFile(dir / "s", c.source);
        WriteFile(dir / "p", c.patch);
        ASSERT_EQ(Call("OpenFile", {1, dir / "s"}), 0);
        ASSERT_EQ(Call("OpenFile", {2, dir / "p"}), 0);
        ASSERT_EQ(Call("OpenFile", {3, dir / "d", MODE_WRITE}), 0);
        EXPECT_EQ(Call("ApplyPatch", {1, 2, 3}), 0);
        for (int id : {1, 2, 3})
            ASSERT_EQ(Call("CloseFile", {id}), 0);
        EXPECT_EQ(ReadFile(dir / "d"), c.expected);
    }
    // The three ids were closed at the end of the last case, so they no longer name open files.
    EXPECT_EQ(Call("ApplyPatch", {1, 2, 3}), ERR_FINDFILE);
}

// Kept outside the fixture because a native callback receives just the vm. Each test must reset
// these before it starts a patch.
std::vector<int> Reported;
int StopAtPercent = -1;

// The callback gets one table at stack index 1 and notes its "progress" field. A non-zero return
// value ends the call with that error; StopAtPercent at -1 matches no reported percentage, so the
// patch runs to its end.
int RecordProgress(vmstateinfo *vm) {
    PushString(vm, "progress");
    GetTableValue(vm, 1);
    Reported.push_back(static_cast<int>(GetNumberValue(vm, -1)));
    return Reported.back() == StopAtPercent ? ERR_USERABORT : 0;
}

int Pumps = 0;
int PumpStopsAt = -1;
int PumpCode = 0;
int64_t FakeNow = 0;
int64_t StepClock = 0;

// The code is stored at each call, but the command is told to stop only at call number
// PumpStopsAt, counted from 1. A code that comes with a zero return therefore must not end the
// patch.
int CountPump(vmstateinfo *, int flags, int *code) {
    EXPECT_EQ(flags, 2);
    *code = PumpCode;
    return ++Pumps == PumpStopsAt;
}
// Time moves by StepClock with each reading, so the tests need no real waiting: a step of 0 leaves
// the byte count as the sole trigger.
int64_t FakeClock() {
    return FakeNow += StepClock;
}

class PatchPumpTest : public DosExtraTest {
  protected:
    // The pump and clock are set outside the fixture's objects and would stay in force for later
    // tests, so they are taken out before the base class cleans up.
    void TearDown() override {
        SetPatchEventPump(nullptr, nullptr);
        DosExtraTest::TearDown();
    }
    // ApplyPatch of a size-byte source with an empty patch into "d", with the recorder when callback.
    int Patch(size_t size, bool callback) {
        WriteFile(dir / "s", std::string(size, 'x'));
        WriteFile(dir / "p", "");
        EXPECT_EQ(Call("OpenFile", {1, dir / "s"}), 0);
        EXPECT_EQ(Call("OpenFile", {2, dir / "p"}), 0);
        EXPECT_EQ(Call("OpenFile", {3, dir / "d", MODE_WRITE}), 0);
        SetStackTop(vm, 0);
        PushString(vm, "applypatch");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        for (int id : {1, 2, 3})
            PushNumber(vm, id);
        int n = 3;
        if (callback) {
            PushNativeClosure(vm, RecordProgress, 0);
            n++;
        }
        // The result is saved before the files are closed, which happens after a failure too: the
        // next Patch needs the ids 1 to 3 again, and the callers look at the size of "d".
        int code = CallProtected(vm, n, 0, 0);
        SetStackTop(vm, 0);
        for (int id : {1, 2, 3})
            EXPECT_EQ(Call("CloseFile", {id}), 0);
        return code;
    }
};

TEST_F(PatchPumpTest, ProgressIsReportedOncePerWholePercent) {
    Reported.clear();
    StopAtPercent = -1;
    EXPECT_EQ(Patch(3, true), 0);
    // Percentages are rounded down: one byte of three is 33, two are 66. With 1000 bytes each
    // percent is ten bytes, which gives the hundred reports from 1 to 100 below, and a stop at 50
    // leaves 500 bytes written.
    EXPECT_EQ(Reported, (std::vector<int>{33, 66, 100}));
    Reported.clear();
    EXPECT_EQ(Patch(1000, true), 0);
    ASSERT_EQ(Reported.size(), 100u);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(Reported[i], i + 1);
    Reported.clear();
    StopAtPercent = 50;  // the callback's error ends the command, the destination half written
    EXPECT_EQ(Patch(1000, true), ERR_USERABORT);
    EXPECT_EQ(Reported.back(), 50);
    EXPECT_EQ(ReadFile(dir / "d").size(), 500u);
}

// The pump runs every 64 KiB or every 10 ms, and after the last byte; it can stop the command.
TEST_F(PatchPumpTest, EventsArePumpedByBytesOrTime) {
    SetPatchEventPump(CountPump, FakeClock);
    struct pumpcase {
        int64_t step;
        int stopat, code, pumps, result;
        size_t written;
    };
    // For 200000 bytes: 64 KiB is reached three times (196608), and the end makes four pumps. With
    // 10000 per clock reading, 195 full steps of 1024 bytes and the last 320 bytes make 196. A
    // stop with code 0 ends the command without an error, though just 65536 bytes are written; in
    // the last row the first pump's code is ignored and the second one ends the command at 131072.
    const pumpcase cases[] = {
        {0, -1, 0, 4, 0, 200000},        // 64 KiB steps and the end
        {10000, -1, 0, 196, 0, 200000},  // every 1024 bytes the clock says 10 ms passed
        {0, 1, 0, 1, 0, 65536},          // a quit stops after the first pump
        {0, 2, ERR_USERABORT, 2, ERR_USERABORT, 131072},
    };
    for (const pumpcase &c : cases) {
        Pumps = 0;
        StepClock = c.step;
        PumpStopsAt = c.stopat;
        PumpCode = c.code;
        EXPECT_EQ(Patch(200000, false), c.result);
        EXPECT_EQ(Pumps, c.pumps);
        EXPECT_EQ(ReadFile(dir / "d").size(), c.written);
    }
}

// The progress callback's second call: a step whose error ends the callback, as a failing command's does.
std::function<int()> SecondCall;
int Calls = 0;

// The first call passes so that the step runs while the patch is under way. Call hands back an
// error as a number, so it is raised again here to make the callback itself fail.
int RunOnSecondCall(vmstateinfo *vm) {
    if (++Calls != 2) return 0;
    if (int code = SecondCall()) RaiseErrorAlways(vm, code);
    return 0;
}

// A callback cannot close one of the three files ApplyPatch works on, nor put another file under its id: the
// step is refused, the command ends with that error, and the files stay open and usable.
TEST_F(DosExtraTest, ThePatchCallbackCannotCloseItsFiles) {
    WriteFile(dir / "s", std::string(3000, 'x'));
    // A blank is 0x20, and 'x' ^ 0x20 is 'X'. The patch is shorter than the source but reaches far
    // beyond the point where the steps stop the command.
    WriteFile(dir / "p", std::string(1500, ' '));
    WriteFile(dir / "other", "other");
    const std::string s = dir / "s", p = dir / "p", d = dir / "d", other = dir / "other";
    const std::function<int()> steps[] = {
        [&] { return Call("CloseFile", {1}); },       [&] { return Call("CloseFile", {2}); },
        [&] { return Call("CloseFile", {3}); },       [&] { return Call("OpenFile", {1, other}); },
        [&] { return Call("OpenFile", {3, other}); },
    };
    // ApplyPatch(1, 2, 3, callback): its result.
    auto patch = [&] {
        // The counter starts anew for each patch, since the step runs at exactly the second call.
        Calls = 0;
        int code = CallCommand(
            "ApplyPatch",
            [&] {
                for (int id : {1, 2, 3})
                    PushNumber(vm, id);
                PushNativeClosure(vm, RunOnSecondCall, 0);
                return 4;
            },
            0);
        SetStackTop(vm, 0);
        return code;
    };
    for (const std::function<int()> &step : steps) {
        ASSERT_EQ(Call("OpenFile", {1, s}), 0);
        ASSERT_EQ(Call("OpenFile", {2, p}), 0);
        ASSERT_EQ(Call("OpenFile", {3, d, MODE_WRITE}), 0);
        SecondCall = step;
        EXPECT_EQ(patch(), ERR_LOCKEDOBJ);
        // No further call may follow the failed one. The hold count must be back at 0 as well: a
        // hold left behind would keep the files from being closed below.
        EXPECT_EQ(Calls, 2);
        EXPECT_EQ(CountObjectHolds(), 0);
        // Still open, each where the patch left it.
        EXPECT_EQ(One("FilePos", {1}), value(60));
        EXPECT_EQ(One("FilePos", {2}), value(60));
        // The mark lands directly behind the 60 patched bytes, which shows that the destination
        // kept its position and still takes writes.
        ASSERT_EQ(Call("WriteBytes", {3, "!"}), 0);
        for (int id : {1, 2, 3})
            ASSERT_EQ(Call("CloseFile", {id}), 0);
        EXPECT_EQ(ReadFile(dir / "d"), std::string(60, 'X') + "!");
    }
    // The callback may close a file the patch does not use.
    ASSERT_EQ(Call("OpenFile", {1, s}), 0);
    ASSERT_EQ(Call("OpenFile", {2, p}), 0);
    ASSERT_EQ(Call("OpenFile", {3, d, MODE_WRITE}), 0);
    ASSERT_EQ(Call("OpenFile", {4, other}), 0);
    SecondCall = [&] { return Call("CloseFile", {4}); };
    EXPECT_EQ(patch(), 0);
    // The id is no longer known, so the close inside the callback really took effect while the
    // patch went on to all 3000 bytes.
    EXPECT_EQ(Call("CloseFile", {4}), ERR_FINDFILE);
    for (int id : {1, 2, 3})
        ASSERT_EQ(Call("CloseFile", {id}), 0);
    EXPECT_EQ(ReadFile(dir / "d").size(), 3000u);
}

}  // namespace
}  // namespace qv
