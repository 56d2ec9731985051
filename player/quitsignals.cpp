#include "player/quitsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include "display/events/eventlib.h"
#include "kernel/vm/do.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction Previous[std::size(kQuitSignals)];
int WakePipe[2] = {-1, -1};
std::thread Waker;
bool Installed = false;
// The close's finalisers: 1 while they run (a signal then ends them, not the player), 2 once a signal did.
// Either way the next signal finds QuitSignal set and ends the player at once.
std::atomic<int> CloseFinalizers{0};
// A signal that ended the run before the close's finalisers, hidden from their waits while they run.
int32_t RunSignal = 0;

// Only async-signal-safe work: atomic stores and a write. The line gate lets the next script line see the
// quit; the waker thread, once a wait started it, wakes the wait.
void OnQuitSignal(int signal) {
    if (CloseFinalizers.load() == 1) {
        // The finalisers end, the rest of the shutdown goes on; a finaliser's loop is stopped by the pending
        // end, a wait by the quit.
        CloseFinalizers.store(2);
        __atomic_store_n(&TerminatePending, 1, __ATOMIC_RELAXED);
    } else if (QuitSignal() != 0) {
        // Asked twice: the shutdown is not to be waited for.
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    int saved = errno;
    NoteQuitSignal(signal);
    RaiseLineGate();
    char byte = 1;
    (void)!write(WakePipe[1], &byte, 1);
    errno = saved;
}

// A wait for events is woken to see the quit. A signal that came before the thread started is still in
// the pipe.
void WakeOnSignal() {
    char byte = 0;
    for (;;) {
        ssize_t n = read(WakePipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || byte == 0) return;
        RaiseLineGate();
        ForceEventLoopIteration();
    }
}

// Started before the first wait for events: a run that never waits starts no thread.
void StartWaker() {
    if (!Installed || Waker.joinable()) return;
    try {
        Waker = std::thread(WakeOnSignal);
    } catch (const std::system_error &) {
        // No thread: a signal is still seen at the next script line or pump.
    }
}

}  // namespace

void InstallQuitSignals() {
    NoteQuitSignal(0);
    if (Installed || pipe2(WakePipe, O_CLOEXEC) != 0) return;
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kQuitSignals); i++) {
        sigaction(kQuitSignals[i], nullptr, &Previous[i]);
        // A signal the caller ignores stays ignored (nohup, a shell's background job).
        if (Previous[i].sa_handler != SIG_IGN) sigaction(kQuitSignals[i], &action, nullptr);
    }
    Installed = true;
    SetEventWaitPreparer(StartWaker);
}

void RemoveQuitSignals() {
    if (!Installed) return;
    for (size_t i = 0; i < std::size(kQuitSignals); i++)
        sigaction(kQuitSignals[i], &Previous[i], nullptr);
    SetEventWaitPreparer(nullptr);
    if (Waker.joinable()) {
        char stop = 0;
        (void)!write(WakePipe[1], &stop, 1);
        Waker.join();
    }
    close(WakePipe[0]);
    close(WakePipe[1]);
    WakePipe[0] = WakePipe[1] = -1;
    Installed = false;
}

int QuitSignalStatus() {
    int signal = QuitSignal();
    return signal ? 128 + signal : 0;
}

void BeginCloseFinalizers() {
    RunSignal = QuitSignal();
    NoteQuitSignal(0);
    CloseFinalizers.store(1);
}

void EndCloseFinalizers() {
    CloseFinalizers.store(0);
    if (!QuitSignal()) NoteQuitSignal(RunSignal);
}

}  // namespace qv
