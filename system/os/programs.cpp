#include "system/os/programs.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/thread.h"
#include "kernel/os/timer.h"
#include "kernel/vm/errorslots.h"
#include "system/os/paths.h"

extern char **environ;

namespace qv {

namespace {

constexpr int MAXARGUMENTS = 126;
constexpr size_t MAXOUTPUTNAME = 255;
constexpr int WAITERPOLLMS = 10;

// Without the event library nobody listens: the event is dropped.
void DropAsyncEvent(int32_t, void *, int32_t, int32_t, int32_t, int) {}

std::atomic<asynceventpostfunc> AsyncEventPoster{DropAsyncEvent};

// Children that ended or will end with nobody waiting for them: reaped without blocking.
struct orphaninfo {
    orphaninfo *next;
    pid_t pid;
};
std::mutex OrphanLock;
orphaninfo *Orphans = nullptr;

void AddOrphan(pid_t pid) {
    auto *node = static_cast<orphaninfo *>(AllocateMemory(sizeof(orphaninfo), 0));
    if (!node) return;  // it stays a zombie until the program ends; nothing else is lost
    node->pid = pid;
    std::lock_guard<std::mutex> hold(OrphanLock);
    node->next = Orphans;
    Orphans = node;
}

// Splits the argument text in place into argv[1..]; the output file, when one is named, into *outfile.
int SplitArguments(char *text, char **argv, int *argc, const char **outfile) {
    bool wantoutput = false;
    char *p = text;
    for (;;) {
        while (*p == ' ')
            p++;
        if (!*p) break;
        char *word;
        bool quoted = *p == '"';
        if (quoted) {
            word = p + 1;
            char *close = std::strchr(word, '"');
            if (!close) return ERR_WRONGUSAGE;
            *close = 0;
            p = close + 1;
        } else {
            word = p;
            while (*p && *p != ' ')
                p++;
            if (*p) *p++ = 0;
        }
        const char *output = nullptr;
        if (wantoutput) {
            output = word;
            wantoutput = false;
        } else if (!quoted && word[0] == '>') {
            if (!word[1]) {
                wantoutput = true;
                continue;
            }
            output = word + 1;
        }
        if (output) {
            if (!output[0] || std::strlen(output) > MAXOUTPUTNAME) return ERR_WRONGUSAGE;
            *outfile = output;
            continue;
        }
        if (*argc > MAXARGUMENTS) return ERR_WRONGUSAGE;
        argv[(*argc)++] = word;
    }
    return wantoutput ? ERR_WRONGUSAGE : 0;
}

// A file that exists but cannot be run: a directory or a file without execute permission.
bool IsDocument(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    return S_ISDIR(st.st_mode) || access(path, X_OK) != 0;
}

// Waits for a child that the caller runs synchronously. With a turn, the wait looks at it every few
// milliseconds and ends when it answers non-zero: the child is left to run and reaped later.
int WaitChild(pid_t child, const programwaitinfo *wait) {
    for (;;) {
        pid_t r = waitpid(child, nullptr, wait ? WNOHANG : 0);
        if (r == child || (r < 0 && errno != EINTR)) return 0;
        if (r != 0) continue;
        if (int stop = wait->turn(wait->context)) {
            AddOrphan(child);
            return stop;
        }
        SleepThread(WAITERPOLLMS);
    }
}

int StartChild(const char *file, char *const argv[], const char *outfile, int async, pid_t *pid,
               const programwaitinfo *wait) {
    pid_t child;
    if (SpawnProgram(file, argv, outfile, &child) != 0) return ERR_EXECUTE;
    if (!async) {
        return WaitChild(child, wait);
    } else if (pid) {
        *pid = child;
    } else {
        AddOrphan(child);
    }
    return 0;
}

// LaunchProgram without touching the error slots, which belong to the script thread.
int Launch(const char *program, const char *args, int async, pid_t *pid, const programwaitinfo *wait) {
    char path[PATH_MAX];
    if (!PreparePath(program, path, sizeof path, 1)) return ERR_READFILE;
    if (IsDocument(path)) {
        char opener[] = "xdg-open";
        char *argv[] = {opener, path, nullptr};
        return StartChild(opener, argv, nullptr, 1, pid, nullptr);
    }
    char *text = nullptr;
    if (args) {
        text = UTF8Mode ? static_cast<char *>(AllocateMemory(std::strlen(args) + 1, 0)) : ConvertToUTF8(args);
        if (!text) return ERR_MEM;
        if (UTF8Mode) std::strcpy(text, args);
    }
    char *argv[MAXARGUMENTS + 2] = {path};
    int argc = 1;
    const char *outfile = nullptr;
    int err = text ? SplitArguments(text, argv, &argc, &outfile) : 0;
    if (!err) {
        argv[argc] = nullptr;
        err = StartChild(path, argv, outfile, async, pid, wait);
    }
    FreeMemory(text);
    return err;
}

void RunWaiter(void *argument) {
    qvos_threadinfo *thread = GetThreadFromArg(argument);
    InitThread();
    auto *waiter = static_cast<runwaiterinfo *>(GetThreadUserData(thread));
    pid_t pid = 0;
    ReapPrograms();
    if (Launch(waiter->program, waiter->args, 1, &pid, nullptr) != 0) {
        ReportThreadResult(thread, ERR_THREAD);
        return;
    }
    waiter->pid = pid;
    ReportThreadStarted(thread);
    bool ended = false;
    while (!ended && !CheckThreadQuit(thread)) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        // However the program ended, by exit or by a signal, the script hears of it once.
        ended = r == pid || (r < 0 && errno != EINTR);
        if (ended)
            AsyncEventPoster.load()(ASYNCEVENT_RUNFINISHED, waiter, 0, 0, 0, 1);
        else
            SleepThread(WAITERPOLLMS);
        ReapPrograms();
    }
    if (!ended) AddOrphan(pid);
    WaitThreadEnd(thread);
}

}  // namespace

runwaiterinfo *NewRunWaiter(const char *program, const char *args, int userref) {
    size_t programlen = std::strlen(program) + 1, argslen = args ? std::strlen(args) + 1 : 0;
    auto *waiter =
        static_cast<runwaiterinfo *>(AllocateMemory(sizeof(runwaiterinfo) + programlen + argslen, 1));
    if (!waiter) return nullptr;
    waiter->program = reinterpret_cast<char *>(waiter + 1);
    std::memcpy(waiter->program, program, programlen);
    if (args) {
        waiter->args = waiter->program + programlen;
        std::memcpy(waiter->args, args, argslen);
    }
    waiter->userref = userref;
    return waiter;
}

int SpawnProgram(const char *file, char *const argv[], const char *outfile, pid_t *pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int err = posix_spawn_file_actions_init(&actions);
    if (err) return err;
    err = posix_spawnattr_init(&attr);
    if (err) {
        posix_spawn_file_actions_destroy(&actions);
        return err;
    }
    if (outfile) {
        err = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outfile, O_WRONLY | O_CREAT | O_TRUNC,
                                               0644);
        if (!err) err = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // The runtime's own descriptors are no business of the child.
    if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &all);
    if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // glibc reports a failed exec here, so a program that cannot run is never taken for one that ran.
    if (!err) err = posix_spawnp(pid, file, &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

int LaunchProgram(const char *program, const char *args, int async, pid_t *pid, const programwaitinfo *wait) {
    ReapPrograms();
    int err = Launch(program, args, async, pid, wait);
    if (err == ERR_READFILE) SetErrorString(program);
    return err;
}

// The desktop's opener gets the URL as its one argument; a URL needs a scheme and may not look like an
// option.
int OpenURLWithSystem(const char *url) {
    const char *colon = std::strchr(url, ':');
    int schemeok = colon && colon != url;
    for (const char *p = url; schemeok && p < colon; p++)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.'))
            schemeok = 0;
    if (!schemeok || url[0] == '-') {
        SetErrorString(url);
        return ERR_BADURL;
    }
    char *argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url), nullptr};
    pid_t pid;
    int status = 0;
    if (SpawnProgram("xdg-open", argv, nullptr, &pid) != 0) {
        SetErrorString("xdg-open");
        return ERR_EXECUTE;
    }
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR)
        continue;
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        SetErrorString("xdg-open");
        return ERR_EXECUTE;
    }
    return 0;
}

int RunProgram(const char *program, const char *args, int async, const programwaitinfo *wait) {
    return LaunchProgram(program, args, async, nullptr, wait);
}

int StartRunWaiter(runwaiterinfo *waiter) {
    waiter->thread = CreateThread("runwaiter", RunWaiter, waiter, 0);
    return waiter->thread ? 0 : ERR_THREAD;
}

void StopRunWaiter(runwaiterinfo *waiter) {
    if (!waiter->thread) return;
    SignalThreadQuit(waiter->thread);
    FreeThread(waiter->thread);
    waiter->thread = nullptr;
}

void ReapPrograms() {
    std::lock_guard<std::mutex> hold(OrphanLock);
    for (orphaninfo **link = &Orphans; *link;) {
        orphaninfo *node = *link;
        pid_t r = waitpid(node->pid, nullptr, WNOHANG);
        if (r == 0 || (r < 0 && errno == EINTR)) {
            link = &node->next;
            continue;
        }
        *link = node->next;
        FreeMemory(node);
    }
}

void SetAsyncEventPoster(asynceventpostfunc post) {
    AsyncEventPoster.store(post ? post : DropAsyncEvent);
}

}  // namespace qv
