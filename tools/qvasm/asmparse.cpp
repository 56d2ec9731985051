// Assembler text -> tree. Each function is read in two passes: while its lines are read, instructions are
// encoded as far as they can be and labels, jump targets and nested-function names are recorded; at its
// .end (or the end of the text for the main function) positions are known and the rest is filled in.
#include <bit>
#include <map>
#include <set>
#include <unordered_map>

#include "kernel/errorcodes.h"
#include "kernel/vm/opcodes.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmtext.h"

namespace qv {
namespace {

// What FinishFunction still has to fill into a word: the J offset, the sBx offset or the Bx index
// of a nested function. With none the word is final.
enum class fixkind : uint8_t { none, jump, sbx, closure };

// One word as written in the text. Its index in funcstate::code is not its pc, because a CLOSURE
// by name may grow into several instructions.
struct pendingword {
    int line;         // line of the text, for messages
    int32_t srcline;  // value of .line when it was written
    uint32_t word;
    fixkind fix;
    std::string target;  // label or function name
};

// Where an upvalue of a function comes from, as its .upval line says; present = false when it does not say.
struct capture {
    bool present;
    bool fromupvalue;
    // A register of the enclosing function or, with fromupvalue, one of its upvalues.
    int index;
};

// A pc written as a number or a label.
struct pcref {
    // Empty when the text gave a number; value counts only then.
    std::string label;
    int64_t value;
};

// Held back until the function ends, since its pcs may be labels that stand further down.
struct pendinglocal {
    int line;
    std::optional<std::string> name;
    pcref first, last;
};

// Everything gathered about one function whose end has not been read. The main function is at the
// bottom of asmparser::stack and the innermost open function on top.
struct funcstate {
    asmfunction fn;
    std::string name;
    int line;
    std::vector<pendingword> code;
    // A label after the last instruction holds code.size(), which FinishFunction's position table
    // covers with an extra entry.
    std::map<std::string, size_t> labels;     // -> index into code
    std::map<std::string, size_t> functions;  // -> index into fn.nested
    // Runs parallel to fn.nested: DirEnd appends to both, so one index serves for a function and
    // its captures.
    std::vector<std::vector<capture>> nestedcaptures;
    std::vector<capture> captures;
    std::vector<pendinglocal> locals;
    std::unordered_map<std::string, size_t> firstconstant;  // AsmConstantKey -> first index with it
    // The views point at the names in the Directives table, which outlive the parse; a view of a
    // line's token would dangle.
    std::set<std::string_view> given;                       // directives that may appear once
    bool lines = false;                                     // .line seen
    bool rawlines = false;                                  // .lineinfo seen
    int32_t curline = 0;
};

struct asmparser {
    std::vector<funcstate> stack;
    asmerror *err;
    int line = 0;

    // Returns false so that callers can write "return p.Fail(...)". Without at, the line being
    // read is blamed; the second pass gives the line it stored, as the reader has moved on by
    // then.
    bool Fail(std::string message, int at = -1) {
        err->line = at < 0 ? line : at;
        err->message = std::move(message);
        return false;
    }
    // The reference dies when stack grows or shrinks, so it must be fetched again after a push or
    // a pop.
    funcstate &Top() { return stack.back(); }
};

using tokens = std::vector<asmtoken>;

std::string Operands(size_t n) {
    return std::to_string(n) + (n == 1 ? " operand" : " operands");
}

// Both bounds are inclusive. v is set only on success, and callers rely on the check when they
// narrow it.
bool GetInt(asmparser &p, const asmtoken &t, int64_t lo, int64_t hi, const std::string &what, int64_t &v) {
    if (t.kind != asmtok::integer) return p.Fail(what + " must be a number");
    if (t.integer < lo || t.integer > hi)
        return p.Fail(what + " out of range (" + std::to_string(lo) + ".." + std::to_string(hi) +
                      "): " + std::to_string(t.integer));
    v = t.integer;
    return true;
}

// A bare none gives no value, while the quoted "none" gives a name of four letters. Words that
// start with a dot are refused, as they look like directives.
bool GetName(asmparser &p, const asmtoken &t, const std::string &what, std::optional<std::string> &name) {
    if (t.kind == asmtok::string)
        name = t.text;
    else if (t.kind == asmtok::word && t.text[0] != '.')
        name = t.text == "none" ? std::nullopt : std::optional<std::string>(t.text);
    else
        return p.Fail(what + " must be a name, a string or none");
    return true;
}

// A constant written by value: "text", #number or nil. False when t is none of these.
bool GetConstantValue(const asmtoken &t, asmconstant &k) {
    if (t.kind == asmtok::string) {
        k.type = ASMK_STRING;
        k.string = t.text;
    } else if (t.kind == asmtok::number) {
        k.type = ASMK_NUMBER;
        k.number = t.number;
    } else if (t.kind == asmtok::word && t.text == "nil") {
        k.type = ASMK_NIL;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Any type other than number and string compares by its tag alone, whatever the unused fields
// hold.
bool asmconstant::operator==(const asmconstant &o) const {
    if (type != o.type) return false;
    if (type == ASMK_NUMBER) return std::bit_cast<uint64_t>(number) == std::bit_cast<uint64_t>(o.number);
    return type != ASMK_STRING || string == o.string;
}

namespace {

// Appends k; with intern set, an equal constant already there is used instead. Returns the index.
size_t AddConstant(funcstate &fs, asmconstant k, bool intern) {
    // The key is taken before k is moved away. emplace leaves an existing entry alone, so the map
    // keeps the first index: after two .const "a" lines at k0 and k1, an operand "a" resolves to
    // k0.
    auto [it, added] = fs.firstconstant.emplace(AsmConstantKey(k), fs.fn.constants.size());
    if (intern && !added) return it->second;
    fs.fn.constants.push_back(std::move(k));
    return fs.fn.constants.size() - 1;
}

// True for "k" followed by digits; index is then the number (clamped, so that range checks catch it).
bool IsConstantIndex(const asmtoken &t, int64_t &index) {
    if (t.kind != asmtok::word || t.text.size() < 2 || t.text[0] != 'k') return false;
    index = 0;
    for (size_t i = 1; i < t.text.size(); ++i) {
        if (t.text[i] < '0' || t.text[i] > '9') return false;
        // Clamping at each digit also keeps the product within 64 bits: k99999999999 ends as
        // 2147483647 instead of wrapping round to a small index that would pass.
        index = std::min<int64_t>(index * 10 + (t.text[i] - '0'), INT32_MAX);
    }
    return true;
}

// An operand that may name a constant: a raw field value, kN or a constant written by value. base is
// added to a constant's index (RK_CONSTANT for RK operands, 0 for Bx).
bool GetConstantOperand(asmparser &p, const asmtoken &t, int base, int max, const std::string &what,
                        int &field) {
    // An integer is the field's value as it stands, without base. kN is not compared with the
    // constants read so far, so it may name one that a later line adds; a constant written by
    // value is looked up or appended at once.
    int64_t v;
    asmconstant k;
    if (t.kind == asmtok::integer) {
        if (!GetInt(p, t, 0, max, what, v)) return false;
        field = static_cast<int>(v);
        return true;
    }
    // Nothing to do here: IsConstantIndex has already put N into v.
    if (IsConstantIndex(t, v)) {
    } else if (GetConstantValue(t, k)) {
        v = static_cast<int64_t>(AddConstant(p.Top(), std::move(k), true));
    } else {
        return p.Fail(what + " must be a number, kN or a constant");
    }
    // The sum is formed in 64 bits, so the clamped index cannot overflow before the test.
    if (base + v > max)
        return p.Fail("constant k" + std::to_string(v) + " does not fit " + what + " (at most k" +
                      std::to_string(max - base) + ")");
    field = static_cast<int>(base + v);
    return true;
}

// A jump target: a label (resolved at the function's end) or a signed offset.
bool GetTarget(asmparser &p, const asmtoken &t, int lo, int hi, fixkind fix, const std::string &what,
               pendingword &w, int &offset) {
    // Stands in for a label's offset; the caller encodes it and FinishFunction rebuilds the word.
    // The range lo..hi is applied here to written offsets, and to labels once their distance is
    // known.
    offset = 0;
    if (t.kind == asmtok::word && t.text[0] != '.') {
        w.fix = fix;
        w.target = t.text;
        return true;
    }
    if (t.kind != asmtok::integer) return p.Fail(what + " must be a label or an offset");
    int64_t v;
    if (!GetInt(p, t, lo, hi, what, v)) return false;
    offset = static_cast<int>(v);
    return true;
}

// Encodes one operation and appends it to the function on top of the stack. The operation's format
// decides how many operands it takes, and its property bits decide which of them may name
// constants.
bool Instruction(asmparser &p, const std::string &name, const asmtoken *args, size_t nargs) {
    std::string_view base = name, suffix;
    if (size_t dot = base.find('.'); dot != std::string_view::npos) {
        suffix = base.substr(dot + 1);
        base = base.substr(0, dot);
    }
    int op = 0;
    // Running off the end leaves op at NUM_OPCODES, which must be refused below before op is used
    // as an index into the tables.
    while (op < NUM_OPCODES && base != OpNames[op])
        ++op;
    uint32_t jflags = 0;
    if (op == OP_JMP && suffix == "gosub")
        jflags = JFLAG_GOSUB;
    else if (op == NUM_OPCODES || !suffix.empty())
        return p.Fail("unknown operation '" + name + "'");

    const OpFormat format = GetOpFormat(op);
    // A, B and C for iABC, the target alone for iJ, and A with Bx or sBx for the rest.
    const size_t want = format == iABC ? 3 : format == iJ ? 1 : 2;
    if (nargs != want) return p.Fail(name + " takes " + Operands(want));
    const uint8_t prop = OpProperties[op];
    auto what = [&](const char *field) { return std::string("operand ") + field + " of " + name; };

    funcstate &fs = p.Top();
    // Keeps the .line value in force now, since a later .line must not change the line of this
    // instruction.
    pendingword w{p.line, fs.curline, 0, fixkind::none, {}};
    int64_t a = 0;
    // The iJ format has no A; its args[0] is the jump target.
    if (format != iJ && !GetInt(p, args[0], 0, MAXARG_A, what("A"), a)) return false;
    const int ia = static_cast<int>(a);
    int b, c, bx, offset;
    int64_t v;
    switch (format) {
        case iABC:
            if (prop & OPP_BRK) {
                if (!GetConstantOperand(p, args[1], RK_CONSTANT, MAXARG_B, what("B"), b)) return false;
            } else {
                if (!GetInt(p, args[1], 0, MAXARG_B, what("B"), v)) return false;
                b = static_cast<int>(v);
            }
            if (prop & OPP_CRK) {
                if (!GetConstantOperand(p, args[2], RK_CONSTANT, MAXARG_C, what("C"), c)) return false;
            } else {
                if (!GetInt(p, args[2], 0, MAXARG_C, what("C"), v)) return false;
                c = static_cast<int>(v);
            }
            w.word = CREATE_ABC(op, ia, b, c);
            break;
        case iABx:
            if (prop & OPP_BXCONST) {
                if (!GetConstantOperand(p, args[1], 0, MAXARG_BX, what("Bx"), bx)) return false;
            } else if (op == OP_CLOSURE && args[1].kind == asmtok::word) {
                bx = 0;
                w.fix = fixkind::closure;
                w.target = args[1].text;
            } else {
                if (!GetInt(p, args[1], 0, MAXARG_BX, what("Bx"), v)) return false;
                bx = static_cast<int>(v);
            }
            w.word = CREATE_ABx(op, ia, bx);
            break;
        case iAsBx:
            if (!GetTarget(p, args[1], -BIAS_SBX, MAXARG_BX - BIAS_SBX, fixkind::sbx, what("sBx"), w, offset))
                return false;
            // With a label, offset is 0 here and the opcode and A are what FinishFunction keeps.
            w.word = CREATE_AsBx(op, ia, offset);
            break;
        case iJ:
            if (!GetTarget(p, args[0], -BIAS_J, MAXARG_J - BIAS_J, fixkind::jump, what("J"), w, offset))
                return false;
            // The flags survive the later fix: FinishFunction reads them back from this word when
            // it puts in the real offset.
            w.word = CREATE_J(offset, jflags);
            break;
    }
    fs.code.push_back(std::move(w));
    return true;
}

// The registers a function's code touches, as the verifier counts them; the default maximum stack.
int RegistersUsed(const asmfunction &fn) {
    // The parameters need registers even if no instruction touches them, and a vararg function
    // needs one more.
    int top = fn.numparams + (fn.vararg ? 1 : 0);
    // Takes a count, not a register number: need(n) makes room for R(0)..R(n-1), which is why
    // using R(a) asks for a + 1.
    auto need = [&top](int n) { top = std::max(top, n); };
    for (uint32_t i : fn.code) {
        const int op = GET_OP(i);
        // Words from .word can carry an opcode outside the tables, so this test comes before any
        // lookup. iJ words have no register fields.
        if (op >= NUM_OPCODES || GetOpFormat(op) == iJ) continue;
        const uint8_t prop = OpProperties[op];
        const int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
        need(a + 1);
        if (GetOpFormat(op) == iABC) {
            // An RK field that names a constant uses no register, and its value must not be
            // counted as one.
            if ((prop & OPP_BREG) || ((prop & OPP_BRK) && !ISK(b))) need(b + 1);
            if ((prop & OPP_CRK) && !ISK(c)) need(c + 1);
        }
        switch (op) {
            case OP_CALL:
            case OP_TAILCALL:
            case OP_TRYCALL:
            case OP_TRYTAILCALL:
                // B covers the function and its arguments, and C is one more than the number of
                // results. A=2, B=3, C=2 asks for 5 and then 3, so R(0)..R(4) are needed. B=0 or
                // C=0 gives no fixed count and adds nothing here.
                if (b != 0) need(a + b);
                if (c >= 2) need(a + c - 1);
                break;
            case OP_RETURN:
                // B is one more than the number of values, which start at R(A): A=3, B=3 needs
                // R(3) and R(4), a count of 5.
                if (b >= 2 && c != 1) need(a + b - 1);
                break;
            case OP_FORLOOP:
                need(a + 3);
                break;
            case OP_ITERPREP:
                need(a + 2);
                break;
            case OP_ITERCALL:
                // With A=4 and C=2 the copies lie in R(9)..R(11), so the count is 12.
                need(a + c + 6);  // the call's copies in R(A+C+3)..R(A+C+5)
                break;
            case OP_SETLIST:
                // The low bits of Bx, n, put the highest register at R(A+n+1): A=1 and n=4 give a
                // count of 7, R(0)..R(6).
                need(a + (GETARG_Bx(i) & (SETLIST_BLOCK - 1)) + 2);
                break;
            case OP_SELF:
                need(a + 2);
                break;
            default:
                break;
        }
    }
    return top;
}

// Second pass over a function whose lines have all been read.
bool FinishFunction(asmparser &p, funcstate &fs) {
    // Instruction positions: a CLOSURE of a function whose upvalues say where they come from is followed
    // by one generated pseudo-instruction per upvalue.
    std::vector<int64_t> pcs(fs.code.size() + 1);
    // pcs[i] becomes the pc of code[i], and the last entry the function's length. Three words
    // whose second is a CLOSURE with two captures give 0, 1, 4, 5. All sizes must be known before
    // any label is resolved, as a closure between a jump and its target lengthens the jump.
    for (size_t i = 0; i < fs.code.size(); ++i) {
        pendingword &w = fs.code[i];
        int64_t size = 1;
        if (w.fix == fixkind::closure) {
            auto it = fs.functions.find(w.target);
            if (it == fs.functions.end()) return p.Fail("unknown function '" + w.target + "'", w.line);
            w.word = CREATE_ABx(OP_CLOSURE, GETARG_A(w.word), static_cast<int>(it->second));
            // The entry exists: a function is finished only when it is on top of the stack, so its
            // nested functions have all passed through DirEnd.
            const auto &caps = fs.nestedcaptures[it->second];
            // Looking at the first capture is enough, since DirUpval refuses a mixture.
            if (!caps.empty() && caps[0].present) size += static_cast<int64_t>(caps.size());
        }
        pcs[i + 1] = pcs[i] + size;
    }
    // Keeps every position within the 32-bit pcs that the locals are stored with.
    if (pcs.back() > INT32_MAX) return p.Fail("function has too many instructions", fs.line);

    asmfunction &fn = fs.fn;
    auto labelpc = [&](const std::string &label, int line, int64_t &pc) {
        auto it = fs.labels.find(label);
        if (it == fs.labels.end()) return p.Fail("undefined label '" + label + "'", line);
        pc = pcs[it->second];
        return true;
    };
    for (size_t i = 0; i < fs.code.size(); ++i) {
        pendingword &w = fs.code[i];
        int64_t dest;
        if (w.fix == fixkind::jump || w.fix == fixkind::sbx) {
            if (!labelpc(w.target, w.line, dest)) return false;
            // Offsets count from the instruction after the jump: from pc 0 to a label at pc 4 is
            // 3, and a jump to itself is -1.
            const int64_t offset = dest - (pcs[i] + 1);
            const bool j = w.fix == fixkind::jump;
            // Tested on the 64-bit value, before the casts below narrow it.
            if (offset < (j ? -BIAS_J : -BIAS_SBX) || offset > (j ? MAXARG_J - BIAS_J : MAXARG_BX - BIAS_SBX))
                return p.Fail("jump to '" + w.target + "' out of range", w.line);
            w.word = j ? CREATE_J(static_cast<int>(offset), GET_JFLAGS(w.word))
                       : CREATE_AsBx(GET_OP(w.word), GETARG_A(w.word), static_cast<int>(offset));
        }
        fn.code.push_back(w.word);
        if (w.fix == fixkind::closure) {
            // One instruction per capture, with the register or upvalue index in B. The order is
            // that of the nested function's .upval lines, and the number must agree with the size
            // counted in the first loop, or later labels would be off.
            for (const capture &cap : fs.nestedcaptures[GETARG_Bx(w.word)]) {
                if (!cap.present) break;
                fn.code.push_back(CREATE_ABC(cap.fromupvalue ? OP_GETUPVALUE : OP_MOVE, 0, cap.index, 0));
            }
        }
        // Growing to the new code size gives the generated capture instructions the line of their
        // CLOSURE. Instructions written before the first .line get 0. Without .line, the entries
        // from .lineinfo stay untouched.
        if (fs.lines) fn.lineinfo.resize(fn.code.size(), w.srcline);
    }

    for (pendinglocal &l : fs.locals) {
        int64_t first = l.first.value, last = l.last.value;
        // Labels turn into pcs here, so a local that ends at a label behind the last instruction
        // gets the function's length as lastpc.
        if (!l.first.label.empty() && !labelpc(l.first.label, l.line, first)) return false;
        if (!l.last.label.empty() && !labelpc(l.last.label, l.line, last)) return false;
        fn.locals.push_back({std::move(l.name), static_cast<int32_t>(first), static_cast<int32_t>(last)});
    }

    // An explicit .upvalues wins even if the number of .upval lines differs. The cast loses
    // nothing, as DirUpval stops at 255.
    if (!fs.given.contains(".upvalues")) fn.upvaluecount = static_cast<uint8_t>(fs.captures.size());
    if (!fs.given.contains(".maxstack")) {
        // Needs the finished code, generated instructions included, so it comes after the loop
        // that fills fn.code.
        int used = RegistersUsed(fn);
        if (used > 255)
            return p.Fail(
                "function uses " + std::to_string(used) + " registers, more than 255; give .maxstack",
                fs.line);
        fn.maxstack = static_cast<uint8_t>(used);
    }
    return true;
}

// Directives: each reads the tokens after its name.

bool DirConst(asmparser &p, const tokens &args) {
    asmconstant k;
    if (!GetConstantValue(args[0], k)) return p.Fail(".const takes a string, a #number or nil");
    // Not interned: a repeated .const takes its own index, so the list comes out with its
    // duplicates. Constants that operands add by value in between take up indices too.
    AddConstant(p.Top(), std::move(k), false);
    return true;
}

// Shared by the directives that set a one-byte field; the 0..255 range makes the cast exact.
bool SetByte(asmparser &p, const asmtoken &t, const char *what, uint8_t &out) {
    int64_t v;
    if (!GetInt(p, t, 0, 255, what, v)) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

bool DirParams(asmparser &p, const tokens &args) {
    return SetByte(p, args[0], ".params", p.Top().fn.numparams);
}
bool DirVararg(asmparser &p, const tokens &args) {
    if (args.empty()) {
        p.Top().fn.vararg = 1;
        return true;
    }
    return SetByte(p, args[0], ".vararg", p.Top().fn.vararg);
}
bool DirMaxstack(asmparser &p, const tokens &args) {
    return SetByte(p, args[0], ".maxstack", p.Top().fn.maxstack);
}
bool DirUpvalues(asmparser &p, const tokens &args) {
    return SetByte(p, args[0], ".upvalues", p.Top().fn.upvaluecount);
}

bool DirUpval(asmparser &p, const tokens &args) {
    funcstate &fs = p.Top();
    std::optional<std::string> name;
    if (!GetName(p, args[0], ".upval name", name)) return false;
    // Stands for a line with the name alone. Two operands pass the table's 1 to 3 check and are
    // refused below.
    capture cap{false, false, 0};
    if (args.size() == 3) {
        const bool reg = args[1].kind == asmtok::word && args[1].text == "reg";
        const bool up = args[1].kind == asmtok::word && args[1].text == "up";
        if (!reg && !up) return p.Fail(".upval takes a name, then optionally reg N or up N");
        int64_t v;
        // The index ends up in field B of the generated instruction, hence this limit.
        if (!GetInt(p, args[2], 0, MAXARG_B, reg ? "register" : "upvalue", v)) return false;
        cap = {true, up, static_cast<int>(v)};
    } else if (args.size() != 1) {
        return p.Fail(".upval takes a name, then optionally reg N or up N");
    }
    // Comparing with the first entry covers them all, since each later one had to match it to get
    // in.
    if (!fs.captures.empty() && fs.captures[0].present != cap.present)
        return p.Fail("either every .upval of a function says where it comes from or none does");
    if (fs.captures.size() == 255) return p.Fail("more than 255 upvalues");
    fs.captures.push_back(cap);
    // Pushed together with the capture, so both lists have the same length and order.
    fs.fn.upvalnames.push_back(std::move(name));
    return true;
}

bool DirSource(asmparser &p, const tokens &args) {
    if (args[0].kind != asmtok::string) return p.Fail(".source takes a string");
    p.Top().fn.source = args[0].text;
    return true;
}

bool DirLinedefined(asmparser &p, const tokens &args) {
    int64_t v;
    if (!GetInt(p, args[0], INT32_MIN, INT32_MAX, ".linedefined", v)) return false;
    p.Top().fn.linedefined = static_cast<int32_t>(v);
    return true;
}

bool DirLine(asmparser &p, const tokens &args) {
    funcstate &fs = p.Top();
    if (fs.rawlines) return p.Fail(".line and .lineinfo cannot be mixed in one function");
    int64_t v;
    if (!GetInt(p, args[0], INT32_MIN, INT32_MAX, ".line", v)) return false;
    // Makes FinishFunction build the line list, which is why .lineinfo entries are refused from
    // here on: both would fill the same vector.
    fs.lines = true;
    // Holds for all following instructions of this function up to its next .line. A nested
    // function starts again at 0.
    fs.curline = static_cast<int32_t>(v);
    return true;
}

bool DirLineinfo(asmparser &p, const tokens &args) {
    funcstate &fs = p.Top();
    if (fs.lines) return p.Fail(".line and .lineinfo cannot be mixed in one function");
    // Set even when there are no operands. Repeated .lineinfo lines append, and the total is not
    // compared with the number of instructions.
    fs.rawlines = true;
    for (const asmtoken &t : args) {
        int64_t v;
        if (!GetInt(p, t, INT32_MIN, INT32_MAX, ".lineinfo entry", v)) return false;
        fs.fn.lineinfo.push_back(static_cast<int32_t>(v));
    }
    return true;
}

bool GetPc(asmparser &p, const asmtoken &t, pcref &out) {
    if (t.kind == asmtok::word && t.text[0] != '.') {
        out.label = t.text;
        return true;
    }
    // A written pc is kept as given, negative or past the end included; labels alone are checked,
    // in FinishFunction.
    return GetInt(p, t, INT32_MIN, INT32_MAX, ".local pc", out.value);
}

bool DirLocal(asmparser &p, const tokens &args) {
    // The line is kept for an undefined label, which comes to light only at the end of the
    // function.
    pendinglocal l{p.line, {}, {{}, 0}, {{}, 0}};
    if (!GetName(p, args[0], ".local name", l.name) || !GetPc(p, args[1], l.first) ||
        !GetPc(p, args[2], l.last))
        return false;
    p.Top().locals.push_back(std::move(l));
    return true;
}

bool DirWord(asmparser &p, const tokens &args) {
    int64_t v;
    if (!GetInt(p, args[0], 0, UINT32_MAX, ".word", v)) return false;
    funcstate &fs = p.Top();
    // Takes one pc like any instruction and is not decoded, so even a word that encodes a CLOSURE
    // gets no captures behind it.
    fs.code.push_back({p.line, fs.curline, static_cast<uint32_t>(v), fixkind::none, {}});
    return true;
}

bool DirFunction(asmparser &p, const tokens &args) {
    if (args[0].kind != asmtok::word || args[0].text[0] == '.') return p.Fail(".function takes a name");
    // The main function counts as level 1, so with 200 functions open a further one is refused.
    if (p.stack.size() >= ASM_MAXNESTING)
        return p.Fail("functions nested more than " + std::to_string(ASM_MAXNESTING) + " deep");
    funcstate &parent = p.Top();
    if (parent.functions.contains(args[0].text)) return p.Fail("duplicate function '" + args[0].text + "'");
    // The child joins parent.fn.nested only at its .end, but the index is already certain: until
    // then any .function opens inside the child, not beside it.
    parent.functions[args[0].text] = parent.fn.nested.size();
    funcstate fs;
    fs.name = args[0].text;
    fs.line = p.line;
    // May move the stack's elements, so parent must not be used after this.
    p.stack.push_back(std::move(fs));
    return true;
}

bool DirEnd(asmparser &p, const tokens &) {
    // The main function ends with the text, so a .end with just one function open has nothing to
    // close.
    if (p.stack.size() < 2) return p.Fail(".end without .function");
    if (!FinishFunction(p, p.Top())) return false;
    // Moved out before the pop destroys it; from then on Top() is the parent, which receives the
    // record and the captures at the same index.
    funcstate done = std::move(p.stack.back());
    p.stack.pop_back();
    p.Top().fn.nested.push_back(std::move(done.fn));
    p.Top().nestedcaptures.push_back(std::move(done.captures));
    return true;
}

struct directiverow {
    const char *name;
    // Bounds on the tokens after the name, checked in Directive, so a handler may read args up to
    // minargs without a test of its own.
    uint8_t minargs, maxargs;
    bool once;  // may appear once per function
    bool (*handler)(asmparser &, const tokens &);
};

// As maxargs, means no upper limit.
constexpr uint8_t ANY = 255;
constexpr directiverow Directives[] = {
    {".const", 1, 1, false, DirConst},       {".params", 1, 1, true, DirParams},
    {".vararg", 0, 1, true, DirVararg},      {".maxstack", 1, 1, true, DirMaxstack},
    {".upvalues", 1, 1, true, DirUpvalues},  {".upval", 1, 3, false, DirUpval},
    {".source", 1, 1, true, DirSource},      {".linedefined", 1, 1, true, DirLinedefined},
    {".line", 1, 1, false, DirLine},         {".lineinfo", 0, ANY, false, DirLineinfo},
    {".local", 3, 3, false, DirLocal},       {".word", 1, 1, false, DirWord},
    {".function", 1, 1, false, DirFunction}, {".end", 0, 0, false, DirEnd},
};

bool Directive(asmparser &p, const std::string &name, const tokens &args) {
    for (const directiverow &d : Directives) {
        if (name != d.name) continue;
        if (args.size() < d.minargs || (d.maxargs != ANY && args.size() > d.maxargs)) {
            return p.Fail(name + " takes " +
                          (d.minargs == d.maxargs ? "" : std::to_string(d.minargs) + " to ") +
                          Operands(d.maxargs));
        }
        // Besides catching repeats, the entry tells FinishFunction that .upvalues or .maxstack was
        // given and must not be worked out. d.name is inserted rather than name, whose text does
        // not outlive the line.
        if (d.once && !p.Top().given.insert(d.name).second) return p.Fail("duplicate " + name);
        return d.handler(p, args);
    }
    return p.Fail("unknown directive '" + name + "'");
}

bool ParseLine(asmparser &p, std::string_view text) {
    tokens toks;
    std::string message;
    if (!TokenizeAsmLine(text, toks, message)) return p.Fail(message);
    size_t i = 0;
    // Several labels may stand before one operation, or alone on a line. Each marks the next word
    // of the function on top, so a label in front of .function belongs to the outer function.
    for (; i < toks.size() && toks[i].kind == asmtok::label; ++i) {
        funcstate &fs = p.Top();
        if (toks[i].text[0] == '.') return p.Fail("bad label name '" + toks[i].text + "'");
        if (!fs.labels.emplace(toks[i].text, fs.code.size()).second)
            return p.Fail("duplicate label '" + toks[i].text + "'");
    }
    // Blank lines and lines with labels alone end here.
    if (i == toks.size()) return true;
    if (toks[i].kind != asmtok::word) return p.Fail("expected an operation or a directive");
    const std::string name = toks[i].text;
    if (name[0] == '.')
        return Directive(p, name, tokens(toks.begin() + static_cast<ptrdiff_t>(i) + 1, toks.end()));
    // Without operands the pointer is one past the last token; Instruction compares the count
    // before it reads any.
    return Instruction(p, name, toks.data() + i + 1, toks.size() - i - 1);
}

}  // namespace

int ParseAsm(std::string_view text, asmfunction &main, asmerror &err) {
    asmparser p;
    p.err = &err;
    p.stack.emplace_back();
    p.stack.back().line = 1;
    size_t pos = 0;
    // The <= lets a last line without a newline, and an empty text, go through once: "a\nb" has
    // size 3 and is read at 0 and 2, then pos is 4 and the loop stops.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        ++p.line;
        if (!ParseLine(p, text.substr(pos, end - pos))) return ERR_SYNTAXERROR;
        pos = end + 1;
    }
    // Comes before FinishFunction, which would otherwise finish the nested function on top as if
    // it were the main one. The error names the line of its .function.
    if (p.stack.size() > 1) {
        p.Fail("function '" + p.Top().name + "' has no .end", p.Top().line);
        return ERR_SYNTAXERROR;
    }
    if (!FinishFunction(p, p.Top())) return ERR_SYNTAXERROR;
    // Reached only without an error, so a failed parse leaves the caller's tree as it was.
    main = std::move(p.Top().fn);
    err = {};
    return ERR_NONE;
}

}  // namespace qv
