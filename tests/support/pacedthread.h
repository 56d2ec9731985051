// A thread that stands for a device's clock: it runs a step about once a millisecond until stopped, beside
// whatever the test's own thread does. Waiting for its steps blocks; nothing spins.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qv {

class pacedthread {
  public:
    explicit pacedthread(std::function<void()> step) : work(std::move(step)) {
        runner = std::thread([this] {
            std::unique_lock<std::mutex> lock(pace);
            while (!quit) {
                lock.unlock();
                work();
                lock.lock();
                steps++;
                ran.notify_all();
                ran.wait_for(lock, std::chrono::milliseconds(1), [this] { return quit; });
            }
        });
    }
    ~pacedthread() { Stop(); }
    pacedthread(const pacedthread &) = delete;
    pacedthread &operator=(const pacedthread &) = delete;

    // Blocks until n more steps have run.
    void WaitSteps(int n) {
        std::unique_lock<std::mutex> lock(pace);
        const long until = steps + n;
        ran.wait(lock, [&] { return steps >= until; });
    }
    // Ends the thread after the step it is in; again is harmless.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(pace);
            quit = true;
        }
        ran.notify_all();
        if (runner.joinable()) runner.join();
    }

  private:
    std::function<void()> work;
    std::mutex pace;
    std::condition_variable ran;
    bool quit = false;  // under pace
    long steps = 0;     // under pace
    std::thread runner;
};

}  // namespace qv
