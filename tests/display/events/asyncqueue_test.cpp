// The asynchronous event queue on its own, so that the ThreadSanitizer build checks its posters.
#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

#include "display/events/eventlib.h"

namespace qv {
namespace {

TEST(AsyncQueue, TimeIsSaturatedAndOrderKeptAcrossThreads) {
    qvidinfo id{1, nullptr};
    PostAsyncEvent(ASYNC_SAMPLEEND, &id, 2000000000, 3, 2000000000, 0);
    // This time would still fit an int32_t, yet it comes out as the lower limit.
    PostAsyncEvent(ASYNC_SAMPLELOOP, &id, -2000000000, 4, 0, 0);
    int32_t type, v1, v2;
    qvidinfo object;
    ASSERT_EQ(PopAsyncEvent(&type, &object, &v1, &v2), 1);
    EXPECT_EQ(v1, INT32_MAX);
    ASSERT_EQ(PopAsyncEvent(&type, &object, &v1, &v2), 1);
    EXPECT_EQ(v1, INT32_MIN);
    constexpr int THREADS = 4, EACH = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; t++)
        posters.emplace_back([t] {
            for (int i = 0; i < EACH; i++) {
                // The object number carries the thread and the second value its running count, so
                // the reader can check each poster separately.
                qvidinfo o{t, nullptr};
                PostAsyncEvent(ASYNC_MUSICEND, &o, 0, i, 0, 0);
            }
        });
    for (std::thread &p : posters)
        p.join();
    // Starting at -1 makes 0 the first value expected from each thread. A lost, doubled or swapped
    // event breaks the + 1 step; the order between threads is left open.
    int last[THREADS] = {-1, -1, -1, -1}, count = 0;
    while (PopAsyncEvent(&type, &object, &v1, &v2)) {
        EXPECT_EQ(v2, last[object.number] + 1);
        last[object.number] = v2;
        count++;
    }
    // Catches events missing from a thread's end, which the step check cannot notice.
    EXPECT_EQ(count, THREADS * EACH);
}

}  // namespace
}  // namespace qv
