// Options of the player: the command line and the settings file share one option table. This header holds
// the number reader that every numeric option and the user constants use.
#pragma once

namespace qv {

// Reads a number at the start of text: an optional '-', then "0x"/"0X" and hexadecimal digits, "$" (a '-'
// after it also negates) and hexadecimal digits, "%" and binary digits, or a decimal number (digits, or '.'
// and a digit, read as a floating-point number). Hexadecimal values are unsigned 32-bit numbers, binary ones
// unsigned 64-bit numbers; digits beyond that width are refused rather than wrapped. *value and *used (the
// characters read; either may be NULL) are set on success. Returns 0, ERR_SYNTAXERROR for a prefix without
// digits or a value too wide, or ERR_VALUEEXPECTED when no number starts there.
int ParseNumberLiteral(const char *text, double *value, int *used);

}  // namespace qv
