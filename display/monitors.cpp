// The monitors a display can lie on, from a display adapter that offers them or from the platform.
#include <algorithm>

#include "display/displaylist.h"
#include "graphics/adapter.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

// One entry of an adapter's monitor array.
struct adaptermonitorinfo {
    // An entry with width or height 0 ends the array.
    int32_t x, y, width, height;
};
static_assert(sizeof(adaptermonitorinfo) == 16);

// NULL sends the caller to the platform's list; having the flag is enough to be chosen here, even
// if the slot then yields nothing.
const displayadapterinfo *MonitorAdapter() {
    const displayadapterinfo *adapter = GetDisplayAdapter();
    if (!adapter || !(adapter->flags & ADAPTERF_MONITORINFO)) return nullptr;
    return adapter;
}

monitornodeinfo *AdapterMonitors(const displayadapterinfo *adapter, const displayarrayinfo *display) {
    // A plug-in of the foreign convention cannot be called here: the call gives 0 and no array.
    if (adapter->callconv == ADAPTER_CALLCONV_FOREIGN || !adapter->GetMonitorInfo) return nullptr;
    void *array = nullptr;
    // An adapter error and a missing array look the same to the callers: an empty list.
    if (adapter->GetMonitorInfo(0, display->monitor, &array, 0) != 0 || !array) return nullptr;
    monitornodeinfo *head = nullptr, **tail = &head;
    // Appending through the tail pointer keeps the adapter's order, which matters because a
    // display names its monitor by its position in this list.
    for (const adaptermonitorinfo *m = static_cast<const adaptermonitorinfo *>(array); m->width && m->height;
         m++) {
        auto *node = static_cast<monitornodeinfo *>(AllocateMemory(sizeof(monitornodeinfo), 1));
        if (!node) {
            // A shortened list would make monitors vanish unnoticed, so the nodes built so far are
            // dropped. The loop is left with break, not return, so that the adapter still gets its
            // array back.
            FreeMonitorList(head);
            head = nullptr;
            break;
        }
        *node = {nullptr, m->x, m->y, m->width, m->height};
        *tail = node;
        tail = &node->next;
    }
    if (adapter->FreeMonitorInfo) adapter->FreeMonitorInfo(0, array);
    return head;
}

// The area the window rectangle shares with the monitor; 0 when they do not meet.
int64_t SharedArea(const displayarrayinfo *display, const monitornodeinfo *m) {
    // 64-bit sums keep x + width from overflowing near the 32-bit limit. A 200x100 window at
    // 100,100 and a 150x400 monitor at 0,0 share 50 by 100, so 5000.
    int64_t left = std::max<int64_t>(display->x, m->x), top = std::max<int64_t>(display->y, m->y);
    int64_t right = std::min<int64_t>(int64_t{display->x} + display->width, int64_t{m->x} + m->width);
    int64_t bottom = std::min<int64_t>(int64_t{display->y} + display->height, int64_t{m->y} + m->height);
    if (right <= left || bottom <= top) return 0;
    return (right - left) * (bottom - top);
}

}  // namespace

// The caller owns the list and releases it with FreeMonitorList. When an adapter offers monitors,
// its answer is final: an empty one does not fall back to the platform.
monitornodeinfo *QueryMonitorList(displayarrayinfo *display) {
    if (const displayadapterinfo *adapter = MonitorAdapter()) return AdapterMonitors(adapter, display);
    return Platform && Platform->GetMonitorList ? Platform->GetMonitorList(display) : nullptr;
}

void FreeMonitorList(monitornodeinfo *list) {
    while (list) {
        // The link is read before its node is freed.
        monitornodeinfo *next = list->next;
        FreeMemory(list);
        list = next;
    }
}

int32_t CountMonitors(displayarrayinfo *display) {
    monitornodeinfo *list = QueryMonitorList(display);
    int32_t count = 0;
    for (monitornodeinfo *m = list; m; m = m->next)
        count++;
    FreeMonitorList(list);
    return count;
}

// Any output pointer may be NULL. For a monitor that is not in the list, the outputs get zeros
// along with the error.
int32_t GetDisplayMonitorRect(displayarrayinfo *display, int32_t *x, int32_t *y, int32_t *width,
                              int32_t *height) {
    monitornodeinfo *list = QueryMonitorList(display);
    const monitornodeinfo *m = list;
    for (int32_t i = 0; m && i < display->monitor; i++)
        m = m->next;
    // The sign test is needed because a negative index skips the walk and leaves m on the first
    // monitor. The node is copied since the list is freed next.
    monitornodeinfo found = m && display->monitor >= 0 ? *m : monitornodeinfo{};
    FreeMonitorList(list);
    if (x) *x = found.x;
    if (y) *y = found.y;
    if (width) *width = found.width;
    if (height) *height = found.height;
    return found.width ? 0 : ERR_GETMONITORINFO;
}

// The last monitor in the list that the window touches wins, whatever the size of the shared area;
// a window that touches none gives 0.
int32_t MonitorUnderDisplay(displayarrayinfo *display) {
    monitornodeinfo *list = QueryMonitorList(display);
    int32_t index = 0, i = 0;
    for (const monitornodeinfo *m = list; m; m = m->next, i++)
        if (SharedArea(display, m) > 0) index = i;
    FreeMonitorList(list);
    return index;
}

int32_t FindBestMonitorForDisplay(displayarrayinfo *display) {
    monitornodeinfo *list = QueryMonitorList(display);
    int32_t index = 0, i = 0;
    int64_t best = 0;
    for (const monitornodeinfo *m = list; m; m = m->next, i++) {
        int64_t area = SharedArea(display, m);
        // Strictly greater: of two monitors with equal shares the earlier one stays, and a window
        // outside all of them keeps index 0.
        if (area > best) {
            best = area;
            index = i;
        }
    }
    FreeMonitorList(list);
    return index;
}

}  // namespace qv
