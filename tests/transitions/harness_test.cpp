// The effect families run by the engine, row by row: the frames after chosen steps against the frames
// numpy draws from each family's geometry, the step counts, and the last frame.
#include "tests/transitions/fxfixture.h"

namespace qv::fxtest {
namespace {

// Every type of the stripe, blind, bar and quarter families at the named speeds on a small odd rectangle,
// the frames after the first steps, a middle one and the last; both paths, opaque, masked and alpha.
TEST_F(Transitions, StripesBlindsBarsAndQuartersMatchTheirGeometry) {
    std::vector<fxrow> rows;
    std::vector<int32_t> types;
    for (int32_t t = 0; t <= 23; t++)
        types.push_back(t);
    types.push_back(28);
    types.push_back(29);
    const std::pair<fxpath, fxsource> paths[] = {
        {BGPICPATH, OPAQUE},     {BRUSHPATH, OPAQUE},    {BRUSHPATH, MASKED},  {BRUSHPATH, ALPHA},
        {LAYERBRUSH, OPAQUE},    {SHOWUNDER, OPAQUE},    {SHOWUNDER, MASKED},  {SHOWUNDER, ALPHA},
        {HIDEUNDER, OPAQUE},     {HIDEUNDER, MASKED},    {HIDEDIRECT, OPAQUE}, {LAYERBRUSH, MASKED},
        {REALTIMEBRUSH, OPAQUE}, {REALTIMEBRUSH, ALPHA}, {SHOWFORCED, OPAQUE}, {SHOWFORCED, MASKED},
    };
    int32_t i = 0;
    for (int32_t t : types) {
        const int32_t speed = -1 - i % 3;  // normal, fast, slow in turn
        const auto [path, source] = paths[size_t(i) % std::size(paths)];
        rows.push_back({t, 33, 17, speed, 5, path, source, {1, 2, 3, -1}});
        i++;
    }
    RunRows(rows);
}

// Degenerate and huge rectangles and steps: one pixel across, a line, a step far beyond the size; each
// run ends, draws the steps it announced and shows the whole new picture.
TEST_F(Transitions, ThinRectanglesAndHugeStepsEndWithTheWholePicture) {
    std::vector<fxrow> rows;
    for (int32_t t : {0, 3, 7, 10, 14, 19, 23, 28, 29})
        for (auto [w, h] : {std::pair{1, 1}, {1, 40}, {37, 1}})
            for (int32_t speed : {1, 10000})
                rows.push_back({t, w, h, speed, 3, t % 2 ? SHOWUNDER : BGPICPATH, OPAQUE, {1, -1}});
    // A thickness near the 32-bit limit: one band, and band starts that must not wrap.
    rows.push_back({0, 9, 7, -1, 2147483647, BGPICPATH, OPAQUE, {1, -1}});
    RunRows(rows);
}

// Whole-display sizes at the speeds that keep the runs short.
TEST_F(Transitions, FullDisplayRuns) {
    RunRows({{4, 640, 480, -2, 0, BGPICPATH, OPAQUE, {5, -1}},
             {19, 640, 480, -2, 0, BGPICPATH, OPAQUE, {2, -1}},
             {28, 640, 480, -2, 0, SHOWUNDER, OPAQUE, {3, 6, -1}},
             {29, 640, 480, -2, 0, BRUSHPATH, OPAQUE, {4, -1}}});
}

}  // namespace
}  // namespace qv::fxtest
