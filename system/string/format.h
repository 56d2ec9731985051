// The conversions of FormatStr: a printf-like subset written out here, so that no script text ever
// reaches the C library's formatting as a format.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// The most bytes one conversion writes (a long string without a precision is copied by the caller).
constexpr size_t FORMAT_MAXOUTPUT = 512;
// The longest conversion, '%' and conversion character included.
constexpr size_t FORMAT_MAXSPEC = 20;

struct formatspecinfo {
    bool minus, plus, space, hash, zero;
    int width;      // -1: none
    int precision;  // -1: none
    char conversion;
};

// Reads the conversion after a '%' (p points after it): flags "-+ #0", at most two width digits, and
// '.' with at most two precision digits, then the conversion character. Returns the bytes read, the
// conversion included, or 0 for a bad conversion (a third digit, too long, or an unknown conversion).
// "%%" is not a conversion.
size_t ParseFormatSpec(const char *p, const char *end, formatspecinfo *spec);

// Each writes at most FORMAT_MAXOUTPUT bytes into out and returns their count.
size_t FormatSignedValue(const formatspecinfo *spec, int64_t value, char *out);     // d, i
size_t FormatUnsignedValue(const formatspecinfo *spec, uint32_t value, char *out);  // o, u, x, X
size_t FormatCharValue(const formatspecinfo *spec, int value, char *out);           // c
size_t FormatRealValue(const formatspecinfo *spec, double value, char *out);        // e, E, f, g, G
size_t FormatTextValue(const formatspecinfo *spec, const char *text, size_t length, char *out);  // s

}  // namespace qv
