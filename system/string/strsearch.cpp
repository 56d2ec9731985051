// String library: searching, counting, replacing and comparing texts.
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

// The arguments that FindStr, CountStr and ReplaceStr share: text, search text, then case sensitivity and
// the start position at first and first + 1, the encoding at first + 2.
struct searchinfo {
    textinfo text;
    // Read with the same encoding flag as the text, so character counts and byte offsets of the
    // two agree.
    textinfo search;
    int casesensitive;
    // Counted in characters from 0 and not clipped to the text, so a command must handle a start
    // past the end.
    int start;
};

// The encoding is read first because both texts are measured with it. Case sensitivity defaults to
// 1 and the start to 0. Only a negative start is refused here.
int GetSearchArgs(vmstateinfo *vm, int first, searchinfo *out) {
    int utf8 = GetEncodingArg(vm, first + 2);
    out->text = GetTextArg(vm, 1, utf8);
    out->search = GetTextArg(vm, 2, utf8);
    out->casesensitive = GetOptionalIntegerArg(vm, first, 1);
    out->start = GetOptionalIntegerArg(vm, first + 1, 0);
    return out->start < 0 ? ERR_WRONGUSAGE : 0;
}

// Compares count characters of a and b from their byte offsets after lower-casing.
bool EqualNoCase(const textinfo *a, size_t i, const textinfo *b, size_t j, int count) {
    // The offsets advance separately because a character and its other-case form can differ in
    // byte length in UTF-8. TextCharAt sets n and m in the condition, before the step uses them.
    // Both texts must hold count more characters.
    for (size_t n, m; count > 0; count--, i += n, j += m)
        if (LowerCode(TextCharAt(a, i, &n), a->utf8) != LowerCode(TextCharAt(b, j, &m), b->utf8))
            return false;
    return true;
}

// StartsWith (atend 0) and EndsWith (atend 1).
int MatchEnd(vmstateinfo *vm, int atend) {
    textinfo t = GetCommandText(vm, 2, 4);
    textinfo part = GetTextArg(vm, 2, t.utf8);
    int casesensitive = GetOptionalIntegerArg(vm, 3, 1);
    bool result = false;
    // An empty part gives 0. The character test also keeps t.chars - part.chars from going
    // negative and EqualNoCase inside the text.
    if (part.bytes > 0 && part.chars <= t.chars) {
        // The exact comparison needs its own byte test: "é" and "e" are one character each, but in
        // UTF-8 two bytes against one, and t.bytes - part.bytes would wrap.
        if (casesensitive)
            result = part.bytes <= t.bytes &&
                     std::memcmp(t.s + (atend ? t.bytes - part.bytes : 0), part.s, part.bytes) == 0;
        else
            result = EqualNoCase(&t, atend ? TextOffset(&t, t.chars - part.chars) : 0, &part, 0, part.chars);
    }
    PushNumber(vm, result);
    return 1;
}

}  // namespace

int FindStr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    searchinfo a;
    if (int code = GetSearchArgs(vm, 3, &a)) return code;
    ptrdiff_t found = -1;
    if (a.start < a.text.chars) {
        size_t matchbytes;
        found = FindText(&a.text, TextOffset(&a.text, a.start), a.search.s, a.search.bytes, a.casesensitive,
                         &matchbytes);
    }
    // FindText gives a byte offset, the script gets a character index: "b" in UTF-8 "äb" is found
    // at byte 2 and reported as 1.
    PushNumber(vm, found < 0 ? -1 : TextIndex(&a.text, static_cast<size_t>(found)));
    return 1;
}

int CountStr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    searchinfo a;
    if (int code = GetSearchArgs(vm, 3, &a)) return code;
    double count = 0;
    if (a.start < a.text.chars) {
        size_t at = TextOffset(&a.text, a.start), matchbytes;
        // Each search resumes behind the previous match, so matches don't overlap: "aa" occurs
        // once in "aaa". An empty search text makes FindText return -1 at once, which leaves the
        // count at 0.
        for (ptrdiff_t found;
             (found = FindText(&a.text, at, a.search.s, a.search.bytes, a.casesensitive, &matchbytes)) >= 0;
             count++)
            at = static_cast<size_t>(found) + matchbytes;
    }
    PushNumber(vm, count);
    return 1;
}

int ReplaceStr(vmstateinfo *vm) {
    CheckArgs(vm, 3, 6, 0, 0);
    searchinfo a;
    if (int code = GetSearchArgs(vm, 4, &a)) return code;
    textinfo replace = GetTextArg(vm, 3, a.text.utf8);
    const textinfo &t = a.text;
    // A start past the end is clipped to t.bytes, so the whole text is then copied unchanged.
    size_t at = TextOffset(&t, a.start);
    strbufferinfo b;
    InitBuffer(vm, &b);
    AddBufferBytes(&b, t.s, at);
    // Tracks the output size so that the limit is tested before bytes are added. Replacing "b" by
    // "XY" in "abcabc" gives total 3 after the first match, 7 after the second, and 8 with the
    // tail.
    size_t total = at, matchbytes;
    for (ptrdiff_t found;
         (found = FindText(&t, at, a.search.s, a.search.bytes, a.casesensitive, &matchbytes)) >= 0;) {
        size_t before = static_cast<size_t>(found) - at;
        total += before + replace.bytes;
        if (total > STRING_MAXRESULT) return ERR_MEM;
        AddBufferBytes(&b, t.s + at, before);
        AddBufferBytes(&b, replace.s, replace.bytes);
        // The step uses matchbytes, not the length of the search text, since a match ignoring case
        // can have another byte length.
        at = static_cast<size_t>(found) + matchbytes;
    }
    if (total + (t.bytes - at) > STRING_MAXRESULT) return ERR_MEM;
    AddBufferBytes(&b, t.s + at, t.bytes - at);
    FinishBuffer(&b);
    return 1;
}

int StartsWith(vmstateinfo *vm) {
    return MatchEnd(vm, 0);
}

int EndsWith(vmstateinfo *vm) {
    return MatchEnd(vm, 1);
}

int CompareStr(vmstateinfo *vm) {
    textinfo a = GetCommandText(vm, 2, 4);
    textinfo b = GetTextArg(vm, 2, a.utf8);
    int casesensitive = GetOptionalIntegerArg(vm, 3, 1);
    PushNumber(vm, CompareStrings(a.s, b.s, casesensitive));
    return 1;
}

}  // namespace qv
