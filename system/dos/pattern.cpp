// The wildcard matcher. A failed try that ran out of name ends every outer star's search at once: moving
// a star further only leaves less name, so without that the search would grow exponentially with stars.
#include "system/dos/pattern.h"

#include <string>

namespace qv {

namespace {

enum : int { NO_MATCH = 0, MATCH = 1, NAME_ENDED = -1 };

// Matches one character against the set after '['; *end gets the pattern after the closing ']', NULL when
// the set has none.
int MatchSet(const unsigned char *p, unsigned char c, const unsigned char **end) {
    int negate = *p == '!';
    if (negate) p++;
    *end = nullptr;
    if (*p == 0) return 0;
    unsigned prev = *p;
    int member = prev == c;
    p++;
    while (*p && *p != ']') {
        if (*p == '-' && p[1] && p[1] != ']' && prev < p[1]) {
            if (c >= prev && c <= p[1]) member = 1;
            prev = p[1];
            p += 2;
            continue;
        }
        if (*p == c) member = 1;
        prev = *p++;
    }
    if (*p == 0) return 0;
    *end = p + 1;
    return member != negate;
}

int Match(const unsigned char *p, const unsigned char *n) {
    for (;;) {
        if (*p == '*') {
            while (*p == '*' || *p == '?') {
                if (*p == '?') {
                    if (*n == 0) break;
                    n++;
                }
                p++;
            }
            if (*n == 0) return *p == 0 ? MATCH : NAME_ENDED;
            if (*p == 0) return MATCH;
            unsigned char c = *p;
            for (;;) {
                int result = Match(p, n);
                if (result != NO_MATCH) return result;
                n++;
                if (c != '[' && c != '#')
                    while (*n && *n != c)
                        n++;
                if (*n == 0) return NAME_ENDED;
            }
        }
        if (*p == 0) return *n == 0 ? MATCH : NO_MATCH;
        if (*n == 0) return NAME_ENDED;
        if (*p == '?') {
            p++;
        } else if (*p == '#') {
            if (*n < '0' || *n > '9') return NO_MATCH;
            p++;
        } else if (*p == '[') {
            const unsigned char *end;
            if (!MatchSet(p + 1, *n, &end)) return NO_MATCH;
            p = end;
        } else {
            if (*p != *n) return NO_MATCH;
            p++;
        }
        n++;
    }
}

}  // namespace

int MatchWildcard(const char *pattern, const char *name) {
    return Match(reinterpret_cast<const unsigned char *>(pattern),
                 reinterpret_cast<const unsigned char *>(name)) == MATCH;
}

// The list is copied whole, however long, so no pattern is ever cut into one that matches other names.
int MatchPatternList(const char *list, const char *name) {
    std::string patterns(list);
    patterns.push_back('\0');
    for (char &c : patterns)
        if (c == ';') c = '\0';
    for (size_t at = 0; at < patterns.size() - 1 && patterns[at] != '\0';) {
        const char *pattern = patterns.c_str() + at;
        if (MatchWildcard(pattern, name)) return 1;
        at += std::char_traits<char>::length(pattern) + 1;
    }
    return 0;
}

}  // namespace qv
