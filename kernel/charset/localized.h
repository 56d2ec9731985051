// The locale-aware comparison the platform layer offers by name (kernel/charset/compare.cpp holds it).
#pragma once

namespace qv {

// UTF-8 texts in the order of the user's locale (its collation), ignoring case unless casesensitive:
// -1, 0 or 1.
int CompareLocalized(const char *a, const char *b, int casesensitive);

}  // namespace qv
