// The host table of system services: runtime values by tags, errors, time values, memory, hooks, events
// and timers, object types, mutexes, capability chains and the command hooks. Slots that can run script
// code or raise go through ForeignSlot, so that their errors go back to the plug-in call's landing point.
#include <cstddef>
#include <cstring>

#include "display/displaylist.h"
#include "display/events/eventlib.h"
#include "display/events/timers.h"
#include "display/library/pluginhooks.h"
#include "graphics/drawsettings.h"
#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/datetime.h"
#include "kernel/errors.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/os/mutex.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/vm/calls.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/foreign.h"
#include "media/audio/engine.h"
#include "media/video/videoengine.h"
#include "plugins/commandhooks.h"
#include "plugins/hosttables.h"
#include "plugins/manager.h"
#include "system/os/systemservices.h"
#include "system/system/dates.h"
#include "system/system/library.h"

namespace qv {

// The VM for slots whose interface passes none: the requesters open on it, and runtime tag 45
// hands it to plug-ins.
vmstateinfo *PluginHostVM = nullptr;

// The adapters below cast between these pairs instead of copying. Only the sizes are compared, so
// the order and types of the fields must be kept alike by hand.
static_assert(sizeof(plugintimeval) == sizeof(qvos_timeval) &&
              sizeof(plugindateinfo) == sizeof(datetimeinfo));

// Gives 1.0, meaning no scaling, when there is no platform table or it lacks this function.
double GetBackingScaleFactorForPlugin() {
    return Platform && Platform->GetBackingScaleFactor ? Platform->GetBackingScaleFactor() : 1.0;
}

namespace {

// Tag 26 and the like: the address of an applet text where the item's value points.
void StoreText(const plugintagitem &item, const char *text) {
    // The value carries an address in 64 bits. What is stored there is the applet's own pointer,
    // not a copy, or null when there is no text.
    if (item.value) *reinterpret_cast<const char **>(uintptr_t(item.value)) = text;
}

// Walks the items up to the one with tag 0 and returns how many it knew; a null list gives 0.
// Depending on the tag, an item's value is a setting to apply, an address to store an answer at,
// or is itself overwritten.
int32_t ApplyRuntimeTags(plugintagitem *tags) {
    int32_t handled = 0;
    appletinfo *applet = CurrentApplet;
    for (plugintagitem *item = tags; item && item->tag; item++) {
        const uint64_t v = item->value;
        switch (item->tag) {
            case 25:
                // The answer goes into the item itself, which is why the list is not const.
                item->value = 0;
                break;
            case 26:
            case 27:
            case 28:
            case 29:
            case 30:
            case 37: {
                const char *text = nullptr;
                if (applet) {
                    const char *texts[] = {applet->title, applet->version, applet->copyright, applet->author,
                                           applet->description};
                    text = item->tag == 37 ? applet->identifier : texts[item->tag - 26];
                }
                // Without an applet the plug-in still gets an answer, a null pointer, rather than
                // a variable left as it was.
                StoreText(*item, text);
                break;
            }
            case 31:
                // Any nonzero value counts as 1.
                SetRuntimeTags(nullptr, RTAG_CALLBACKNESTING, v ? 1 : 0, 0);
                break;
            case 33:
                LineHookDisabled = int(v);
                break;
            case 35:
                // As with the other tags that store an answer, a zero address is skipped but the
                // item still counts as handled.
                if (v) *reinterpret_cast<int32_t *>(uintptr_t(v)) = DrawSettings.fpslimit;
                break;
            case 38:
                TerminatePending = int(v);
                break;
            case 39:
                EventChecksOff = int(v);
                break;
            case 40:
                // Also takes back a termination that tag 38 may have requested, so that it does
                // not outlive the error function being reset.
                ResetErrorFunction();
                TerminatePending = 0;
                break;
            case 43:
                ErrorHandlerBlocked = int(v);
                break;
            case 44:
                if (v) *reinterpret_cast<int32_t *>(uintptr_t(v)) = RaiseErrors;
                break;
            case 45:
                if (v) *reinterpret_cast<vmstateinfo **>(uintptr_t(v)) = PluginHostVM;
                break;
            case 46:
                if (v) *reinterpret_cast<double *>(uintptr_t(v)) = GetBackingScaleFactorForPlugin();
                break;
            default:
                // Continues the for loop, not the switch, and so skips the count below: an unknown
                // tag is passed over without being reported as handled.
                continue;
        }
        handled++;
    }
    return handled;
}

void GetTimeValForPlugin(plugintimeval *now) {
    GetTimeVal(reinterpret_cast<qvos_timeval *>(now));
}
// The result goes into a, here and in AddTimeValForPlugin; b is only read.
void SubTimeValForPlugin(plugintimeval *a, const plugintimeval *b) {
    SubTimeVal(reinterpret_cast<qvos_timeval *>(a), reinterpret_cast<const qvos_timeval *>(b));
}
void AddTimeValForPlugin(plugintimeval *a, const plugintimeval *b) {
    AddTimeVal(reinterpret_cast<qvos_timeval *>(a), reinterpret_cast<const qvos_timeval *>(b));
}
int CompareTimeValForPlugin(const plugintimeval *a, const plugintimeval *b) {
    return CompareTimeVal(reinterpret_cast<const qvos_timeval *>(a),
                          reinterpret_cast<const qvos_timeval *>(b));
}

// Only bit 0 is passed on, so other flag bits have no effect: flags 3 act like 1, and flags 2 like
// 0.
void *AllocPluginMemory(size_t size, uint32_t flags) {
    return AllocateMemory(size, flags & 1);
}

// The handle returned is the hookinfo itself, which SetPluginHookDisabled and RemovePluginHook
// cast back. It is null when no hook was added.
void *AddHookForPlugin(int type, pluginhookfunc function, void *userdata) {
    hookinfo *hook = AddHook(type, reinterpret_cast<void *>(function), userdata, 0);
    // A pump hook runs on every line: the next line must not wait for the built-in pump's turn.
    if (hook && type == HOOK_EVENTPUMP) RaiseLineGate();
    return hook;
}

// A plug-in's event callbacks get the VM: the event library calls host thunks, which call the plug-in's
// callbacks behind a landing point.
struct plugineventinfo {
    plugineventinfo *next;
    // The number the event library gave the type; CallEventCallback finds the entry by it.
    int32_t number;
    // The plug-in's own functions. The event library is given the thunks instead.
    plugineventcallbacksinfo callbacks;
};
// Newest first. Entries join once their type is registered and stay until
// FreePluginEventCallbacks.
plugineventinfo *PluginEvents = nullptr;

enum class eventcall { fill, push, after, free };

// RunForeignCode hands its function a single pointer, so the arguments travel in this record and
// the result comes back in it.
struct eventcallinfo {
    const plugineventcallbacksinfo *callbacks;
    eventcall which;
    vmstateinfo *vm;
    int32_t type;
    void *data;
    int result;
};

// Runs inside RunForeignCode. The callback is not checked for null, because
// RegisterEventTypeWithCallbacks installs a thunk only where the plug-in gave a function.
void RunEventCallback(void *data) {
    auto *c = static_cast<eventcallinfo *>(data);
    switch (c->which) {
        case eventcall::fill:
            c->callbacks->fill(c->vm, c->type, c->data);
            break;
        case eventcall::push:
            c->result = c->callbacks->push(c->vm, c->type, c->data);
            break;
        case eventcall::after:
            c->callbacks->after(c->vm, c->type, c->data);
            break;
        case eventcall::free:
            c->callbacks->free(c->vm, c->type, c->data);
            break;
    }
}

// The common path of the four thunks: find the entry by type number, run the callback behind a
// landing point, then give its result.
int CallEventCallback(eventcall which, vmstateinfo *vm, int32_t type, void *data) {
    const plugineventinfo *e = PluginEvents;
    while (e && e->number != type)
        e = e->next;
    // No entry has this number, for instance after FreePluginEventCallbacks.
    if (!e) return -1;
    // The result starts at -1 and only a push callback changes it; the other three thunks ignore
    // it.
    eventcallinfo call = {&e->callbacks, which, vm, type, data, -1};
    // A nonzero code means that the callback ended in an error. It is raised again here, once the
    // plug-in's code has been left, so that it goes on to the host's own handler.
    if (int code = RunForeignCode(RunEventCallback, &call)) RaiseForeignError(code);
    return call.result;
}

// The callbacks get no user data from the event library, so one thunk of each kind serves all
// plug-in types and tells them apart by the type number.
void FillThunk(vmstateinfo *vm, int32_t type, void *data) {
    CallEventCallback(eventcall::fill, vm, type, data);
}
int PushThunk(vmstateinfo *vm, int32_t type, void *data) {
    return CallEventCallback(eventcall::push, vm, type, data);
}
void AfterThunk(vmstateinfo *vm, int32_t type, void *data) {
    CallEventCallback(eventcall::after, vm, type, data);
}
void FreeThunk(vmstateinfo *vm, int32_t type, void *data) {
    CallEventCallback(eventcall::free, vm, type, data);
}

static_assert(sizeof(plugineventcallbacks) == sizeof(plugineventcallbacksinfo) &&
              offsetof(plugineventcallbacks, free) == offsetof(plugineventcallbacksinfo, free));

// Copies the plug-in's functions into an entry, registers thunks for them and returns the new type
// number, or 0 on failure. The caller's callbacks record need not outlive the call.
int32_t RegisterEventTypeWithCallbacks(const char *name, int32_t kind,
                                       const plugineventcallbacks *callbacks) {
    if (!callbacks) return 0;
    auto *e = static_cast<plugineventinfo *>(AllocateMemory(sizeof(plugineventinfo), 1));
    if (!e) return 0;
    e->callbacks = {callbacks->fill, callbacks->push, callbacks->after, callbacks->free};
    plugineventcallbacksinfo thunks{};
    // A missing callback stays null instead of getting a thunk, so the event library sees that it
    // is missing and RunEventCallback never calls a null function.
    thunks.fill = e->callbacks.fill ? FillThunk : nullptr;
    thunks.push = e->callbacks.push ? PushThunk : nullptr;
    thunks.after = e->callbacks.after ? AfterThunk : nullptr;
    thunks.free = e->callbacks.free ? FreeThunk : nullptr;
    // The number is known only now, so the entry is linked afterwards; a thunk called during the
    // registration itself would not find it.
    e->number = RegisterPluginEventType(name, kind, &thunks, 0);
    if (!e->number) {
        // The entry is not in the list yet, so freeing it leaves nothing that points to it.
        FreeMemory(e);
        return 0;
    }
    e->next = PluginEvents;
    PluginEvents = e;
    return e->number;
}

// The short form: only a fill callback, and kind 0. The record may live on the stack, as its
// functions are copied.
int32_t RegisterEventTypeForPlugin(const char *name, plugineventfunc fill) {
    plugineventcallbacks callbacks = {fill, nullptr, nullptr, nullptr};
    return RegisterEventTypeWithCallbacks(name, 0, &callbacks);
}

void PostSatelliteEvent(void *satellite, int32_t type, const void *record) {
    PostSatelliteInput(static_cast<dispsatelliteinfo *>(satellite), type, record);
}

// RegisterObjectType returns an error code and gives the type through a pointer. The plug-in gets
// the type itself, with 0 standing for failure; the first argument is ignored.
int32_t RegisterObjectTypeForPlugin(int32_t, const char *name, void **list, pluginattributefunc attribute) {
    int type = 0;
    if (RegisterObjectType(list, name, reinterpret_cast<objectattrfunc>(attribute), &type, 0)) return 0;
    return type;
}

// Frees the data attached to the object, not the object itself.
void FreeObjectDataForPlugin(vmstateinfo *vm, void *object) {
    auto *header = static_cast<objectheaderinfo *>(object);
    if (!header) return;
    FreeObjectDataList(vm, header->data);
    // Without this the header would still point to the freed list, and a second call would free it
    // again.
    header->data = nullptr;
}

// Waits in the event loop until one script callback ran (0) or an error ends it.
int32_t WaitForOneCallback(vmstateinfo *vm) {
    for (;;) {
        // Set anew for each round, so that a callback is noticed only in the round that ran it.
        int nothingfired = 1;
        int result = WaitOrCheckEvent(vm, 1, 1, 1, &nothingfired);
        // Results from -1 to 1 keep the loop going; anything outside that range is an error code
        // and goes back to the caller.
        if (result > 1 || result < -1) return result;
        // An event that ran no callback leads to another wait. The shutdown check keeps the loop
        // from waiting for a callback while the player is closing.
        if (!nothingfired || ShuttingDown) return 0;
    }
}

// Bit 1 draws pending video frames first and bit 0 waits for a callback at the end; the audio
// housekeeping runs whatever the flags. So flags 3 do all three, and flags 0 return without
// waiting.
int32_t ProcessEventsForPlugin(vmstateinfo *vm, int32_t flags) {
    if (ShuttingDown) return 0;
    if (flags & 2) DrawPendingVideoFrames(vm);
    RunAudioHousekeeping();
    return (flags & 1) ? WaitForOneCallback(vm) : 0;
}

// Handles what is pending and, with flag 0x10, then waits for one callback. The return value is an
// error code or 0; a request to quit is reported apart from it, through quit.
int32_t CheckEventForPlugin(vmstateinfo *vm, int32_t flags, int32_t *quit) {
    // Cleared first, so that the early return at shutdown leaves a defined value.
    if (quit) *quit = 0;
    if (ShuttingDown) return 0;
    int code = 0;
    int stop = ProcessPendingEvents(vm, flags, &code);
    // A stop with an error code is an error, not a request to quit: stop 1 with code 0 sets quit
    // to 1, stop 1 with another code sets it to 0.
    if (quit) *quit = stop && !code;
    if (code) return code;
    // Does not wait after a stop or during a shutdown, when no further callback may come.
    if ((flags & 0x10) && !stop && !ShuttingDown) return WaitForOneCallback(vm);
    return 0;
}

// Only the error code is returned; what WaitForPlatformEvent itself returns is dropped.
int32_t WaitEventForPlugin(vmstateinfo *vm, int32_t flag) {
    if (ShuttingDown) return 0;
    int code = 0;
    WaitForPlatformEvent(vm, flag, -1, &code);
    return code;
}

int32_t PostPluginInputEventVM(vmstateinfo *vm, int32_t type, void *record) {
    return HandleAdapterInput(vm, type, record);
}

// The handle is the player's own mutex behind a void pointer, so it works only with the three
// functions below.
void *CreatePluginMutex() {
    return CreateMutex();
}
void FreePluginMutex(void *mutex) {
    FreeMutex(static_cast<qvos_mutex *>(mutex));
}
void LockPluginMutex(void *mutex) {
    LockMutex(static_cast<qvos_mutex *>(mutex));
}
void UnlockPluginMutex(void *mutex) {
    UnlockMutex(static_cast<qvos_mutex *>(mutex));
}
void SetPluginHookDisabled(void *hook, int disabled) {
    SetHookDisabled(static_cast<hookinfo *>(hook), disabled);
    if (!disabled) RaiseLineGate();  // a pump hook back on runs on the next line
}
void RemovePluginHook(void *hook) {
    RemoveHook(static_cast<hookinfo *>(hook));
}

// Takes a third argument only to fit the slot's signature.
void FireAdapterTimer(vmstateinfo *vm, void *timer, void *) {
    FirePluginTimer(vm, timer);
}

int32_t SetTimerAdapterForPlugin(plugininfo *plugin, uint32_t flags) {
    return SetTimerAdapter(plugin, int32_t(flags));
}

// Writes through a cast, which relies on the size check at the top.
void GetCurrentDateTime(plugindateinfo *now) {
    GetCurrentDate(reinterpret_cast<datetimeinfo *>(now));
}

int32_t AddPluginToCapabilityForPlugin(plugininfo *plugin, uint32_t capability) {
    return AddPluginToCapability(plugin, capability);
}
void RemovePluginFromCapabilityForPlugin(plugininfo *plugin, uint32_t capability) {
    RemovePluginFromCapability(plugin, capability);
}
int32_t SetPluginCapabilityFlagsForPlugin(plugininfo *plugin, uint32_t capability, uint32_t flags) {
    return SetPluginCapabilityFlags(plugin, capability, flags);
}

// The command and file are the player's own texts, not copies, so a plug-in that needs them later
// copies them at once. The VM is not used, and the result is 0 in every case.
int32_t GetErrorInfoForPlugin(vmstateinfo *, pluginerrorinfo *info) {
    info->line = CurrentErrorLine;
    info->command = ErrorFunctionName;
    info->file = ErrorSourceName;
    return 0;
}

int32_t IsUTF8ModeForPlugin() {
    return UTF8Mode;
}

// Gives the script's error handler the first chance and returns what it leaves. When the handler
// may not be called, the code comes back unchanged.
int32_t RaiseErrorForPlugin(vmstateinfo *vm, int32_t code) {
    return CanCallErrorHandler() ? CallErrorHandlerGuarded(vm, code) : code;
}

// The flag is turned round: bit 0 set passes 0 to CompareStrings, bit 0 clear passes 1.
int32_t CompareStringsForPlugin(const char *a, const char *b, uint32_t flags) {
    return CompareStrings(a, b, (flags & 1) ? 0 : 1);
}

int32_t GetRandomBytesForPlugin(void *buffer, size_t size) {
    return GetRandomBytes(buffer, size) ? 1 : 0;
}

int32_t GetSystemPath(int32_t kind, char *buffer, size_t size) {
    return GetSystemDirectory(kind, buffer, size);
}

// A null id is simply not valid. The answer holds for the moment of the call: script code run
// afterwards may free the object.
int32_t IsObjectValid(int32_t type, const void *id) {
    return id && FindObject(type, static_cast<const qvidinfo *>(id)) ? 1 : 0;
}

// The hook is handed out as a void pointer; the functions below cast it back without a check, so
// they must be given a handle from here.
void *AddCommandHookForPlugin(void *a, void *b, commandhookfunc callback, commandhookerrorfunc errorcallback,
                              void *userdata) {
    return AddCommandHook(a, b, callback, errorcallback, userdata);
}
void RemoveCommandHookForPlugin(void *hook) {
    RemoveCommandHook(static_cast<commandhookinfo *>(hook));
}
int32_t AddCommandHookFunctionForPlugin(void *hook, plugincommandfunc function) {
    return AddCommandHookFunction(static_cast<commandhookinfo *>(hook), function);
}
void SetCommandHookErrorHandlerForPlugin(void *hook, commandhookerrorfunc errorcallback) {
    SetCommandHookErrorHandler(static_cast<commandhookinfo *>(hook), errorcallback);
}
commandhookerrorfunc GetCommandHookErrorHandlerForPlugin(void *hook) {
    return GetCommandHookErrorHandler(static_cast<commandhookinfo *>(hook));
}
void SetCommandHookDisabledForPlugin(void *hook, int32_t disabled) {
    SetCommandHookDisabled(static_cast<commandhookinfo *>(hook), disabled);
}

// The function is a template argument, so each one gets a Call of its own and the table holds a
// plain function address with no extra data. An adapter that may run script code or raise belongs
// in the table through Slot.
template <auto F>
constexpr auto Slot = ForeignSlot<F>::Call;

}  // namespace

// Frees the entries but does not unregister the event types. A thunk called afterwards finds no
// entry and does nothing.
void FreePluginEventCallbacks() {
    while (plugineventinfo *e = PluginEvents) {
        // The head moves on before the entry is freed, because next is read from it.
        PluginEvents = e->next;
        FreeMemory(e);
    }
}

// Filled by position like the other host tables: a function in the wrong place is called under
// another slot's name, and where the types agree, as with LockPluginMutex and UnlockPluginMutex,
// the compiler does not notice.
const sysbaseinfo SysBaseTable = {
    ApplyRuntimeTags,
    RegisterErrorCode,
    SetErrorString,
    SetErrorNumber,
    GetErrorText,
    GetTimeValForPlugin,
    SubTimeValForPlugin,
    AddTimeValForPlugin,
    CompareTimeValForPlugin,
    SleepThread,
    FormatCurrentDate,
    AllocPluginMemory,
    FreeMemory,
    AddHookForPlugin,
    RegisterEventTypeForPlugin,
    HandleAdapterInputForPlugin,
    PostSatelliteEvent,
    RegisterObjectTypeForPlugin,
    Slot<FreeObjectDataForPlugin>,
    AppendPluginFileType,
    Slot<ProcessEventsForPlugin>,
    AddCommandHookForPlugin,
    RemoveCommandHookForPlugin,
    AddCommandHookFunctionForPlugin,
    SetCommandHookErrorHandlerForPlugin,
    GetCommandHookErrorHandlerForPlugin,
    SetCommandHookDisabledForPlugin,
    Slot<PostPluginInputEventVM>,
    Slot<CheckEventForPlugin>,
    Slot<WaitEventForPlugin>,
    CreatePluginMutex,
    FreePluginMutex,
    LockPluginMutex,
    UnlockPluginMutex,
    SetPluginHookDisabled,
    RemovePluginHook,
    RegisterEventTypeWithCallbacks,
    PrintFormattedV,
    Slot<FireAdapterTimer>,
    SetTimerAdapterForPlugin,
    GetCurrentDateTime,
    ConvertStringEncoding,
    FreeConvertedString,
    AddPluginToCapabilityForPlugin,
    RemovePluginFromCapabilityForPlugin,
    SetPluginCapabilityFlagsForPlugin,
    Slot<DeliverPluginEvent>,
    GetErrorInfoForPlugin,
    GetPluginEventHandler,
    IsUTF8ModeForPlugin,
    Slot<RaiseErrorForPlugin>,
    CompareStringsForPlugin,
    GetRandomBytesForPlugin,
    GetSystemPath,
    IsObjectValid,
};

}  // namespace qv
