/*
 * Holds the program-wide switches and sets or reads them by tag, calls script functions by name,
 * reads number-or-percentage arguments, and supplies dates and the stored settings and applet
 * records. A tag is first tried against the built-in switches, then passed along a linked list of
 * callbacks until one answers. InitRuntimeCore makes the event queue and reads the clock at
 * start-up, and FreeRuntimeCore empties the callback lists and then the other core tables at
 * shutdown.
 */
#include "kernel/runtime.h"

#include <charconv>
#include <cstdarg>
#include <ctime>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/datetime.h"
#include "kernel/errors.h"
#include "kernel/eventqueue.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"

namespace qv {

std::atomic<int32_t> QuietMode{0};
int32_t StartupPhase = 0;
int32_t LineInformation = 0;

namespace {

struct tagsetterinfo {
    tagsetterinfo *next;
    tagsetterfunc callback;
};

struct taggetterinfo {
    taggetterinfo *next;
    taggetterfunc callback;
};

tagsetterinfo *TagSetters;
taggetterinfo *TagGetters;
// The clock is read at start; the local date it gives is worked out at the first request, so that a run
// that never asks reads no time zone file.
std::time_t StartTime = -1;
datetimeinfo StartDate;
bool StartDateTaken;

// Walks to the end, so callbacks are tried in the order they were added. The walk moves head from
// one next field to another, so the final store also serves an empty list, where it sets the list
// head itself. The new node's next is not assigned here: the end of the list depends on the block
// arriving zeroed.
template <typename T>
int AppendCallback(T **head, decltype(T::callback) callback) {
    auto *node = static_cast<T *>(AllocateMemory(sizeof(T), 1));
    if (!node) return ERR_MEM;
    node->callback = callback;
    while (*head)
        head = &(*head)->next;
    *head = node;
    return 0;
}

// Moves the head on before freeing each node, so that no freed node is read and the list ends
// empty, ready for new entries.
template <typename T>
void FreeCallbacks(T **head) {
    while (T *node = *head) {
        *head = node->next;
        FreeMemory(node);
    }
}

// False leaves *out alone and lets the caller offer the tag to the callbacks. RTAG_LINEINFO has no
// case here, so a request for it goes to the getters too.
bool GetCoreTag(int tag, int *out) {
    switch (tag) {
        case RTAG_QUIET:
            *out = QuietMode.load(std::memory_order_relaxed);
            return true;
        case RTAG_STARTUPPHASE:
            *out = StartupPhase;
            return true;
        case RTAG_CALLBACKNESTING:
            *out = CallbackNesting;
            return true;
        case RTAG_RAISEERRORS:
            *out = RaiseErrors;
            return true;
        default:
            return false;
    }
}

bool SetCoreTag(int tag, int value) {
    switch (tag) {
        case RTAG_QUIET:
            QuietMode.store(value, std::memory_order_relaxed);
            return true;
        case RTAG_STARTUPPHASE:
            StartupPhase = value;
            return true;
        // The value gives a direction and not a count: 5 adds one level just as 1 does.
        case RTAG_CALLBACKNESTING:
            // An unbalanced end must not leave the count below 0: error handlers run only at 0.
            if (value != 0)
                CallbackNesting++;
            else if (CallbackNesting > 0)
                CallbackNesting--;
            return true;
        case RTAG_RAISEERRORS:
            RaiseErrors = value;
            return true;
        case RTAG_LINEINFO:
            LineInformation = value;
            return true;
        default:
            return false;
    }
}

// Pushes one argument of CallGlobalFunction; false for an unknown kind.
bool PushCallArgument(vmstateinfo *vm, int kind, va_list &args) {
    // args comes by reference, so that reading a value here also moves the caller on to the next
    // kind.
    switch (kind) {
        case CALLARG_INT:
            PushNumber(vm, va_arg(args, int));
            return true;
        case CALLARG_UINT:
            PushNumber(vm, va_arg(args, unsigned));
            return true;
        case CALLARG_STRING:
            PushString(vm, va_arg(args, const char *));
            return true;
        case CALLARG_NIL:
            PushNil(vm);
            return true;
        case CALLARG_POINTER:
            PushLightUserData(vm, va_arg(args, void *));
            return true;
        case CALLARG_ID: {
            const qvidinfo *id = va_arg(args, const qvidinfo *);
            if (!id)
                PushNil(vm);
            else if (id->handle)
                PushLightUserData(vm, id->handle);
            else
                PushNumber(vm, id->number);
            return true;
        }
        // The type of the value after an unknown kind cannot be told, so it cannot be skipped and
        // the caller has to stop reading.
        default:
            return false;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leading decimal number of text (blanks skipped, an optional sign); false when there is none (or it
// is out of range). *percent tells whether '%' follows it. Hexadecimal, "inf" and "nan" are not decimal.
bool ParseLeadingDecimal(const char *text, size_t length, double *value, bool *percent) {
    const char *p = text;
    const char *last = text + length;
    while (p < last && IsBlank(*p))
        p++;
    // The sign is taken by hand because std::from_chars refuses a leading '+'.
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Asks for a digit, or a point with a digit after it, because std::from_chars would also
    // accept "inf", "nan" and a second '-'.
    bool digits = p < last && (IsDigit(*p) || (*p == '.' && p + 1 < last && IsDigit(p[1])));
    if (!digits) return false;
    // Parsing stops at the first character that does not fit: " -12.5%" gives 12.5 with stop at
    // '%', then -12.5, while "0x10" gives 0 with stop at 'x'.
    auto [stop, error] = std::from_chars(p, last, *value, std::chars_format::general);
    if (error != std::errc()) return false;
    if (negative) *value = -*value;
    *percent = stop < last && *stop == '%';
    return true;
}

}  // namespace

// ---- Runtime settings tags ----

int AddRuntimeTagSetter(tagsetterfunc setter) {
    return AppendCallback(&TagSetters, setter);
}

int AddRuntimeTagGetter(taggetterfunc getter) {
    return AppendCallback(&TagGetters, getter);
}

int GetRuntimeTags(vmstateinfo *vm, ...) {
    va_list args;
    va_start(args, vm);
    int answered = 0;
    while (int tag = va_arg(args, int)) {
        // Read even for a tag nobody answers, which keeps the pairs in step.
        int *out = va_arg(args, int *);
        bool done = GetCoreTag(tag, out);
        for (taggetterinfo *g = TagGetters; g && !done; g = g->next)
            done = g->callback(vm, tag, out) != 0;
        answered += done;
    }
    va_end(args);
    return answered;
}

int SetRuntimeTags(vmstateinfo *vm, ...) {
    va_list args;
    va_start(args, vm);
    int applied = 0;
    while (int tag = va_arg(args, int)) {
        int value = va_arg(args, int);
        // A setter for a core tag is never asked, because the core's answer ends the search.
        bool done = SetCoreTag(tag, value);
        for (tagsetterinfo *s = TagSetters; s && !done; s = s->next)
            done = s->callback(vm, tag, value) != 0;
        applied += done;
    }
    va_end(args);
    return applied;
}

// ---- Calling script code by name ----

int CallGlobalFunction(vmstateinfo *vm, const char *name, int nresults, int nargs, ...) {
    if (!vm) return 0;
    if (nargs < 0 || !name) return ERR_WRONGUSAGE;
    if (!CheckStackSpace(vm, nargs + 1)) return ERR_STACK;
    char lower[64];
    CopyString(lower, sizeof lower, name);
    LowerString(lower);
    PushString(vm, lower);
    GetTableValue(vm, VM_GLOBALS_INDEX);
    va_list args;
    va_start(args, nargs);
    for (int i = 0; i < nargs; i++) {
        if (!PushCallArgument(vm, va_arg(args, int), args)) {
            va_end(args);
            // A negative top counts from the end: with i = 2, -4 drops three values.
            SetStackTop(vm, -(i + 2));  // the function and i arguments
            return ERR_WRONGUSAGE;
        }
    }
    va_end(args);
    return CallFunction(vm, nargs, nresults);
}

// ---- Number or percentage arguments ----

double GetNumberOrPercentArg(vmstateinfo *vm, int index, int reference, int allowover100, int *isfraction) {
    return GetNumberOrPercentValue(vm, index, index, reference, allowover100, isfraction);
}

double GetNumberOrPercentValue(vmstateinfo *vm, int index, int argument, int reference, int allowover100,
                               int *isfraction) {
    if (isfraction) *isfraction = 0;
    int type = GetValueType(vm, index);
    if (type == VT_NIL || type == VT_NUMBER) return GetNumberValue(vm, index);
    // Set before either error is raised, so that the report names the script's argument and not
    // the stack slot.
    SetErrorNumber(argument);
    if (type != VT_STRING) {
        RaiseError(vm, ERR_STRORNUM);
        return 0;
    }
    double value;
    bool percent;
    if (!ParseLeadingDecimal(GetStringValue(vm, index), GetStringLength(vm, index), &value, &percent)) {
        RaiseError(vm, ERR_PERCENTFORMAT);
        return 0;
    }
    if (!percent) return value;
    // A negative percentage is refused even with allowover100, while a negative plain number has
    // already been returned.
    if (value < 0 || (value > 100 && !allowover100)) {
        RaiseError(vm, ERR_PERCENTFORMAT);
        return 0;
    }
    // For "25%", reference 640 gives 25 * 640 / 100 = 160, and reference 0 gives 0.25 with
    // *isfraction set.
    if (reference != 0) return value * reference / 100;
    if (isfraction) *isfraction = 1;
    return value / 100;
}

// ---- Dates ----

namespace {

// The month stays as localtime_r counts it, from 0 for January, while the year is made whole: 124
// becomes 2024.
void DateOfTime(std::time_t time, datetimeinfo *out) {
    std::tm local{};
    localtime_r(&time, &local);
    out->seconds = local.tm_sec;
    out->minutes = local.tm_min;
    out->hours = local.tm_hour;
    out->day = local.tm_mday;
    out->month = local.tm_mon;
    out->year = local.tm_year + 1900;
}

}  // namespace

void GetCurrentDate(datetimeinfo *out) {
    DateOfTime(std::time(nullptr), out);
}

void GetRuntimeStartDate(datetimeinfo *out) {
    // Files reported before the core starts keep one date too.
    if (!StartDateTaken) {
        DateOfTime(StartTime != -1 ? StartTime : std::time(nullptr), &StartDate);
        StartDateTaken = true;
    }
    *out = StartDate;
}

// ---- Records in the registry ----

clargsinfo *GetCLArgs(vmstateinfo *vm) {
    return vm ? static_cast<clargsinfo *>(GetRegistryPointer(vm, "clargs")) : nullptr;
}

appletinfo *GetApplet(vmstateinfo *vm) {
    // The main state's record is the one the start routine made current.
    if (!vm) return CurrentApplet;
    return static_cast<appletinfo *>(GetRegistryPointer(vm, "applet"));
}

// ---- Set-up and tear-down ----

int InitRuntimeCore() {
    if (InitEventQueue() != 0) return ERR_SEMAPHORE;
    StartTime = std::time(nullptr);
    // Drops a date taken before the start, so that the next request works it out from the new
    // StartTime.
    StartDateTaken = false;
    return 0;
}

void FreeRuntimeCore(vmstateinfo *vm) {
    FreeCallbacks(&TagSetters);
    FreeCallbacks(&TagGetters);
    FreeCommandTables();
    FreeErrorTexts();
    FreeObjectTypes();
    FreeHooks();
    FreeCapabilityLists();
    FreeEventQueue(vm);
}

}  // namespace qv
