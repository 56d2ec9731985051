// The program-wide encoding switch and the services that follow it.
#include "kernel/charset/charset.h"

namespace qv {

int UTF8Mode = 1;

int IsGraphChar(int c) {
    return UTF8Mode ? IsGraphUnicode(c) : IsGraphLatin1(c);
}
int IsAlphaChar(int c) {
    return UTF8Mode ? IsAlphaUnicode(c) : IsAlphaLatin1(c);
}
int IsAlnumChar(int c) {
    return UTF8Mode ? IsAlnumUnicode(c) : IsAlnumLatin1(c);
}

int ToLowerChar(int c) {
    return UTF8Mode ? ToLowerUnicode(c) : ToLowerLatin1(c);
}
int ToUpperChar(int c) {
    return UTF8Mode ? ToUpperUnicode(c) : ToUpperLatin1(c);
}

int EncodeChar(char *buffer, int c) {
    if (UTF8Mode) return EncodeUTF8Char(buffer, c);
    // Higher bits are dropped without an error: 0x141 is written as 0x41, 'A'.
    buffer[0] = static_cast<char>(c & 0xff);
    buffer[1] = 0;
    return 1;
}

char *LowerString(char *s) {
    if (UTF8Mode) return LowerUTF8String(s);
    // The cast to unsigned char matters where char is signed: a byte from 0x80 up would otherwise
    // be negative, and ToLowerLatin1 returns values outside 0-255 unchanged, so accented letters
    // would keep their case.
    for (char *p = s; *p; p++)
        *p = static_cast<char>(ToLowerLatin1(static_cast<unsigned char>(*p)));
    return s;
}

char *UpperString(char *s) {
    if (UTF8Mode) return UpperUTF8String(s);
    // The same cast keeps bytes from 0x80 up within the upper-case table.
    for (char *p = s; *p; p++)
        *p = static_cast<char>(ToUpperLatin1(static_cast<unsigned char>(*p)));
    return s;
}

void FreeCharsetLayer() {}

}  // namespace qv
