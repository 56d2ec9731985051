// The tile and area families (puzzle, diagonal, up-and-down, split, quad-rectangle, swiss, spiral): their
// frames against numpy's pieces, their announced step counts, and the puzzle's order against a reference
// of its probing shuffle.
#include <cstdlib>

#include "kernel/os/memory.h"
#include "tests/transitions/fxfixture.h"
#include "transitions/effecttypes.h"
#include "transitions/tileeffects.h"

namespace qv::fxtest {
namespace {

constexpr int32_t TileTypes[] = {82, 83, 105, 106, 107, 108, 109, 110};

// Every type at the named speeds and a positive one on a small odd rectangle, and on the thin and single
// pixel ones; direct and drawn in the layer, opaque, masked and alpha.
TEST_F(Transitions, TileAndAreaEffectsMatchTheirGeometry) {
    const std::pair<fxpath, fxsource> paths[] = {
        {BGPICPATH, OPAQUE},  {SHOWUNDER, MASKED},     {BRUSHPATH, ALPHA},  {HIDEUNDER, OPAQUE},
        {LAYERBRUSH, OPAQUE}, {REALTIMEBRUSH, OPAQUE}, {SHOWFORCED, ALPHA}, {SHOWUNDER, OPAQUE},
    };
    std::vector<fxrow> rows;
    size_t i = 0;
    for (int32_t t : TileTypes) {
        for (int32_t speed : {-1, -2, -3, 3}) {
            const auto [path, source] = paths[i++ % std::size(paths)];
            rows.push_back({t, 33, 17, speed, 11, path, source, {1, 2, 3, -1}});
        }
        for (auto [w, h] : {std::pair{1, 1}, {7, 1}, {1, 7}}) {
            const auto [path, source] = paths[i++ % std::size(paths)];
            rows.push_back({t, w, h, -1 - int32_t(i % 3), 5, path, source, {1, -1}});
        }
    }
    RunRows(rows);
}

// The cases worked by hand, with frames where the runs turn: the puzzle's 231 tiles, the diagonal's 1-pixel
// tiles, the up-and-down's second pass and its end on a low rectangle, the splits' strips, the swiss corners,
// the quad-rectangle's second half on an odd width and on a tall rectangle, the spiral's first turns.
TEST_F(Transitions, TileAndAreaEffectsTurnWhereTheirGeometrySays) {
    RunRows({{82, 100, 50, -1, 7, BGPICPATH, OPAQUE, {1, 100, 230, -1}},
             {83, 100, 9, 30, 0, SHOWUNDER, OPAQUE, {1, 50, -1}},
             {110, 10, 100, 10, 0, BGPICPATH, OPAQUE, {10, 11, 12, 40, -1}},
             // A step longer than a pass: the second step lands in the last pass, the third past it.
             {110, 40, 3, 10, 0, SHOWUNDER, OPAQUE, {1, 2, -1}},
             {108, 100, 9, 10, 0, BRUSHPATH, MASKED, {1, 2, 3, -1}},
             {109, 9, 100, 10, 0, SHOWUNDER, OPAQUE, {1, 2, 3, -1}},
             {106, 200, 100, 10, 0, BGPICPATH, OPAQUE, {1, 5, 9, -1}},
             {107, 33, 17, 3, 0, SHOWUNDER, OPAQUE, {5, 6, 7, 9, -1}},
             {107, 17, 33, 2, 0, BGPICPATH, OPAQUE, {8, 9, 10, 13, -1}},
             {105, 70, 60, 10, 0, HIDEUNDER, OPAQUE, {6, 7, 8, 20, 40, -1}}});
}

// Whole-display sizes at the fast speed (the spiral at its largest step, which keeps its run short),
// straight onto the display and in a covered layer.
TEST_F(Transitions, TileAndAreaEffectsOnAWholeDisplay) {
    std::vector<fxrow> rows;
    for (int32_t t : TileTypes)
        rows.push_back({t, 640, 480, t == 105 ? 30 : -2, 3, t % 2 ? SHOWUNDER : BGPICPATH, OPAQUE, {2, -1}});
    RunRows(rows);
}

// The sizes and counts phase 0 announces, from the cases worked by hand: puzzle tiles of at least 5 pixels,
// the diagonal's 1-pixel tiles for a step over a quarter of the width, the up-and-down's pass after the
// last, the split's and swiss' ends, the spiral's fixed sizes.
TEST(TileEffectSetUp, AnnouncedStepSizesAndCounts) {
    struct row {
        int32_t type, width, height, speed, step, total;
    } rows[] = {
        {82, 100, 50, -1, 5, 231},   {82, 100, 50, 2, 5, 231},    {82, 1, 1, -1, 5, 1},
        {83, 100, 5, 30, 1, 105},    {83, 3, 3, -1, 1, 6},        {110, 10, 100, 10, 10, 41},
        {110, 7, 1, 10, 10, 2},      {108, 100, 9, 10, 10, 4},    {109, 9, 100, 10, 10, 4},
        {106, 200, 100, 10, 10, 10}, {107, 200, 100, 10, 10, 20}, {107, 7, 1, 10, 10, 1},
        {105, 70, 60, 10, 10, 49},   {105, 70, 60, 0, 1, -1},     {105, 70, 60, 100, 30, -1},
        {105, 70, 60, -3, 5, -1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE("type " + std::to_string(r.type) + " " + std::to_string(r.width) + "x" +
                     std::to_string(r.height) + " speed " + std::to_string(r.speed));
        effectinfo e{};
        e.type = r.type, e.width = r.width, e.height = r.height, e.speed = r.speed;
        effectstepfunc step = nullptr;
        effectfreefunc free = nullptr;
        ASSERT_EQ(FindEffectRoutine(r.type, &step, &free), 0);
        ASSERT_EQ(step(&e, nullptr), 0);
        EXPECT_EQ(e.speed, r.step);
        if (r.total > 0) {
            EXPECT_EQ(e.totalsteps, r.total);
        }
        EXPECT_EQ(e.phase, EFFECTPHASE_INIT);
        EXPECT_EQ(e.currentstep, 0);
        if (free) free(&e, 0);
        FreeMemory(e.routinestate);
    }
}

// Phase 0 fails with ERR_MEM when any of its blocks cannot be had (the puzzle: state, order, work space),
// and leaves nothing behind that the free routines would not release.
TEST(TileEffectSetUp, SetUpFailsCleanlyWithoutMemory) {
    const std::pair<int32_t, long> cases[] = {{82, 0},  {82, 1},  {82, 2},  {83, 0}, {105, 0},
                                              {106, 0}, {107, 0}, {108, 0}, {110, 0}};
    for (auto [type, failing] : cases) {
        SCOPED_TRACE("type " + std::to_string(type) + " allocation " + std::to_string(failing));
        effectinfo e{};
        e.type = type, e.width = 40, e.height = 30, e.speed = -1;
        effectstepfunc step = nullptr;
        effectfreefunc free = nullptr;
        ASSERT_EQ(FindEffectRoutine(type, &step, &free), 0);
        FailAllocationAfter(failing);
        EXPECT_EQ(step(&e, nullptr), ERR_MEM);
        FailAllocationAfter(-1);
        if (free) free(&e, 0);
        FreeMemory(e.routinestate);
    }
}

// The linear shuffle gives the probing rule's permutation draw for draw, on tile counts from 1 to a few
// thousand, against the reference fed the same 48-bit generator.
TEST(TileEffectSetUp, PuzzleOrderEqualsTheProbingShuffle) {
    for (int32_t n : {1, 2, 7, 231, 4000})
        for (long seed : {1L, 977L}) {
            SCOPED_TRACE("n " + std::to_string(n) + " seed " + std::to_string(seed));
            srand48(seed);
            std::vector<int32_t> order(static_cast<size_t>(n)), scratch(2 * static_cast<size_t>(n + 1));
            ShufflePuzzleOrder(order.data(), n, scratch.data());
            const std::string command = "cd " QV_SOURCE_DIR
                                        "/tests/transitions && /usr/bin/python3 -c "
                                        "'import tiles_oracle as t; print(*t.puzzle_order(" +
                                        std::to_string(n) + ", " + std::to_string(seed) + "))'";
            FILE *pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::vector<int32_t> want;
            int value = 0;
            while (fscanf(pipe, "%d", &value) == 1)
                want.push_back(value);
            ASSERT_EQ(pclose(pipe), 0);
            EXPECT_EQ(order, want);
        }
}

}  // namespace
}  // namespace qv::fxtest
