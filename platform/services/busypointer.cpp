/*
 * Computes the busy pointer's pixels from geometry at the first request and hands out the same
 * static array from then on.
 */
#include "platform/services/busypointer.h"

#include <array>
#include <cmath>

namespace qv {

namespace {

// Twelve dark spokes with white edges between radius 8 and 20, each later one more transparent, as a
// spinner caught at one moment.
std::array<uint32_t, BUSYPOINTERSIZE * BUSYPOINTERSIZE> MakeBusyPointer() {
    std::array<uint32_t, BUSYPOINTERSIZE * BUSYPOINTERSIZE> pixels{};
    constexpr double pi = 3.14159265358979323846;
    for (int32_t y = 0; y < BUSYPOINTERSIZE; y++)
        for (int32_t x = 0; x < BUSYPOINTERSIZE; x++) {
            const double dx = x + 0.5 - BUSYPOINTERHOT, dy = y + 0.5 - BUSYPOINTERHOT;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r < 8.0 || r > 20.0) continue;
            // Counts the angle in twelfths of a turn; the added 12 keeps it positive, as atan2
            // gives -pi..pi, here 6..18. Straight down is pi/2, so turn is 15 and the spoke 15 %
            // 12 = 3, with alpha 255 - 48 = 207.
            const double turn = std::atan2(dy, dx) / (2 * pi) * 12.0 + 12.0;
            const double within = turn - std::floor(turn);
            // A spoke fills the first 0.6 of its twelfth; the rest stays transparent.
            if (within > 0.6) continue;
            const int32_t spoke = static_cast<int32_t>(std::floor(turn)) % 12;
            const uint32_t alpha = static_cast<uint32_t>(255 - spoke * 16);
            const bool edge = within < 0.12 || within > 0.48 || r < 9.0 || r > 19.0;
            pixels[size_t(y) * BUSYPOINTERSIZE + size_t(x)] = (alpha << 24) | (edge ? 0xFFFFFFu : 0x202020u);
        }
    return pixels;
}

}  // namespace

const uint32_t *BusyPointerImage() {
    static const std::array<uint32_t, BUSYPOINTERSIZE *BUSYPOINTERSIZE> pixels = MakeBusyPointer();
    return pixels.data();
}

}  // namespace qv
