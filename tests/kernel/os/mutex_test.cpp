#include "kernel/os/mutex.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include "tests/kernel/os/taskprobe.h"

namespace qv {
namespace {

// Number of the system call the thread is blocked in, -1 when it runs, -2 when the kernel cannot tell.
long BlockedSyscall(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    FILE *f = std::fopen(path, "r");
    if (!f) return -2;
    char word[32] = {};
    int n = std::fscanf(f, "%31s", word);
    std::fclose(f);
    if (n != 1) return -2;
    if (word[0] == 'r') return -1;  // "running"
    return std::atol(word);
}

// The contender reaches LockMutex after the owner has locked twice and unlocked once. With a mutex that is
// not recursive it would get in at once; with ours it must block until the second unlock.
TEST(Mutex, RecursiveLockNeedsAsManyUnlocks) {
    qvos_mutex *m = CreateMutex();
    ASSERT_NE(m, nullptr);
    LockMutex(m);
    LockMutex(m);
    UnlockMutex(m);

    std::promise<pid_t> started;
    std::atomic<bool> entered{false};
    std::thread contender([&] {
        started.set_value(CurrentTid());
        LockMutex(m);
        entered = true;
        UnlockMutex(m);
    });
    pid_t tid = started.get_future().get();
    long call = -1;
    EXPECT_TRUE(PollUntil([&] { return entered || (call = BlockedSyscall(tid)) == SYS_futex || call == -2; }));
    if (call == -2) {
        UnlockMutex(m);
        contender.join();
        FreeMutex(m);
        GTEST_SKIP() << "the kernel does not show blocked system calls";
    }
    EXPECT_FALSE(entered) << "another thread got in while the owner still held one level";
    UnlockMutex(m);
    contender.join();
    EXPECT_TRUE(entered);
    FreeMutex(m);
}

TEST(Mutex, NestedLockingInOneThreadDoesNotBlock) {
    qvos_mutex *m = CreateMutex();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; i++)
        LockMutex(m);
    for (int i = 0; i < 3; i++)
        UnlockMutex(m);
    bool got = false;
    std::thread other([&] {
        LockMutex(m);
        got = true;
        UnlockMutex(m);
    });
    other.join();
    EXPECT_TRUE(got);
    FreeMutex(m);
    FreeMutex(nullptr);
}

}  // namespace
}  // namespace qv
