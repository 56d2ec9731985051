#include "player/quitsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "display/events/eventlib.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction Previous[std::size(kQuitSignals)];
int WakePipe[2] = {-1, -1};
std::thread Waker;
bool Installed = false;

// Only async-signal-safe work: an atomic store and a write. The waker thread does the rest.
void OnQuitSignal(int signal) {
    if (QuitSignal() != 0) {
        // Asked twice: the shutdown is not to be waited for.
        std::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    int saved = errno;
    NoteQuitSignal(signal);
    char byte = 1;
    (void)!write(WakePipe[1], &byte, 1);
    errno = saved;
}

// The line gate lets the next script line see the quit; a wait for events is woken to see it.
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

}  // namespace

void InstallQuitSignals() {
    NoteQuitSignal(0);
    if (Installed || pipe2(WakePipe, O_CLOEXEC) != 0) return;
    Waker = std::thread(WakeOnSignal);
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
}

void RemoveQuitSignals() {
    if (!Installed) return;
    for (size_t i = 0; i < std::size(kQuitSignals); i++)
        sigaction(kQuitSignals[i], &Previous[i], nullptr);
    char stop = 0;
    (void)!write(WakePipe[1], &stop, 1);
    Waker.join();
    close(WakePipe[0]);
    close(WakePipe[1]);
    WakePipe[0] = WakePipe[1] = -1;
    Installed = false;
}

int QuitSignalStatus() {
    int signal = QuitSignal();
    return signal ? 128 + signal : 0;
}

}  // namespace qv
