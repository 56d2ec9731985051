// A thread floods the input entries with moves, keys, clicks and resizes for windows that come and go,
// while the script thread creates, opens, resizes, closes and frees displays and runs what the reports
// left for it in the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "display/events/eventlib.h"
#include "display/library/pluginhooks.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::T;

constexpr uintptr_t kFirstWindow = 0x1000;
constexpr int32_t kWindows = 8;
std::atomic<int32_t> NextWindow{0};

// An adapter whose windows are numbers: the n-th window opened is kFirstWindow + 16 * (n % kWindows).
void *OpenWindow(const char *, int32_t, int32_t, int32_t, int32_t, uint32_t, const adaptertaginfo *) {
    return reinterpret_cast<void *>(kFirstWindow + 16 * static_cast<uintptr_t>(NextWindow++ % kWindows));
}
int32_t CloseWindow(void *) {
    return 0;
}

intptr_t Ignore(dispsatelliteinfo *, int32_t, void *, void *) {
    return 0;
}

class AdapterThreads : public Displays {
  protected:
    void SetUp() override {
        Displays::SetUp();
        ASSERT_EQ(InitEventQueue(), 0);
        adapter.OpenDisplay = OpenWindow;
        adapter.CloseDisplay = CloseWindow;
        adapter.pixelformat = 10;
        InstallDisplayAdapter(&adapter);
    }
    void TearDown() override {
        Displays::TearDown();
        UninstallDisplayAdapter();
        FreeEventQueue(vm);
    }
    // What the queue holds, as far as the other thread lets it end: run-on-script-thread requests run, the
    // rest is dropped.
    void Drain() {
        for (int32_t i = 0; i < 2000; i++) {
            inputeventinfo e{};
            LockEventQueue();
            int fetched = FetchEvent(vm, 0, &e, 1);
            if (fetched) FreeEvents(vm, 0, 0);
            UnlockEventQueue();
            if (!fetched) return;
            if (e.type == 24 && e.data) {
                auto *call = static_cast<pluginfunctioninfo *>(e.data);
                if (call->function) call->function(vm, call->argument);
            }
            if (e.type < EVENT_PLUGIN) FreeMemory(e.data);
        }
    }
    displayadapterinfo adapter{};
};

TEST_F(AdapterThreads, ReportsFromAnotherThreadWhileDisplaysComeAndGo) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 32}, {"height", 32}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *one = Find(1);
    dispsatelliteinfo *satellite = AddDisplaySatellite(&one->header.id, Ignore, nullptr, nullptr, 0);
    ASSERT_NE(satellite, nullptr);
    // The thread keeps pace with the script thread: 40 rounds of reports for each of its steps.
    std::mutex gate;
    std::condition_variable stepped;
    bool stop = false;  // under gate
    int32_t step = 0;   // under gate
    auto mayreport = [&](int32_t n) {
        std::unique_lock<std::mutex> lock(gate);
        stepped.wait(lock, [&] { return stop || n < 40 * (step + 1); });
        return !stop;
    };
    std::thread flood([&] {
        for (int32_t n = 0; mayreport(n); n++) {
            void *window = reinterpret_cast<void *>(kFirstWindow + 16 * static_cast<uintptr_t>(n % kWindows));
            const int32_t reports[][5] = {
                {ADAPTERINPUT_MOUSE, 1, 2, 0, 0},
                {ADAPTERINPUT_MOUSE, 1, 2, 1, n & 1},
                {ADAPTERINPUT_KEY, n % 400 - 50, n & 1, INT32_MIN, 0},
                {ADAPTERINPUT_RAWKEY, 100000, 1, 0, 0},
                {ADAPTERINPUT_MOVED, n, n, 0, 0},
                {ADAPTERINPUT_RESIZED, 16 + n % 16, 16 + n % 8, 0, 0},
            };
            for (const auto &r : reports) {
                adapterinputinfo record{window, r[1], r[2], r[3], r[4]};
                HandleAdapterInput(vm, r[0], &record);
            }
            satelliteinputinfo move{n % 32, n % 32, 1, 0}, key{n % 320, 1, 0, 0};
            PostSatelliteInput(satellite, SATINPUT_MOVE, &move);
            PostSatelliteInput(satellite, SATINPUT_LEFT, &move);
            PostSatelliteInput(satellite, SATINPUT_KEY, &key);
            PostSatelliteInput(satellite, SATINPUT_RAWKEY, &key);
        }
    });
    for (int32_t i = 0; i < 60; i++) {
        const double id = 2 + i % 3;
        EXPECT_EQ(Call("createdisplay", nullptr, id, T({{"width", 24}, {"height", 24}})), 0);
        EXPECT_EQ(Call("opendisplay", nullptr, id, 1.0), 0);
        Call("selectdisplay", nullptr, id);
        Call("changedisplaysize", nullptr, 20.0 + i % 10, 20.0);
        Call("selectdisplay", nullptr, 1.0);
        if (i % 2) Call("closedisplay", nullptr, id);
        Call("freedisplay", nullptr, id);
        ResizeFromSatellite(satellite, 30 + i % 4, 30, nullptr);
        Drain();
        {
            std::lock_guard<std::mutex> lock(gate);
            step++;
        }
        stepped.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(gate);
        stop = true;
    }
    stepped.notify_all();
    flood.join();
    Drain();
    RemoveDisplaySatellite(satellite);
    for (int32_t k = 0; k < kDisplayKeyStates; k++)
        EXPECT_LE(one->keystates[k], 1) << k;
}

}  // namespace
}  // namespace qv
