// What the kernel tells about this process's threads, for tests that must see a thread block or end.
#pragma once
#include <sys/syscall.h>
#include <unistd.h>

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

// True once the thread has ended; the kernel may list an ended thread for a moment after its join, so
// this looks again for up to ten seconds.
inline bool ThreadGone(pid_t tid) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        char state = ThreadState(tid);
        if (state == 0 || state == 'Z' || state == 'X') return true;
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace qv
