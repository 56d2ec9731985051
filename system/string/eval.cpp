// Eval: a scanner that hands out one token at a time, and an evaluator that climbs operator priorities.
// All arithmetic is on doubles; the bitwise operators work on the 32-bit views of their operands.
#include "system/string/eval.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/options.h"
#include "kernel/vm/object.h"

namespace qv {
namespace {

// Tokens past the character codes 0-255.
enum : int {
    TOKEN_END = 0,
    TOKEN_SHL = 256,
    TOKEN_SHR,
    TOKEN_CONCAT,
    TOKEN_NE,
    TOKEN_LE,
    TOKEN_GE,
    TOKEN_AND,
    TOKEN_OR,
    TOKEN_NOT,
    TOKEN_VALUE,  // a number or a variable
};

struct wordtokeninfo {
    const char *text;
    int token;
};
// Tried in this order, before the variable names.
constexpr wordtokeninfo WORDTOKENS[] = {
    {"<<", TOKEN_SHL}, {">>", TOKEN_SHR},  {"..", TOKEN_CONCAT}, {"<>", TOKEN_NE},   {"<=", TOKEN_LE},
    {">=", TOKEN_GE},  {"and", TOKEN_AND}, {"or", TOKEN_OR},     {"not", TOKEN_NOT},
};

struct binaryopinfo {
    int token;
    int left;   // binds when above the current limit
    int right;  // limit of the right operand: below left for right associativity
};
constexpr binaryopinfo BINARYOPS[] = {
    {'+', 10, 10},        {'-', 10, 10},     {'*', 11, 11},    {'/', 11, 11}, {'\\', 11, 11},   {'%', 11, 11},
    {TOKEN_SHL, 9, 9},    {TOKEN_SHR, 9, 9}, {'|', 6, 6},      {'&', 8, 8},   {'~', 7, 7},      {'^', 14, 13},
    {TOKEN_CONCAT, 5, 4}, {TOKEN_NE, 3, 3},  {'=', 3, 3},      {'<', 3, 3},   {TOKEN_LE, 3, 3}, {'>', 3, 3},
    {TOKEN_GE, 3, 3},     {TOKEN_AND, 2, 2}, {TOKEN_OR, 1, 1},
};
constexpr int PREFIX_PRIORITY = 12;

struct scannerinfo {
    const char *position;
    const char *end;
    int token;
    double value;  // of the last TOKEN_VALUE
    const char *names;
    const double *values;
    int depth;
};

bool IsLetter(int c) {
    c = ToUpperChar(c);
    return c >= 'A' && c <= 'Z';
}

bool IsNameChar(int c) {
    return IsLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '!' || c == '$';
}

// Whether the word of n bytes stands at the scanner's position, not followed by a name character.
bool WordAt(const scannerinfo *sc, const char *word, size_t n) {
    if (static_cast<size_t>(sc->end - sc->position) < n) return false;
    if (CompareNoCaseN(sc->position, word, n) != 0) return false;
    return sc->position + n == sc->end || !IsNameChar(static_cast<unsigned char>(sc->position[n]));
}

int NextToken(scannerinfo *sc) {
    while (sc->position < sc->end && (*sc->position == ' ' || *sc->position == '\t'))
        sc->position++;
    // A NUL inside the text is a token of its own: the text after it is not used, which the caller sees.
    if (sc->position == sc->end) {
        sc->token = TOKEN_END;
        return 0;
    }
    auto c = static_cast<unsigned char>(*sc->position);
    if (c == '$' || (c >= '0' && c <= '9')) {
        int used = 0;
        if (int code = ParseNumberLiteral(sc->position, &sc->value, &used)) return code;
        sc->position += used;
        sc->token = TOKEN_VALUE;
        return 0;
    }
    for (const wordtokeninfo &w : WORDTOKENS) {
        size_t n = std::strlen(w.text);
        if (WordAt(sc, w.text, n)) {
            sc->position += n;
            sc->token = w.token;
            return 0;
        }
    }
    if (sc->names != nullptr) {
        int i = 0;
        for (const char *name = sc->names; *name; name += std::strlen(name) + 1, i++) {
            size_t n = std::strlen(name);
            if (WordAt(sc, name, n)) {
                sc->position += n;
                sc->value = sc->values[i];
                sc->token = TOKEN_VALUE;
                return 0;
            }
        }
    }
    sc->position++;
    sc->token = c;
    return 0;
}

const binaryopinfo *FindBinaryOp(int token) {
    for (const binaryopinfo &op : BINARYOPS)
        if (op.token == token) return &op;
    return nullptr;
}

int ApplyBinary(int token, double a, double b, double *out) {
    switch (token) {
        case '+':
            *out = a + b;
            return 0;
        case '-':
            *out = a - b;
            return 0;
        case '*':
            *out = a * b;
            return 0;
        case '/':
            if (b == 0) return ERR_ZERODIVISION;
            *out = a / b;
            return 0;
        case '\\':
        case '%': {
            // In 64 bits, so that -2147483648 \ -1 has its value instead of overflowing.
            int64_t x = NumberIntegerView(a);
            int64_t y = NumberIntegerView(b);
            if (y == 0) return ERR_ZERODIVISION;
            *out = static_cast<double>(token == '\\' ? x / y : x % y);
            return 0;
        }
        case '^':
            *out = std::pow(a, b);
            return 0;
        case '|':
            *out = Number32BitView(a) | Number32BitView(b);
            return 0;
        case '&':
            *out = Number32BitView(a) & Number32BitView(b);
            return 0;
        case '~':
            *out = Number32BitView(a) ^ Number32BitView(b);
            return 0;
        case TOKEN_SHL:
        case TOKEN_SHR: {
            unsigned n = Number32BitView(b) & 31;
            uint32_t bits = Number32BitView(a);
            if (a < 0) {
                auto v = static_cast<int32_t>(bits);
                *out = token == TOKEN_SHL ? static_cast<int32_t>(bits << n) : v >> n;
            } else {
                *out = token == TOKEN_SHL ? bits << n : bits >> n;
            }
            return 0;
        }
        case TOKEN_CONCAT:
            return ERR_WRONGOPCST;
        case TOKEN_NE:
            *out = !(a == b);
            return 0;
        case '=':
            *out = a == b;
            return 0;
        case '<':
            *out = a < b;
            return 0;
        case TOKEN_LE:
            *out = a <= b;
            return 0;
        case '>':
            *out = a > b;
            return 0;
        case TOKEN_GE:
            *out = a >= b;
            return 0;
        case TOKEN_AND:
            *out = a == 0 || b == 0 ? 0 : b;
            return 0;
        default:  // TOKEN_OR
            *out = a != 0 ? a : b;
            return 0;
    }
}

// An operand, then every binary operator that binds tighter than limit, with its right operand.
int Evaluate(scannerinfo *sc, int limit, double *value) {
    if (++sc->depth > EVAL_MAXDEPTH) return ERR_STACK;
    int code;
    double v;
    int token = sc->token;
    if (token == '(') {
        if ((code = NextToken(sc)) || (code = Evaluate(sc, -1, &v))) return code;
        if (sc->token != ')') return ERR_UNMPARENTHESES;
        if ((code = NextToken(sc))) return code;
    } else if (token == TOKEN_VALUE) {
        v = sc->value;
        if ((code = NextToken(sc))) return code;
    } else if (token == '-' || token == '~' || token == TOKEN_NOT) {
        if ((code = NextToken(sc)) || (code = Evaluate(sc, PREFIX_PRIORITY, &v))) return code;
        if (token == '-')
            v = -v;
        else if (token == '~')
            v = static_cast<uint32_t>(~Number32BitView(v));
        else
            v = v == 0 ? 1 : 0;
    } else {
        return ERR_VALUEEXPECTED;
    }
    while (const binaryopinfo *op = FindBinaryOp(sc->token)) {
        if (op->left <= limit) break;
        double right;
        if ((code = NextToken(sc)) || (code = Evaluate(sc, op->right, &right))) return code;
        if ((code = ApplyBinary(op->token, v, right, &v))) return code;
    }
    sc->depth--;
    *value = v;
    return 0;
}

}  // namespace

int EvaluateExpression(const char *text, size_t length, const char *names, const double *values,
                       double *result) {
    scannerinfo sc = {text, text + length, TOKEN_END, 0, names, values, 0};
    // The scanner stops at a NUL inside the text; the text must still be used up to its end.
    const char *nul = static_cast<const char *>(std::memchr(text, 0, length));
    if (nul != nullptr) sc.end = nul;
    double v;
    int code = NextToken(&sc);
    if (code == 0) code = Evaluate(&sc, -1, &v);
    if (code) return code;
    if (sc.token != TOKEN_END || nul != nullptr) return ERR_SYNTAXERROR;
    *result = v;
    return 0;
}

int IsValidVariableName(const char *name) {
    size_t n = std::strlen(name);
    if (n == 0 || n > EVAL_MAXNAME) return 0;
    if (!IsLetter(static_cast<unsigned char>(name[0])) && name[0] != '_') return 0;
    for (size_t i = 1; i < n; i++)
        if (!IsNameChar(static_cast<unsigned char>(name[i]))) return 0;
    return 1;
}

}  // namespace qv
