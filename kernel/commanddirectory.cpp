// The built-in commands of the globals, entered one at a time at their first use rather than all at start:
// about 850 closures and names, of which an applet touches a few dozen. Every read of the globals that
// misses, every store of a new key and every walk asks the directory first (see vmglobalinfo::lazytable),
// so that scripts, the runtime and plug-ins find the globals as if every command had been entered at once.
#include "kernel/commanddirectory.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "kernel/vm/api_index.h"
#include "kernel/vm/function.h"
#include "kernel/vm/object.h"
#include "kernel/vm/state.h"
#include "kernel/vm/string.h"
#include "kernel/vm/table.h"

namespace qv {

namespace {

constexpr size_t NAME_SIZE = 128;  // as RegisterCommands: names are lower-cased in a buffer of this size

// A name of the directory with the newest row registered under it.
struct owedinfo {
    const commandinfo *row;
    uint32_t hash;  // HashBytes of the lower-cased name, as the name's string keeps it
    uint32_t length : 31;
    uint32_t owed : 1;  // 0 once the command is in the table (or the key was stored over)
};

}  // namespace

struct commanddirectoryinfo {
    tableinfo *table;
    std::vector<owedinfo> names;  // in the order of registration
    std::vector<uint16_t> slots;  // open addressing: 1 + the index of a name, 0 free; at most half used
    size_t owed = 0;
};

namespace {

// The name lower-cased into out (NAME_SIZE bytes) as RegisterCommands does it for names of plain ASCII;
// false for any other name, which is entered at once instead.
bool LowerAsciiName(const char *name, char *out, size_t *length) {
    size_t n = 0;
    for (; name[n] != '\0'; n++) {
        const unsigned char c = static_cast<unsigned char>(name[n]);
        if (c >= 0x80 || n + 1 >= NAME_SIZE) return false;
        out[n] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    out[n] = '\0';
    *length = n;
    return true;
}

// Whether the row's name, lower-cased, is the text.
bool SameName(const commandinfo *row, const char *text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(row->name[i]);
        if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != static_cast<unsigned char>(text[i])) return false;
    }
    return row->name[length] == '\0';
}

// The slot of the name, or the free slot where it would go.
uint16_t *FindSlot(commanddirectoryinfo *d, const char *text, size_t length, uint32_t hash) {
    const size_t mask = d->slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint16_t *slot = &d->slots[i];
        if (*slot == 0) return slot;
        const owedinfo &n = d->names[*slot - 1];
        if (n.hash == hash && n.length == length && SameName(n.row, text, length)) return slot;
    }
}

// Room for `more` further names; false when the directory cannot hold that many.
bool Reserve(commanddirectoryinfo *d, size_t more) {
    const size_t names = d->names.size() + more;
    if (names >= UINT16_MAX) return false;
    if (names > d->names.capacity()) d->names.reserve(std::max(names, 2 * d->names.capacity()));
    size_t size = d->slots.empty() ? 64 : d->slots.size();
    while (size < 2 * names)
        size *= 2;
    if (size == d->slots.size()) return true;
    d->slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t n = 0; n < d->names.size(); n++) {
        size_t i = d->names[n].hash & mask;
        while (d->slots[i] != 0)
            i = (i + 1) & mask;
        d->slots[i] = static_cast<uint16_t>(n + 1);
    }
    return true;
}

commanddirectoryinfo *DirectoryOf(vmstateinfo *vm) {
    return static_cast<commanddirectoryinfo *>(vm->global->lazydata);
}

// Stores a closure of the function under the name in the table; the caller marks the slot as no longer owed
// once this returned (a failure leaves the command owed).
void EnterCommand(vmstateinfo *vm, tableinfo *table, const vmvalueinfo *key, commandfunc function) {
    nativeclosureinfo *c = NewNativeClosure(vm, 0);
    c->function = function;
    vmvalueinfo value;
    SetObject(&value, c);
    *TableSet(vm, table, key) = value;
}

void FreeDirectory(vmstateinfo *, void *data) {
    delete static_cast<commanddirectoryinfo *>(data);
}

// Ends the arrangement: the globals are an ordinary table from now on.
void CloseDirectory(vmstateinfo *vm) {
    vmglobalinfo *g = vm->global;
    FreeDirectory(vm, g->lazydata);
    g->lazytable = nullptr;
    g->lazyfill = nullptr;
    g->lazydata = nullptr;
    g->lazyfree = nullptr;
}

int FillFromDirectory(vmstateinfo *vm, const vmvalueinfo *key) {
    commanddirectoryinfo *d = DirectoryOf(vm);
    if (key != nullptr) {
        const stringinfo *name = StringOf(key);
        const uint16_t *slot = FindSlot(d, StringText(name), name->length, name->hash);
        if (*slot == 0 || !d->names[*slot - 1].owed) return 0;
        owedinfo *s = &d->names[*slot - 1];
        EnterCommand(vm, d->table, key, s->row->function);
        s->owed = 0;
        if (--d->owed == 0) CloseDirectory(vm);
        return 1;
    }
    for (owedinfo &s : d->names) {
        if (!s.owed) continue;
        char text[NAME_SIZE];
        size_t length = 0;
        LowerAsciiName(s.row->name, text, &length);  // plain ASCII, as DeferGlobalCommand checked
        vmvalueinfo name;
        SetObject(&name, InternHashedString(vm, text, length, s.hash));
        EnterCommand(vm, d->table, &name, s.row->function);
        s.owed = 0;
        d->owed--;
    }
    CloseDirectory(vm);
    return 1;
}

}  // namespace

commanddirectoryinfo *OpenGlobalDirectory(vmstateinfo *vm, int index, size_t rows) {
    const vmvalueinfo *slot = AcceptableValue(vm, index);
    if (slot->tag != VT_TABLE || vm->globals.tag != VT_TABLE || TableOf(slot) != TableOf(&vm->globals))
        return nullptr;
    tableinfo *table = TableOf(slot);
    vmglobalinfo *g = vm->global;
    commanddirectoryinfo *d;
    if (g->lazytable != nullptr) {
        if (g->lazytable != table) return nullptr;
        d = DirectoryOf(vm);
    } else {
        d = new (std::nothrow) commanddirectoryinfo;
        if (d == nullptr) return nullptr;
        d->table = table;
        g->lazytable = table;
        g->lazyfill = FillFromDirectory;
        g->lazydata = d;
        g->lazyfree = FreeDirectory;
    }
    bool room;
    try {
        room = Reserve(d, rows);
    } catch (const std::bad_alloc &) {
        room = false;
    }
    if (!room && d->names.empty()) CloseDirectory(vm);
    return room ? d : nullptr;
}

int DeferGlobalCommand(vmstateinfo *vm, commanddirectoryinfo *d, const commandinfo *row) {
    char text[NAME_SIZE];
    size_t length;
    if (!LowerAsciiName(row->name, text, &length)) return 0;
    const uint32_t hash = HashBytes(text, length);
    // A name the table holds a key for already is replaced at once, as registration does: a store to a key
    // that is there, even holding nil, does not ask the directory.
    if (stringinfo *known = FindInternedString(vm, text, length, hash)) {
        vmvalueinfo key;
        SetObject(&key, known);
        if (TableGet(d->table, &key) != &NilObject) return 0;
    }
    uint16_t *slot = FindSlot(d, text, length, hash);
    if (*slot == 0) {
        d->names.push_back(owedinfo{row, hash, static_cast<uint32_t>(length), 0});
        *slot = static_cast<uint16_t>(d->names.size());
    }
    owedinfo *s = &d->names[*slot - 1];
    if (!s->owed) d->owed++;
    s->row = row;
    s->owed = 1;
    return 1;
}

}  // namespace qv
