// The runtime core's shared services: program-wide switches read and set by runtime settings tags (and
// tags that libraries answer through callbacks), calling a script function or command by name from native
// code, number-or-percentage arguments, the current and start dates, and the set-up and tear-down of every
// core registry.
#pragma once
#include <atomic>
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct datetimeinfo;
struct clargsinfo;
struct appletinfo;

// ---- Runtime settings tags ----
enum : int {
    RTAG_QUIET = 1,             // console output of the runtime is suppressed while non-zero
    RTAG_STARTUPPHASE = 5,      // 1 while start-up creates the declared objects and first displays
    RTAG_CALLBACKNESTING = 10,  // setting non-zero adds one script callback in progress, 0 ends one
    RTAG_RAISEERRORS = 11,      // 0: a failing command only records its error
    RTAG_LINEINFO = 22,         // error reports carry file, line and function; settable only
};

// The core switches of tags 1, 5 and 22; tags 10 and 11 are the VM's CallbackNesting and RaiseErrors.
// Quiet is read by console output on any thread.
extern std::atomic<int32_t> QuietMode;
extern int32_t StartupPhase;
extern int32_t LineInformation;

inline bool IsQuiet() {
    return QuietMode.load(std::memory_order_relaxed) != 0;
}

// Callbacks for tags the core does not know: non-zero when they answered the tag.
using tagsetterfunc = int (*)(vmstateinfo *vm, int tag, int value);
using taggetterfunc = int (*)(vmstateinfo *vm, int tag, int *out);
// Append a callback; 0 or ERR_MEM.
int AddRuntimeTagSetter(tagsetterfunc setter);
int AddRuntimeTagGetter(taggetterfunc getter);

// Pairs of (int tag, int *out) ended by a tag 0. Tags 1, 5, 10 and 11 come from the core, any other is
// offered to the getters in registration order; *out of a pair nobody answers is left alone. Returns the
// number of pairs answered.
int GetRuntimeTags(vmstateinfo *vm, ...);
// Pairs of (int tag, int value) ended by a tag 0. Tags 1, 5, 10, 11 and 22 set the core, any other goes to
// the setters in order. Returns the number of pairs applied.
int SetRuntimeTags(vmstateinfo *vm, ...);

// ---- Calling script code by name ----
// Kinds of the arguments of CallGlobalFunction; each is followed by its value, except CALLARG_NIL.
enum : int {
    CALLARG_INT = 0,      // int, pushed as a number
    CALLARG_UINT = 1,     // unsigned, pushed as a number
    CALLARG_STRING = 2,   // const char *; NULL pushes nil
    CALLARG_NIL = 3,      // no value follows
    CALLARG_POINTER = 4,  // void *, pushed as a light userdata
    CALLARG_ID = 5,       // const qvidinfo *: its handle as a light userdata when it has one, else its number
};
// Calls the global function or command of that name (lower-cased: script names are stored so) with nargs
// arguments given as (kind, value) pairs, unprotected: errors raised in script code go on to the caller's
// protected call. The results stay on the stack. Returns the error code a called command returned, else 0;
// 0 for a NULL vm; ERR_WRONGUSAGE for an unknown kind or a negative count, ERR_STACK when the arguments do
// not fit (nothing is left pushed then).
int CallGlobalFunction(vmstateinfo *vm, const char *name, int nresults, int nargs, ...);

// ---- Number or percentage arguments ----
// Argument index as a number (nil is 0), or a string holding a decimal number, which may be followed by
// '%': then it must lie in 0..100 (or above 100 with allowover100) and gives value * reference / 100, or
// with reference 0 value / 100 and *isfraction = 1. Text after the number is ignored. Raises
// ERR_PERCENTFORMAT for a bad string, ERR_STRORNUM for other types, naming the argument.
double GetNumberOrPercentArg(vmstateinfo *vm, int index, int reference, int allowover100, int *isfraction);
// The same for a value at stack slot index that came from script argument argument (a table field), so
// that an error names the argument the script wrote.
double GetNumberOrPercentValue(vmstateinfo *vm, int index, int argument, int reference, int allowover100,
                               int *isfraction);

// ---- Dates ----
// The current local date and time, to the second. Plug-in API.
void GetCurrentDate(datetimeinfo *out);
// The date taken when the runtime core started; before that, the date of the first call. Files without a
// date of their own report it.
void GetRuntimeStartDate(datetimeinfo *out);

// ---- Records in the registry ----
// The settings record, registry key "clargs"; NULL when none is stored.
clargsinfo *GetCLArgs(vmstateinfo *vm);
// The program state record, registry key "applet"; a NULL vm means the main state.
appletinfo *GetApplet(vmstateinfo *vm);

// ---- Set-up and tear-down ----
// Once at start-up, before the libraries: the input queue's mutex (ERR_SEMAPHORE when it cannot be made),
// the queue switched on, the start date; 0.
int InitRuntimeCore();
// Once at shutdown, after the libraries: frees the tag callbacks, the command tables, the registered error
// texts, the object types, the hooks and the capability lists, then every queued input event, and switches
// the queue off.
void FreeRuntimeCore(vmstateinfo *vm);

}  // namespace qv
