#include "kernel/eventqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/os/memory.h"
#include "kernel/runtime.h"

namespace qv {
namespace {

// Clocks the tests move: the monotonic one that ages are measured on, and a wall clock.
std::atomic<uint64_t> MonoMicros{0};
std::atomic<double> WallSeconds{0};
uint64_t FakeMono() {
    return MonoMicros.load();
}
double FakeWall() {
    return WallSeconds.load();
}
constexpr eventclockinfo FakeClock = {FakeMono, FakeWall};

// Every data block the queue hands back for freeing, by type.
std::vector<std::pair<int32_t, void *>> Freed;
void RecordFree(vmstateinfo *, int32_t type, void *data) {
    Freed.emplace_back(type, data);
}
constexpr eventqueueopsinfo RecordingOps = {RecordFree};

displayarrayinfo *Display(uintptr_t n) {
    return reinterpret_cast<displayarrayinfo *>(n * 16);
}
void *Block(uintptr_t n) {
    return reinterpret_cast<void *>(n * 64);
}

class EventQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        MonoMicros = 5000000000;
        WallSeconds = 1700000000.0;
        Freed.clear();
        SetEventQueueClock(&FakeClock);
        SetEventQueueOps(&RecordingOps);
        ASSERT_EQ(InitRuntimeCore(), 0);
    }
    void TearDown() override {
        FreeRuntimeCore(nullptr);
        FreeEventQueueMutex();
        SetEventQueueOps(nullptr);
        SetEventQueueClock(nullptr);
        EventTimeout = 60000;
    }

    // Types of the queued events, oldest first.
    static std::vector<int32_t> Types() {
        std::vector<int32_t> types;
        inputeventinfo event{};
        LockEventQueue();
        for (int n = 0; (n = FetchEvent(nullptr, n, &event, 0)) != 0;)
            types.push_back(event.type);
        UnlockEventQueue();
        return types;
    }
};

// Which slots of the event record each type fills from values (11, 22, 33); -1 = left as it was.
TEST_F(EventQueue, FetchFillsTheSlotsOfEachType) {
    const struct {
        int32_t type, x, y, state, code, code2;
    } cases[] = {
        {1, 11, 22, 33, -1, -1},  {2, 11, 22, 33, -1, -1}, {16, 11, 22, 33, -1, -1}, {14, 11, 22, -1, -1, -1},
        {22, 11, 22, -1, -1, -1}, {3, -1, -1, 11, 22, 33}, {28, -1, -1, 11, 22, 33}, {29, -1, -1, 11, 22, 33},
        {26, -1, -1, 33, -1, -1}, {7, -1, -1, -1, -1, -1}, {40, -1, -1, -1, -1, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        WallSeconds = 1700000000.5 + c.type;
        ASSERT_EQ(PostEvent(Display(1), c.type, 11, 22, 33, Block(c.type)), 1);
        inputeventinfo event = {nullptr, -1, nullptr, -1, -1, -1, -1, -1, -1, {}};
        EXPECT_EQ(FetchEvent(nullptr, 0, &event, 0), 1);
        EXPECT_EQ(event.display, Display(1));
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.data, Block(c.type));
        EXPECT_EQ(event.seconds, 1700000000.5 + c.type);
        EXPECT_EQ(event.x, c.x);
        EXPECT_EQ(event.y, c.y);
        EXPECT_EQ(event.state, c.state);
        EXPECT_EQ(event.code, c.code);
        EXPECT_EQ(event.code2, c.code2);
        FreeEvents(nullptr, 0, 1);
    }
}

TEST_F(EventQueue, WalkAndFreeFromTheOldest) {
    inputeventinfo event{};
    EXPECT_EQ(FetchEvent(nullptr, 0, &event, 0), 0) << "empty queue";
    FreeEvents(nullptr, -1, 1);  // nothing to free
    EXPECT_TRUE(Freed.empty());

    for (int32_t type = 1; type <= 4; type++)
        ASSERT_EQ(PostEvent(nullptr, type, 0, 0, 0, Block(type)), 1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(FetchEvent(nullptr, 4, &event, 0), 0);

    FreeEvents(nullptr, 0, 1);  // count 0 frees exactly the oldest
    EXPECT_EQ(Types(), (std::vector<int32_t>{2, 3, 4}));
    FreeEvents(nullptr, 1, 1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{4}));
    FreeEvents(nullptr, 0x7fffffff, 1);  // more than there are
    EXPECT_EQ(Types(), (std::vector<int32_t>{}));
    EXPECT_EQ(Freed, (std::vector<std::pair<int32_t, void *>>{
                         {1, Block(1)}, {2, Block(2)}, {3, Block(3)}, {4, Block(4)}}));
}

TEST_F(EventQueue, TakenDataStaysWithTheCaller) {
    ASSERT_EQ(PostEvent(nullptr, 25, 0, 0, 0, Block(1)), 1);
    ASSERT_EQ(PostEvent(nullptr, 25, 0, 0, 0, Block(2)), 1);
    inputeventinfo event{};
    EXPECT_EQ(FetchEvent(nullptr, 1, &event, 1), 2);
    EXPECT_EQ(event.data, Block(2));
    FreeEvents(nullptr, -1, 1);
    EXPECT_EQ(Freed, (std::vector<std::pair<int32_t, void *>>{{25, Block(1)}}));
}

// Only the newest resize of a display stays live; other displays' resizes and other events are untouched.
TEST_F(EventQueue, ResizesOfOneDisplayCoalesce) {
    ASSERT_EQ(PostEvent(Display(1), EVENT_RESIZE, 0, 0, 0, nullptr), 1);
    ASSERT_EQ(PostEvent(Display(2), EVENT_RESIZE, 0, 0, 0, nullptr), 1);
    ASSERT_EQ(PostEvent(Display(1), 1, 0, 0, 0, nullptr), 1);
    ASSERT_EQ(PostEvent(Display(1), EVENT_RESIZE, 0, 0, 0, nullptr), 1);
    EXPECT_EQ(Types(), (std::vector<int32_t>{EVENT_NONE, EVENT_RESIZE, 1, EVENT_RESIZE}));
}

// Ages are measured on the monotonic clock: with a time-out of 100 ms, an event 150 ms old goes and one
// 100 ms or 50 ms old stays, however the wall clock moves.
TEST_F(EventQueue, PurgeDropsEventsOlderThanTheTimeout) {
    const struct {
        int32_t timeout;
        double wallstep;  // seconds the wall clock jumps before the purge
        std::vector<int32_t> left;
    } cases[] = {
        {100, 0, {2, 3}},     {100, -3600, {2, 3}},  // the wall clock set back an hour
        {100, 86400, {2, 3}}, {-1, 0, {1, 2, 3}},    // never
        {0, 0, {}},                                  // anything older than a millisecond
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.timeout);
        SCOPED_TRACE(c.wallstep);
        uint64_t start = MonoMicros;
        ASSERT_EQ(PostEvent(nullptr, 1, 0, 0, 0, nullptr), 1);
        MonoMicros = start + 50000;
        ASSERT_EQ(PostEvent(nullptr, 2, 0, 0, 0, nullptr), 1);
        MonoMicros = start + 100000;
        ASSERT_EQ(PostEvent(nullptr, 3, 0, 0, 0, nullptr), 1);
        MonoMicros = start + 150999;  // 150.999 ms is 150 whole milliseconds
        WallSeconds = WallSeconds + c.wallstep;
        EventTimeout = c.timeout;
        PurgeOldEvents(nullptr);
        EXPECT_EQ(Types(), c.left);
        FreeEvents(nullptr, -1, 1);
        MonoMicros = start + 1000000;
    }
}

TEST_F(EventQueue, FreedDisplayLeavesItsEventsWithoutDisplay) {
    ASSERT_EQ(PostEvent(Display(1), 1, 0, 0, 0, nullptr), 1);
    ASSERT_EQ(PostEvent(Display(2), 1, 0, 0, 0, nullptr), 1);
    ClearEventDisplay(Display(1));
    inputeventinfo event{};
    EXPECT_EQ(FetchEvent(nullptr, 0, &event, 0), 1);
    EXPECT_EQ(event.display, nullptr);
    EXPECT_EQ(FetchEvent(nullptr, 1, &event, 0), 2);
    EXPECT_EQ(event.display, Display(2));
}

// Posts are refused before the queue exists and after the runtime core is freed; freeing the core frees
// what is queued with its data.
TEST_F(EventQueue, PostsOnlyWhileTheQueueIsOn) {
    ASSERT_EQ(PostEvent(nullptr, 1, 0, 0, 0, Block(1)), 1);
    FreeRuntimeCore(nullptr);
    EXPECT_EQ(Freed, (std::vector<std::pair<int32_t, void *>>{{1, Block(1)}}));
    EXPECT_EQ(PostEvent(nullptr, 1, 0, 0, 0, Block(2)), 0);
    FreeEventQueueMutex();
    EXPECT_EQ(PostEvent(nullptr, 1, 0, 0, 0, Block(3)), 0);
    PurgeOldEvents(nullptr);  // no queue: nothing to do
    ASSERT_EQ(InitRuntimeCore(), 0);
    EXPECT_EQ(Types(), (std::vector<int32_t>{}));
    EXPECT_EQ(Freed.size(), 1u);
}

// Built-in types' data is plain memory that the queue frees itself (the leak checker watches that).
TEST_F(EventQueue, BuiltinTypesFreeTheirData) {
    SetEventQueueOps(nullptr);
    ASSERT_EQ(PostEvent(nullptr, 14, 1, 2, 0, AllocateMemory(32, 1)), 1);
    ASSERT_EQ(PostEvent(nullptr, 25, 0, 0, 0, AllocateMemory(8, 0)), 1);
    FreeEvents(nullptr, -1, 1);
}

// Posters on several threads while the script thread drains: nothing is lost, and each poster's events
// keep their order.
TEST_F(EventQueue, PostersOnManyThreads) {
    SetEventQueueClock(nullptr);
    constexpr int POSTERS = 4, EACH = 500;
    std::vector<std::thread> posters;
    for (int p = 0; p < POSTERS; p++) {
        posters.emplace_back([p] {
            for (int i = 0; i < EACH; i++)
                PostEvent(Display(p + 1), 1, i, 0, 0, nullptr);
        });
    }
    int last[POSTERS] = {-1, -1, -1, -1}, seen = 0;
    bool ordered = true;
    while (seen < POSTERS * EACH) {
        LockEventQueue();
        inputeventinfo event{};
        int n = 0;
        while ((n = FetchEvent(nullptr, n, &event, 0)) != 0) {
            int p = static_cast<int>(reinterpret_cast<uintptr_t>(event.display) / 16) - 1;
            ordered = ordered && event.x == last[p] + 1;
            last[p] = event.x;
            seen++;
        }
        FreeEvents(nullptr, -1, 0);
        UnlockEventQueue();
    }
    for (auto &t : posters)
        t.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(seen, POSTERS * EACH);
}

}  // namespace
}  // namespace qv
