// A point where a thread under test stops while the test holds it. The test waits for the thread to arrive
// there or to leave by blocking, not by polling a flag.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qv {

class holdpoint {
  public:
    // Threads that pass from now on stop here until Release.
    void Hold() {
        std::lock_guard<std::mutex> lock(m);
        held = true;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m);
            held = false;
        }
        changed.notify_all();
    }
    // On the thread under test: stops while the point is held.
    void Pass() {
        std::unique_lock<std::mutex> lock(m);
        if (!held) return;
        stopped++;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        stopped--;
        changed.notify_all();
    }
    // Whether a thread stops here now.
    bool Stopped() {
        std::lock_guard<std::mutex> lock(m);
        return stopped > 0;
    }
    // Blocks until a thread stops here (true) or none does (false), for up to ten seconds; false when that
    // time passed first.
    bool WaitStopped(bool wanted) {
        std::unique_lock<std::mutex> lock(m);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return (stopped > 0) == wanted; });
    }

  private:
    std::mutex m;
    std::condition_variable changed;
    bool held = false;  // under m
    int stopped = 0;    // under m
};

}  // namespace qv
