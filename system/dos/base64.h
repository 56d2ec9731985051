// Base64 with the standard alphabet and '=' padding: the text form of serialised tables and functions, the
// string library's Base64 commands and the plug-in host share these routines.
#pragma once
#include <cstddef>

namespace qv {

// Characters of the text of length bytes, without line breaks.
constexpr size_t GetBase64Length(size_t length) {
    return (length + 2) / 3 * 4;
}
// Room that DecodeBase64 may need for length characters of text.
constexpr size_t GetBase64DecodedMax(size_t length) {
    return length / 4 * 3 + 3;
}

// Writes the text of length bytes into out (GetBase64Length(length) characters, no line breaks, no NUL) and
// returns the number of characters written.
size_t EncodeBase64(const void *data, size_t length, char *out);

// Decodes length characters of text into out (room for GetBase64DecodedMax(length) bytes); *count gets the
// bytes written. Characters 32 and below are skipped anywhere; a group with padding ends the text. 0, or
// ERR_BADBASE64 for a character outside the alphabet or a text that ends inside a group.
int DecodeBase64(const char *text, size_t length, void *out, size_t *count);

}  // namespace qv
