/*
 * Answers the engine's questions about a type number from fixed ranges, and maps the number to its
 * step and free routines through one table. The functions keep no state of their own, but the
 * random choice advances the drand48 sequence. The ranges are written out separately in each
 * function, so a type that is added or moved has to be checked against all of them as well as the
 * table.
 */
#include "transitions/effecttypes.h"

#include <cstdlib>

#include "kernel/errorcodes.h"
#include "kernel/util.h"
#include "transitions/displayeffects.h"
#include "transitions/imageeffects.h"
#include "transitions/steps.h"
#include "transitions/tileeffects.h"

namespace qv {

namespace {

bool In(int32_t t, int32_t low, int32_t high) {
    return t >= low && t <= high;
}

// Both ends of the range are included. The rows are not in numeric order; they do not overlap, and
// together they cover 0 to 139 except 113.
struct routinerow {
    int32_t first, last;
    effectstepfunc step;
    effectfreefunc free;
};

// Each effect family's step and free routines by type range.
constexpr routinerow Routines[] = {
    {0, 13, StripesEffectStep, nullptr},
    {14, 23, BlindsEffectStep, nullptr},
    {28, 28, BarsEffectStep, nullptr},
    {29, 29, QuartersEffectStep, nullptr},
    {24, 27, CurtainsEffectStep, nullptr},
    {30, 33, RevealEffectStep, nullptr},
    {34, 37, LinesEffectStep, nullptr},
    {38, 46, ZoomRectsEffectStep, nullptr},
    {88, 96, ZoomRectsEffectStep, nullptr},
    {47, 54, ScrollEffectStep, FreeScrollEffect},
    {55, 69, StretchEffectStep, FreeStretchEffect},
    {84, 87, RollEffectStep, FreeRollEffect},
    {97, 97, ClockWipeEffectStep, FreeClockWipeEffect},
    {98, 98, StarEffectStep, FreeStarEffect},
    {70, 73, FlowEffectStep, FreeFlowEffect},
    {99, 100, StrangePushEffectStep, FreeStrangePushEffect},
    {114, 114, SunEffectStep, FreeSunEffect},
    {82, 82, PuzzleEffectStep, FreePuzzleEffect},
    {83, 83, DiagonalEffectStep, nullptr},
    {105, 105, SpiralEffectStep, nullptr},
    {106, 106, SwissEffectStep, nullptr},
    {107, 107, QuadRectEffectStep, nullptr},
    {108, 109, SplitEffectStep, nullptr},
    {110, 110, UpAndDownEffectStep, nullptr},
    {74, 77, GateEffectStep, nullptr},
    {78, 81, PushEffectStep, nullptr},
    {101, 104, SlideEffectStep, nullptr},
    {111, 112, CardEffectStep, nullptr},
    {115, 115, CrossfadeEffectStep, FreeCrossfadeEffect},
    {116, 117, FadeEffectStep, FreeFadeEffect},
    {118, 119, ZoomInOutEffectStep, nullptr},
    {120, 123, CrushEffectStep, nullptr},
    {124, 127, FlipCoinEffectStep, nullptr},
    {128, 131, TurnDownEffectStep, nullptr},
    {132, 133, PixelZoomEffectStep, FreePixelZoomEffect},
    {134, 137, WaterEffectStep, FreeWaterEffect},
    {138, 138, StrudelEffectStep, FreeStrudelEffect},
    {139, 139, DissolveEffectStep, FreeDissolveEffect},
};

}  // namespace

bool IsDisplayOnlyType(int32_t t) {
    // 133 is listed without 132, although both share one step routine.
    return In(t, 74, 81) || In(t, 101, 104) || t == 111 || t == 112 || In(t, 118, 131) || t == 133;
}

bool IsWholeImageType(int32_t t) {
    return In(t, 47, 73) || In(t, 84, 87) || t == 99 || t == 100 || t == 116 || t == 117 || t == 132 ||
           t == 133;
}

bool IsDirectlySeekableType(int32_t t) {
    // Among the types left out, and therefore replayed, are 47 to 54, 82, 83, 88 to 96 and 105 to
    // 110.
    return In(t, 55, 81) || In(t, 84, 87) || In(t, 97, 104) || t == 111 || t == 112 || In(t, 114, 139);
}

int32_t ReversalPartner(int32_t t) {
    switch (t) {
        case 24:
            return 25;
        case 25:
            return 24;
        case 26:
            return 27;
        case 27:
            return 26;
        case 30:
            return 31;
        case 31:
            return 30;
        case 32:
            return 33;
        case 33:
            return 32;
        default:
            break;
    }
    // The two ranges are drawn by the same routine and lie 50 apart: 40 becomes 90 and 90 becomes
    // 40. As with the pairs above, applying the function twice gives the first type back.
    if (In(t, 38, 46)) return t + 50;
    if (In(t, 88, 96)) return t - 50;
    return t;
}

bool NeedsOldPicture(int32_t t, int32_t inlayer) {
    // These types need the old picture on either path; a flip coin, for one, draws it during its
    // first half.
    if (t == 74 || t == 76 || In(t, 78, 81) || In(t, 101, 104) || t == 111 || t == 112 || t == 115 ||
        In(t, 118, 131) || t == 133)
        return true;
    // Outside a layer these need it as the ground to compose on. Fade, for example, copies it
    // under the tinted picture on the display path but does not read it in a layer.
    if (!inlayer && (In(t, 55, 73) || In(t, 84, 87) || In(t, 97, 100) || t == 114 || t == 116 || t == 117 ||
                     t == 132 || In(t, 134, 139)))
        return true;
    return inlayer && (t == 75 || t == 77);
}

int32_t PickRandomEffectType(int32_t displayonly) {
    for (;;) {
        // drand48 stays below 1, so the result is 0 to 140: a draw of 0.5 gives 70.
        const int32_t t = TruncateSaturated(drand48() * 141.0);
        if (t == FXTYPE_RANDOMALIAS || t >= FXTYPE_RANDOM) continue;
        // Drawing again, instead of moving to a neighbouring number, keeps the remaining types
        // equally likely.
        if (!displayonly && IsDisplayOnlyType(t)) continue;
        return t;
    }
}

int32_t FindEffectRoutine(int32_t type, effectstepfunc *step, effectfreefunc *free) {
    *step = nullptr;
    *free = nullptr;
    if (type < 0 || type >= FXTYPE_COUNT || type == FXTYPE_RANDOMALIAS) return ERR_WRONGUSAGE;
    // The loop does not stop at a match, so if rows ever overlapped, the later one would win.
    for (const routinerow &r : Routines)
        if (In(type, r.first, r.last)) {
            *step = r.step;
            *free = r.free;
        }
    // Also turns a number that no row covers into an error, so success means a usable step
    // routine; free may still be NULL.
    return *step ? 0 : ERR_WRONGUSAGE;
}

}  // namespace qv
