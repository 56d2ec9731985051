// The fixture of the path tests: the shapes' headless display with the vectorgraphics library, and readers
// of what the window shows.
#pragma once
#include <tuple>
#include <vector>

#include "draw/library/vectorgraphics.h"
#include "scene/layeritems.h"
#include "tests/draw/shapes/shapefixture.h"

namespace qv {

struct bounds {
    int32_t x0, y0, x1, y1;
    bool operator==(const bounds &o) const {
        return std::tie(x0, y0, x1, y1) == std::tie(o.x0, o.y0, o.x1, o.y1);
    }
};
inline std::ostream &operator<<(std::ostream &out, const bounds &b) {
    return out << "(" << b.x0 << ", " << b.y0 << ")-(" << b.x1 << ", " << b.y1 << ")";
}

struct Levels {
    int full = 0, partial = 0;
};

class PathTest : public ShapeRender {
  protected:
    void SetUp() override {
        ShapeRender::SetUp();
        InitLibrary(InitVectorGraphicsLibrary);
        GetDrawStyle()->fillstyle = FILLCOLOR;
        Clear();
    }
    void TearDown() override {
        FreeVectorGraphicsLibrary(vm);
        ShapeRender::TearDown();
    }
    // Path id: a filled square from (10, 10) to (20, 20).
    void MakeSquare(int id) {
        ASSERT_EQ(Call("StartPath", {id}), 0);
        ASSERT_EQ(Call("MoveTo", {id, 10, 10}), 0);
        ASSERT_EQ(Call("LineTo", {id, 20, 10}), 0);
        ASSERT_EQ(Call("LineTo", {id, 20, 20}), 0);
        ASSERT_EQ(Call("LineTo", {id, 10, 20}), 0);
        ASSERT_EQ(Call("ClosePath", {id}), 0);
    }
    // The bounds of the window's non-black pixels; all -1 when there are none.
    bounds LitBounds() {
        bounds b{kW, kH, -1, -1};
        for (int32_t y = 0; y < kH; y++)
            for (int32_t x = 0; x < kW; x++)
                if (Pixel(x, y))
                    b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
        if (b.x1 < 0) return {-1, -1, -1, -1};
        return b;
    }
    // The item's border as the layer stack builds it: x and y offsets, width and height; empty without one.
    std::vector<int32_t> BorderOf(qvLayer *layer, layeriteminfo *item) {
        FreeBitMapTriple(item->borderbitmap, item->bordermask, item->borderalpha);
        BuildLayerBorder(vm, layer, item);
        if (!item->borderbitmap) return {};
        return {item->borderx, item->bordery, item->borderwidth, item->borderheight};
    }
    // Counts the pixels of a rectangle whose green level is 255, and those strictly between 0 and 255.
    Levels CountLevels(int32_t x0, int32_t y0, int32_t w, int32_t h) {
        Levels l;
        for (int32_t y = y0; y < y0 + h; y++)
            for (int32_t x = x0; x < x0 + w; x++) {
                const uint32_t g = (Pixel(x, y) >> 8) & 0xFF;
                if (g == 255) l.full++;
                if (g > 0 && g < 255) l.partial++;
            }
        return l;
    }
};

}  // namespace qv
