// String library: numbers read from and written as text, typed bytes, addresses, and FormatStr.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/options.h"
#include "kernel/vm/api.h"
#include "system/memblock/peekpoke.h"
#include "system/string/format.h"
#include "system/string/strlib.h"

namespace qv {
namespace {

// Strings of 100 bytes or more are copied whole by "%s" without a precision.
constexpr size_t FORMAT_LONGSTRING = 100;

// "%q": the text between double quotes, with '"', '\\' and line feeds escaped and zero bytes as "\000".
void AddQuoted(strbufferinfo *b, const char *s, size_t n) {
    // The quotes are added even when the text is empty, so the result then is two quotes.
    AddBufferBytes(b, "\"", 1);
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c == '"' || c == '\\' || c == '\n') {
            // The backslash goes before the character itself, so a line feed stays a real line
            // feed and does not become the letter n.
            char escaped[2] = {'\\', c};
            AddBufferBytes(b, escaped, 2);
        } else if (c == '\0') {
            // Always three digits, so that a digit following in the text is not taken for part of
            // the escape.
            AddBufferBytes(b, "\\000", 4);
        } else {
            AddBufferBytes(b, &c, 1);
        }
    }
    AddBufferBytes(b, "\"", 1);
}

// The byte order of ByteVal and ByteStrStr: 1 native, 2 little-endian, anything else big-endian.
void ByteOrder(int flags, int *native, int *little) {
    *native = flags == NATIVEENDIAN;
    *little = flags == LITTLEENDIAN;
}

// A number's digits in base (2 to 36) followed only by white space, as an unsigned 32-bit number; 0 when
// there is no digit or other text follows.
double ParseBaseNumber(const char *s, size_t length, int base) {
    // The end comes from the length, not from a zero byte: a zero inside the string counts as
    // other text and makes the result 0.
    const char *end = s + length;
    while (s < end && std::isspace(static_cast<unsigned char>(*s)))
        s++;
    uint32_t value = 0;
    const char *digits = s;
    for (; s < end; s++) {
        int c = std::tolower(static_cast<unsigned char>(*s));
        // 99 is above every base, so signs, points and other characters end the digits. The letter
        // f gives 15, which base 16 takes and base 10 does not.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : 99;
        if (d >= base) break;
        // Unsigned arithmetic wraps without error: "100000001" in base 16 gives 1.
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);  // the low 32 bits
    }
    if (s == digits) return 0;
    while (s < end && std::isspace(static_cast<unsigned char>(*s)))
        s++;
    // In base 16 "12" with spaces after it gives 18, but "12 z" gives 0.
    return s == end ? value : 0;
}

}  // namespace

int Val(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *s = CheckStringArg(vm, 1, nullptr);
    double value = 0;
    int used = 0;
    // Both results are cleared on failure, so nothing the parser may have left in them reaches the
    // script.
    if (ParseNumberLiteral(s, &value, &used) != 0) value = used = 0;
    PushNumber(vm, value);
    PushNumber(vm, used);
    return 2;
}

int StrStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    double x = CheckNumberArg(vm, 1);
    int decimals = GetOptionalIntegerArg(vm, 2, 2);
    char text[64];
    // At most 14 significant digits, so 64 characters are plenty. %g drops trailing zeros and may
    // switch to an exponent.
    int n = std::snprintf(text, sizeof text, "%.14g", x);
    char *dot = std::strchr(text, '.');
    if (dot != nullptr) {
        // Only the mantissa is cut: an exponent after it keeps the number's size.
        char *exponent = std::strchr(dot, 'e');
        size_t exponentlength = exponent != nullptr ? std::strlen(exponent) : 0;
        char *mantissaend = text + n - exponentlength;
        int present = static_cast<int>(mantissaend - dot - 1);
        // Digits are cut, not rounded, and never added: 2.789 with two decimals gives 2.78, while
        // 5 stays 5.
        if (decimals < present) {
            // Zero decimals drop the point as well; a negative count drops the digits but keeps
            // the point, so 3.14 gives "3.".
            char *cut = decimals == 0 ? dot : decimals < 0 ? dot + 1 : dot + 1 + decimals;
            // Moves the exponent, with its closing zero, up to the cut: "1.2345e+20" with two
            // decimals becomes "1.23e+20", and n is then 4 + 4 = 8.
            std::memmove(cut, mantissaend, exponentlength + 1);
            n = static_cast<int>(cut - text + exponentlength);
        }
    }
    PushByteString(vm, text, static_cast<size_t>(n));
    return 1;
}

// An example of the wrap below: 8589934592 leaves the remainder 2, less one is 1, and "$1" is
// printed. Infinity and NaN print as "$0".
int HexStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    double x = CheckNumberArg(vm, 1);
    // Values past the 32-bit range wrap by 4294967295, not 2^32, and one less: stored applets
    // print such values, so the old reduction stays. It comes before the integer part is taken, so a
    // fraction just above the limit wraps too.
    if (x > 4294967295.0 && std::isfinite(x)) x = std::fmod(x, 4294967295.0) - 1;
    // The low 32 bits of the integer part, two's complement for negative values.
    double low = std::isfinite(x) ? std::fmod(std::trunc(x), 4294967296.0) : 0;
    // Makes the value fit an unsigned cast, which is undefined for negative doubles: -1 becomes
    // 4294967295 and prints "$FFFFFFFF". The reduction above can leave -1 too, as it does for
    // 8589934590.
    if (low < 0) low += 4294967296.0;
    char text[16];
    int n = std::snprintf(text, sizeof text, "$%X", static_cast<unsigned>(static_cast<uint32_t>(low)));
    PushByteString(vm, text, static_cast<size_t>(n));
    return 1;
}

int BinStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    auto bits = static_cast<uint32_t>(CheckIntegerArg(vm, 1));
    int type = GetOptionalIntegerArg(vm, 2, TYPE_INTEGER);
    // Any other type leaves n at 0 and gives an empty string, not an error.
    int n = type == TYPE_INTEGER ? 32 : type == TYPE_SHORT ? 16 : type == TYPE_BYTE ? 8 : 0;
    char text[32];
    // The highest kept bit comes first and bits above the type's width are dropped: 5 as a byte
    // gives 00000101, and 261 gives the same.
    for (int i = 0; i < n; i++)
        text[i] = (bits >> (n - 1 - i)) & 1 ? '1' : '0';
    PushByteString(vm, text, static_cast<size_t>(n));
    return 1;
}

int PadNum(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int value = CheckIntegerArg(vm, 1);
    int digits = CheckIntegerArg(vm, 2);
    if (value < 0 || digits <= 0) return ERR_WRONGUSAGE;
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", value);
    strbufferinfo b;
    InitBuffer(vm, &b);
    // Pads only: 7 with three digits gives 007, and 1234 with two digits stays 1234.
    for (int i = n; i < digits; i++)
        AddBufferBytes(&b, "0", 1);
    AddBufferBytes(&b, text, static_cast<size_t>(n));
    FinishBuffer(&b);
    return 1;
}

int ToNumber(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    int base = GetOptionalIntegerArg(vm, 2, 10);
    if (base < 2 || base > 36) return ERR_WRONGUSAGE;
    double result = 0;
    int type = GetValueType(vm, 1);
    // An address is converted whatever the base, though the base must still be valid. As a double
    // it is exact up to 2^53.
    if (type == VT_LIGHTUSERDATA) {
        result = static_cast<double>(reinterpret_cast<uintptr_t>(GetUserData(vm, 1)));
    } else if (base == 10) {
        // Text that is not a number gives 0, not an error, as in the other bases.
        result = IsNumber(vm, 1) ? GetNumberValue(vm, 1) : 0;
    } else if (type == VT_STRING || type == VT_NUMBER) {
        // A number is read through its text, so 10 in base 16 gives 16.
        const char *s = GetStringValue(vm, 1);
        result = ParseBaseNumber(s, GetStringLength(vm, 1), base);
    }
    PushNumber(vm, result);
    return 1;
}

int ToUserData(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    double x = CheckNumberArg(vm, 1);
    // Written out: casting a double outside the integer's range is undefined.
    uintptr_t address = 0;
    // The two ranges are those of uint64_t and int64_t. Negative values take the signed cast and
    // keep their two's complement bits, so -1 sets every bit of the address. NaN fails both tests,
    // and like any value out of range it leaves the null address.
    if (x >= 0 && x < 18446744073709551616.0)
        address = static_cast<uintptr_t>(static_cast<uint64_t>(x));
    else if (x < 0 && x >= -9223372036854775808.0)
        address = static_cast<uintptr_t>(static_cast<int64_t>(x));
    PushLightUserData(vm, reinterpret_cast<void *>(address));
    return 1;
}

int ByteVal(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    size_t bytes;
    const char *s = CheckStringArg(vm, 1, &bytes);
    int type = GetOptionalIntegerArg(vm, 2, TYPE_INTEGER);
    int native, little;
    ByteOrder(GetOptionalIntegerArg(vm, 3, BIGENDIAN), &native, &little);
    int size = GetTypeSize(type);
    // A size of 0 marks a type that cannot be read; it has to be refused before the length test,
    // which 0 would always pass.
    if (size == 0) return ERR_WRONGUSAGE;
    // Checked here: PeekTypedValue reads a size of 0 as "unknown", which an empty string is not.
    if (bytes < static_cast<size_t>(size)) return ERR_MEMRANGE;
    double value;
    if (int code = PeekTypedValue(s, size, type, 0, native, little, &value)) return code;
    PushNumber(vm, value);
    return 1;
}

int ByteStrStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    int type = GetOptionalIntegerArg(vm, 2, TYPE_INTEGER);
    int native, little;
    ByteOrder(GetOptionalIntegerArg(vm, 3, BIGENDIAN), &native, &little);
    int size = GetTypeSize(type);
    if (size == 0) return ERR_WRONGUSAGE;
    // Decides how argument 1 is read: as a double for the two real types, as a 32-bit integer
    // otherwise. The reading not used is passed on as 0.
    bool real = type == TYPE_FLOAT || type == TYPE_DOUBLE;
    int32_t integer = real ? 0 : CheckIntegerArg(vm, 1);
    double number = real ? CheckNumberArg(vm, 1) : 0;
    char bytes[8];
    if (int code = PokeTypedValue(bytes, size, type, 0, integer, native, number, little)) return code;
    PushByteString(vm, bytes, static_cast<size_t>(size));
    return 1;
}

int FormatStr(vmstateinfo *vm) {
    CheckArgs(vm, 1, 0, 0, 0);
    size_t length;
    const char *p = CheckStringArg(vm, 1, &length);
    const char *end = p + length;
    // Counts the argument last used, starting at the format itself. It is raised before each value
    // is read, so the first specifier takes argument 2, and "%%" takes none.
    int arg = 1;
    strbufferinfo b;
    InitBuffer(vm, &b);
    while (p < end) {
        // Searching by length lets zero bytes in the format pass through as ordinary text.
        const char *percent = static_cast<const char *>(std::memchr(p, '%', static_cast<size_t>(end - p)));
        const char *stop = percent != nullptr ? percent : end;
        AddBufferBytes(&b, p, static_cast<size_t>(stop - p));
        if (percent == nullptr) break;
        p = percent + 1;
        if (p < end && *p == '%') {
            AddBufferBytes(&b, "%", 1);
            p++;
            continue;
        }
        formatspecinfo spec;
        size_t used = ParseFormatSpec(p, end, &spec);
        if (used == 0) return ERR_WRONGUSAGE;
        p += used;
        arg++;
        char out[FORMAT_MAXOUTPUT];
        size_t n = 0;
        switch (spec.conversion) {
            case 'c':
                n = FormatCharValue(&spec, CheckIntegerArg(vm, arg), out);
                break;
            case 'd':
            case 'i':
                n = FormatSignedValue(&spec, CheckIntegerArg(vm, arg), out);
                break;
            case 'o':
            case 'u':
            case 'x':
            case 'X':
                // The cast shows negative values by their 32-bit pattern: -1 with %u gives
                // 4294967295.
                n = FormatUnsignedValue(&spec, static_cast<uint32_t>(CheckIntegerArg(vm, arg)), out);
                break;
            case 'q': {
                size_t l;
                const char *s = CheckStringArg(vm, arg, &l);
                AddQuoted(&b, s, l);
                // Inside the switch, continue goes on with the while loop and so skips the shared
                // append of out, which was not filled here.
                continue;
            }
            case 's': {
                size_t l;
                const char *s = CheckStringArg(vm, arg, &l);
                // Long text goes straight to the builder because out has a fixed size; the
                // specifier's width and flags are not applied to it.
                if (spec.precision < 0 && l >= FORMAT_LONGSTRING) {
                    AddBufferBytes(&b, s, l);
                    continue;
                }
                n = FormatTextValue(&spec, s, l, out);
                break;
            }
            default:
                // Whatever other conversion ParseFormatSpec accepts is treated as a real number,
                // so a new letter there needs its own case here unless it formats a double.
                n = FormatRealValue(&spec, CheckNumberArg(vm, arg), out);
                break;
        }
        AddBufferBytes(&b, out, n);
    }
    FinishBuffer(&b);
    return 1;
}

}  // namespace qv
