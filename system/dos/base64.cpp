// Base64 encoder and decoder (RFC 4648 alphabet).
#include "system/dos/base64.h"

#include <cstdint>

#include "kernel/errorcodes.h"

namespace qv {
namespace {

// Both directions treat four characters as one 24-bit number holding three bytes, six bits to a
// character, highest first. The encoder indexes this table and the decoder inverts it through
// CharValue, so the two must change together.
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// One above the largest six-bit value, so it cannot be mistaken for a digit.
constexpr int PAD = 64;      // '=' in a group
constexpr int INVALID = -1;  // any other character outside the alphabet

int CharValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return PAD;
    return INVALID;
}

}  // namespace

size_t EncodeBase64(const void *data, size_t length, char *out) {
    const auto *p = static_cast<const uint8_t *>(data);
    char *o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        *o++ = ALPHABET[v >> 18];
        *o++ = ALPHABET[(v >> 12) & 63];
        *o++ = ALPHABET[(v >> 6) & 63];
        *o++ = ALPHABET[v & 63];
    }
    // One or two bytes remain; the absent low bits count as zero. The single byte 0x4D splits into
    // 19 and 16, giving "TQ==".
    if (i < length) {
        uint32_t v = uint32_t{p[i]} << 16;
        if (i + 1 < length) v |= uint32_t{p[i + 1]} << 8;
        *o++ = ALPHABET[v >> 18];
        *o++ = ALPHABET[(v >> 12) & 63];
        *o++ = i + 1 < length ? ALPHABET[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return static_cast<size_t>(o - out);
}

// On an error *count is left unset, though out may already hold the bytes of earlier groups.
int DecodeBase64(const char *text, size_t length, void *out, size_t *count) {
    auto *o = static_cast<uint8_t *>(out);
    size_t written = 0;
    size_t i = 0;
    for (;;) {
        int group[4];
        int n = 0;
        while (n < 4) {
            // Skipping before the end test lets trailing blanks leave n at 0, which ends the text
            // without an error.
            while (i < length && static_cast<unsigned char>(text[i]) <= 32)
                i++;
            if (i == length) break;
            group[n++] = CharValue(static_cast<unsigned char>(text[i++]));
        }
        if (n == 0) break;  // the text ended at a group boundary
        if (n < 4) return ERR_BADBASE64;
        // Padding may stand only in the last two places, and a padded third place needs a padded fourth.
        for (int k = 0; k < 4; k++)
            if (group[k] == INVALID || (group[k] == PAD && k < 2)) return ERR_BADBASE64;
        if (group[2] == PAD && group[3] != PAD) return ERR_BADBASE64;
        uint32_t v = (uint32_t(group[0]) << 18) | (uint32_t(group[1]) << 12);
        o[written++] = static_cast<uint8_t>(v >> 16);
        // PAD must not reach the shifts below, where 64 would spill into the neighbouring digit's
        // bits.
        if (group[2] == PAD) break;
        v |= uint32_t(group[2]) << 6;
        o[written++] = static_cast<uint8_t>(v >> 8);
        if (group[3] == PAD) break;
        v |= uint32_t(group[3]);
        o[written++] = static_cast<uint8_t>(v);
    }
    *count = written;
    return 0;
}

}  // namespace qv
