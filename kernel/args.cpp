/*
 * Moves values between the script stack and C: readers turn arguments and table fields into
 * numbers, strings and ids, and writers build result tables. An options reader fetches its field
 * with PushTableField, converts the value on top and takes it off again, so the stack ends as it
 * began on success and failure alike. Because a raised error can be consumed and return, the code
 * after each raise goes on to a failure value. A few function pointers, shared by the whole
 * process, link to the layers above and have a defined answer until they are installed.
 */
#include "kernel/args.h"

#include <charconv>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"

namespace qv {

namespace {

// Bounds both the key buffer and the scan in FindConstantByName; characters past the limit are
// left unread.
constexpr int CONSTANT_NAME_MAX = 64;  // characters of a "#" constant's name

linkedfilefunc LinkedFileResolver = nullptr;

// Until the layer stack installs its lookup no display has layers.
int NoLayers(vmstateinfo *, const char *) {
    return 0;
}
// Never NULL, since the setter swaps NULL for NoLayers; callers therefore call it without a test,
// unlike the other installed pointers.
layerpositionfunc LayerPosition = NoLayers;

// The position has to be recorded before the raise, which normally does not come back and builds
// its message from it.
void RaiseArgError(vmstateinfo *vm, int n, int code) {
    SetErrorNumber(n);
    RaiseError(vm, code);
}

void RaiseFieldError(vmstateinfo *vm, const char *field, int code) {
    SetErrorString(field);
    RaiseError(vm, code);
}

// An unresolved name comes back as the same pointer; GetTableFieldStringCopy compares pointers to
// learn whether the name was replaced.
const char *ResolveName(const char *name, int fontmode, int *isfont) {
    if (LinkedFileResolver != nullptr) return LinkedFileResolver(name, fontmode, isfont);
    if (isfont != nullptr) *isfont = 0;
    return name;
}

// The number at index; *ok = 0 when it has no numeric view (nil counts as 0).
double NumberAt(vmstateinfo *vm, int index, int *ok) {
    // A result other than 0 is proof enough of a number. Only 0 is ambiguous, as it may be a real
    // 0 or a failed conversion, so IsNumber decides then.
    double d = GetNumberValue(vm, index);
    *ok = d != 0 || IsNumber(vm, index);
    // When *ok is 0, d is 0 too, which gives the readers their failure value for free.
    return d;
}

// ASCII only: bytes from 0x80 up count as no letter, whatever ToUpperChar would make of them.
int IsLetter(int c) {
    int u = c < 0x80 ? ToUpperChar(c) : 0;
    return u >= 'A' && u <= 'Z';
}

int IsDigit(int c) {
    return c >= '0' && c <= '9';
}

int IsNameChar(int c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '!' || c == '$';
}

// The string (or number) at index; NULL after the raised ERR_STRTABLEARG was consumed.
const char *StringFieldAt(vmstateinfo *vm, int index, size_t *length, const char *field) {
    // The call may convert a number in its stack slot to text, so the length is asked for only
    // afterwards.
    const char *s = GetStringValue(vm, index);
    if (length != nullptr) *length = s != nullptr ? GetStringLength(vm, index) : 0;
    if (s == nullptr) RaiseFieldError(vm, field, ERR_STRTABLEARG);
    return s;
}

}  // namespace

// ---- Options tables ----

int PushTableField(vmstateinfo *vm, int t, const char *key) {
    // Fixed before the push, because a relative index such as -1 would then mean the key instead
    // of the table.
    t = AbsoluteIndex(vm, t);
    CheckStackSpace(vm, 2);
    PushString(vm, key);
    GetTableValue(vm, t);
    if (GetValueType(vm, -1) != VT_NIL) return 1;
    // Drops the nil, so a caller that gets 0 has nothing to pop.
    SetStackTop(vm, -2);
    return 0;
}

namespace {

// Pops the field's value; found says whether it was taken.
int PopField(vmstateinfo *vm, int taken, int *found) {
    // Removes just the top value. Callers finish converting or copying it before they come here.
    SetStackTop(vm, -2);
    // The flag is only ever set, never cleared, so the caller must clear it first; several fields
    // can then share one flag.
    if (taken && found != nullptr) *found = 1;
    return taken;
}

// t[key] as a number: 1 with *value, or 0 when it is nil (or after a consumed error); the value is popped.
int NumberField(vmstateinfo *vm, int t, const char *key, double *value, int *found) {
    if (!PushTableField(vm, t, key)) return 0;
    int ok;
    double d = NumberAt(vm, -1, &ok);
    if (ok) {
        *value = d;
    } else {
        // Falls through to the pop when the error was consumed, which keeps the stack level.
        RaiseFieldError(vm, key, ERR_NUMTABLEARG);
    }
    return PopField(vm, ok, found);
}

// The field value on top as a number, or the percentage of a text; 0 after a raised error was consumed.
int ReadPercentField(vmstateinfo *vm, const char *key, int overhundred, double *value, int *percent) {
    *percent = 0;
    // The tag is tested rather than the numeric view, because the text "50" has to reach the
    // parser. The value stays on the stack for the caller to pop.
    int type = GetValueType(vm, -1);
    if (type == VT_NUMBER) {
        *value = GetNumberValue(vm, -1);
        // A plain number has no range check: 250 passes even without overhundred.
        return 1;
    }
    if (type != VT_STRING) {
        RaiseFieldError(vm, key, ERR_NUMTABLEARG);
        return 0;
    }
    // The limits apply to percentages alone: "-5" and "250" pass, "-5%" fails, and "150%" passes
    // only with overhundred.
    if (!ParsePercentText(GetStringValue(vm, -1), GetStringLength(vm, -1), value, percent) ||
        (*percent && (!(*value >= 0) || (*value > 100 && !overhundred)))) {
        RaiseFieldError(vm, key, ERR_PERCENTFORMATSTR);
        return 0;
    }
    return 1;
}

}  // namespace

void SetLinkedFileResolver(linkedfilefunc resolve) {
    LinkedFileResolver = resolve;
}

void SetLayerPositionLookup(layerpositionfunc lookup) {
    LayerPosition = lookup != nullptr ? lookup : NoLayers;
}

int FindLayerPosition(vmstateinfo *vm, const char *name) {
    return LayerPosition(vm, name);
}

namespace {
layerdatafunc LayerData = nullptr;
pendingobjectsfunc PendingObjectsFreer = nullptr;
}  // namespace

void SetLayerDataLookup(layerdatafunc lookup) {
    LayerData = lookup;
}

int FindLayerDataList(vmstateinfo *vm, int n, objectdatainfo ***list) {
    // Without a lookup *list is not written, so callers must test the code before using it.
    return LayerData ? LayerData(vm, n, list) : ERR_NOLAYERS;
}

void SetPendingObjectsFreer(pendingobjectsfunc freer) {
    PendingObjectsFreer = freer;
}

void FreePendingLayerObjects(vmstateinfo *vm) {
    if (PendingObjectsFreer) PendingObjectsFreer(vm);
}

// ---- Plain arguments ----

double CheckNumberArg(vmstateinfo *vm, int n) {
    int ok;
    double d = NumberAt(vm, n, &ok);
    if (!ok) RaiseArgError(vm, n, ERR_NUMEXPECTED);
    return d;
}

int32_t CheckIntegerArg(vmstateinfo *vm, int n) {
    return static_cast<int32_t>(Number32BitView(CheckNumberArg(vm, n)));
}

double GetOptionalNumberArg(vmstateinfo *vm, int n, double def) {
    // With def 5, a missing argument gives 5 but an explicit nil gives 0.
    return GetValueType(vm, n) == VT_NONE ? def : CheckNumberArg(vm, n);
}

int32_t GetOptionalIntegerArg(vmstateinfo *vm, int n, int32_t def) {
    return GetValueType(vm, n) == VT_NONE ? def : CheckIntegerArg(vm, n);
}

const char *CheckStringArg(vmstateinfo *vm, int n, size_t *length) {
    const char *s = GetStringValue(vm, n);
    if (length != nullptr) *length = s != nullptr ? GetStringLength(vm, n) : 0;
    if (s != nullptr) return s;
    RaiseArgError(vm, n, ERR_STREXPECTED);
    // An empty string instead of NULL lets the caller carry on after a consumed error without a
    // test.
    return "";
}

const char *GetOptionalStringArg(vmstateinfo *vm, int n, const char *def, size_t *length) {
    if (GetValueType(vm, n) != VT_NONE) return CheckStringArg(vm, n, length);
    if (length != nullptr) *length = def != nullptr ? std::strlen(def) : 0;
    // The default is handed back as it is, so a NULL def makes NULL a possible result here.
    return def;
}

void CheckTableArg(vmstateinfo *vm, int n) {
    CheckArgType(vm, n, VT_TABLE);
}

void CheckFunctionArg(vmstateinfo *vm, int n) {
    CheckArgType(vm, n, VT_FUNCTION);
}

void CheckArgType(vmstateinfo *vm, int n, int type) {
    // Tags must match exactly, so the text "5" fails for VT_NUMBER although CheckNumberArg would
    // accept it.
    if (GetValueType(vm, n) == type) return;
    // Stands for each wanted type that has no case below, the userdata types included.
    int code = ERR_UDEXPECTED;
    switch (type) {
        case VT_NUMBER:
            code = ERR_NUMEXPECTED;
            break;
        case VT_STRING:
            code = ERR_STREXPECTED;
            break;
        case VT_TABLE:
            code = ERR_TABEXPECTED;
            break;
        case VT_FUNCTION:
            code = ERR_FUNCEXPECTED;
            break;
        default:
            break;
    }
    RaiseArgError(vm, n, code);
}

void *CheckUserDataArg(vmstateinfo *vm, int n) {
    int type = GetValueType(vm, n);
    if (type == VT_USERDATA || type == VT_LIGHTUSERDATA) return GetUserData(vm, n);
    RaiseArgError(vm, n, ERR_UDEXPECTED);
    return nullptr;
}

// ---- Field values ----

double CheckNumberField(vmstateinfo *vm, int index, const char *field) {
    int ok;
    double d = NumberAt(vm, index, &ok);
    if (!ok) RaiseFieldError(vm, field, ERR_NUMTABLEARG);
    return d;
}

int32_t CheckIntegerField(vmstateinfo *vm, int index, const char *field) {
    return static_cast<int32_t>(Number32BitView(CheckNumberField(vm, index, field)));
}

const char *CheckStringField(vmstateinfo *vm, int index, size_t *length, const char *field) {
    const char *s = StringFieldAt(vm, index, length, field);
    return s != nullptr ? s : "";
}

double GetCallbackNumber(vmstateinfo *vm, int index, int *code) {
    int ok;
    double d = NumberAt(vm, index, &ok);
    // With code NULL a failed conversion looks the same as a returned 0.
    if (code != nullptr) *code = ok ? 0 : ERR_NUMCALLBACK;
    return d;
}

const char *GetCallbackString(vmstateinfo *vm, int index, size_t *length, int *code) {
    const char *s = GetStringValue(vm, index);
    if (code != nullptr) *code = s != nullptr ? 0 : ERR_STRCALLBACK;
    if (length != nullptr) *length = s != nullptr ? GetStringLength(vm, index) : 0;
    return s;
}

// ---- The player's conventions ----

const char *GetFileNameArg(vmstateinfo *vm, int n, int fontmode, int *isfont) {
    // After a consumed error the empty string still goes through the resolver.
    return ResolveName(CheckStringArg(vm, n, nullptr), fontmode, isfont);
}

qvidinfo GetObjectIDArg(vmstateinfo *vm, int n) {
    // A handle has no numeric view, so it must be picked out before the number reader sees it. A
    // number such as 3.7 becomes {3, NULL}.
    if (GetValueType(vm, n) == VT_LIGHTUSERDATA) return {0, GetUserData(vm, n)};
    return {NumberIntegerView(CheckNumberArg(vm, n)), nullptr};
}

int32_t GetOptIntArg(vmstateinfo *vm, int n, int *isnil) {
    // Nil also reads as 0 below, so this flag is the one way to tell it from a given 0.
    if (isnil != nullptr) *isnil = GetValueType(vm, n) == VT_NIL;
    return NumberIntegerView(CheckNumberArg(vm, n));
}

const char *GetStringArgChars(vmstateinfo *vm, int n, int *length, int utf8, size_t *bytes) {
    size_t size;
    const char *s = CheckStringArg(vm, n, &size);
    if (bytes != nullptr) *bytes = size;
    // Capped so that a huge string cannot turn into a negative count; *bytes keeps the full size.
    int count = size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
    if (utf8) {
        int invalid;
        // Replaces the byte count: a text of one two-byte character gives a length of 1 and *bytes
        // of 2.
        count = CountUTF8CharsN(s, size, &invalid);
        if (invalid) RaiseArgError(vm, n, ERR_INVALIDUTF8ARG);
    }
    if (length != nullptr) *length = count;
    return s;
}

void PushSubString(vmstateinfo *vm, const char *text, int start, int length, int utf8) {
    // A negative start is taken as the beginning; the length is not shortened to match.
    if (start < 0) start = 0;
    size_t from = static_cast<size_t>(start);
    // Turns characters into bytes. For "aéb" with start 1 and length 1, from is 1 and the count
    // below is 2, so "é" is pushed.
    if (utf8) from = static_cast<size_t>(GetUTF8Offset(text, start));
    size_t count;
    if (length < 0) {
        count = std::strlen(text + from);  // the rest; -1 is the only negative length callers mean
    } else if (utf8) {
        count = static_cast<size_t>(GetUTF8Offset(text + from, length));
    } else {
        // Taken unchecked, as is start in byte mode, so the caller must have fitted both to the
        // text.
        count = static_cast<size_t>(length);
    }
    CheckStackSpace(vm, 1);
    PushByteString(vm, text + from, count);
}

int FindConstantByName(vmstateinfo *vm, const char *text, int *consumed, const char **string,
                       double *number) {
    if (text[0] != '#') return ERR_WRONGUSAGE;
    // Unsigned, so that bytes above 0x7F reach the character tests as 128 and up rather than as
    // negative numbers.
    const auto *name = reinterpret_cast<const unsigned char *>(text + 1);
    if (!(IsLetter(name[0]) || name[0] == '_')) return ERR_SYNTAXERROR;
    char key[CONSTANT_NAME_MAX + 1];
    int n = 0;
    // The terminating zero is no name character, so the scan also ends with the text.
    while (n < CONSTANT_NAME_MAX && IsNameChar(name[n])) {
        key[n] = static_cast<char>(name[n]);
        n++;
    }
    key[n] = '\0';
    // The key is the longest run of name characters: "#RED+1" looks up "RED" and, when found,
    // reports 4 consumed.
    if (!FindConstant(vm, key, string, number)) return ERR_FINDCST;
    if (consumed != nullptr) *consumed = n + 1;
    return 0;
}

int ParsePercentText(const char *text, size_t length, double *value, int *percent) {
    const char *p = text;
    const char *end = text + length;
    while (p < end && (*p == ' ' || *p == '\t'))
        p++;
    // Blanks and the sign are handled by hand because from_chars accepts neither leading blanks
    // nor a "+".
    int negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-')) p++;
    // Decimal only: no "inf", "nan" or hexadecimal ("0x10" is 0 followed by text).
    if (!(p < end && (IsDigit(*p) || (*p == '.' && p + 1 < end && IsDigit(p[1]))))) return 0;
    double v;
    // Stops at the first character that is not part of the number, and the "%" must stand right
    // there: " -12.5%" gives -12.5 with *percent set, while "50 %" gives 50 without it. Other
    // trailing text is ignored.
    auto [stop, error] = std::from_chars(p, end, v, std::chars_format::general);
    if (error != std::errc()) return 0;  // out of range
    *value = negative ? -v : v;
    *percent = stop < end && *stop == '%';
    return 1;
}

// ---- Result tables ----

namespace {

// Stores the value on top into the table below it under key.
void StoreField(vmstateinfo *vm, const char *key) {
    // On entry the table lies right below the value. The key is pushed and moved under the value,
    // giving table, key, value; the store then takes both off and leaves the table on top for the
    // next field.
    CheckStackSpace(vm, 1);
    PushString(vm, key);
    InsertStackValue(vm, -2);
    SetTableValue(vm, -3);
}

}  // namespace

void SetTableFieldInt(vmstateinfo *vm, const char *key, int32_t value) {
    SetTableFieldNumber(vm, key, value);
}

void SetTableFieldUInt(vmstateinfo *vm, const char *key, uint32_t value) {
    // The double holds every 32-bit value exactly, so 4294967295 arrives in the script as a
    // positive number.
    SetTableFieldNumber(vm, key, value);
}

void SetTableFieldNumber(vmstateinfo *vm, const char *key, double value) {
    CheckStackSpace(vm, 2);
    PushNumber(vm, value);
    StoreField(vm, key);
}

void SetTableFieldString(vmstateinfo *vm, const char *key, const char *text) {
    CheckStackSpace(vm, 2);
    PushString(vm, text);
    StoreField(vm, key);
}

void SetTableFieldID(vmstateinfo *vm, const char *key, const qvidinfo *id) {
    PushObjectID(vm, id);
    StoreField(vm, key);
}

int PushObjectID(vmstateinfo *vm, const qvidinfo *id) {
    CheckStackSpace(vm, 2);
    if (id->handle != nullptr) {
        PushLightUserData(vm, id->handle);
    } else {
        PushNumber(vm, id->number);
    }
    return 1;
}

// ---- Options tables ----

int GetTableFieldInt(vmstateinfo *vm, int t, const char *key, int32_t *value, int *found) {
    // Read into a local first, so a nil or unusable field leaves the default that the caller put
    // in *value.
    double d;
    if (!NumberField(vm, t, key, &d, found)) return 0;
    *value = NumberIntegerView(d);
    return 1;
}

// 0xFF112233 is 4279312947 as a script number and is stored as -15654349, which has the same 32
// bits.
int GetTableFieldColor(vmstateinfo *vm, int t, const char *key, int32_t *value, int *found) {
    double d;
    if (!NumberField(vm, t, key, &d, found)) return 0;
    *value = static_cast<int32_t>(Number32BitView(d));
    return 1;
}

int GetTableFieldNumber(vmstateinfo *vm, int t, const char *key, double *value, int *found) {
    return NumberField(vm, t, key, value, found);
}

int GetTableFieldRef(vmstateinfo *vm, int t, const char *key, int *ref, int *found) {
    // PopField is not used here, since creating the reference already removes the value. The
    // reference then belongs to the caller.
    if (!PushTableField(vm, t, key)) return 0;
    *ref = CreateReference(vm, VM_REGISTRY_INDEX);  // takes the value off the stack
    if (found != nullptr) *found = 1;
    return 1;
}

int GetTableFieldIntOrPercent(vmstateinfo *vm, int t, const char *key, int overhundred, int32_t *value,
                              int *found) {
    if (!PushTableField(vm, t, key)) return 0;
    double d;
    int percent;
    int ok = ReadPercentField(vm, key, overhundred, &d, &percent);
    // The sign carries the unit: "50%" is stored as -50 and "33.7%" as -33, so "0%" cannot be told
    // from a plain 0.
    if (ok) *value = NumberIntegerView(percent ? -d : d);
    return PopField(vm, ok, found);
}

int GetTableFieldNumberOrPercent(vmstateinfo *vm, int t, const char *key, double reference, int overhundred,
                                 double *value, int *isfraction, int *found) {
    if (isfraction != nullptr) *isfraction = 0;
    if (!PushTableField(vm, t, key)) return 0;
    double d;
    int percent;
    int ok = ReadPercentField(vm, key, overhundred, &d, &percent);
    if (ok && percent) {
        // "25%" with reference 640 gives 160; with reference 0 it gives 0.25 and sets *isfraction.
        // A plain 25 stays 25 in both cases.
        if (reference != 0) {
            d = d * reference / 100;
        } else {
            d /= 100;
            if (isfraction != nullptr) *isfraction = 1;
        }
    }
    if (ok) *value = d;
    return PopField(vm, ok, found);
}

int GetTableFieldString(vmstateinfo *vm, int t, const char *key, char *buffer, size_t size, int *found) {
    if (!PushTableField(vm, t, key)) return 0;
    size_t length;
    const char *s = StringFieldAt(vm, -1, &length, key);
    if (s == nullptr) return PopField(vm, 0, found);
    if (size > 0) {
        // One byte is kept for the terminator: "abcdef" with size 4 becomes "abc". The cut counts
        // bytes and is not reported, so it can split a UTF-8 character.
        size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, s, n);
        buffer[n] = '\0';
    }
    return PopField(vm, 1, found);
}

int GetTableFieldStringCopy(vmstateinfo *vm, int t, const char *key, int flags, int *isfont, char **copy,
                            size_t *length, int *found) {
    if (!PushTableField(vm, t, key)) return 0;
    size_t n;
    const char *s = StringFieldAt(vm, -1, &n, key);
    if (s == nullptr) return PopField(vm, 0, found);
    int font = 0;
    if (flags & 3) {
        // The font bit goes in as 0 or 2, so fontmode is to be read as zero or not zero.
        const char *resolved = ResolveName(s, flags & 2, &font);
        // Measured again only for a replaced name; an unchanged string keeps its known length and
        // with it any zero bytes inside.
        if (resolved != s) n = std::strlen(resolved);
        s = resolved;
    }
    auto *block = static_cast<char *>(AllocateMemory(n + 1, 0));
    // Memory failure raises nothing, so to the caller it looks like a field that was not given.
    if (block == nullptr) return PopField(vm, 0, found);
    std::memcpy(block, s, n);
    block[n] = '\0';
    *copy = block;
    if (length != nullptr) *length = n;
    if (isfont != nullptr) *isfont = font;
    return PopField(vm, 1, found);
}

int GetTableFieldID(vmstateinfo *vm, int t, const char *key, qvidinfo *id, int *found) {
    if (!PushTableField(vm, t, key)) return 0;
    // Starts as 1 because a light userdata needs no conversion and cannot fail.
    int ok = 1;
    if (GetValueType(vm, -1) == VT_LIGHTUSERDATA) {
        *id = {0, GetUserData(vm, -1)};
    } else {
        double d = NumberAt(vm, -1, &ok);
        if (ok) {
            *id = {NumberIntegerView(d), nullptr};
        } else {
            RaiseFieldError(vm, key, ERR_NUMTABLEARG);
        }
    }
    return PopField(vm, ok, found);
}

int GetTableFieldLayerPos(vmstateinfo *vm, int t, const char *key, int32_t *value, int *found) {
    if (!PushTableField(vm, t, key)) return 0;
    int type = GetValueType(vm, -1);
    int position = 0;
    if (type == VT_NUMBER) {
        // A numeric position is not checked against the layers here; 0 and negative numbers pass
        // through to the caller.
        position = NumberIntegerView(GetNumberValue(vm, -1));
    } else if (type == VT_STRING) {
        const char *name = GetStringValue(vm, -1);
        position = LayerPosition(vm, name);
        // Raised while the value is still on the stack, as the message uses its text.
        if (position <= 0) RaiseFieldError(vm, name, ERR_FINDLAYER);
    } else {
        RaiseError(vm, ERR_WRONGUSAGE);
    }
    // A name counts only when it gave a position above 0, and the other types left it at 0.
    int ok = type == VT_NUMBER || position > 0;
    if (ok) *value = position;
    return PopField(vm, ok, found);
}

int GetTableFieldMatrix(vmstateinfo *vm, int t, const char *key, double matrix[4], int *found) {
    // PushTableField fixes only its own copy, but t is needed again below as the argument number
    // in the error.
    t = AbsoluteIndex(vm, t);
    if (!PushTableField(vm, t, key)) return 0;
    if (GetValueType(vm, -1) != VT_TABLE) {
        // The options table's position names the argument.
        RaiseArgError(vm, t, ERR_TABEXPECTED);
        return PopField(vm, 0, found);
    }
    // Collected apart from the output, so a bad third element does not leave the caller's matrix
    // half written.
    double m[4];
    CheckStackSpace(vm, 2);
    for (int i = 0; i < 4; i++) {
        PushNumber(vm, i);
        GetTableValue(vm, -2);
        // Nil needs its own test, because NumberAt would accept a missing element as 0.
        int ok = GetValueType(vm, -1) != VT_NIL;
        if (!ok) {
            RaiseFieldError(vm, key, ERR_MISSINGPARAMTR);
        } else {
            m[i] = NumberAt(vm, -1, &ok);
            if (!ok) RaiseFieldError(vm, key, ERR_NUMTABLEARG);
        }
        // Takes off the element, good or bad; the matrix table below it is left for PopField.
        SetStackTop(vm, -2);
        if (!ok) return PopField(vm, 0, found);
    }
    std::memcpy(matrix, m, sizeof m);
    return PopField(vm, 1, found);
}

}  // namespace qv
