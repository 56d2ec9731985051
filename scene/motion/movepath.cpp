// The path of a move. Coordinates and distances are worked out in 64 bits: script coordinates reach
// +-2147483647 and speeds as far, so that their sums, the overshoots (up to 24 times the speed) and the
// table sizes do not fit 32 bits. Positions are kept within 32 bits when they are stored.
#include "scene/motion/movepath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"

namespace qv {

namespace {

int32_t Clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Clockwise from up; y grows downward.
int32_t Direction(int64_t dx, int64_t dy) {
    if (dx == 0) return dy < 0 ? 0 : 4;
    if (dy == 0) return dx > 0 ? 2 : 6;
    if (dx > 0) return dy < 0 ? 1 : 3;
    return dy > 0 ? 5 : 7;
}

bool IsWave(int32_t fx) {
    return fx == MOVEFX_SINE || fx == MOVEFX_BIGSINE;
}

bool IsArc(int32_t fx) {
    return fx == MOVEFX_LOWERCURVE || fx == MOVEFX_UPPERCURVE;
}

// Walks the line from the lower major end one major pixel at a time (the error term of a line drawer),
// calling visit(index, minor) for every entry.
template <typename F>
void WalkLine(int64_t count, int64_t da, int64_t db, int64_t blo, int64_t s, F visit) {
    int64_t err = 2 * db - da, b = blo;
    visit(0, b, false);
    for (int64_t i = 1; i < count; i++) {
        const bool moved = err >= 0;
        if (moved) {
            b += s;
            err += 2 * (db - da);
        } else {
            err += 2 * db;
        }
        visit(i, b, moved);
    }
}

int32_t PrepareTable(movepathinfo *m) {
    const bool ymajor = std::llabs(int64_t{m->y2} - m->y) > std::llabs(int64_t{m->x2} - m->x);
    const int64_t a1 = ymajor ? m->y : m->x, a2 = ymajor ? m->y2 : m->x2;
    const int64_t b1 = ymajor ? m->x : m->y, b2 = ymajor ? m->x2 : m->y2;
    const int64_t n = m->nominalspeed;
    const bool reversed = a2 < a1;
    const int64_t lo = std::min(a1, a2), hi = std::max(a1, a2);
    const int64_t blo = reversed ? b2 : b1, bhi = reversed ? b1 : b2;
    const int64_t extension = m->fx == MOVEFX_BOUNCE ? 24 * n : m->fx == MOVEFX_DAMPED ? 8 * n : 0;
    const int64_t count = hi + extension - lo + 1;
    if (count > kMaxMovePathEntries) return ERR_MEM;
    auto *path = static_cast<int32_t *>(AllocateMemory(sizeof(int32_t) * size_t(count), 0));
    if (!path) return ERR_MEM;
    const int64_t da = hi - lo, db = std::llabs(b2 - b1), s = bhi >= blo ? 1 : -1;
    // The overshoot's minor moves near the far end, by which every entry is moved back toward the start.
    int64_t back = 0;
    if (extension > 0) {
        const int64_t shift = m->fx == MOVEFX_BOUNCE ? (reversed ? 16 * n : 8 * n) : (reversed ? 8 * n : 0);
        const int64_t from = count - 1 - shift;
        WalkLine(count, da, db, blo, s, [&](int64_t i, int64_t, bool moved) {
            if (moved && i >= from) back++;
        });
    }
    WalkLine(count, da, db, blo, s, [&](int64_t i, int64_t b, bool) { path[i] = Clamp32(b - back * s); });
    m->ymajor = ymajor, m->reversed = reversed, m->major = a1;
    m->path = path, m->pathcount = count;
    const int64_t bounceback = m->fx == MOVEFX_BOUNCE ? 8 * n : 0;
    m->pathindex = reversed ? count - 1 - bounceback : bounceback;
    if (reversed) m->speed = -m->speed;
    return 0;
}

void PrepareWave(movepathinfo *m, int32_t outputheight) {
    const int64_t dx = std::llabs(int64_t{m->x2} - m->x), n = m->nominalspeed;
    m->wavephase = 0;
    if (IsArc(m->fx)) {
        m->curvefactor = std::numbers::pi / double(dx);
        return;
    }
    const double amplitude = m->fx == MOVEFX_SINE ? 50 : outputheight / 2;
    for (int k = 0; k < kWaveEntries; k++)
        m->wave[k] = m->y + amplitude * std::sin(0.08 * (k + 1));
    const int64_t steps = (dx + n - 1) / n;
    m->wavestep = n < 4 ? 1 : int32_t(n / 4);
    // The phase reaches 0 (mod 79) after the last step.
    const int64_t turns = (steps % kWaveEntries) * (m->wavestep % kWaveEntries) % kWaveEntries;
    m->wavephase = (kWaveEntries - turns) % kWaveEntries;
}

// The path-table step: the major coordinate moves, the effect's phases turn it, the table gives the minor.
void StepTable(movepathinfo *m, int32_t *done) {
    const int64_t n = m->nominalspeed, sgn = m->reversed ? -1 : 1;
    int64_t p = m->major;
    const int64_t t = m->ymajor ? m->y2 : m->x2;
    p += m->speed;
    m->pathindex = std::clamp<int64_t>(m->pathindex + m->speed, 0, m->pathcount - 1);
    auto magnitude = [m] { return std::abs(int64_t{m->speed}); };
    auto setmagnitude = [m](int64_t mag, int64_t sign) {
        m->speed = int32_t(sign * std::max<int64_t>(mag, 1));
    };
    auto signof = [m] { return m->speed < 0 ? int64_t{-1} : int64_t{1}; };
    if (m->fx == MOVEFX_SMOOTHOUT && (m->reversed ? p < t + m->smoothdistance : p > t - m->smoothdistance))
        setmagnitude(magnitude() - m->smoothdecel, signof());
    bool end = false;
    // A turn at distance at past the end (negative: short of it) toward the next phase.
    auto turn = [&](int64_t at, int32_t next) {
        p = t + sgn * at;
        m->speed = -m->speed;
        m->phase = next;
    };
    for (bool again = true; again;) {
        again = false;
        const int64_t d = (p - t) * sgn;  // how far past the end, in the move's direction
        switch (m->phase) {
            case MOVEPHASE_APPROACH:
                if (d < 0) break;
                if (m->fx == MOVEFX_BOUNCE) {
                    m->phase = 1, again = true;
                } else if (m->fx == MOVEFX_DAMPED) {
                    setmagnitude(magnitude() - magnitude() / 4, signof());
                    m->phase = MOVEPHASE_DAMPEDOUT, again = true;
                } else {
                    end = true;
                }
                break;
            case 1:
                if (d >= 16 * n) turn(16 * n, 2);
                break;
            case 2:
                if (d <= -8 * n) turn(-8 * n, 3);
                break;
            case 3:
                if (d >= 4 * n) turn(4 * n, 4);
                break;
            case 4:
                if (d <= -2 * n) turn(-2 * n, 5);
                break;
            case 5:
                if (d >= n) turn(n, 6);
                break;
            case MOVEPHASE_DAMPEDOUT:
                if (d >= 8 * n) {
                    p = t + sgn * 8 * n;
                    const int64_t sign = -signof();
                    setmagnitude(magnitude() - magnitude() / 2, sign);
                    m->phase = MOVEPHASE_DAMPEDBACK;
                }
                break;
            default:  // 6 and the damped return
                if (d <= 0) end = true;
                break;
        }
    }
    if (end) {
        m->x = m->x2, m->y = m->y2;
        *done = 1;
        return;
    }
    const int32_t minor = m->path[m->pathindex];
    m->major = p;
    (m->ymajor ? m->y : m->x) = Clamp32(p);
    (m->ymajor ? m->x : m->y) = minor;
}

// Horizontal waves and arcs: x runs toward the end, y follows the wave or arc.
void StepWave(movepathinfo *m, int32_t *done) {
    if (IsWave(m->fx) && m->phase == MOVEPHASE_WAVEEND) {
        m->x = m->x2, m->y = m->y2;
        *done = 1;
        return;
    }
    const int64_t step = std::abs(int64_t{m->speed});
    const int64_t x = m->x2 > m->x ? std::min<int64_t>(int64_t{m->x} + step, m->x2)
                                   : std::max<int64_t>(int64_t{m->x} - step, m->x2);
    m->x = int32_t(x);
    if (IsWave(m->fx)) {
        m->y = Clamp32(int64_t(m->wave[m->wavephase]));
        m->wavephase = (m->wavephase + m->wavestep) % kWaveEntries;
        if (m->x == m->x2) m->phase = MOVEPHASE_WAVEEND;
        return;
    }
    m->wavephase += step;
    const int64_t rise = int64_t(150 * std::sin(double(m->wavephase + 1) * m->curvefactor));
    m->y = Clamp32(m->fx == MOVEFX_LOWERCURVE ? int64_t{m->y2} + rise : int64_t{m->y2} - rise);
    if (m->x == m->x2) {
        m->y = m->y2;
        *done = 1;
    }
}

}  // namespace

int32_t PrepareMovePath(movepathinfo *m, int32_t outputheight) {
    const int64_t dx = int64_t{m->x2} - m->x, dy = int64_t{m->y2} - m->y;
    m->direction = Direction(dx, dy);
    m->phase = MOVEPHASE_APPROACH;
    m->path = nullptr, m->pathcount = 0, m->pathindex = 0;
    const int64_t n = m->nominalspeed;
    m->smoothdistance = 6 * n;
    m->smoothdecel = int32_t(std::max<int64_t>((n + 5) / 10, 1));
    if ((IsWave(m->fx) || IsArc(m->fx)) && (m->direction == 2 || m->direction == 6)) {
        PrepareWave(m, outputheight);
        return 0;
    }
    return PrepareTable(m);
}

void StepMovePath(movepathinfo *m, int32_t *done) {
    *done = 0;
    if (m->pathcount > 0) {
        StepTable(m, done);
    } else {
        StepWave(m, done);
    }
}

void FreeMovePath(movepathinfo *m) {
    FreeMemory(m->path);
    m->path = nullptr, m->pathcount = 0;
}

}  // namespace qv
