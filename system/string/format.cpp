// FormatStr's conversions. Digits of floating-point numbers come from std::to_chars, which produces
// exactly the digits the C conversions would; signs, prefixes, padding and the %g rules are done here.
#include "system/string/format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qv {
namespace {

// Room for any conversion before the output limit: 309 integer digits, '.', 99 decimals and more.
constexpr size_t WORK_SIZE = 1024;
// Integer digits: a precision of 99, a leading octal 0.
constexpr size_t DIGITS_SIZE = 128;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Up to two digits at *p; -1 when there is none.
int ReadTwoDigits(const char **p, const char *end) {
    int value = -1;
    for (int n = 0; n < 2 && *p < end && IsDigit(**p); n++, (*p)++)
        value = (value < 0 ? 0 : value * 10) + (**p - '0');
    return value;
}

// Puts prefix (sign or "0x") and body together within the width: zeros after the prefix when zeropad,
// else blanks on the left (or the right with '-').
size_t Pad(const formatspecinfo *spec, const char *prefix, const char *body, size_t bodylength, bool zeropad,
           char *out) {
    size_t prefixlength = std::strlen(prefix);
    size_t length = prefixlength + bodylength;
    size_t width = spec->width > 0 ? static_cast<size_t>(spec->width) : 0;
    size_t fill = width > length ? width - length : 0;
    char work[WORK_SIZE + 128];
    size_t n = 0;
    if (fill > 0 && !spec->minus && !zeropad) {
        std::memset(work, ' ', fill);
        n = fill;
    }
    std::memcpy(work + n, prefix, prefixlength);
    n += prefixlength;
    if (fill > 0 && !spec->minus && zeropad) {
        std::memset(work + n, '0', fill);
        n += fill;
    }
    std::memcpy(work + n, body, bodylength);
    n += bodylength;
    if (fill > 0 && spec->minus) {
        std::memset(work + n, ' ', fill);
        n += fill;
    }
    if (n > FORMAT_MAXOUTPUT) n = FORMAT_MAXOUTPUT;
    std::memcpy(out, work, n);
    return n;
}

const char *SignOf(const formatspecinfo *spec, bool negative) {
    return negative ? "-" : spec->plus ? "+" : spec->space ? " " : "";
}

// Digits of value in base, at least precision of them (a precision of 0 writes none for 0).
size_t IntegerDigits(uint64_t value, int base, bool upper, int precision, char *out) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char reversed[32];
    size_t n = 0;
    for (; value != 0; value /= static_cast<unsigned>(base))
        reversed[n++] = digits[value % static_cast<unsigned>(base)];
    size_t wanted = precision < 0 ? 1 : static_cast<size_t>(precision);
    size_t length = 0;
    for (; length + n < wanted; length++)
        out[length] = '0';
    while (n > 0)
        out[length++] = reversed[--n];
    return length;
}

size_t ToChars(char *out, double value, std::chars_format format, int precision) {
    std::to_chars_result r = std::to_chars(out, out + WORK_SIZE, value, format, precision);
    return r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
}

// The decimal exponent of value as %e with precision digits after the point would show it.
int DecimalExponent(double value, int precision) {
    char work[WORK_SIZE];
    size_t n = ToChars(work, value, std::chars_format::scientific, precision);
    const char *e = static_cast<const char *>(std::memchr(work, 'e', n));
    int exponent = 0;
    if (e != nullptr) std::from_chars(e + (e[1] == '+' ? 2 : 1), work + n, exponent);
    return exponent;
}

// Makes sure the mantissa of a number shows a decimal point ('#' flag).
size_t AddPoint(char *body, size_t n) {
    if (std::memchr(body, '.', n) != nullptr) return n;
    const char *e = static_cast<const char *>(std::memchr(body, 'e', n));
    size_t at = e != nullptr ? static_cast<size_t>(e - body) : n;
    std::memmove(body + at + 1, body + at, n - at);
    body[at] = '.';
    return n + 1;
}

// Drops the trailing zeros of the fraction, and the point when nothing is left after it (%g).
size_t StripZeros(char *body, size_t n) {
    if (std::memchr(body, '.', n) == nullptr) return n;
    const char *e = static_cast<const char *>(std::memchr(body, 'e', n));
    size_t at = e != nullptr ? static_cast<size_t>(e - body) : n;
    size_t cut = at;
    while (body[cut - 1] == '0')
        cut--;
    if (body[cut - 1] == '.') cut--;
    std::memmove(body + cut, body + at, n - at);
    return n - (at - cut);
}

}  // namespace

size_t ParseFormatSpec(const char *p, const char *end, formatspecinfo *spec) {
    const char *start = p;
    *spec = {false, false, false, false, false, -1, -1, '\0'};
    for (; p < end && std::strchr("-+ #0", *p) != nullptr && *p != '\0'; p++) {
        switch (*p) {
            case '-':
                spec->minus = true;
                break;
            case '+':
                spec->plus = true;
                break;
            case ' ':
                spec->space = true;
                break;
            case '#':
                spec->hash = true;
                break;
            default:
                spec->zero = true;
                break;
        }
    }
    spec->width = ReadTwoDigits(&p, end);
    if (p < end && *p == '.') {
        p++;
        spec->precision = ReadTwoDigits(&p, end);
        if (spec->precision < 0) spec->precision = 0;  // "%.f" is a precision of 0
    }
    if (p >= end || IsDigit(*p)) return 0;
    if (std::strchr("cdiouxXeEfgGqs", *p) == nullptr || *p == '\0') return 0;
    spec->conversion = *p++;
    size_t length = static_cast<size_t>(p - start);
    return length + 1 > FORMAT_MAXSPEC ? 0 : length;
}

size_t FormatSignedValue(const formatspecinfo *spec, int64_t value, char *out) {
    char body[DIGITS_SIZE];
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    size_t n = IntegerDigits(magnitude, 10, false, spec->precision, body);
    return Pad(spec, SignOf(spec, value < 0), body, n, spec->zero && spec->precision < 0, out);
}

size_t FormatUnsignedValue(const formatspecinfo *spec, uint32_t value, char *out) {
    char c = spec->conversion;
    int base = c == 'o' ? 8 : c == 'u' ? 10 : 16;
    char body[DIGITS_SIZE];
    size_t n = IntegerDigits(value, base, c == 'X', spec->precision, body);
    if (c == 'o' && spec->hash && (n == 0 || body[0] != '0')) {
        std::memmove(body + 1, body, n);
        body[0] = '0';
        n++;
    }
    const char *prefix = spec->hash && value != 0 && base == 16 ? (c == 'X' ? "0X" : "0x") : "";
    return Pad(spec, prefix, body, n, spec->zero && spec->precision < 0, out);
}

size_t FormatCharValue(const formatspecinfo *spec, int value, char *out) {
    char body = static_cast<char>(value);
    return Pad(spec, "", &body, 1, false, out);
}

size_t FormatRealValue(const formatspecinfo *spec, double value, char *out) {
    char c = spec->conversion;
    bool upper = c == 'E' || c == 'G';
    const char *sign = SignOf(spec, std::signbit(value));
    double magnitude = std::fabs(value);
    char body[WORK_SIZE + 8];
    size_t n;
    if (!std::isfinite(value)) {
        const char *word = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        return Pad(spec, sign, word, 3, false, out);
    }
    int precision = spec->precision < 0 ? 6 : spec->precision;
    if (c == 'f') {
        n = ToChars(body, magnitude, std::chars_format::fixed, precision);
    } else if (c == 'e' || c == 'E') {
        n = ToChars(body, magnitude, std::chars_format::scientific, precision);
    } else {
        // %g: scientific when the exponent is below -4 or not below the precision, else fixed; both with
        // precision significant digits.
        int significant = precision == 0 ? 1 : precision;
        int exponent = DecimalExponent(magnitude, significant - 1);
        if (exponent < significant && exponent >= -4)
            n = ToChars(body, magnitude, std::chars_format::fixed, significant - 1 - exponent);
        else
            n = ToChars(body, magnitude, std::chars_format::scientific, significant - 1);
        if (!spec->hash) n = StripZeros(body, n);
    }
    if (spec->hash) n = AddPoint(body, n);
    if (upper)
        for (size_t i = 0; i < n; i++)
            if (body[i] == 'e') body[i] = 'E';
    return Pad(spec, sign, body, n, spec->zero, out);
}

size_t FormatTextValue(const formatspecinfo *spec, const char *text, size_t length, char *out) {
    if (spec->precision >= 0 && length > static_cast<size_t>(spec->precision))
        length = static_cast<size_t>(spec->precision);
    if (length > FORMAT_MAXOUTPUT) length = FORMAT_MAXOUTPUT;
    return Pad(spec, "", text, length, false, out);
}

}  // namespace qv
