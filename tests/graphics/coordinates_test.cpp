// Symbolic positions against explicit containers, the current output and its active clip region.
#include "graphics/coordinates.h"

#include <gtest/gtest.h>

#include "graphics/clipregion.h"
#include "graphics/outputselection.h"

namespace qv {
namespace {

struct specialcase {
    int32_t value, size, container;
    double anchor;
    int32_t x, y;  // ResolveSpecialX and ResolveSpecialY of the same arguments
};

TEST(SpecialCoords, ExplicitContainer) {
    const specialcase cases[] = {
        {CENTER + 10, 100, 640, 0.0, 280, 280},
        {CENTER - 4999, 100, 640, 0.0, 270 - 4999, 270 - 4999},
        {-95000, 100, 640, 0.0, -95000, -95000},          // 5000 off CENTER and LEFT: a plain coordinate
        {-95001, 100, 640, 0.0, 270 + 4999, 270 + 4999},  // CENTER + 4999
        {RIGHT, 100, 640, 0.5, 590, RIGHT},
        {LEFT + 3, 100, 640, 0.0, 3, LEFT + 3},
        {LEFTOUT, 100, 640, 0.0, -100, LEFTOUT},
        {RIGHTOUT - 2, 100, 640, 0.0, 638, RIGHTOUT - 2},
        {BOTTOM, 100, 480, 0.0, BOTTOM, 380},
        {TOP, 100, 480, 0.25, TOP, 25},
        {TOPOUT, 100, 480, 0.0, TOPOUT, -100},
        {BOTTOMOUT + 1, 100, 480, 0.0, BOTTOMOUT + 1, 481},
        {CENTER, 101, 640, 0.0, 269, 269},           // (640 - 101) / 2 truncates
        {CENTER, 700, 640, 0.0, -30, -30},           // (640 - 700) / 2 truncates toward zero
        {-110000, 100, 640, 0.0, -110000, -110000},  // NATIVE
        {100000, 100, 640, 0.0, 100000, 100000},     // KEEPASPRAT
        {17, 100, 640, 0.5, 17, 17},
    };
    for (const specialcase &c : cases) {
        EXPECT_EQ(ResolveSpecialX(c.value, c.size, c.container, c.anchor), c.x) << c.value;
        EXPECT_EQ(ResolveSpecialY(c.value, c.size, c.container, c.anchor), c.y) << c.value;
    }
}

TEST(SpecialCoords, CurrentOutputAndClipRegion) {
    bgpicinfo output{};
    output.width = 640, output.height = 480;
    SetCurrentOutput(&output);
    EXPECT_EQ(ResolveSpecialX(RIGHT, 100, 0, 0.0), 540);
    EXPECT_EQ(ResolveSpecialY(CENTER, 80, 0, 0.0), 200);

    clipregioninfo region{};
    region.x = 100, region.y = 50, region.width = 200, region.height = 100;
    output.clipregion = &region;
    EXPECT_EQ(ResolveSpecialX(LEFT, 20, 0, 0.0), 100);
    EXPECT_EQ(ResolveSpecialX(RIGHTOUT, 20, 0, 0.0), 300);
    EXPECT_EQ(ResolveSpecialX(CENTER, 20, 0, 0.0), 190);
    EXPECT_EQ(ResolveSpecialY(BOTTOM, 20, 0, 0.0), 130);
    EXPECT_EQ(ResolveSpecialY(TOPOUT + 1, 20, 0, 0.0), 31);
    // An explicit container ignores the region and its origin.
    EXPECT_EQ(ResolveSpecialX(LEFT, 20, 640, 0.0), 0);

    // A layer-scaled display's picture is larger than the size its positions are given in.
    output.clipregion = nullptr;
    output.width = 800, output.height = 600;
    output.basewidth = 640, output.baseheight = 480;
    EXPECT_EQ(ResolveSpecialX(RIGHT, 100, 0, 0.0), 540);
    EXPECT_EQ(ResolveSpecialY(CENTER, 80, 0, 0.0), 200);

    SetCurrentOutput(nullptr);
    EXPECT_EQ(ResolveSpecialX(RIGHT, 20, 0, 0.0), -20);  // no output: a container of 0
}

}  // namespace
}  // namespace qv
