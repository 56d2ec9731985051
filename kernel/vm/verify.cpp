#include "kernel/vm/verify.h"

#include "kernel/vm/opcodes.h"

namespace qv {

namespace {

bool IsCallOp(int op) {
    return op == OP_CALL || op == OP_TAILCALL || op == OP_TRYCALL || op == OP_TRYTAILCALL;
}

// An RK operand names a register of the frame or a constant of the prototype.
bool ValidRK(const protoinfo *p, int x) {
    return ISK(x) ? x - RK_CONSTANT < p->constantcount : x < p->maxstacksize;
}

bool ValidTarget(const protoinfo *p, int pc, int offset) {
    int64_t dest = static_cast<int64_t>(pc) + 1 + offset;
    return dest >= 0 && dest < p->codecount;
}

// A call keeping all its results (C = 0) leaves the stack top after them, and only the next instruction
// may take the values up to that top. Its first register must lie low enough that it never counts fewer
// than zero values; a Gosub return would leave the top where the call put it.
bool ValidOpenUse(uint32_t call, uint32_t next) {
    int op = GET_OP(next);
    int a = GETARG_A(call), nexta = GETARG_A(next);
    if (op == OP_SETLISTTOP) return nexta < a;
    if (GETARG_B(next) != 0) return false;
    if (IsCallOp(op)) return nexta < a;
    return op == OP_RETURN && GETARG_C(next) != 1 && nexta <= a;
}

}  // namespace

uint32_t VerifyCode(const protoinfo *p, int lastpc, int reg) {
    const int n = p->codecount;
    const int maxstack = p->maxstacksize;
    if (n <= 0 || maxstack > RK_CONSTANT || (p->lineinfocount != 0 && p->lineinfocount != n) ||
        GET_OP(p->code[n - 1]) != OP_RETURN) {
        return 0;
    }
    int last = n - 1;
    if (lastpc <= 0) return p->code[last];
    if (lastpc > n) lastpc = n;
    const bool track = reg != NO_REGISTER;
    for (int pc = 0; pc < lastpc; pc++) {
        const uint32_t i = p->code[pc];
        const int op = PublicOp(GET_OP(i));
        if (op >= NUM_OPCODES) return 0;
        const int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i), bx = GETARG_Bx(i);
        const uint8_t props = OpProperties[op];
        // The A bits of a jump belong to its offset.
        if (op != OP_JMP && a >= maxstack) return 0;
        int offset = 0;
        switch (GetOpFormat(op)) {
            case iABC:
                if ((props & OPP_BREG) && b >= maxstack) return 0;
                if ((props & OPP_BRK) && !ValidRK(p, b)) return 0;
                if ((props & OPP_CRK) && !ValidRK(p, c)) return 0;
                break;
            case iABx:
                if ((props & OPP_BXCONST) && bx >= p->constantcount) return 0;
                break;
            case iAsBx:
                offset = GETARG_sBx(i);
                break;
            case iJ:
                offset = GETARG_J(i);
                break;
        }
        if (track && (props & OPP_SETSA) && a == reg) last = pc;
        if ((props & OPP_TEST) && (pc + 2 >= n || GET_OP(p->code[pc + 1]) != OP_JMP)) return 0;
        switch (op) {
            case OP_LOADBOOL:
                if (c != 0 && pc + 2 >= n) return 0;
                break;
            case OP_LOADNIL:
                if (track && a <= reg && reg <= b) last = pc;
                break;
            case OP_GETUPVALUE:
            case OP_SETUPVALUE:
                if (b >= p->upvaluecount) return 0;
                break;
            case OP_GETGLOBAL:
            case OP_SETGLOBAL:
                if (p->constants[bx].tag != VT_STRING) return 0;
                break;
            case OP_CONCAT:
                if (c >= RK_CONSTANT || b >= c) return 0;
                break;
            case OP_JMP:
                if (!ValidTarget(p, pc, offset)) return 0;
                // Looking for a writer, a forward jump is followed past the code it skips.
                if (track && offset > 0 && pc + 1 + offset <= lastpc) pc += offset;
                break;
            case OP_CALL:
            case OP_TAILCALL:
            case OP_TRYCALL:
            case OP_TRYTAILCALL:
                if (b != 0 && a + b > maxstack) return 0;
                if (c == 0 && !ValidOpenUse(i, p->code[pc + 1])) return 0;
                if (c >= 2 && a + c - 1 > maxstack) return 0;
                // A call may change every register from A up.
                if (track && reg >= a) last = pc;
                break;
            case OP_RETURN:
                // C = 1 returns from a Gosub and leaves the registers alone.
                if (c != 1 && b >= 2 && a + b - 1 > maxstack) return 0;
                break;
            case OP_FORLOOP:
                // Index, limit and step: the step converts the limit and step in place.
                if (a + 2 >= maxstack || !ValidTarget(p, pc, offset)) return 0;
                if (track && a <= reg && reg <= a + 2) last = pc;
                break;
            case OP_ITERPREP:
                if (a + 1 >= maxstack || !ValidTarget(p, pc, offset)) return 0;
                if (track && a <= reg && reg <= a + 1) last = pc;
                break;
            case OP_ITERCALL:
                // The iterator, its state and the control value are copied to R(A+C+3) .. R(A+C+5) for the
                // call, whose C + 1 results go to R(A+2) ...
                if (a + c + 5 >= maxstack) return 0;
                if (track && reg >= a + 2) last = pc;
                break;
            case OP_SETLIST:
                if (a + (bx & (SETLIST_BLOCK - 1)) + 1 >= maxstack) return 0;
                break;
            case OP_CLOSURE: {
                if (bx >= p->nestedcount || p->nested[bx] == nullptr) return 0;
                const int nup = p->nested[bx]->upvaluecount;
                if (pc + nup >= n) return 0;
                for (int k = 1; k <= nup; k++) {
                    int pseudo = GET_OP(p->code[pc + k]);
                    if (pseudo != OP_MOVE && pseudo != OP_GETUPVALUE) return 0;
                }
                // The pseudo-instructions that name the upvalues never run, so they write nothing; they
                // were checked as instructions when the whole function was.
                if (track) pc += nup;
                break;
            }
            case OP_SELF:
                if (a + 1 >= maxstack) return 0;
                if (track && reg == a + 1) last = pc;
                break;
            default:
                break;
        }
    }
    return p->code[last];
}

int CheckCode(const protoinfo *p, int mainfunction) {
    if (mainfunction && p->upvaluecount != 0) return 0;
    // The loader's own forms are no instructions a chunk may hold: they trust operands nobody checked.
    for (int pc = 0; pc < p->codecount; pc++) {
        if (GET_OP(p->code[pc]) >= NUM_OPCODES) return 0;
    }
    return VerifyCode(p, p->codecount, NO_REGISTER) != 0;
}

void SpecialiseCode(protoinfo *p) {
    // The first loaded form of each operation that has some, and how many follow it.
    struct formsinfo {
        uint8_t first[NUM_OPCODES] = {};
        uint8_t count[NUM_OPCODES] = {};
    };
    static constexpr formsinfo Forms = [] {
        formsinfo f;
        for (int form = OP_LOADED_END - 1; form >= FIRST_LOADED_OPCODE; form--) {
            const int base = LoadedForms[form - FIRST_LOADED_OPCODE].base;
            f.first[base] = static_cast<uint8_t>(form);
            f.count[base]++;
        }
        return f;
    }();
    auto keystring = [p](int x) { return ISK(x) && p->constants[x - RK_CONSTANT].tag == VT_STRING; };
    for (int pc = 0; pc < p->codecount; pc++) {
        const uint32_t i = p->code[pc];
        const int op = GET_OP(i);
        const int b = GETARG_B(i), c = GETARG_C(i);
        for (int form = Forms.first[op]; form < Forms.first[op] + Forms.count[op]; form++) {
            bool fits = false;
            switch (LoadedForms[form - FIRST_LOADED_OPCODE].kind) {
                case LF_RR:
                    fits = !ISK(b) && !ISK(c);
                    break;
                case LF_RK:
                    fits = !ISK(b) && ISK(c);
                    break;
                case LF_KEYC:
                    fits = keystring(c);
                    break;
                case LF_KEYB:
                    fits = keystring(b);
                    break;
            }
            if (fits) {
                p->code[pc] = (i & ~uint32_t{0x3f}) | static_cast<uint32_t>(form);
                break;
            }
        }
    }
}

}  // namespace qv
