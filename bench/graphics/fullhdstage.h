// A 1920x1080 headless display showing a BGPic of random opaque pixels, the pictures benchmarks put on it,
// and the memcpy of one frame that display benchmarks are measured against.
#pragma once
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/argbimage.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "kernel/os/memory.h"
#include "platform/headless/windows.h"
#include "records/display.h"
#include "scene/sceneops.h"

namespace qv::fullhd {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

// A frame of opaque random pixels.
inline std::vector<uint32_t> Pixels(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(kPixels);
    for (uint32_t &v : p)
        v = rng() | 0xFF000000u;
    return p;
}

inline bitmapinfo *Bitmap(const std::vector<uint32_t> &pixels) {
    bitmapinfo *b = nullptr;
    CreateBitMapFromARGB(pixels.data(), -1, kWidth, kHeight, kWidth * 4, 0, &b, nullptr, nullptr);
    return b;
}

// The display (current, with its window open) showing the BGPic of Pixels(1); ready once all is made.
struct stage {
    bgpicinfo bgpic{};
    displayarrayinfo display{};
    bitmapinfo *background = nullptr, *composition = nullptr;
    bool ready = false;

    explicit stage(int32_t layers) {
        InstallHeadlessWindows();
        InstallSceneOps();
        ResetDefaultDisplayOptions();
        background = Bitmap(Pixels(1));
        composition = AllocPixelBitMap(kWidth, kHeight, 0, nullptr);
        if (!background || !composition) return;
        bgpic.width = bgpic.basewidth = kWidth, bgpic.height = bgpic.baseheight = kHeight;
        bgpic.bitmap = bgpic.basebitmap = background;
        display.outputkind = OUTPUT_DISPLAY;
        display.displaybitmap = background;
        display.seconddisplaybitmap = composition;
        display.shownbgpic = &bgpic;
        display.layers = layers;
        display.scalex = display.scaley = 1;
        if (OpenHeadlessWindow(&display, kWidth, kHeight)) return;
        SetCurrentDisplay(&display);
        ready = true;
    }
    ~stage() {
        SetCurrentDisplay(nullptr);
        CloseHeadlessWindow(&display);
        ClearPresentedRects();
        FreePixelBitMap(background);
        FreePixelBitMap(composition);
    }
    stage(const stage &) = delete;
    stage &operator=(const stage &) = delete;
};

// memcpy of one frame, the peer of the display benchmarks, between blocks laid out as pictures' pixels are
// (large pages where the system offers them, which speed the copy up too).
inline void MemcpyFrame(benchmark::State &state) {
    const std::vector<uint32_t> pixels = Pixels(1);
    auto *from = static_cast<uint32_t *>(AllocateLargeMemory(kPixels * 4, 0));
    auto *to = static_cast<uint32_t *>(AllocateLargeMemory(kPixels * 4, 1));
    if (!from || !to) {
        state.SkipWithError("no memory");
    } else {
        std::memcpy(from, pixels.data(), kPixels * 4);
        for (auto _ : state) {
            std::memcpy(to, from, kPixels * 4);
            benchmark::ClobberMemory();
        }
    }
    FreeMemory(from);
    FreeMemory(to);
}

}  // namespace qv::fullhd
