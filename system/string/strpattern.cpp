// String library: the pattern commands. The matcher works on plain bytes; this file reads the arguments,
// pushes positions and captures, and builds replacements.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "system/string/pattern.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

int PushCapture(vmstateinfo *vm, const matchstateinfo *ms, int i, const char *s, const char *e) {
    capturevalueinfo value;
    if (int code = GetCaptureValue(ms, i, s, e, &value)) return code;
    if (value.text != nullptr)
        PushByteString(vm, value.text, value.length);
    else
        PushNumber(vm, value.position);
    return 0;
}

// Pushes every capture of the match from s to e, or the whole match when the pattern has none (or nothing
// at all with wholematch 0). *count gets the number pushed.
int PushCaptures(vmstateinfo *vm, const matchstateinfo *ms, const char *s, const char *e, int wholematch,
                 int *count) {
    int n = ms->level > 0 || wholematch ? GetCaptureCount(ms) : 0;
    if (!CheckStackSpace(vm, n + 2)) return ERR_STACK;
    for (int i = 0; i < n; i++)
        if (int code = PushCapture(vm, ms, i, s, e)) return code;
    *count = n;
    return 0;
}

// The leading '^' of a pattern anchors the search; *p and *plen are moved past it.
int TakeAnchor(const char **p, size_t *plen) {
    if (*plen == 0 || **p != '^') return 0;
    (*p)++;
    (*plen)--;
    return 1;
}

// The first match at or after the start argument (3) for PatternFindStrDirect and PatternFindStrShort.
// Returns the number of results pushed or an error code; direct adds the positions before the captures.
int FindFirst(vmstateinfo *vm, int direct) {
    textinfo t = GetCommandText(vm, 2, 4);
    textinfo pattern = GetTextArg(vm, 2, t.utf8);
    int start = GetOptionalIntegerArg(vm, 3, 0);
    if (start < 0 || start > t.chars) return ERR_WRONGUSAGE;
    const char *p = pattern.s;
    size_t plen = pattern.bytes;
    int anchored = TakeAnchor(&p, &plen);
    matchstateinfo ms;
    InitMatchState(&ms, t.s, t.bytes, p, plen, t.utf8);
    const char *s;
    const char *e = FindPatternMatch(&ms, t.s + TextOffset(&t, start), p, anchored, &s);
    if (ms.error) return ms.error;
    if (e == nullptr) {
        PushNumber(vm, -1);
        return 1;
    }
    int pushed = 0;
    if (direct) {
        int first = CountSourceChars(&ms, s);
        PushNumber(vm, first);
        PushNumber(vm, CountSourceChars(&ms, e) - 1);  // first - 1 for an empty match
        pushed = 2;
    }
    int n;
    if (int code = PushCaptures(vm, &ms, s, e, !direct, &n)) return code;
    return pushed + n;
}

// The iterator that PatternFindStr returns. Upvalues: subject, pattern, byte position, UTF-8 flag.
int NextPatternMatch(vmstateinfo *vm) {
    size_t length = GetStringLength(vm, VM_UPVALUE_INDEX(1));
    const char *subject = GetStringValue(vm, VM_UPVALUE_INDEX(1));
    size_t plen = GetStringLength(vm, VM_UPVALUE_INDEX(2));
    const char *p = GetStringValue(vm, VM_UPVALUE_INDEX(2));
    double position = GetNumberValue(vm, VM_UPVALUE_INDEX(3));
    int utf8 = GetNumberValue(vm, VM_UPVALUE_INDEX(4)) != 0;
    if (!(position >= 0 && position <= static_cast<double>(length))) return 0;
    matchstateinfo ms;
    InitMatchState(&ms, subject, length, p, plen, utf8);
    const char *s;
    const char *e = FindPatternMatch(&ms, subject + static_cast<size_t>(position), p, 0, &s);
    if (ms.error) return ms.error;
    if (e == nullptr) return 0;
    // After an empty match the next search starts one character further, never inside a character.
    size_t next = static_cast<size_t>(e - subject);
    if (e == s) {
        size_t n = GetPatternCharLength(&ms, e, subject + length);
        next += n > 0 ? n : 1;
    }
    PushNumber(vm, static_cast<double>(next));
    ReplaceStackValue(vm, VM_UPVALUE_INDEX(3));
    int n;
    if (int code = PushCaptures(vm, &ms, s, e, 1, &n)) return code;
    return n;
}

// Appends the replacement text for the match from s to e: '%0' the match, '%1'-'%9' captures, '%%' '%'.
int AddReplacementText(strbufferinfo *b, const matchstateinfo *ms, const char *s, const char *e,
                       const char *text, size_t length) {
    const char *end = text + length;
    while (text < end) {
        const char *percent =
            static_cast<const char *>(std::memchr(text, '%', static_cast<size_t>(end - text)));
        const char *stop = percent != nullptr ? percent : end;
        AddBufferBytes(b, text, static_cast<size_t>(stop - text));
        if (percent == nullptr) break;
        text = percent + 2;
        char c = percent + 1 < end ? percent[1] : '\0';
        if (percent + 1 == end || !((c >= '0' && c <= '9') || c == '%')) return ERR_ESCREPLACE;
        if (c == '%') {
            AddBufferBytes(b, "%", 1);
        } else if (c == '0') {
            AddBufferBytes(b, s, static_cast<size_t>(e - s));
        } else {
            capturevalueinfo value;
            if (int code = GetCaptureValue(ms, c - '1', s, e, &value)) return code;
            if (value.text != nullptr) {
                AddBufferBytes(b, value.text, value.length);
            } else {
                char digits[16];
                int n = std::snprintf(digits, sizeof digits, "%d", value.position);
                AddBufferBytes(b, digits, static_cast<size_t>(n));
            }
        }
    }
    return 0;
}

// Appends the value of a table or function replacement (argument 3) for the match from s to e.
int AddReplacementValue(vmstateinfo *vm, strbufferinfo *b, const matchstateinfo *ms, const char *s,
                        const char *e) {
    int code;
    if (GetValueType(vm, 3) == VT_FUNCTION) {
        PushStackValue(vm, 3);
        int n;
        if ((code = PushCaptures(vm, ms, s, e, 1, &n)) || (code = CallFunction(vm, n, 1))) return code;
    } else {
        if ((code = PushCapture(vm, ms, 0, s, e))) return code;
        GetTableValue(vm, 3);
    }
    if (!GetBooleanValue(vm, -1)) {
        SetStackTop(vm, -2);
        PushByteString(vm, s, static_cast<size_t>(e - s));
    } else if (!IsString(vm, -1)) {
        return ERR_INVREPLACE;
    }
    AddBufferValue(b);
    return 0;
}

}  // namespace

int PatternFindStrDirect(vmstateinfo *vm) {
    return FindFirst(vm, 1);
}

int PatternFindStrShort(vmstateinfo *vm) {
    return FindFirst(vm, 0);
}

int PatternFindStr(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    int utf8 = GetEncodingArg(vm, 3);
    CheckStringArg(vm, 1, nullptr);
    CheckStringArg(vm, 2, nullptr);
    PushStackValue(vm, 1);
    PushStackValue(vm, 2);
    PushNumber(vm, 0);
    PushNumber(vm, utf8);
    PushNativeClosure(vm, NextPatternMatch, 4);
    return 1;
}

int PatternReplaceStr(vmstateinfo *vm) {
    CheckArgs(vm, 3, 5, 0, 0);
    int utf8 = GetEncodingArg(vm, 5);
    size_t length, plen, rlen = 0;
    const char *src = CheckStringArg(vm, 1, &length);
    const char *p = CheckStringArg(vm, 2, &plen);
    const char *replacement = nullptr;
    int type = GetValueType(vm, 3);
    if (type == VT_STRING || type == VT_NUMBER)
        replacement = CheckStringArg(vm, 3, &rlen);
    else if (type != VT_TABLE && type != VT_FUNCTION)
        return ERR_WRONGUSAGE;
    int64_t max = GetValueType(vm, 4) == VT_NONE ? static_cast<int64_t>(length) + 1 : CheckIntegerArg(vm, 4);
    int anchored = TakeAnchor(&p, &plen);
    const char *end = src + length;
    matchstateinfo ms;
    InitMatchState(&ms, src, length, p, plen, utf8);
    strbufferinfo b;
    InitBuffer(vm, &b);
    int64_t count = 0;
    while (count < max) {
        const char *e = MatchPatternAt(&ms, src, p);
        if (ms.error) return ms.error;
        if (e != nullptr) {
            count++;
            int code = replacement != nullptr ? AddReplacementText(&b, &ms, src, e, replacement, rlen)
                                              : AddReplacementValue(vm, &b, &ms, src, e);
            if (code) return code;
        }
        if (e != nullptr && e > src) {
            src = e;
        } else if (src < end) {
            size_t n = GetPatternCharLength(&ms, src, end);
            AddBufferBytes(&b, src, n);
            src += n;
        } else {
            break;
        }
        if (anchored) break;
    }
    AddBufferBytes(&b, src, static_cast<size_t>(end - src));
    FinishBuffer(&b);
    PushNumber(vm, static_cast<double>(count));
    return 2;
}

}  // namespace qv
