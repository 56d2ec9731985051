// Even-odd scanline fill of a polygon into a mask.
#include "graphics/kernels/polygon.h"

#include <cmath>
#include <utility>

#include "graphics/kernels/rows.h"

namespace qv {

void FillPolygonKernel(uint8_t *mask, int32_t maskbytesperrow, int32_t *scratch, const int32_t *points,
                       int32_t count) {
    if (count <= 0) return;
    int32_t ymin = points[1], ymax = points[1];
    for (int32_t i = 1; i < count; i++) {
        if (points[2 * i + 1] < ymin) ymin = points[2 * i + 1];
        if (points[2 * i + 1] > ymax) ymax = points[2 * i + 1];
    }
    for (int32_t y = ymin; y <= ymax; y++) {
        int32_t crossings = 0;
        // An edge adds at most one crossing per scanline, so scratch never needs more than count
        // entries.
        for (int32_t i = 0; i < count; i++) {
            int32_t j = i == 0 ? count - 1 : i - 1;
            int32_t xa = points[2 * j], ya = points[2 * j + 1], xb = points[2 * i], yb = points[2 * i + 1];
            if (ya == yb) continue;
            if (ya > yb) std::swap(xa, xb), std::swap(ya, yb);
            // Counting an edge's smaller y but not its larger one makes a vertex where the outline
            // continues downwards count once, which keeps crossings in pairs. The last scanline
            // also takes edges that end on it, or the bottom tip would stay unset.
            if (!((y >= ya && y < yb) || (y == ymax && y == yb))) continue;
            float q =
                static_cast<float>((int64_t(xb) - xa) * (int64_t(y) - ya)) / static_cast<float>(yb - ya);
            // Rounds to the nearest column: the edge (0, 0) to (4, 3) at y = 2 has q = 2.67 and
            // crosses at x = 3.
            int32_t x = static_cast<int32_t>(std::trunc(xa + q + 0.5));
            // Insertion into the sorted crossings.
            int32_t k = crossings++;
            for (; k > 0 && scratch[k - 1] > x; k--)
                scratch[k] = scratch[k - 1];
            scratch[k] = x;
        }
        uint8_t *row = mask + ptrdiff_t(y) * maskbytesperrow;
        for (int32_t k = 0; k + 1 < crossings; k += 2) {
            for (int32_t x = scratch[k]; x <= scratch[k + 1]; x++)
                kernelrows::SetMaskBit(row, x);
        }
    }
}

}  // namespace qv
