#include "kernel/command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/commanddirectory.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/debug.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/host.h"
#include "kernel/vm/object.h"

namespace qv {

char ErrorFunctionName[ERRORFUNCTION_SIZE] = "----";
char ErrorSourceName[ERRORSOURCE_SIZE] = "?";

namespace {

constexpr int NAME_SIZE = 128;    // command names are lower-cased in a buffer of this size
constexpr int FREE_LIST_KEY = 1;  // head of a table's list of released reference keys
constexpr int SIZES_KEY = 2;      // registry key of the sizes table
constexpr int FIRST_REFERENCE = 3;
constexpr int REGISTER_BATCH = 64;      // commands handed to the VM at once
constexpr size_t REGISTER_AREA = 1024;  // room for the lower-cased names of a batch
constexpr int MERGE_LIMIT = 10;         // pieces of a string builder that force a merge

}  // namespace

vmstateinfo *CheckArgs(vmstateinfo *vm, int min, int max, int major, int minor) {
    int n = GetStackTop(vm);
    if (min == 0 && max == 0 && n >= 1) {
        RaiseError(vm, ERR_TOOMANYARGS);
    } else if (n < min) {
        RaiseError(vm, ERR_MISSINGPARAMTR);
    } else if (max >= 1 && n > max) {
        RaiseError(vm, ERR_TOOMANYARGS);
    } else if (major != 0 && !CheckAppletVersion(major, minor)) {
        RaiseError(vm, ERR_OLDAPPLET);
    }
    return vm;
}

int RegisterCommands(vmstateinfo *vm, const char *library, const commandinfo *rows, int nupvalues,
                     int foreign) {
    bool any = false;
    for (const commandinfo *r = rows; r->name != nullptr; r++)
        any = any || r->function != nullptr;
    if (!any) return 0;
    CheckStackSpace(vm, nupvalues + 3);
    if (library != nullptr) {
        PushString(vm, library);
        GetTableValueRaw(vm, VM_GLOBALS_INDEX);
        // Anything but a table under the library's name gives way to the library.
        if (GetValueType(vm, -1) != VT_TABLE) {
            SetStackTop(vm, -2);
            PushNewTable(vm);
            PushString(vm, library);
            PushStackValue(vm, -2);
            SetTableValueRaw(vm, VM_GLOBALS_INDEX);
        }
        InsertStackValue(vm, -(nupvalues + 1));
    }
    int table = GetStackTop(vm) - nupvalues;
    // The built-in commands of the globals wait for their first use.
    commanddirectoryinfo *owed =
        library == nullptr && nupvalues == 0 && !foreign ? OpenGlobalDirectory(vm, table, rows) : nullptr;
    // The other rows go to the VM in batches, their names lower-cased into the area.
    nativefieldinfo fields[REGISTER_BATCH];
    char area[REGISTER_AREA];
    int count = 0;
    size_t used = 0;
    for (const commandinfo *r = rows; r->name != nullptr; r++) {
        if (r->function == nullptr) continue;
        if (owed != nullptr && DeferGlobalCommand(vm, owed, r)) continue;
        if (count == REGISTER_BATCH || sizeof area - used < NAME_SIZE) {
            SetNativeFields(vm, table, fields, count, nupvalues, foreign);
            count = 0;
            used = 0;
        }
        char *name = area + used;
        CopyString(name, NAME_SIZE, r->name);
        const size_t length = std::strlen(LowerString(name));
        fields[count++] = {name, length, r->function};
        used += length + 1;
    }
    SetNativeFields(vm, table, fields, count, nupvalues, foreign);
    SetStackTop(vm, table);
    return 1;
}

int AbsoluteIndex(vmstateinfo *vm, int index) {
    return index < 0 && index > VM_REGISTRY_INDEX ? GetStackTop(vm) + index + 1 : index;
}

int FindStringInList(const char *text, const char *const *list) {
    for (int i = 0; list[i] != nullptr; i++) {
        if (std::strcmp(text, list[i]) == 0) return i;
    }
    return -1;
}

// ---- References and table sizes ----

namespace {

// The value on top truncated to an int (nil is 0; *ok = 0 when it has no numeric view), popped.
int PopSize(vmstateinfo *vm, int *ok) {
    *ok = IsNumber(vm, -1);
    int n = *ok ? NumberIntegerView(GetNumberValue(vm, -1)) : 0;
    SetStackTop(vm, -2);
    return n;
}

// Pushes t["n"] (raw); 1 when it has a numeric view.
int PushSizeField(vmstateinfo *vm, int t) {
    PushString(vm, "n");
    GetTableValueRaw(vm, t);
    return IsNumber(vm, -1);
}

}  // namespace

void GetSizesTable(vmstateinfo *vm) {
    CheckStackSpace(vm, 4);
    GetTableIndexRaw(vm, VM_REGISTRY_INDEX, SIZES_KEY);
    if (GetValueType(vm, -1) == VT_TABLE) return;
    SetStackTop(vm, -2);
    PushNewTable(vm);
    PushString(vm, "__mode");
    PushString(vm, "k");
    SetTableValueRaw(vm, -3);
    PushStackValue(vm, -1);
    SetValueMetatable(vm, -2);  // its own metatable: weak keys
    PushStackValue(vm, -1);
    SetTableIndexRaw(vm, VM_REGISTRY_INDEX, SIZES_KEY);
}

int GetTableSize(vmstateinfo *vm, int t) {
    t = AbsoluteIndex(vm, t);
    CheckStackSpace(vm, 3);
    int ok;
    PushSizeField(vm, t);
    int n = PopSize(vm, &ok);
    if (ok) return n;
    GetSizesTable(vm);
    PushStackValue(vm, t);
    GetTableValueRaw(vm, -2);
    n = PopSize(vm, &ok);
    SetStackTop(vm, -2);
    return n;
}

void SetTableSize(vmstateinfo *vm, int t, int n) {
    t = AbsoluteIndex(vm, t);
    CheckStackSpace(vm, 3);
    int field = PushSizeField(vm, t);
    SetStackTop(vm, -2);
    if (field) {
        PushString(vm, "n");
        PushNumber(vm, n);
        SetTableValueRaw(vm, t);
        return;
    }
    GetSizesTable(vm);
    PushStackValue(vm, t);
    PushNumber(vm, n);
    SetTableValueRaw(vm, -3);
    SetStackTop(vm, -2);
}

int CreateReference(vmstateinfo *vm, int t) {
    t = AbsoluteIndex(vm, t);
    if (GetValueType(vm, -1) == VT_NIL) {
        SetStackTop(vm, -2);
        return -1;
    }
    CheckStackSpace(vm, 3);
    GetTableIndexRaw(vm, t, FREE_LIST_KEY);
    int ok;
    int r = PopSize(vm, &ok);
    if (r >= FIRST_REFERENCE) {
        GetTableIndexRaw(vm, t, r);  // the next free key becomes the head
        SetTableIndexRaw(vm, t, FREE_LIST_KEY);
    } else {
        r = GetTableSize(vm, t);
        if (r == INT32_MAX) RaiseErrorAlways(vm, ERR_MEM);
        r = r < FIRST_REFERENCE - 1 ? FIRST_REFERENCE : r + 1;
        SetTableSize(vm, t, r);
    }
    SetTableIndexRaw(vm, t, r);
    return r;
}

void ReleaseReference(vmstateinfo *vm, int t, int r) {
    t = AbsoluteIndex(vm, t);
    // Keys below 3 hold the free list and the sizes table; a key never handed out would join the list as
    // if it had been, and be handed out twice.
    if (r < FIRST_REFERENCE || r > GetTableSize(vm, t)) return;
    CheckStackSpace(vm, 2);
    GetTableIndexRaw(vm, t, FREE_LIST_KEY);
    SetTableIndexRaw(vm, t, r);
    PushNumber(vm, r);
    SetTableIndexRaw(vm, t, FREE_LIST_KEY);
}

// ---- String builder ----

namespace {

size_t AreaBytes(const strbufferinfo *b) {
    return static_cast<size_t>(b->position - b->area);
}

// Pushes the area's bytes as a new piece; 0 when the area is empty.
int PushArea(strbufferinfo *b) {
    size_t n = AreaBytes(b);
    if (n == 0) return 0;
    CheckStackSpace(b->vm, 2);
    PushByteString(b->vm, b->area, n);
    b->position = b->area;
    b->pieces++;
    return 1;
}

// The top piece absorbs the pieces below it while it is longer than the next one, or while too many would
// remain; long texts so grow by few, large concatenations.
void MergePieces(strbufferinfo *b) {
    if (b->pieces <= 1) return;
    vmstateinfo *vm = b->vm;
    size_t toplength = GetStringLength(vm, -1);
    int merge = 1;
    while (merge < b->pieces) {
        size_t below = GetStringLength(vm, -(merge + 1));
        if (b->pieces - merge + 1 < MERGE_LIMIT && toplength <= below) break;
        toplength += below;
        merge++;
    }
    if (merge > 1) {
        ConcatValues(vm, merge);
        b->pieces -= merge - 1;
    }
}

}  // namespace

void InitBuffer(vmstateinfo *vm, strbufferinfo *buffer) {
    buffer->vm = vm;
    buffer->position = buffer->area;
    buffer->pieces = 0;
}

char *PrepareBuffer(strbufferinfo *buffer) {
    if (PushArea(buffer)) MergePieces(buffer);
    return buffer->area;
}

void AddBufferBytes(strbufferinfo *buffer, const char *bytes, size_t n) {
    while (n > 0) {
        size_t room = STRBUFFER_SIZE - AreaBytes(buffer);
        if (room == 0) {
            PrepareBuffer(buffer);
            continue;
        }
        size_t take = n < room ? n : room;
        std::memcpy(buffer->position, bytes, take);
        buffer->position += take;
        bytes += take;
        n -= take;
    }
}

void AddBufferString(strbufferinfo *buffer, const char *text) {
    AddBufferBytes(buffer, text, std::strlen(text));
}

void AddBufferValue(strbufferinfo *buffer) {
    vmstateinfo *vm = buffer->vm;
    const char *text = GetStringValue(vm, -1);
    size_t n = text != nullptr ? GetStringLength(vm, -1) : 0;
    if (text == nullptr || n <= STRBUFFER_SIZE - AreaBytes(buffer)) {
        if (n > 0) std::memcpy(buffer->position, text, n);
        buffer->position += n;
        SetStackTop(vm, -2);
        return;
    }
    if (PushArea(buffer)) InsertStackValue(vm, -2);  // the area's bytes come before the value
    buffer->pieces++;
    MergePieces(buffer);
}

void FinishBuffer(strbufferinfo *buffer) {
    PushArea(buffer);
    ConcatValues(buffer->vm, buffer->pieces);
    buffer->pieces = 1;
}

// ---- Command errors ----

namespace {

int IsNameKind(const char *namewhat) {
    static const char *const kinds[] = {"field", "global", "local", "method", nullptr};
    return FindStringInList(namewhat, kinds) >= 0;
}

int CommandError(vmstateinfo *vm, int code) {
    LastError = code;
    if (!RaiseErrors) {
        // Only recorded: the script goes on and asks for it with GetLastError.
        if (CallbackNesting == 0) ResetErrorFunction();
        return 0;
    }
    FindErrorFunction(vm);
    if (CallbackNesting == 0) TerminatePending = 1;
    ThrowError(vm, code);
    return 0;
}

}  // namespace

void FindErrorFunction(vmstateinfo *vm) {
    int sourcefound = 0;
    vmdebuginfo info = {};
    for (int level = 0; GetStackLevel(vm, level, &info); level++) {
        GetDebugInfo(vm, "Sln", &info);
        const char *source = info.source != nullptr ? info.source : "?";
        if (!sourcefound && source[0] != '=' && source[0] != '?') {
            CopyString(ErrorSourceName, sizeof ErrorSourceName, source);
            sourcefound = 1;
        }
        const char *what = info.what != nullptr ? info.what : "";
        const char *namewhat = info.namewhat != nullptr ? info.namewhat : "";
        int native = std::strcmp(what, "C") == 0;
        if (std::strcmp(ErrorFunctionName, "----") == 0) {
            const char *name = nullptr;
            if (IsNameKind(namewhat)) {
                if (native) {
                    const char *spelled = info.name != nullptr ? FindCommandName(info.name) : nullptr;
                    name = spelled != nullptr ? spelled : info.name;
                } else {
                    name = info.name != nullptr ? info.name : "anonymous";
                }
            } else if (std::strcmp(what, "Quarvelle") == 0 && namewhat[0] == '\0') {
                name = "<<unnamed>>";
            }
            if (name != nullptr) CopyString(ErrorFunctionName, sizeof ErrorFunctionName, name);
        }
        // The line of the script that called the command: level 1 while the command's frame is still
        // there, level 0 when the call was already finished.
        if (CurrentErrorLine == -1 && info.currentline != -1) CurrentErrorLine = info.currentline;
    }
}

void ResetErrorFunction() {
    CopyString(ErrorFunctionName, sizeof ErrorFunctionName, "----");
    CurrentErrorLine = -1;
}

errorstatecopy::errorstatecopy() : lasterror(LastError), line(CurrentErrorLine) {
    CopyString(function, sizeof function, ErrorFunctionName);
    CopyString(source, sizeof source, ErrorSourceName);
}

void errorstatecopy::Restore() const {
    CopyString(ErrorFunctionName, sizeof ErrorFunctionName, function);
    CopyString(ErrorSourceName, sizeof ErrorSourceName, source);
    CurrentErrorLine = line;
    LastError = lasterror;
}

int RunCommandScript(vmstateinfo *vm, void (*body)(vmstateinfo *vm, void *data), void *data) {
    // The code runs as the callback it is: its errors are not at the outermost level, so they set no pending
    // end (nothing would clear it once the command took the error back: the run would stop as a success)
    // and call no error handler in the middle of the command. End and a quit still end the run, as they
    // set the pending end themselves. The outermost rule stays where errors are raised, as the plug-in
    // host's consumed errors and the hooks need it there; only code run here is moved out of it.
    const errorstatecopy kept;
    CallbackNesting++;
    const int code = RunProtected(vm, body, data);
    CallbackNesting--;
    // The error comes back as the command's own: the command's failure names the command and its line,
    // an error the command then hands back as a result leaves no name for a later report, and a command
    // that goes on to succeed leaves no error behind. (An error only recorded, under ExitOnError(0), stays
    // for GetLastError, as in every callback.)
    if (code) kept.Restore();
    return code;
}

namespace {

void KeepErrorState(vmstateinfo *vm, void (*body)(vmstateinfo *vm, void *data), void *data) {
    errorstatecopy kept;
    body(vm, data);
    kept.Restore();
}

// The call trace goes to the console as every other output does: converted in ISO-8859-1 mode, flushed
// under FORCEFLUSH.
void PrintTrace(const char *format, va_list args) {
    PrintFormattedV(format, args);
    if (ForceFlush) std::fflush(stdout);
}

}  // namespace

void InstallCommandHost() {
    VmHost.raisecommanderror = CommandError;
    VmHost.finderrorfunction = FindErrorFunction;
    VmHost.reseterrorfunction = ResetErrorFunction;
    VmHost.keeperrorstate = KeepErrorState;
    VmHost.printv = PrintTrace;
}

}  // namespace qv
