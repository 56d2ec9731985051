// Console output: formatted text on standard output, kept UTF-8 when the runtime works in ISO-8859-1.
#pragma once
#include <cstdarg>

namespace qv {

// The FORCEFLUSH option: flush standard output after every PrintFormatted.
extern int ForceFlush;

// Prints formatted text to standard output; in ISO-8859-1 mode the formatted text is converted to UTF-8
// first (printed as it is when that cannot be done). Offered to plug-ins.
void PrintFormattedV(const char *format, va_list args);
// PrintFormattedV, then a flush when ForceFlush is set. Prints even when the program is quiet: callers check.
void PrintFormatted(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qv
