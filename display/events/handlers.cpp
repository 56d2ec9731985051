// Handler slots: 35 per display, 13 for the program, one per plug-in event type, and the command that
// fills them.
#include <cctype>
#include <cstring>

#include "display/events/eventlib.h"
#include "graphics/adapter.h"
#include "graphics/displayrecords.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"

namespace qv {

// Keeps the handler slots that connect event names to script functions. A slot holds a function
// and a userdata reference into the VM registry, with -1 for none, and a name's position in its
// table is also its slot index. EvtInstallEventHandler looks up the known names in a script table
// through ReadHandler and stores the results with SetHandlerSlot. It then passes on what the
// script now listens for to the adapter, the poll timer and the runtime. Plug-ins add names of
// their own to a linked list, which name lookups search after the built-in names.
const char *const DisplayEventNames[kDisplayEventSlots] = {
    "onkeydown",    "onkeyup",           "onmousemove",          "closewindow",     "movewindow",
    "sizewindow",   "activewindow",      "inactivewindow",       "hidewindow",      "showwindow",
    "onmousedown",  "onmouseup",         "onrightmousedown",     "onrightmouseup",  "onwheeldown",
    "onwheelup",    "modeswitch",        "ondropfile",           "clipboardchange", "onmidmousedown",
    "onmidmouseup", "orientationchange", "showkeyboard",         "hidekeyboard",    "hotkey",
    "trayicon",     "ontouch",           "onapplicationmessage", "onmenuselect",    "ondockyclick",
    "vanillakey",   "onrawkeydown",      "onrawkeyup",           "onaccelerometer", "ongyroscope",
};

// The order must follow the GEVT_ constants, because code here picks slots by constant while the
// install loop picks them by position in this table.
const char *const GlobalEventNames[kGlobalEventSlots] = {
    "onsampleloop",    "onsampleend",   "onmusicend",       "onarexx",    "onconnect",
    "ondisconnect",    "onreceivedata", "onreceiveudpdata", "onvideoend", "onusermessage",
    "fillmusicbuffer", "runfinished",   "directorychanged",
};

evtfuncinfo GlobalEventHandlers[kGlobalEventSlots];
plugineventtypeinfo *PluginEventTypes = nullptr;

namespace {

// RegisterPluginEventType counts up from here, so the first plug-in type gets 32 and the second
// 33.
constexpr int32_t FIRST_PLUGIN_EVENT = 32;
constexpr int32_t NETWORK_SLOTS[] = {GEVT_CONNECT, GEVT_DISCONNECT, GEVT_RECEIVEDATA, GEVT_RECEIVEUDPDATA};

// EvtInstallEventHandler asks this before and after filling the slots, to see whether the need for
// polling changed.
bool AnyNetworkHandler() {
    for (int32_t slot : NETWORK_SLOTS)
        if (GlobalEventHandlers[slot].function != -1) return true;
    return false;
}

// Compares without regard to case across all three name sources, so a plug-in cannot register
// "OnKeyDown" beside the built-in "onkeydown". A duplicate would be hidden, as FindNamedSlot
// reaches the built-in name first.
bool NameTaken(const char *name) {
    for (const char *n : DisplayEventNames)
        if (CompareNoCase(n, name) == 0) return true;
    for (const char *n : GlobalEventNames)
        if (CompareNoCase(n, name) == 0) return true;
    return FindPluginEventTypeRecord(name) != nullptr;
}

// Reads the handler value of name from the table at index 1 into a new slot value: 0 with *function set
// (-1 = remove), 1 when the table leaves the slot alone, or ERR_FUNCEXPECTED.
int ReadHandler(vmstateinfo *vm, const char *name, int32_t *function) {
    // The lookup key is lower case, so a script must write its table fields in lower case even
    // where the event was registered in mixed case. The loop bound keeps one byte for the
    // terminator.
    char lower[64];
    size_t n = 0;
    for (; name[n] && n + 1 < sizeof lower; n++)
        lower[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[n])));
    lower[n] = 0;
    PushString(vm, lower);
    GetTableValue(vm, 1);
    int type = GetValueType(vm, -1);
    if (type == VT_NIL) {
        SetStackTop(vm, -2);
        return 1;
    }
    // Any number, not just 0, asks for the handler to be removed. The value is popped here, since
    // no reference is made from it.
    if (type == VT_NUMBER) {
        SetStackTop(vm, -2);
        *function = -1;
        return 0;
    }
    if (type != VT_FUNCTION) {
        SetStackTop(vm, -2);
        SetErrorString(lower);
        SetErrorNumber(1);
        return ERR_FUNCEXPECTED;
    }
    *function = CreateReference(vm, VM_REGISTRY_INDEX);
    return 0;
}

}  // namespace

// Takes over the function reference and releases the one it replaces. A userdataindex of 0 means
// the caller gave no userdata.
void SetHandlerSlot(vmstateinfo *vm, evtfuncinfo *slot, int32_t function, int userdataindex) {
    ReleaseReference(vm, VM_REGISTRY_INDEX, slot->function);
    slot->function = function;
    // A new function without userdata keeps the userdata reference already in the slot; only a
    // removal or new userdata releases it.
    if (function == -1 || userdataindex) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, slot->userdata);
        slot->userdata = -1;
    }
    // A removal takes the userdata too: the handler installed next without one gets it.
    if (userdataindex) {
        PushStackValue(vm, userdataindex);
        slot->userdata = CreateReference(vm, VM_REGISTRY_INDEX);
    }
}

// An empty slot reads as the number 0, so a script can tell it from a function.
void PushSlotReference(vmstateinfo *vm, int32_t reference) {
    if (reference == -1)
        PushNumber(vm, 0);
    else
        GetTableIndexRaw(vm, VM_REGISTRY_INDEX, reference);
}

namespace {

// The handler slot an event name selects: the current display's, the program's, or a plug-in event
// type's; NULL when there is none of that name.
evtfuncinfo *FindNamedSlot(const char *name) {
    // Without a current display the display event names are not searched, so asking for
    // "onkeydown" then ends in ERR_UNKNOWNTAG.
    if (displayarrayinfo *d = CurrentDisplay())
        for (int i = 0; i < kDisplayEventSlots; i++)
            if (CompareNoCase(DisplayEventNames[i], name) == 0) return &d->events[i];
    for (int i = 0; i < kGlobalEventSlots; i++)
        if (CompareNoCase(GlobalEventNames[i], name) == 0) return &GlobalEventHandlers[i];
    plugineventtypeinfo *t = FindPluginEventTypeRecord(name);
    return t ? &t->handler : nullptr;
}

// GetAttribute of an event handler, named by its event.
int EventHandlerAttribute(vmstateinfo *vm, int32_t attribute) {
    const char *name = CheckStringArg(vm, 2, nullptr);
    evtfuncinfo *slot = FindNamedSlot(name);
    if (!slot) {
        SetErrorString(name);
        return ERR_UNKNOWNTAG;
    }
    if (attribute != ATTRNUM_FUNCTION && attribute != ATTRNUM_USERDATA) return ERR_UNKNOWNATTR;
    // The one value pushed here is what the return value 1 counts.
    PushSlotReference(vm, attribute == ATTRNUM_FUNCTION ? slot->function : slot->userdata);
    return 1;
}

}  // namespace

// Removing the earlier answer first lets this be called again without leaving two answers for the
// same object type.
int AddEventHandlerAttributeAnswer() {
    RemoveAttributeAnswer(OBJECT_EVENTHANDLER);
    return AddAttributeAnswer(OBJECT_EVENTHANDLER, EventHandlerAttribute, 0) ? ERR_MEM : 0;
}

int EvtInstallEventHandler(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    if (GetValueType(vm, 1) != VT_TABLE) {
        SetErrorNumber(1);
        return ERR_TABEXPECTED;
    }
    int userdata = GetStackTop(vm) >= 2 ? 2 : 0;
    displayarrayinfo *d = CurrentDisplay();
    // The table's __index functions run while its handlers go into the display's slots.
    ObjectHold hold(vm, d);
    // The state before the install is kept so that the steps after it act on changes only.
    bool network = AnyNetworkHandler();
    int32_t dropfile = d ? d->events[DEVT_DROPFILE].function : -1;
    int code = 0;
    // The first error is kept in code and turns the remaining calls into no-ops, so one check
    // after the loops is enough. A result of 1 leaves the slot as it was, which lets a script
    // install handlers in several calls.
    auto install = [&](const char *name, evtfuncinfo *slot) {
        if (code) return;
        int32_t function;
        int r = ReadHandler(vm, name, &function);
        if (r == 1) return;
        if (r) {
            code = r;
            return;
        }
        SetHandlerSlot(vm, slot, function, userdata);
    };
    if (d)
        for (int i = 0; i < kDisplayEventSlots; i++)
            install(DisplayEventNames[i], &d->events[i]);
    for (int i = 0; i < kGlobalEventSlots; i++)
        install(GlobalEventNames[i], &GlobalEventHandlers[i]);
    for (plugineventtypeinfo *t = PluginEventTypes; t; t = t->next)
        install(t->name, &t->handler);
    if (code) return code;
    // This also replaces whatever EvtEnableEvent or EvtDisableEvent stored for CLOSEWINDOW.
    if (d) d->closehandler = d->events[DEVT_CLOSEWINDOW].function != -1;
    // An adapter's window accepts file drops only while a handler wants them, and learns whether the
    // script handles its close button.
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (d && adapter && d->window) {
        // Comparing references skips the hook when the slot was left alone. Going from -1 to a
        // function passes true, and removing it passes false.
        if (d->events[DEVT_DROPFILE].function != dropfile)
            if (int error = RunHooks(vm, HOOK_DROPFILE, d->window, d->events[DEVT_DROPFILE].function != -1))
                return error;
        if (adapter->SetDisplayAttributes && adapter->callconv != ADAPTER_CALLCONV_FOREIGN) {
            const adaptertaginfo tags[] = {{1, 0, d->closehandler}, {0, 0, 0}};
            if (int error = adapter->SetDisplayAttributes(d->window, tags)) return error;
        }
    }
    // The periodic wake-up lets sockets be polled while WaitEvent blocks.
    bool nownetwork = AnyNetworkHandler();
    // Only a step between no network handler and some acts on the timer. Adding "onreceivedata"
    // when "onconnect" is already set changes nothing.
    if (nownetwork && !network) {
        if (int error = StartSoundPollTimer(vm, 1)) return error;
    } else if (!nownetwork && network) {
        if (int error = StopSoundPollTimer(vm, 1)) return error;
    }
    // Audio and video threads post only the end events somebody listens for.
    SetRuntimeTags(vm, 12, GlobalEventHandlers[GEVT_SAMPLELOOP].function != -1, 13,
                   GlobalEventHandlers[GEVT_SAMPLEEND].function != -1, 18,
                   GlobalEventHandlers[GEVT_MUSICEND].function != -1, 23,
                   GlobalEventHandlers[GEVT_VIDEOEND].function != -1, 0);
    return 0;
}

plugineventtypeinfo *FindPluginEventTypeRecord(const char *name) {
    for (plugineventtypeinfo *t = PluginEventTypes; t; t = t->next)
        if (CompareNoCase(t->name, name) == 0) return t;
    return nullptr;
}

plugineventtypeinfo *FindPluginEventTypeByNumber(int32_t number) {
    for (plugineventtypeinfo *t = PluginEventTypes; t; t = t->next)
        if (t->number == number) return t;
    return nullptr;
}

evtfuncinfo *FindPluginEventType(const char *name) {
    plugineventtypeinfo *t = FindPluginEventTypeRecord(name);
    return t ? &t->handler : nullptr;
}

// Returns the new event number, or 0 when an argument is missing, the name is taken or memory runs
// out.
int32_t RegisterPluginEventType(const char *name, int32_t kind, const plugineventcallbacksinfo *callbacks,
                                int32_t foreign) {
    if (!name || !callbacks || NameTaken(name)) return 0;
    size_t length = std::strlen(name) + 1;
    // Record and name share one block, with the name right behind the struct, so
    // FreePluginEventTypes releases both with a single call.
    auto *t = static_cast<plugineventtypeinfo *>(AllocateMemory(sizeof(plugineventtypeinfo) + length, 1));
    if (!t) return 0;
    t->name = reinterpret_cast<char *>(t + 1);
    std::memcpy(t->name, name, length);
    t->kind = kind ? 1 : 0;
    t->handler = {-1, -1};
    // Only the callbacks that belong to the kind are copied: push, after and free for kind 1, fill
    // for kind 0.
    if (t->kind == 1) {
        t->callbacks.push = callbacks->push;
        t->callbacks.after = callbacks->after;
        t->callbacks.free = callbacks->free;
    } else {
        t->callbacks.fill = callbacks->fill;
    }
    t->foreign = foreign;
    plugineventtypeinfo **link = &PluginEventTypes;
    int32_t number = FIRST_PLUGIN_EVENT;
    // One walk finds both the tail link and the next number. Types are appended and never removed
    // singly, so the last record holds the highest number.
    for (; *link; link = &(*link)->next)
        number = (*link)->number + 1;
    t->number = number;
    *link = t;
    return number;
}

// The tags are pairs of number and address, ended by a 0 number. Tag 1 receives the userdata
// reference; an unknown name returns -1 and writes nothing.
int32_t GetPluginEventHandler(const char *name, const intptr_t *tags) {
    plugineventtypeinfo *t = FindPluginEventTypeRecord(name);
    if (!t) return -1;
    for (; tags && tags[0]; tags += 2)
        if (tags[0] == 1 && tags[1]) *reinterpret_cast<int32_t *>(tags[1]) = t->handler.userdata;
    return t->handler.function;
}

void FreePluginEventTypes() {
    while (plugineventtypeinfo *t = PluginEventTypes) {
        // The head moves on before the record is freed, as its next pointer is gone afterwards.
        PluginEventTypes = t->next;
        FreeMemory(t);
    }
}

}  // namespace qv
