// Lists of changed rectangles: what drawing into a double buffer or a layer-mode BGPic collects, merged
// before it is shown. Rectangles have inclusive corners (records/display.h qvrect2).
#pragma once
#include <climits>
#include <cstdint>

#include "records/display.h"

namespace qv {

// The capacity of a display's list; a list whose count equals its capacity is full: show everything.
inline constexpr int32_t DIRTY_CAPACITY = 1024;
// The x1 of an entry that merging folded into another. No picture reaches this far left, unlike a fixed
// large coordinate, which a wide enough picture has.
inline constexpr int32_t DIRTY_ABSORBED = INT32_MIN;

inline bool IsDirtyAbsorbed(const qvrect2 &r) {
    return r.x1 == DIRTY_ABSORBED;
}
inline bool IsDirtyListFull(const rectctrlinfo &list) {
    return list.capacity > 0 && list.count >= list.capacity;
}

// A list with room for capacity rectangles, count 0: 0 or ERR_MEM (the old list kept then).
int32_t AllocDirtyList(rectctrlinfo *list, int32_t capacity);
void FreeDirtyList(rectctrlinfo *list);
// Appends {x, y, x + width - 1, y + height - 1}. A full list takes nothing unless grow, which adds room for
// DIRTY_CAPACITY more (nothing changes when that allocation fails).
void AddDirtyRect(rectctrlinfo *list, int32_t x, int32_t y, int32_t width, int32_t height, int32_t grow);
// Drawing onto the double-buffered display: a rectangle covering the whole BGPic marks the list full;
// others are appended while there is room. The list never grows here.
void AddDisplayDirtyRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height);
// Every entry takes in every other that overlaps or touches it (corners included), which is then marked
// absorbed. The count stays.
void MergeDirtyRects(rectctrlinfo *list);

}  // namespace qv
