// Tree -> assembler text. Every field is written out (the maximum stack too), constants are declared up
// front in their order so that operands written by value find the same index again, and anything the text's
// ordinary forms cannot say (an op above the last, jump flags 1 or 3) is written as a raw word.
#include <cstdio>
#include <set>
#include <unordered_map>

#include "kernel/vm/opcodes.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmtext.h"

namespace qv {
namespace {

constexpr int PC_COLUMN = 36;  // where the instruction-number comments start
constexpr size_t LINEINFO_PER_LINE = 16;

struct printer {
    std::string &out;
    const asmfunction &fn;
    std::string indent;
    std::vector<bool> firstofvalue;  // constant i is the first one with its value
};

void AppendName(std::string &out, const std::optional<std::string> &name) {
    if (!name)
        out += "none";
    else if (IsPlainAsmName(*name))
        out += *name;
    else
        AppendAsmString(out, *name);
}

void AppendConstantValue(std::string &out, const asmconstant &k) {
    if (k.type == ASMK_NUMBER)
        out += "#" + FormatAsmNumber(k.number);
    else if (k.type == ASMK_STRING)
        AppendAsmString(out, k.string);
    else
        out += "nil";
}

// Constant index as an operand: by value when reading the value back gives this index, else kN.
void AppendConstant(const printer &pr, std::string &out, int index) {
    if (static_cast<size_t>(index) < pr.fn.constants.size() && pr.firstofvalue[index])
        AppendConstantValue(out, pr.fn.constants[index]);
    else
        out += "k" + std::to_string(index);
}

void AppendRK(const printer &pr, std::string &out, int v) {
    if (ISK(v))
        AppendConstant(pr, out, v - RK_CONSTANT);
    else
        out += std::to_string(v);
}

// Targets inside the code or just after it get a label; others stay offsets.
bool InCode(const asmfunction &fn, int64_t dest) {
    return dest >= 0 && dest <= static_cast<int64_t>(fn.code.size());
}

void AppendTarget(const printer &pr, std::string &out, size_t pc, int offset) {
    int64_t dest = static_cast<int64_t>(pc) + 1 + offset;
    if (InCode(pr.fn, dest))
        out += "L" + std::to_string(dest);
    else
        out += (offset >= 0 ? "+" : "") + std::to_string(offset);
}

std::string InstructionText(const printer &pr, size_t pc) {
    const uint32_t i = pr.fn.code[pc];
    const int op = GET_OP(i);
    const OpFormat format = op < NUM_OPCODES ? GetOpFormat(op) : iABC;
    if (op >= NUM_OPCODES || (format == iJ && GET_JFLAGS(i) != 0 && GET_JFLAGS(i) != JFLAG_GOSUB)) {
        char buf[24];
        std::snprintf(buf, sizeof buf, ".word 0x%08x", static_cast<unsigned>(i));
        return buf;
    }
    const uint8_t prop = OpProperties[op];
    std::string s = OpNames[op];
    if (format == iJ) {
        s += GET_JFLAGS(i) == JFLAG_GOSUB ? ".gosub " : " ";
        AppendTarget(pr, s, pc, GETARG_J(i));
        return s;
    }
    s += " " + std::to_string(GETARG_A(i)) + " ";
    switch (format) {
        case iABC:
            if (prop & OPP_BRK)
                AppendRK(pr, s, GETARG_B(i));
            else
                s += std::to_string(GETARG_B(i));
            s += " ";
            if (prop & OPP_CRK)
                AppendRK(pr, s, GETARG_C(i));
            else
                s += std::to_string(GETARG_C(i));
            break;
        case iABx:
            if (prop & OPP_BXCONST)
                AppendConstant(pr, s, GETARG_Bx(i));
            else if (op == OP_CLOSURE && static_cast<size_t>(GETARG_Bx(i)) < pr.fn.nested.size())
                s += "f" + std::to_string(GETARG_Bx(i));
            else
                s += std::to_string(GETARG_Bx(i));
            break;
        case iAsBx:
            AppendTarget(pr, s, pc, GETARG_sBx(i));
            break;
        case iJ:
            break;
    }
    return s;
}

void PrintFunction(std::string &out, const asmfunction &fn, int depth);

void PrintHeader(const printer &pr) {
    const asmfunction &fn = pr.fn;
    std::string &out = pr.out;
    auto line = [&](const std::string &text) { out += pr.indent + text + "\n"; };
    if (fn.source) {
        out += pr.indent + ".source ";
        AppendAsmString(out, *fn.source);
        out += "\n";
    }
    if (fn.linedefined != 0) line(".linedefined " + std::to_string(fn.linedefined));
    if (fn.numparams != 0) line(".params " + std::to_string(fn.numparams));
    if (fn.vararg == 1) line(".vararg");
    if (fn.vararg > 1) line(".vararg " + std::to_string(fn.vararg));
    line(".maxstack " + std::to_string(fn.maxstack));
    if (fn.upvaluecount != fn.upvalnames.size()) line(".upvalues " + std::to_string(fn.upvaluecount));
    for (const auto &name : fn.upvalnames) {
        out += pr.indent + ".upval ";
        AppendName(out, name);
        out += "\n";
    }
    for (size_t k = 0; k < fn.constants.size(); ++k) {
        std::string s = pr.indent + ".const ";
        AppendConstantValue(s, fn.constants[k]);
        s.resize(std::max<size_t>(s.size() + 1, PC_COLUMN), ' ');
        out += s + "; k" + std::to_string(k) + "\n";
    }
    for (const asmlocal &l : fn.locals) {
        out += pr.indent + ".local ";
        AppendName(out, l.name);
        out += " " + std::to_string(l.firstpc) + " " + std::to_string(l.lastpc) + "\n";
    }
    // Line information that is not one line per instruction can only be given as a list.
    if (!fn.lineinfo.empty() && fn.lineinfo.size() != fn.code.size()) {
        for (size_t i = 0; i < fn.lineinfo.size(); i += LINEINFO_PER_LINE) {
            std::string s = ".lineinfo";
            for (size_t j = i; j < std::min(fn.lineinfo.size(), i + LINEINFO_PER_LINE); ++j)
                s += " " + std::to_string(fn.lineinfo[j]);
            line(s);
        }
    }
}

void PrintCode(const printer &pr) {
    const asmfunction &fn = pr.fn;
    std::set<int64_t> targets;
    for (size_t pc = 0; pc < fn.code.size(); ++pc) {
        const uint32_t i = fn.code[pc];
        const int op = GET_OP(i);
        if (op >= NUM_OPCODES) continue;
        if (GetOpFormat(op) == iJ) targets.insert(static_cast<int64_t>(pc) + 1 + GETARG_J(i));
        if (GetOpFormat(op) == iAsBx) targets.insert(static_cast<int64_t>(pc) + 1 + GETARG_sBx(i));
    }
    const bool lines = !fn.code.empty() && fn.lineinfo.size() == fn.code.size();
    for (size_t pc = 0; pc <= fn.code.size(); ++pc) {
        if (targets.contains(static_cast<int64_t>(pc)))
            pr.out += pr.indent + "L" + std::to_string(pc) + ":\n";
        if (pc == fn.code.size()) break;
        if (lines && (pc == 0 || fn.lineinfo[pc] != fn.lineinfo[pc - 1]))
            pr.out += pr.indent + ".line " + std::to_string(fn.lineinfo[pc]) + "\n";
        std::string s = pr.indent + "    " + InstructionText(pr, pc);
        s.resize(std::max<size_t>(s.size() + 1, PC_COLUMN), ' ');
        pr.out += s + "; " + std::to_string(pc) + "\n";
    }
}

void PrintFunction(std::string &out, const asmfunction &fn, int depth) {
    printer pr{out, fn, std::string(static_cast<size_t>(depth) * 4, ' '), {}};
    std::unordered_map<std::string, size_t> seen;
    for (const asmconstant &k : fn.constants)
        pr.firstofvalue.push_back(seen.emplace(AsmConstantKey(k), 0).second);
    PrintHeader(pr);
    for (size_t n = 0; n < fn.nested.size(); ++n) {
        out += pr.indent + ".function f" + std::to_string(n) + "\n";
        PrintFunction(out, fn.nested[n], depth + 1);
        out += pr.indent + ".end\n";
    }
    PrintCode(pr);
}

}  // namespace

std::string PrintAsm(const asmfunction &main) {
    std::string out;
    PrintFunction(out, main, 0);
    return out;
}

}  // namespace qv
