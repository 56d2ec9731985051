#include "kernel/options.h"

#include <cstdint>
#include <cstdlib>

#include "kernel/errorcodes.h"

namespace qv {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Digits of base 16 or 2 from *p into an unsigned value of at most max; the run must not be empty.
int ReadDigits(const char *&p, int base, uint64_t max, uint64_t *out) {
    uint64_t v = 0;
    const char *start = p;
    for (int d; (d = HexDigit(*p)) >= 0 && d < base; p++) {
        if (v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return ERR_SYNTAXERROR;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    if (p == start) return ERR_SYNTAXERROR;
    *out = v;
    return 0;
}

}  // namespace

int ParseNumberLiteral(const char *text, double *value, int *used) {
    const char *p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        p++;
    }
    double v;
    uint64_t bits = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (int error = ReadDigits(p, 16, UINT32_MAX, &bits)) return error;
        v = static_cast<double>(bits);
    } else if (*p == '$') {
        p++;
        if (*p == '-') {
            negative = !negative;
            p++;
        }
        if (int error = ReadDigits(p, 16, UINT32_MAX, &bits)) return error;
        v = static_cast<double>(bits);
    } else if (*p == '%') {
        p++;
        if (int error = ReadDigits(p, 2, UINT64_MAX, &bits)) return error;
        v = static_cast<double>(bits);
    } else if ((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9')) {
        // The process never changes LC_NUMERIC, so the decimal point is always '.'.
        char *end;
        v = std::strtod(p, &end);
        p = end;
    } else {
        return ERR_VALUEEXPECTED;
    }
    if (value) *value = negative ? -v : v;
    if (used) *used = static_cast<int>(p - text);
    return 0;
}

}  // namespace qv
