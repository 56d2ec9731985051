// The bytecode assembler's tree: one plain record per function, holding every field of a function record of
// a chunk exactly as it is stored (nothing is normalised, so crafted code survives). Text -> tree is
// ParseAsm, tree -> text is PrintAsm; printing a tree and parsing the text gives the same tree. Turning a
// tree into VM prototypes or chunk files works from these records alone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Constant kinds; the values are the type tags of the chunk format.
enum : uint8_t { ASMK_NIL = 0, ASMK_NUMBER = 3, ASMK_STRING = 4 };

struct asmconstant {
    uint8_t type = ASMK_NIL;
    double number = 0;   // ASMK_NUMBER
    std::string string;  // ASMK_STRING; may hold any bytes, 0 included
    // Numbers compare by their bits: -0 and 0 stay apart, a NaN equals itself.
    bool operator==(const asmconstant &o) const;
};

struct asmlocal {
    std::optional<std::string> name;  // no value: the record holds no string
    int32_t firstpc = 0;              // first instruction where the local is active
    int32_t lastpc = 0;               // first instruction where it is dead
    bool operator==(const asmlocal &) const = default;
};

struct asmfunction {
    std::optional<std::string> source;  // no value: none (a nested function then takes its parent's)
    int32_t linedefined = 0;
    uint8_t upvaluecount = 0;
    uint8_t numparams = 0;
    uint8_t vararg = 0;
    uint8_t maxstack = 0;
    std::vector<int32_t> lineinfo;  // empty, or one line per instruction (any length survives)
    std::vector<asmlocal> locals;
    std::vector<std::optional<std::string>> upvalnames;  // empty, or upvaluecount names
    std::vector<asmconstant> constants;
    std::vector<asmfunction> nested;
    std::vector<uint32_t> code;
    bool operator==(const asmfunction &) const = default;
};

struct asmerror {
    int line = 0;  // 1-based line of the text; 0 when no line applies
    std::string message;
};

// Functions nest at most this deep (the main function is level 1).
inline constexpr int ASM_MAXNESTING = 200;

// Parses assembler text into the main function. Returns 0, or ERR_SYNTAXERROR with err filled (the first
// error only; main is then unspecified).
int ParseAsm(std::string_view text, asmfunction &main, asmerror &err);

// Writes the tree as assembler text: a listing with instruction numbers in comments, which ParseAsm reads
// back into an identical tree (for trees nested at most ASM_MAXNESTING deep).
std::string PrintAsm(const asmfunction &main);

}  // namespace qv
