// Message tables: one callback described by an eventmessageinfo becomes a table and a protected call of
// the handler. Key texts, port-message arguments and the freeing of event data live here too.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "display/adapterdispatch.h"
#include "display/displaylist.h"
#include "display/events/buttons.h"
#include "display/events/eventlib.h"
#include "display/events/inputcommands.h"
#include "graphics/layerrecords.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/packedtable.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "system/dos/doslib.h"
#include "system/os/programs.h"

namespace qv {

// Turns an eventmessageinfo into a script call. DeliverEventMessage pushes the registered function
// and a new table, FillMessageTable adds the fields that belong to the message's kind, and a
// protected call follows. Plug-in types of kind 1 go another way: they push their own call and get
// no table. DeliverPluginEvent and InvokeFillMusicBuffer build messages for this path. A message
// must carry whatever its kind reads, for instance a display for kinds 4, 5 and 12.
int InFillMusicCallback = 0;
int32_t (*FindMusicNeedingDataHook)(qvidinfo *music, int32_t *total) = nullptr;

namespace {

// The name is held in the row, so the table has no pointers to relocate at start.
struct keynameinfo {
    inlinetext<10> name;
    int32_t code;
};
static_assert(HoldsNoPointer<keynameinfo>());

// The order of the rows matters: MakeKeyText skips the first four for types other than 29, and
// KeyNameOfCode searches only as many leading rows as its caller asks for.
constexpr keynameinfo KeyNames[] = {
    {"TAB", 272},       {"RETURN", 274},   {"ENTER", 273},    {"SPACE", 276},  {"ESC", 275},
    {"UP", 256},        {"DOWN", 257},     {"RIGHT", 258},    {"LEFT", 259},   {"HELP", 260},
    {"BACKSPACE", 271}, {"DEL", 277},      {"F1", 261},       {"F2", 262},     {"F3", 263},
    {"F4", 264},        {"F5", 265},       {"F6", 266},       {"F7", 267},     {"F8", 268},
    {"F9", 269},        {"F10", 270},      {"F11", 278},      {"F12", 279},    {"F13", 287},
    {"F14", 288},       {"F15", 289},      {"F16", 290},      {"INSERT", 280}, {"HOME", 281},
    {"END", 282},       {"PAGEUP", 283},   {"PAGEDOWN", 284}, {"PRINT", 285},  {"PAUSE", 286},
    {"NP0", 291},       {"NP1", 292},      {"NP2", 293},      {"NP3", 294},    {"NP4", 295},
    {"NP5", 296},       {"NP6", 297},      {"NP7", 298},      {"NP8", 299},    {"NP9", 300},
    {"NPMUL", 301},     {"NPADD", 302},    {"NPSUB", 303},    {"NPDEC", 304},  {"NPDIV", 305},
    {"LSHIFT", 306},    {"RSHIFT", 307},   {"LALT", 308},     {"RALT", 309},   {"LCOMMAND", 310},
    {"RCOMMAND", 311},  {"LCONTROL", 312}, {"RCONTROL", 313},
};
static_assert(sizeof KeyNames / sizeof KeyNames[0] == 58);

// Each mask holds the top bit and one bit of its own, and both must be set to count: qualifiers
// 0x80050000 give 1 + 4 = 5, while 0x00050000 gives 0.
constexpr struct {
    uint32_t mask;
    int32_t modifier;
} ModifierMasks[] = {
    {0x80010000u, 1},  {0x80020000u, 2},  {0x80040000u, 4},  {0x80080000u, 8},
    {0x80400000u, 16}, {0x80800000u, 32}, {0x80100000u, 64}, {0x80200000u, 128},
};

// A key code that is no character gives an empty text rather than bytes of a code point that is none.
void EncodeKeyChar(int32_t code, char *text) {
    text[0] = 0;
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return;
    EncodeChar(text, code);
}

// A factor that is switched off, zero or negative counts as 1.0, so callers can divide by the
// result.
double DisplayScale(const displayarrayinfo *d) {
    return d->scalefactoron && d->scalefactor > 0 ? d->scalefactor : 1.0;
}

// Without a display the table gets no id and hasid stays 0, as DeliverEventMessage left it.
void SetDisplayID(vmstateinfo *vm, eventmessageinfo *m) {
    if (!m->display) return;
    m->id = m->display->header.id;
    m->hasid = 1;
    SetTableFieldID(vm, "id", &m->id);
}

void SetObjectID(vmstateinfo *vm, eventmessageinfo *m) {
    m->id = m->objectid;
    m->hasid = 1;
    SetTableFieldID(vm, "id", &m->id);
}

// The drop list: paths one after another, each NUL-terminated, ended by an empty one.
void FillDropFiles(vmstateinfo *vm, const char *list) {
    // The key waits under the new table until the loop is done. Inside the loop index -3 is the
    // list table; after it, -3 is the message table again.
    PushString(vm, "dropfiles");
    PushNewTable(vm);
    // Keys count from 0: a list of two paths fills 0 and 1 and gives numdropfiles 2. A null list
    // gives an empty table and 0.
    int32_t n = 0;
    for (const char *p = list; p && *p; p += std::strlen(p) + 1) {
        PushNumber(vm, n++);
        PushString(vm, p);
        SetTableValueRaw(vm, -3);
    }
    SetTableValueRaw(vm, -3);
    SetTableFieldInt(vm, "numdropfiles", n);
}

// Splits at the first space: PLAY a "b c" gives the command PLAY, two arguments and the rawargs
// with their quotes kept. A text that ends in its only space has argc 1 with one empty argument,
// while a text without a space has argc 0.
int FillPortMessage(vmstateinfo *vm, const char *text) {
    const char *space = std::strchr(text, ' ');
    if (!space) {
        SetTableFieldString(vm, "command", text);
        SetTableFieldString(vm, "args", "");
        SetTableFieldString(vm, "rawargs", "");
        SetTableFieldInt(vm, "argc", 0);
        return 0;
    }
    PushString(vm, "command");
    // The command is not NUL-terminated inside the text, so its length is passed along.
    PushByteString(vm, text, static_cast<size_t>(space - text));
    SetTableValueRaw(vm, -3);
    const char *raw = space + 1;
    // The split text never outgrows the input, since each character yields at most one byte.
    auto *args = static_cast<char *>(AllocateMemory(std::strlen(raw) + 1, 0));
    if (!args) return ERR_MEM;
    int32_t argc = 0;
    size_t length = SplitPortArguments(raw, args, &argc);
    PushString(vm, "args");
    // NULs separate the arguments, so the string has to be pushed by length; as a C string it
    // would end after the first one.
    PushByteString(vm, args, length);
    SetTableValueRaw(vm, -3);
    FreeMemory(args);
    SetTableFieldString(vm, "rawargs", raw);
    SetTableFieldInt(vm, "argc", argc);
    return 0;
}

// Fills the table on the stack top by the message's kind.
int FillMessageTable(vmstateinfo *vm, eventmessageinfo *m) {
    displayarrayinfo *d = m->display;
    switch (m->kind) {
        case 1: {
            const auto *b = static_cast<const qvBGPicButton *>(m->data);
            m->id = b->id;
            m->hasid = 1;
            SetTableFieldID(vm, "id", &m->id);
            SetTableFieldInt(vm, "x", b->x1);
            SetTableFieldInt(vm, "y", b->y1);
            // The far corner is inclusive, hence the + 1: x1 = 10 and x2 = 19 give a width of 10.
            SetTableFieldInt(vm, "width", b->x2 + 1 - b->x1);
            SetTableFieldInt(vm, "height", b->y2 + 1 - b->y1);
            SetTableFieldInt(vm, "mousedown", b->pressed[0]);
            SetTableFieldInt(vm, "rightmousedown", b->pressed[1]);
            SetTableFieldInt(vm, "midmousedown", b->pressed[2]);
            if (d) SetTableFieldID(vm, "display", &d->header.id);
            if (b->type == LAYERBUTTON) {
                const auto *layer = static_cast<const qvLayer *>(b->layer);
                SetTableFieldInt(vm, "layer", GetLayerIndex(m->bgpic, layer));
                SetTableFieldString(vm, "layername", layer->name ? layer->name : "");
            }
            break;
        }
        case 2:
            SetTableFieldString(vm, "key", m->key);
            SetDisplayID(vm, m);
            if (m->eventtype == 29) {
                uint32_t bits = d ? GetDisplayQualifiers(d) : 0;
                int32_t modifiers = 0;
                for (const auto &row : ModifierMasks)
                    if ((bits & row.mask) == row.mask) modifiers |= row.modifier;
                SetTableFieldInt(vm, "modifiers", modifiers);
            }
            break;
        case 3:
            SetDisplayID(vm, m);
            break;
        case 4:
            // The size is divided by the display's own scale factor: a width of 1280 at factor 2
            // is reported as 640. Kind 12 reports it undivided.
            SetTableFieldInt(vm, "width", TruncateSaturated(d->width / DisplayScale(d)));
            SetTableFieldInt(vm, "height", TruncateSaturated(d->height / DisplayScale(d)));
            SetDisplayID(vm, m);
            break;
        case 5:
            SetTableFieldInt(vm, "x", d->x);
            SetTableFieldInt(vm, "y", d->y);
            SetDisplayID(vm, m);
            break;
        case 6:
        case 7:
            SetObjectID(vm, m);
            break;
        case 8: {
            // The scale factors already hold a display's own scale factor: MouseX and MouseY's position.
            int32_t x = 0, y = 0;
            DisplayMousePosition(d, &x, &y);
            SetTableFieldInt(vm, "x", x);
            SetTableFieldInt(vm, "y", y);
            SetDisplayID(vm, m);
            break;
        }
        case 9:
            SetObjectID(vm, m);
            // Only these two actions read value1 and value2; other actions of this kind get
            // neither field.
            if (std::strcmp(m->action, "OnSampleEnd") == 0 || std::strcmp(m->action, "OnSampleLoop") == 0) {
                SetTableFieldInt(vm, "time", m->value1);
                SetTableFieldInt(vm, "starts", m->value2);
            }
            break;
        case 12:
            SetTableFieldInt(vm, "mode", d->fullscreen ? 2 : 1);
            SetTableFieldInt(vm, "width", d->width);
            SetTableFieldInt(vm, "height", d->height);
            SetDisplayID(vm, m);
            break;
        case 13:
            SetDisplayID(vm, m);
            SetTableFieldInt(vm, "x", m->x);
            SetTableFieldInt(vm, "y", m->y);
            FillDropFiles(vm, static_cast<const char *>(m->data));
            break;
        case 14: {
            SetTableFieldID(vm, "serverid", &m->objectid);
            qvidinfo client = static_cast<objectrecordinfo *>(m->connection)->header.id;
            SetTableFieldID(vm, "clientid", &client);
            break;
        }
        case 15:
        case 16:
        case 17:
            SetObjectID(vm, m);
            break;
        case 18:
            // The one case that can fail. It leaves the table half filled, and DeliverEventMessage
            // then drops it from the stack.
            if (int error = FillPortMessage(vm, m->porttext ? m->porttext : "")) return error;
            break;
        case 19:
            SetDisplayID(vm, m);
            SetTableFieldInt(vm, "orientation", d->orientation);
            break;
        case 20:
            SetObjectID(vm, m);
            SetTableFieldInt(vm, "samples", m->samples);
            SetTableFieldInt(vm, "count", m->count);
            break;
        case 21:
            if (m->plugintype && m->plugintype->callbacks.fill)
                m->plugintype->callbacks.fill(vm, m->plugintype->number, m->plugindata);
            break;
        case 23: {
            // The block holds two strings back to back, so the sender starts one past the
            // message's NUL: after "hi" that is offset 3.
            const char *text = m->data ? static_cast<const char *>(m->data) : "";
            SetTableFieldString(vm, "message", text);
            SetTableFieldString(vm, "sender", m->data ? text + std::strlen(text) + 1 : "");
            break;
        }
        case 24:
            SetDisplayID(vm, m);
            SetTableFieldString(vm, "item", m->data ? static_cast<const char *>(m->data) : "");
            SetTableFieldInt(vm, "selected", m->third);
            break;
        case 25: {
            auto *waiter = static_cast<runwaiterinfo *>(m->objectid.handle);
            SetTableFieldString(vm, "program", waiter ? waiter->program : "");
            SetTableFieldString(vm, "args", waiter && waiter->args ? waiter->args : "");
            // A reference of -1 means that no user data was stored, so the field is left out.
            if (waiter && waiter->userref != -1) {
                PushString(vm, "runuserdata");
                GetTableIndexRaw(vm, VM_REGISTRY_INDEX, waiter->userref);
                SetTableValueRaw(vm, -3);
            }
            break;
        }
        default:
            break;
    }
    // Kinds 22, 27 and 28 carry no action.
    if (m->kind != 22 && m->kind != 27 && m->kind != 28) SetTableFieldString(vm, "action", m->action);
    return 0;
}

}  // namespace

// Ignores case, so "esc" and "ESC" both give 275. No row has the code 0, which therefore stands
// for an unknown name.
int32_t KeyCodeOfName(const char *name) {
    for (const keynameinfo &k : KeyNames)
        if (strcasecmp(k.name, name) == 0) return k.code;
    return 0;
}

// A row count beyond the end of the table is harmless, as the loop stops at whichever limit comes
// first. Null means that no searched row has the code.
const char *KeyNameOfCode(int32_t code, int rows) {
    for (int i = 0; i < rows && i < static_cast<int>(sizeof KeyNames / sizeof KeyNames[0]); i++)
        if (KeyNames[i].code == code) return KeyNames[i].name;
    return nullptr;
}

// The buffer must hold at least 32 bytes. Type 28 is encoded as a character at once; other types
// try the names first, then type 3 has its own texts, and what remains is encoded as a character.
// Code 274 thus gives "RETURN" for type 29 but a newline for type 3.
void MakeKeyText(int32_t type, int32_t code, char *text) {
    text[0] = 0;
    if (type == 28) {
        EncodeKeyChar(code, text);
        return;
    }
    // Keys with characters are not named TAB, RETURN, ENTER or SPACE: those give their characters.
    for (size_t i = type == 29 ? 0 : 4; i < sizeof KeyNames / sizeof KeyNames[0]; i++) {
        if (KeyNames[i].code == code) {
            std::snprintf(text, 32, "%s", static_cast<const char *>(KeyNames[i].name));
            return;
        }
    }
    if (type == 3) {
        if (code == 273 || code == 274) {
            std::strcpy(text, "\n");
            return;
        }
        if (code == 272) {
            std::strcpy(text, "        ");
            return;
        }
        if (code == 276) {
            std::strcpy(text, " ");
            return;
        }
    }
    EncodeKeyChar(code, text);
}

// Drops the quotes and turns each space outside them into a NUL: a "b c" d becomes three arguments
// in 7 bytes. Two spaces in a row make an empty argument, and an unclosed quote runs to the end.
// No final NUL is written, so callers need the returned length.
size_t SplitPortArguments(const char *raw, char *out, int32_t *argc) {
    size_t n = 0;
    int32_t count = 1;
    bool quoted = false;
    for (const char *p = raw; *p; p++) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == ' ' && !quoted) {
            out[n++] = 0;
            count++;
        } else {
            out[n++] = *p;
        }
    }
    *argc = count;
    return n;
}

// Returns 0 or an error code. With immediate set, or after a failed call, the stack goes back to
// savedtop. Otherwise the message table stays at savedtop + 1 for the caller, with anything the
// call left above it.
int DeliverEventMessage(vmstateinfo *vm, eventmessageinfo *m, int immediate, int stampnow) {
    m->savedtop = GetStackTop(vm);
    m->hasid = 0;
    plugineventtypeinfo *type = m->kind == 21 ? m->plugintype : nullptr;
    bool ownscall = type && type->kind == 1;
    int nargs = 1;
    if (ownscall) {
        // The hook pushes the function as well as its arguments, since nothing else does so here,
        // and returns the argument count. A result of -1, or no hook, skips the event without an
        // error; lower values are negated error codes, so -5 returns 5.
        nargs = type->callbacks.push ? type->callbacks.push(vm, type->number, m->plugindata) : -1;
        if (nargs == -1) return 0;
        if (nargs < 0) return -nargs;
    } else {
        GetTableIndexRaw(vm, VM_REGISTRY_INDEX, m->function);
        PushNewTable(vm);
        if (int error = FillMessageTable(vm, m)) {
            SetStackTop(vm, m->savedtop);
            return error;
        }
        // User data and time stamp are written after the kind's own fields, so they win over a
        // plug-in's field of the same name.
        if (m->userdata != -1) {
            PushString(vm, "userdata");
            GetTableIndexRaw(vm, VM_REGISTRY_INDEX, m->userdata);
            SetTableValueRaw(vm, -3);
        }
        // Messages built on the spot have no time of their own, so their callers set stampnow;
        // m->time serves the others.
        SetTableFieldNumber(vm, "timestamp", (stampnow ? EventNow() : m->time) - EventStartTime);
        if (!immediate) {
            // The call consumes its argument, so a second reference to the table is moved below
            // the function, where it outlives the call.
            PushStackValue(vm, -1);
            InsertStackValue(vm, m->savedtop + 1);
        }
    }
    if (m->kind == 20) InFillMusicCallback = 1;
    CallbackNesting++;
    int code = CallProtected(vm, nargs, immediate || ownscall ? 0 : -1, 0);
    CallbackNesting--;
    if (m->kind == 20) InFillMusicCallback = 0;
    // The waiter can go only now, because its program, arguments and user data were read for the
    // table. It is freed after a failed call too, and the handle is cleared so that the message no
    // longer points to it.
    if (m->kind == 25) {
        auto *waiter = static_cast<runwaiterinfo *>(m->objectid.handle);
        if (waiter) FreeRunWaiter(vm, waiter);
        m->objectid.handle = nullptr;
    }
    if (ownscall && type->callbacks.after) type->callbacks.after(vm, type->number, m->plugindata);
    if (code != 0 || immediate || ownscall) SetStackTop(vm, m->savedtop);
    // The handler's own error takes precedence over a pending termination.
    if (code != 0) return code;
    return TerminatePending ? ERR_USERABORT : 0;
}

// Takes over the data: it goes to FreeEventData even when the type is unknown or has no handler.
// Types of kind 1 are delivered without a handler, because they push their own function.
int DeliverPluginEvent(vmstateinfo *vm, int32_t number, void *data) {
    plugineventtypeinfo *type = FindPluginEventTypeByNumber(number);
    int result = 0;
    if (type && (type->kind == 1 || type->handler.function != -1)) {
        eventmessageinfo m{};
        m.kind = 21;
        m.function = type->handler.function;
        m.userdata = type->handler.userdata;
        m.plugintype = type;
        m.plugindata = data;
        std::snprintf(m.action, sizeof m.action, "%s", type->name);
        result = DeliverEventMessage(vm, &m, 1, 1);
    }
    FreeEventData(vm, number, data);
    return result;
}

// Does nothing when no handler is set, and then leaves the message untouched. A given message is
// overwritten as kind 20, so the caller can read savedtop from it afterwards; with null, a local
// record serves for the length of the call.
int InvokeFillMusicBuffer(vmstateinfo *vm, eventmessageinfo *message, const qvidinfo *music, int32_t samples,
                          int32_t count, int immediate) {
    const evtfuncinfo &slot = GlobalEventHandlers[GEVT_FILLMUSICBUFFER];
    if (slot.function == -1) return 0;
    eventmessageinfo local{};
    eventmessageinfo *m = message ? message : &local;
    m->kind = 20;
    std::snprintf(m->action, sizeof m->action, "FillMusicBuffer");
    m->function = slot.function;
    m->userdata = slot.userdata;
    m->objectid = *music;
    m->samples = samples;
    m->count = count;
    return DeliverEventMessage(vm, m, immediate, 1);
}

void FreeEventData(vmstateinfo *vm, int32_t type, void *data) {
    if (!data) return;
    // Data of built-in types comes from the kernel's allocator; data of plug-in types can only be
    // released by the plug-in's own hook.
    if (type < EVENT_PLUGIN) {
        FreeMemory(data);
        return;
    }
    plugineventtypeinfo *t = FindPluginEventTypeByNumber(type);
    // Data of kind-0 types stays the plug-in's.
    if (t && t->kind == 1 && t->callbacks.free) t->callbacks.free(vm, type, data);
}

}  // namespace qv
