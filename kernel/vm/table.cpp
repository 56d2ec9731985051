#include "kernel/vm/table.h"

#include <cmath>
#include <cstring>

#include "kernel/errorcodes.h"
#include "kernel/vm/collector.h"
#include "kernel/vm/do.h"
#include "kernel/vm/string.h"

namespace qv {

namespace {

constexpr int MAXBITS = 24;

uint32_t NumberHash(double d) {
    d += 1.0;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32);
}

uint32_t PointerHash(const void *p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

tablenodeinfo *NodeAt(const tableinfo *t, uint32_t i) {
    return &t->nodes[i];
}
uint32_t NodeMask(const tableinfo *t) {
    return t->nodemask;
}

tablenodeinfo *ModPosition(const tableinfo *t, uint32_t h) {
    return NodeAt(t, h % (NodeMask(t) | 1));
}

tablenodeinfo *NumberPosition(const tableinfo *t, double d) {
    return ModPosition(t, NumberHash(d));
}

const vmvalueinfo *GetNumberInNodes(const tableinfo *t, double d) {
    for (tablenodeinfo *n = NumberPosition(t, d); n != nullptr; n = n->next) {
        if (n->key.tag == VT_NUMBER && n->key.payload.number == d) return &n->value;
    }
    return &NilObject;
}

const vmvalueinfo *GetAny(const tableinfo *t, const vmvalueinfo *key) {
    for (tablenodeinfo *n = TableMainPosition(t, key); n != nullptr; n = n->next) {
        if (RawEqualValues(&n->key, key)) return &n->value;
    }
    return &NilObject;
}

// A slot that TableGet found in the table (never &NilObject).
vmvalueinfo *Writable(const vmvalueinfo *slot) {
    return const_cast<vmvalueinfo *>(slot);
}

size_t NodeBytes(int log2nodes) {
    return sizeof(tablenodeinfo) << log2nodes;
}

void SetNodes(vmstateinfo *vm, tableinfo *t, tablenodeinfo *nodes, int log2nodes) {
    if (nodes == nullptr) {
        t->nodes = &vm->global->emptynode;
        t->log2nodes = 0;
    } else {
        // Nil keys and values and null links are all zero bits.
        std::memset(static_cast<void *>(nodes), 0, NodeBytes(log2nodes));
        t->nodes = nodes;
        t->log2nodes = static_cast<uint8_t>(log2nodes);
    }
    t->nodemask = static_cast<uint32_t>(TableNodeCount(t) - 1);
    t->freenode = &t->nodes[t->nodemask];
}

bool IsEmptyNode(vmstateinfo *vm, const tableinfo *t) {
    return t->nodes == &vm->global->emptynode;
}

// Counts the integer keys that could live in the array part, by slices 2^(i-1)+1 .. 2^i.
struct keycountinfo {
    int slices[MAXBITS + 1];
    int candidates;
    int entries;
};

void CountArrayKeys(const tableinfo *t, keycountinfo *kc) {
    int i = 1;
    for (int slice = 0; slice <= MAXBITS && i <= t->arraysize; slice++) {
        int limit = 1 << slice;
        if (limit > t->arraysize) limit = t->arraysize;
        for (; i <= limit; i++) {
            if (!IsNil(&t->array[i - 1])) {
                kc->slices[slice]++;
                kc->candidates++;
            }
        }
    }
    kc->entries += kc->candidates;
}

void CountNodeKeys(const tableinfo *t, keycountinfo *kc) {
    for (int i = TableNodeCount(t) - 1; i >= 0; i--) {
        const tablenodeinfo *n = &t->nodes[i];
        if (IsNil(&n->value)) continue;
        kc->entries++;
        int k;
        if (n->key.tag == VT_NUMBER && NumberToIntKey(n->key.payload.number, &k) && k >= 1 &&
            k - 1 < (1 << MAXBITS)) {
            kc->slices[FloorLog2(static_cast<uint32_t>(k - 1)) + 1]++;
            kc->candidates++;
        }
    }
}

// Largest power of two n such that more than half of 1..n would be used; *na = keys that fit in it.
int ComputeArraySize(const keycountinfo *kc, int *na) {
    int a = kc->slices[0];
    int best = a == 0 ? -1 : 0;
    *na = a;
    for (int i = 1; i <= MAXBITS && a < kc->candidates && kc->candidates >= (1 << (i - 1)); i++) {
        if (kc->slices[i] > 0) {
            a += kc->slices[i];
            if (a >= (1 << (i - 1))) {
                best = i;
                *na = a;
            }
        }
    }
    return best < 0 ? 0 : 1 << best;
}

// A bigger array part: resized in place where the allocator can, its new slots nil.
void GrowArray(vmstateinfo *vm, tableinfo *t, int arraysize) {
    size_t oldsize = static_cast<size_t>(t->arraysize);
    auto *array = static_cast<vmvalueinfo *>(ResizeMemory(vm, t->array, oldsize * sizeof(vmvalueinfo),
                                                          ArrayBytes<vmvalueinfo>(vm, size_t(arraysize))));
    // Nil is all zero bits.
    static_assert(VT_NIL == 0);
    std::memset(static_cast<void *>(array + oldsize), 0, (size_t(arraysize) - oldsize) * sizeof(vmvalueinfo));
    t->array = array;
    t->arraysize = arraysize;
}

void Resize(vmstateinfo *vm, tableinfo *t, int arraysize, int log2nodes, tablenodeinfo *saved) {
    // Everything is allocated before anything moves, so that a failure leaves the table as it was.
    int oldarraysize = t->arraysize;
    vmvalueinfo *newarray = t->array;
    if (arraysize < oldarraysize) newarray = NewArray<vmvalueinfo>(vm, static_cast<size_t>(arraysize));
    tablenodeinfo *newnodes = nullptr;
    if (log2nodes > 0) {
        try {
            newnodes = static_cast<tablenodeinfo *>(ResizeMemory(vm, nullptr, 0, NodeBytes(log2nodes)));
        } catch (const vmerror &) {
            if (newarray != t->array) FreeArray(vm, newarray, static_cast<size_t>(arraysize));
            throw;
        }
    }
    if (arraysize > oldarraysize) {
        try {
            GrowArray(vm, t, arraysize);  // the last step that may fail
        } catch (const vmerror &) {
            if (newnodes != nullptr) ResizeMemory(vm, newnodes, NodeBytes(log2nodes), 0);
            throw;
        }
        newarray = t->array;
    }
    tablenodeinfo *oldnodes = saved != nullptr ? saved : t->nodes;
    int oldcount = saved != nullptr ? 1 : TableNodeCount(t);
    bool oldshared = saved != nullptr;
    vmvalueinfo *oldarray = t->array;
    if (newarray != oldarray) {
        for (int i = 0; i < arraysize; i++)
            newarray[i] = oldarray[i];
    }
    t->array = newarray;
    t->arraysize = arraysize;
    SetNodes(vm, t, newnodes, log2nodes);
    // Values of the vanishing array slots, in increasing index order.
    for (int i = arraysize; i < oldarraysize; i++) {
        if (!IsNil(&oldarray[i])) *TableSetInt(vm, t, i + 1) = oldarray[i];
    }
    if (newarray != oldarray) FreeArray(vm, oldarray, static_cast<size_t>(oldarraysize));
    // Every old key is distinct and absent from the new nodes: a string key goes in without a lookup first,
    // a number may belong to the grown array part, which the lookup finds.
    for (int i = oldcount - 1; i >= 0; i--) {
        tablenodeinfo *n = &oldnodes[i];
        if (IsNil(&n->value)) continue;
        *(n->key.tag == VT_STRING ? TableSetAbsent(vm, t, &n->key) : TableSet(vm, t, &n->key)) = n->value;
    }
    if (!oldshared) ResizeMemory(vm, oldnodes, NodeBytes(FloorLog2(static_cast<uint32_t>(oldcount))), 0);
}

// Gives the table 2^log2nodes nodes (none for 0) and arraysize array slots, keeping every key.
void ResizeNodes(vmstateinfo *vm, tableinfo *t, int arraysize, int log2nodes) {
    // The shared node is put back first, so that no failure below can leave a key in it.
    tablenodeinfo saved;
    bool shared = IsEmptyNode(vm, t);
    if (shared) {
        saved = t->nodes[0];
        tablenodeinfo *e = &vm->global->emptynode;
        SetNil(&e->key);
        SetNil(&e->value);
        e->next = nullptr;
    }
    if (log2nodes > MAXBITS) RaiseErrorAlways(vm, ERR_TABLEOVERFLOW);
    Resize(vm, t, arraysize, log2nodes, shared ? &saved : nullptr);
}

void Rehash(vmstateinfo *vm, tableinfo *t) {
    keycountinfo kc = {};
    CountArrayKeys(t, &kc);
    CountNodeKeys(t, &kc);
    int na;
    int arraysize = ComputeArraySize(&kc, &na);
    int hashcount = kc.entries - na;
    ResizeNodes(vm, t, arraysize, hashcount > 0 ? FloorLog2(static_cast<uint32_t>(hashcount)) + 1 : 0);
}

// The key one past the array part of a table without a hash part: the array doubles in place of a rehash.
// Only for a full array of a power-of-two size (or none), where the rehash's count would come to exactly
// that array and no hash part; the check of the slots runs once per doubling. NULL leaves it to the rehash.
vmvalueinfo *AppendToArray(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key) {
    int n = t->arraysize;
    if (!IsEmptyNode(vm, t) || key->tag != VT_NUMBER || key->payload.number != n + 1.0) return nullptr;
    if ((n & (n - 1)) != 0 || int64_t(n) * 2 > TABLE_MAXARRAY) return nullptr;
    for (int i = 0; i < n; i++) {
        if (IsNil(&t->array[i])) return nullptr;
    }
    GrowArray(vm, t, n == 0 ? 1 : 2 * n);
    return &t->array[n];
}

vmvalueinfo *NewKey(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key) {
    tablenodeinfo *mp;
    if (key->tag == VT_STRING) {
        mp = NodeAt(t, StringOf(key)->hash & NodeMask(t));  // the common key, without the switch
    } else {
        if (vmvalueinfo *slot = AppendToArray(vm, t, key)) return slot;
        mp = TableMainPosition(t, key);
    }
    if (!IsNil(&mp->value)) {
        tablenodeinfo *other = TableMainPosition(t, &mp->key);
        tablenodeinfo *f = t->freenode;
        if (other != mp) {
            // The occupant is not at home: move it to the free node and take its place.
            while (other->next != mp)
                other = other->next;
            other->next = f;
            *f = *mp;
            mp->next = nullptr;
            SetNil(&mp->value);
        } else {
            f->next = mp->next;
            mp->next = f;
            mp = f;
        }
    }
    mp->key = *key;
    for (;;) {
        if (IsNil(&t->freenode->key)) return &mp->value;
        if (t->freenode == t->nodes) break;
        t->freenode--;
    }
    // No free node: grow. The false value keeps the new key through the rehash.
    SetBoolean(&mp->value, 0);
    try {
        Rehash(vm, t);
    } catch (const vmerror &) {
        if (!IsEmptyNode(vm, t)) SetNil(&mp->value);  // the table stays as it was, without the key
        throw;
    }
    vmvalueinfo *slot = Writable(TableGet(t, key));
    SetNil(slot);
    return slot;
}

}  // namespace

tablenodeinfo *TableMainPosition(const tableinfo *t, const vmvalueinfo *key) {
    switch (key->tag) {
        case VT_BOOLEAN:
            return NodeAt(t, static_cast<uint32_t>(key->payload.boolean) & NodeMask(t));
        case VT_STRING:
            return NodeAt(t, StringOf(key)->hash & NodeMask(t));
        case VT_NUMBER:
            return NumberPosition(t, key->payload.number);
        case VT_NIL:
            return NumberPosition(t, 0);
        default:
            return ModPosition(t, PointerHash(key->payload.pointer));
    }
}

tableinfo *NewTable(vmstateinfo *vm, int64_t arraysize, int log2nodes) {
    if (arraysize < 0 || arraysize > TABLE_MAXARRAY || log2nodes < 0 || log2nodes > MAXBITS) {
        RaiseErrorAlways(vm, ERR_TABLEOVERFLOW);
    }
    auto *t = static_cast<tableinfo *>(ResizeMemory(vm, nullptr, 0, sizeof(tableinfo)));
    t->flags = 0xFF;
    t->metatable = vm->global->defaultmetatable.tag == VT_TABLE ? DefaultMetatable(vm) : nullptr;
    t->array = nullptr;
    t->arraysize = 0;
    t->gclist = nullptr;
    SetNodes(vm, t, nullptr, 0);
    // Linked before its parts are allocated: when they cannot be, the collector frees the empty table.
    LinkObject(vm, t, VT_TABLE);
    if (arraysize > 0) {
        t->array = NewArray<vmvalueinfo>(vm, static_cast<size_t>(arraysize));
        std::memset(static_cast<void *>(t->array), 0, static_cast<size_t>(arraysize) * sizeof(vmvalueinfo));
        t->arraysize = static_cast<int>(arraysize);
    }
    if (log2nodes > 0) {
        SetNodes(vm, t, static_cast<tablenodeinfo *>(ResizeMemory(vm, nullptr, 0, NodeBytes(log2nodes))),
                 log2nodes);
    }
    return t;
}

void TableReserveKeys(vmstateinfo *vm, tableinfo *t, int keys) {
    if (keys <= 0) return;
    int log2nodes = FloorLog2(static_cast<uint32_t>(keys)) + 1;
    if (!IsEmptyNode(vm, t) && t->log2nodes >= log2nodes) return;
    ResizeNodes(vm, t, t->arraysize, log2nodes);
}

void FreeTable(vmstateinfo *vm, tableinfo *t) {
    if (!IsEmptyNode(vm, t)) ResizeMemory(vm, t->nodes, NodeBytes(t->log2nodes), 0);
    FreeArray(vm, t->array, static_cast<size_t>(t->arraysize));
    ResizeMemory(vm, t, sizeof(tableinfo), 0);
}

const vmvalueinfo *TableGetInt(const tableinfo *t, int n) {
    if (n >= 1 && n <= t->arraysize) return &t->array[n - 1];
    return GetNumberInNodes(t, static_cast<double>(n));
}

const vmvalueinfo *TableGet(const tableinfo *t, const vmvalueinfo *key) {
    switch (key->tag) {
        case VT_NIL:
            return GetNumberInNodes(t, 0);
        case VT_STRING:
            return TableGetString(t, StringOf(key));
        case VT_NUMBER: {
            int k;
            if (NumberToIntKey(key->payload.number, &k) && k >= 1 && k <= t->arraysize)
                return &t->array[k - 1];
            return GetNumberInNodes(t, key->payload.number);
        }
        default:
            return GetAny(t, key);
    }
}

vmvalueinfo *TableSet(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key) {
    const vmvalueinfo *slot = TableGet(t, key);
    if (slot != &NilObject) {
        t->flags = 0;
        return Writable(slot);
    }
    return TableSetAbsent(vm, t, key);
}

vmvalueinfo *TableSetString(vmstateinfo *vm, tableinfo *t, stringinfo *key) {
    t->flags = 0;
    const vmvalueinfo *slot = TableGetString(t, key);
    if (slot != &NilObject) return Writable(slot);
    vmvalueinfo k;
    SetObject(&k, key);
    return NewKey(vm, t, &k);
}

vmvalueinfo *TableSetAbsent(vmstateinfo *vm, tableinfo *t, const vmvalueinfo *key) {
    t->flags = 0;
    if (key->tag == VT_NUMBER && std::isnan(key->payload.number)) RaiseErrorAlways(vm, ERR_TABLEINDEX);
    if (key->tag == VT_NIL) {
        vmvalueinfo zero;
        SetNumber(&zero, 0);
        return NewKey(vm, t, &zero);
    }
    return NewKey(vm, t, key);
}

vmvalueinfo *TableSetInt(vmstateinfo *vm, tableinfo *t, int n) {
    const vmvalueinfo *slot = TableGetInt(t, n);
    if (slot != &NilObject) return Writable(slot);
    vmvalueinfo key;
    SetNumber(&key, n);
    return NewKey(vm, t, &key);
}

int TableNext(vmstateinfo *vm, tableinfo *t, vmvalueinfo *keyslot) {
    int64_t index;  // array slots first, then nodes
    int k;
    const vmvalueinfo *key = keyslot;
    if (key->tag == VT_NIL) {
        index = -1;
    } else if (key->tag == VT_NUMBER && NumberToIntKey(key->payload.number, &k) && k >= 1 &&
               k <= t->arraysize) {
        index = k - 1;
    } else {
        const vmvalueinfo *v = TableGet(t, key);
        if (v == &NilObject) RaiseErrorAlways(vm, ERR_INVNEXTKEY);
        // The value slot sits inside its node; the node's position follows from it.
        ptrdiff_t bytes = reinterpret_cast<const char *>(v) - reinterpret_cast<const char *>(t->nodes);
        index = t->arraysize + bytes / static_cast<ptrdiff_t>(sizeof(tablenodeinfo));
    }
    for (int64_t i = index + 1; i < t->arraysize; i++) {
        if (!IsNil(&t->array[i])) {
            SetNumber(&keyslot[0], static_cast<double>(i + 1));
            keyslot[1] = t->array[i];
            return 1;
        }
    }
    int64_t first = index + 1 - t->arraysize;
    if (first < 0) first = 0;
    for (int64_t i = first; i < TableNodeCount(t); i++) {
        tablenodeinfo *n = &t->nodes[i];
        if (!IsNil(&n->value)) {
            keyslot[0] = n->key;
            keyslot[1] = n->value;
            return 1;
        }
    }
    return 0;
}

}  // namespace qv
