#include "kernel/vm/execute.h"

#include <climits>
#include <cmath>
#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/function.h"
#include "kernel/vm/opcodes.h"
#include "kernel/vm/vmops.h"

// Dispatch through a table of label addresses where the compiler has them, else a plain switch.
#if defined(__GNUC__) && !defined(QV_NO_COMPUTED_GOTO)
#define QV_COMPUTED_GOTO 1
#else
#define QV_COMPUTED_GOTO 0
#endif

#define QV_LIKELY(x) __builtin_expect(!!(x), 1)
#define QV_UNLIKELY(x) __builtin_expect(!!(x), 0)
// Hides a value's origin from the compiler, which may otherwise replace it by another it knows to be equal.
#if defined(__GNUC__)
#define QV_OPAQUE(x) __asm__ volatile("" : "+r"(x))
#else
#define QV_OPAQUE(x) ((void)0)
#endif

namespace qv {

gosubinfo GosubStack[MAX_GOSUB_DEPTH];
int GosubDepth = 0;
int32_t CallPcIndex = 0;
int32_t LabelJumpOffset = 0;

namespace {

constexpr int OP_SLOTS = 1 << SIZE_OP;
static_assert(NUM_OPCODES == 45 && OP_SLOTS == 64);
// The dispatch table lists one invalid number before the loader's forms and one after them.
static_assert(FIRST_LOADED_OPCODE == NUM_OPCODES + 1 && OP_LOADED_END + 1 == OP_SLOTS);

// What a read finds missing: OP_GETTABLE raises for an absent field, OP_SELF only at the end of an
// "__index" chain, OP_GETGLOBAL never.
enum : int { FIELD_GETTABLE, FIELD_SELF, FIELD_GLOBAL };

// Flags of the shared call path.
enum : int { CALL_TRY = 1, CALL_TAIL = 2 };

const protoinfo *FrameProto(const callframeinfo *f) {
    return ScriptClosureOf(ClosureOf(f->base - 1))->proto;
}

int LineAt(const protoinfo *p, ptrdiff_t index) {
    if (index < 0 || index >= p->lineinfocount) return 0;
    return p->lineinfo[index];
}

// The line hook's gate is down: the hook has nothing to do on this line.
inline bool LineGateShut(const vmstateinfo *vm) {
    return vm->linegate && vm->hooksinitialised && !vm->linegate->load(std::memory_order_relaxed) &&
           !TerminatePending;
}

// Whether the loop dispatches through the hooks: the count hook, or the line hook unless it is parked or
// its gate is down. A gate that rises meanwhile is seen where the loop may go on for long: at jumps
// backwards, calls and returns, and after anything that may run code (RELOAD).
inline bool HooksDue(const vmstateinfo *vm) {
    uint8_t mask = vm->hookmask;
    if (mask & HOOKMASK_COUNT) return true;
    return (mask & HOOKMASK_LINE) && !(vm->lineparked && *vm->lineparked) && !LineGateShut(vm);
}
// The hooks, or finalisers waiting to run at the start of the next instruction (FinalizersDue): a RELOAD
// after anything that may have collected, a command call among them, looks again.
inline bool Tracing(vmstateinfo *vm) {
    return HooksDue(vm) || QV_UNLIKELY(FinalizersDue(vm));
}

// What the untraced loop watches for a gated line hook's gate: the gate of a line hook that is on and not
// parked, else a gate that never rises. Only the script's own thread sets TerminatePending, and a reload
// follows, so the gate alone is watched here.
const std::atomic<uint8_t> NoGate{0};
inline const std::atomic<uint8_t> *WatchedGate(const vmstateinfo *vm) {
    if (!vm->linegate || !(vm->hookmask & HOOKMASK_LINE) || (vm->lineparked && *vm->lineparked))
        return &NoGate;
    return vm->linegate;
}

// The line and count hooks of one instruction; pc is the position after it.
void TraceInstruction(vmstateinfo *vm, const uint32_t *pc) {
    uint8_t mask = vm->hookmask;
    // The counter runs only for the count hook, so that it never wraps.
    if ((mask & HOOKMASK_COUNT) && vm->hookcount > 0 && --vm->hookcount == 0) {
        vm->hookcount = vm->basehookcount;
        RunHook(vm, HOOK_COUNT, -1);
        return;
    }
    if (!(mask & HOOKMASK_LINE)) return;
    if (!vm->hooksinitialised) {
        InitLineHooks(vm);
        return;
    }
    callframeinfo *f = vm->frame;
    const protoinfo *p = FrameProto(f);
    ptrdiff_t index = (pc - p->code) - 1;
    if (index == 0) f->savedpc = pc;
    int line = LineAt(p, index);
    // A new line, or a jump backwards within the same line.
    if (pc <= f->savedpc || line != LineAt(p, (f->savedpc - p->code) - 1)) {
        RunHook(vm, HOOK_LINE, line);
        f = vm->frame;
    }
    f->savedpc = pc;
}

// Pushes a Gosub return; false when the stack is full and the error was consumed.
bool PushGosub(vmstateinfo *vm, const protoinfo *p, ptrdiff_t index) {
    if (GosubDepth >= MAX_GOSUB_DEPTH) {
        RaiseError(vm, ERR_INTERNAL);
        return false;
    }
    GosubStack[GosubDepth++] = {p, static_cast<int32_t>(index)};
    return true;
}

// The instruction index a Gosub return continues at, or -1 when the error was consumed. An entry of
// another function stays on the stack: returning into foreign code is refused.
ptrdiff_t PopGosub(vmstateinfo *vm, const protoinfo *p) {
    if (GosubDepth == 0) {
        RaiseError(vm, ERR_RETWOGOSUB);
        return -1;
    }
    const gosubinfo &top = GosubStack[GosubDepth - 1];
    if (top.proto != p || top.index < 0 || top.index >= p->codecount) {
        RaiseError(vm, ERR_RETWOGOSUB);
        return -1;
    }
    GosubDepth--;
    return top.index;
}

// The key of a missing field in the message: a string in double quotes, a number as "%g", else its type.
void RaiseMissingField(vmstateinfo *vm, const vmvalueinfo *key) {
    char text[ERRORSTRING_SIZE];
    if (key->tag == VT_STRING) {
        std::snprintf(text, sizeof text, "\"%s\"", StringText(StringOf(key)));
    } else if (key->tag == VT_NUMBER) {
        std::snprintf(text, sizeof text, "%g", key->payload.number);
    } else {
        std::snprintf(text, sizeof text, "%s", GetTypeName(vm, key->tag));
    }
    SetErrorString(text);
    RaiseError(vm, ERR_FIELDINIT);
}

// target := t[key] where the raw read found nothing or t is not a table.
__attribute__((noinline)) void GetFieldSlow(vmstateinfo *vm, vmvalueinfo *target, const vmvalueinfo *t,
                                            const vmvalueinfo *key, int mode) {
    ptrdiff_t slot = SaveStack(vm, target);
    vmvalueinfo tv = *t;
    vmvalueinfo kv = *key;
    vmvalueinfo result;
    SetNil(&result);
    bool istable = tv.tag == VT_TABLE;
    const vmvalueinfo *h;
    if (istable && IsLazyTable(vm, TableOf(&tv))) {
        const vmvalueinfo *owed = FillLazyKey(vm, TableOf(&tv), &kv);
        if (!IsNil(owed)) {
            *RestoreStack(vm, slot) = *owed;
            return;
        }
    }
    if (istable) {
        h = FastEventHandler(vm, TableOf(&tv)->metatable, EV_INDEX);
        if (h == nullptr && mode == FIELD_GETTABLE) RaiseMissingField(vm, &kv);
    } else {
        h = GetEventHandler(vm, &tv, EV_INDEX);
        if (IsNil(h)) {
            h = nullptr;
            RaiseTypeError(vm, t, ERR_TABLEDECLA, "{}");
        }
    }
    if (h != nullptr && h->tag == VT_FUNCTION) {
        CallHandler(vm, h, &tv, &kv, nullptr, 1);
        result = *--vm->top;
    } else if (h != nullptr) {
        const vmvalueinfo *v = IndexValue(vm, h, &kv, 0);
        result = *v;
        if (v == &NilObject && istable && mode != FIELD_GLOBAL) RaiseMissingField(vm, &kv);
    }
    *RestoreStack(vm, slot) = result;
}

// A raw store where the slot exists and needs no "__newindex"; false when the full rules must run.
inline bool StoreRaw(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *slot, const vmvalueinfo *value) {
    if (slot == &NilObject) return false;
    if (IsNil(slot)) {
        if (FastEventHandler(vm, t->metatable, EV_NEWINDEX) != nullptr) return false;
        // The table may be a metatable whose handler just appeared. Replacing a value changes no
        // absence: the key was present.
        t->flags = 0;
    }
    *const_cast<vmvalueinfo *>(slot) = *value;
    return true;
}

// The numeric loop's limit and step where they are not both numbers: nil becomes 0 and a numeric string
// its number, in place. 1 to go on, 0 to leave the loop (also after a consumed error).
int ForLoopSlow(vmstateinfo *vm, vmvalueinfo *ra) {
    if (ra->tag != VT_NUMBER) {
        RaiseError(vm, ERR_VALUEEXPECTED);
        return 0;
    }
    for (int j = 1; j <= 2; j++) {
        vmvalueinfo scratch;
        const vmvalueinfo *n = ConvertToNumber(&ra[j], &scratch);
        if (n == nullptr) {
            RaiseError(vm, ERR_VALUEEXPECTED);
            return 0;
        }
        SetNumber(&ra[j], n->payload.number);
    }
    double step = ra[2].payload.number;
    double idx = ra[0].payload.number + step;
    double limit = ra[1].payload.number;
    if (step > 0 ? idx <= limit : idx >= limit) {
        ra[0].payload.number = idx;
        return 1;
    }
    return 0;
}

// d truncated to an int; INT_MIN when NaN or out of range.
inline int32_t TruncateToInt32(double d) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(d));
#else
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
#endif
}

// A raw read with the common keys inline: strings, and integers in the array part.
inline const vmvalueinfo *ReadField(const tableinfo *t, const vmvalueinfo *key) {
    if (key->tag == VT_STRING) return TableGetString(t, StringOf(key));
    if (key->tag == VT_NUMBER) {
        // The conversion gives INT_MIN for NaN and out of range: one unsigned compare takes the array's
        // keys 1..arraysize, and the conversion back that they are whole.
        double d = key->payload.number;
        uint32_t index = static_cast<uint32_t>(TruncateToInt32(d)) - 1u;
        if (index < static_cast<uint32_t>(t->arraysize) && static_cast<double>(index + 1) == d)
            return &t->array[index];
    }
    return TableGet(t, key);
}

// The frame of a script function without variable arguments, pushed in place of PrepareCall when the
// stack and the frame array have room; the caller sets its state and pc pointer. NULL leaves everything to
// PrepareCall.
inline callframeinfo *EnterScriptFast(vmstateinfo *vm, vmvalueinfo *func, vmvalueinfo *argtop) {
    if (func->tag != VT_FUNCTION || ClosureOf(func)->native) return nullptr;
    const protoinfo *p = ScriptClosureOf(ClosureOf(func))->proto;
    vmvalueinfo *base = func + 1;
    vmvalueinfo *top = base + p->maxstacksize;
    if (p->vararg || top >= vm->stacklast || vm->frame + 1 == vm->framesend) return nullptr;
    callframeinfo *f = ++vm->frame;
    f->base = base;
    f->top = top;
    f->savedpc = p->code;
    f->losttailcalls = 0;
    vm->base = base;
    // Nil is all zero bits: one 16-byte store a slot.
    for (vmvalueinfo *v = argtop; v < top; v++)
        SetNil(v);
    vm->top = top;
    return f;
}

// Whether a return from the frame at base must close upvalues: the open ones are sorted highest first.
inline bool HasOpenUpvalues(const vmstateinfo *vm, const vmvalueinfo *base) {
    return vm->openupvalues != nullptr && static_cast<const upvalueinfo *>(vm->openupvalues)->value >= base;
}

// A missing key found one "__index" table away, the common case of methods and defaults: the value, or
// NULL when the full rules must run.
inline const vmvalueinfo *ReadThroughIndexTable(vmstateinfo *vm, const tableinfo *t, const vmvalueinfo *key) {
    const tableinfo *mt = t->metatable;
    if (mt == nullptr || (mt->flags & (1u << EV_INDEX))) return nullptr;
    // An absent handler is left to the full rules, which remember its absence in the flags.
    const vmvalueinfo *h = TableGetString(mt, vm->global->eventnames[EV_INDEX]);
    if (h->tag != VT_TABLE) return nullptr;
    const vmvalueinfo *v = ReadField(TableOf(h), key);
    return IsNil(v) ? nullptr : v;
}

// FinishCall for a script function returning to its script caller without a return hook: the results from
// ra up to top replace the function below base, wanted of them (-1: all); the caller's frame becomes the
// running one, its stack top the frame's top when it wanted a fixed count. The caller's frame.
inline callframeinfo *ReturnToScript(vmstateinfo *vm, callframeinfo *f, vmvalueinfo *base,
                                     const vmvalueinfo *ra, const vmvalueinfo *top, int wanted) {
    vmvalueinfo *result = base - 1;
    bool fixed = wanted >= 0;
    if (wanted == 1 && ra < top) {
        *result++ = *ra;  // the common single result
    } else {
        for (; wanted != 0 && ra < top; wanted--)
            *result++ = *ra++;
        for (; wanted > 0; wanted--)
            SetNil(result++);
    }
    callframeinfo *caller = f - 1;
    vm->frame = caller;
    vm->base = caller->base;
    vm->top = fixed ? caller->top : result;
    return caller;
}

void SetList(vmstateinfo *vm, vmvalueinfo *ra, int first, ptrdiff_t n) {
    tableinfo *t = TableOf(ra);
    for (ptrdiff_t j = n; j >= 1; j--)
        *TableSetInt(vm, t, first + static_cast<int>(j) - 1) = ra[j];
}

// The table that the instruction at pc indexes with register a as its key, or NULL: a concatenation into a
// has the table's node for its result fetched early.
inline const tableinfo *KeyedTable(const protoinfo *p, const uint32_t *pc, const vmvalueinfo *base, int a) {
    if (pc >= p->code + p->codecount || a >= RK_CONSTANT) return nullptr;
    uint32_t next = *pc;
    const vmvalueinfo *t;
    if (GET_OP(next) == OP_GETTABLE && GETARG_C(next) == a) {
        t = base + GETARG_B(next);
    } else if (GET_OP(next) == OP_SETTABLE && GETARG_B(next) == a) {
        t = base + GETARG_A(next);
    } else {
        return nullptr;
    }
    return t->tag == VT_TABLE ? TableOf(t) : nullptr;
}

// The address of the constant array less RK_CONSTANT values, as an integer: RK operands pick their base by
// a select instead of a branch.
inline uintptr_t ConstantBias(const scriptclosureinfo *cl) {
    return reinterpret_cast<uintptr_t>(cl->proto->constants) - RK_CONSTANT * sizeof(vmvalueinfo);
}
inline const vmvalueinfo *RKOperand(const vmvalueinfo *base, uintptr_t kbias, int x) {
    uintptr_t from = x < RK_CONSTANT ? reinterpret_cast<uintptr_t>(base) : kbias;
    return reinterpret_cast<const vmvalueinfo *>(from + static_cast<uintptr_t>(x) * sizeof(vmvalueinfo));
}
// The same for the 9-bit field at pos of i, cut out already scaled to a byte offset: one shift fewer.
template <int pos>
inline const vmvalueinfo *RKField(const vmvalueinfo *base, uintptr_t kbias, uint32_t i) {
    static_assert(sizeof(vmvalueinfo) == 16 && pos >= 4);
    uintptr_t offset = (i >> (pos - 4)) & (0x1ffu << 4);
    uintptr_t from = offset < RK_CONSTANT * sizeof(vmvalueinfo) ? reinterpret_cast<uintptr_t>(base) : kbias;
    return reinterpret_cast<const vmvalueinfo *>(from + offset);
}

// Jump targets from the position after the jump, the bias folded into the address arithmetic.
inline const uint32_t *JumpTarget(const uint32_t *pc, uint32_t i) {
    return pc + (static_cast<ptrdiff_t>((i >> POS_J) & MAXARG_J) - BIAS_J);
}
inline const uint32_t *JumpTargetSBx(const uint32_t *pc, uint32_t i) {
    return pc + (static_cast<ptrdiff_t>((i >> POS_BX) & MAXARG_BX) - BIAS_SBX);
}

// A value the loop needs at once but can only compute from a chain of reads: the target of a loop's jump
// back (from the instruction word at the position the previous jump produced) or the code and constants of
// a called function (from the function value). Compared with the value the same place produced last time
// and, when equal, taken from that remembered copy, what follows depends only on a predicted branch: the
// processor runs on while the reads and the comparison complete.
template <typename T>
inline T Remembered(T value, T &last) {
    T remembered = last;
    if (QV_LIKELY(value == remembered)) {
        QV_OPAQUE(remembered);
        return remembered;
    }
    last = value;
    return value;
}

}  // namespace

// Operands of the instruction i.
#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RKB(i) RKField<POS_B>(base, kbias, i)
#define RKC(i) RKField<POS_C>(base, kbias, i)
#define KBX(i) RKOperand(base, kbias, GETARG_Bx(i) + RK_CONSTANT)
// The operands of the loaded forms, whose kind the loader settled: B a register, C a register or a constant.
#define REGB(i) (base + GETARG_B(i))
#define REGC(i) (base + GETARG_C(i))
#define KC(i) reinterpret_cast<const vmvalueinfo *>(kbias + ((i >> (POS_C - 4)) & (0x1ffu << 4)))
#define KB(i) reinterpret_cast<const vmvalueinfo *>(kbias + ((i >> (POS_B - 4)) & (0x1ffu << 4)))
// Both values numbers: a compare of each tag in memory, which joins its branch into one operation.
#define BOTHNUMBERS(a, b) ((a)->tag == VT_NUMBER && (b)->tag == VT_NUMBER)
#define NUM(v) ((v)->payload.number)
// Takes the jump that follows a test instruction.
#define TAKEJUMP() JUMPTO(JumpTarget(pc + 1, *pc))
// A jump; one backwards may start a loop that runs on without calls, so it looks at the gate first.
#define JUMPTO(to)                  \
    do {                            \
        const uint32_t *to_ = (to); \
        if (to_ < pc) CHECKGATE();  \
        pc = to_;                   \
    } while (0)
// Before anything that may raise or run code: hooks and error reports read the position from pccell.
#define SAVEPC() (pccell = pc)
// After anything that may run code or move the stack.
#define RELOAD()                                         \
    do {                                                 \
        base = vm->base;                                 \
        SETTRAP();                                       \
        if (QV_UNLIKELY(TerminatePending)) goto stopped; \
    } while (0)
#define PROTECT(x) \
    do {           \
        SAVEPC();  \
        x;         \
        RELOAD();  \
    } while (0)

#if QV_COMPUTED_GOTO
// While the line or count hook is on, the loop dispatches through a table that leads every operation to
// the hooks first: the instruction cycle tests nothing for them.
// Tracing resumes with the line tracking where the instruction that runs left it, as though it had gone
// on all along: the rest of this line is no new line.
#define SETTRAP()                                             \
    do {                                                      \
        gate = WatchedGate(vm);                               \
        if (Tracing(vm)) {                                    \
            if (disp != TracedTable) vm->frame->savedpc = pc; \
            disp = TracedTable;                               \
        } else {                                              \
            disp = DispatchTable;                             \
        }                                                     \
    } while (0)
// Where a gated hook's gate may have risen while the loop ran untraced.
#define CHECKGATE()                                                                               \
    do {                                                                                          \
        if (QV_UNLIKELY(gate->load(std::memory_order_relaxed)) && disp != TracedTable) SETTRAP(); \
    } while (0)
#define CASE(name) L_##name:
#define DISPATCH() goto *DispatchTable[GET_OP(i)]
#define NEXT()                 \
    do {                       \
        i = *pc++;             \
        goto *disp[GET_OP(i)]; \
    } while (0)
#else
#define SETTRAP()                               \
    do {                                        \
        gate = WatchedGate(vm);                 \
        if (Tracing(vm)) {                      \
            if (!trap) vm->frame->savedpc = pc; \
            trap = 1;                           \
        } else {                                \
            trap = 0;                           \
        }                                       \
    } while (0)
#define CHECKGATE()                                                                 \
    do {                                                                            \
        if (QV_UNLIKELY(gate->load(std::memory_order_relaxed)) && !trap) SETTRAP(); \
    } while (0)
#define CASE(name) case OP_##name:
#define DISPATCH() goto dispatch
#define NEXT() goto next
#endif

// Both operands numbers that pass the check (a divisor not 0): the expression on x and y, else the full
// rules.
#define ARITH_OF(rbx, rcx, event, check, expr)              \
    do {                                                    \
        const vmvalueinfo *rb = (rbx);                      \
        const vmvalueinfo *rc = (rcx);                      \
        if (QV_LIKELY(BOTHNUMBERS(rb, rc) && (check))) {    \
            double x = NUM(rb);                             \
            double y = NUM(rc);                             \
            SetNumber(RA(i), (expr));                       \
        } else {                                            \
            PROTECT(ArithValues(vm, RA(i), rb, rc, event)); \
        }                                                   \
        NEXT();                                             \
    } while (0)
#define ARITH_IF(event, check, expr) ARITH_OF(RKB(i), RKC(i), event, check, expr)
#define ARITH(event, expr) ARITH_IF(event, true, expr)

// A test against A: numbers compare inline, anything else by the full rules; the jump that follows is
// skipped when the answer differs from A, else taken.
#define COMPARE_OF(rbx, rcx, numbers, other)  \
    do {                                      \
        const vmvalueinfo *rb = (rbx);        \
        const vmvalueinfo *rc = (rcx);        \
        int res;                              \
        if (QV_LIKELY(BOTHNUMBERS(rb, rc))) { \
            res = (numbers);                  \
        } else {                              \
            PROTECT(res = (other));           \
        }                                     \
        if (res != GETARG_A(i)) {             \
            pc++;                             \
        } else {                              \
            TAKEJUMP();                       \
        }                                     \
        NEXT();                               \
    } while (0)

#define COMPARE(numbers, other) COMPARE_OF(RKB(i), RKC(i), numbers, other)

// R(A) := R(B)[key], with read the raw read of the key rc in the table rb.
#define GETTABLE_OF(key, read)                                                                         \
    do {                                                                                               \
        vmvalueinfo *rb = RB(i);                                                                       \
        const vmvalueinfo *rc = (key);                                                                 \
        if (QV_LIKELY(rb->tag == VT_TABLE)) {                                                          \
            const vmvalueinfo *v = (read);                                                             \
            if (QV_LIKELY(!IsNil(v)) || (v = ReadThroughIndexTable(vm, TableOf(rb), rc)) != nullptr) { \
                *RA(i) = *v;                                                                           \
                NEXT();                                                                                \
            }                                                                                          \
        }                                                                                              \
        PROTECT(GetFieldSlow(vm, RA(i), rb, rc, FIELD_GETTABLE));                                      \
        NEXT();                                                                                        \
    } while (0)

// R(A)[key] := RK(C), with read the raw read of the key rb in the table t.
#define SETTABLE_OF(key, read)                                                                      \
    do {                                                                                            \
        vmvalueinfo *ra = RA(i);                                                                    \
        const vmvalueinfo *rb = (key);                                                              \
        const vmvalueinfo *rc = RKC(i);                                                             \
        if (QV_LIKELY(ra->tag == VT_TABLE)) {                                                       \
            tableinfo *t = TableOf(ra);                                                             \
            const vmvalueinfo *slot = (read);                                                       \
            if (QV_LIKELY(StoreRaw(vm, t, slot, rc))) NEXT();                                       \
            /* A new key without "__newindex": no script runs and the stack stays where it is. */   \
            if (slot == &NilObject && FastEventHandler(vm, t->metatable, EV_NEWINDEX) == nullptr) { \
                SAVEPC();                                                                           \
                vmvalueinfo value = *rc;                                                            \
                *TableSetAbsent(vm, t, rb) = value;                                                 \
                NEXT();                                                                             \
            }                                                                                       \
        }                                                                                           \
        PROTECT(StoreIndexValue(vm, ra, rb, rc));                                                   \
        NEXT();                                                                                     \
    } while (0)

// R(A+1) := R(B); R(A) := R(B)[rc], the key a string.
#define SELF_ON(ra, rb, rc)                                                                                 \
    do {                                                                                                    \
        vmvalueinfo object = *(rb);                                                                         \
        (ra)[1] = object;                                                                                   \
        if (QV_LIKELY(object.tag == VT_TABLE)) {                                                            \
            const vmvalueinfo *v = TableGetString(TableOf(&object), StringOf(rc));                          \
            if (QV_LIKELY(!IsNil(v)) || (v = ReadThroughIndexTable(vm, TableOf(&object), rc)) != nullptr) { \
                *(ra) = *v;                                                                                 \
                NEXT();                                                                                     \
            }                                                                                               \
        }                                                                                                   \
        PROTECT(GetFieldSlow(vm, ra, &(ra)[1], rc, FIELD_SELF));                                            \
        NEXT();                                                                                             \
    } while (0)

// A call of a script function without variable arguments where no call hook runs and its frame has room:
// straight into the callee, since nothing ran that could change the loop's state. Anything else goes on
// to the shared call path. CallPcIndex is left alone here: only native commands read it (to ask for a label
// jump), and the shared path that every native call takes writes it first.
#define ENTERSCRIPT()                                                                   \
    do {                                                                                \
        vmvalueinfo *ra = RA(i);                                                        \
        vmvalueinfo *argtop = QV_LIKELY(GETARG_B(i) != 0) ? ra + GETARG_B(i) : vm->top; \
        callframeinfo *f;                                                               \
        if (QV_LIKELY(!(vm->hookmask & HOOKMASK_CALL)) &&                               \
            (f = EnterScriptFast(vm, ra, argtop)) != nullptr) {                         \
            f->state = CF_HASFRAME;                                                     \
            f->pcpointer = &pccell;                                                     \
            f[-1].savedpc = pc;                                                         \
            f[-1].state = CF_CALLING | CF_SAVEDPC;                                      \
            cl = ScriptClosureOf(ClosureOf(ra));                                        \
            kbias = Remembered(ConstantBias(cl), lastconstants);                        \
            base = ra + 1;                                                              \
            pc = Remembered<const uint32_t *>(cl->proto->code, lastcode);               \
            pccell = pc;                                                                \
            CHECKGATE();                                                                \
            NEXT();                                                                     \
        }                                                                               \
    } while (0)

ptrdiff_t ExecuteBytecode(vmstateinfo *vm) {
#if QV_COMPUTED_GOTO
    // clang-format off
    static const void *const DispatchTable[OP_SLOTS] = {
#define QV_OPLABEL(name, prop) &&L_##name,
        QV_OPCODES(QV_OPLABEL)
#undef QV_OPLABEL
        // Operation numbers the instruction set does not have (the verifier rejects them), then the
        // loader's forms, then the rest.
        &&badop,
#define QV_LOADEDLABEL(name, op, kind) &&L_##name,
        QV_LOADED_OPCODES(QV_LOADEDLABEL)
#undef QV_LOADEDLABEL
        &&badop,
    };
#define QV_TRACED8 &&traced, &&traced, &&traced, &&traced, &&traced, &&traced, &&traced, &&traced,
    static const void *const TracedTable[OP_SLOTS] = {
        QV_TRACED8 QV_TRACED8 QV_TRACED8 QV_TRACED8 QV_TRACED8 QV_TRACED8 QV_TRACED8 QV_TRACED8
    };
#undef QV_TRACED8
    // clang-format on
    const void *const *disp = DispatchTable;
#else
    int trap = 0;
#endif
    const std::atomic<uint8_t> *gate = &NoGate;  // WatchedGate, as of the last SETTRAP
    const ptrdiff_t entry = vm->frame - vm->frames;
    const uint32_t *pccell = nullptr;  // the running frame's position as its pc pointer shows it
    const uint32_t *pc = nullptr;
    vmvalueinfo *base = nullptr;
    uintptr_t kbias = 0;  // ConstantBias of the running closure
    scriptclosureinfo *cl = nullptr;
    uint32_t i = 0;
    int callflags = 0;
    ptrdiff_t first = 0;
    // What Remembered compares with: the last targets of loops' jumps back, the code and constants of the
    // last callee, the constants of the last caller returned to.
    const uint32_t *lastforloop = nullptr;
    const uint32_t *lastjumpback = nullptr;
    const uint32_t *lastcode = nullptr;
    uintptr_t lastconstants = 0;
    uintptr_t lastcallerconstants = 0;

newcall:
    if (vm->hookmask & HOOKMASK_CALL) RunHook(vm, HOOK_CALL, -1);
resume : {
    callframeinfo *f = vm->frame;
    f->pcpointer = &pccell;
    f->state = CF_HASFRAME;
    pc = f->savedpc;
    pccell = pc;
    if (TerminatePending) goto stopped;
    cl = ScriptClosureOf(ClosureOf(f->base - 1));
    kbias = ConstantBias(cl);
    base = vm->base;
    SETTRAP();
}
    NEXT();

#if !QV_COMPUTED_GOTO
next:
    i = *pc++;
    if (QV_UNLIKELY(trap)) goto traced;
dispatch:
    switch (GET_OP(i)) {
#endif

        CASE(MOVE) {
            *RA(i) = *RB(i);
            NEXT();
        }
        CASE(LOADCONST) {
            *RA(i) = *KBX(i);
            NEXT();
        }
        CASE(LOADBOOL) {
            SetNumber(RA(i), GETARG_B(i));
            if (GETARG_C(i) != 0) pc++;
            NEXT();
        }
        CASE(LOADNIL) {
            vmvalueinfo *ra = RA(i);
            vmvalueinfo *rb = RB(i);
            do
                SetNil(rb--);
            while (rb >= ra);
            NEXT();
        }
        CASE(GETUPVALUE) {
            *RA(i) = *ScriptUpvalues(cl)[GETARG_B(i)]->value;
            NEXT();
        }
        CASE(GETGLOBAL) {
            const vmvalueinfo *key = KBX(i);
            const vmvalueinfo *v = TableGetString(TableOf(&cl->globals), StringOf(key));
            if (QV_LIKELY(!IsNil(v))) {
                *RA(i) = *v;
            } else {
                PROTECT(GetFieldSlow(vm, RA(i), &cl->globals, key, FIELD_GLOBAL));
            }
            NEXT();
        }
        CASE(GETTABLE) {
            GETTABLE_OF(RKC(i), ReadField(TableOf(rb), rc));
        }
        CASE(GETTABLEKS) {
            GETTABLE_OF(KC(i), TableGetString(TableOf(rb), StringOf(rc)));
        }
        CASE(SETGLOBAL) {
            tableinfo *g = TableOf(&cl->globals);
            const vmvalueinfo *key = KBX(i);
            if (!StoreRaw(vm, g, TableGetString(g, StringOf(key)), RA(i))) {
                PROTECT(StoreIndexValue(vm, &cl->globals, key, RA(i)));
            }
            NEXT();
        }
        CASE(SETUPVALUE) {
            *ScriptUpvalues(cl)[GETARG_B(i)]->value = *RA(i);
            NEXT();
        }
        CASE(SETTABLE) {
            SETTABLE_OF(RKB(i), ReadField(t, rb));
        }
        CASE(SETTABLEKS) {
            SETTABLE_OF(KB(i), TableGetString(t, StringOf(rb)));
        }
        CASE(NEWTABLE) {
            SAVEPC();
            // B is a floating-point byte; sizes past the table limit raise instead of shifting out of range.
            tableinfo *t = NewTable(vm, DecodeFloatingByte(GETARG_B(i)), GETARG_C(i));
            SetObject(RA(i), t);
            CheckCollector(vm);
            RELOAD();
            NEXT();
        }
        CASE(ADD) {
            ARITH(EV_ADD, x + y);
        }
        CASE(ADDRR) {
            ARITH_OF(REGB(i), REGC(i), EV_ADD, true, x + y);
        }
        CASE(ADDRK) {
            ARITH_OF(REGB(i), KC(i), EV_ADD, true, x + y);
        }
        CASE(SUB) {
            ARITH(EV_SUB, x - y);
        }
        CASE(SUBRR) {
            ARITH_OF(REGB(i), REGC(i), EV_SUB, true, x - y);
        }
        CASE(SUBRK) {
            ARITH_OF(REGB(i), KC(i), EV_SUB, true, x - y);
        }
        CASE(MUL) {
            ARITH(EV_MUL, x * y);
        }
        CASE(MULRR) {
            ARITH_OF(REGB(i), REGC(i), EV_MUL, true, x * y);
        }
        CASE(MULRK) {
            ARITH_OF(REGB(i), KC(i), EV_MUL, true, x * y);
        }
        CASE(DIV) {
            ARITH_IF(EV_DIV, NUM(rc) != 0, x / y);
        }
        CASE(DIVRR) {
            ARITH_OF(REGB(i), REGC(i), EV_DIV, NUM(rc) != 0, x / y);
        }
        CASE(DIVRK) {
            ARITH_OF(REGB(i), KC(i), EV_DIV, NUM(rc) != 0, x / y);
        }
        CASE(INTDIV) {
            ARITH_IF(EV_DIVINT, NumberIntegerView(NUM(rc)) != 0,
                     static_cast<double>(int64_t(NumberIntegerView(x)) / NumberIntegerView(y)));
        }
        CASE(MOD) {
            ARITH_IF(EV_MOD, NumberIntegerView(NUM(rc)) != 0,
                     static_cast<double>(int64_t(NumberIntegerView(x)) % NumberIntegerView(y)));
        }
        CASE(SHL) {
            ARITH(EV_LSH, Number32BitView(x) << (NumberIntegerView(y) & 31));
        }
        CASE(SHR) {
            ARITH(EV_RSH, Number32BitView(x) >> (NumberIntegerView(y) & 31));
        }
        CASE(BITOR) {
            ARITH(EV_OR, Number32BitView(x) | Number32BitView(y));
        }
        CASE(BITAND) {
            ARITH(EV_AND, Number32BitView(x) & Number32BitView(y));
        }
        CASE(BITXOR) {
            ARITH(EV_XOR, Number32BitView(x) ^ Number32BitView(y));
        }
        CASE(POW) {
            ARITH(EV_POW, std::pow(x, y));
        }
        CASE(NEG) {
            vmvalueinfo *rb = RB(i);
            if (QV_LIKELY(rb->tag == VT_NUMBER)) {
                SetNumber(RA(i), -NUM(rb));
            } else {
                PROTECT(ArithValues(vm, RA(i), rb, &NilObject, EV_UNM));
            }
            NEXT();
        }
        CASE(NOT) {
            SetNumber(RA(i), IsFalseValue(RB(i)) ? 1 : 0);
            NEXT();
        }
        CASE(BITNOT) {
            vmvalueinfo *rb = RB(i);
            if (QV_LIKELY(rb->tag == VT_NUMBER)) {
                SetNumber(RA(i), static_cast<uint32_t>(~Number32BitView(NUM(rb))));
            } else {
                PROTECT(ArithValues(vm, RA(i), rb, &NilObject, EV_NOT));
            }
            NEXT();
        }
        CASE(CONCAT) {
            int b = GETARG_B(i);
            int c = GETARG_C(i);
            SAVEPC();
            ConcatStackValues(vm, c - b + 1, base + c, KeyedTable(cl->proto, pc, base, GETARG_A(i)));
            base = vm->base;
            *RA(i) = base[b];
            CheckCollector(vm);
            RELOAD();
            NEXT();
        }
        CASE(JMP) {
            if (QV_UNLIKELY((i >> POS_JFLAGS) == JFLAG_GOSUB)) {
                SAVEPC();
                if (!PushGosub(vm, cl->proto, pc - cl->proto->code)) NEXT();  // consumed: no subroutine
            }
            const uint32_t *target = JumpTarget(pc, i);
            if (target < pc) {
                CHECKGATE();
                pc = Remembered(target, lastjumpback);
            } else {
                pc = target;
            }
            NEXT();
        }
        CASE(EQ) {
            COMPARE(NUM(rb) == NUM(rc), EqualValues(vm, rb, rc));
        }
        CASE(EQRR) {
            COMPARE_OF(REGB(i), REGC(i), NUM(rb) == NUM(rc), EqualValues(vm, rb, rc));
        }
        CASE(EQRK) {
            COMPARE_OF(REGB(i), KC(i), NUM(rb) == NUM(rc), EqualValues(vm, rb, rc));
        }
        CASE(LT) {
            COMPARE(NUM(rb) < NUM(rc), LessThanValues(vm, rb, rc, 1));
        }
        CASE(LTRR) {
            COMPARE_OF(REGB(i), REGC(i), NUM(rb) < NUM(rc), LessThanValues(vm, rb, rc, 1));
        }
        CASE(LTRK) {
            COMPARE_OF(REGB(i), KC(i), NUM(rb) < NUM(rc), LessThanValues(vm, rb, rc, 1));
        }
        CASE(LE) {
            COMPARE(NUM(rb) <= NUM(rc), LessEqualValues(vm, rb, rc));
        }
        CASE(LERR) {
            COMPARE_OF(REGB(i), REGC(i), NUM(rb) <= NUM(rc), LessEqualValues(vm, rb, rc));
        }
        CASE(LERK) {
            COMPARE_OF(REGB(i), KC(i), NUM(rb) <= NUM(rc), LessEqualValues(vm, rb, rc));
        }
        CASE(TEST) {
            vmvalueinfo *rb = RB(i);
            if (int(IsFalseValue(rb)) == GETARG_C(i)) {
                pc++;
            } else {
                *RA(i) = *rb;
                TAKEJUMP();
            }
            NEXT();
        }
        CASE(CALL) {
            ENTERSCRIPT();
            callflags = 0;
            goto call;
        }
        CASE(TAILCALL) {
            callflags = CALL_TAIL;
            goto call;
        }
        CASE(TRYCALL) {
            ENTERSCRIPT();
            callflags = CALL_TRY;
            goto call;
        }
        CASE(TRYTAILCALL) {
            callflags = CALL_TRY | CALL_TAIL;
            goto call;
        }
        CASE(RETURN) {
            vmvalueinfo *ra = RA(i);
            if (GETARG_C(i) == 1) {
                SAVEPC();
                ptrdiff_t index = PopGosub(vm, cl->proto);
                if (index >= 0) JUMPTO(cl->proto->code + index);
                NEXT();
            }
            vmvalueinfo *top = vm->top;
            if (GETARG_B(i) != 0) vm->top = top = ra + GETARG_B(i) - 1;
            if (HasOpenUpvalues(vm, base)) CloseUpvalues(vm, base);
            callframeinfo *f = vm->frame;
            // The function this run was entered with returns to CallValue.
            if (!(f[-1].state & CF_CALLING)) {
                f->savedpc = pc;
                f->state = CF_SAVEDPC;
                return SaveStack(vm, ra);
            }
            int wanted = GETARG_C(f[-1].savedpc[-1]);
            if (QV_LIKELY(!(vm->hookmask & HOOKMASK_RETURN))) {
                // Back to the calling script function: nothing ran that could change the loop's state.
                f = ReturnToScript(vm, f, base, ra, top, wanted - 1);
                f->state = CF_HASFRAME;
                pc = f->savedpc;
                pccell = pc;
                cl = ScriptClosureOf(ClosureOf(f->base - 1));
                kbias = Remembered(ConstantBias(cl), lastcallerconstants);
                base = f->base;
                CHECKGATE();
                NEXT();
            }
            f->savedpc = pc;
            f->state = CF_SAVEDPC;
            FinishCall(vm, wanted - 1, SaveStack(vm, ra));
            if (wanted != 0) vm->top = vm->frame->top;
            goto resume;
        }
        CASE(FORLOOP) {
            vmvalueinfo *ra = RA(i);
            if (QV_LIKELY(BOTHNUMBERS(&ra[0], &ra[1]) && ra[2].tag == VT_NUMBER)) {
                double step = NUM(&ra[2]);
                double idx = NUM(&ra[0]) + step;
                if (step > 0) {
                    if (!(idx <= NUM(&ra[1]))) NEXT();
                } else if (!(idx >= NUM(&ra[1]))) {
                    NEXT();
                }
                SetNumber(&ra[0], idx);
                CHECKGATE();
                pc = Remembered(JumpTargetSBx(pc, i), lastforloop);
            } else {
                int go;
                PROTECT(go = ForLoopSlow(vm, ra));
                if (go) JUMPTO(JumpTargetSBx(pc, i));
            }
            NEXT();
        }
        CASE(ITERCALL) {
            int c = GETARG_C(i);
            vmvalueinfo *ra = RA(i);
            vmvalueinfo *cb = ra + c + 3;
            cb[0] = ra[0];
            cb[1] = ra[1];
            cb[2] = ra[2];
            vm->top = cb + 3;
            SAVEPC();
            int code = CallValue(vm, cb, c + 1);
            if (code != 0) RaiseCommandError(vm, code);
            vm->top = vm->frame->top;
            RELOAD();
            ra = RA(i);
            for (int j = 0; j <= c; j++)
                ra[2 + j] = ra[c + 3 + j];
            if (IsNil(&ra[2])) {
                pc++;
            } else {
                TAKEJUMP();
            }
            NEXT();
        }
        CASE(ITERPREP) {
            vmvalueinfo *ra = RA(i);
            if (ra->tag == VT_TABLE && vm->globals.tag == VT_TABLE) {
                ra[1] = ra[0];
                SAVEPC();
                vmvalueinfo next;
                SetObject(&next, InternString(vm, "next", 4));
                tableinfo *g = TableOf(&vm->globals);
                const vmvalueinfo *v = TableGet(g, &next);
                ra[0] = IsNil(v) && IsLazyTable(vm, g) ? *FillLazyKey(vm, g, &next) : *v;
            }
            JUMPTO(JumpTargetSBx(pc, i));
            NEXT();
        }
        CASE(SETLIST) {
            vmvalueinfo *ra = RA(i);
            if (QV_UNLIKELY(ra->tag != VT_TABLE)) goto badcode;
            SAVEPC();
            SetList(vm, ra, GETARG_Bx(i) & ~(SETLIST_BLOCK - 1), (GETARG_Bx(i) & (SETLIST_BLOCK - 1)) + 1);
            NEXT();
        }
        CASE(SETLISTTOP) {
            vmvalueinfo *ra = RA(i);
            if (QV_UNLIKELY(ra->tag != VT_TABLE)) goto badcode;
            SAVEPC();
            SetList(vm, ra, GETARG_Bx(i) & ~(SETLIST_BLOCK - 1), (vm->top - ra) - 1);
            vm->top = vm->frame->top;
            NEXT();
        }
        CASE(CLOSE) {
            CloseUpvalues(vm, RA(i));
            NEXT();
        }
        CASE(CLOSURE) {
            protoinfo *p = cl->proto->nested[GETARG_Bx(i)];
            int n = p->upvaluecount;
            SAVEPC();
            scriptclosureinfo *ncl = NewScriptClosure(vm, n, &cl->globals);
            ncl->proto = p;
            upvalueinfo **up = ScriptUpvalues(ncl);
            // One pseudo-instruction per upvalue: share ours, or capture a register.
            for (int j = 0; j < n; j++, pc++) {
                if (GET_OP(*pc) == OP_GETUPVALUE) {
                    up[j] = ScriptUpvalues(cl)[GETARG_B(*pc)];
                } else {
                    up[j] = FindUpvalue(vm, base + GETARG_B(*pc));
                }
            }
            SetObject(RA(i), ncl);
            CheckCollector(vm);
            RELOAD();
            NEXT();
        }
        CASE(SELFKS) {
            vmvalueinfo *ra = RA(i);
            vmvalueinfo *rb = RB(i);
            const vmvalueinfo *rc = KC(i);
            SELF_ON(ra, rb, rc);
        }
        CASE(SELF) {
            vmvalueinfo *ra = RA(i);
            vmvalueinfo *rb = RB(i);
            const vmvalueinfo *rc = RKC(i);
            if (QV_UNLIKELY(rc->tag != VT_STRING)) goto badcode;
            SELF_ON(ra, rb, rc);
        }

#if !QV_COMPUTED_GOTO
        default:
            goto badop;
    }
#endif

// The four call instructions share one path; the two that are no tail calls try ENTERSCRIPT first.
call : {
    vmvalueinfo *ra = RA(i);
    if (GETARG_B(i) != 0) vm->top = ra + GETARG_B(i);
    CallPcIndex = static_cast<int32_t>(pc - cl->proto->code);
    int code = 0;
    if (callframeinfo *f = EnterScriptFast(vm, ra, vm->top); f != nullptr) {
        f->state = CF_SAVEDPC;
        f->pcpointer = nullptr;
        SAVEPC();
        first = CALLPOS_SCRIPT;
    } else {
        SAVEPC();
        first = PrepareCall(vm, ra, &code, callflags & CALL_TRY);
    }
    if (first == CALLPOS_SCRIPT) {
        callframeinfo *callee = vm->frame;
        callframeinfo *caller = callee - 1;
        if (!(callflags & CALL_TAIL)) {
            caller->savedpc = pc;
            caller->state = CF_CALLING | CF_SAVEDPC;
            goto newcall;
        }
        // A tail call: the callee's frame moves down into ours.
        if (vm->openupvalues != nullptr) CloseUpvalues(vm, caller->base);
        vmvalueinfo *func = caller->base - 1;
        vmvalueinfo *from = callee->base - 1;
        ptrdiff_t n = vm->top - from;
        for (ptrdiff_t j = 0; j < n; j++)
            func[j] = from[j];
        vm->top = caller->top = func + n;
        vm->base = caller->base = func + 1;
        caller->savedpc = callee->savedpc;
        if (caller->losttailcalls < INT_MAX) caller->losttailcalls++;
        caller->state = CF_SAVEDPC;
        vm->frame = caller;
        goto newcall;
    }
    if (code != 0) RaiseCommandError(vm, code);
    int c = GETARG_C(i);
    FinishCall(vm, c - 1, first);
    if (c != 0) vm->top = vm->frame->top;
    RELOAD();
    if (QV_UNLIKELY(first == CALLPOS_LABEL || first == CALLPOS_LABELREPEAT)) goto labeljump;
    NEXT();
}

// A command asked to enter a label of the main chunk as a Gosub subroutine.
labeljump : {
    const protoinfo *p = cl->proto;
    ptrdiff_t after = pc - p->code;
    int64_t target = int64_t(after) + LabelJumpOffset;
    int err = 0;
    if (p->linedefined != 0) {
        err = ERR_LABINFUNC;
    } else if (target < 0 || target >= p->codecount) {
        err = ERR_BADBYTECODE;
    }
    if (err != 0) {
        RaiseError(vm, err);  // consumed: the call returned nothing
        NEXT();
    }
    // -2 returns to the instruction before the call, so that it and the call run again.
    ptrdiff_t back = first == CALLPOS_LABEL ? after : after - 2;
    if (PushGosub(vm, p, back < 0 ? 0 : back)) pc = p->code + target;
    NEXT();
}

traced:
    if (QV_UNLIKELY(FinalizersDue(vm))) {
        SAVEPC();
        CallFinalizers(vm);
        RELOAD();
        if (!HooksDue(vm)) DISPATCH();
    }
    // Only the line tracking moves on while nothing is due.
    if (QV_LIKELY(LineGateShut(vm))) {
        vm->frame->savedpc = pc;
        DISPATCH();
    }
    SAVEPC();
    TraceInstruction(vm, pc);
    RELOAD();
    DISPATCH();

badop:
badcode:
    SAVEPC();
    RaiseErrorAlways(vm, ERR_BADBYTECODE);

// TerminatePending: leave every frame this run entered, back to the one it began with.
stopped:
    vm->frame->savedpc = pc;
    vm->frame = vm->frames + entry;
    vm->base = vm->frame->base;
    CloseUpvalues(vm, vm->base);
    vm->frame->state = CF_SAVEDPC;
    return CALLPOS_NONE;
}

}  // namespace qv
