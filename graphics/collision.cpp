#include "graphics/collision.h"

#include <algorithm>

#include "graphics/bitmap.h"
#include "graphics/clipregion.h"

namespace qv {

namespace {

// A plane placed in display coordinates: its pixel (0, 0) lies at (left, top).
struct placedplaneinfo {
    const uint8_t *memory;
    int64_t bytesperrow;
    int64_t left, top, width, height;
    bool mask;  // 1 bit per pixel, else 1 byte
};

struct boxinfo {
    int64_t x0, y0, x1, y1;  // half-open
};

bool Place(const bitmapinfo *plane, bool mask, int64_t left, int64_t top, placedplaneinfo *out) {
    const auto memory = reinterpret_cast<const uint8_t *>(
        static_cast<intptr_t>(QueryBitMapAttr(plane, mask ? BMATTR_MASKMEMORY : BMATTR_ALPHAMEMORY)));
    const int64_t stride = QueryBitMapAttr(plane, mask ? BMATTR_PLANEBYTESPERROW : BMATTR_BYTESPERROW);
    *out = {memory, stride, left, top, plane->width, plane->height, mask};
    // A plane whose pixels cannot be read is clear everywhere.
    return memory && stride > 0 && plane->width > 0 && plane->height > 0;
}

// Cuts the box to the plane's area; false when nothing remains.
bool CutToPlane(boxinfo *box, const placedplaneinfo &p) {
    box->x0 = std::max(box->x0, p.left);
    box->y0 = std::max(box->y0, p.top);
    box->x1 = std::min(box->x1, p.left + p.width);
    box->y1 = std::min(box->y1, p.top + p.height);
    return box->x0 < box->x1 && box->y0 < box->y1;
}

}  // namespace

int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                     int32_t h2) {
    if (w1 < 1 || h1 < 1 || w2 < 1 || h2 < 1) return 0;
    return x2 < int64_t{x1} + w1 && y2 < int64_t{y1} + h1 && y1 < int64_t{y2} + h2 && x1 < int64_t{x2} + w2;
}

int32_t TestPixelCollision(int32_t x1, int32_t y1, int32_t w1, int32_t h1, const bitmapinfo *mask1,
                           const bitmapinfo *alpha1, int32_t sx1, int32_t sy1, int32_t x2, int32_t y2,
                           int32_t w2, int32_t h2, const bitmapinfo *mask2, const bitmapinfo *alpha2,
                           int32_t sx2, int32_t sy2, const clipregioninfo *clip1,
                           const clipregioninfo *clip2) {
    if (!RectsOverlap(x1, y1, w1, h1, x2, y2, w2, h2)) return 0;
    const bitmapinfo *clipmask1 = clip1 ? clip1->mask : nullptr;
    const bitmapinfo *clipmask2 = clip2 ? clip2->mask : nullptr;
    if (!mask1 && !alpha1 && !mask2 && !alpha2 && !clipmask1 && !clipmask2) return 1;

    // Every plane that takes part must be solid at the pixel, and a pixel outside any of them is clear:
    // the walk covers only the overlap cut to each plane's area, so no plane is read out of bounds.
    boxinfo box{std::max<int64_t>(x1, x2), std::max<int64_t>(y1, y2),
                std::min(int64_t{x1} + w1, int64_t{x2} + w2), std::min(int64_t{y1} + h1, int64_t{y2} + h2)};
    placedplaneinfo planes[6];
    int count = 0;
    auto add = [&](const bitmapinfo *plane, bool mask, int64_t left, int64_t top) {
        if (!plane) return true;
        placedplaneinfo &p = planes[count++];
        return Place(plane, mask, left, top, &p) && CutToPlane(&box, p);
    };
    if (!add(mask1, true, int64_t{x1} - sx1, int64_t{y1} - sy1) ||
        !add(alpha1, false, int64_t{x1} - sx1, int64_t{y1} - sy1) ||
        !add(mask2, true, int64_t{x2} - sx2, int64_t{y2} - sy2) ||
        !add(alpha2, false, int64_t{x2} - sx2, int64_t{y2} - sy2))
        return 0;
    for (const clipregioninfo *clip : {clip1, clip2}) {
        if (!clip || !clip->mask) continue;
        // The region's mask covers its own rectangle only.
        boxinfo region{clip->x, clip->y, int64_t{clip->x} + clip->width, int64_t{clip->y} + clip->height};
        box = {std::max(box.x0, region.x0), std::max(box.y0, region.y0), std::min(box.x1, region.x1),
               std::min(box.y1, region.y1)};
        if (!add(clip->mask, true, clip->x, clip->y)) return 0;
    }
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return 0;

    for (int64_t y = box.y0; y < box.y1; y++) {
        const uint8_t *rows[6];
        uint8_t bits[6];
        for (int i = 0; i < count; i++) {
            const placedplaneinfo &p = planes[i];
            const int64_t column = box.x0 - p.left;
            rows[i] = p.memory + (y - p.top) * p.bytesperrow + (p.mask ? column >> 3 : column);
            bits[i] = static_cast<uint8_t>(0x80 >> (column & 7));
        }
        for (int64_t x = box.x0; x < box.x1; x++) {
            bool solid = true;
            for (int i = 0; i < count; i++) {
                if (planes[i].mask) {
                    solid = solid && (*rows[i] & bits[i]);
                    bits[i] >>= 1;
                    if (!bits[i]) bits[i] = 0x80, rows[i]++;
                } else {
                    solid = solid && *rows[i];
                    rows[i]++;
                }
            }
            if (solid) return 1;
        }
    }
    return 0;
}

}  // namespace qv
