/*
 * Keeps an array of changed rectangles with a count and a capacity. Drawing appends entries,
 * either growing the array or dropping what doesn't fit, and a later merge folds neighbours
 * together in place. For a display, count equal to capacity doubles as the signal that everything
 * changed, so fullness must be tested before entries are read.
 */
#include "graphics/dirtyrects.h"

#include <algorithm>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"

namespace qv {

int32_t AllocDirtyList(rectctrlinfo *list, int32_t capacity) {
    auto *rects = static_cast<qvrect2 *>(AllocateMemory(sizeof(qvrect2) * size_t(capacity), 0));
    if (!rects) return ERR_MEM;
    // The old array goes only once the new one exists, so a failed allocation leaves the list
    // usable.
    FreeMemory(list->rects);
    *list = {rects, 0, capacity};
    return 0;
}

void FreeDirtyList(rectctrlinfo *list) {
    FreeMemory(list->rects);
    *list = {nullptr, 0, 0};
}

void AddDirtyRect(rectctrlinfo *list, int32_t x, int32_t y, int32_t width, int32_t height, int32_t grow) {
    if (list->count >= list->capacity) {
        if (!grow) return;
        const int32_t capacity = list->capacity + DIRTY_CAPACITY;
        auto *rects = static_cast<qvrect2 *>(AllocateMemory(sizeof(qvrect2) * size_t(capacity), 0));
        if (!rects) return;
        std::copy_n(list->rects, list->count, rects);
        FreeMemory(list->rects);
        list->rects = rects;
        list->capacity = capacity;
    }
    // Corners are inclusive: x 5 with width 10 gives x2 14.
    list->rects[list->count++] = {x, y, SaturateInt32(int64_t{x} + width - 1),
                                  SaturateInt32(int64_t{y} + height - 1)};
}

void AddDisplayDirtyRect(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height) {
    rectctrlinfo &list = display->dirty;
    if (!list.rects || IsDirtyListFull(list)) return;
    const bgpicinfo *b = display->shownbgpic;
    if (b && x <= 0 && y <= 0 && int64_t{x} + width >= b->basewidth && int64_t{y} + height >= b->baseheight) {
        // No entries are written here, so those past the old count hold no rectangles.
        list.count = list.capacity;
        return;
    }
    AddDirtyRect(&list, x, y, width, height, 0);
}

void MergeDirtyRects(rectctrlinfo *list) {
    for (int32_t i = 0; i < list->count; i++) {
        qvrect2 &a = list->rects[i];
        if (IsDirtyAbsorbed(a)) continue;
        for (int32_t j = 0; j < list->count; j++) {
            qvrect2 &b = list->rects[j];
            if (j == i || IsDirtyAbsorbed(b)) continue;
            // A difference of 1 still touches: x2 9 and x1 10 are adjacent columns, while 11
            // leaves a gap.
            if (int64_t{a.x1} - b.x2 > 1 || int64_t{b.x1} - a.x2 > 1 || int64_t{a.y1} - b.y2 > 1 ||
                int64_t{b.y1} - a.y2 > 1)
                continue;
            a = {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
            b.x1 = DIRTY_ABSORBED;
        }
    }
}

}  // namespace qv
