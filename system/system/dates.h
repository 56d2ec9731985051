// Date texts "dd-Mon-yyyy hh:mm:ss": the current date as one, and the parser and validator of them.
#pragma once
#include <cstddef>
#include <ctime>

namespace qv {

constexpr int DATE_TEXT_LENGTH = 20;

// The current local date and time as a date text; buffer holds at least 32 bytes.
void FormatCurrentDate(char *buffer, size_t size);
// The text as a calendar record (isdst = daylight), checked: exactly 20 characters, a known month name
// (any case), digits in every field, a real day of the Gregorian calendar, year 1..2999 (1970.. when
// from1970). 0 or ERR_INVALIDDATE.
int ParseDateText(const char *text, size_t length, struct tm *out, int daylight, int from1970);

}  // namespace qv
