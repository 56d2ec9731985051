// What the kernel tells about this process's threads, for tests that must see a thread block or end.
#pragma once
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qv {

inline pid_t CurrentTid() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The scheduler state of a thread ('R' running, 'S' sleeping in a wait, ...); 0 when it cannot be read.
inline char ThreadState(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
    FILE *f = std::fopen(path, "r");
    if (!f) return 0;
    char line[1024] = {};
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The name in parentheses may hold spaces: the state follows the last ')'.
    const char *close = read ? std::strrchr(line, ')') : nullptr;
    char state = close && close[1] == ' ' ? close[2] : 0;
    return state;
}

// Looks until reached() holds, for up to ten seconds; false when it never did. The kernel offers no way to
// wait for another thread's scheduler state, so this sleeps between looks instead of spinning beside the
// thread it watches (on a loaded machine a spinning watcher takes the core the other thread needs).
template <typename F>
bool PollUntil(F reached) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (auto step = std::chrono::microseconds(200);;
         step = std::min(2 * step, std::chrono::microseconds(5000))) {
        if (reached()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(step);
    }
}

// How many threads the process has now.
inline int CountThreads() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// True once the thread has ended; the kernel may list an ended thread for a moment after its join.
inline bool ThreadGone(pid_t tid) {
    return PollUntil([tid] {
        char state = ThreadState(tid);
        return state == 0 || state == 'Z' || state == 'X';
    });
}

}  // namespace qv
