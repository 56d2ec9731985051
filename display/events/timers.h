// Intervals and time-outs: script objects kept in two lists and backed by the built-in timer service, or by
// a plug-in that installed itself as timer adapter. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct plugininfo;
struct eventmessageinfo;

constexpr int32_t OBJECT_INTERVAL = 41;
constexpr int32_t OBJECT_TIMEOUT = 42;

// One interval or time-out, zero-filled.
struct timerinfo {
    objectheaderinfo header;  // type 41 or 42; an automatic id is {0, the record}
    timerinfo *next;
    int32_t function;     // registry reference, -1 none
    int32_t period;       // milliseconds set at creation
    int32_t userdata;     // registry reference, -1 none
    void *adapterhandle;  // the adapter's timer; NULL with the built-in service
};

extern timerinfo *IntervalList, *TimeoutList;

// The timer slots of a timer-adapter plug-in. RegisterTimer's oneshot is 1 for a time-out; NULL is a
// failure.
struct timeradapterinfo {
    void *(*RegisterTimer)(vmstateinfo *vm, int milliseconds, int oneshot);
    void (*FreeTimer)(void *handle);
};
// Installs the plug-in's timer slots; value is its registration flags word (bit 0: not replaceable).
// 0, ERR_OLDAPPLET, ERR_WRONGUSAGE (no timer capability) or ERR_SETADAPTER.
int SetTimerAdapter(plugininfo *plugin, int32_t value);
// The adapter's report of a fired timer; nothing while the program shuts down. The callback's error is
// raised.
void FirePluginTimer(vmstateinfo *vm, void *handle);
// Forgets the adapter (at the library's end and in tests).
void ClearTimerAdapter();

// 0, ERR_FINDARRAY for an automatic id, or ERR_FINDINTERVAL / ERR_FINDTIMEOUT (the number recorded).
int FindInterval(const qvidinfo *id, timerinfo **out);
int FindTimeout(const qvidinfo *id, timerinfo **out, timerinfo **predecessor);

// Takes the function (stack index 2) and, with 4 arguments, the userdata (index 4) as references unless
// nocallbacks; then starts the timer. A failed start leaves nothing behind.
int CreateInterval(vmstateinfo *vm, const qvidinfo *id, int milliseconds, int nocallbacks);
int DeleteInterval(vmstateinfo *vm, const qvidinfo *id);
int DeleteTimeout(vmstateinfo *vm, const qvidinfo *id);
// Delivers a time-out and frees it; id is the caller's copy.
int FireTimeout(vmstateinfo *vm, eventmessageinfo *message, timerinfo *timeout, timerinfo *predecessor,
                const qvidinfo *id, int immediate);
// Registers the two lists (at the library's start); frees every timer (at its end).
int InitTimerLists();
void FreeTimerLists(vmstateinfo *vm);

int EvtSetInterval(vmstateinfo *vm);
int EvtSetTimeout(vmstateinfo *vm);
int EvtClearInterval(vmstateinfo *vm);
int EvtClearTimeout(vmstateinfo *vm);
int EvtChangeInterval(vmstateinfo *vm);

}  // namespace qv
