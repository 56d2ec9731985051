// Errors, debugging, console and program control: ending the program, recording or raising command errors,
// the script's error handler, assertions, printing values and reading lines from the console.
#include <cstdio>
#include <memory>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/console.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "system/system/commands.h"
#include "system/system/library.h"

namespace qv {

int LineHookDisabled = 0;
int LegacyLineBasedShapes = 0;
int LegacySingleMusic = 0;

namespace {

// A console line: at most 16383 bytes, its line end included.
constexpr size_t CONSOLELINE_SIZE = 16384;

struct memoryfree {
    void operator()(void *block) const { FreeMemory(block); }
};
using memoryblock = std::unique_ptr<char, memoryfree>;

// Writes the ToString texts of every argument, separated by single blanks, to standard output; with
// lineend a line end follows, else the output is flushed at once.
int PrintValues(vmstateinfo *vm, int lineend) {
    if (int code = PushJoinedTexts(vm, GetStackTop(vm))) return code;
    // The text is data: it never reaches the formatter as a format, so a '%' in it prints as it is.
    PrintFormatted(lineend ? "%s\n" : "%s", GetStringValue(vm, -1));
    if (!lineend) std::fflush(stdout);
    return 0;
}

// Reads one line from standard input after writing the prompt of argument 1, and pushes it without its
// line end. A longer line is cut after 16383 bytes and its rest stays in the input; at the end of the input
// the line is empty.
int ReadConsoleLine(vmstateinfo *vm) {
    size_t promptlength;
    const char *prompt = CheckStringArg(vm, 1, &promptlength);
    memoryblock line(static_cast<char *>(AllocateMemory(CONSOLELINE_SIZE + 1, 0)));
    if (!line) return ERR_MEM;
    if (promptlength > 0) {
        PrintFormatted("%s", prompt);
        std::fflush(stdout);
    }
    size_t length = 0;
    while (length < CONSOLELINE_SIZE - 1) {
        int c = std::getchar();
        if (c == EOF) break;
        line.get()[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line.get()[length] = 0;
    if (!UTF8Mode) {
        memoryblock latin1(static_cast<char *>(AllocateMemory(length + 1, 0)));
        if (!latin1) return ERR_TEXTCONVERT;
        length = ConvertToLatin1BufN(line.get(), latin1.get(), length);
        line = std::move(latin1);
    }
    while (length > 0 && (line.get()[length - 1] == '\n' || line.get()[length - 1] == '\r'))
        length--;
    PushByteString(vm, line.get(), length);
    return 1;
}

// Any number of values, at least min.
void CheckValues(vmstateinfo *vm, int min) {
    CheckArgs(vm, min, -1, 0, 0);
}

}  // namespace

int PushJoinedTexts(vmstateinfo *vm, int n) {
    strbufferinfo buffer;
    InitBuffer(vm, &buffer);
    for (int i = 1; i <= n; i++) {
        if (i > 1) AddBufferString(&buffer, " ");
        CheckStackSpace(vm, 2);
        PushString(vm, "tostring");
        GetTableValue(vm, VM_GLOBALS_INDEX);
        PushStackValue(vm, i);
        if (int code = CallFunction(vm, 1, 1)) return code;
        // A "__tostring" that gives no text is a fault of the script, not an empty text.
        if (!IsString(vm, -1)) return ERR_STRCALLBACK;
        AddBufferValue(&buffer);
    }
    FinishBuffer(&buffer);
    return 0;
}

int CallErrorHandler(vmstateinfo *vm, int code) {
    FindErrorFunction(vm);
    char text[1024];
    GetErrorText(code, text, sizeof text);
    CheckStackSpace(vm, 5);
    GetTableIndexRaw(vm, VM_REGISTRY_INDEX, ErrorHandlerRef);
    PushNumber(vm, code);
    PushString(vm, text);
    PushString(vm, ErrorFunctionName);
    PushNumber(vm, GetErrorLine(vm));
    ResetErrorFunction();
    SetRuntimeTags(vm, RTAG_CALLBACKNESTING, 1, 0);
    int status = CallProtected(vm, 4, 0, 0);
    SetRuntimeTags(vm, RTAG_CALLBACKNESTING, 0, 0);
    return status;
}

// End([code]): the program ends with code as its exit status and without an error report. The abort is
// thrown rather than returned: a returned code would reach the script's error handler, and with errors
// only recorded (ExitOnError) the run would end as a normal one, losing the status.
int SysEnd(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    ExitCode = GetOptionalIntegerArg(vm, 1, 0);
    TerminatePending = 1;
    LastError = ERR_USERABORT;
    ThrowErrorAlways(vm, ERR_USERABORT);
}

int SysExitOnError(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    SetRuntimeTags(vm, RTAG_RAISEERRORS, static_cast<int>(CheckIntegerArg(vm, 1)), 0);
    return 0;
}

int SysGetLastError(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, LastError);
    return 1;
}

int SysGetErrorName(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    char text[1024];
    GetErrorText(CheckIntegerArg(vm, 1), text, sizeof text);
    PushString(vm, text);
    return 1;
}

int SysError(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    SetErrorString(CheckStringArg(vm, 1, nullptr));
    return ERR_ERRORCALLED;
}

int SysAssert(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (NoDebug) return 0;
    int type = GetValueType(vm, 1);
    if (type == VT_NIL || (type == VT_NUMBER && GetNumberValue(vm, 1) == 0)) return ERR_ASSERTFAILED;
    PushStackValue(vm, 1);
    return 1;
}

// RaiseOnError(function): installs the handler; any other value only removes the installed one.
int SysRaiseOnError(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (ErrorHandlerRef != -1) {
        ReleaseReference(vm, VM_REGISTRY_INDEX, ErrorHandlerRef);
        ErrorHandlerRef = -1;
    }
    if (GetValueType(vm, 1) == VT_FUNCTION) {
        PushStackValue(vm, 1);
        ErrorHandlerRef = CreateReference(vm, VM_REGISTRY_INDEX);
    }
    return 0;
}

int SysDebugOutput(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CallTraceEnabled = CheckIntegerArg(vm, 1);
    return 0;
}

int SysDebugPrint(vmstateinfo *vm) {
    CheckValues(vm, 1);
    return NoDebug ? 0 : PrintValues(vm, 1);
}

int SysDebugPrintNR(vmstateinfo *vm) {
    CheckValues(vm, 0);
    return NoDebug ? 0 : PrintValues(vm, 0);
}

int SysConsolePrint(vmstateinfo *vm) {
    CheckValues(vm, 0);
    return PrintValues(vm, 1);
}

int SysConsolePrintNR(vmstateinfo *vm) {
    CheckValues(vm, 0);
    return PrintValues(vm, 0);
}

int SysDebugPrompt(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    if (!NoDebug) return ReadConsoleLine(vm);
    PushString(vm, "");
    return 1;
}

int SysConsolePrompt(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    return ReadConsoleLine(vm);
}

int SysDisableLineHook(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    LineHookDisabled = 1;
    return 0;
}

int SysEnableLineHook(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    LineHookDisabled = 0;
    return 0;
}

int SysLegacyControl(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    int value = CheckIntegerArg(vm, 2);
    if (CompareNoCase(name, "linebasedshapes") == 0) {
        LegacyLineBasedShapes = value;
    } else if (CompareNoCase(name, "singlemusic") == 0) {
        LegacySingleMusic = value;
    } else {
        SetErrorString(name);
        return ERR_UNKNOWNTAG;
    }
    return 0;
}

}  // namespace qv
