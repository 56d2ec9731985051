// The instruction set of the virtual machine: one unsigned 32-bit word per instruction.
//
//   bits 0-5   op   operation number 0..44
//   bits 6-14  C    operand C (0..511)
//   bits 15-23 B    operand B (0..511)
//   bits 24-31 A    operand A (0..255), a register of the running frame
//   bits 6-23  Bx   unsigned operand replacing B and C; sBx = Bx - 131071
//   bits 6-29  J    OP_JMP only: offset = J - 8388607
//   bits 30-31      OP_JMP only: 2 marks a Gosub jump, 0, 1 and 3 plain jumps
//
// RK(x): register x when x < 250, else constant x - 250. A jump to offset d continues at the instruction
// after the jump plus d.
//
// The property byte of each operation: bits 0-1 format (0 A B C, 1 A Bx, 2 A sBx, 3 J), bit 2 B is a
// register, bit 3 B is RK, bit 4 C is RK, bit 5 sets R(A), bit 6 Bx is a constant index, bit 7 test
// operation followed by the jump that belongs to it. Names, numbers and property bytes come from the one
// list below, so the tables built from it cannot drift apart.
#pragma once
#include <cstdint>

namespace qv {

#define QV_OPCODES(X)                                                                                       \
    X(MOVE, 0x24)      /*  0 R(A) := R(B) */                                                                \
    X(LOADCONST, 0x61) /*  1 R(A) := K(Bx) */                                                               \
    X(LOADBOOL,                                                                                             \
      0x20) /*  2 R(A) := the number B (0 or 1; a number, not a boolean); if C != 0 skip the next  */       \
    X(LOADNIL, 0x24)    /*  3 R(B), R(B-1), ... down to R(A) := nil (R(B) is always set) */                 \
    X(GETUPVALUE, 0x20) /*  4 R(A) := Upvalue[B] */                                                         \
    X(GETGLOBAL, 0x61)  /*  5 R(A) := globals[K(Bx)] */                                                     \
    X(GETTABLE, 0x34)   /*  6 R(A) := R(B)[RK(C)]; a missing field is an error */                           \
    X(SETGLOBAL, 0x41)  /*  7 globals[K(Bx)] := R(A) */                                                     \
    X(SETUPVALUE, 0x00) /*  8 Upvalue[B] := R(A) */                                                         \
    X(SETTABLE, 0x18)   /*  9 R(A)[RK(B)] := RK(C) */                                                       \
    X(NEWTABLE, 0x20) /* 10 R(A) := new table; array part (B & 7) << (B >> 3) slots, hash part 2^C slots */ \
    X(ADD, 0x38)      /* 11 R(A) := RK(B) + RK(C) */                                                        \
    X(SUB, 0x38)      /* 12 R(A) := RK(B) - RK(C) */                                                        \
    X(MUL, 0x38)      /* 13 R(A) := RK(B) * RK(C) */                                                        \
    X(DIV, 0x38)      /* 14 R(A) := RK(B) / RK(C) */                                                        \
    X(INTDIV, 0x38)   /* 15 R(A) := 32-bit integer quotient of RK(B) and RK(C) */                           \
    X(MOD, 0x38)      /* 16 R(A) := 32-bit integer remainder of RK(B) and RK(C) */                          \
    X(SHL, 0x38)      /* 17 R(A) := RK(B) shifted left by RK(C) (32-bit) */                                 \
    X(SHR, 0x38)      /* 18 R(A) := RK(B) shifted right, logically, by RK(C) (32-bit) */                    \
    X(BITOR, 0x38)    /* 19 R(A) := RK(B) or RK(C) (32-bit) */                                              \
    X(BITAND, 0x38)   /* 20 R(A) := RK(B) and RK(C) (32-bit) */                                             \
    X(BITXOR, 0x38)   /* 21 R(A) := RK(B) exclusive-or RK(C) (32-bit) */                                    \
    X(POW, 0x38)      /* 22 R(A) := RK(B) raised to RK(C) */                                                \
    X(NEG, 0x24)      /* 23 R(A) := -R(B) */                                                                \
    X(NOT, 0x24)      /* 24 R(A) := the number 1 if R(B) is false, else 0 */                                \
    X(BITNOT, 0x24)   /* 25 R(A) := bitwise complement of R(B) (32-bit) */                                  \
    X(CONCAT, 0x34)   /* 26 R(A) := R(B) .. R(B+1) .. ... .. R(C) */                                        \
    X(JMP, 0x03)      /* 27 jump to offset J - 8388607; with jump flags 2 first push a Gosub return */      \
    X(EQ, 0x98)       /* 28 if (RK(B) = RK(C)) != A skip the next instruction, else take it */              \
    X(LT, 0x98)       /* 29 if (RK(B) < RK(C)) != A skip the next instruction, else take it */              \
    X(LE, 0x98)       /* 30 if (RK(B) <= RK(C)) != A skip the next instruction, else take it */             \
    X(TEST, 0xa4) /* 31 if (R(B) is false) = C skip the next instruction, else R(A) := R(B) and take it */  \
    X(CALL, 0x00) /* 32 R(A), ..., R(A+C-2) := R(A)(R(A+1), ..., R(A+B-1)) */                               \
    X(TAILCALL, 0x00) /* 33 return R(A)(R(A+1), ..., R(A+B-1)) reusing the frame */                         \
    X(RETURN, 0x00)   /* 34 C = 1: return from Gosub; else return R(A), ..., R(A+B-2) */                    \
    X(FORLOOP, 0x02)  /* 35 numeric loop step; R(A) += R(A+2); if within R(A+1) jump sBx */                 \
    X(ITERCALL,                                                                                             \
      0x80) /* 36 R(A+2), ..., R(A+2+C) := R(A)(R(A+1), R(A+2)); if R(A+2) is nil skip the next in */       \
    X(ITERPREP, 0x02)   /* 37 if R(A) is a table: R(A+1) := R(A), R(A) := the global next; jump sBx */      \
    X(SETLIST, 0x01)    /* 38 store R(A+1), ..., R(A+n) into the table R(A), n = (Bx & 31) + 1 */           \
    X(SETLISTTOP, 0x01) /* 39 as OP_SETLIST, n = values up to the stack top */                              \
    X(CLOSE, 0x00)      /* 40 close every open upvalue at or above R(A) */                                  \
    X(CLOSURE,                                                                                              \
      0x21)       /* 41 R(A) := closure of nested prototype Bx; followed by one pseudo-instruction per u */ \
    X(SELF, 0x34) /* 42 R(A+1) := R(B); R(A) := R(B)[RK(C)] */                                              \
    X(TRYCALL,                                                                                              \
      0x00) /* 43 as OP_CALL, but a native command's error code is returned as an extra first resu */       \
    X(TRYTAILCALL, 0x00) /* 44 as OP_TAILCALL with the error-code convention of OP_TRYCALL */

enum OpCode : uint8_t {
#define QV_OPCODE_ENUM(name, prop) OP_##name,
    QV_OPCODES(QV_OPCODE_ENUM)
#undef QV_OPCODE_ENUM
        NUM_OPCODES
};

inline constexpr uint8_t OpProperties[NUM_OPCODES] = {
#define QV_OPCODE_PROP(name, prop) prop,
    QV_OPCODES(QV_OPCODE_PROP)
#undef QV_OPCODE_PROP
};

inline constexpr const char *OpNames[NUM_OPCODES] = {
#define QV_OPCODE_NAME(name, prop) #name,
    QV_OPCODES(QV_OPCODE_NAME)
#undef QV_OPCODE_NAME
};

// Forms the loader gives instructions whose operands it has checked, so that they decode them without
// choosing between frame and constants, or without looking at a key's type:
//   RR    arithmetic and comparisons of two registers;
//   RK    the same of a register and a constant;
//   KEYC  GETTABLE and SELF whose key C is a constant string;
//   KEYB  SETTABLE whose key B is a constant string.
// They live only in loaded code: a chunk that holds them is invalid, and dumps and the debug interface see
// the operation each stands for (PublicOp). Operation number 45 and the last one stay invalid. The forms of
// one operation are listed together, in the order the loader tries them.
enum LoadedFormKind : uint8_t { LF_RR, LF_RK, LF_KEYC, LF_KEYB };
#define QV_LOADED_OPCODES(X)         \
    X(ADDRR, ADD, LF_RR)             \
    X(ADDRK, ADD, LF_RK)             \
    X(SUBRR, SUB, LF_RR)             \
    X(SUBRK, SUB, LF_RK)             \
    X(MULRR, MUL, LF_RR)             \
    X(MULRK, MUL, LF_RK)             \
    X(DIVRR, DIV, LF_RR)             \
    X(DIVRK, DIV, LF_RK)             \
    X(EQRR, EQ, LF_RR)               \
    X(EQRK, EQ, LF_RK)               \
    X(LTRR, LT, LF_RR)               \
    X(LTRK, LT, LF_RK)               \
    X(LERR, LE, LF_RR)               \
    X(LERK, LE, LF_RK)               \
    X(GETTABLEKS, GETTABLE, LF_KEYC) \
    X(SETTABLEKS, SETTABLE, LF_KEYB) \
    X(SELFKS, SELF, LF_KEYC)

inline constexpr int FIRST_LOADED_OPCODE = 46;
enum LoadedOpCode : uint8_t {
    OP_LOADED_BEFORE_FIRST = FIRST_LOADED_OPCODE - 1,
#define QV_LOADED_ENUM(name, op, kind) OP_##name,
    QV_LOADED_OPCODES(QV_LOADED_ENUM)
#undef QV_LOADED_ENUM
        OP_LOADED_END
};
static_assert(OP_LOADED_END <= 63);

struct loadedforminfo {
    uint8_t base;  // the operation it stands for
    LoadedFormKind kind;
};
inline constexpr loadedforminfo LoadedForms[OP_LOADED_END - FIRST_LOADED_OPCODE] = {
#define QV_LOADED_FORM(name, op, kind) {OP_##op, kind},
    QV_LOADED_OPCODES(QV_LOADED_FORM)
#undef QV_LOADED_FORM
};
// The forms of an operation stand together.
static_assert([] {
    constexpr int n = OP_LOADED_END - FIRST_LOADED_OPCODE;
    for (int k = 0; k < n; k++) {
        for (int later = k + 2; later < n; later++) {
            if (LoadedForms[later].base == LoadedForms[k].base &&
                LoadedForms[later - 1].base != LoadedForms[k].base)
                return false;
        }
    }
    return true;
}());

enum OpFormat : uint8_t { iABC = 0, iABx = 1, iAsBx = 2, iJ = 3 };

enum : uint8_t {
    OPP_BREG = 0x04,     // B is a register
    OPP_BRK = 0x08,      // B is an RK operand
    OPP_CRK = 0x10,      // C is an RK operand
    OPP_SETSA = 0x20,    // sets R(A)
    OPP_BXCONST = 0x40,  // Bx is a constant index
    OPP_TEST = 0x80,     // followed by the jump that belongs to it
};

// Field layout.
inline constexpr int SIZE_OP = 6, SIZE_C = 9, SIZE_B = 9, SIZE_A = 8, SIZE_BX = 18, SIZE_J = 24;
inline constexpr int POS_OP = 0, POS_C = 6, POS_B = 15, POS_A = 24, POS_BX = 6, POS_J = 6, POS_JFLAGS = 30;
inline constexpr int MAXARG_A = 255, MAXARG_B = 511, MAXARG_C = 511, MAXARG_BX = 262143;
inline constexpr int BIAS_SBX = 131071;
inline constexpr int BIAS_J = 8388607;
inline constexpr int MAXARG_J = (1 << SIZE_J) - 1;
inline constexpr uint32_t JFLAG_GOSUB = 2;
// RK operands at or above this name constants; also the largest frame a prototype may ask for.
inline constexpr int RK_CONSTANT = 250;
// Table constructors store in blocks of this many values (OP_SETLIST).
inline constexpr int SETLIST_BLOCK = 32;

constexpr OpFormat GetOpFormat(int op) {
    return static_cast<OpFormat>(OpProperties[op] & 3);
}

constexpr int GET_OP(uint32_t i) {
    return static_cast<int>(i & 0x3f);
}
constexpr int GETARG_A(uint32_t i) {
    return static_cast<int>(i >> POS_A);
}
constexpr int GETARG_B(uint32_t i) {
    return static_cast<int>((i >> POS_B) & 0x1ff);
}
constexpr int GETARG_C(uint32_t i) {
    return static_cast<int>((i >> POS_C) & 0x1ff);
}
constexpr int GETARG_Bx(uint32_t i) {
    return static_cast<int>((i >> POS_BX) & 0x3ffff);
}
constexpr int GETARG_sBx(uint32_t i) {
    return GETARG_Bx(i) - BIAS_SBX;
}
constexpr int GETARG_J(uint32_t i) {
    return static_cast<int>((i >> POS_J) & 0xffffff) - BIAS_J;
}
constexpr uint32_t GET_JFLAGS(uint32_t i) {
    return i >> POS_JFLAGS;
}
constexpr bool ISK(int x) {
    return x >= RK_CONSTANT;
}

// The operation of the instruction set that op stands for; op itself when it is one, or no operation (an
// invalid number) when it is neither.
constexpr int PublicOp(int op) {
    if (op < NUM_OPCODES) return op;
    if (op >= FIRST_LOADED_OPCODE && op < OP_LOADED_END) return LoadedForms[op - FIRST_LOADED_OPCODE].base;
    return op;
}
constexpr uint32_t PublicInstruction(uint32_t i) {
    return (i & ~uint32_t{0x3f}) | static_cast<uint32_t>(PublicOp(GET_OP(i)));
}

constexpr uint32_t CREATE_ABC(int op, int a, int b, int c) {
    return static_cast<uint32_t>(op) | (static_cast<uint32_t>(c) << POS_C) |
           (static_cast<uint32_t>(b) << POS_B) | (static_cast<uint32_t>(a) << POS_A);
}
constexpr uint32_t CREATE_ABx(int op, int a, int bx) {
    return static_cast<uint32_t>(op) | (static_cast<uint32_t>(bx) << POS_BX) |
           (static_cast<uint32_t>(a) << POS_A);
}
constexpr uint32_t CREATE_AsBx(int op, int a, int sbx) {
    return CREATE_ABx(op, a, sbx + BIAS_SBX);
}
// flags: 0 plain jump, JFLAG_GOSUB a Gosub jump.
constexpr uint32_t CREATE_J(int offset, uint32_t flags) {
    return static_cast<uint32_t>(OP_JMP) | (static_cast<uint32_t>(offset + BIAS_J) << POS_J) |
           (flags << POS_JFLAGS);
}

}  // namespace qv
