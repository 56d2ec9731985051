/*
 * Builds random function trees from the generator it is given, for tests that print, write and
 * read them back. RandomFunction fills each field separately and calls itself for nested
 * functions, so the result fits the tree's types but need not be a function that could run.
 */
#include "tests/tools/qvasm/randomtree.h"

#include <bit>

namespace qv {

namespace {

// Any byte can occur, including zero, quotes and line ends, and the length runs from 0 to maxlen.
std::string RandomBytes(std::mt19937 &rng, size_t maxlen) {
    std::string s(rng() % (maxlen + 1), '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

// The string "none" and a missing name both occur, so the two must stay distinct in the text.
std::optional<std::string> RandomName(std::mt19937 &rng) {
    switch (rng() % 4) {
        case 0:
            return std::nullopt;
        case 1:
            return "none";
        case 2:
            return "v" + std::to_string(rng() % 10);
        default:
            return RandomBytes(rng, 6);
    }
}

}  // namespace

asmfunction RandomFunction(std::mt19937 &rng, int depth) {
    asmfunction f;
    auto int32 = [&rng] { return static_cast<int32_t>(rng()); };
    if (rng() % 2) f.source = RandomBytes(rng, 8);
    f.linedefined = rng() % 2 ? int32() : 0;
    // Drawn apart from the number of names below, so the two often disagree.
    f.upvaluecount = static_cast<uint8_t>(rng() % 4);
    f.numparams = static_cast<uint8_t>(rng());
    f.vararg = static_cast<uint8_t>(rng() % 3 ? rng() % 2 : rng());
    f.maxstack = static_cast<uint8_t>(rng());
    for (unsigned n = rng() % 4; n > 0; --n)
        f.upvalnames.push_back(RandomName(rng));
    for (unsigned n = rng() % 4; n > 0; --n)
        f.locals.push_back({RandomName(rng), int32(), int32()});
    for (unsigned n = rng() % 8; n > 0; --n) {
        asmconstant k;
        switch (rng() % 4) {
            case 0:
                break;
            case 1:
                // Two draws supply all 64 bits, so infinities and NaNs with odd bits can occur.
                k = {ASMK_NUMBER, std::bit_cast<double>(uint64_t{rng()} << 32 | rng()), {}};
                break;
            case 2:
                k = {ASMK_STRING, 0, RandomBytes(rng, 10)};
                break;
            default:
                // Repeats an earlier entry, so duplicates occur.
                if (!f.constants.empty()) k = f.constants[rng() % f.constants.size()];
        }
        f.constants.push_back(k);
    }
    // Ends the recursion: functions at depth 3 get no children.
    if (depth < 3)
        for (unsigned n = rng() % 3; n > 0; --n)
            f.nested.push_back(RandomFunction(rng, depth + 1));
    for (unsigned n = rng() % 14; n > 0; --n) {
        uint32_t w = rng();
        switch (rng() % 4) {
            case 0:
                break;  // any word at all
            case 1:
                // Brings the operation into 0 to 44 and keeps the operand bits; 63 becomes 18.
                w = (w & ~0x3fu) | (w & 0x3f) % 45;
                break;
            case 2:
                w = (w & 0xffffffc0u) | 0x3f;
                break;
            default:
                // The cast comes before the subtraction, giving offsets from -4 to 4 that may
                // leave the code.
                w = Jmp(static_cast<int32_t>(rng() % 9) - 4, rng() % 4);
                break;
        }
        f.code.push_back(w);
    }
    // Half the tables match the code length; the others have 0 to 3 entries regardless of it.
    if (rng() % 2)
        f.lineinfo.assign(f.code.size(), 0);
    else
        f.lineinfo.resize(rng() % 4);
    for (int32_t &l : f.lineinfo)
        l = rng() % 3 ? static_cast<int32_t>(rng() % 5) : int32();
    return f;
}

}  // namespace qv
