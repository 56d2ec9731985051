// Values that the runtime keeps in the VM's registry: named values shared with the runtime, registered
// metatables, and the tables of names that scripts resolve at run time, labels of the main chunk and
// "#" constants. Names of labels and constants are lower-cased in the current text encoding, at most 127
// bytes of them counting.
#pragma once
#include "kernel/packedtable.h"
#include "kernel/vm/vm.h"

namespace qv {

// ---- Named registry values ----
// The light userdata under key, or NULL.
void *GetRegistryPointer(vmstateinfo *vm, const char *key);
// The string under key (valid while the registry holds it), or NULL.
const char *GetRegistryString(vmstateinfo *vm, const char *key);
// The number under key, or 0.
double GetRegistryNumber(vmstateinfo *vm, const char *key);
void SetRegistryPointer(vmstateinfo *vm, const char *key, void *pointer);
// A NULL text removes the value.
void SetRegistryString(vmstateinfo *vm, const char *key, const char *text);
void SetRegistryNumber(vmstateinfo *vm, const char *key, double number);

// ---- Metatables ----
// Pushes the value registered under name and returns 0; else creates a table registered under name (and
// the table back to name), leaves it pushed and returns 1.
int CreateMetatable(vmstateinfo *vm, const char *name);
// Pushes the metatable registered under name, or nil.
void GetRegisteredMetatable(vmstateinfo *vm, const char *name);
// The block of the full userdata at index when its metatable is the one registered under name, else NULL.
void *GetUserDataOfType(vmstateinfo *vm, int index, const char *name);
// Pushes the raw field of the value's metatable and returns 1; 0 with nothing pushed when there is none.
int GetMetaField(vmstateinfo *vm, int index, const char *field);
// Calls the metatable's field with the value for one result, left pushed, and returns 1; 0 when the field
// is missing. A command's error code is raised as a failed command's.
int CallMetaMethod(vmstateinfo *vm, int index, const char *field);

// ---- Labels ----
// Enters a label of the main chunk: name -> instruction index. For the applet loader.
void RegisterLabel(vmstateinfo *vm, const char *name, int index);
// The instruction index of a label, or -1 when there are no labels, the label is unknown or not a number.
int FindLabel(vmstateinfo *vm, const char *name);

// ---- Constants ----
// One named constant; arrays end with a row whose name is NULL.
struct constantinfo {
    const char *name;
    const char *string;  // NULL: the constant is the number
    double number;
};

// Enters the rows into "constants" (user 0) or "userconstants" (user 1); later rows win over earlier ones.
void RegisterConstants(vmstateinfo *vm, const constantinfo *rows, int user);
// The same for a built-in library's rows into "constants", which must live as long as the VM: they are
// entered when a constant is first looked up, so that a run that names none does not build the table.
void RegisterBuiltinConstants(vmstateinfo *vm, const constantinfo *rows);
// A built-in library's rows in a form with no pointers (see kernel/packedtable.h): the names and strings in
// one block, the rows holding their offsets.
struct packedconstantrow {
    uint32_t name;
    uint32_t string;  // NO_TEXT: the constant is the number
    double number;
};
template <size_t ROWS, size_t SIZE>
struct packedconstants {
    packedconstantrow rows[ROWS];
    char chars[SIZE];
};

// Packs a constant array of rows ended by a NULL name: PackedConstants<LibraryConstants>.
template <const constantinfo *ROWS>
consteval auto PackConstants() {
    constexpr size_t count = [] {
        size_t n = 0;
        while (ROWS[n].name)
            n++;
        return n;
    }();
    constexpr size_t size = [] {
        size_t n = 0;
        for (size_t r = 0; r < count; r++)
            n += PackedTextSize(ROWS[r].name) + PackedTextSize(ROWS[r].string);
        return n;
    }();
    static_assert(HoldsNoPointer<packedconstants<count, size>>());
    packedconstants<count, size> packed{};
    size_t used = 0;
    for (size_t r = 0; r < count; r++) {
        packed.rows[r].name = PackText(packed.chars, &used, ROWS[r].name);
        packed.rows[r].string = PackText(packed.chars, &used, ROWS[r].string);
        packed.rows[r].number = ROWS[r].number;
    }
    return packed;
}
template <const constantinfo *ROWS>
inline constexpr auto PackedConstants = PackConstants<ROWS>();

// The packed rows as plain ones, made at the first call (not at start): for code that reads the rows.
template <const constantinfo *ROWS>
const constantinfo *UnpackedConstants() {
    constexpr const auto &packed = PackedConstants<ROWS>;
    constexpr size_t count = sizeof packed.rows / sizeof packed.rows[0];
    static constantinfo rows[count + 1];
    static const bool made = [] {
        for (size_t n = 0; n < count; n++)
            rows[n] = {packed.chars + packed.rows[n].name, TextAt(packed.chars, packed.rows[n].string),
                       packed.rows[n].number};
        return true;
    }();
    (void)made;
    return rows;
}

void RegisterBuiltinConstants(vmstateinfo *vm, const packedconstantrow *rows, size_t count,
                              const char *chars);
// The same for packed rows, which are entered in the same order among the others.
template <size_t ROWS, size_t SIZE>
void RegisterBuiltinConstants(vmstateinfo *vm, const packedconstants<ROWS, SIZE> &table) {
    RegisterBuiltinConstants(vm, table.rows, ROWS, table.chars);
}

// Looks name up in "constants", then in "userconstants": 1 when found, with *string the text of a string
// constant (valid while the registry holds it) or NULL and *number the number of a numeric one; either
// output may be NULL. 0 when unknown.
int FindConstant(vmstateinfo *vm, const char *name, const char **string, double *number);
// The same lookup in one table of the registry; a missing table finds nothing.
int FindConstantIn(vmstateinfo *vm, const char *name, const char **string, double *number, const char *table);

}  // namespace qv
