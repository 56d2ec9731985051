// The software pen and its line drawers.
#include "graphics/kernels/pen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/rows.h"
#include "graphics/kernels/tint.h"

namespace qv {
namespace {

using kernelchannels::rgb;
using kernelrows::PixelAt;

// Draws antialiased lines, thick lines and coverage stamps one pixel at a time through a shared
// peninfo. The drawers work in major and minor coordinates, which PlotAxes turns into x and y for
// PlotPenPixel; that tests the clip, then updates whichever of the colour, mask and alpha planes
// the pen has. The pen's intensity field carries the strength of the next pixel: DrawAALine
// overwrites it, as does StampCoverage unless plain is set, while DrawThickLine uses the value it
// finds. SetPenColour must run after the pixel format is set and before untextured drawing.
bool Clipped(const peninfo *pen, int32_t x, int32_t y) {
    if (!pen->clipenabled) return false;
    if (x < pen->clipx || y < pen->clipy || int64_t{x} >= int64_t{pen->clipx} + pen->clipwidth ||
        int64_t{y} >= int64_t{pen->clipy} + pen->clipheight)
        return true;
    if (!pen->clipmask) return false;
    // The mask's pixel (0, 0) lies at the clip origin, and the rectangle test above keeps this
    // read inside the rectangle.
    const uint8_t *row = PixelAt<uint8_t>(pen->clipmask, pen->clipmaskbytesperrow, 0, y - pen->clipy);
    return !kernelrows::MaskBit(row, x - pen->clipx);
}

template <typename T>
void PaintPixel(const peninfo *pen, int32_t x, int32_t y) {
    T *target = PixelAt<T>(pen->pixels, pen->rowlength, x, y);
    const T paint = pen->texture ? *PixelAt<T>(pen->texture, pen->texturerowlength, x, y)
                                 : static_cast<T>(pen->colourpixel);
    // With an alpha plane the colour is stored whole, because PlotPenPixel writes the intensity to
    // that plane instead; without one, any intensity but 255 is mixed into the target colour
    // below.
    if (pen->intensity == 255 || pen->alpha) {
        *target = paint;
        return;
    }
    const int32_t format = pen->pixelformat, a = std::clamp(pen->intensity, 0, 255);
    const rgb to =
        pen->texture ? kernelchannels::ReadColour<T>(paint, format) : rgb{pen->red, pen->green, pen->blue};
    const rgb d = kernelchannels::ReadColour<T>(*target, format);
    *target = kernelchannels::WriteColour<T>(
        {TintChannel(d.r, to.r, a, 0xFF), TintChannel(d.g, to.g, a, 0xFF), TintChannel(d.b, to.b, a, 0xFF)},
        format);
}

// A base of 128 and a value of 200 give 25600 / 255 = 100.
int32_t ScaleIntensity(const peninfo *pen, int32_t value) {
    return pen->baseintensity == 255 ? value
                                     : static_cast<int32_t>(int64_t{value} * pen->baseintensity / 255);
}

// Plots at a major and minor coordinate of a line; points outside 32-bit coordinates are dropped.
void PlotAxes(peninfo *pen, bool steep, int64_t major, int64_t minor) {
    int64_t x = steep ? minor : major, y = steep ? major : minor;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return;
    PlotPenPixel(pen, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

// The clip rectangle's range on one axis, or the whole 64-bit range without clipping.
std::pair<int64_t, int64_t> ClipRange(const peninfo *pen, bool vertical) {
    // A quarter of the 64-bit range leaves ThickSteps room to subtract a start coordinate without
    // overflow.
    if (!pen->clipenabled) return {INT64_MIN / 4, INT64_MAX / 4};
    int64_t from = vertical ? pen->clipy : pen->clipx;
    // Both ends are inclusive: a clip at 10 of width 5 gives 10 to 14, and a width of 0 an empty
    // range.
    return {from, from + (vertical ? pen->clipheight : pen->clipwidth) - 1};
}

// A Bresenham line from (major0, minor0) over steps major steps, the minor coordinate moving by dir for a
// total of moves; each step plots a span of width pixels across the major axis, starting width / 2 before
// the line.
void ThickSteps(peninfo *pen, bool steep, int64_t major0, int64_t minor0, int64_t steps, int64_t moves,
                int32_t dir, int64_t width) {
    auto [majorlo, majorhi] = ClipRange(pen, steep);
    auto [minorlo, minorhi] = ClipRange(pen, !steep);
    const int64_t first = std::max<int64_t>(0, majorlo - major0), last = std::min(steps, majorhi - major0);
    if (first > last) return;
    // The state of the walk at step first: m = floor((2 moves k + steps) / (2 steps)) moves made so far, and
    // the error 2 moves (k + 1) - steps - 2 steps m.
    int64_t m = 0, e = 0;
    // The walk jumps straight to the first visible step. For 2 moves in 5 steps and first = 3, m =
    // 17 / 10 = 1 and e = 16 - 5 - 10 = 1, just what the loop reaches from step 0. A single point
    // has steps 0, which must not become a divisor.
    if (steps > 0) {
        // Endpoints far apart in the 32-bit range can push this product past 64 bits.
        m = static_cast<int64_t>((static_cast<__int128>(2 * moves) * first + steps) / (2 * steps));
        e = static_cast<int64_t>(static_cast<__int128>(2 * moves) * (first + 1) - steps -
                                 static_cast<__int128>(2 * steps) * m);
    }
    for (int64_t k = first; k <= last; k++) {
        if (k > first) {
            if (e >= 0) {
                m++;
                e += 2 * (moves - steps);
            } else {
                e += 2 * moves;
            }
        }
        // A width of 4 covers centre - 2 to centre + 1.
        const int64_t centre = minor0 + dir * m, from = centre - width / 2;
        const int64_t lo = std::max(from, minorlo), hi = std::min(from + width - 1, minorhi);
        for (int64_t c = lo; c <= hi; c++)
            PlotAxes(pen, steep, major0 + k, c);
    }
}

}  // namespace

void SetPenColour(peninfo *pen, uint32_t colour) {
    pen->colour = colour & 0xFFFFFF;
    pen->colourpixel = RGBToPixel(pen->colour, pen->pixelformat, 0);
    // A 16-bit pixel drops low colour bits, so the channels are read back from it; blending then
    // aims at the colour a full-intensity pixel stores.
    const bool narrow = GetFormatBytesPerPixel(pen->pixelformat) == 2;
    rgb c = narrow ? kernelchannels::Read16(static_cast<uint16_t>(pen->colourpixel), pen->pixelformat)
                   : rgb{int32_t(pen->colour >> 16), int32_t(pen->colour >> 8) & 0xFF,
                         int32_t(pen->colour & 0xFF)};
    pen->red = c.r;
    pen->green = c.g;
    pen->blue = c.b;
}

void PlotPenPixel(peninfo *pen, int32_t x, int32_t y) {
    if (Clipped(pen, x, y)) return;
    if (pen->pixels && pen->bytesperpixel == 4) PaintPixel<uint32_t>(pen, x, y);
    if (pen->pixels && pen->bytesperpixel == 2) PaintPixel<uint16_t>(pen, x, y);
    // The null source counts as a set bit, so the mode alone decides: MASKXOR toggles the target
    // bit, for example, and MASKAND leaves it.
    if (pen->mask)
        CombineMaskKernel(nullptr, 0, 0, 0, pen->mask, x, y, pen->maskbytesperrow, 1, 1, pen->maskmode);
    if (pen->alpha)
        *PixelAt<uint8_t>(pen->alpha, pen->alphabytesperrow, x, y) =
            static_cast<uint8_t>(std::clamp(pen->intensity, 0, 255));
}

void DrawAALine(peninfo *pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t ax = static_cast<int16_t>(x0), ay = static_cast<int16_t>(y0), bx = static_cast<int16_t>(x1),
            by = static_cast<int16_t>(y1);
    if (ax == bx && ay == by) {
        pen->intensity = pen->baseintensity;
        PlotPenPixel(pen, ax, ay);
        return;
    }
    const bool steep = !(std::abs(by - ay) < std::abs(bx - ax));
    int32_t major0 = steep ? ay : ax, minor0 = steep ? ax : ay, major1 = steep ? by : bx,
            minor1 = steep ? bx : by;
    if (major0 > major1) {
        std::swap(major0, major1);
        std::swap(minor0, minor1);
    }
    // Position and gradient have 16 fraction bits. The points differ and the major axis is the
    // longer one, so the divisor is at least 1.
    const int64_t gradient = int64_t{minor1 - minor0} * 65536 / (major1 - major0);
    int64_t position = int64_t{minor0} * 65536;
    for (int32_t major = major0; major <= major1; major++, position += gradient) {
        // From (0, 0) to (4, 1) the gradient is 16384, so at major 1 f is 64 and the two pixels
        // get 191 and 64 before scaling. Below zero the shifts round down: position -16384 gives
        // minor -1 and f 192.
        const auto f = static_cast<int32_t>((position >> 8) & 0xFF);
        const int64_t minor = position >> 16;
        pen->intensity = ScaleIntensity(pen, 255 - f);
        PlotAxes(pen, steep, major, minor);
        pen->intensity = ScaleIntensity(pen, f);
        PlotAxes(pen, steep, major, minor + 1);
    }
}

void DrawThickLine(peninfo *pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int64_t adx = std::llabs(int64_t{x1} - x0), ady = std::llabs(int64_t{y1} - y0);
    const bool steep = ady > adx;
    double width = 1.0;
    if (adx != 0 || ady != 0) {
        const double angle = std::atan2(static_cast<double>(ady), static_cast<double>(adx));
        // The thickness is measured across the line but the span runs along the minor axis, hence
        // the division: thickness 4 at 45 degrees gives 5.66, cut to 5.
        width = std::trunc(pen->thickness / (steep ? std::sin(angle) : std::cos(angle)));
        if (width == 0.0) width = 1.0;
    }
    if (width <= 0.0) return;
    // Along the major axis from the end with the smaller major coordinate.
    int64_t major0 = steep ? y0 : x0, minor0 = steep ? x0 : y0, major1 = steep ? y1 : x1,
            minor1 = steep ? x1 : y1;
    // Ordering the ends makes a line plot the same pixels whichever end is given first.
    if (major0 > major1) {
        std::swap(major0, major1);
        std::swap(minor0, minor1);
    }
    const int32_t dir = minor1 > minor0 ? 1 : (minor1 < minor0 ? -1 : 0);
    ThickSteps(pen, steep, major0, minor0, major1 - major0, std::llabs(minor1 - minor0), dir,
               static_cast<int64_t>(width));
}

void StampCoverage(const uint8_t *coverage, int32_t x, int32_t y, peninfo *pen, int32_t width, int32_t height,
                   int32_t bytesperrow, int32_t plain) {
    for (int32_t row = 0; row < height; row++) {
        const uint8_t *bytes = PixelAt<uint8_t>(coverage, bytesperrow, 0, row);
        for (int32_t column = 0; column < width; column++) {
            // Zero coverage must skip the plot, since even intensity 0 would overwrite the alpha
            // plane and change the mask.
            if (!bytes[column]) continue;
            if (!plain) pen->intensity = ScaleIntensity(pen, bytes[column]);
            PlotAxes(pen, false, int64_t{x} + column, int64_t{y} + row);
        }
    }
}

}  // namespace qv
