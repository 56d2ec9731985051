/*
 * Applies the language's operators to tagged values: the built-in rule comes first, and a
 * metamethod is looked up where that rule does not decide. Handlers are called through
 * CallHandler, which can move the value stack, so a slot needed afterwards is kept as an offset
 * and restored. Loads and stores walk handler chains with the operands copied into locals, and
 * concatenation folds a stack run from the right through one buffer kept in the global state.
 * RaiseError can return when its error is consumed, so the code after it still has to leave a
 * defined result.
 */
#include "kernel/vm/vmops.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"

namespace qv {

namespace {

// "__index" and "__newindex" chains longer than this are taken for loops.
constexpr int MAX_INDEX_HOPS = 100;
// Results of 5 and then 20 bytes share one allocation of this size instead of growing the buffer
// twice.
constexpr size_t MIN_BUFFER_SIZE = 32;

// The number result of an arithmetic event; raises ERR_ZERODIVISION (which the plug-in host may consume:
// a division then gives its floating quotient, the integer operations 0).
double ArithNumbers(vmstateinfo *vm, int event, double x, double y) {
    switch (event) {
        case EV_ADD:
            return x + y;
        case EV_SUB:
            return x - y;
        case EV_MUL:
            return x * y;
        case EV_DIV:
            if (y == 0) RaiseError(vm, ERR_ZERODIVISION);
            return x / y;
        case EV_DIVINT:
        case EV_MOD: {
            // In 64 bits, -2147483648 / -1 and its remainder are defined.
            int64_t a = NumberIntegerView(x);
            int64_t b = NumberIntegerView(y);
            // The converted divisor is tested, not y: it is what the integer division below would
            // fault on, and a fraction may convert to 0.
            if (b == 0) {
                RaiseError(vm, ERR_ZERODIVISION);
                return 0;
            }
            // C++ division truncates towards zero: -7 and 2 give -3 with remainder -1.
            return static_cast<double>(event == EV_DIVINT ? a / b : a % b);
        }
        case EV_LSH:
            // The mask keeps the count in 0..31, as a wider shift of a 32-bit value is undefined:
            // 33 shifts by 1, -1 by 31.
            return Number32BitView(x) << (NumberIntegerView(y) & 31);
        case EV_RSH:
            return Number32BitView(x) >> (NumberIntegerView(y) & 31);
        case EV_OR:
            return Number32BitView(x) | Number32BitView(y);
        case EV_AND:
            return Number32BitView(x) & Number32BitView(y);
        case EV_XOR:
            return Number32BitView(x) ^ Number32BitView(y);
        case EV_POW:
            return std::pow(x, y);
        case EV_UNM:
            return -x;
        default:  // EV_NOT
            // The cast makes the result unsigned: the complement of 0 is 4294967295, not -1.
            return static_cast<uint32_t>(~Number32BitView(x));
    }
}

// The handler for an event of a value, or NULL when there is none.
const vmvalueinfo *HandlerOf(vmstateinfo *vm, const vmvalueinfo *v, int event) {
    const vmvalueinfo *h = GetEventHandler(vm, v, event);
    // A missing handler arrives as a nil value; turning it into NULL lets callers chain their
    // fallbacks with plain pointer tests.
    return IsNil(h) ? nullptr : h;
}

// Calls handler(a, b[, c]) for one result and returns that result's slot, just above the stack top.
const vmvalueinfo *CallForResult(vmstateinfo *vm, const vmvalueinfo *handler, const vmvalueinfo *a,
                                 const vmvalueinfo *b, const vmvalueinfo *c = nullptr) {
    CallHandler(vm, handler, a, b, c, 1);
    // Popping the single result leaves its slot intact only until the next push, so callers copy
    // or test it at once.
    return --vm->top;
}

int RaiseComparisonError(vmstateinfo *vm, const vmvalueinfo *a, const vmvalueinfo *b) {
    bool numstr =
        (a->tag == VT_NUMBER && b->tag == VT_STRING) || (a->tag == VT_STRING && b->tag == VT_NUMBER);
    RaiseError(vm, numstr ? ERR_NUMSTRCMP : ERR_WRONGOP);
    return 0;  // a consumed error compares as false
}

// Strings compare segment by segment: a segment ends at a 0 byte inside the string.
int CompareStringValues(const stringinfo *ls, const stringinfo *rs, bool bytes, int casesensitive) {
    const char *l = StringText(ls);
    const char *r = StringText(rs);
    uint64_t ll = ls->length;
    uint64_t lr = rs->length;
    for (;;) {
        int d = bytes ? std::strcmp(l, r) : CompareStrings(l, r, casesensitive);
        if (d != 0) return d;
        uint64_t len = std::strlen(l);
        // The segments matched, so a string that ends here is the smaller one: "a" against "a", 0
        // byte, "b" has len 1 equal to its own length but not to 3. Both ending here means equal.
        if (len == lr) return len == ll ? 0 : 1;
        if (len == ll) return -1;
        // Neither string ends here, so the 0 byte is stepped over as well, and ll and lr stay the
        // counts of bytes left.
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

// The shared rules of < and <= for nil and mixed types: 1 or 0 when they decide, -1 for two values of the
// same type that are neither numbers nor strings.
int CompareMixed(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r, bool orequal) {
    if (l->tag == VT_NIL || r->tag == VT_NIL) {
        const vmvalueinfo *other = l->tag == VT_NIL ? r : l;
        switch (other->tag) {
            case VT_NIL:
                return orequal;
            case VT_NUMBER: {
                // Nil counts as 0 against a number: nil < 5 gives 1, nil < 0 gives 0 and nil <= 0
                // gives 1.
                double a = l->tag == VT_NIL ? 0 : l->payload.number;
                double b = r->tag == VT_NIL ? 0 : r->payload.number;
                return orequal ? a <= b : a < b;
            }
            case VT_STRING:
                // Nil has no order against a string: < and <= both give 0, whichever side nil is
                // on.
                return 0;
            default:
                return RaiseComparisonError(vm, l, r);
        }
    }
    if (l->tag != r->tag) return RaiseComparisonError(vm, l, r);
    return -1;
}

// May replace the buffer, so callers read vm->global->buffer only after this call. The buffer
// never shrinks here, and buffersize must match it because the next resize passes it as the old
// size.
void EnsureBuffer(vmstateinfo *vm, uint64_t size) {
    vmglobalinfo *g = vm->global;
    if (size < MIN_BUFFER_SIZE) size = MIN_BUFFER_SIZE;
    if (g->buffersize >= size) return;
    g->buffer = static_cast<char *>(ResizeMemory(vm, g->buffer, g->buffersize, size));
    g->buffersize = size;
}

// A string or a value ConvertToString turns into one in place.
bool ToStringInPlace(vmstateinfo *vm, vmvalueinfo *v) {
    return v->tag == VT_STRING || ConvertToString(vm, v);
}

}  // namespace

void CallHandler(vmstateinfo *vm, const vmvalueinfo *handler, const vmvalueinfo *a, const vmvalueinfo *b,
                 const vmvalueinfo *c, int nresults) {
    // The operands may themselves be stack slots, which CheckStack can move; without the copies
    // they could dangle before being pushed.
    vmvalueinfo args[4] = {*handler, *a, *b, {}};
    int n = 3;
    if (c != nullptr) args[n++] = *c;
    CheckStack(vm, n);
    // Read after CheckStack for the same reason. The handler goes in this slot with its arguments
    // directly above, the layout handed to CallValue.
    vmvalueinfo *func = vm->top;
    for (int i = 0; i < n; i++)
        func[i] = args[i];
    vm->top += n;
    int code = CallValue(vm, func, nresults);
    if (code != 0) RaiseCommandError(vm, code);
}

void ArithValues(vmstateinfo *vm, vmvalueinfo *target, const vmvalueinfo *b, const vmvalueinfo *c,
                 int event) {
    ptrdiff_t slot = SaveStack(vm, target);
    vmvalueinfo sb, sc;
    // The scratch values take a converted operand, so b and c stay as they were for a metamethod
    // to receive.
    const vmvalueinfo *nb = ConvertToNumber(b, &sb);
    const vmvalueinfo *nc = nb != nullptr ? ConvertToNumber(c, &sc) : nullptr;
    if (nc != nullptr) {
        double x = nb->payload.number;
        double y = nc->payload.number;
        SetNumber(RestoreStack(vm, slot), ArithNumbers(vm, event, x, y));
        return;
    }
    const vmvalueinfo *h = HandlerOf(vm, b, event);
    // The left operand's handler wins; the right one's is asked for only when the left has none.
    if (h == nullptr) h = HandlerOf(vm, c, event);
    if (h == nullptr || h->tag != VT_FUNCTION) {
        RaiseError(vm, ERR_WRONGOP);
        return;
    }
    // Copied to a local first, since the target's address can be worked out only after the call,
    // when the stack has its final place.
    vmvalueinfo result = *CallForResult(vm, h, b, c);
    *RestoreStack(vm, slot) = result;
}

const vmvalueinfo *FillLazyKey(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key) {
    // Only string keys can be owed. lazyfill is not told which table is meant, so callers check
    // IsLazyTable first; its false result saves the second lookup.
    if (key->tag != VT_STRING || !vm->global->lazyfill(vm, key)) return &NilObject;
    return TableGet(t, key);
}

void FillLazyTable(vmstateinfo *vm, tableinfo *t) {
    // A null key asks for everything owed; for an ordinary table the call does nothing.
    if (IsLazyTable(vm, t)) vm->global->lazyfill(vm, nullptr);
}

const vmvalueinfo *IndexValue(vmstateinfo *vm, const vmvalueinfo *t, const vmvalueinfo *key, int hops) {
    // Copies, because a handler call can move the stack under t and key, and because tv is
    // replaced at each hop.
    vmvalueinfo tv = *t;
    vmvalueinfo kv = *key;
    const vmvalueinfo *named = t;  // the value a type error names: only the original one is in a frame
    for (;; hops++) {
        // Starting from 0, hops 0 to 100 are tried and 101 raises. A table that is its own
        // "__index" ends up here when the key is missing.
        if (hops > MAX_INDEX_HOPS) {
            SetErrorString("#1");
            RaiseError(vm, ERR_INTERNAL1);
            return &NilObject;
        }
        const vmvalueinfo *h;
        if (tv.tag == VT_TABLE) {
            tableinfo *table = TableOf(&tv);
            const vmvalueinfo *v = TableGet(table, &kv);
            if (!IsNil(v)) return v;
            if (IsLazyTable(vm, table)) {
                v = FillLazyKey(vm, table, &kv);
                if (!IsNil(v)) return v;
            }
            h = FastEventHandler(vm, table->metatable, EV_INDEX);
            // A key missing from a table without a handler is simply nil, whereas indexing another
            // type without one is a type error.
            if (h == nullptr) return &NilObject;
        } else {
            h = HandlerOf(vm, &tv, EV_INDEX);
            if (h == nullptr) {
                RaiseTypeError(vm, named, ERR_TABLEDECLA, "{}");
                return &NilObject;
            }
        }
        // The handler receives the value reached at this hop, not the one the chain began with.
        if (h->tag == VT_FUNCTION) return CallForResult(vm, h, &tv, &kv);
        tv = *h;
        named = &tv;
    }
}

void StoreIndexValue(vmstateinfo *vm, const vmvalueinfo *t, const vmvalueinfo *key,
                     const vmvalueinfo *value) {
    vmvalueinfo tv = *t;
    vmvalueinfo kv = *key;
    vmvalueinfo vv = *value;
    const vmvalueinfo *named = t;
    // Each hop repeats the whole store on the handler's value: with u as the "__newindex" of t, a
    // key absent from t is stored in u and t stays unchanged.
    for (int hops = 0;; hops++) {
        if (hops > MAX_INDEX_HOPS) {
            SetErrorString("#2");
            RaiseError(vm, ERR_INTERNAL1);
            return;
        }
        const vmvalueinfo *h;
        if (tv.tag == VT_TABLE) {
            tableinfo *table = TableOf(&tv);
            const vmvalueinfo *slot = TableGet(table, &kv);
            // What the table owes under the key comes in first, for this store to replace.
            if (IsNil(slot) && IsLazyTable(vm, table)) slot = FillLazyKey(vm, table, &kv);
            if (IsNil(slot)) {
                // "__newindex" is consulted only for an absent key; a present one is overwritten
                // directly.
                h = FastEventHandler(vm, table->metatable, EV_NEWINDEX);
            } else {
                h = nullptr;
            }
            if (h == nullptr) {
                *TableSet(vm, table, &kv) = vv;
                return;
            }
        } else {
            h = HandlerOf(vm, &tv, EV_NEWINDEX);
            if (h == nullptr) {
                RaiseTypeError(vm, named, ERR_TABLEDECLA, "{}");
                return;
            }
        }
        if (h->tag == VT_FUNCTION) {
            // No results are asked for, so the stack top ends where it was.
            CallHandler(vm, h, &tv, &kv, &vv, 0);
            return;
        }
        tv = *h;
        named = &tv;
    }
}

int EqualValues(vmstateinfo *vm, const vmvalueinfo *a, const vmvalueinfo *b) {
    // Nil is settled before the type check, so comparing it with another type never raises: it
    // equals 0 and a string starting with a 0 byte, but not false.
    if (a->tag == VT_NIL || b->tag == VT_NIL) {
        const vmvalueinfo *other = a->tag == VT_NIL ? b : a;
        switch (other->tag) {
            case VT_NIL:
                return 1;
            case VT_NUMBER:
                return other->payload.number == 0;
            case VT_STRING:
                return StringText(StringOf(other))[0] == '\0';
            default:
                return 0;
        }
    }
    if (a->tag != b->tag) return RaiseComparisonError(vm, a, b);
    switch (a->tag) {
        case VT_BOOLEAN:
            return a->payload.boolean == b->payload.boolean;
        case VT_NUMBER:
            return a->payload.number == b->payload.number;
        case VT_TABLE:
        case VT_USERDATA: {
            // One object equals itself without its "__eq" being asked.
            if (a->payload.object == b->payload.object) return 1;
            bool table = a->tag == VT_TABLE;
            tableinfo *ma = table ? TableOf(a)->metatable : UserDataOf(a)->metatable;
            tableinfo *mb = table ? TableOf(b)->metatable : UserDataOf(b)->metatable;
            const vmvalueinfo *h = FastEventHandler(vm, ma, EV_EQ);
            if (h == nullptr) return 0;
            // With different metatables both sides must carry the same "__eq" handler; otherwise
            // the values are unequal and no error is raised.
            if (ma != mb) {
                const vmvalueinfo *hb = FastEventHandler(vm, mb, EV_EQ);
                if (hb == nullptr || !RawEqualValues(h, hb)) return 0;
            }
            return IsMetamethodTrue(CallForResult(vm, h, a, b));
        }
        default:
            // Strings are compared here by address too, which holds only while equal texts share
            // one interned object.
            return a->payload.pointer == b->payload.pointer;
    }
}

int CallOrderMetamethod(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r, int event) {
    const vmvalueinfo *hl = HandlerOf(vm, l, event);
    if (hl == nullptr) return -1;
    // Kept as a value rather than NULL, so that a missing handler on r is a nil that fails the raw
    // comparison with hl.
    const vmvalueinfo *hr = GetEventHandler(vm, r, event);
    if (!RawEqualValues(hl, hr)) return -1;
    return IsMetamethodTrue(CallForResult(vm, hl, l, r));
}

int LessThanValues(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r, int charset) {
    if (l->tag == VT_NUMBER && r->tag == VT_NUMBER) return l->payload.number < r->payload.number;
    if (l->tag == VT_STRING && r->tag == VT_STRING) {
        return CompareStringValues(StringOf(l), StringOf(r), !charset, 1) < 0;
    }
    // An answer of 0 or more is final, including the 0 left by a consumed error; only -1 goes on
    // to the metamethods.
    int res = CompareMixed(vm, l, r, false);
    if (res >= 0) return res;
    res = CallOrderMetamethod(vm, l, r, EV_LT);
    if (res >= 0) return res;
    RaiseError(vm, ERR_WRONGOP);
    return 0;
}

int LessEqualValues(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r) {
    if (l->tag == VT_NUMBER && r->tag == VT_NUMBER) return l->payload.number <= r->payload.number;
    if (l->tag == VT_STRING && r->tag == VT_STRING) {
        return CompareStringValues(StringOf(l), StringOf(r), true, 1) <= 0;
    }
    int res = CompareMixed(vm, l, r, true);
    if (res >= 0) return res;
    res = CallOrderMetamethod(vm, l, r, EV_LE);
    if (res >= 0) return res;
    // Without a shared "__le", l <= r is taken as not r < l: for values standing for 2 and 3 this
    // asks 3 < 2, gets 0 and returns 1.
    res = CallOrderMetamethod(vm, r, l, EV_LT);
    if (res >= 0) return !res;
    RaiseError(vm, ERR_WRONGOP);
    return 0;
}

namespace {

// The commonest concatenation, a string and a number: the number's text and the joined text are hashed
// before either is looked up, so that both lookups' buckets are fetched at once. The effects are those of
// the general path. false for other values.
bool ConcatStringAndNumber(vmstateinfo *vm, vmvalueinfo *top, const tableinfo *keytable) {
    if (top[-2].tag != VT_STRING || top[-1].tag != VT_NUMBER) return false;
    char text[NUMBER_TEXT_SIZE];
    auto n = static_cast<size_t>(FormatNumber(top[-1].payload.number, text));
    const stringinfo *s = StringOf(top - 2);
    // Lengths near the limit go to the general path, which raises the error. The first test comes
    // first so that the sum in the second cannot wrap.
    if (s->length >= UINT64_MAX - 2 - NUMBER_TEXT_SIZE || s->length + n > SIZE_MAX) return false;
    size_t length = s->length + n;
    uint32_t numberhash = HashBytes(text, n);
    // Must equal the hash of the joined bytes, since InternHashedString is given it along with
    // that text.
    uint32_t joinedhash = HashJoinedBytes(StringText(s), s->length, text, n);
    PrefetchStringBucket(vm, numberhash);
    PrefetchStringBucket(vm, joinedhash);
    // The mask picks the node: hash 29 with mask 7 gives node 5. A prefetch is only a hint and
    // changes no result.
    if (keytable != nullptr) __builtin_prefetch(&keytable->nodes[joinedhash & keytable->nodemask]);
    // The number's slot becomes its text, just as ToStringInPlace would leave it on the general
    // path.
    SetObject(top - 1, InternHashedString(vm, text, n, numberhash));
    EnsureBuffer(vm, length);
    s = StringOf(top - 2);
    char *buffer = vm->global->buffer;
    std::memcpy(buffer, StringText(s), s->length);
    std::memcpy(buffer + s->length, text, n);
    SetObject(top - 2, InternHashedString(vm, buffer, length, joinedhash));
    return true;
}

}  // namespace

void ConcatStackValues(vmstateinfo *vm, int total, vmvalueinfo *last, const tableinfo *keytable) {
    ptrdiff_t lastslot = SaveStack(vm, last);
    if (total == 2 && ConcatStringAndNumber(vm, last + 1, keytable)) return;
    // The body runs before total is tested, so total must be at least 2. Each pass joins the
    // rightmost values and leaves the result as the new last one.
    do {
        vmvalueinfo *top = RestoreStack(vm, lastslot) + 1;
        int n = 2;  // values joined in this pass
        if (!ToStringInPlace(vm, top - 2) || !ToStringInPlace(vm, top - 1)) {
            // A conversion that already succeeded stays: for 5 joined with a table, the handler
            // gets the text of 5.
            const vmvalueinfo *h = HandlerOf(vm, top - 2, EV_CONCAT);
            if (h == nullptr) h = HandlerOf(vm, top - 1, EV_CONCAT);
            if (h == nullptr || h->tag != VT_FUNCTION) {
                RaiseError(vm, ERR_CONCAT);
                SetNil(top - 2);  // a consumed error leaves nil
            } else {
                vmvalueinfo result = *CallForResult(vm, h, top - 2, top - 1);
                *(RestoreStack(vm, lastslot) - 1) = result;
            }
        } else if (StringOf(top - 1)->length > 0) {
            // An empty right operand skips this branch, as the left slot already holds the result
            // as a string.
            uint64_t length = StringOf(top - 1)->length + StringOf(top - 2)->length;
            // Takes in every further convertible value, so four strings are joined by one copy
            // instead of three; the first that cannot be converted waits for the next pass.
            while (n < total && ToStringInPlace(vm, top - n - 1)) {
                uint64_t more = StringOf(top - n - 1)->length;
                // Tested before adding, so that length cannot wrap.
                if (more >= UINT64_MAX - 2 - length) RaiseErrorAlways(vm, ERR_INTERNAL);
                length += more;
                n++;
            }
            if (length >= UINT64_MAX - 2 || length > SIZE_MAX) RaiseErrorAlways(vm, ERR_INTERNAL);
            EnsureBuffer(vm, length);
            char *buffer = vm->global->buffer;
            size_t at = 0;
            // Counting down from n visits the deepest slot first, which is the leftmost operand.
            for (int i = n; i > 0; i--) {
                const stringinfo *s = StringOf(top - i);
                std::memcpy(buffer + at, StringText(s), s->length);
                at += s->length;
            }
            SetObject(top - n, InternString(vm, buffer, at));
        }
        // The n joined values now count as one: with total 5 and n 3, 3 values remain and the last
        // slot lies 2 lower.
        total -= n - 1;
        lastslot -= n - 1;
    } while (total > 1);
}

}  // namespace qv
