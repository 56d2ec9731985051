#include "graphics/kernels/rowsplit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "graphics/kernels/pixelformat.h"
#include "graphics/kernels/transition.h"
#include "graphics/kernels/warp.h"
#include "tests/graphics/kernels/noise.h"

namespace qv {
namespace {

struct band {
    int32_t y0, y1;
    std::thread::id thread;
};

std::vector<band> Bands(int32_t height, int32_t minrows) {
    std::mutex lock;
    std::vector<band> bands;
    SplitRows(height, minrows, [&](int32_t y0, int32_t y1) {
        std::lock_guard<std::mutex> hold(lock);
        bands.push_back({y0, y1, std::this_thread::get_id()});
    });
    std::sort(bands.begin(), bands.end(), [](const band &a, const band &b) { return a.y0 < b.y0; });
    return bands;
}

TEST(RowSplit, BandsCoverEveryRowOnceAndSmallRangesStayOnTheCaller) {
    const int32_t workers = RowSplitWorkers();
    ASSERT_LE(workers, 7);
    struct {
        int32_t height, minrows;
        bool split;  // given workers
    } cases[] = {{0, 4, false},
                 {1, 4, false},
                 {7, 4, false},
                 {8, 4, true},
                 {9, 4, true},
                 {10, 3, true},
                 {1080, 61, true},
                 {5, 0, true},
                 {5, -2, true},
                 {3, INT32_MAX, false},
                 {INT32_MAX / 2 + 1, INT32_MAX / 4, true}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.minrows);
        if (c.height > 100000) {
            // Only the band edges of a huge range: no band is run row by row.
            std::vector<band> bands = Bands(c.height, c.minrows);
            ASSERT_FALSE(bands.empty());
            EXPECT_EQ(bands.front().y0, 0);
            EXPECT_EQ(bands.back().y1, c.height);
            continue;
        }
        std::vector<band> bands = Bands(c.height, c.minrows);
        if (c.height == 0) {
            EXPECT_TRUE(bands.empty());
            continue;
        }
        const bool split = c.split && workers > 0;
        ASSERT_EQ(bands.size() > 1, split);
        int32_t next = 0;
        for (const band &b : bands) {
            EXPECT_EQ(b.y0, next);
            if (split) {
                EXPECT_GE(b.y1 - b.y0, std::max(c.minrows, 1));
            }
            next = b.y1;
        }
        EXPECT_EQ(next, c.height);
        EXPECT_LE(bands.size(), size_t(workers) + 1);
        if (!split) {
            EXPECT_EQ(bands[0].thread, std::this_thread::get_id());
        }
    }
}

// Two bands at once prove the workers take part: each band waits (bounded) until another has started.
TEST(RowSplit, BandsRunAtTheSameTimeAndCallsInsideABandRunInline) {
    if (RowSplitWorkers() == 0) GTEST_SKIP() << "one core: everything runs inline";
    std::mutex lock;
    std::condition_variable started;
    int32_t running = 0;
    bool together = false;
    std::vector<std::vector<band>> inner(4);
    SplitRows(4, 2, [&](int32_t y0, int32_t) {
        {
            std::unique_lock<std::mutex> hold(lock);
            running++;
            started.notify_all();
            together |= started.wait_for(hold, std::chrono::seconds(10), [&] { return running >= 2; });
        }
        inner[size_t(y0)] = Bands(100, 1);
    });
    EXPECT_TRUE(together);
    for (int32_t y0 : {0, 2}) {
        ASSERT_EQ(inner[size_t(y0)].size(), 1u);
        EXPECT_EQ(inner[size_t(y0)][0].y0, 0);
        EXPECT_EQ(inner[size_t(y0)][0].y1, 100);
    }
}

// Callers on several threads at once: each gets all its rows, split or inline.
TEST(RowSplit, ConcurrentCallersEachGetEveryRow) {
    std::vector<std::thread> callers;
    std::vector<int64_t> sums(4);
    for (size_t t = 0; t < sums.size(); t++)
        callers.emplace_back([&sums, t] {
            for (int32_t round = 0; round < 50; round++) {
                std::vector<int32_t> rows(64);
                SplitRows(64, 8, [&](int32_t y0, int32_t y1) {
                    for (int32_t y = y0; y < y1; y++)
                        rows[size_t(y)] += y;
                });
                for (int32_t v : rows)
                    sums[t] += v;
            }
        });
    for (std::thread &c : callers)
        c.join();
    for (int64_t s : sums)
        EXPECT_EQ(s, 50 * 63 * 64 / 2);
}

// Runs f inside a band, where the pool is taken: every kernel in f draws its rows on one thread, in order.
template <typename F>
void OneThread(F f) {
    SplitRows(2, 1, [&](int32_t y0, int32_t) {
        if (y0 == 0) f();
    });
}

// Areas large enough to be split (up to four bands of at least 64 K pixels): the same bytes as drawing them
// on one thread, whose rows the small oracle tests follow; pictures that are their own sources keep their
// order.
constexpr int32_t W = 512, H = 520;

TEST(SplitKernels, MixMatchesOneThreadAndAliasedRowsKeepTheirOrder) {
    const int32_t mb = (3 + W + 7) / 8;
    std::vector<uint8_t> mask(size_t(mb * H));
    for (size_t i = 0; i < mask.size(); i++)
        mask[i] = uint8_t(i * 37 + i / 5);
    for (bool masked : {false, true})
        for (int32_t shift : {0, 1, W + 3}) {  // picture apart, or the target one pixel / one row on
            SCOPED_TRACE(testing::Message() << masked << " " << shift);
            std::vector<uint32_t> memory = testpixels::Noise(size_t((W + 3) * (H + 1) + 1), 9 + shift);
            std::vector<uint32_t> picture = testpixels::Noise(size_t((W + 3) * H), 8), alone = memory;
            std::vector<uint32_t> out(size_t(W * H)), outalone(out.size());
            auto mix = [&](std::vector<uint32_t> &m, std::vector<uint32_t> &o) {
                const uint32_t *from = shift ? m.data() : picture.data();
                mixjobinfo job{from, m.data() + shift, masked ? mask.data() : nullptr, 3};
                MixPixelsInto32(&job, o.data(), W, W, H, 90, PIXFMT_ARGB32, W + 3, W + 3, mb);
                MixPixels32(&job, W, H, 90, PIXFMT_ARGB32, W + 3, W + 3, mb);
            };
            mix(memory, out);
            OneThread([&] { mix(alone, outalone); });
            ASSERT_TRUE(out == outalone);
            ASSERT_TRUE(memory == alone);
        }
}

// A warp job over a picture of W x WH (two bands) with every plane, its own tables and a strong ripple.
constexpr int32_t WH = 264;

struct bigwarp {
    std::vector<uint32_t> pixels = testpixels::Noise(size_t(W * WH), 21),
                          source = testpixels::Noise(size_t(W * WH), 22),
                          second = testpixels::Noise(size_t(W * WH), 23);
    std::vector<uint8_t> mask = std::vector<uint8_t>(size_t((W + 7) / 8 * WH), 0x5A),
                         alpha = std::vector<uint8_t>(size_t(W * WH), 7),
                         alphamap = std::vector<uint8_t>(size_t(W * WH));
    std::vector<int32_t> distances = std::vector<int32_t>(size_t(W * WH));
    std::vector<double> sine = std::vector<double>(kWarpTableSize),
                        cosine = std::vector<double>(kWarpTableSize);
    ripplejobinfo ripple{};
    swirljobinfo swirl{};

    explicit bigwarp(int32_t kind) {
        for (size_t i = 0; i < alphamap.size(); i++)
            alphamap[i] = uint8_t(i * 13);
        ripple.target = swirl.target = pixels.data();
        ripple.targetstride = swirl.targetstride = W;
        ripple.width = swirl.width = W, ripple.height = swirl.height = WH;
        ripple.format = swirl.format = PIXFMT_ARGB32;
        ripple.targetmask = swirl.targetmask = mask.data();
        ripple.targetmaskbytesperrow = swirl.targetmaskbytesperrow = (W + 7) / 8;
        ripple.targetalpha = swirl.targetalpha = alpha.data();
        ripple.targetalphabytesperrow = swirl.targetalphabytesperrow = W;
        ripple.distances = distances.data(), ripple.sine = sine.data();
        ripple.wavelength = 40.0, ripple.amplitudefactor = 0.6, ripple.frames = 25;
        ripple.centrex = W / 2, ripple.centrey = WH / 4, ripple.maxradius = 700.0;
        swirl.sine = sine.data(), swirl.cosine = cosine.data();
        InitRippleTables(&ripple);
        InitSwirlTables(&swirl);
        // 0: plain (copies of the target), 1: separate source and second, 2: the target is its own
        // second, 3: separate source through an alpha map, 4: the target is its own source.
        auto set = [&](auto &job) {
            if (kind == 1 || kind == 3) job.source = source.data(), job.sourcestride = W;
            if (kind == 1) job.second = second.data(), job.secondstride = W;
            if (kind == 2)
                job.second = pixels.data(), job.secondstride = W, job.source = source.data(),
                job.sourcestride = W;
            if (kind == 3) job.alphamap = alphamap.data(), job.alphamapstride = W;
            if (kind == 4) job.source = pixels.data(), job.sourcestride = W;
        };
        set(ripple);
        set(swirl);
    }
    bool operator==(const bigwarp &o) const {
        return pixels == o.pixels && mask == o.mask && alpha == o.alpha;
    }
};

TEST(SplitKernels, WarpsMatchOneThreadForEveryKindOfJob) {
    for (int32_t kind = 0; kind < 5; kind++)
        for (bool swirl : {false, true}) {
            SCOPED_TRACE(testing::Message() << kind << " " << swirl);
            bigwarp split(kind), alone(kind);
            auto run = [swirl](bigwarp &b) {
                if (swirl)
                    SwirlPixels32(&b.swirl, 300);
                else
                    RipplePixels32(&b.ripple, 24);
            };
            run(split);
            OneThread([&] { run(alone); });
            ASSERT_TRUE(split == alone);
            EXPECT_FALSE(split.pixels == bigwarp(kind).pixels);  // the frame did move pixels
        }
}

}  // namespace
}  // namespace qv
