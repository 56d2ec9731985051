// The lexical layer of the assembler text, shared by the parser and the printer so that what one writes the
// other reads: tokens of a line, string quoting, number literals and plain names.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvasm/asm.h"

namespace qv {

enum class asmtok : uint8_t {
    word,     // name, operation or directive: letters, digits, '_' and '.', not starting with a digit
    label,    // a word followed directly by ':'
    integer,  // decimal or 0x hexadecimal, optionally signed
    string,   // "..." with its escapes resolved
    number,   // '#' and a number literal
};

struct asmtoken {
    asmtok kind = asmtok::word;
    std::string text;  // word, label or string contents
    int64_t integer = 0;
    double number = 0;
    bool sign = false;  // the integer was written with '+' or '-'
};

// Splits one line (comments after ';' dropped). Returns false with message set on bad text.
bool TokenizeAsmLine(std::string_view line, std::vector<asmtoken> &out, std::string &message);

// Appends s as a quoted string literal that TokenizeAsmLine reads back byte for byte.
void AppendAsmString(std::string &out, std::string_view s);

// The text after '#' of a number literal that reads back to the same bits.
std::string FormatAsmNumber(double v);

// A key equal for two constants exactly when they are equal; constants written by value reuse the first
// constant with the same key.
std::string AsmConstantKey(const asmconstant &k);

// True when s can be written bare as a name (a word that is not the keyword "none").
bool IsPlainAsmName(std::string_view s);

}  // namespace qv
