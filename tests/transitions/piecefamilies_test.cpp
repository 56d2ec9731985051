// The curtain, reveal, line and zoom-rectangle effects: their frames against numpy's geometry
// (tests/transitions/stripes_oracle.py) and the step sizes and counts their sizes and speeds give.
#include "kernel/os/memory.h"
#include "tests/transitions/fxfixture.h"
#include "transitions/effecttypes.h"
#include "transitions/steps.h"

namespace qv::fxtest {
namespace {

std::vector<int32_t> PieceTypes() {
    std::vector<int32_t> types = {24, 25, 26, 27};
    for (int32_t t = 30; t <= 46; t++)
        types.push_back(t);
    for (int32_t t = 88; t <= 96; t++)
        types.push_back(t);
    return types;
}

// Every type at the named speeds and 1 on a small odd rectangle, and at a normal and a huge speed on the
// degenerate ones, drawn straight, in the layer and hiding; the first steps, a middle one and the last.
TEST_F(Transitions, CurtainsRevealsLinesAndZoomRectanglesMatchTheirGeometry) {
    const std::pair<fxpath, fxsource> paths[] = {
        {BGPICPATH, OPAQUE},  {SHOWUNDER, MASKED}, {BRUSHPATH, ALPHA},   {HIDEUNDER, OPAQUE},
        {LAYERBRUSH, OPAQUE}, {SHOWFORCED, ALPHA}, {HIDEDIRECT, OPAQUE}, {BRUSHPATH, MASKED},
    };
    std::vector<fxrow> rows;
    size_t i = 0;
    for (int32_t t : PieceTypes()) {
        for (int32_t speed : {-1, -2, -3, 1}) {
            const auto [path, source] = paths[i++ % std::size(paths)];
            rows.push_back({t, 33, 17, speed, 0, path, source, {1, 2, 7, -1}});
        }
        for (auto [w, h] : {std::pair{1, 1}, {7, 1}, {1, 7}})
            for (int32_t speed : {-1, 10000}) {
                const auto [path, source] = paths[i++ % std::size(paths)];
                rows.push_back({t, w, h, speed, 0, path, source, {1, -1}});
            }
    }
    RunRows(rows);
}

// Whole-display sizes: the zoom rectangles' first rectangle and their last steps, a fast curtain, and on a
// strip 640 wide the single lines' turn from the even to the odd columns.
TEST_F(Transitions, PieceFamiliesOnAWholeDisplay) {
    RunRows({{38, 640, 480, -1, 0, BGPICPATH, OPAQUE, {1, 71, -1}},
             {96, 640, 480, -2, 0, SHOWUNDER, OPAQUE, {1, 15, -1}},
             {26, 640, 480, -2, 0, BRUSHPATH, OPAQUE, {3, -1}},
             {37, 640, 4, 10000, 0, BGPICPATH, OPAQUE, {320, 321, -1}}});
}

// The step sizes and counts the sizes and speeds give, by the numbers (not through the oracle).
TEST_F(Transitions, StepSizesAndCountsOfTheCurtainsLinesZoomRectanglesAndFlows) {
    struct row {
        int32_t type, width, height, speed, reverse, step, total;
    } rows[] = {
        {37, 640, 10, -1, 0, 0, 641}, {37, 640, 10, 10000, 0, 10000, 641},  // VLINES ignores the speed
        {38, 640, 480, -1, 0, 9, 72}, {38, 640, 480, 200, 0, 1, 640},       // above L / 4: the slowest
        {27, 20, 17, 100, 0, 1, 5},   {26, 20, 17, 100, 0, 4, 2},   // closing 2 rows, opening H / 4 + 1
        {32, 33, 17, 100, 0, 8, 2},   {30, 33, 17, 100, 0, 1, 17},  // REVEALTOP H / 2, REVEALLEFT 1
        {34, 7, 3, -1, 0, 0, 5},      {88, 1, 1, -1, 0, 1, 1},
        {70, 3, 100, 10, 0, 10, 10},  {70, 3, 100, 10, 1, 10, 9},    // the reversed flow ends a step early
        {70, 1, 1000, -1, 0, 20, 50}, {71, 1, 1000, -2, 0, 30, 34},  // at most 30
        {73, 300, 1, -3, 1, 3, 99},   {72, 1, 1, 10000, 1, 30, 1},
    };
    for (const row &r : rows) {
        effectinfo e{};
        e.type = r.type, e.width = r.width, e.height = r.height, e.speed = r.speed, e.reverse = r.reverse;
        effectfreefunc free = nullptr;
        ASSERT_EQ(FindEffectRoutine(r.type, &e.steproutine, &free), 0);
        ASSERT_EQ(e.steproutine(&e, nullptr), 0);
        if (r.step) {
            EXPECT_EQ(e.speed, r.step) << r.type;
        }
        EXPECT_EQ(e.totalsteps, r.total) << r.type;
        if (free) free(&e, 1);
        FreeMemory(e.routinestate);
    }
}

}  // namespace
}  // namespace qv::fxtest
