// String library: single characters and their codes, character and byte positions, validation and
// conversion between the encodings, and the character classes.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/object.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

// Answers questions about single characters of a text, builds texts from codes and converts
// between the two encodings. Commands that look at one character share a path: the arguments are
// read into a textinfo, the index is checked against its chars count, TextOffset turns the index
// into a byte offset and TextCharAt decodes there. The class commands all end in TestClass, which
// picks a predicate by the text's encoding. Each command pushes its results on the VM stack and
// returns how many there are, or an error code.
constexpr int UNICODE_LAST = 0x10FFFF;

// A code that has a UTF-8 form. Surrogates have one too: the text holds it, and ValidateStr says that text
// is not well-formed.
bool IsEncodableCode(double code) {
    // Taking a double lets ArrayToStr test a table value before it casts it to int: 1e12 is
    // refused here, and so is NaN, for which both comparisons are false.
    return code >= 1 && code <= UNICODE_LAST;
}

// Argument n as a character index inside t (0 .. chars - 1), read with the default def; -1 outside.
int GetIndexArg(vmstateinfo *vm, int n, int def, int count) {
    int index = GetOptionalIntegerArg(vm, n, def);
    // In an empty text count is 0, so even the default index 0 gives -1.
    return index >= 0 && index < count ? index : -1;
}

// ---- Character classes in ISO-8859-1 mode: 8-bit tables and the C library's classes ----
int IsCntrlByte(int c) {
    // For codes 128-255 the C library's answer depends on the current locale, here and in the
    // other classes that call it.
    return std::iscntrl(c);
}
int IsDigitByte(int c) {
    return c >= '0' && c <= '9';
}
int IsPrintLatin1(int c) {
    // The graph class leaves out the space, which is the difference between the two classes.
    return c == ' ' || IsGraphLatin1(c);
}
int IsPunctByte(int c) {
    return std::ispunct(c);
}
int IsSpaceByte(int c) {
    return std::isspace(c);
}
int IsXDigitByte(int c) {
    return std::isxdigit(c);
}

// One class as a pair of predicates with the same signature; swapping them in an initializer would
// still compile.
struct charclassinfo {
    int (*unicode)(int c);
    int (*latin1)(int c);  // called with 0-255 only
};

// Shared body of the Is... commands: the text, an optional index (default 0) and an optional
// encoding. An empty text is wrong usage, not "no".
int TestClass(vmstateinfo *vm, const charclassinfo &cls) {
    textinfo t = GetCommandText(vm, 1, 3);
    int index = GetIndexArg(vm, 2, 0, t.chars);
    if (index < 0) return ERR_WRONGUSAGE;
    size_t n;
    int c = TextCharAt(&t, TextOffset(&t, index), &n);
    // The predicates may return any nonzero value for yes, as std::isspace does; the comparison
    // makes it 1 or 0 for the script.
    PushNumber(vm, (t.utf8 ? cls.unicode(c) : cls.latin1(c)) != 0);
    return 1;
}

}  // namespace

int Chr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int utf8 = GetEncodingArg(vm, 2);
    int code = CheckIntegerArg(vm, 1);
    char bytes[5];
    size_t n;
    if (utf8) {
        if (!IsEncodableCode(code)) return ERR_WRONGUSAGE;
        n = static_cast<size_t>(EncodeUTF8Char(bytes, code));
    } else {
        if (code < 0 || code > 255) return ERR_WRONGUSAGE;
        bytes[0] = static_cast<char>(code);
        // Code 0 gives an empty string here, while ByteChr gives a string of one zero byte; in
        // UTF-8 mode code 0 was refused above.
        n = code == 0 ? 0 : 1;
    }
    PushByteString(vm, bytes, n);
    return 1;
}

int Asc(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 1, 3);
    // Tested before the index, because index 0 does not exist in an empty text and would end as
    // wrong usage.
    if (t.bytes == 0) {
        PushNumber(vm, 0);
        return 1;
    }
    int index = GetIndexArg(vm, 2, 0, t.chars);
    if (index < 0) return ERR_WRONGUSAGE;
    size_t n;
    PushNumber(vm, TextCharAt(&t, TextOffset(&t, index), &n));
    return 1;
}

int ByteAsc(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    // The length is clamped before it is narrowed to int, so a huge string cannot give a negative
    // count.
    int index = GetIndexArg(vm, 2, 0, bytes > STRING_MAXRESULT ? INT32_MAX : static_cast<int>(bytes));
    if (index < 0) return ERR_WRONGUSAGE;
    // Without the cast a byte such as 0xE9 could come out as -23 instead of 233 where char is
    // signed.
    PushNumber(vm, static_cast<unsigned char>(s[index]));
    return 1;
}

int ByteChr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int code = CheckIntegerArg(vm, 1);
    if (code < 0 || code > 255) return ERR_WRONGUSAGE;
    char byte = static_cast<char>(code);
    PushByteString(vm, &byte, 1);
    return 1;
}

int StrToArray(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 1, 2);
    // One slot more than the characters, for the closing 0: "abc" fills indexes 0 to 3. The test
    // keeps the + 1 from overflowing.
    PushNewSizedTable(vm, t.chars < INT32_MAX ? t.chars + 1 : t.chars, 0);
    int i = 0;
    // TextCharAt sets n in the body, before the loop step adds it, so the offset moves by whole
    // characters.
    for (size_t at = 0, n; at < t.bytes; at += n, i++) {
        PushNumber(vm, TextCharAt(&t, at, &n));
        SetTableIndexRaw(vm, -2, i);
    }
    PushNumber(vm, 0);
    SetTableIndexRaw(vm, -2, i);
    return 1;
}

int ArrayToStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    CheckTableArg(vm, 1);
    int utf8 = GetEncodingArg(vm, 2);
    strbufferinfo b;
    InitBuffer(vm, &b);
    for (int i = 0; i < INT32_MAX; i++) {
        // The value is popped before the builder is used again: its pieces must stay on top.
        GetTableIndexRaw(vm, 1, i);
        bool number = GetValueType(vm, -1) == VT_NUMBER;
        double code = number ? GetNumberValue(vm, -1) : 0;
        SetStackTop(vm, -2);
        // A missing entry is not a number, so a table without the closing 0 ends cleanly too.
        if (!number || code == 0) break;
        if (utf8 && !IsEncodableCode(code)) return ERR_WRONGUSAGE;
        // In UTF-8 mode the code is in range by now and loses its fraction: 65.9 gives 65. In the
        // other mode nothing is refused and only the low byte counts: 0x141 gives 0x41.
        AddBufferChar(&b, utf8 ? static_cast<int>(code) : static_cast<int>(Number32BitView(code) & 0xFF),
                      utf8);
    }
    FinishBuffer(&b);
    return 1;
}

int ByteOffset(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 2, 3);
    int index = CheckIntegerArg(vm, 2);
    if (index < 0 || index >= t.chars) return ERR_WRONGUSAGE;
    PushNumber(vm, static_cast<double>(TextOffset(&t, index)));
    return 1;
}

int CharOffset(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int utf8 = GetEncodingArg(vm, 3);
    textinfo t = GetRawTextArg(vm, 1, utf8);
    int offset = CheckIntegerArg(vm, 2);
    if (offset < 0 || static_cast<size_t>(offset) >= t.bytes) return ERR_WRONGUSAGE;
    // Bytes of the form 10xxxxxx continue a character, and TextIndex wants the start of one. In
    // "aéb" offset 2 lies inside the second character, moves back to 1 and gives index 1.
    if (utf8)
        while (offset > 0 && (static_cast<unsigned char>(t.s[offset]) & 0xC0) == 0x80)
            offset--;
    PushNumber(vm, TextIndex(&t, static_cast<size_t>(offset)));
    return 1;
}

int CharWidth(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 1, 3);
    int index = GetIndexArg(vm, 2, 0, t.chars);
    if (index < 0) return ERR_WRONGUSAGE;
    size_t n;
    TextCharAt(&t, TextOffset(&t, index), &n);
    PushNumber(vm, static_cast<double>(n));
    return 1;
}

// Reads the bytes with CheckStringArg because GetCommandText would raise an error for the
// malformed text that has to be reported. In ISO-8859-1 mode any bytes are valid, and the count
// stays -1.
int ValidateStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int utf8 = GetEncodingArg(vm, 2);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    int count = -1;
    int ok = utf8 ? ValidateUTF8(s, bytes, &count) : 1;
    PushNumber(vm, ok);
    PushNumber(vm, count);
    return 2;
}

int ConvertStr(vmstateinfo *vm) {
    CheckArgs(vm, 3, 3, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    int from = CheckIntegerArg(vm, 2);
    int to = CheckIntegerArg(vm, 3);
    // Comes before the known pairs are tested, so two equal numbers copy the text whatever they
    // are.
    if (from == to) {
        PushByteString(vm, s, bytes);
        return 1;
    }
    if (from == 0 && to == 1) {
        // Byte by byte, so that zero bytes inside the text are converted too.
        strbufferinfo b;
        InitBuffer(vm, &b);
        for (size_t i = 0; i < bytes; i++)
            AddBufferChar(&b, static_cast<unsigned char>(s[i]), 1);
        FinishBuffer(&b);
        return 1;
    }
    if (from == 1 && to == 0) {
        // The extra byte keeps the request above zero for an empty text. The block is freed on
        // every way out of this scope.
        scopedblockinfo out = {AllocateMemory(bytes + 1, 0)};
        if (out.block == nullptr) return ERR_MEM;
        size_t n = ConvertToLatin1BufN(s, static_cast<char *>(out.block), bytes);
        PushByteString(vm, static_cast<char *>(out.block), n);
        return 1;
    }
    return ERR_TEXTCONVERT;
}

// In this and the following commands the braces give the Unicode predicate first, then the 8-bit
// one.
int IsAlNum(vmstateinfo *vm) {
    return TestClass(vm, {IsAlnumUnicode, IsAlnumLatin1});
}
int IsAlpha(vmstateinfo *vm) {
    return TestClass(vm, {IsAlphaUnicode, IsAlphaLatin1});
}
int IsCntrl(vmstateinfo *vm) {
    return TestClass(vm, {IsCntrlUnicode, IsCntrlByte});
}
int IsDigit(vmstateinfo *vm) {
    return TestClass(vm, {IsDigitUnicode, IsDigitByte});
}
int IsGraph(vmstateinfo *vm) {
    return TestClass(vm, {IsGraphUnicode, IsGraphLatin1});
}
int IsLower(vmstateinfo *vm) {
    return TestClass(vm, {IsLowerUnicode, IsLowerLatin1});
}
int IsPrint(vmstateinfo *vm) {
    return TestClass(vm, {IsPrintUnicode, IsPrintLatin1});
}
int IsPunct(vmstateinfo *vm) {
    return TestClass(vm, {IsPunctUnicode, IsPunctByte});
}
int IsSpace(vmstateinfo *vm) {
    return TestClass(vm, {IsSpaceUnicode, IsSpaceByte});
}
int IsUpper(vmstateinfo *vm) {
    return TestClass(vm, {IsUpperUnicode, IsUpperLatin1});
}
int IsXDigit(vmstateinfo *vm) {
    return TestClass(vm, {IsXDigitUnicode, IsXDigitByte});
}

}  // namespace qv
