// Gradient fills: positions per pixel, colour segments by a cursor, and the blend.
#include "graphics/kernels/gradient.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "graphics/kernels/channels.h"
#include "graphics/kernels/rows.h"

namespace qv {
namespace {

using kernelchannels::rgb;
using kernelchannels::TruncClamp;

constexpr double kPi = 3.14159265358979323846;

// Converts to 16.16, so 0.5 becomes 32768; the limits passed keep far-off positions within
// int32_t.
int32_t Fixed(double v) {
    return TruncClamp(v * 65536.0, INT32_MIN, INT32_MAX);
}

gradientstopinfo Stop(uint32_t colour, double position) {
    // Multiplying by 257 repeats the byte, 0x80 becoming 0x8080, so the shift by 8 in SetColour
    // gives back exactly the original value.
    auto wide = [colour](int shift) { return static_cast<uint16_t>(((colour >> shift) & 0xFF) * 257); };
    return {Fixed(position), wide(16), wide(8), wide(0)};
}

// The stops of a fill; returns their number.
int32_t BuildStops(const qvgradientinfo *g, gradientstopinfo *stops) {
    // The clamp keeps the writes within the caller's array of kMaxGradientColors and makes a
    // negative count act as an empty list. Listed stops are taken in the order given, without
    // sorting.
    const int32_t listed = std::clamp(g->numcolors, 0, kMaxGradientColors);
    for (int32_t i = 0; i < listed; i++)
        stops[i] = Stop(g->colors[i].color, g->colors[i].position);
    if (listed) return listed;
    if (g->style != GRADIENT_CONICAL) {
        stops[0] = Stop(g->startcolor, 0.0);
        stops[1] = Stop(g->endcolor, 1.0);
        return 2;
    }
    // The end colour on both sides of the seam.
    stops[0] = Stop(g->endcolor, 0.0);
    stops[1] = Stop(g->startcolor, g->balance);
    stops[2] = Stop(g->endcolor, 1.0);
    return 3;
}

void SetColour(uint32_t *green, uint32_t *redblue, const gradientstopinfo &stop) {
    *green = stop.green >> 8;
    *redblue = uint32_t(stop.red >> 8) << 16 | uint32_t(stop.blue >> 8);
}

// The segment of f as pad spread finds it; reflect spread closes the ends within [-first, 2 - last).
void FindSegment(gradientcursorinfo *c, int32_t f, bool reflect) {
    const gradientstopinfo *stops = c->stops;
    const int32_t n = c->count;
    int32_t i = 0;
    // Ends at the first stop beyond f. Where stops share a position the last one wins, which makes
    // a hard edge: with stops at 0, 32768, 32768 and 65536, f = 32768 gives the segment from the
    // third stop to the fourth.
    while (i < n && stops[i].position <= f)
        i++;
    if (i == 0 || i == n) {
        const gradientstopinfo &s = stops[i == 0 ? 0 : n - 1];
        SetColour(&c->greena, &c->redbluea, s);
        SetColour(&c->greenb, &c->redblueb, s);
        if (i == 0) {
            // Under reflection the flat stretch before the first stop continues on the other side
            // of 0. A first stop at 16384 gives [-16384, 16384), and a last stop at 49152 gives
            // [49152, 81920).
            c->start = reflect ? -int64_t{s.position} : INT32_MIN;
            c->end = s.position;
        } else {
            c->start = s.position;
            c->end = reflect ? 0x20000 - int64_t{s.position} : INT32_MAX;
        }
        return;
    }
    SetColour(&c->greena, &c->redbluea, stops[i - 1]);
    SetColour(&c->greenb, &c->redblueb, stops[i]);
    c->start = stops[i - 1].position;
    c->end = stops[i].position;
}

rgb Blend(const gradientcursorinfo &c, int32_t t) {
    // The weight of colour B runs from 0 to 256. The clamp is needed because scale is rounded, and
    // a weight above 256 would make wa wrap around.
    const int64_t w = std::clamp<int64_t>(((t - c.start) * c.scale) >> 16, 0, 256);
    const uint32_t wb = static_cast<uint32_t>(w), wa = 256 - wb;
    // Red and blue are blended in one multiplication: blue's sum is at most 255 x 256 and cannot
    // carry into red at bit 16. From 0 to 255 at weight 128, a channel gives 32640 >> 8 = 127.
    const uint32_t rb = c.redbluea * wa + c.redblueb * wb, g = c.greena * wa + c.greenb * wb;
    return {int32_t(rb >> 24), int32_t((g >> 8) & 0xFF), int32_t((rb >> 8) & 0xFF)};
}

// Positions of the pixels of one row, from the left.
class positioner {
  public:
    positioner(const qvgradientinfo *g, int32_t width, int32_t height) : style_(g->style) {
        const double w = width, h = height;
        if (style_ == GRADIENT_LINEAR) {
            int32_t a = g->angle % 360;
            // The remainder keeps the sign of the angle, so -90 becomes 270 here and the index
            // into kAxes stays within 0 to 3.
            if (a < 0) a += 360;
            // The four axis directions exactly; sin(pi) is not 0 in doubles.
            static constexpr double kAxes[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
            const bool axis = a % 90 == 0;
            sin_ = axis ? kAxes[a / 90][0] : std::sin(a * kPi / 180.0);
            cos_ = axis ? kAxes[a / 90][1] : std::cos(a * kPi / 180.0);
            // The rectangle's corners are projected onto the gradient direction, and their lowest
            // and highest values become t = 0 and t = 1. At height 50, angle 0 gives low 0 and
            // span 50, running downwards; angle 180 gives low -50 and the same span, running
            // upwards.
            const double corners[4] = {0.0, w * sin_, h * cos_, w * sin_ + h * cos_};
            low_ = *std::min_element(corners, corners + 4);
            span_ = *std::max_element(corners, corners + 4) - low_;
            return;
        }
        cx_ = std::trunc(g->centerx * w * 65536.0) / 65536.0;
        cy_ = std::trunc(g->centery * h * 65536.0) / 65536.0;
        if (style_ == GRADIENT_RADIAL) {
            // A border of exactly 1.0 would give radius 0 and a division by zero in Row, so a
            // hundredth of the reach is used.
            const double f = g->border == 1.0 ? 0.01 : 1.0 - g->border;
            // The reach is a share of the diagonal: 0.5 for a centred gradient, 1.0 for one
            // centred on a corner. A centred 300 x 400 rectangle with border 0 gets radius 250.
            const double reach = std::max(std::fabs(0.5 - g->centerx), std::fabs(0.5 - g->centery)) + 0.5;
            radius_ = std::trunc(f * reach * std::sqrt(w * w + h * h) * 65536.0) / 65536.0;
        }
        angle_ = g->angle * kPi / 180.0;
    }

    // Calls put(column, t) for each column of row r.
    template <typename Put>
    void Row(int32_t r, int32_t width, Put put) const {
        const double py = r + 0.5;
        if (style_ == GRADIENT_LINEAR) {
            // Stepped in 32.32 fixed point, read as 16.16.
            int64_t t = 0, step = 0;
            if (span_ > 0.0) {
                // The extra 16 fraction bits keep the added steps from drifting. Across 1000
                // pixels a 16.16 step of 65.536 would be cut to 65 and fall 536 units short by the
                // end of the row.
                t = Fixed32((0.5 * sin_ + py * cos_ - low_) / span_);
                step = Fixed32(sin_ / span_);
            }
            for (int32_t c = 0; c < width; c++, t += step)
                put(c, static_cast<int32_t>(std::clamp<int64_t>(t >> 16, INT32_MIN, INT32_MAX)));
            return;
        }
        for (int32_t c = 0; c < width; c++) {
            const double dx = c + 0.5 - cx_, dy = py - cy_;
            if (style_ == GRADIENT_RADIAL) {
                put(c, Fixed(std::sqrt(dx * dx + dy * dy) / radius_));
            } else {
                // atan2 can be negative and fmod keeps the sign, hence the full turn added first.
                // With y growing downwards and angle 0, a pixel straight below the centre has a
                // quarter turn and gets t = 0.75.
                const double turn = std::fmod(std::atan2(dy, dx) + 2.0 * kPi + angle_, 2.0 * kPi);
                put(c, Fixed(1.0 - turn / (2.0 * kPi)));
            }
        }
    }

  private:
    static int64_t Fixed32(double v) {
        const double scaled = v * 4294967296.0;
        // Converting a double outside the int64_t range is undefined, so both ends are cut off
        // first. The negated test also catches NaN.
        if (!(scaled > -9.0e18)) return INT64_MIN / 2;
        return scaled < 9.0e18 ? static_cast<int64_t>(scaled) : INT64_MAX / 2;
    }

    int32_t style_;
    double sin_ = 0, cos_ = 0, low_ = 0, span_ = 0;
    double cx_ = 0, cy_ = 0, radius_ = 0, angle_ = 0;
};

template <typename T>
void Render(const gradientfillinfo *job, const positioner &where, gradientcursorinfo *cursor) {
    for (int32_t r = 0; r < job->height; r++) {
        T *row = kernelrows::PixelAt<T>(job->pixels, job->rowlength, job->x, job->y + r);
        cursor->refresh = 1;
        where.Row(r, job->width, [&](int32_t c, int32_t t) {
            // Neighbouring pixels usually share a segment, so the stops are searched again only
            // when t leaves [start, end) or a new row begins.
            if (cursor->refresh || t < cursor->start || t >= cursor->end) FindGradientSegment(cursor, t);
            row[c] = kernelchannels::WriteColour<T>(Blend(*cursor, t), job->pixelformat);
        });
    }
}

}  // namespace

void FindGradientSegment(gradientcursorinfo *cursor, int32_t t) {
    if (cursor->spread == GRADIENT_REFLECT) {
        // Bit 16 tells odd unit intervals from even ones, in two's complement for negative t too:
        // -0x4000 has the bit set and fraction 0xC000, so it is looked up at 0x4000.
        const bool mirrored = (t & 0x10000) != 0;
        const int32_t fraction = t & 0xFFFF;
        FindSegment(cursor, mirrored ? 0x10000 - fraction : fraction, true);
        if (mirrored) {
            const int64_t start = cursor->start;
            // The segment is turned round within its unit interval, and the colours swap so that A
            // stays at the start. With stops at 0, 0.5 and 1, t = 1.25 is looked up at 0.75; [0.5,
            // 1) becomes [0, 0.5), and adding base gives [1, 1.5).
            cursor->start = 0x10000 - cursor->end;
            cursor->end = 0x10000 - start;
            std::swap(cursor->greena, cursor->greenb);
            std::swap(cursor->redbluea, cursor->redblueb);
        }
        const int64_t base = int64_t{t} - fraction;
        cursor->start += base;
        cursor->end += base;
    } else {
        FindSegment(cursor, t, false);
    }
    const int64_t length = cursor->end - cursor->start;
    const bool flat = cursor->greena == cursor->greenb && cursor->redbluea == cursor->redblueb;
    // This is 2^24 / length, rounded: a segment one unit long (65536) gets 256. A flat or empty
    // segment gets 0, which also avoids dividing by zero.
    cursor->scale =
        length <= 0 || flat ? 0 : static_cast<int32_t>((length / 2 + (int64_t{1} << 24)) / length);
    cursor->refresh = 0;
}

void RenderGradient(const gradientfillinfo *job) {
    const qvgradientinfo *g = job->gradient;
    if (!g || job->width <= 0 || job->height <= 0) return;
    if (!IsRenderedGradientStyle(g->style)) return;
    if (job->bytesperpixel != 2 && job->bytesperpixel != 4) return;
    gradientstopinfo stops[kMaxGradientColors];
    gradientcursorinfo cursor{};
    // The cursor only points at the stops, so the array has to stay alive until Render returns.
    cursor.stops = stops;
    cursor.count = BuildStops(g, stops);
    cursor.spread = g->style == GRADIENT_CONICAL ? GRADIENT_REFLECT : GRADIENT_PAD;
    const positioner where(g, job->width, job->height);
    if (job->bytesperpixel == 4) {
        Render<uint32_t>(job, where, &cursor);
    } else {
        Render<uint16_t>(job, where, &cursor);
    }
}

}  // namespace qv
