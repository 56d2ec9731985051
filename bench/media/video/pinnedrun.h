// Whole processes timed on one core: a program run under taskset with its output discarded, for the benches
// that set the player beside a peer tool in the same run.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace qv {

// The last core this process may run on: the one its pinned runs share.
inline int LastAllowedCore() {
    int core = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; c++)
            if (CPU_ISSET(c, &set)) core = c;
    }
    return core;
}

// Runs argv under taskset on the core; the child's CPU seconds (user + system, from wait4), or -1 when it
// failed. *wall, when given, gets the wall seconds.
inline double RunPinned(int core, const std::vector<std::string> &argv, double *wall = nullptr) {
    std::vector<std::string> line = {"taskset", "-c", std::to_string(core)};
    line.insert(line.end(), argv.begin(), argv.end());
    std::vector<char *> args;
    for (std::string &a : line)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int failed = posix_spawnp(&pid, "taskset", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (failed || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    if (wall) *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace qv
