// Flood fill: the region against OpenCV's, against the recursive form of the walk where fill-coloured
// pixels stop it, and a region far deeper than any call stack.
#include "graphics/kernels/floodfill.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/kernel/charset/oracle.h"

namespace qv {
namespace {

constexpr uint32_t kBorder = 0x00FF0000, kOther = 0x0000FF00, kFill = 0x000000FF;

// A picture as text rows: '#' border, '.' other, 'F' fill colour.
struct picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;

    explicit picture(const std::vector<std::string> &rows)
        : width(int32_t(rows[0].size())), height(int32_t(rows.size())) {
        for (const std::string &row : rows)
            for (char c : row)
                pixels.push_back(c == '#' ? kBorder : (c == 'F' ? kFill : kOther));
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows(height);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                uint32_t p = pixels[y * width + x] & 0xFFFFFF;
                rows[y] += p == kBorder ? '#' : (p == kFill ? 'F' : '.');
            }
        return rows;
    }
    int32_t Fill(int32_t x, int32_t y, uint32_t mask = 0xFFFFFF) {
        floodfilljobinfo job{pixels.data(), width, height, width, kBorder, kFill, 0, 0};
        return FloodFill32(&job, x, y, mask);
    }
};

TEST(FloodFill, BordersGapsAndSeeds) {
    struct row {
        std::vector<std::string> before;
        int32_t x, y;
        std::vector<std::string> after;
    };
    const row rows[] = {
        // A one-pixel vertical border splits the area.
        {{"..#..", "..#..", "..#.."}, 0, 1, {"FF#..", "FF#..", "FF#.."}},
        // Border pixels touching only at a corner stop it; a gap in a straight line lets it through.
        {{".#...", "#....", "....."}, 0, 0, {"F#...", "#....", "....."}},
        {{"..#..", ".....", "..#.."}, 0, 0, {"FF#FF", "FFFFF", "FF#FF"}},
        // A seed on a border pixel paints nothing; no border at all fills everything.
        {{"..#..", "....."}, 2, 0, {"..#..", "....."}},
        {{"...", "..."}, 2, 1, {"FFF", "FFF"}},
        // Within a row the fill passes through fill-coloured pixels; between rows they stop it, so the top
        // row stays although it touches the seed's area four-way.
        {{"..F..", "FFFFF", ".F.F."}, 2, 2, {"..F..", "FFFFF", "FFFFF"}},
        // Filling an area that already has the fill colour repaints the seed row and stops there.
        {{"FFF", "FFF", "..."}, 0, 0, {"FFF", "FFF", "..."}},
    };
    for (const row &r : rows) {
        picture p(r.before);
        EXPECT_EQ(p.Fill(r.x, r.y), 0);
        EXPECT_EQ(p.Rows(), r.after) << r.before[0];
    }
}

TEST(FloodFill, CompareMaskKeepsTheAlphaByteOut) {
    // Format 11 pixels (0xBBGGRRAA): a pixel that differs from the border only in its alpha byte is border.
    std::vector<uint32_t> px = {0x11223300, 0x445566FF, 0x11223377, 0x44556600};
    floodfilljobinfo job{px.data(), 4, 1, 4, 0x11223300, 0x99999900, 0, 0};
    EXPECT_EQ(FloodFill32(&job, 1, 0, 0xFFFFFF00), 0);
    EXPECT_EQ(px, (std::vector<uint32_t>{0x11223300, 0x99999900, 0x11223377, 0x44556600}));
    // Colours given with bits outside the mask still end the fill: painted pixels count as the fill colour.
    std::vector<uint32_t> rows = {kOther, kOther, kOther, kOther};
    floodfilljobinfo alpha{rows.data(), 2, 2, 2, kBorder | 0xFF000000, kFill | 0xFF000000, 0, 0};
    EXPECT_EQ(FloodFill32(&alpha, 0, 0, 0xFFFFFF), 0);
    EXPECT_EQ(rows, std::vector<uint32_t>(4, kFill | 0xFF000000));
}

TEST(FloodFill, StaysInsideTheAreaAndItsSeed) {
    // A 3 x 2 area at (1, 1) of a 5 x 4 picture: the fill never leaves it, and seeds outside it do nothing.
    std::vector<uint16_t> px(20, 7);
    floodfilljobinfo job{px.data(), 3, 2, 5, 1, 9, 1, 1};
    const std::pair<int32_t, int32_t> outside[] = {{0, 1}, {4, 1}, {1, 3}, {1, 0}, {-5, -5}};
    for (auto [x, y] : outside)
        EXPECT_EQ(FloodFill16(&job, x, y), 0);
    EXPECT_EQ(px, std::vector<uint16_t>(20, 7));
    EXPECT_EQ(FloodFill16(&job, 3, 2), 0);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 5; x++)
            EXPECT_EQ(px[y * 5 + x], x >= 1 && x <= 3 && y >= 1 && y <= 2 ? 9 : 7) << x << "," << y;
}

// The walk as written with recursion, for small pictures only.
void RecursiveFill(std::vector<uint32_t> &px, int32_t w, int32_t h, int32_t x, int32_t y) {
    auto at = [&](int32_t cx, int32_t cy) -> uint32_t & { return px[cy * w + cx]; };
    if (at(x, y) == kBorder) return;
    int32_t left = x;
    for (int32_t i = x; i >= 0 && at(i, y) != kBorder; i--)
        at(i, y) = kFill, left = i;
    int32_t right = x;
    for (int32_t i = x + 1; i < w && at(i, y) != kBorder; i++)
        at(i, y) = kFill, right = i;
    for (int32_t row : {y - 1, y + 1}) {
        if (row < 0 || row >= h) continue;
        bool seek = true;
        for (int32_t i = left; i <= right; i++) {
            uint32_t p = at(i, row);
            bool stop = p == kBorder || p == kFill;
            if (seek && !stop) {
                RecursiveFill(px, w, h, i, row);
                seek = false;
            } else if (stop) {
                seek = true;
            }
        }
    }
}

TEST(FloodFill, AgreesWithTheRecursiveWalkAmongFillColouredPixels) {
    // Pictures that already hold fill-coloured pixels, which pass the fill along a row but stop it
    // between rows.
    std::mt19937 rng(11);
    for (int32_t round = 0; round < 300; round++) {
        const int32_t w = 3 + int32_t(rng() % 14), h = 2 + int32_t(rng() % 10);
        std::vector<uint32_t> px(size_t(w * h));
        for (uint32_t &p : px) {
            uint32_t r = rng() % 10;
            p = r < 3 ? kBorder : (r < 5 ? kFill : kOther);
        }
        const int32_t x = int32_t(rng() % uint32_t(w)), y = int32_t(rng() % uint32_t(h));
        std::vector<uint32_t> want = px;
        RecursiveFill(want, w, h, x, y);
        floodfilljobinfo job{px.data(), w, h, w, kBorder, kFill, 0, 0};
        ASSERT_EQ(FloodFill32(&job, x, y, 0xFFFFFFFF), 0);
        ASSERT_EQ(px, want) << "round " << round;
    }
}

// OpenCV's four-way fill of the seed's value (no tolerance) on maps of 0 (other) and 1 (border): where the
// map has only those two values, that is exactly the area a border fill reaches.
constexpr const char *kOpenCvFill = R"(
import sys
import numpy as np
import cv2
words = open(sys.argv[1]).read().split()
pos = 0
out = []
while pos < len(words):
    w, h, x, y = (int(v) for v in words[pos:pos + 4])
    pos += 4
    img = np.array([int(v) for v in words[pos:pos + w * h]], dtype=np.uint8).reshape(h, w)
    pos += w * h
    mask = np.zeros((h + 2, w + 2), np.uint8)
    cv2.floodFill(img, mask, (x, y), 2, 0, 0, 4)
    out.append(''.join(str(v) for v in img.flatten()))
print('\n'.join(out))
)";

TEST(FloodFill, RegionMatchesOpenCvOnTwoValuedMaps) {
    std::mt19937 rng(5);
    std::ostringstream input;
    std::vector<std::vector<uint32_t>> results;
    for (int32_t round = 0; round < 40; round++) {
        const int32_t w = 8 + int32_t(rng() % 40), h = 8 + int32_t(rng() % 30);
        const uint32_t density = 25 + rng() % 30;
        std::vector<uint32_t> px(size_t(w * h));
        for (uint32_t &p : px)
            p = rng() % 100 < density ? kBorder : kOther;
        int32_t x, y;
        do {
            x = int32_t(rng() % uint32_t(w)), y = int32_t(rng() % uint32_t(h));
        } while (px[y * w + x] == kBorder);
        input << w << ' ' << h << ' ' << x << ' ' << y;
        for (uint32_t p : px)
            input << ' ' << (p == kBorder ? 1 : 0);
        input << '\n';
        // 16-bit pixels in odd rounds, with the area at a corner of a larger buffer.
        if (round % 2) {
            std::vector<uint16_t> narrow(size_t((w + 3) * (h + 2)), 0x5555);
            for (int32_t j = 0; j < h; j++)
                for (int32_t i = 0; i < w; i++)
                    narrow[(j + 2) * (w + 3) + i + 3] = px[j * w + i] == kBorder ? 0xF800 : 0x07E0;
            floodfilljobinfo job{narrow.data(), w, h, w + 3, 0xF800, 0x001F, 3, 2};
            ASSERT_EQ(FloodFill16(&job, x + 3, y + 2), 0);
            for (int32_t j = 0; j < h; j++)
                for (int32_t i = 0; i < w; i++)
                    px[j * w + i] = narrow[(j + 2) * (w + 3) + i + 3] == 0x001F ? kFill : px[j * w + i];
        } else {
            floodfilljobinfo job{px.data(), w, h, w, kBorder, kFill, 0, 0};
            ASSERT_EQ(FloodFill32(&job, x, y, 0xFFFFFF), 0);
        }
        results.push_back(px);
    }
    int status = 0;
    std::istringstream want(oracle::RunPython(kOpenCvFill, input.str(), &status));
    ASSERT_EQ(status, 0);
    for (size_t round = 0; round < results.size(); round++) {
        std::string line;
        ASSERT_TRUE(std::getline(want, line));
        ASSERT_EQ(line.size(), results[round].size());
        for (size_t i = 0; i < line.size(); i++)
            ASSERT_EQ(results[round][i] == kFill, line[i] == '2') << "round " << round << " pixel " << i;
    }
}

TEST(FloodFill, FillsASpiralDeeperThanAnyCallStack) {
    // A square spiral wall with one-pixel corridors: every span of the corridor is found from the one
    // before it, millions deep.
    const int32_t n = 4000;
    std::vector<uint16_t> px(size_t(n) * n, 0);
    int32_t x = 0, y = 0, dx = 1, dy = 0;
    px[0] = 1;
    for (int32_t length = n - 1, turn = 0; length > 0; turn++) {
        for (int32_t i = 0; i < length; i++) {
            x += dx, y += dy;
            px[size_t(y) * n + x] = 1;
        }
        int32_t t = dx;
        dx = -dy, dy = t;
        if (turn >= 2 && turn % 2 == 0) length -= 2;
    }
    size_t open = 0;
    for (uint16_t p : px)
        open += p == 0;
    floodfilljobinfo job{px.data(), n, n, n, 1, 2, 0, 0};
    ASSERT_EQ(FloodFill16(&job, 1, 1), 0);
    size_t painted = 0, left = 0;
    for (uint16_t p : px)
        painted += p == 2, left += p == 0;
    EXPECT_EQ(painted, open);
    EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace qv
