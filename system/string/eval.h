// The expression evaluator of the string library's Eval: numbers, named variables, arithmetic, comparison,
// logical and 32-bit bitwise operators, with its own tokenizer and precedence climbing. No VM types.
#pragma once
#include <cstddef>

namespace qv {

// Nesting of parentheses, prefix operators and right-associative powers that one expression may hold;
// deeper text fails with ERR_STACK instead of exhausting the native stack.
constexpr int EVAL_MAXDEPTH = 200;
// Longest variable name in bytes.
constexpr size_t EVAL_MAXNAME = 64;

// Evaluates length bytes of text (NUL-terminated after them) into *result. names is a block of
// NUL-terminated names ended by an empty one (NULL: no variables), values their values in the same order;
// names match case-insensitively. 0, or ERR_SYNTAXERROR, ERR_VALUEEXPECTED, ERR_ZERODIVISION,
// ERR_UNMPARENTHESES, ERR_WRONGOPCST, ERR_STACK or the number reader's code.
int EvaluateExpression(const char *text, size_t length, const char *names, const double *values,
                       double *result);

// 1 when name (NUL-terminated) may name a variable: at most 64 bytes, a letter or '_' first, then letters,
// digits, '_', '!' or '$'.
int IsValidVariableName(const char *name);

}  // namespace qv
