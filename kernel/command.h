// Command support: the layer between the command handlers of every library and the stack interface. The
// gate that opens every command, the registration of a library's commands, references and table sizes,
// the string builder, and the rules by which a failed command's code becomes a raised error that names the
// command and the script line. The argument readers are in kernel/args.h, named registry values,
// metatables, labels and constants in kernel/registry.h.
#pragma once
#include <cstddef>

#include "kernel/vm/vm.h"

namespace qv {

// One row of a library's command table; tables end with a row whose name is NULL, and a row with a NULL
// function is skipped.
struct commandinfo {
    const char *name;
    commandfunc function;
};

// Opens every command: raises ERR_TOOMANYARGS when min and max are both 0 and there are arguments,
// ERR_MISSINGPARAMTR below min, ERR_TOOMANYARGS above a max of 1 or more (a max of 0 or less with min >= 1
// sets no upper limit), and ERR_OLDAPPLET when major is not 0 and the applet is older than major.minor.
// Returns vm.
vmstateinfo *CheckArgs(vmstateinfo *vm, int min, int max, int major, int minor);

// Stores a native closure of every row's function, with copies of the nupvalues values on top of the
// stack, under the row's name lower-cased (at most 127 bytes count) in the library's table: the global
// named library (a new table when it holds none) or, with library NULL, the table just below the
// upvalues. Leaves the table on the stack in place of the upvalues and returns 1; returns 0 and changes
// nothing when no row has a function. With foreign set each closure is marked as a plug-in command.
int RegisterCommands(vmstateinfo *vm, const char *library, const commandinfo *rows, int nupvalues,
                     int foreign = 0);

// A stack index that stays valid while values are pushed: negative indices made absolute, pseudo-indices
// as they are.
int AbsoluteIndex(vmstateinfo *vm, int index);

// Index of the exact (case-sensitive) match of text in a NULL-terminated list, or -1.
int FindStringInList(const char *text, const char *const *list);

// ---- References: values that native code keeps in a table (normally the registry) ----
// Pops the top value and stores it in table t under a new key, which is returned; nil gives -1 and stores
// nothing. Keys start at 3 and released keys are reused first.
int CreateReference(vmstateinfo *vm, int t);
// Frees key r of table t for reuse; a negative r is ignored, and so are keys never handed out.
void ReleaseReference(vmstateinfo *vm, int t, int r);
// The size of table t: its raw field "n" when that has a numeric view (nil counts as 0), else t's entry in
// the weak sizes table.
int GetTableSize(vmstateinfo *vm, int t);
void SetTableSize(vmstateinfo *vm, int t, int n);
// Pushes the sizes table (weak keys), creating it at registry key 2 on first use.
void GetSizesTable(vmstateinfo *vm);

// ---- String builder ----
// Builds a long string from small appends in a fixed area and a few pieces on the VM stack, merged so that
// about ten pieces at most are pending. It lives on the caller's native stack, and the caller leaves the VM
// stack above the builder's pieces alone until FinishBuffer.
constexpr size_t STRBUFFER_SIZE = 1024;
struct strbufferinfo {
    char *position;  // next free byte of area
    int pieces;      // pieces pending on the VM stack
    vmstateinfo *vm;
    char area[STRBUFFER_SIZE];
};

void InitBuffer(vmstateinfo *vm, strbufferinfo *buffer);
// Moves the area's bytes to a piece and returns the emptied area for up to STRBUFFER_SIZE bytes written
// directly; the caller then advances position past them.
char *PrepareBuffer(strbufferinfo *buffer);
void AddBufferBytes(strbufferinfo *buffer, const char *bytes, size_t n);
void AddBufferString(strbufferinfo *buffer, const char *text);
// Appends the string (or number) on top of the stack and pops it.
void AddBufferValue(strbufferinfo *buffer);
// Leaves the whole text as one string on the stack in place of the pieces.
void FinishBuffer(strbufferinfo *buffer);

// ---- Command errors ----
// A failed command reaches the command layer through the VM's RaiseCommandError (kernel/vm/calls.h): the
// code is recorded as LastError and, while RaiseErrors is on, thrown with the command's name and the
// script line; with RaiseErrors off at the outermost level it is only recorded and the script goes on.

constexpr size_t ERRORFUNCTION_SIZE = 128;
constexpr size_t ERRORSOURCE_SIZE = 1024;
// The function the current error was raised in, "----" = none. The first error after a reset names it.
extern char ErrorFunctionName[ERRORFUNCTION_SIZE];
// The source name of the nearest function on the call stack whose chunk came from a file.
extern char ErrorSourceName[ERRORSOURCE_SIZE];

// Names the function and the source of the current error and, while CurrentErrorLine is -1, records the
// line of the nearest script function on the call stack. Called on every raised error.
void FindErrorFunction(vmstateinfo *vm);
// ErrorFunctionName "----", CurrentErrorLine -1.
void ResetErrorFunction();
// The last error and its naming (function, source, line) as they are when it is made; Restore puts them
// back. Script code run aside (a finaliser, a command's callback) leaves them as it found them.
struct errorstatecopy {
    errorstatecopy();
    void Restore() const;
    int lasterror, line;
    char function[ERRORFUNCTION_SIZE], source[ERRORSOURCE_SIZE];
};
// Runs body protected for a command that runs script code while it works (an options table's metamethods,
// a global command called by name) and takes back its error: 0, or that error's code, which the command
// returns as its own. The code runs as a script callback (its error never ends the run; WaitEvent is
// refused in it), and an error leaves the error state as the command found it.
int RunCommandScript(vmstateinfo *vm, void (*body)(vmstateinfo *vm, void *data), void *data);
// Hands the command layer's error rules and error naming, and the console's output for the call trace, to
// the VM (VmHost).
void InstallCommandHost();

}  // namespace qv
