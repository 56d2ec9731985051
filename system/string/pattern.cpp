// Pattern matching by recursive descent over the pattern text. Repetitions, captures and the rest of the
// pattern after an optional item recurse; plain items advance in a loop. Every recursion spends one unit of
// the depth budget, so the native stack stays bounded whatever the pattern.
#include "system/string/pattern.h"

#include <cctype>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"

namespace qv {
namespace {

constexpr char ESCAPE = '%';

int Byte(const char *p) {
    return static_cast<unsigned char>(*p);
}

// The character at p (p < end) as a code point, with its byte length in *length.
int CharAt(const matchstateinfo *ms, const char *p, const char *end, size_t *length) {
    if (!ms->utf8) {
        *length = 1;
        return Byte(p);
    }
    int c;
    *length = static_cast<size_t>(DecodeUTF8(p, end, &c));
    return c;
}

// Needs p to be beyond begin, since there is no bounds check in byte mode; MaxExpand and the
// frontier test both compare the pointers before calling.
const char *PrevChar(const matchstateinfo *ms, const char *begin, const char *p) {
    return ms->utf8 ? FindPrevUTF8Char(begin, p) : p - 1;
}

// Keeps the first code only, so a later failure cannot hide the original cause. The null result
// lets callers write return Fail(...), but it looks the same as a plain mismatch; code that would
// try an alternative has to look at ms->error.
const char *Fail(matchstateinfo *ms, int code) {
    if (ms->error == 0) ms->error = code;
    return nullptr;
}

// Returns nonzero for a member, 0 for a non-member and -1 when cl is no class letter; cl must
// already be lower case. The byte test keeps c within the range that the <cctype> functions
// accept.
int IsClassMember(const matchstateinfo *ms, int c, int cl) {
    bool u = ms->utf8 != 0;
    bool byte = c >= 0 && c <= 255;
    switch (cl) {
        case 'a':
            return u ? IsAlphaUnicode(c) : IsAlphaLatin1(c);
        case 'c':
            return u ? IsCntrlUnicode(c) : byte && std::iscntrl(c);
        case 'd':
            return u ? IsDigitUnicode(c) : c >= '0' && c <= '9';
        case 'g':
            return u ? IsGraphUnicode(c) : IsGraphLatin1(c);
        case 'l':
            return u ? IsLowerUnicode(c) : IsLowerLatin1(c);
        case 'p':
            return u ? IsPunctUnicode(c) : byte && std::ispunct(c);
        case 's':
            return u ? IsSpaceUnicode(c) : byte && std::isspace(c);
        case 'u':
            return u ? IsUpperUnicode(c) : IsUpperLatin1(c);
        case 'w':
            return u ? IsAlnumUnicode(c) : IsAlnumLatin1(c);
        case 'x':
            return u ? IsXDigitUnicode(c) : byte && std::isxdigit(c);
        case 'z':
            return c == 0;
        default:
            return -1;  // not a class letter
    }
}

// c against the escape %cl: a class (complemented for upper-case letters), else cl itself.
bool MatchClass(const matchstateinfo *ms, int c, int cl) {
    int lower = cl >= 'A' && cl <= 'Z' ? cl + ('a' - 'A') : cl;
    int member = IsClassMember(ms, c, lower);
    // Compares with cl as written, not with the lowered letter: %. matches only a dot, and %B only
    // a capital B.
    if (member < 0) return cl == c;
    bool result = member != 0;
    // For %D and the character '7', lower is 'd' and the member test succeeds, so the complement
    // gives false.
    return lower != cl ? !result : result;
}

// c against the set from p (its '[') to ec (its ']').
bool MatchSet(const matchstateinfo *ms, int c, const char *p, const char *ec) {
    // The answer to return once some member matches; '^' flips it, and falling out of the loop
    // returns the opposite. With [^a-c], 'b' hits the range and gives false, while 'x' reaches the
    // end and gives true.
    bool in = true;
    p++;
    if (*p == '^') {
        in = false;
        p++;
    }
    while (p < ec) {
        size_t n;
        // Escapes are taken before ranges, so a class cannot start a range: [%a-z] holds the
        // letters class, a '-' and a 'z'.
        if (*p == ESCAPE && p + 1 < ec) {
            int cl = CharAt(ms, p + 1, ec, &n);
            if (MatchClass(ms, c, cl)) return in;
            p += 1 + n;
            continue;
        }
        int first = CharAt(ms, p, ec, &n);
        // A '-' makes a range only when another member follows it before the closing bracket; in
        // [a-] it is an ordinary member. Both ends are inclusive and compared as numbers, so a
        // range written backwards, such as z-a, matches nothing.
        if (p + n + 1 < ec && p[n] == '-') {
            size_t m;
            int last = CharAt(ms, p + n + 1, ec, &m);
            if (first <= c && c <= last) return in;
            p += n + 1 + m;
        } else {
            if (first == c) return in;
            p += n;
        }
    }
    return !in;
}

// The end of the single-character item at p.
const char *ItemEnd(matchstateinfo *ms, const char *p) {
    const char *end = ms->patternend;
    size_t n;
    if (*p == ESCAPE) {
        if (p + 1 >= end) return Fail(ms, ERR_MALFORMPAT1);
        CharAt(ms, p + 1, end, &n);
        return p + 1 + n;
    }
    if (*p == '[') {
        p++;
        if (p < end && *p == '^') p++;
        // The first member is taken before looking for ']', so a ']' there is a member.
        do {
            if (p >= end) return Fail(ms, ERR_MALFORMPAT2);
            // Steps over the '%' so that the escaped character is consumed as a member; in [%]]
            // the first ']' therefore does not close the set.
            if (*p == ESCAPE && p + 1 < end) p++;
            CharAt(ms, p, end, &n);
            p += n;
        } while (p >= end || *p != ']');
        return p + 1;
    }
    CharAt(ms, p, end, &n);
    return p + n;
}

// Whether the character at s (s before the end) matches the item from p to ep.
bool MatchItem(const matchstateinfo *ms, const char *s, const char *p, const char *ep) {
    size_t n;
    int c = CharAt(ms, s, ms->sourceend, &n);
    switch (*p) {
        case '.':
            return true;
        case ESCAPE:
            return MatchClass(ms, c, CharAt(ms, p + 1, ep, &n));
        case '[':
            // ep is just past the set, so ep - 1 is its closing bracket, which MatchSet takes as
            // the limit.
            return MatchSet(ms, c, p, ep - 1);
        default:
            return CharAt(ms, p, ep, &n) == c;
    }
}

// Bytes of subject taken by one occurrence of the item, with 0 meaning no match or no subject
// left. Callers use the result both as the test and as the step forward.
size_t MatchLength(const matchstateinfo *ms, const char *s, const char *p, const char *ep) {
    if (s >= ms->sourceend || !MatchItem(ms, s, p, ep)) return 0;
    return GetPatternCharLength(ms, s, ms->sourceend);
}

const char *Match(matchstateinfo *ms, const char *s, const char *p);

// The longest run of the item from s, then shorter ones, one character at a time.
const char *MaxExpand(matchstateinfo *ms, const char *s, const char *p, const char *ep) {
    const char *e = s;
    while (size_t n = MatchLength(ms, e, p, ep))
        e += n;
    for (;;) {
        if (const char *result = Match(ms, e, ep + 1)) return result;
        // An error must end the retries, and e == s means that the empty run has been tried too;
        // stepping back further would leave the run.
        if (ms->error || e == s) return nullptr;
        e = PrevChar(ms, s, e);
    }
}

// The shortest run first, one character longer each time.
const char *MinExpand(matchstateinfo *ms, const char *s, const char *p, const char *ep) {
    for (;;) {
        if (const char *result = Match(ms, s, ep + 1)) return result;
        if (ms->error) return nullptr;
        size_t n = MatchLength(ms, s, p, ep);
        if (n == 0) return nullptr;
        s += n;
    }
}

// what is CAP_UNFINISHED for a capture that a ')' will close, or CAP_POSITION for "()", which is
// complete at once. The rest of the pattern is matched inside this call, so a failure can take the
// capture back and leave the level as the caller's next alternative expects it.
const char *StartCapture(matchstateinfo *ms, const char *s, const char *p, ptrdiff_t what) {
    if (ms->level >= PATTERN_MAXCAPTURES) return Fail(ms, ERR_TOOMANYCAPTURES);
    ms->capture[ms->level] = {s, what};
    ms->level++;
    const char *result = Match(ms, s, p);
    if (result == nullptr) ms->level--;
    return result;
}

const char *EndCapture(matchstateinfo *ms, const char *s, const char *p) {
    // Searches backwards for the innermost open capture, passing over closed and position ones. In
    // ((a)b) the first ')' closes capture 1 and the second closes capture 0.
    int l = ms->level - 1;
    while (l >= 0 && ms->capture[l].length != CAP_UNFINISHED)
        l--;
    if (l < 0) return Fail(ms, ERR_INVPATCAP);
    ms->capture[l].length = s - ms->capture[l].start;
    const char *result = Match(ms, s, p);
    // Reopens the capture on failure, because backtracking may reach this ')' again at another
    // subject position.
    if (result == nullptr) ms->capture[l].length = CAP_UNFINISHED;
    return result;
}

// %bxy at p (the 'b'): a run from x to its matching y.
const char *MatchBalance(matchstateinfo *ms, const char *s, const char *p, const char **next) {
    const char *end = ms->patternend;
    if (p + 1 >= end) return Fail(ms, ERR_UNBALANCEDPAT);
    size_t nx, ny, n;
    int x = CharAt(ms, p + 1, end, &nx);
    if (p + 1 + nx >= end) return Fail(ms, ERR_UNBALANCEDPAT);
    int y = CharAt(ms, p + 1 + nx, end, &ny);
    *next = p + 1 + nx + ny;
    if (s >= ms->sourceend || CharAt(ms, s, ms->sourceend, &n) != x) return nullptr;
    int open = 1;
    for (s += n; s < ms->sourceend; s += n) {
        int c = CharAt(ms, s, ms->sourceend, &n);
        // y is tested before x, so when both are the same character the next occurrence closes the
        // run instead of nesting. For %b() on "(a(b)c)" the count goes 1, 2, 1, 0 and the run ends
        // after all 7 bytes.
        if (c == y) {
            if (--open == 0) return s + n;
        } else if (c == x) {
            open++;
        }
    }
    return nullptr;
}

// %1 to %9: the text of a closed capture again.
const char *MatchBackReference(matchstateinfo *ms, const char *s, int digit) {
    int l = digit - '1';
    if (l >= ms->level || ms->capture[l].length == CAP_UNFINISHED) return Fail(ms, ERR_INVCAPIDX);
    ptrdiff_t length = ms->capture[l].length;
    if (length < 0 || ms->sourceend - s < length) return nullptr;  // a position capture has no text
    if (std::memcmp(ms->capture[l].start, s, static_cast<size_t>(length)) != 0) return nullptr;
    return s + length;
}

// Matches the whole rest of the pattern from p, not just one item, and returns where the subject
// match ends. Leaving the loop with result still null means no match. Every exit after the budget
// check goes through the depth++ at the bottom, so the budget limits nesting and not the total
// number of steps; a direct return from inside the loop would lose a unit.
const char *Match(matchstateinfo *ms, const char *s, const char *p) {
    if (ms->error) return nullptr;
    if (ms->depth-- == 0) {
        ms->depth++;
        return Fail(ms, ERR_COMPLEXPATTERN);
    }
    const char *end = ms->patternend;
    const char *result = nullptr;
    for (;;) {
        if (p == end) {
            result = s;
            break;
        }
        if (*p == '(') {
            if (p + 1 < end && p[1] == ')')
                result = StartCapture(ms, s, p + 2, CAP_POSITION);
            else
                result = StartCapture(ms, s, p + 1, CAP_UNFINISHED);
            break;
        }
        if (*p == ')') {
            result = EndCapture(ms, s, p + 1);
            break;
        }
        // '$' is an anchor only as the last pattern character; elsewhere it falls through and is
        // matched literally.
        if (*p == '$' && p + 1 == end) {
            result = s == ms->sourceend ? s : nullptr;
            break;
        }
        if (*p == ESCAPE && p + 1 < end) {
            if (p[1] == 'b') {
                const char *next;
                s = MatchBalance(ms, s, p + 1, &next);
                if (s == nullptr) break;
                p = next;
                continue;
            }
            if (p[1] == 'f') {
                p += 2;
                if (p >= end || *p != '[') {
                    Fail(ms, ERR_MISSINGOPBRACK);
                    break;
                }
                const char *ep = ItemEnd(ms, p);
                if (ep == nullptr) break;
                size_t n;
                // The frontier looks at the characters on both sides of s and consumes neither.
                // The subject's edges count as character 0. With %f[a-z] on "1ab", offset 1
                // matches because '1' is outside the set and 'a' inside; offset 2 does not,
                // because 'a' precedes it.
                int previous = s == ms->sourcestart
                                   ? 0
                                   : CharAt(ms, PrevChar(ms, ms->sourcestart, s), ms->sourceend, &n);
                int current = s < ms->sourceend ? CharAt(ms, s, ms->sourceend, &n) : 0;
                if (MatchSet(ms, previous, p, ep - 1) || !MatchSet(ms, current, p, ep - 1)) break;
                p = ep;
                continue;
            }
            if (p[1] >= '1' && p[1] <= '9') {
                s = MatchBackReference(ms, s, p[1]);
                if (s == nullptr) break;
                p += 2;
                continue;
            }
        }
        // A single-character item, perhaps followed by a repetition.
        const char *ep = ItemEnd(ms, p);
        if (ep == nullptr) break;
        size_t n = MatchLength(ms, s, p, ep);
        char suffix = ep < end ? *ep : '\0';
        if (suffix == '?') {
            // Taking the item is tried first, in a nested Match. If the rest then fails, the loop
            // goes on from the same s without the item, which needs no further nesting.
            if (n > 0 && (result = Match(ms, s + n, ep + 1)) != nullptr) break;
            if (ms->error) break;
            p = ep + 1;
            continue;
        }
        if (suffix == '+') {
            // The first occurrence is already matched, so MaxExpand starts after it and can never
            // give it back; that is what makes '+' need at least one.
            result = n > 0 ? MaxExpand(ms, s + n, p, ep) : nullptr;
            break;
        }
        if (suffix == '*') {
            result = MaxExpand(ms, s, p, ep);
            break;
        }
        if (suffix == '-') {
            result = MinExpand(ms, s, p, ep);
            break;
        }
        if (n == 0) break;
        s += n;
        p = ep;
    }
    ms->depth++;
    return result;
}

}  // namespace

// Stores pointers without copying, so subject and pattern must outlive the state. The pattern's
// start is not kept; each match call receives it as p. This is the only place that clears error,
// so a state that has failed must be initialised again before reuse.
void InitMatchState(matchstateinfo *ms, const char *source, size_t sourcelength, const char *pattern,
                    size_t patternlength, int utf8) {
    ms->sourcestart = source;
    ms->sourceend = source + sourcelength;
    ms->patternend = pattern + patternlength;
    ms->depth = PATTERN_MAXDEPTH;
    ms->level = 0;
    ms->utf8 = utf8;
    ms->error = 0;
}

const char *MatchPatternAt(matchstateinfo *ms, const char *s, const char *p) {
    // A successful match leaves its captures in place for the caller to read, so they must be
    // dropped here before the next attempt, and read before it.
    ms->level = 0;
    ms->depth = PATTERN_MAXDEPTH;
    return Match(ms, s, p);
}

const char *FindPatternMatch(matchstateinfo *ms, const char *s, const char *p, int anchored,
                             const char **matchstart) {
    for (;;) {
        if (const char *e = MatchPatternAt(ms, s, p)) {
            *matchstart = s;
            return e;
        }
        // The end test comes after the attempt, so a pattern that can match nothing still succeeds
        // at the end of the subject, or on an empty one.
        if (ms->error || anchored || s >= ms->sourceend) return nullptr;
        s += GetPatternCharLength(ms, s, ms->sourceend);
    }
}

int GetCaptureCount(const matchstateinfo *ms) {
    return ms->level == 0 ? 1 : ms->level;
}

// i counts from 0. Without captures, value 0 is the whole match from s to e. The text returned
// points into the subject and is not NUL-terminated, so length must be used.
int GetCaptureValue(const matchstateinfo *ms, int i, const char *s, const char *e, capturevalueinfo *out) {
    if (i >= ms->level) {
        if (i != 0) return ERR_INVCAPIDX;
        *out = {s, static_cast<size_t>(e - s), 0};
        return 0;
    }
    const patterncaptureinfo &c = ms->capture[i];
    // Match accepts the end of the pattern even with a capture still open, so a pattern such as
    // "(a" can match and the missing ')' is only reported here.
    if (c.length == CAP_UNFINISHED) return ERR_UNFINISHEDCAPTURE;
    // A "()" reached at byte offset 3 gives position 4 in byte mode; in UTF-8 mode the characters
    // before it are counted instead.
    if (c.length == CAP_POSITION)
        *out = {nullptr, 0, CountSourceChars(ms, c.start) + 1};
    else
        *out = {c.start, static_cast<size_t>(c.length), 0};
    return 0;
}

size_t GetPatternCharLength(const matchstateinfo *ms, const char *p, const char *end) {
    if (p >= end) return 0;
    if (!ms->utf8) return 1;
    int c;
    return static_cast<size_t>(DecodeUTF8(p, end, &c));
}

int CountSourceChars(const matchstateinfo *ms, const char *p) {
    if (!ms->utf8) return static_cast<int>(p - ms->sourcestart);
    return CountUTF8CharsRange(ms->sourcestart, p);
}

}  // namespace qv
