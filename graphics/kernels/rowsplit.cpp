// The row-band pool: started on the first call that needs it, joined when the program exits.
#include "graphics/kernels/rowsplit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {
namespace {

// At most eight threads (the caller among them) share a frame: a full-HD frame's bands then still hold four
// times the pixels where waking a thread pays, and beyond that the frame's memory traffic is the limit.
constexpr int32_t kMostThreads = 8;

class rowpool {
  public:
    ~rowpool() {
        std::vector<std::thread> ending;
        {
            std::lock_guard<std::mutex> hold(lock_);
            closed_ = true;
            ending.swap(threads_);
        }
        wake_.notify_all();
        for (std::thread &t : ending)
            t.join();
    }

    int32_t Workers() {
        std::lock_guard<std::mutex> hold(lock_);
        StartLocked();
        return int32_t(threads_.size());
    }

    // False when the range was not run here (the pool is busy, closed or has no workers).
    bool Run(int32_t height, int32_t minrows, rowbandfunc band, void *context) {
        bool idle = false;
        if (!busy_.compare_exchange_strong(idle, true)) return false;
        struct release {
            std::atomic<bool> &busy;
            ~release() { busy.store(false); }
        } leave{busy_};
        std::unique_lock<std::mutex> hold(lock_);
        StartLocked();
        if (closed_ || threads_.empty()) return false;
        const int32_t most = std::min<int32_t>(int32_t(threads_.size()) + 1, height / minrows);
        if (most < 2) return false;
        band_ = band, context_ = context;
        height_ = height, bands_ = most, next_ = 0, finished_ = 0;
        wake_.notify_all();
        TakeBands(hold);
        done_.wait(hold, [this] { return finished_ == bands_; });
        bands_ = 0, band_ = nullptr, context_ = nullptr;
        return true;
    }

  private:
    void StartLocked() {
        if (started_ || closed_) return;
        started_ = true;
        const int32_t cores = int32_t(std::thread::hardware_concurrency());
        const int32_t workers = std::min(cores, kMostThreads) - 1;
        for (int32_t i = 0; i < workers; i++) {
            try {
                threads_.emplace_back([this] { Work(); });
            } catch (const std::system_error &) {
                break;  // fewer workers share the bands
            }
        }
    }

    // Runs bands until none is left to take; the lock is held on entry and on return.
    void TakeBands(std::unique_lock<std::mutex> &hold) {
        while (next_ < bands_) {
            // Band i is rows i h / n to (i + 1) h / n: each takes at least h / n >= minrows rows.
            const int32_t i = next_++;
            const int32_t y0 = int32_t(int64_t(i) * height_ / bands_);
            const int32_t y1 = int32_t(int64_t(i + 1) * height_ / bands_);
            rowbandfunc band = band_;
            void *context = context_;
            hold.unlock();
            band(context, y0, y1);
            hold.lock();
            if (++finished_ == bands_) done_.notify_one();
        }
    }

    void Work() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return closed_ || next_ < bands_; });
            if (closed_) return;
            TakeBands(hold);
        }
    }

    std::atomic<bool> busy_{false};  // one split at a time; others (and splits inside a band) run inline
    std::mutex lock_;                // everything below
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    bool started_ = false, closed_ = false;
    rowbandfunc band_ = nullptr;
    void *context_ = nullptr;
    int32_t height_ = 0, bands_ = 0, next_ = 0, finished_ = 0;
};

rowpool Pool;

}  // namespace

void SplitRowsWith(int32_t height, int32_t minrows, rowbandfunc band, void *context) {
    if (height <= 0) return;
    minrows = std::max(minrows, 1);
    if (height / minrows >= 2 && Pool.Run(height, minrows, band, context)) return;
    band(context, 0, height);
}

int32_t RowSplitWorkers() {
    return Pool.Workers();
}

}  // namespace qv
