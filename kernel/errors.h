// Error texts: the message of every error code with its "%s"/"%d" filled, the translated message texts,
// error codes that plug-ins register at run time, and the source file and line of the current error.
// Script thread only: the slots below are single program-wide values without a lock.
#pragma once
#include <cstddef>

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

struct vmstateinfo;

// ---- Messages ----
// The text of message number n, the catalog's translation when it has one whose conversions match the
// built-in text's; "" for a number outside the table. Never NULL.
const char *GetMessageText(int n);

// The locale catalog's lookup: the catalog's text for number n, or builtin (or NULL) when it has none.
using catalogtextfunc = const char *(*)(void *catalog, int n, const char *builtin);
// Installs the message catalog that GetMessageText consults; NULL gettext means no catalog.
void SetMessageCatalog(catalogtextfunc gettext, void *catalog);

// 1 when a and b hold the same number of "%s" and of "%d" and no other conversion ("%%" is no conversion):
// a translation must fill exactly the slots of the built-in text.
int ConversionsMatch(const char *a, const char *b);

// Fills text into buffer (size counts the NUL; nothing is written for size 0): every "%s" becomes string
// (NULL = empty), every "%d" number, "%%" a single '%'; any other '%' stays as it is. The text is data,
// never a printf format. Returns the length written.
size_t FormatMessageText(char *buffer, size_t size, const char *text, const char *string, int number);

// ---- Error codes registered at run time ----
// Appends a copy of text (NULL: an entry without text, whose message is "Unknown error code!") and returns
// its code: ERR_FIRSTREGISTERED for the first, one more for each next one; ERR_MEM (registering nothing)
// when out of memory. Offered to plug-ins.
int RegisterErrorCode(const char *text);
// Frees every registered text; the codes count from ERR_FIRSTREGISTERED again afterwards. Shutdown only.
void FreeErrorTexts();

// ---- Messages of error codes ----
// Writes the message of code into buffer (size counts the NUL), cut to fit. Never fails: codes that are
// not errors or not known give "Unknown error code!"; 0 and ERR_NOERROR give "No error occurred!". The
// free-text codes give the error string as it is. When the message shows "%s" and the error string is a
// ":::chunk" name, the error string is first replaced by the linked file's display name. Offered to plug-ins.
void GetErrorText(int code, char *buffer, size_t size);
// The number of code's message in the message table: message 0 for 0 and ERR_NOERROR, "Unknown error
// code!" for numbers between the built-in codes that have none; -1 for the free-text codes and for codes
// outside 0 and ERR_NOERROR..ERR_LASTBUILTIN.
int GetErrorMessageNumber(int code);

// ---- Where the current error happened ----
// One entry of an applet's include table: script lines firstline..lastline came from the file name, whose
// own numbering starts at lineoffset + 1. path tells which compiled chunk the entry belongs to.
struct errorincludeinfo {
    int firstline;
    int lastline;
    int lineoffset;
    const char *name;
    const char *path;
};

// What the error texts read about the running program: the virtual machine's registry ("script",
// "beginline", the applet's include table), runtime settings tag 22 and the error report that the raise
// path records.
struct errorcontextinfo {
    const char *script;    // name of the running script; ":none:" while an applet runs
    int beginline;         // script line of the first line of the script file
    int lineinfo;          // non-zero: error reports carry file, line and function
    int errorline;         // script line of the current error, -1 = none
    const char *function;  // name of the function the error was raised in, "----" = none
    const char *source;    // source name of that function's chunk, "?" = none
    // Fills out with entry index (from 0) of the include table and returns 1; 0 past the last entry.
    int (*getinclude)(const void *table, int index, errorincludeinfo *out);
    const void *includetable;
};

using errorcontextfunc = void (*)(vmstateinfo *vm, errorcontextinfo *out);
// Installs the reader of the error context; NULL reads DefaultErrorContext.
void SetErrorContextSource(errorcontextfunc read);

// The error context read while no reader is installed, and the start from which the start routine's reader
// fills its fields. Its fields may be set directly (tests do).
extern errorcontextinfo DefaultErrorContext;

// The source line of the current error in its own file: for a running script file, counted from the
// script's first line with the lines of its include entries added; for an applet, the line inside the
// include entry that holds it. -1 when that cannot be told.
int GetErrorLine(vmstateinfo *vm);
// The file of the current error: the script's name, or the name of the applet's include entry that holds
// the line; "---" when there is none.
const char *GetErrorFile(vmstateinfo *vm);
// GetErrorText; then, with line information on, the error's file and line (else NULL and 0). file and
// line may be NULL.
void GetErrorInfo(vmstateinfo *vm, int code, char *buffer, size_t size, const char **file, int *line);

// ---- The error requester ----
constexpr size_t ERRORREQUESTER_SIZE = 1024;
// The requester's text (at most 1023 bytes): text alone when plain is set or line information is off, else
// text with the file, the line and (when known) the function below it.
void BuildErrorRequesterText(vmstateinfo *vm, const char *text, int plain, char *buffer, size_t size);
// The platform's system requester: title, body, a '|'-separated button list (NULL: a single "OK") and an
// icon type; returns the chosen button.
using systemrequesterfunc = int (*)(vmstateinfo *vm, const char *title, const char *body, const char *buttons,
                                    int icon);
// Installs the system requester; NULL restores the console one.
void SetSystemRequester(systemrequesterfunc request);
// Shows the requester text in the system requester titled "QuarvellePlayer", with one "OK" button.
void ShowErrorRequester(vmstateinfo *vm, const char *text, int plain, int icon);

}  // namespace qv
