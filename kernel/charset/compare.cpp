// Case-insensitive comparison of names and the order of script strings.
#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "kernel/charset/charset.h"
#include "kernel/charset/localized.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

int Sign(int v) {
    return (v > 0) - (v < 0);
}

// The collation of the user's locale, made once; never through setlocale, which would change number
// formatting for the whole process. The locale must be a UTF-8 one, since that is what it compares.
locale_t MakeCollationLocale() {
    const char *name = nullptr;
    for (const char *variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        name = std::getenv(variable);
        if (name && *name) break;
    }
    if (name && *name) {
        locale_t locale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (locale) {
            const char *codeset = nl_langinfo_l(CODESET, locale);
            if (codeset && std::strcmp(codeset, "UTF-8") == 0) return locale;
            freelocale(locale);
        }
    }
    return newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

locale_t CollationLocale() {
    static const locale_t locale = MakeCollationLocale();  // kept for the life of the process
    return locale;
}

int Collate(const char *a, const char *b) {
    locale_t locale = CollationLocale();
    return Sign(locale ? strcoll_l(a, b, locale) : std::strcmp(a, b));
}

// Writes the case-folded form of s into out (room for twice the length plus one). Malformed bytes are
// copied as they are, so that they do not turn into the characters of their byte values.
void FoldUTF8String(const char *s, size_t length, char *out) {
    const char *end = s + length;
    while (s < end) {
        int c;
        int n = DecodeUTF8(s, end, &c);
        int written = 0;
        if (n > 1 || static_cast<unsigned char>(*s) < 0x80) written = EncodeUTF8Char(out, FoldCaseUnicode(c));
        if (written == 0) {
            std::memcpy(out, s, n);
            written = n;
        }
        out += written;
        s += n;
    }
    *out = 0;
}

int CollateNoCase(const char *a, const char *b) {
    size_t alength = std::strlen(a), blength = std::strlen(b);
    char small[512];
    size_t need = 2 * alength + 1 + 2 * blength + 1;
    char *folded = need <= sizeof small ? small : static_cast<char *>(AllocateMemory(need, 0));
    if (!folded) return CompareUTF8NoCase(a, b);
    char *afolded = folded, *bfolded = folded + 2 * alength + 1;
    FoldUTF8String(a, alength, afolded);
    FoldUTF8String(b, blength, bfolded);
    int result = Collate(afolded, bfolded);
    if (folded != small) FreeMemory(folded);
    return result;
}

}  // namespace

int CompareUTF8NoCaseRange(const char *a, const char *aend, const char *b, const char *bend) {
    if (a == b && aend == bend) return 0;
    while (a < aend && b < bend) {
        // Two ASCII bytes fold on their own; a byte of a longer character may fold to ASCII (the Kelvin
        // sign to 'k'), so anything else goes through the tables.
        const unsigned char ua = static_cast<unsigned char>(*a), ub = static_cast<unsigned char>(*b);
        if ((ua | ub) < 0x80) {
            const int la = ua >= 'A' && ua <= 'Z' ? ua + 32 : ua, lb = ub >= 'A' && ub <= 'Z' ? ub + 32 : ub;
            if (la != lb) return la < lb ? -1 : 1;
            a++, b++;
            continue;
        }
        int ca, cb;
        a += DecodeUTF8(a, aend, &ca);
        b += DecodeUTF8(b, bend, &cb);
        ca = FoldCaseUnicode(ca);
        cb = FoldCaseUnicode(cb);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return (a < aend) - (b < bend);
}

int CompareUTF8NoCase(const char *a, const char *b) {
    if (a == b) return 0;
    return CompareUTF8NoCaseRange(a, a + std::strlen(a), b, b + std::strlen(b));
}

int CompareUTF8NoCaseN(const char *a, const char *b, size_t n) {
    if (a == b) return 0;
    return CompareUTF8NoCaseRange(a, a + strnlen(a, n), b, b + strnlen(b, n));
}

int CompareUTF8NoCaseLen(const char *a, const char *b, size_t len) {
    return CompareUTF8NoCaseRange(a, a + len, b, b + len);
}

int CompareNoCase(const char *a, const char *b) {
    return UTF8Mode ? CompareUTF8NoCase(a, b) : CompareLatin1NoCase(a, b);
}

int CompareNoCaseN(const char *a, const char *b, size_t n) {
    return UTF8Mode ? CompareUTF8NoCaseN(a, b, n) : CompareLatin1NoCaseN(a, b, n);
}

int CompareStrings(const char *a, const char *b, int casesensitive) {
    if (a == b) return 0;
    if (!UTF8Mode) {
        if (!casesensitive) return CompareLatin1NoCase(a, b);
        return std::strcmp(a, b);  // compares the bytes as unsigned
    }
    return CompareLocalized(a, b, casesensitive);
}

int CompareLocalized(const char *a, const char *b, int casesensitive) {
    return casesensitive ? Collate(a, b) : CollateNoCase(a, b);
}

}  // namespace qv
