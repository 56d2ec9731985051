// The types of the events in the input queue, oldest first: what the platform tests check happenings by.
#pragma once
#include <tuple>
#include <vector>

#include "kernel/eventqueue.h"

namespace qv {

inline std::vector<int32_t> QueuedEventTypes() {
    std::vector<int32_t> types;
    inputeventinfo e{};
    for (int n = 0; (n = FetchEvent(nullptr, n, &e, 0));)
        types.push_back(e.type);
    return types;
}

// type, first, second, third, as the queue hands them out (keys and text: state, 0, code); taking them
// empties the queue.
using postedevent = std::tuple<int32_t, int32_t, int32_t, int32_t>;

inline std::vector<postedevent> TakePostedEvents() {
    std::vector<postedevent> out;
    inputeventinfo e{};
    for (int n = 0; (n = FetchEvent(nullptr, n, &e, 0));) {
        bool key = e.type == 3 || e.type == 28 || e.type == 29;
        out.emplace_back(e.type, key ? e.state : e.x, key ? e.code : e.y, key ? e.code2 : e.state);
        e = {};
    }
    FreeEvents(nullptr, -1, 1);
    return out;
}

}  // namespace qv
