// Wildcard patterns of the dos library: '?', '#', '*' and '[...]' sets, and ';'-separated lists of them.
#pragma once

namespace qv {

// 1 when name matches pattern (bytes compared case-sensitively), else 0. '?' is any one character, '#' one
// digit, '*' any run, "[set]" and "[!set]" one character (not) in the set; a set without its ']' matches
// nothing.
int MatchWildcard(const char *pattern, const char *name);
// 1 when one pattern of the ';'-separated list matches name; an empty pattern ends the list.
int MatchPatternList(const char *list, const char *name);

}  // namespace qv
