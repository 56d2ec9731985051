// Tables: an array part for the keys 1..n and a chained hash part for the rest.
#pragma once
#include "kernel/vm/string.h"

namespace qv {

struct tablenodeinfo {
    vmvalueinfo key;  // tag VT_NONE: dead key (its value was cleared by the collector)
    vmvalueinfo value;
    tablenodeinfo *next;
};

struct tableinfo : objectinfo {
    uint8_t flags;      // as a metatable: bit e set = the handler of event e is known to be absent
    uint8_t log2nodes;  // the hash part has 2^log2nodes nodes (0: the shared empty node)
    uint32_t nodemask;  // 2^log2nodes - 1, for the lookups
    tableinfo *metatable;
    vmvalueinfo *array;
    tablenodeinfo *nodes;
    tablenodeinfo *freenode;  // every node above it has a non-nil key
    objectinfo *gclist;
    int arraysize;
};

constexpr int TABLE_MAXLOG2NODES = 24;
constexpr int64_t TABLE_MAXARRAY = int64_t(1) << 24;

inline tableinfo *TableOf(const vmvalueinfo *v) {
    return static_cast<tableinfo *>(v->payload.object);
}
inline int TableNodeCount(const tableinfo *t) {
    return 1 << t->log2nodes;
}

// A new empty table linked into the collector; sizes beyond the limits raise ERR_TABLEOVERFLOW.
tableinfo *NewTable(vmstateinfo *vm, int64_t arraysize, int log2nodes);
// Grows the hash part so that it holds keys keys without a rehash, as a rehash for that many would size
// it; a larger part stays as it is.
void TableReserveKeys(vmstateinfo *vm, tableinfo *t, int keys);
void FreeTable(vmstateinfo *vm, tableinfo *t);

// Raw reads: the value slot, or &NilObject when absent.
const vmvalueinfo *TableGet(const tableinfo *t, const vmvalueinfo *key);
const vmvalueinfo *TableGetInt(const tableinfo *t, int n);
// Inline: every global and field read of the interpreter starts here.
inline const vmvalueinfo *TableGetString(const tableinfo *t, const stringinfo *key) {
    for (const tablenodeinfo *n = &t->nodes[key->hash & t->nodemask]; n != nullptr; n = n->next) {
        if (n->key.payload.object == key && n->key.tag == VT_STRING) return &n->value;
    }
    return &NilObject;
}
// The slot for the key, created with a nil value when absent; the caller stores the value.
vmvalueinfo *TableSet(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key);
vmvalueinfo *TableSetString(vmstateinfo *vm, tableinfo *t, stringinfo *key);
// TableSet for a key whose raw read gave &NilObject: the lookup is not repeated.
vmvalueinfo *TableSetAbsent(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key);
vmvalueinfo *TableSetInt(vmstateinfo *vm, tableinfo *t, int n);
// Replaces the key at keyslot[0] by the next key and keyslot[1] by its value: 1, or 0 after the last.
int TableNext(vmstateinfo *vm, tableinfo *t, vmvalueinfo *keyslot);
tablenodeinfo *TableMainPosition(const tableinfo *t, const vmvalueinfo *key);

}  // namespace qv
