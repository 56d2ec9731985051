// Starting other programs: one spawn helper for every launch, without a shell, so that argument text never
// becomes shell syntax; documents go to the desktop's opener; a waiter thread reports the end of a program
// that a script started asynchronously as an event. Every child is reaped.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace qv {

struct qvos_threadinfo;

// The asynchronous event that tells the script thread a waited-for program ended.
constexpr int32_t ASYNCEVENT_RUNFINISHED = 10;

// How a synchronous launch looks beyond its child while it waits (a quit request, a signal).
struct programwaitinfo {
    int (*turn)(void *context);  // 0 to go on waiting
    void *context;
};

// The waiter of a program that the dos library's Run started while the script listens for its end.
struct runwaiterinfo {
    runwaiterinfo *next;      // the dos library's list
    qvos_threadinfo *thread;  // the waiter thread while it runs
    char *program;            // stored behind the record
    char *args;               // stored behind the record; NULL when none
    int userref;              // registry reference of Run's user value, -1 when none
    pid_t pid;                // the program's process, set before StartRunWaiter returns; 0 for none
};

// A zeroed waiter with copies of program and args (NULL: none) stored behind it; FreeMemory frees it
// whole. NULL when out of memory.
runwaiterinfo *NewRunWaiter(const char *program, const char *args, int userref);

// The spawn helper: runs file (searched along PATH when it holds no '/') with the argument vector argv
// (NULL-terminated, argv[0] first), in a child that has only standard input, output and error open, with
// the signal mask cleared and every signal at its default. outfile (may be NULL) receives standard output
// and error (created or truncated, mode 0644). 0 with *pid, or the system's error number when the program
// could not be started (exec failures included).
int SpawnProgram(const char *file, char *const argv[], const char *outfile, pid_t *pid);

// Opens url with the desktop's opener and waits for it: 0, ERR_BADURL (no scheme, or it starts with '-')
// or ERR_EXECUTE, with the error string set.
int OpenURLWithSystem(const char *url);

// Starts program (in the runtime's encoding) with the argument text args (may be NULL). A program path
// that names an existing file that is a directory or not executable is a document: it goes to the
// desktop's opener ("xdg-open", one argument) and args are not used. Otherwise the words of args are the
// arguments: spaces separate them; a word that begins with '"' runs to the next '"' and keeps its spaces;
// an unquoted word ">" makes the next word the output file and ">name" names it directly (at most 255
// characters); at most 126 arguments. async 0 waits for the program, else the program's process id goes
// to *pid (may be NULL: it is then reaped by ReapPrograms). Returns 0 or ERR_READFILE (the path does not
// fit), ERR_MEM, ERR_WRONGUSAGE (no closing quote, no output file after ">", too many arguments, an
// empty or too long output name; nothing is started) or ERR_EXECUTE (the program or the opener could not
// start). While a synchronous launch waits, wait (may be NULL: a plain wait) has turn called every few
// milliseconds; a non-zero answer ends the wait with that result and leaves the program running.
int LaunchProgram(const char *program, const char *args, int async, pid_t *pid,
                  const programwaitinfo *wait = nullptr);
// LaunchProgram without a process id.
int RunProgram(const char *program, const char *args, int async, const programwaitinfo *wait = nullptr);

// Starts the waiter thread, which launches the waiter's program asynchronously and posts one
// ASYNCEVENT_RUNFINISHED event with the waiter as its object when the program ends, however it ends.
// 0, or ERR_THREAD when the thread or the program could not start.
int StartRunWaiter(runwaiterinfo *waiter);
// Stops and joins the waiter thread; a program still running is reaped once it ends (ReapPrograms).
void StopRunWaiter(runwaiterinfo *waiter);

// Reaps the programs that ended and that nobody waits for; never blocks. Every launch and every waiter
// does it too; the shutdown calls it last.
void ReapPrograms();

// The asynchronous event queue's post operation: (type, object, three values, wake the script thread's
// event loop). Any thread. NULL restores the default, which drops the event.
using asynceventpostfunc = void (*)(int32_t type, void *object, int32_t a, int32_t b, int32_t c, int wake);
void SetAsyncEventPoster(asynceventpostfunc post);

}  // namespace qv
