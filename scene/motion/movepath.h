// The path of a move: where a moved object stands after each step from its start to its end, straight or
// with a motion effect (bounce, smooth stop, damped stop, sine waves, arcs). Positions only: drawing the
// object at them is the move's business.
#pragma once
#include <cstdint>

namespace qv {

// Motion effects.
enum : int32_t {
    MOVEFX_NONE = 0,
    MOVEFX_BOUNCE = 1,
    MOVEFX_SMOOTHOUT = 2,
    MOVEFX_DAMPED = 3,
    MOVEFX_SINE = 4,
    MOVEFX_BIGSINE = 5,
    MOVEFX_LOWERCURVE = 6,
    MOVEFX_UPPERCURVE = 7,
};

// Phases of the effects: approaching, the bounces, the damped turn and its return, the sine wave's last
// step.
enum : int32_t {
    MOVEPHASE_APPROACH = 0,
    MOVEPHASE_DAMPEDOUT = 7,
    MOVEPHASE_DAMPEDBACK = 8,
    MOVEPHASE_WAVEEND = 9,
};

inline constexpr int32_t kWaveEntries = 79;
// The most entries a path table may have (one per major-axis pixel, with the bounce or damped overshoot):
// 64 MB of coordinates. A longer path fails with ERR_MEM, as one that cannot be allocated.
inline constexpr int64_t kMaxMovePathEntries = int64_t{1} << 24;

struct movepathinfo {
    int32_t fx;              // MOVEFX_*
    int32_t x, y;            // the current position
    int32_t x2, y2;          // the end
    int32_t speed;           // signed pixels added to the major coordinate by the next step
    int32_t nominalspeed;    // positive; the overshoots are multiples of it
    int32_t phase;           // MOVEPHASE_* or a bounce phase 1 .. 6
    int64_t smoothdistance;  // SMOOTHOUT slows down within this distance of the end
    int32_t smoothdecel;
    int32_t direction;          // 0 up, 1 up-right, 2 right ... 7 up-left (clockwise; y grows downward)
    int32_t wavestep;           // sine waves: the table index added per step
    int64_t wavephase;          // sine waves: the table index of the next step; arcs: the distance travelled
    double wave[kWaveEntries];  // sine waves: y of each phase
    double curvefactor;         // arcs: pi over the horizontal distance
    int32_t ymajor, reversed;
    int64_t major;  // the major coordinate, which may run past 32 bits while x, y stay at their limit
    int64_t pathindex;
    int32_t *path;  // the minor coordinate per major-axis pixel (AllocateMemory); NULL: none
    int64_t pathcount;
};

// Prepares the move from (x, y) to (x2, y2) (not equal) at nominalspeed (positive) with fx set: the
// direction, the path table (none for horizontal waves and arcs), the wave or arc, the smooth-out distance
// and deceleration, the start index and the speed's sign. outputheight: the height BIGSINE swings over.
// 0 or ERR_MEM (nothing allocated).
int32_t PrepareMovePath(movepathinfo *m, int32_t outputheight);
// One step: the new position in x, y; *done set when the move has reached its end.
void StepMovePath(movepathinfo *m, int32_t *done);
// Frees the path table.
void FreeMovePath(movepathinfo *m);

}  // namespace qv
