// The character-set layer: the program-wide text encoding (UTF-8 or ISO-8859-1) and every character-level
// service that depends on it. Code points and bytes are passed as int; a byte is its unsigned value 0-255.
#pragma once
#include <cstddef>

namespace qv {

// 1: every text in the runtime is UTF-8 (the initial value); 0: ISO-8859-1. Switched to 0 at most once,
// during start-up, before other threads run.
extern int UTF8Mode;

// Classes of one code point (Unicode tables); 1 or 0, and 0 for anything outside 0-0x10FFFF.
int IsAlphaUnicode(int c);
int IsLowerUnicode(int c);
int IsUpperUnicode(int c);
int IsCntrlUnicode(int c);
int IsDigitUnicode(int c);
int IsXDigitUnicode(int c);
int IsPunctUnicode(int c);
int IsSpaceUnicode(int c);
int IsGraphUnicode(int c);  // not white space, and graphic or a mark
int IsPrintUnicode(int c);  // U+0020 or graphic
int IsAlnumUnicode(int c);  // a letter or a number

// Classes of one byte (ISO-8859-1 tables); 0 for anything outside 0-255.
int IsGraphLatin1(int c);
int IsAlphaLatin1(int c);
int IsAlnumLatin1(int c);
int IsLowerLatin1(int c);
int IsUpperLatin1(int c);

// Classes in the current encoding.
int IsGraphChar(int c);
int IsAlphaChar(int c);
int IsAlnumChar(int c);

// Case mapping of one code point: simple mappings, and the simple case folding that every
// case-insensitive UTF-8 comparison applies. Values without a mapping come back unchanged.
int ToLowerUnicode(int c);
int ToUpperUnicode(int c);
int FoldCaseUnicode(int c);
// Through the 8-bit tables; values outside 0-255 come back unchanged.
int ToLowerLatin1(int c);
int ToUpperLatin1(int c);
// In the current encoding.
int ToLowerChar(int c);
int ToUpperChar(int c);

// Case mapping of a NUL-terminated string in place; they return the string. In UTF-8 a character is
// replaced only when its mapped form has the same number of bytes, so the byte length never changes.
char *LowerUTF8String(char *s);
char *UpperUTF8String(char *s);
char *LowerString(char *s);  // current encoding
char *UpperString(char *s);  // current encoding

// UTF-8 primitives.
// Writes 1-4 bytes and a NUL into a 5-byte buffer and returns the byte count; above 0x10FFFF (or below 0)
// only the NUL, and 0. Surrogates are encoded like any other value.
int EncodeUTF8Char(char *buffer, int c);
// In the current encoding: ISO-8859-1 mode writes the low byte and a NUL (returns 1).
int EncodeChar(char *buffer, int c);
// Decodes the character at p (never reading at or past end) into *c and returns its byte length: 0 at the
// end. Malformed input never fails: a byte below 0xC0, or a lead byte without all its continuation bytes,
// is one character of the byte's own value.
int DecodeUTF8(const char *p, const char *end, int *c);
// Decodes the character at s[*index] (its lead byte and up to three continuation bytes after it) and moves
// *index past it. A lead byte whose continuation bytes do not match it gives the lead byte's value.
int DecodeUTF8At(const char *s, int *index);
const char *SkipUTF8Char(const char *p, const char *end);
// The start of the character before p: back over continuation bytes; begin when there is none.
const char *FindPrevUTF8Char(const char *begin, const char *p);
int CountUTF8CharsRange(const char *p, const char *end);
// Byte offset of character n (0-based) of a NUL-terminated string; the string's length when it is shorter.
int GetUTF8Offset(const char *s, int n);
// Number of characters that start in the first n bytes.
int CountCharsInBytes(const char *s, int n);
// 1 when the bytes are well-formed UTF-8, with the character count in *count; else 0, with the number of
// characters before the first malformed one. count may be NULL.
int ValidateUTF8(const char *s, size_t length, int *count);
// The character count; 0 with *invalid = 1 when the bytes are not well-formed (*invalid = 0 otherwise).
// invalid may be NULL.
int CountUTF8Chars(const char *s, int *invalid);
int CountUTF8CharsN(const char *s, size_t length, int *invalid);

// Conversions. The new strings come from AllocateMemory (FreeMemory), NULL when out of memory.
char *ConvertToUTF8(const char *latin1);
// buffer holds at least twice the length plus one; returns the bytes written before the NUL.
size_t ConvertToUTF8Buf(const char *latin1, char *buffer);
// Characters outside ISO-8859-1, and malformed bytes, become '?'. The result is never longer.
char *ConvertToLatin1(const char *utf8);
// buffer holds at least the input's byte length plus one; returns the bytes written before the NUL.
size_t ConvertToLatin1Buf(const char *utf8, char *buffer);
size_t ConvertToLatin1BufN(const char *utf8, char *buffer, size_t length);  // length bytes of input
// Plug-in forms: from/to are 0 (ISO-8859-1) and 1 (UTF-8); only 0 to 1 and 1 to 0 convert, other pairs
// and NULL give NULL. The result is freed with FreeConvertedString.
char *ConvertStringEncoding(const char *s, int from, int to);
void FreeConvertedString(char *s);

// Comparisons: less than 0, 0 or more than 0, like a byte comparison.
// Code point by code point, case-folded; a range that ends first sorts first. -1, 0 or 1.
int CompareUTF8NoCaseRange(const char *a, const char *aend, const char *b, const char *bend);
int CompareUTF8NoCase(const char *a, const char *b);
int CompareUTF8NoCaseN(const char *a, const char *b, size_t n);      // at most n bytes of each
int CompareUTF8NoCaseLen(const char *a, const char *b, size_t len);  // exactly len bytes of each
// The difference of the first differing bytes after the 8-bit to-upper table.
int CompareLatin1NoCase(const char *a, const char *b);
int CompareLatin1NoCaseN(const char *a, const char *b, size_t n);
// The comparison of every case-insensitive name in the program, in the current encoding.
int CompareNoCase(const char *a, const char *b);
int CompareNoCaseN(const char *a, const char *b, size_t n);
// The order of script strings: UTF-8 mode the locale's collation (case-insensitive unless casesensitive),
// ISO-8859-1 mode bytes (or CompareLatin1NoCase).
int CompareStrings(const char *a, const char *b, int casesensitive);

// Shutdown hook of the layer; nothing to free here.
void FreeCharsetLayer();

}  // namespace qv
