// The 21 named layer filters and the "filters" reader that layer styles and display options share.
#include "graphics/layerfilters.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/packedtable.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

// The kind decides where an argument lands: ARG_REAL goes to realargs, the other two to intargs.
// ARG_LEVEL is also held to 0-255 and is read by a function that accepts percentages.
enum : int { ARG_INTEGER, ARG_LEVEL, ARG_REAL };

struct filterarginfo {
    int kind;
    // One double serves each kind and is cast when used; the integer defaults, up to 0xFFFFFF, are
    // exact in it.
    double def;
};

// The name is held in the row, so the table has no pointers to relocate at start.
struct filternameinfo {
    // The longest name, waterripple, has 11 characters.
    inlinetext<12> name;
    int count;
    // A slot holds four integers and four reals, so a row may not have more than four of either
    // kind. The one five-argument row, waterripple, splits into three and two.
    filterarginfo args[5];
};
static_assert(HoldsNoPointer<filternameinfo>());

// In slot order.
constexpr filternameinfo FILTER_NAMES[LAYERFILTER_COUNT] = {
    {"blur", 1, {{ARG_REAL, 5.0}}},
    {"charcoal", 1, {{ARG_REAL, 2.0}}},
    {"contrast", 2, {{ARG_INTEGER, 1}, {ARG_INTEGER, 1}}},
    {"edge", 1, {{ARG_REAL, 5.0}}},
    {"emboss", 1, {{ARG_REAL, 5.0}}},
    {"gamma", 3, {{ARG_REAL, 1.0}, {ARG_REAL, 1.0}, {ARG_REAL, 1.0}}},
    {"grayscale", 0, {}},
    {"invert", 0, {}},
    {"modulate", 3, {{ARG_REAL, 100.0}, {ARG_REAL, 100.0}, {ARG_REAL, 100.0}}},
    {"monochrome", 1, {{ARG_INTEGER, 1}}},
    {"oilpaint", 1, {{ARG_REAL, 2.0}}},
    {"pixelate", 1, {{ARG_INTEGER, 10}}},
    {"sepiatone", 1, {{ARG_LEVEL, 204}}},
    {"sharpen", 1, {{ARG_REAL, 5.0}}},
    {"solarize", 1, {{ARG_LEVEL, 128}}},
    {"swirl", 1, {{ARG_INTEGER, 180}}},
    {"tint", 2, {{ARG_INTEGER, 0xFFFFFF}, {ARG_LEVEL, 128}}},
    {"waterripple",
     5,
     {{ARG_INTEGER, 32}, {ARG_INTEGER, 1}, {ARG_INTEGER, 0}, {ARG_REAL, 0.5}, {ARG_REAL, 0.5}}},
    {"xflip", 0, {}},
    {"yflip", 0, {}},
    {"quantize", 2, {{ARG_INTEGER, 256}, {ARG_INTEGER, 1}}},
};

// Returning the code lets a caller set the error string and leave in one statement.
int Refuse(int code, const char *text) {
    SetErrorString(text);
    return code;
}

// The value at index as the argument's kind, into the slot's next integer or real argument.
void StoreArgument(vmstateinfo *vm, int index, int kind, layerfilterinfo *slot, int *ints, int *reals) {
    if (kind == ARG_REAL) {
        // Kept within float range: converting a larger double is undefined.
        double real = std::clamp(CheckNumberField(vm, index, "args"), double(-FLT_MAX), double(FLT_MAX));
        slot->realargs[(*reals)++] = float(real);
        return;
    }
    double value = kind == ARG_LEVEL ? GetNumberOrPercentArg(vm, index, 255, 0, nullptr)
                                     : CheckNumberField(vm, index, "args");
    int32_t stored = int32_t(Number32BitView(value));
    // The negated test sends NaN to 0 along with negative values. Above 255 gives 255, and the
    // rest is truncated, so 127.9 is stored as 127.
    if (kind == ARG_LEVEL) stored = !(value >= 0) ? 0 : value > 255 ? 255 : int32_t(value);
    slot->intargs[(*ints)++] = stored;
}

// Reads the entry at index (position i of the list) into its slot: 0 or the error code.
int ReadFilterEntry(vmstateinfo *vm, int entry, int i, layerfilterinfo *slots) {
    if (GetValueType(vm, entry) != VT_TABLE) return Refuse(ERR_TABEXPECTED2, "filters");
    if (!PushTableField(vm, entry, "name")) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        return Refuse(ERR_NOFILTERNAME, text);
    }
    const char *name = CheckStringField(vm, -1, nullptr, "name");
    int kind = 0;
    // The table is in slot order, so the index where the search stops is also the slot number.
    // Case is ignored.
    while (kind < LAYERFILTER_COUNT && CompareNoCase(FILTER_NAMES[kind].name, name) != 0)
        kind++;
    if (kind == LAYERFILTER_COUNT) {
        // The error string is set while the name is still on the stack, because name points at
        // text the VM owns.
        int code = Refuse(ERR_UNKNOWNFILTER, name);
        SetStackTop(vm, -2);
        return code;
    }
    SetStackTop(vm, -2);
    layerfilterinfo *slot = &slots[kind];
    int32_t disable = 0;
    GetTableFieldInt(vm, entry, "disable", &disable, nullptr);
    // Disabling clears only the enabled flag. The slot keeps its earlier priority and arguments,
    // and those in this entry are not read or checked.
    if (disable) {
        slot->enabled = 0;
        return 0;
    }
    int32_t priority = 0;
    GetTableFieldInt(vm, entry, "priority", &priority, nullptr);
    // The new state is built aside and copied to the slot at the end, so an error in the arguments
    // leaves the slot as it was.
    layerfilterinfo read{1, uint8_t(priority), {}, {}};
    const filternameinfo &row = FILTER_NAMES[kind];
    int ints = 0, reals = 0;
    if (PushTableField(vm, entry, "args")) {
        int args = GetStackTop(vm);
        if (GetValueType(vm, args) != VT_TABLE) {
            SetStackTop(vm, -2);
            return Refuse(ERR_TABEXPECTED2, "args");
        }
        // Arguments are positional from index 0 and the first nil ends them. With 0 and 2 given
        // but not 1, the value at 2 is ignored and both 1 and 2 take defaults.
        for (int a = 0; a < row.count; a++) {
            PushNumber(vm, a);
            GetTableValue(vm, args);
            bool given = GetValueType(vm, -1) != VT_NIL;
            if (given) StoreArgument(vm, GetStackTop(vm), row.args[a].kind, &read, &ints, &reals);
            SetStackTop(vm, -2);
            if (!given) break;
        }
        SetStackTop(vm, -2);
    }
    // Arguments not given take their defaults.
    int taken = ints + reals;
    // Each stored argument raised one of the two counters, so their sum is the first position
    // still to fill. For waterripple with args 16 and 2, ints is 2 and reals 0: position 2 puts 0
    // in intargs[2], and positions 3 and 4 put 0.5 in realargs[0] and realargs[1].
    for (int a = taken; a < row.count; a++) {
        if (row.args[a].kind == ARG_REAL)
            read.realargs[reals++] = float(row.args[a].def);
        else
            read.intargs[ints++] = int32_t(row.args[a].def);
    }
    *slot = read;
    return 0;
}

}  // namespace

int ReadFilterTable(vmstateinfo *vm, int t, layerfilterinfo *slots, int *changed, int *error) {
    *error = 0;
    // The pushes below would shift what a relative index refers to.
    t = AbsoluteIndex(vm, t);
    if (!PushTableField(vm, t, "filters")) return 0;
    int list = GetStackTop(vm);
    if (GetValueType(vm, list) != VT_TABLE) {
        *error = Refuse(ERR_TABEXPECTED2, "filters");
    } else {
        // The list starts at index 0 and ends at the first nil or error. Entries before a failing
        // one stay applied, and when a filter is listed twice the later entry is applied over the
        // earlier.
        for (int i = 0; !*error; i++) {
            PushNumber(vm, i);
            GetTableValue(vm, list);
            if (GetValueType(vm, -1) == VT_NIL) break;
            *error = ReadFilterEntry(vm, GetStackTop(vm), i, slots);
            // Resetting to the list's own index drops the entry and whatever an early return left
            // above it.
            SetStackTop(vm, list);
        }
    }
    // This removes the list, and the nil that ended the loop, so the stack is as the caller had
    // it.
    SetStackTop(vm, list - 1);
    // An empty list counts as read and sets the flag too.
    if (!*error && changed) *changed = 1;
    // The result is 1 even after a failure, so callers must look at *error as well.
    return 1;
}

// The text lives in the constant table, so the pointer stays valid and must not be freed. An
// unknown slot gives an empty string.
const char *LayerFilterName(int32_t slot) {
    return slot >= 0 && slot < LAYERFILTER_COUNT ? static_cast<const char *>(FILTER_NAMES[slot].name) : "";
}

void LayerFilterArgCounts(int32_t slot, int32_t *ints, int32_t *reals) {
    *ints = *reals = 0;
    // An unknown slot reports zero for both counts.
    if (slot < 0 || slot >= LAYERFILTER_COUNT) return;
    for (int a = 0; a < FILTER_NAMES[slot].count; a++)
        (FILTER_NAMES[slot].args[a].kind == ARG_REAL ? *reals : *ints) += 1;
}

// slots must point to LAYERFILTER_COUNT entries, since the scan runs by slot number until it finds
// an enabled one.
int HasActiveFilters(const layerfilterinfo *slots) {
    for (int i = 0; i < LAYERFILTER_COUNT; i++)
        if (slots[i].enabled) return 1;
    return 0;
}

}  // namespace qv
