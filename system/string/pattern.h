// The pattern matcher of the string library: a backtracking matcher over single-character classes, sets,
// quantifiers, captures, anchors, balanced pairs, frontiers and back references, on bytes or on UTF-8
// characters. It knows nothing of the virtual machine: a failure is left in the state's error field and
// every step returns "no match" from then on.
#pragma once
#include <cstddef>

namespace qv {

constexpr int PATTERN_MAXCAPTURES = 32;
// Nested matching steps one attempt may take; deeper patterns fail with ERR_COMPLEXPATTERN.
constexpr int PATTERN_MAXDEPTH = 200;
// Capture lengths that are no lengths.
constexpr ptrdiff_t CAP_UNFINISHED = -1;
constexpr ptrdiff_t CAP_POSITION = -2;

struct patterncaptureinfo {
    const char *start;
    ptrdiff_t length;  // or CAP_UNFINISHED, CAP_POSITION
};

struct matchstateinfo {
    const char *sourcestart;
    const char *sourceend;
    const char *patternend;
    int depth;  // budget left for nested steps
    int level;  // captures opened so far
    int utf8;   // subject and pattern are read as UTF-8 characters, compared as code points
    int error;  // 0, or the code that ended the match
    patterncaptureinfo capture[PATTERN_MAXCAPTURES];
};

// One value of a match: text, or for a position capture the 1-based character position (text NULL).
struct capturevalueinfo {
    const char *text;
    size_t length;
    int position;
};

void InitMatchState(matchstateinfo *ms, const char *source, size_t sourcelength, const char *pattern,
                    size_t patternlength, int utf8);

// The end of a match of the pattern from p at subject position s, or NULL (see ms->error). Resets the
// captures and the depth budget first.
const char *MatchPatternAt(matchstateinfo *ms, const char *s, const char *p);

// Tries the pattern from p at s, then one character further on each time, until the end of the subject has
// been tried (only at s when anchored). The end of the first match, with *matchstart its start; NULL when
// there is none or an error stopped the search.
const char *FindPatternMatch(matchstateinfo *ms, const char *s, const char *p, int anchored,
                             const char **matchstart);

// The number of values a match gives: its captures, or 1 (the whole match) when the pattern has none.
int GetCaptureCount(const matchstateinfo *ms);
// Value i of the match from s to e: 0, ERR_INVCAPIDX or ERR_UNFINISHEDCAPTURE.
int GetCaptureValue(const matchstateinfo *ms, int i, const char *s, const char *e, capturevalueinfo *out);

// The byte length of the character at p (1 in byte mode); 0 at the end.
size_t GetPatternCharLength(const matchstateinfo *ms, const char *p, const char *end);
// Characters between the start of the subject and p (bytes in byte mode).
int CountSourceChars(const matchstateinfo *ms, const char *p);

}  // namespace qv
