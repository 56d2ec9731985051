// The types of the events in the input queue, oldest first: what the platform tests check happenings by.
#pragma once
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

}  // namespace qv
