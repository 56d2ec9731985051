// The value rules of the language, shared by the interpreter and the stack interface: arithmetic with its
// metamethods, indexing and storing through "__index" and "__newindex" chains, equality, order and
// concatenation. Every routine may call script code (a metamethod): pointers into the value stack are
// invalid after it returns; reload them from their offsets.
#pragma once
#include <cstddef>

#include "kernel/vm/state.h"
#include "kernel/vm/string.h"

namespace qv {

// Falsity: nil, false, the number 0 (either sign) and a string whose first byte is 0.
inline bool IsFalseValue(const vmvalueinfo *v) {
    switch (v->tag) {
        case VT_NIL:
            return true;
        case VT_BOOLEAN:
            return v->payload.boolean == 0;
        case VT_NUMBER:
            return v->payload.number == 0;
        case VT_STRING:
            return StringText(StringOf(v))[0] == '\0';
        default:
            return false;
    }
}

// The truth of a metamethod's result ("__eq", "__lt", "__le"): only nil and the number 0 are false.
inline bool IsMetamethodTrue(const vmvalueinfo *v) {
    return !(v->tag == VT_NIL || (v->tag == VT_NUMBER && v->payload.number == 0));
}

// target := b op c for event EV_ADD ... EV_POW, or the unary EV_UNM and EV_NOT (c is then &NilObject):
// the numeric views of both operands, else the event's metamethod of b or of c; ERR_WRONGOP without one.
// target is a stack slot (its offset is kept across the call).
void ArithValues(vmstateinfo *vm, vmvalueinfo *target, const vmvalueinfo *b, const vmvalueinfo *c, int event);

// Whether t is the VM's table that still owes keys (see vmglobalinfo::lazytable).
inline bool IsLazyTable(const vmstateinfo *vm, const tableinfo *t) {
    return t == vm->global->lazytable;
}
// The raw value of t[key] once the lazy table t has entered what it owes under key; &NilObject when the
// key is neither owed nor present.
const vmvalueinfo *FillLazyKey(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key);
// Has the lazy table t enter everything it owes; it is an ordinary table from then on.
void FillLazyTable(vmstateinfo *vm, tableinfo *t);

// t[key] through "__index" chains starting at hop count hops: a pointer to the value, &NilObject when it
// is absent. Copy the value at once: it may be a table slot or the slot just above the stack top.
const vmvalueinfo *IndexValue(vmstateinfo *vm, const vmvalueinfo *t, const vmvalueinfo *key, int hops);
// t[key] := value through "__newindex" chains.
void StoreIndexValue(vmstateinfo *vm, const vmvalueinfo *t, const vmvalueinfo *key, const vmvalueinfo *value);

// 1 or 0; a number against a string raises ERR_NUMSTRCMP, other mixes ERR_WRONGOP.
int EqualValues(vmstateinfo *vm, const vmvalueinfo *a, const vmvalueinfo *b);
// l < r: strings through the character-set comparison (case-sensitive) when charset is set, else by their
// bytes; "__lt" for other types.
int LessThanValues(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r, int charset);
// l <= r: strings by their bytes, "__le" or else the negated "__lt" with the operands swapped.
int LessEqualValues(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r);
// The order metamethod (EV_LT or EV_LE) of l when r has the same one: its truth, or -1 without one.
int CallOrderMetamethod(vmstateinfo *vm, const vmvalueinfo *l, const vmvalueinfo *r, int event);

// Concatenates the total values ending at the slot last into the slot of the first of them; numbers and
// nil are converted in place, other values go through "__concat". Runs no collector step: the caller does.
// keytable, when not NULL, is a table the caller will index with the result: its node for the result is
// fetched while the result is made.
void ConcatStackValues(vmstateinfo *vm, int total, vmvalueinfo *last, const tableinfo *keytable = nullptr);

// Calls handler with two or three arguments (c NULL: two) and keeps nresults results on the stack top; a
// native handler's error code is raised as a command error. The values are copied before anything moves.
void CallHandler(vmstateinfo *vm, const vmvalueinfo *handler, const vmvalueinfo *a, const vmvalueinfo *b,
                 const vmvalueinfo *c, int nresults);

}  // namespace qv
