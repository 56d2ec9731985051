#include "tools/qvasm/asmtext.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qv {
namespace {

constexpr uint64_t QUIET_NAN_BITS = 0x7ff8000000000000ull;

bool IsWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsWordChar(char c) {
    return IsWordStart(c) || IsDigit(c);
}
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}
int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unsigned decimal or 0x hexadecimal digits, the whole of s; false on bad digits or overflow of limit.
bool ParseUnsigned(std::string_view s, uint64_t limit, uint64_t &v) {
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    v = 0;
    for (char c : s) {
        int d = HexValue(c);
        if (d < 0 || d >= base) return false;
        if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    return true;
}

bool ParseNumberLiteral(std::string_view s, double &v, std::string &message) {
    if (s == "nan") {
        v = std::bit_cast<double>(QUIET_NAN_BITS);
        return true;
    }
    if (s.starts_with("bits:")) {
        uint64_t bits;
        if (!ParseUnsigned(s.substr(5), UINT64_MAX, bits)) {
            message = "bad number bits '" + std::string(s) + "'";
            return false;
        }
        v = std::bit_cast<double>(bits);
        return true;
    }
    std::string_view body = s.starts_with('+') ? s.substr(1) : s;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (body.empty() || body[0] == '+' || ec != std::errc() || end != body.data() + body.size()) {
        message = ec == std::errc::result_out_of_range ? "number out of range '#" + std::string(s) + "'"
                                                       : "bad number '#" + std::string(s) + "'";
        return false;
    }
    return true;
}

// Reads the string literal starting at line[i] == '"'; i ends after the closing quote.
bool ReadString(std::string_view line, size_t &i, std::string &out, std::string &message) {
    for (++i; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= line.size()) break;
        switch (line[i]) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'x': {
                int hi = i + 1 < line.size() ? HexValue(line[i + 1]) : -1;
                int lo = i + 2 < line.size() ? HexValue(line[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    message = "\\x in a string needs two hexadecimal digits";
                    return false;
                }
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                message = std::string("unknown escape '\\") + line[i] + "' in a string";
                return false;
        }
    }
    message = "unterminated string";
    return false;
}

}  // namespace

bool TokenizeAsmLine(std::string_view line, std::vector<asmtoken> &out, std::string &message) {
    out.clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (IsBlank(c)) {
            ++i;
            continue;
        }
        if (c == ';') break;
        asmtoken t;
        size_t start = i;
        if (c == '"') {
            t.kind = asmtok::string;
            if (!ReadString(line, i, t.text, message)) return false;
        } else if (c == '#') {
            t.kind = asmtok::number;
            while (i < line.size() && !IsBlank(line[i]) && line[i] != ';')
                ++i;
            if (!ParseNumberLiteral(line.substr(start + 1, i - start - 1), t.number, message)) return false;
        } else if (IsDigit(c) || ((c == '-' || c == '+') && i + 1 < line.size() && IsDigit(line[i + 1]))) {
            t.kind = asmtok::integer;
            t.sign = c == '-' || c == '+';
            if (t.sign) ++i;
            size_t digits = i;
            while (i < line.size() && IsWordChar(line[i]))
                ++i;
            std::string_view text = line.substr(digits, i - digits);
            uint64_t v;
            // Up to 2^63 so that -2^63 fits; larger magnitudes are out of every field's range anyway.
            if (!ParseUnsigned(text, uint64_t{1} << 63, v)) {
                message = "bad number '" + std::string(line.substr(start, i - start)) + "'";
                return false;
            }
            t.integer = c == '-' ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
            if (c != '-' && v > static_cast<uint64_t>(INT64_MAX)) t.integer = INT64_MAX;
        } else if (IsWordStart(c)) {
            while (i < line.size() && IsWordChar(line[i]))
                ++i;
            t.text = line.substr(start, i - start);
            if (i < line.size() && line[i] == ':') {
                t.kind = asmtok::label;
                ++i;
            }
        } else {
            char buf[40];
            unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7f)
                std::snprintf(buf, sizeof buf, "unexpected character '%c'", c);
            else
                std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", u);
            message = buf;
            return false;
        }
        // Tokens must be separated: "ADD 0 1"2" or "12abc" is a typo, not two tokens.
        if (i < line.size() && !IsBlank(line[i]) && line[i] != ';') {
            message = "unexpected text after '" + std::string(line.substr(start, i - start)) + "'";
            return false;
        }
        out.push_back(std::move(t));
    }
    return true;
}

void AppendAsmString(std::string &out, std::string_view s) {
    out += '"';
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out += c;  // bytes from 0x80 up stay as they are: UTF-8 and Latin-1 text reads naturally
        }
    }
    out += '"';
}

std::string FormatAsmNumber(double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v);
    if (std::isnan(v)) {
        if (bits == QUIET_NAN_BITS) return "nan";
        char buf[40];
        std::snprintf(buf, sizeof buf, "bits:0x%016llx", static_cast<unsigned long long>(bits));
        return buf;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back exactly
    (void)ec;
    return std::string(buf, end);
}

std::string AsmConstantKey(const asmconstant &k) {
    std::string key(1, static_cast<char>(k.type));
    if (k.type == ASMK_NUMBER) {
        uint64_t bits = std::bit_cast<uint64_t>(k.number);
        key.append(reinterpret_cast<const char *>(&bits), sizeof bits);
    } else if (k.type == ASMK_STRING) {
        key += k.string;
    }
    return key;
}

bool IsPlainAsmName(std::string_view s) {
    if (s.empty() || !IsWordStart(s[0]) || s[0] == '.' || s == "none") return false;
    for (char c : s)
        if (!IsWordChar(c)) return false;
    return true;
}

}  // namespace qv
