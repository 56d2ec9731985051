// Flood fill by spans, with the recursion of the span walk kept on an explicit stack.
#include "graphics/kernels/floodfill.h"

#include <cstring>

#include "graphics/kernels/rows.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {
namespace {

// A span whose neighbour rows are being walked: the walk above comes first, then the walk below. While a
// span started from this one is being filled, cursor is the next pixel to look at; the seek flag is
// always clear on the way back, since a span is only started by clearing it.
struct pendingspan {
    int32_t left, right;
    int32_t cursor;
    int32_t below;  // 0: walking the row above, 1: the row below
};

// A stack that grows by doubling in the runtime's memory.
class spanstack {
  public:
    spanstack() = default;
    ~spanstack() { FreeMemory(items_); }
    spanstack(const spanstack &) = delete;
    spanstack &operator=(const spanstack &) = delete;

    bool Push(const pendingspan &span) {
        if (count_ == capacity_ && !Grow()) return false;
        items_[count_++] = span;
        return true;
    }
    void Pop() { count_--; }
    bool Empty() const { return count_ == 0; }
    pendingspan &Top() { return items_[count_ - 1]; }

  private:
    bool Grow() {
        size_t capacity = capacity_ ? capacity_ * 2 : 256;
        auto *items = static_cast<pendingspan *>(AllocateMemory(capacity * sizeof(pendingspan), 0));
        if (!items) return false;
        if (count_) std::memcpy(items, items_, count_ * sizeof(pendingspan));
        FreeMemory(items_);
        items_ = items;
        capacity_ = capacity;
        return true;
    }

    pendingspan *items_ = nullptr;
    size_t count_ = 0, capacity_ = 0;
};

template <typename T>
class filler {
  public:
    filler(const floodfilljobinfo *job, uint32_t comparemask)
        : job_(*job),
          mask_(comparemask),
          border_(job->border & comparemask),
          fill_(job->fill & comparemask),
          paint_(static_cast<T>(job->fill)) {}

    int32_t Run(int32_t x, int32_t y) {
        const floodfilljobinfo &j = job_;
        if (x < j.minx || y < j.miny || int64_t{x} >= int64_t{j.minx} + j.width ||
            int64_t{y} >= int64_t{j.miny} + j.height)
            return 0;
        spanstack stack;
        pendingspan span{};
        if (!PaintSpan(x, y, &span)) return 0;
        if (!stack.Push(span)) return ERR_MEM;
        bool seek = true;
        while (!stack.Empty()) {
            pendingspan &top = stack.Top();
            const int32_t row = top.below ? y + 1 : y - 1;
            const bool inside = top.below ? int64_t{y} < int64_t{j.miny} + j.height - 1 : y > j.miny;
            int32_t start = -1;
            for (; inside && top.cursor <= top.right; top.cursor++) {
                uint32_t p = Read(top.cursor, row);
                bool stop = p == border_ || p == fill_;
                if (seek && !stop) {
                    start = top.cursor++;
                    seek = false;
                    break;
                }
                if (stop) seek = true;
            }
            if (start >= 0) {
                // Depth first: the new span is filled and walked before this walk goes on.
                PaintSpan(start, row, &span);
                if (!stack.Push(span)) return ERR_MEM;
                y = row;
                seek = true;
                continue;
            }
            if (!top.below) {
                top.below = 1;
                top.cursor = top.left;
                seek = true;
                continue;
            }
            stack.Pop();
            if (stack.Empty()) break;
            y += stack.Top().below ? -1 : 1;
            seek = false;
        }
        return 0;
    }

  private:
    T *At(int32_t x, int32_t y) const { return kernelrows::PixelAt<T>(job_.pixels, job_.rowlength, x, y); }
    uint32_t Read(int32_t x, int32_t y) const { return *At(x, y) & mask_; }

    // Paints leftwards from x down to the area's left edge and rightwards from x + 1, both up to a border
    // pixel. False when (x, y) itself is a border pixel.
    bool PaintSpan(int32_t x, int32_t y, pendingspan *span) {
        T *row = At(0, y);
        if ((row[x] & mask_) == border_) return false;
        int32_t left = x;
        while (true) {
            row[left] = paint_;
            if (left == job_.minx || (row[left - 1] & mask_) == border_) break;
            left--;
        }
        int32_t right = x;
        const int64_t end = int64_t{job_.minx} + job_.width;
        while (right + 1 < end && (row[right + 1] & mask_) != border_)
            row[++right] = paint_;
        *span = {left, right, left, 0};
        return true;
    }

    const floodfilljobinfo &job_;
    uint32_t mask_, border_, fill_;
    T paint_;
};

}  // namespace

int32_t FloodFill32(const floodfilljobinfo *job, int32_t x, int32_t y, uint32_t comparemask) {
    return filler<uint32_t>(job, comparemask).Run(x, y);
}

int32_t FloodFill16(const floodfilljobinfo *job, int32_t x, int32_t y) {
    return filler<uint16_t>(job, 0xFFFF).Run(x, y);
}

}  // namespace qv
