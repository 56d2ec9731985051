// The fixture of the shape and line tests: a 320 x 240 headless display with the display, BGPic and draw
// libraries, a private draw style, transform and options, and readers of the window's pixels.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "draw/library/drawlibrary.h"
#include "draw/shapes/drawlib.h"
#include "draw/shapes/shaperender.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/primitives.h"
#include "images/bgpiclib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "scene/layertransform.h"
#include "system/system/library.h"
#include "tests/draw/shapes/fillpolyoracle.h"
#include "tests/support/calltest.h"
#include "tests/support/layerlist.h"
#include "tests/support/runcommand.h"

namespace qv {

constexpr int32_t kW = 320, kH = 240;

class ShapeRender : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitDrawLibrary);
        SetPlatformOps(HeadlessPlatform.ops);
        ResetDefaultDisplayOptions();
        ASSERT_EQ(Call("CreateDisplay", {1, calltest::value::Table({{"width", kW}, {"height", kH}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        qvidinfo one{1, nullptr};
        ASSERT_EQ(FindDisplay(&one, &display), 0);
        ASSERT_NE(display->windowbitmap, nullptr);
        style = *GetDrawStyle();
        GetDefaultTransform(&transform);
        GetDefaultDisplayOptions(&options);
    }
    void TearDown() override {
        FreeLayers();
        SetCurrentDisplay(nullptr);
        FreeDisplayLibrary(vm);
        FreeDrawLibrary(vm);
        SetPlatformOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        CallTest::TearDown();
    }
    void Clear() {
        FillBitMapRect(display->windowbitmap, 0, 0, kW, kH, 0);
        FillBitMapRect(display->displaybitmap, 0, 0, kW, kH, 0);
    }
    // The layers of the shown BGPic, bottom first.
    std::vector<qvLayer *> Layers() { return testlayers::LayersOf(display->shownbgpic); }
    void FreeLayers() { FreeAllLayers(vm, display->shownbgpic, 0); }
    // The window's grey levels (the green channel) of a rectangle, as hex rows like the oracle's.
    std::string Window(int32_t x0, int32_t y0, int32_t w, int32_t h) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (int32_t y = y0; y < y0 + h; y++) {
            for (int32_t x = x0; x < x0 + w; x++) {
                const uint32_t v = (ReadBitMapPixel(display->windowbitmap, x, y, 0) >> 8) & 0xFF;
                out += digits[v >> 4];
                out += digits[v & 15];
            }
            out += '\n';
        }
        return out;
    }
    uint32_t Pixel(int32_t x, int32_t y) {
        return ReadBitMapPixel(display->windowbitmap, x, y, 0) & 0xFFFFFF;
    }
    int32_t Box(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, int32_t level = 0) {
        int32_t levels[4] = {level, level, level, level};
        return DrawBoxShape(vm, nullptr, 0, &style, x, y, w, h, colour, levels, &transform, &options, 0);
    }

    displayarrayinfo *display = nullptr;
    drawstyleinfo style;
    transforminfo transform;
    displayoptionsinfo options;
};

inline int32_t Level(const std::string &hex, size_t i) {
    return std::stoi(hex.substr(i, 2), nullptr, 16);
}

// The largest difference of two levels at the same place of two hex images of the same size.
inline int32_t WorstLevelDifference(const std::string &a, const std::string &b) {
    int32_t worst = 0;
    for (size_t k = 0; k + 1 < a.size() && k + 1 < b.size(); k += 2) {
        if (a[k] == '\n') {
            k--;
            continue;
        }
        worst = std::max(worst, std::abs(Level(a, k) - Level(b, k)));
    }
    return worst;
}

}  // namespace qv
