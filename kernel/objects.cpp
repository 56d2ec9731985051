#include "kernel/objects.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/vm/api.h"
#include "kernel/vm/foreign.h"

namespace qv {

namespace {

objecttypeinfo *Types;
int32_t NextType = FIRST_PLUGIN_OBJECT_TYPE;
commandtableinfo *CommandTables;

// Appends node at the tail of a singly linked list whose first field is the next pointer.
template <typename T>
void AppendNode(T **head, T *node) {
    while (*head)
        head = &(*head)->next;
    *head = node;
}

// Library records are of many types; only the header and the next pointer after it are read, by copy.
void *FirstObject(void **list) {
    void *first;
    std::memcpy(&first, list, sizeof first);
    return first;
}

void *NextObject(void *object) {
    void *next;
    std::memcpy(&next, static_cast<char *>(object) + offsetof(objectrecordinfo, next), sizeof next);
    return next;
}

const objectheaderinfo *Header(void *object) {
    return static_cast<const objectheaderinfo *>(object);
}

// A list is walked at its first registration only: a plug-in may register several types on one list.
bool IsFirstRegistration(const objecttypeinfo *node) {
    if (!node->list) return false;
    for (const objecttypeinfo *t = Types; t != node; t = t->next)
        if (t->list == node->list) return false;
    return true;
}

// Calls visit(object) for every listed object in registration order until it returns true; that object,
// or NULL.
template <typename F>
void *FindListedObject(F visit) {
    for (objecttypeinfo *t = Types; t; t = t->next) {
        if (!IsFirstRegistration(t)) continue;
        for (void *object = FirstObject(t->list); object; object = NextObject(object))
            if (visit(object)) return object;
    }
    return nullptr;
}

// ---- Index of a list ----

struct indexkeyinfo {
    int32_t type;
    int32_t number;
    const void *handle;
    bool operator==(const indexkeyinfo &o) const {
        return type == o.type && number == o.number && handle == o.handle;
    }
};

// A full 64-bit finaliser: the tables below take the low bits of the hash as the slot.
size_t MixBits(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    v ^= v >> 33;
    return size_t(v);
}

// Scripts number their objects mostly in runs (1, 2, 3, ...): eight numbers in a row share one randomly
// placed block of eight slots, so that a run of creations or lookups walks memory in order instead of
// missing the cache at every object.
constexpr uint32_t RUN = 8;

struct indexkeyhash {
    size_t operator()(const indexkeyinfo &k) const {
        const uint64_t type = uint64_t(uint32_t(k.type)) * 0x9E3779B97F4A7C15ull;
        if (k.handle)
            return MixBits(reinterpret_cast<uintptr_t>(k.handle) ^ (uint64_t(uint32_t(k.number)) << 32) ^
                           type);
        const auto number = uint32_t(k.number);
        return (MixBits((uint64_t(number / RUN) << 32) ^ type) & ~size_t(RUN - 1)) | (number % RUN);
    }
};

struct pointerhash {
    size_t operator()(const void *p) const { return MixBits(reinterpret_cast<uintptr_t>(p)); }
};

// Every allocation of the index comes here first, so that tests can make any one of them fail.
long IndexFailCountdown = -1;
unsigned long WalkSteps = 0;

void CountIndexAllocation() {
    if (IndexFailCountdown >= 0 && IndexFailCountdown-- == 0) throw std::bad_alloc();
}

template <typename T>
struct indexallocator {
    using value_type = T;
    indexallocator() = default;
    template <typename U>
    indexallocator(const indexallocator<U> &) {}
    T *allocate(size_t n) {
        CountIndexAllocation();
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T *p, size_t n) { std::allocator<T>{}.deallocate(p, n); }
    template <typename U>
    bool operator==(const indexallocator<U> &) const {
        return true;
    }
};

using objectvector = std::vector<void *, indexallocator<void *>>;

// One key's objects in list order: a single one inline (most keys have one), more in the vector, which
// then holds them all. A bucket with no object is an empty slot of its table.
struct bucketinfo {
    void *one = nullptr;
    std::unique_ptr<objectvector> all;

    void *const *Data() const { return all ? all->data() : &one; }
    size_t Size() const { return all ? all->size() : (one ? 1 : 0); }
    bool Contains(void *object) const {
        return all ? std::find(all->begin(), all->end(), object) != all->end() : one == object;
    }
    void Fill(void *object) { one = object; }
    // May throw std::bad_alloc, with the bucket as it was.
    void Add(void *object) {
        if (!all && !one) {
            one = object;
            return;
        }
        if (!all) {
            CountIndexAllocation();
            auto many = std::make_unique<objectvector>();
            many->reserve(4);
            many->push_back(one);
            all = std::move(many);
            one = nullptr;
        }
        all->push_back(object);
    }
    void Remove(void *object) {
        if (!all) {
            if (one == object) one = nullptr;
            return;
        }
        auto at = std::find(all->begin(), all->end(), object);
        if (at != all->end()) all->erase(at);
        if (all->size() == 1) {
            one = (*all)[0];
            all.reset();
        }
    }
};

// The record before a linked object (NULL: it is the list's first), under the object's address.
struct linkinfo {
    void *previous = nullptr;
    bool set = false;

    size_t Size() const { return set; }
    void Fill(void *before) { previous = before, set = true; }
    void Add(void *before) { Fill(before); }
    void Remove(void *) { set = false; }
};

// A hash table of buckets in one flat array, found by linear probing: a lookup touches one or two cache
// lines however many objects there are, and an insert allocates only when the table doubles. Removal
// shifts the following entries back, so that no probe ever runs over a removed entry.
template <typename K, typename H, typename B = bucketinfo>
class flattableinfo {
  public:
    B *Find(const K &key) {
        const size_t i = SlotOf(key);
        return i == NONE ? nullptr : &slots[i].bucket;
    }
    // May throw std::bad_alloc, with the table as it was.
    void Add(const K &key, void *object) {
        if (B *bucket = Find(key)) {
            bucket->Add(object);
            return;
        }
        if ((used + 1) * 4 > slots.size() * 3) Grow();
        slotinfo &slot = slots[FreeSlot(key)];
        slot.key = key;
        slot.bucket.Fill(object);
        used++;
    }
    // The number of objects in all buckets.
    size_t Objects() const {
        size_t count = 0;
        for (const slotinfo &slot : slots)
            count += slot.bucket.Size();
        return count;
    }
    void Remove(const K &key, void *object) {
        size_t hole = SlotOf(key);
        if (hole == NONE) return;
        slots[hole].bucket.Remove(object);
        if (slots[hole].bucket.Size()) return;
        used--;
        for (size_t i = (hole + 1) & Mask(); slots[i].bucket.Size(); i = (i + 1) & Mask()) {
            // An entry may fill the hole when the hole lies on its probe path, from its home to it.
            const size_t home = H{}(slots[i].key) & Mask();
            if (((i - home) & Mask()) < ((i - hole) & Mask())) continue;
            slots[hole] = std::move(slots[i]);
            slots[i].bucket = B{};
            hole = i;
        }
    }

  private:
    struct slotinfo {
        K key{};
        B bucket;
    };
    static constexpr size_t NONE = ~size_t(0);
    std::vector<slotinfo, indexallocator<slotinfo>> slots;  // a power of two of them, at most 3/4 used
    size_t used = 0;

    size_t Mask() const { return slots.size() - 1; }
    size_t SlotOf(const K &key) const {
        if (slots.empty()) return NONE;
        for (size_t i = H{}(key)&Mask();; i = (i + 1) & Mask()) {
            if (!slots[i].bucket.Size()) return NONE;
            if (slots[i].key == key) return i;
        }
    }
    size_t FreeSlot(const K &key) const {
        size_t i = H{}(key)&Mask();
        while (slots[i].bucket.Size())
            i = (i + 1) & Mask();
        return i;
    }
    void Grow() {
        std::vector<slotinfo, indexallocator<slotinfo>> old(slots.empty() ? 4 * RUN : slots.size() * 2);
        old.swap(slots);
        for (slotinfo &slot : old)
            if (slot.bucket.Size()) slots[FreeSlot(slot.key)] = std::move(slot);
    }
};

// An object is under the key its header gives: its store unindexes it, as its header still is, before it
// unlinks it or changes its id.
struct listindexinfo {
    flattableinfo<indexkeyinfo, indexkeyhash> byid;
    flattableinfo<const void *, pointerhash> byhandle;
    // The record before each object linked through the index, so that unlinking needs no walk.
    flattableinfo<const void *, pointerhash, linkinfo> before;
    void *tail = nullptr;  // the last object LinkIndexedObject linked while it stays indexed, or NULL
    // An index that could not grow is given up until the list is empty again: meanwhile it is walked.
    bool walked = false;
};

std::unordered_map<void **, listindexinfo, pointerhash, std::equal_to<void **>,
                   indexallocator<std::pair<void **const, listindexinfo>>>
    Indexes;

listindexinfo *IndexEntryOf(void **list) {
    auto found = Indexes.find(list);
    return found == Indexes.end() ? nullptr : &found->second;
}

// The index that answers for the list, if any.
listindexinfo *IndexOf(void **list) {
    listindexinfo *index = IndexEntryOf(list);
    return index && !index->walked ? index : nullptr;
}

void SetNextObject(void *object, void *next) {
    std::memcpy(static_cast<char *>(object) + offsetof(objectrecordinfo, next), &next, sizeof next);
}

// Writes object into the list's first-object pointer, or into the next pointer of previous.
void SetLink(void **list, void *previous, void *object) {
    if (previous)
        SetNextObject(previous, object);
    else
        std::memcpy(list, &object, sizeof object);
}

indexkeyinfo KeyOf(void *object) {
    const objectheaderinfo *header = Header(object);
    return {header->type, header->id.number, header->id.handle};
}

void RemoveFromIndex(listindexinfo *index, void *object, const indexkeyinfo &key) {
    index->byid.Remove(key, object);
    if (key.handle) index->byhandle.Remove(key.handle, object);
}

void EmptyIndex(listindexinfo *index, bool walked) {
    index->byid = {};
    index->byhandle = {};
    index->before = {};
    index->tail = nullptr;
    index->walked = walked;
}

// Indexes the object under its key; false, with the index as it was, when it cannot grow.
bool AddToIndex(listindexinfo *index, void *object) {
    const indexkeyinfo key = KeyOf(object);
    if (const bucketinfo *bucket = index->byid.Find(key); bucket && bucket->Contains(object)) return true;
    try {
        index->byid.Add(key, object);
    } catch (const std::bad_alloc &) {
        return false;
    }
    try {
        if (key.handle) index->byhandle.Add(key.handle, object);
    } catch (const std::bad_alloc &) {
        index->byid.Remove(key, object);
        return false;
    }
    return true;
}

// The record before object, found in the index when it linked the object and that record is still
// before it, else by a walk; false when the object is not in the list.
bool FindPrevious(void **list, listindexinfo *index, void *object, void **previous) {
    if (linkinfo *link = index ? index->before.Find(object) : nullptr) {
        // A record the index knows is still listed: the link it keeps may be read.
        void *p = link->previous;
        if (p ? index->before.Find(p) && NextObject(p) == object : FirstObject(list) == object) {
            *previous = p;
            return true;
        }
    }
    void *p = nullptr;
    for (void *o = FirstObject(list); o; o = NextObject(o), WalkSteps++) {
        if (o == object) {
            *previous = p;
            return true;
        }
        p = o;
    }
    return false;
}

const objecttypeinfo *FindNamedType(int type) {
    for (const objecttypeinfo *t = Types; t; t = t->next)
        if (t->name && t->type == type) return t;
    return nullptr;
}

char *CopyText(const char *text) {
    size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(AllocateMemory(size, 0));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

objectdatainfo *NewDataNode(const char *key, int32_t ref) {
    size_t size = std::strlen(key) + 1;
    auto *node = static_cast<objectdatainfo *>(AllocateMemory(sizeof(objectdatainfo) + size, 0));
    if (!node) return nullptr;
    node->next = nullptr;
    node->key = reinterpret_cast<char *>(node + 1);
    std::memcpy(node->key, key, size);
    node->ref = ref;
    return node;
}

void FreeDataNode(vmstateinfo *vm, objectdatainfo *node) {
    if (vm) ReleaseReference(vm, VM_REGISTRY_INDEX, node->ref);
    FreeMemory(node);
}

}  // namespace

// ---- Object-type registry ----

int RegisterObjectList(void **list) {
    return RegisterObjectType(list, nullptr, nullptr, nullptr, 0);
}

int RegisterObjectType(void **list, const char *name, objectattrfunc attr, int *type, int foreign) {
    auto *node = static_cast<objecttypeinfo *>(AllocateMemory(sizeof(objecttypeinfo), 1));
    if (!node) return ERR_MEM;
    node->list = list;
    if (!name) {
        AppendNode(&Types, node);
        return 0;
    }
    node->name = CopyText(name);
    if (!node->name) {
        AppendNode(&Types, node);
        return ERR_MEM;
    }
    node->type = NextType++;
    node->foreign = foreign;
    node->attr = attr;
    AppendNode(&Types, node);
    if (type) *type = node->type;
    return 0;
}

int CountObjectTypes() {
    return NextType - FIRST_PLUGIN_OBJECT_TYPE;
}

const char *GetObjectTypeName(int type) {
    const objecttypeinfo *t = FindNamedType(type);
    return t ? t->name : nullptr;
}

namespace {

struct attributecallinfo {
    objectattrfunc attr;
    vmstateinfo *vm;
    int attribute;
    void *out;
    int result;
};

void RunAttribute(void *data) {
    auto *call = static_cast<attributecallinfo *>(data);
    call->result = call->attr(call->vm, call->attribute, call->out);
}

}  // namespace

int GetObjectTypeAttr(vmstateinfo *vm, int type, int attribute, void *out) {
    const objecttypeinfo *t = FindNamedType(type);
    if (!t || !t->attr) return ERR_WRONGUSAGE;
    if (t->foreign) {
        void *args[] = {vm, reinterpret_cast<void *>(static_cast<intptr_t>(attribute)), out};
        return CallForeignFunction(reinterpret_cast<void *>(t->attr), 3, args);
    }
    if (type < FIRST_PLUGIN_OBJECT_TYPE) return t->attr(vm, attribute, out);
    // A plug-in's callback is C: its errors come back to a landing point instead of unwinding through it.
    attributecallinfo call = {t->attr, vm, attribute, out, 0};
    if (int code = RunForeignCode(RunAttribute, &call)) RaiseForeignError(code);
    return call.result;
}

int CountObjectsOfType(int type) {
    int count = 0;
    FindListedObject([&](void *object) {
        if (Header(object)->type == type) count++;
        return false;
    });
    return count;
}

int PushObjectsOfType(vmstateinfo *vm, int type) {
    int count = 0;
    // Pushing numbers and light userdata and raw array sets never run the collector, so no finaliser can
    // change a list under the walk.
    FindListedObject([&](void *object) {
        const objectheaderinfo *header = Header(object);
        if (header->type != type) return false;
        if (header->id.handle)
            PushLightUserData(vm, header->id.handle);
        else
            PushNumber(vm, header->id.number);
        SetTableIndexRaw(vm, -2, count++);
        return false;
    });
    return count;
}

int FindObjectTypeByHandle(const void *handle) {
    if (!handle) return -1;
    for (objecttypeinfo *t = Types; t; t = t->next) {
        if (!IsFirstRegistration(t)) continue;
        if (listindexinfo *index = IndexOf(t->list)) {
            if (const bucketinfo *found = index->byhandle.Find(handle)) return Header(found->Data()[0])->type;
            continue;
        }
        for (void *object = FirstObject(t->list); object; object = NextObject(object))
            if (Header(object)->id.handle == handle) return Header(object)->type;
    }
    return -1;
}

void *FindObject(int type, const qvidinfo *id) {
    for (objecttypeinfo *t = Types; t; t = t->next)
        if (IsFirstRegistration(t))
            if (void *object = FindObjectInList(t->list, type, id)) return object;
    return nullptr;
}

void FreeObjectTypes() {
    while (objecttypeinfo *t = Types) {
        Types = t->next;
        FreeMemory(t->name);
        FreeMemory(t);
    }
    NextType = FIRST_PLUGIN_OBJECT_TYPE;
    Indexes.clear();
}

// ---- Index of a list ----

int IndexObject(void **list, void *object) {
    listindexinfo *index = nullptr;
    try {
        index = &Indexes[list];
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    if (index->walked) return 0;
    return AddToIndex(index, object) ? 0 : ERR_MEM;
}

void UnindexObject(void **list, void *object) {
    listindexinfo *index = IndexOf(list);
    if (!index) return;
    RemoveFromIndex(index, object, KeyOf(object));
    // The object may leave the list by hand now: the index forgets where it was.
    index->before.Remove(object, object);
    if (index->tail == object) index->tail = nullptr;
}

bool IsObjectListIndexed(void **list) {
    return IndexOf(list) != nullptr;
}

bool IsObjectIndexed(void **list, void *object) {
    listindexinfo *index = IndexOf(list);
    if (!index) return false;
    const bucketinfo *found = index->byid.Find(KeyOf(object));
    return found && found->Contains(object);
}

void *const *FindIndexedObjects(void **list, int type, const qvidinfo *id, size_t *count) {
    *count = 0;
    listindexinfo *index = IndexOf(list);
    if (!index || !id) return nullptr;
    const bucketinfo *found = index->byid.Find(indexkeyinfo{type, id->number, id->handle});
    if (!found) return nullptr;
    *count = found->Size();
    return found->Data();
}

void DropObjectIndex(void **list) {
    Indexes.erase(list);
}

int IndexObjectList(void **list) {
    try {
        Indexes[list];
    } catch (const std::bad_alloc &) {
        return ERR_MEM;
    }
    return 0;
}

void ClearObjectIndex(void **list) {
    if (listindexinfo *index = IndexEntryOf(list)) EmptyIndex(index, false);
}

void LinkIndexedObject(void **list, void *object) {
    SetNextObject(object, nullptr);
    listindexinfo *index = IndexOf(list);
    void *previous = nullptr;
    if (index && index->tail && !NextObject(index->tail)) previous = index->tail;
    if (!previous)
        for (void *o = FirstObject(list); o; o = NextObject(o), WalkSteps++)
            previous = o;
    SetLink(list, previous, object);
    if (!index) return;
    bool added = AddToIndex(index, object);
    try {
        if (added) index->before.Add(object, previous);
    } catch (const std::bad_alloc &) {
        added = false;
    }
    if (!added) {
        EmptyIndex(index, true);
        return;
    }
    index->tail = object;
}

void AppendIndexedObject(void **list, void *object) {
    if (!IndexEntryOf(list)) {
        // Records linked before have no place in a new index: it waits until the list is empty.
        const bool linked = FirstObject(list) != nullptr;
        if (IndexObjectList(list) == 0 && linked) IndexEntryOf(list)->walked = true;
    }
    LinkIndexedObject(list, object);
}

bool UnlinkIndexedObject(void **list, void *object) {
    listindexinfo *index = IndexOf(list);
    void *previous = nullptr;
    if (!FindPrevious(list, index, object, &previous)) return false;
    void *next = NextObject(object);
    if (index) {
        RemoveFromIndex(index, object, KeyOf(object));
        index->before.Remove(object, object);
        if (linkinfo *link = next ? index->before.Find(next) : nullptr; link && link->previous == object)
            link->previous = previous;
        if (index->tail == object) index->tail = previous;
    }
    SetLink(list, previous, next);
    listindexinfo *entry = IndexEntryOf(list);
    if (entry && entry->walked && !FirstObject(list)) entry->walked = false;
    return true;
}

void ChangeIndexedId(void **list, void *object, const qvidinfo &id) {
    listindexinfo *index = IndexOf(list);
    if (index) RemoveFromIndex(index, object, KeyOf(object));
    static_cast<objectheaderinfo *>(object)->id = id;
    if (index && !AddToIndex(index, object)) EmptyIndex(index, true);
}

long FailObjectIndexAllocationAfter(long n) {
    const long left = IndexFailCountdown;
    IndexFailCountdown = n < 0 ? -1 : n;
    return left;
}

unsigned long ObjectListWalkSteps() {
    return WalkSteps;
}

void *const *FindObjectsInList(void **list, int type, const qvidinfo *id, size_t *count) {
    if (IndexOf(list) || !id) return FindIndexedObjects(list, type, id, count);
    static std::vector<void *> walked;
    walked.clear();
    for (void *object = FirstObject(list); object; object = NextObject(object)) {
        const objectheaderinfo *header = Header(object);
        if (header->type == type && header->id.number == id->number && header->id.handle == id->handle)
            walked.push_back(object);
    }
    *count = walked.size();
    return walked.empty() ? nullptr : walked.data();
}

bool IsObjectIndexInStep(void **list) {
    listindexinfo *index = IndexOf(list);
    if (!index) return true;
    size_t listed = 0, handled = 0;
    void *previous = nullptr;
    for (void *object = FirstObject(list); object; previous = object, object = NextObject(object)) {
        listed++;
        // A record the index linked knows the one before it.
        if (const linkinfo *link = index->before.Find(object); link && link->previous != previous)
            return false;
        const indexkeyinfo key = KeyOf(object);
        const bucketinfo *bucket = index->byid.Find(key);
        if (!bucket) return false;
        // The object comes in its bucket after as many objects of its id as the list has before it.
        size_t before = 0;
        for (void *o = FirstObject(list); o != object; o = NextObject(o))
            if (KeyOf(o) == key) before++;
        if (before >= bucket->Size() || bucket->Data()[before] != object) return false;
        if (key.handle) {
            handled++;
            const bucketinfo *byhandle = index->byhandle.Find(key.handle);
            if (!byhandle || !byhandle->Contains(object)) return false;
        }
    }
    return index->byid.Objects() == listed && index->byhandle.Objects() == handled;
}

void *FindObjectInList(void **list, int type, const qvidinfo *id) {
    if (IndexOf(list) || !id) {
        size_t count = 0;
        void *const *found = FindIndexedObjects(list, type, id, &count);
        return found ? found[0] : nullptr;
    }
    for (void *object = FirstObject(list); object; object = NextObject(object)) {
        const objectheaderinfo *header = Header(object);
        if (header->type == type && header->id.number == id->number && header->id.handle == id->handle)
            return object;
    }
    return nullptr;
}

// ---- Named values of an object ----

int SetObjectDataItem(vmstateinfo *vm, const char *key, int index, objectdatainfo **list) {
    // The reference is made first: it may raise, and then nothing has changed yet.
    PushStackValue(vm, index);
    int ref = CreateReference(vm, VM_REGISTRY_INDEX);
    if (objectdatainfo *node = FindObjectDataItem(*list, key)) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, node->ref);
        node->ref = ref;
        return 0;
    }
    objectdatainfo *node = NewDataNode(key, ref);
    if (!node) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, ref);
        return ERR_MEM;
    }
    AppendNode(list, node);
    return 0;
}

objectdatainfo *FindObjectDataItem(objectdatainfo *list, const char *key) {
    for (; list; list = list->next)
        if (CompareNoCase(list->key, key) == 0) return list;
    return nullptr;
}

int RemoveObjectDataItem(vmstateinfo *vm, objectdatainfo **list, const char *key) {
    for (objectdatainfo **link = list; *link; link = &(*link)->next) {
        objectdatainfo *node = *link;
        if (CompareNoCase(node->key, key) != 0) continue;
        *link = node->next;
        FreeDataNode(vm, node);
        return 1;
    }
    return 0;
}

int CopyObjectDataList(vmstateinfo *vm, objectdatainfo *list, objectdatainfo **out) {
    objectdatainfo *copy = nullptr;
    objectdatainfo **tail = &copy;
    for (; list; list = list->next) {
        GetTableIndexRaw(vm, VM_REGISTRY_INDEX, list->ref);
        int ref = CreateReference(vm, VM_REGISTRY_INDEX);
        objectdatainfo *node = NewDataNode(list->key, ref);
        if (!node) {
            ReleaseReference(vm, VM_REGISTRY_INDEX, ref);
            FreeObjectDataList(vm, copy);
            *out = nullptr;
            return ERR_MEM;
        }
        *tail = node;
        tail = &node->next;
    }
    *out = copy;
    return 0;
}

void FreeObjectDataList(vmstateinfo *vm, objectdatainfo *list) {
    while (list) {
        objectdatainfo *next = list->next;
        FreeDataNode(vm, list);
        list = next;
    }
}

// ---- Command tables ----

int RegisterCommandTable(const commandinfo *table, const char *library, const void *owner) {
    auto *node = static_cast<commandtableinfo *>(AllocateMemory(sizeof(commandtableinfo), 1));
    if (!node) return ERR_MEM;
    node->table = table;
    node->owner = owner;
    CopyString(node->name, sizeof node->name, library);
    AppendNode(&CommandTables, node);
    return 0;
}

const commandtableinfo *GetCommandTables() {
    return CommandTables;
}

const char *FindCommandName(const char *name) {
    if (!name) return nullptr;
    for (const commandtableinfo *t = CommandTables; t; t = t->next) {
        if (!t->table) continue;
        for (const commandinfo *row = t->table; row->name; row++)
            if (CompareNoCase(row->name, name) == 0) return row->name;
    }
    return nullptr;
}

void ForgetCommandTables(const void *owner) {
    for (commandtableinfo **at = &CommandTables; *at;) {
        commandtableinfo *t = *at;
        if (owner && t->owner == owner) {
            *at = t->next;
            FreeMemory(t);
        } else {
            at = &t->next;
        }
    }
}

void FreeCommandTables() {
    while (commandtableinfo *t = CommandTables) {
        CommandTables = t->next;
        FreeMemory(t);
    }
}

// ---- Kernel accessors ----

int CopyString(char *destination, size_t size, const char *source) {
    if (size == 0) return 0;
    if (!source) source = "";
    size_t length = std::strlen(source);
    bool fits = length < size;
    if (!fits) length = size - 1;
    std::memcpy(destination, source, length);
    destination[length] = 0;
    return fits;
}

}  // namespace qv
