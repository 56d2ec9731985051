// The built-in commands of the globals, entered one at a time at their first use rather than all at start:
// about 850 closures and names, of which an applet touches a few dozen. Every read of the globals that
// misses, every store of a new key and every walk asks the directory first (see vmglobalinfo::lazytable),
// so that scripts, the runtime and plug-ins find the globals as if every command had been entered at once.
//
// Registration only notes the tables. The first few lookups search them, newest row first; after that, or
// for a walk, an index of the names is made once.
#include "kernel/commanddirectory.h"

#include <cstdint>
#include <new>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/api_index.h"
#include "kernel/vm/do.h"
#include "kernel/vm/function.h"
#include "kernel/vm/object.h"
#include "kernel/vm/state.h"
#include "kernel/vm/string.h"
#include "kernel/vm/table.h"

namespace qv {

namespace {

constexpr size_t NAME_SIZE = 128;  // as RegisterCommands: names are lower-cased in a buffer of this size
constexpr int SEARCHES_BEFORE_INDEX = 32;

// A table of rows as registered, with which of its commands the globals are still owed.
struct owedtableinfo {
    const commandinfo *rows;
    std::vector<uint8_t> owed;  // by row: 1 until the command is in the table (or its key was stored over)
};

// A name of the index: the newest row registered under it.
struct indexedinfo {
    uint16_t table, row;
    uint32_t hash;  // HashBytes of the lower-cased name, as the name's string keeps it
    uint32_t length;
};

}  // namespace

struct commanddirectoryinfo {
    tableinfo *table;
    std::vector<owedtableinfo> tables;  // in the order of registration
    std::vector<indexedinfo> names;
    std::vector<uint16_t> slots;  // open addressing over names: 1 + an index, 0 free; empty: no index yet
    std::vector<size_t> taken;    // rows of the table being opened that its key holders take at once
    size_t owed = 0;
    int searches = 0;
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

size_t RowCount(const commandinfo *rows) {
    size_t n = 0;
    while (rows[n].name != nullptr)
        n++;
    return n;
}

// The slot of the name in the index, or the free slot where it would go.
uint16_t *FindSlot(commanddirectoryinfo *d, const char *text, size_t length, uint32_t hash) {
    const size_t mask = d->slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint16_t *slot = &d->slots[i];
        if (*slot == 0) return slot;
        const indexedinfo &n = d->names[*slot - 1];
        if (n.hash == hash && n.length == length &&
            SameName(&d->tables[n.table].rows[n.row], text, length))
            return slot;
    }
}

// Indexes every registered name, the newer rows over the older; false when memory or the index's numbers
// run out, leaving no index.
bool BuildIndex(commanddirectoryinfo *d) {
    size_t rows = 0;
    for (const owedtableinfo &t : d->tables)
        rows += t.owed.size();
    if (d->tables.size() > UINT16_MAX || rows >= UINT16_MAX) return false;
    size_t size = 64;
    while (size < 2 * rows)
        size *= 2;
    try {
        d->names.reserve(rows);
        d->slots.assign(size, 0);
    } catch (const std::bad_alloc &) {
        d->slots.clear();
        return false;
    }
    for (size_t t = 0; t < d->tables.size(); t++) {
        const owedtableinfo &table = d->tables[t];
        for (size_t r = 0; r < table.owed.size(); r++) {
            char text[NAME_SIZE];
            size_t length = 0;
            if (table.rows[r].function == nullptr || !LowerAsciiName(table.rows[r].name, text, &length)) continue;
            const uint32_t hash = HashBytes(text, length);
            uint16_t *slot = FindSlot(d, text, length, hash);
            const indexedinfo entry{static_cast<uint16_t>(t), static_cast<uint16_t>(r), hash,
                                    static_cast<uint32_t>(length)};
            if (*slot != 0) {
                d->names[*slot - 1] = entry;
            } else {
                d->names.push_back(entry);
                *slot = static_cast<uint16_t>(d->names.size());
            }
        }
    }
    return true;
}

// The newest row registered under the name, as (table, row); false when there is none.
bool FindRow(commanddirectoryinfo *d, const char *text, size_t length, uint32_t hash, size_t *table,
             size_t *row) {
    if (d->slots.empty() && ++d->searches > SEARCHES_BEFORE_INDEX) BuildIndex(d);
    if (!d->slots.empty()) {
        const uint16_t slot = *FindSlot(d, text, length, hash);
        if (slot == 0) return false;
        *table = d->names[slot - 1].table;
        *row = d->names[slot - 1].row;
        return true;
    }
    for (size_t t = d->tables.size(); t-- > 0;) {
        const owedtableinfo &owed = d->tables[t];
        for (size_t r = owed.owed.size(); r-- > 0;) {
            if (owed.rows[r].function != nullptr && SameName(&owed.rows[r], text, length)) {
                *table = t;
                *row = r;
                return true;
            }
        }
    }
    return false;
}

commanddirectoryinfo *DirectoryOf(vmstateinfo *vm) {
    return static_cast<commanddirectoryinfo *>(vm->global->lazydata);
}

// Stores a closure of the function under the name in the table; the caller marks the row as no longer owed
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
        size_t t, r;
        if (!FindRow(d, StringText(name), name->length, name->hash, &t, &r) || !d->tables[t].owed[r]) return 0;
        EnterCommand(vm, d->table, key, d->tables[t].rows[r].function);
        d->tables[t].owed[r] = 0;
        if (--d->owed == 0) CloseDirectory(vm);
        return 1;
    }
    if (d->slots.empty() && !BuildIndex(d)) RaiseErrorAlways(vm, ERR_MEM);
    for (const indexedinfo &n : d->names) {
        uint8_t &owed = d->tables[n.table].owed[n.row];
        if (!owed) continue;
        const commandinfo &row = d->tables[n.table].rows[n.row];
        char text[NAME_SIZE];
        size_t length = 0;
        LowerAsciiName(row.name, text, &length);  // the index holds names of plain ASCII only
        vmvalueinfo name;
        SetObject(&name, InternHashedString(vm, text, length, n.hash));
        EnterCommand(vm, d->table, &name, row.function);
        owed = 0;
    }
    CloseDirectory(vm);
    return 1;
}

}  // namespace

commanddirectoryinfo *OpenGlobalDirectory(vmstateinfo *vm, int index, const commandinfo *rows) {
    const vmvalueinfo *slot = AcceptableValue(vm, index);
    if (slot->tag != VT_TABLE || vm->globals.tag != VT_TABLE || TableOf(slot) != TableOf(&vm->globals))
        return nullptr;
    tableinfo *table = TableOf(slot);
    vmglobalinfo *g = vm->global;
    // Tables come while the directory is only searched: an index would have to take them in.
    if (g->lazytable != nullptr && (g->lazytable != table || !DirectoryOf(vm)->slots.empty())) return nullptr;
    commanddirectoryinfo *d = g->lazytable != nullptr ? DirectoryOf(vm) : new (std::nothrow) commanddirectoryinfo;
    if (d == nullptr) return nullptr;
    const size_t count = RowCount(rows);
    try {
        d->tables.push_back(owedtableinfo{rows, std::vector<uint8_t>(count, 0)});
        d->taken.clear();
        // A name the table holds a key for already is replaced at once, as registration does: a store to a
        // key that is there, even holding nil, does not ask the directory.
        for (int i = 0; i < TableNodeCount(table); i++) {
            const vmvalueinfo &k = table->nodes[i].key;
            if (k.tag != VT_STRING) continue;
            const stringinfo *s = StringOf(&k);
            for (size_t r = 0; r < count; r++)
                if (SameName(&rows[r], StringText(s), s->length)) d->taken.push_back(r);
        }
    } catch (const std::bad_alloc &) {
        if (g->lazytable == nullptr) {
            delete d;
        } else {
            if (!d->tables.empty() && d->tables.back().rows == rows) d->tables.pop_back();
        }
        return nullptr;
    }
    if (g->lazytable == nullptr) {
        d->table = table;
        g->lazytable = table;
        g->lazyfill = FillFromDirectory;
        g->lazydata = d;
        g->lazyfree = FreeDirectory;
    }
    return d;
}

int DeferGlobalCommand(vmstateinfo *, commanddirectoryinfo *d, const commandinfo *row) {
    owedtableinfo &table = d->tables.back();
    const size_t r = static_cast<size_t>(row - table.rows);
    for (size_t taken : d->taken)
        if (taken == r) return 0;
    char text[NAME_SIZE];
    size_t length;
    if (!LowerAsciiName(row->name, text, &length)) return 0;
    table.owed[r] = 1;
    d->owed++;
    return 1;
}

}  // namespace qv
