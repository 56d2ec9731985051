// Small services the back ends share: the notice that the clipboard changed, and the check that an entry
// field of numbers applies to every edit.
#pragma once
#include <cstddef>

namespace qv {

// Posts event 15 to every display that has a "clipboardchange" handler, then wakes the event loop.
void BroadcastClipboardChange();

// 1 when the first length bytes of text may stand in a number field: an optional leading '-', then digits
// with at most one '.'; the partial inputs "-", "." and "-." count. 0 for an empty text.
int IsNumberString(const char *text, size_t length);

}  // namespace qv
