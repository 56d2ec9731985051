/*
 * Formats printf-style text for standard output, going through a heap buffer and ConvertToUTF8
 * while UTF8Mode is off. When a step of that detour fails, plain vprintf prints the unconverted
 * text instead. ForceFlush acts in PrintFormatted alone.
 */
#include "kernel/console.h"

#include <cstdio>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"

namespace qv {

int ForceFlush = 0;

// Formats into an allocated buffer and converts it; false when any step fails (args stays unused).
static bool PrintConvertedV(const char *format, va_list args) {
    // One vsnprintf uses up a va_list, so measuring and filling take a copy each and args stays
    // fresh for the vprintf fallback in PrintFormattedV.
    va_list measure;
    va_copy(measure, args);
    int len = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (len < 0) return false;
    size_t size = static_cast<size_t>(len) + 1;
    auto *text = static_cast<char *>(AllocateMemory(size, 0));
    if (!text) return false;
    va_list fill;
    va_copy(fill, args);
    std::vsnprintf(text, size, format, fill);
    va_end(fill);
    char *utf8 = ConvertToUTF8(text);
    FreeMemory(text);
    if (!utf8) return false;
    std::fputs(utf8, stdout);
    FreeMemory(utf8);
    return true;
}

void PrintFormattedV(const char *format, va_list args) {
    if (!UTF8Mode && PrintConvertedV(format, args)) return;
    std::vprintf(format, args);
}

void PrintFormatted(const char *format, ...) {
    va_list args;
    va_start(args, format);
    PrintFormattedV(format, args);
    va_end(args);
    if (ForceFlush) std::fflush(stdout);
}

}  // namespace qv
