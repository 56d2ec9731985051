// Serialised tables and functions: the exact bytes of the binary form, round trips read back by us and by
// an independent reader, the Base64 text checked with base64(1), and malformed files.
#include "system/dos/serialise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/dump.h"
#include "system/dos/dossupport.h"
#include "system/streams/stream.h"
#include "tests/support/calltest.h"
#include "tests/support/loadasm.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::WriteFile;

// Checks the serialised form of tables and functions from both sides: the writers' output against
// bytes and text built by hand, and the readers' answers to good and damaged files. The byte
// helpers build expected content without using the code under test. The fixture pushes sample
// values on the VM stack, passes them through one file at path, and turns tables into a sorted
// canonical text that can be compared with the original and with the output of a separate Python
// reader. Many checks also count the stack, since a failed read or write must leave it as it was.
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string NumberBytes(double d) {
    // Copying the bits and shifting the highest byte out first gives the same order on every host:
    // 1.0 becomes 3F F0 and six zero bytes.
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::string out;
    for (int i = 7; i >= 0; i--)
        out += static_cast<char>(bits >> (8 * i));
    return out;
}

// Highest byte first, so 300 becomes 00 00 01 2C.
std::string Be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// Each write or read goes through the same file, which replaces what the step before left there.
class SerialTest : public calltest::CallTest {
  protected:
    void TearDown() override {
        // The flag is global and some tests set it, so it must not reach the next test.
        UseCarriageReturnFlag = 0;
        CallTest::TearDown();
    }

    // Pushes a function that returns 42.
    void PushFunction() {
        std::string message;
        // A failed ASSERT leaves only this helper, and the test goes on without the function on
        // its stack.
        ASSERT_EQ(LoadAsm(vm, "LOADCONST 0 #42\nRETURN 0 2 0\n", &message), 0) << message;
    }

    // Pushes a closure with an upvalue: it dumps, but no loader takes a main function with upvalues back.
    void PushClosureWithUpvalue() {
        std::string message;
        ASSERT_EQ(LoadAsm(vm,
                          "LOADCONST 0 #1\nCLOSURE 1 inner\nRETURN 1 2 0\n"
                          ".function inner\n.upval x reg 0\nGETUPVALUE 0 0 0\nRETURN 0 2 0\n.end\n",
                          &message),
                  0)
            << message;
        // Calling the loaded main function returns the inner one, which holds register 0 of its
        // maker as its upvalue. That closure replaces the main function on the stack.
        ASSERT_EQ(CallProtected(vm, 0, 1, 0), 0);
    }

    // Pushes a table of every kind of item: number and string keys (one of the longest length allowed),
    // strings with zero bytes and long ones, nested tables, a function; a boolean (left out) and a light
    // userdata (stored as 0).
    void PushSampleTable() {
        PushNewTable(vm);
        // With key and value pushed, the table lies at -3, and the set takes both off again, so
        // the table is back on top for the next item.
        auto set = [&](auto pushkey, auto pushvalue) {
            pushkey();
            pushvalue();
            SetTableValueRaw(vm, -3);
        };
        // The returned lambdas run after num and str have returned, so they hold their arguments
        // by value.
        auto num = [&](double d) { return [=, this] { PushNumber(vm, d); }; };
        // The length is passed along because a string may hold zero bytes, as "a\0b" does.
        auto str = [&](std::string s) { return [=, this] { PushByteString(vm, s.data(), s.size()); }; };
        set(num(0), str("zero"));
        set(num(1), num(-2.5));
        set(num(-7.25), num(1e300));
        set(str("name"), str(std::string("a\0b", 3)));
        set(str(std::string(SERIAL_MAXKEY, 'k')), str(std::string(1000, 'v')));
        set(str(""), str(""));
        set(str("nested"), [&] {
            Push(calltest::value::Table({{"x", 1}, {"inner", calltest::value::Table({{2, "deep"}})}}));
        });
        set(str("function"), [&] { PushFunction(); });
        set(str("flag"), [&] { PushBoolean(vm, 1); });
        set(str("pointer"), [&] { PushLightUserData(vm, this); });
    }

    // The canonical form the independent reader prints, of the table at index as it should read back.
    std::string Canonical(int index) {
        // The pushes below would shift a negative index, and the recursive call passes -1.
        index = AbsoluteIndex(vm, index);
        std::vector<std::string> pairs;
        PushNil(vm);
        while (GetNextTableEntry(vm, index)) {
            int type = GetValueType(vm, -1);
            std::string value;
            // The eight bytes in hex compare numbers exactly, without rounding to decimal digits.
            if (type == VT_NUMBER) value = "n:" + Hex(NumberBytes(GetNumberValue(vm, -1)));
            if (type == VT_STRING)
                value = "s:" + Hex(std::string(GetStringValue(vm, -1), GetStringLength(vm, -1)));
            // Written as the number 0, because that is what a light userdata becomes when it is
            // read back.
            if (type == VT_LIGHTUSERDATA) value = "n:" + Hex(NumberBytes(0));
            if (type == VT_TABLE) value = Canonical(-1);
            if (type == VT_FUNCTION) {
                // A function is represented by the size of its dump, so two functions of equal
                // size look alike here; the tests call the function to check the rest.
                size_t size = 0;
                DumpFunction(
                    vm, -1,
                    [](vmstateinfo *, const void *, size_t n, void *d) {
                        *static_cast<size_t *>(d) += n;
                        return 0;
                    },
                    &size);
                value = "f:" + std::to_string(size);
            }
            // Takes off the value and keeps the key, from which the next step of the walk
            // continues.
            SetStackTop(vm, -2);
            // Only a type without a case above, such as the boolean, leaves this empty; an empty
            // string still gives "s:".
            if (value.empty()) continue;
            std::string key = GetValueType(vm, -1) == VT_NUMBER
                                  ? "n:" + Hex(NumberBytes(GetNumberValue(vm, -1)))
                                  : "s:" + Hex(std::string(GetStringValue(vm, -1), GetStringLength(vm, -1)));
            pairs.push_back(key + "=" + value + ";");
        }
        // A table read back may be walked in another order than the original, so the pairs are
        // sorted before they are joined.
        std::sort(pairs.begin(), pairs.end());
        std::string out = "{";
        for (const std::string &p : pairs)
            out += p;
        return out + "}";
    }

    // Writes the table on top into a file: the writer's code; the bytes in *bytes.
    int WriteTable(int text, int nolinebreaks, std::string *bytes) {
        streaminfo *s = OpenFileStream(path.c_str(), STREAM_WRITE, nullptr);
        EXPECT_NE(s, nullptr);
        int code = WriteTableFile(vm, s, -1, text, nolinebreaks);
        // Closed before the file is read, so that buffered bytes are in it.
        CloseFileStream(s);
        *bytes = ReadFile(path);
        return code;
    }

    // Reads the file holding bytes with reader: its code, with the stack as it was checked.
    int ReadBytes(const std::string &bytes, int (*reader)(vmstateinfo *, streaminfo *)) {
        WriteFile(path, bytes);
        streaminfo *s = OpenFileStream(path.c_str(), STREAM_READ, nullptr);
        EXPECT_NE(s, nullptr);
        int top = GetStackTop(vm);
        int code = reader(vm, s);
        CloseFileStream(s);
        // A reader pushes exactly one value on success and nothing on failure, also when it stops
        // deep inside nested tables.
        EXPECT_EQ(GetStackTop(vm), code == 0 ? top + 1 : top);
        return code;
    }

    test::TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stand before path.
    std::string path = dir / "data";
};

TEST_F(SerialTest, BinaryFormHasTheExactItemBytes) {
    Push(calltest::value::Table({{1, "a"}}));
    std::string bytes;
    ASSERT_EQ(WriteTable(0, 0, &bytes), 0);
    // The magic is followed by tag 2 with the key 1.0, tag 3 with the length 1 and the letter, and
    // a zero as end tag: 4 + 9 + 5 + 1 + 1 = 20 bytes. The length is given because of the zeros
    // inside, and the literal is split since "\x01a" would be read as one hex escape.
    EXPECT_EQ(Hex(bytes), Hex(std::string("QVT0\x02\x3F\xF0\0\0\0\0\0\0\x03\0\0\0\x01"
                                          "a\0",
                                          20)));
}

TEST_F(SerialTest, EveryFormReadsBackEqualAndTheIndependentReaderAgrees) {
    struct form {
        int text, nolinebreaks, crlf;
    } forms[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}};
    for (const form &f : forms) {
        SCOPED_TRACE(testing::Message()
                     << "text " << f.text << " nolinebreaks " << f.nolinebreaks << " crlf " << f.crlf);
        UseCarriageReturnFlag = f.crlf;
        SetStackTop(vm, 0);
        PushSampleTable();
        // Taken before the write, so it describes the table as it was built.
        std::string expected = Canonical(-1);
        std::string bytes;
        ASSERT_EQ(WriteTable(f.text, f.nolinebreaks, &bytes), 0);
        ASSERT_EQ(ReadBytes(bytes, ReadTableFile), 0);
        EXPECT_EQ(Canonical(-1), expected);
        int status;
        // The script prints the same canonical text with a line end, so an error shared by our
        // writer and reader would still show up.
        std::string oracle = RunCommand("/usr/bin/python3 " QV_DOSTEST_DIR "/qvtread.py " + path, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(oracle, expected + "\n");
        // The function inside still runs.
        PushString(vm, "function");
        GetTableValueRaw(vm, -2);
        ASSERT_EQ(CallProtected(vm, 0, 1, 0), 0);
        EXPECT_EQ(GetNumberValue(vm, -1), 42);
    }
}

TEST_F(SerialTest, TextFormIsBase64OfTheBinaryFormIn72ColumnLines) {
    PushSampleTable();
    std::string binary, text, crlf;
    ASSERT_EQ(WriteTable(0, 0, &binary), 0);
    ASSERT_EQ(WriteTable(1, 0, &text), 0);
    UseCarriageReturnFlag = 1;
    ASSERT_EQ(WriteTable(1, 0, &crlf), 0);
    for (const std::string *file : {&text, &crlf}) {
        const std::string eol = file == &crlf ? "\r\n" : "\n";
        ASSERT_EQ(file->substr(0, 4), "QVT1");
        // The magic and eight hex digits make a header of 12 characters. The digits count the body
        // with its line ends included.
        std::string body = file->substr(12);
        EXPECT_EQ(std::stoul(file->substr(4, 8), nullptr, 16), body.size());
        EXPECT_NE(body.substr(body.size() - eol.size()), eol) << "no line end after the last line";
        size_t at = 0, lines = 0;
        // Steps from one line end to the next; each line before the last must be full, and the
        // rest after the loop may be shorter.
        for (size_t next; (next = body.find(eol, at)) != std::string::npos; at = next + eol.size(), lines++)
            EXPECT_EQ(next - at, SERIAL_LINE);
        EXPECT_LE(body.size() - at, SERIAL_LINE);
        EXPECT_GT(lines, 10u);
        WriteFile(dir / "body", body);
        int status;
        // base64 skips line feeds by itself but takes a carriage return as a bad character, so the
        // CR LF file needs -i.
        std::string decoded =
            RunCommand(std::string("base64 ") + (file == &crlf ? "-di " : "-d ") + dir / "body", &status);
        EXPECT_EQ(status, 0);
        // Compared as a truth value, which keeps binary data out of the failure message.
        EXPECT_EQ(decoded == binary, true);
    }
}

TEST_F(SerialTest, Base64LinesBreakOnlyAfter72Characters) {
    std::string out;
    // 54 bytes are 18 groups of three, which is exactly one full line, and no break follows it.
    EXPECT_EQ(AppendBase64Lines(&out, std::string(54, 'x').data(), 54, 0, 0), 72u);  // 72 characters
    EXPECT_EQ(out.find('\n'), std::string::npos);
    out.clear();
    // One byte more starts a 19th group: 76 characters and the two of the line end give 78, with
    // the break after the first 72.
    EXPECT_EQ(AppendBase64Lines(&out, std::string(55, 'x').data(), 55, 0, 1), 78u);  // 76 and CR LF
    EXPECT_EQ(out.find("\r\n"), 72u);
    out.clear();
    AppendBase64Lines(&out, std::string(300, 'x').data(), 300, 1, 0);
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST_F(SerialTest, MalformedFilesGiveTheirCodes) {
    // A number item, tag 2 and the value 1.0, which serves below as a key or as a value.
    const std::string one = "\x02" + NumberBytes(1);
    // Each round adds the key 1 and tag 4, which opens another table, so the file nests 1000 deep
    // and closes none of them.
    std::string deep = "QVT0";
    for (int i = 0; i < 1000; i++)
        deep += one + "\x04";
    // The rows go from the magic to the tags, the lengths and the Base64 text. A length of
    // FFFFFFFF with a byte or a few behind it has to end as a short read, not as an attempt to
    // hold 4 GB. The text in the last row decodes to bytes beginning with "QVT1", and a text form
    // may hold only the binary form.
    struct row {
        const char *what;
        std::string bytes;
        int code;
    } rows[] = {
        {"function file", "QVF0" + Be32(4) + "abcd", ERR_READTABLE},
        {"other magic", "ABCD", ERR_READTABLE},
        {"short magic", "QV", ERR_READ},
        {"unknown key tag", "QVT0\x09", ERR_FILEFORMAT},
        {"unknown value tag", "QVT0" + one + "\x07", ERR_FILEFORMAT},
        {"NaN key", "QVT0\x02" + NumberBytes(NAN) + one + std::string(1, '\0'), ERR_FILEFORMAT},
        {"no end tag", "QVT0" + one + one, ERR_READ},
        {"cut string", "QVT0" + one + "\x03" + Be32(5) + "ab", ERR_READ},
        {"string of 4 GB", "QVT0" + one + "\x03" + Be32(0xFFFFFFFF) + "x", ERR_READ},
        {"chunk of 4 GB", "QVT0" + one + "\x05" + Be32(0xFFFFFFFF) + "x", ERR_READ},
        {"key over 256 bytes", "QVT0\x03" + Be32(257) + std::string(257, 'k') + one + std::string(1, '\0'),
         ERR_WRONGUSAGE},
        {"nested too deep", deep, ERR_STACK},
        {"bad text count", "QVT1zzzzzzzz", ERR_READTABLE},
        {"text of 4 GB", "QVT1ffffffffQUJD", ERR_READ},
        {"text cut inside a group", "QVT100000003QVR", ERR_BADBASE64},
        {"text of a text form", "QVT10000000cUVZUMUFBQUE=", ERR_READTABLE},
    };
    for (const row &r : rows)
        EXPECT_EQ(ReadBytes(r.bytes, ReadTableFile), r.code) << r.what;
    // The length fits but the three bytes are no compiled function. The code comes from the
    // loader, so the test asks only for a failure.
    EXPECT_NE(ReadBytes("QVT0" + one + "\x05" + Be32(3) + "abc" + std::string(1, '\0'), ReadTableFile), 0)
        << "a chunk that is no chunk";
}

TEST_F(SerialTest, LongStringKeysAreWrittenAndRefusedWhenRead) {
    const std::string key(300, 'k');
    Push(calltest::value::Table({{key, 1}}));
    std::string bytes;
    // The table writer puts no limit on the length of a key, unlike SavePrefs, and the reader
    // refuses the result in both forms.
    ASSERT_EQ(WriteTable(0, 0, &bytes), 0);
    EXPECT_EQ(Hex(bytes), Hex("QVT0\x03" + Be32(300) + key + "\x02" + NumberBytes(1) + std::string(1, '\0')));
    EXPECT_EQ(ReadBytes(bytes, ReadTableFile), ERR_WRONGUSAGE);
    ASSERT_EQ(WriteTable(1, 0, &bytes), 0);
    EXPECT_EQ(ReadBytes(bytes, ReadTableFile), ERR_WRONGUSAGE);
}

// Stands in for a native function, which has no bytecode that could be written.
int NoCommand(vmstateinfo *) {
    return 0;
}

// A table with an item that cannot be written is refused before anything goes out: the stream keeps what
// it held, however many items came before the bad one.
TEST_F(SerialTest, RefusedTablesLeaveTheStreamAsItWas) {
    // Fifty good items come first, so a writer that sent items out as it met them would have
    // written some before it reached the bad one.
    auto pushtable = [&](auto pushbad) {
        SetStackTop(vm, 0);
        PushNewTable(vm);
        for (int i = 0; i < 50; i++) {
            PushNumber(vm, i);
            PushString(vm, "item");
            SetTableValueRaw(vm, -3);
        }
        pushbad();
    };
    // The value is a plain number, so only the key can cause the refusal. The inner lambda copies
    // pushkey because it runs after badkey has returned.
    auto badkey = [&](auto pushkey) {
        return [=, this] {
            pushkey();
            PushNumber(vm, 1);
            SetTableValueRaw(vm, -3);
        };
    };
    auto badvalue = [&](auto pushvalue) {
        return [=, this] {
            PushString(vm, "bad");
            pushvalue();
            SetTableValueRaw(vm, -3);
        };
    };
    auto closure = [&] { PushClosureWithUpvalue(); };
    auto native = [&] { PushNativeClosure(vm, NoCommand, 0); };
    // The lambdas all have different types, which std::function brings into one column. In the
    // last row the table lies at -2, below the key "bad", so it is stored in itself and the writer
    // descends until its depth limit ends it.
    struct row {
        const char *what;
        std::function<void()> pushbad;
        int code;
    } rows[] = {
        {"table key", badkey([&] { PushNewTable(vm); }), ERR_WRONGUSAGE},
        {"boolean key", badkey([&] { PushBoolean(vm, 1); }), ERR_WRONGUSAGE},
        {"native function", badvalue(native), ERR_NOQVFUNC},
        {"closure with an upvalue", badvalue(closure), ERR_WRONGUSAGE},
        {"table that contains itself", badvalue([&] { PushStackValue(vm, -2); }), ERR_STACK},
    };
    for (const row &r : rows) {
        for (int text : {0, 1}) {
            SCOPED_TRACE(testing::Message() << r.what << ", text " << text);
            pushtable(r.pushbad);
            streaminfo *s = OpenFileStream(path.c_str(), STREAM_WRITE, nullptr);
            ASSERT_NE(s, nullptr);
            // With text on both sides of the refused write, a single stray byte in between would
            // show in the final comparison.
            ASSERT_EQ(WriteStreamBytes(s, "before", 6), 6);
            EXPECT_EQ(WriteTableFile(vm, s, -1, text, 0), r.code);
            // Only the table remains, although the writer may have stopped in the middle of a
            // walk.
            EXPECT_EQ(GetStackTop(vm), 1);
            ASSERT_EQ(WriteStreamBytes(s, "|after", 6), 6);
            CloseFileStream(s);
            EXPECT_EQ(ReadFile(path), "before|after");
        }
    }
}

TEST_F(SerialTest, FunctionFilesRoundTripInBothForms) {
    for (int text : {0, 1}) {
        SetStackTop(vm, 0);
        PushFunction();
        streaminfo *s = OpenFileStream(path.c_str(), STREAM_WRITE, nullptr);
        ASSERT_EQ(WriteFunctionFile(vm, s, -1, text, 0), 0);
        CloseFileStream(s);
        std::string bytes = ReadFile(path);
        EXPECT_EQ(bytes.substr(0, 4), text ? "QVF1" : "QVF0");
        if (text) {
            // The text count leaves out the 12 characters of the header.
            EXPECT_EQ(std::stoul(bytes.substr(4, 8), nullptr, 16), bytes.size() - 12);
        } else {
            // The binary form has four length bytes after the magic instead, so 8 bytes do not
            // count.
            EXPECT_EQ(bytes.substr(4, 4), Be32(static_cast<uint32_t>(bytes.size() - 8)));
        }
        SetStackTop(vm, 0);
        ASSERT_EQ(ReadBytes(bytes, ReadFunctionFile), 0);
        ASSERT_EQ(CallProtected(vm, 0, 1, 0), 0);
        EXPECT_EQ(GetNumberValue(vm, -1), 42);
        // The two kinds of file have different magics, and each reader refuses the other's file.
        EXPECT_EQ(ReadBytes(bytes, ReadTableFile), ERR_READTABLE);
    }
    EXPECT_EQ(ReadBytes("QVT0" + std::string(1, '\0'), ReadFunctionFile), ERR_READFUNC);
    // A closure with an upvalue dumps, but no loader takes a main function with upvalues back.
    SetStackTop(vm, 0);
    PushClosureWithUpvalue();
    streaminfo *closure = OpenFileStream(path.c_str(), STREAM_WRITE, nullptr);
    EXPECT_EQ(WriteFunctionFile(vm, closure, -1, 0, 0), ERR_WRONGUSAGE);
    CloseFileStream(closure);
    EXPECT_EQ(ReadFile(path), "") << "a refused function leaves no magic behind";
    PushNewTable(vm);
    PushNumber(vm, 1);
    // The stack holds closure, table and the key 1, so -3 is the closure, which becomes the item
    // the table writer has to refuse.
    PushStackValue(vm, -3);
    SetTableValueRaw(vm, -3);
    std::string bytes;
    EXPECT_EQ(WriteTable(0, 0, &bytes), ERR_WRONGUSAGE);
    // The closure and the table are still there, and nothing else.
    EXPECT_EQ(GetStackTop(vm), 2);
    // The length promises 100 bytes and five follow.
    EXPECT_EQ(ReadBytes("QVF0" + Be32(100) + "short", ReadFunctionFile), ERR_READ);
    PushNativeClosure(
        vm, [](vmstateinfo *) { return 0; }, 0);
    streaminfo *s = OpenFileStream(path.c_str(), STREAM_WRITE, nullptr);
    EXPECT_EQ(WriteFunctionFile(vm, s, -1, 1, 0), ERR_NOQVFUNC);
    CloseFileStream(s);
    // The text form leaves the file empty too when the function is refused.
    EXPECT_EQ(ReadFile(path), "");
}

}  // namespace
}  // namespace qv
