// String library: pieces of texts, texts put together, case, trimming and splitting.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

// The range is from (included) to to (excluded) in bytes; from must not exceed to, or the unsigned
// length wraps.
void PushBytes(vmstateinfo *vm, const textinfo *t, size_t from, size_t to) {
    PushByteString(vm, t->s + from, to - from);
}

// Characters from index for count of them (count clipped at the end), as byte offsets.
void CharRange(const textinfo *t, int index, int64_t count, size_t *from, size_t *to) {
    *from = TextOffset(t, index);
    // Comparing with the remaining characters avoids the sum index + count, which would overflow
    // for the INT64_MAX that MidStr passes. With 5 characters and index 3, a count of 2 or more
    // ends at t->bytes.
    if (count >= static_cast<int64_t>(t->chars) - index) {
        *to = t->bytes;
        return;
    }
    // A view that begins at *from lets TextOffset count onward without walking the start again.
    // Its character count can stay 0 because TextOffset doesn't read it. The cast to int holds
    // since count is below the remaining characters here.
    textinfo rest = {t->s + *from, t->bytes - *from, 0, t->utf8};
    *to = *from + TextOffset(&rest, static_cast<int>(count));
}

// Decodes, maps and re-encodes one character at a time. The result goes to a growing buffer
// because a mapped character may need a different number of bytes in UTF-8.
int MapCase(vmstateinfo *vm, int (*unicode)(int), int (*latin1)(int)) {
    textinfo t = GetCommandText(vm, 1, 2);
    strbufferinfo b;
    InitBuffer(vm, &b);
    for (size_t i = 0, n; i < t.bytes; i += n) {
        int c = TextCharAt(&t, i, &n);
        AddBufferChar(&b, t.utf8 ? unicode(c) : latin1(c), t.utf8);
    }
    FinishBuffer(&b);
    return 1;
}

bool IsBlank(char c) {
    // isspace is undefined for negative values other than EOF, which a plain char above 127 can
    // be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

int LowerStr(vmstateinfo *vm) {
    return MapCase(vm, ToLowerUnicode, ToLowerLatin1);
}

int UpperStr(vmstateinfo *vm) {
    return MapCase(vm, ToUpperUnicode, ToUpperLatin1);
}

int UnrightStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 2, 3);
    int n = CheckIntegerArg(vm, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    // Drops the first n characters: 2 from "hello" leaves "llo". TextOffset stops at the end, so a
    // larger n gives an empty text.
    PushBytes(vm, &t, TextOffset(&t, n), t.bytes);
    return 1;
}

int UnleftStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 2, 3);
    int n = CheckIntegerArg(vm, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    // Drops the last n characters: 2 from "hello" ends at the offset of character 3 and leaves
    // "hel".
    PushBytes(vm, &t, 0, n >= t.chars ? 0 : TextOffset(&t, t.chars - n));
    return 1;
}

int MidStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 2, 4);
    int pos = CheckIntegerArg(vm, 2);
    int len = GetOptionalIntegerArg(vm, 3, -1);
    if (pos < 0) pos = 0;  // not given by correct scripts; read from the start
    // A length of -1 means the rest of the text; 0 and other negative lengths give an empty text,
    // as does a position at or past the end.
    if (pos >= t.chars || (len <= 0 && len != -1)) {
        PushBytes(vm, &t, 0, 0);
        return 1;
    }
    size_t from, to;
    CharRange(&t, pos, len == -1 ? INT64_MAX : len, &from, &to);
    PushBytes(vm, &t, from, to);
    return 1;
}

int RightStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 2, 3);
    int n = CheckIntegerArg(vm, 2);
    if (n <= 0) n = 0;
    // The last n characters start at character t.chars - n. With n 0 that is the end of the text,
    // so the result is empty; with n at or above the length the whole text is taken.
    PushBytes(vm, &t, n >= t.chars ? 0 : TextOffset(&t, t.chars - n), t.bytes);
    return 1;
}

int LeftStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 2, 3);
    int n = CheckIntegerArg(vm, 2);
    PushBytes(vm, &t, 0, n <= 0 ? 0 : TextOffset(&t, n));
    return 1;
}

int AddStr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    CheckStringArg(vm, 1, nullptr);
    CheckStringArg(vm, 2, nullptr);
    ConcatValues(vm, 2);
    return 1;
}

int StrLen(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 1, 2);
    PushNumber(vm, t.chars);
    return 1;
}

int ByteLen(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t bytes;
    CheckStringArg(vm, 1, &bytes);
    // Counts bytes whatever the encoding, so UTF-8 "é" gives 2 here but 1 in StrLen.
    PushNumber(vm, static_cast<double>(bytes));
    return 1;
}

int SplitStr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    size_t bytes, sepbytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    const char *sep = CheckStringArg(vm, 2, &sepbytes);
    int skipempty = GetOptionalIntegerArg(vm, 3, 0);
    // An empty separator would match without moving p, and the loop would never end.
    if (sepbytes == 0) return ERR_WRONGUSAGE;
    PushNewTable(vm);
    const char *end = s + bytes;
    int count = 0;
    for (const char *p = s;;) {
        const char *found = static_cast<const char *>(memmem(p, static_cast<size_t>(end - p), sep, sepbytes));
        const char *stop = found != nullptr ? found : end;
        PushByteString(vm, p, static_cast<size_t>(stop - p));
        // Pieces are numbered from 0; -2 addresses the table below the piece just pushed.
        SetTableIndexRaw(vm, -2, count++);
        if (found == nullptr) break;
        p = found + sepbytes;
        // Skips only separators that directly follow one already found, so an empty piece at the
        // start or end stays. ",a,,b" split at "," gives "", "a", "b" with this flag and "", "a",
        // "", "b" without it.
        if (skipempty)
            while (static_cast<size_t>(end - p) >= sepbytes && std::memcmp(p, sep, sepbytes) == 0)
                p += sepbytes;
    }
    PushNumber(vm, count);
    return 2;
}

int TrimStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 3, 4);
    textinfo c = GetTextArg(vm, 2, t.utf8);
    int side = CheckIntegerArg(vm, 3);
    // One character, which can still be several bytes in UTF-8; the loops below compare and step
    // by all of them. As c.bytes is not 0, they always advance.
    if (c.chars != 1) return ERR_WRONGUSAGE;
    size_t from = 0, to = t.bytes;
    // Side 0 trims the start, any other value the end. Testing to - from first keeps the
    // comparison inside what is left, even when the whole text is trimmed away.
    if (side == 0) {
        while (to - from >= c.bytes && std::memcmp(t.s + from, c.s, c.bytes) == 0)
            from += c.bytes;
    } else {
        while (to - from >= c.bytes && std::memcmp(t.s + to - c.bytes, c.s, c.bytes) == 0)
            to -= c.bytes;
    }
    PushBytes(vm, &t, from, to);
    return 1;
}

int UnmidStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 3, 4);
    int pos = CheckIntegerArg(vm, 2);
    int len = CheckIntegerArg(vm, 3);
    if (pos < 0 || len < 0) return ERR_WRONGUSAGE;
    if (len == 0 || pos >= t.chars) {  // past the end there is nothing to cut
        PushBytes(vm, &t, 0, t.bytes);
        return 1;
    }
    size_t from, to;
    // Gives the piece to cut, clipped at the end; the result is what lies around it. "abcdef" with
    // position 1 and length 2 has from 1 and to 3, which leaves "adef".
    CharRange(&t, pos, len, &from, &to);
    strbufferinfo b;
    InitBuffer(vm, &b);
    AddBufferBytes(&b, t.s, from);
    AddBufferBytes(&b, t.s + to, t.bytes - to);
    FinishBuffer(&b);
    return 1;
}

int InsertStr(vmstateinfo *vm) {
    textinfo t = GetCommandText(vm, 3, 5);
    textinfo ins = GetTextArg(vm, 2, t.utf8);
    int pos = CheckIntegerArg(vm, 3);
    int overwrite = GetOptionalIntegerArg(vm, 4, 0);
    if (pos < 0) return ERR_WRONGUSAGE;
    // Tests the size of a plain insertion, which is also the upper bound when overwriting.
    if (int code = CheckResultSize(t.bytes + ins.bytes, 1)) return code;
    if (pos > t.chars) pos = t.chars;
    size_t at, after;
    // Overwriting replaces as many characters as ins has, clipped at the end; a count of 0 makes
    // after equal to at. "XY" at 4 in "abcdef" gives "abcdXYef" inserted and "abcdXY" overwritten;
    // overwriting at 5 lengthens the text to "abcdeXY".
    CharRange(&t, pos, overwrite ? ins.chars : 0, &at, &after);
    strbufferinfo b;
    InitBuffer(vm, &b);
    AddBufferBytes(&b, t.s, at);
    AddBufferBytes(&b, ins.s, ins.bytes);
    AddBufferBytes(&b, t.s + after, t.bytes - after);
    FinishBuffer(&b);
    return 1;
}

int RepeatStr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    int n = CheckIntegerArg(vm, 2);
    if (n < 0) return ERR_WRONGUSAGE;
    // Must come before the loop, which adds to the buffer without a test of its own.
    if (int code = CheckResultSize(bytes, static_cast<size_t>(n))) return code;
    strbufferinfo b;
    InitBuffer(vm, &b);
    for (int i = 0; i < n; i++)
        AddBufferBytes(&b, s, bytes);
    FinishBuffer(&b);
    return 1;
}

int ReverseStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int utf8 = GetEncodingArg(vm, 2);
    textinfo t = GetRawTextArg(vm, 1, utf8);
    if (t.bytes == 0) {
        PushBytes(vm, &t, 0, 0);
        return 1;
    }
    // Its destructor frees the block on return, so no path below needs to do it.
    scopedblockinfo out = {AllocateMemory(t.bytes, 0)};
    if (out.block == nullptr) return ERR_MEM;
    // Starts one past the end and moves down by each character's length, so characters change
    // order while the bytes within each keep theirs. For UTF-8 "aé", "a" lands at byte 2 and "é"
    // at bytes 0 and 1.
    char *o = static_cast<char *>(out.block) + t.bytes;
    for (size_t i = 0, n; i < t.bytes; i += n) {
        TextCharAt(&t, i, &n);
        o -= n;
        std::memcpy(o, t.s + i, n);
    }
    PushByteString(vm, static_cast<char *>(out.block), t.bytes);
    return 1;
}

int StripStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    const char *end = s + bytes;
    while (s < end && IsBlank(*s))
        s++;
    // Stops at s, so a text of blanks only ends up empty instead of running past its start.
    while (end > s && IsBlank(end[-1]))
        end--;
    PushByteString(vm, s, static_cast<size_t>(end - s));
    return 1;
}

int EmptyStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    size_t i = 0;
    while (i < bytes && IsBlank(s[i]))
        i++;
    // 1 when no byte other than a blank was found, which includes the empty text.
    PushNumber(vm, i == bytes);
    return 1;
}

}  // namespace qv
