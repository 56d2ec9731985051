// The transition engine on headless displays: the libraries a script needs, a clock that never sleeps, the
// step observer, and the harness that runs effect rows against the frames numpy draws from each family's
// geometry (tests/transitions/stripes_oracle.py).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/displayoptions.h"
#include "graphics/displayrecords.h"
#include "graphics/framepacing.h"
#include "graphics/imagescaler.h"
#include "graphics/kernels/maskplane.h"
#include "graphics/layerops.h"
#include "graphics/layerrecords.h"
#include "graphics/planes.h"
#include "graphics/primitives.h"
#include "graphics/transform/transform.h"
#include "images/bgpic.h"
#include "images/bgpiclib.h"
#include "images/brush.h"
#include "images/brushlib.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/runtime.h"
#include "platform/headless/windows.h"
#include "platform/platformops.h"
#include "tests/support/calltest.h"
#include "transitions/effect.h"
#include "transitions/library/transitionfxlib.h"

namespace qv::fxtest {

using calltest::value;

// Where the new picture goes: a BGPic transition; a brush on a display without layers; a brush on a
// display with layers (it becomes the top layer, drawn straight); showing or hiding a layer that another
// layer overlaps (drawn in the layer); hiding a layer that nothing covers (drawn straight); a brush on a
// display whose adapter composes layers itself (drawn in the layer, each step shown whole from the
// buffers); showing a layer that nothing covers, drawn in the layer as "forcerealtimelayers" asks.
enum fxpath { BGPICPATH, BRUSHPATH, LAYERBRUSH, SHOWUNDER, HIDEUNDER, HIDEDIRECT, REALTIMEBRUSH, SHOWFORCED };
// What the brush carries besides its pixels.
enum fxsource { OPAQUE, MASKED, ALPHA };

struct fxrow {
    int32_t type, width, height, speed, parameter;
    fxpath path;
    fxsource source;
    std::vector<int32_t> steps;  // steps after which the frame is compared; -1: the last
};

inline std::vector<uint32_t> Noise(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> words(count);
    for (uint32_t &w : words)
        w = uint32_t(random()) & 0xFFFFFF;
    return words;
}

inline bitmapinfo *PictureOf(const std::vector<uint32_t> &rgb, int32_t w, int32_t h) {
    bitmapinfo *b = AllocPixelBitMap(w, h, 0, nullptr);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            WriteBitMapPixel(b, x, y, rgb[size_t(y * w + x)], 0);
    return b;
}

inline void WritePng(const std::string &path, const std::vector<uint32_t> &rgb, int32_t w, int32_t h) {
    std::ofstream out(path + ".ppm", std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : rgb)
        out << char(p >> 16) << char(p >> 8) << char(p);
    out.close();
    std::system(("pnmtopng " + path + ".ppm > " + path + " && rm " + path + ".ppm").c_str());
}

// Whether pixel (x, y) of a test picture shows: a masked one leaves out every third diagonal, one with
// alpha (only the ends of the scale) a quarter of its pixels.
inline bool IsSourceOpaque(fxsource source, int32_t x, int32_t y) {
    if (source == MASKED) return (x + y) % 3 != 0;
    if (source == ALPHA) return (x * 7 + y) % 4 != 0;
    return true;
}

// The mask or alpha plane of a w x h test picture (NULL for the plane it does not have).
inline void MakeSourcePlanes(fxsource source, int32_t w, int32_t h, bitmapinfo **mask, bitmapinfo **alpha) {
    *mask = source == MASKED ? AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0) : nullptr;
    *alpha = source == ALPHA ? AllocAlphaBitMap(w, h, 1, nullptr, 0) : nullptr;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const bool on = IsSourceOpaque(source, x, y);
            if (*mask && on) FillMaskRect(*mask, x, y, 1, 1, MASKVISIBLE);
            if (*alpha) GetPlane(*alpha).pixels[y * GetPlane(*alpha).bytesperrow + x] = on ? 255 : 0;
        }
}

template <typename T>
void WriteWords(const std::string &path, const std::vector<T> &words) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(words.data()), std::streamsize(words.size() * sizeof(T)));
}

// A frame that differs from the oracle's, as base_actual.png, base_expected.png and base_diff.png.
inline void WriteFrameDiff(const std::string &base, const std::vector<uint32_t> &actual,
                           const std::vector<uint32_t> &want, int32_t w, int32_t h) {
    std::vector<uint32_t> diff(want.size());
    for (size_t i = 0; i < want.size() && i < actual.size(); i++)
        diff[i] = actual[i] == want[i] ? 0 : 0xFFFFFF;
    if (actual.size() == want.size()) WritePng(base + "_actual.png", actual, w, h);
    WritePng(base + "_expected.png", want, w, h);
    WritePng(base + "_diff.png", diff, w, h);
}

// The frames a run showed after the steps asked for, and the counts the engine reported.
struct capture {
    std::vector<int32_t> steps;
    std::vector<std::vector<uint32_t>> frames;
    int32_t total = 0, drawn = 0, inlayer = -1;
    displayarrayinfo *display = nullptr;
};
inline capture *Capturing = nullptr;

// Readies a capture (capture or a suite's own of the same fields) of a table row's steps on the display:
// -1 or a step past the run's total names its last.
template <class Capture>
void ReadyCapture(Capture &cap, displayarrayinfo *display, const std::vector<int32_t> &steps, int32_t total) {
    cap.display = display;
    cap.steps = steps;
    for (int32_t &k : cap.steps)
        if (k == -1 || k > total) k = total;
    cap.frames.resize(cap.steps.size());
}

// The trace of row n of an effect table.
template <class Row>
std::string RowTrace(const Row &r, int32_t n) {
    return "row " + std::to_string(n) + ": type " + std::to_string(r.type) + " " + std::to_string(r.width) +
           "x" + std::to_string(r.height) + " speed " + std::to_string(r.speed) + " path " +
           std::to_string(r.path) + " source " + std::to_string(r.source);
}

// The RGB of the w x h top-left area of a bitmap, row by row.
inline std::vector<uint32_t> BitmapPixels(bitmapinfo *b, int32_t w, int32_t h) {
    std::vector<uint32_t> words;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            words.push_back(ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF);
    return words;
}

inline std::vector<uint32_t> WindowPixels(displayarrayinfo *d) {
    return BitmapPixels(d->windowbitmap, d->windowwidth, d->windowheight);
}

// The type and the BGPic-transition flag of the last step any run drew.
inline int32_t LastType = -1, LastTransitionFlag = -1, LastInLayer = -1;

inline void AfterStep(const effectinfo *e) {
    LastType = e->type;
    LastTransitionFlag = CurrentDisplay() ? CurrentDisplay()->bgpictransition : -1;
    LastInLayer = e->inlayer;
    if (!Capturing) return;
    Capturing->total = e->totalsteps;
    Capturing->drawn = e->currentstep;
    Capturing->inlayer = e->inlayer;
    for (size_t i = 0; i < Capturing->steps.size(); i++)
        if (Capturing->steps[i] == e->currentstep) Capturing->frames[i] = WindowPixels(Capturing->display);
}

inline void Now(qvos_timeval *tv) {
    *tv = {1000, 0};
}
inline void Sleep(int32_t) {}
constexpr frameclockinfo StillClock = {Now, Sleep};

class Transitions : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitDisplayLibrary);
        InitLibrary(InitBGPicLibrary);
        InitLibrary(InitBrushLibrary);
        InitLibrary(InitTransitionLibrary);
        SetPlatformOps(HeadlessPlatform.ops);
        InstallImageScaler();
        ResetDefaultDisplayOptions();  // what the graphics library does at start
        SetRuntimeTags(vm, RTAG_QUIET, 1, 0);
        SetFrameClock(&StillClock);
        SetEffectTestHooks(&hooks);
        char pattern[] = "/tmp/qvfxXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        Capturing = nullptr;
        SetEffectTestHooks(nullptr);
        SetFrameClock(nullptr);
        SetCurrentDisplay(nullptr);
        FreeBrushLibrary(vm);
        FreeDisplayLibrary(vm);
        SetPlatformOps(nullptr);
        SetImageScalerOps(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        if (!HasFailure()) std::system(("rm -rf " + dir).c_str());
        CallTest::TearDown();
    }

    // Brush id of w x h showing rgb, opaque. 0 or the error.
    int32_t AddPictureBrush(int32_t id, int32_t w, int32_t h, const std::vector<uint32_t> &rgb) {
        qvidinfo brush{id, nullptr};
        return AddBrush(&brush, 0, w, h, w, 0, nullptr, PictureOf(rgb, w, h), -1, nullptr, nullptr, nullptr,
                        nullptr);
    }

    // Display 1 of w x h showing BGPic 1 (the old picture).
    void OpenDisplay(int32_t w, int32_t h, const std::vector<uint32_t> &old) {
        qvidinfo one{1, nullptr};
        ASSERT_EQ(AddBGPic(&one, BGPICKIND_RASTER, w, h, w, nullptr, PictureOf(old, w, h), nullptr, -1,
                           nullptr, nullptr, nullptr, nullptr),
                  0);
        ASSERT_EQ(Call("CreateDisplay", {1, value::Table({{"bgpic", 1}})}), 0);
        ASSERT_EQ(Call("OpenDisplay", {1}), 0);
        ASSERT_EQ(FindDisplay(&one, &display), 0);
        ASSERT_EQ(display->windowwidth, w);
    }

    // Closes display 1 and frees BGPics 1 and 2 and brushes 2 and 3, those that exist.
    void CloseTestDisplay() {
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        for (int32_t id : {1, 2}) {
            qvidinfo bgpic{id, nullptr}, brush{id + 1, nullptr};
            DeleteBGPic(vm, &bgpic, 0);
            DeleteBrush(vm, &brush, 0);
        }
    }

    // Runs every row, each on a fresh display, and compares with the oracle's frames.
    void RunRows(const std::vector<fxrow> &rows) {
        const std::string in = dir + "/rows", totals = dir + "/totals", masks = dir + "/masks";
        {
            std::ofstream out(in);
            for (const fxrow &r : rows) {
                const bool hiding = r.path == HIDEUNDER || r.path == HIDEDIRECT;
                out << r.type << " " << r.width << " " << r.height << " " << r.speed << " " << r.parameter
                    << " " << hiding;
                for (int32_t k : r.steps)
                    out << " " << k;
                out << "\n";
            }
        }
        ASSERT_EQ(std::system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/transitions/stripes_oracle.py " +
                               in + " " + totals + " " + masks)
                                  .c_str()),
                  0);
        std::ifstream totalin(totals), maskin(masks, std::ios::binary);
        for (size_t n = 0; n < rows.size(); n++) {
            int32_t total = 0;
            totalin >> total;
            std::vector<std::vector<uint8_t>> expected;
            for (size_t k = 0; k < rows[n].steps.size(); k++) {
                std::vector<uint8_t> m(size_t(rows[n].width) * size_t(rows[n].height));
                maskin.read(reinterpret_cast<char *>(m.data()), std::streamsize(m.size()));
                expected.push_back(std::move(m));
            }
            RunRow(rows[n], int32_t(n), total, expected);
            if (HasFatalFailure()) return;
        }
    }

    void RunRow(const fxrow &r, int32_t n, int32_t total, const std::vector<std::vector<uint8_t>> &masks) {
        SCOPED_TRACE("row " + std::to_string(n) + ": type " + std::to_string(r.type) + " " +
                     std::to_string(r.width) + "x" + std::to_string(r.height) + " speed " +
                     std::to_string(r.speed) + " path " + std::to_string(r.path));
        const bool bgpic = r.path == BGPICPATH, hiding = r.path == HIDEUNDER || r.path == HIDEDIRECT;
        // A brush sits at (3, 2) of a display 6 wider and 4 higher.
        const int32_t left = bgpic ? 0 : 3, top = bgpic ? 0 : 2;
        const int32_t dw = r.width + 2 * left, dh = r.height + 2 * top;
        const std::vector<uint32_t> old = Noise(size_t(dw) * size_t(dh), uint32_t(2 * n + 1));
        const std::vector<uint32_t> fresh = Noise(size_t(r.width) * size_t(r.height), uint32_t(2 * n + 2));
        OpenDisplay(dw, dh, old);
        if (HasFatalFailure()) return;
        const bool targetlayer =
            r.path == SHOWUNDER || r.path == HIDEUNDER || r.path == HIDEDIRECT || r.path == SHOWFORCED;
        const bool covered = r.path == SHOWUNDER || r.path == HIDEUNDER;
        if (r.path >= LAYERBRUSH) display->layers = 1;
        display->adaptertransitions = r.path == REALTIMEBRUSH;
        // What the new picture shows over the old one, pixel by pixel of the rectangle.
        std::vector<uint32_t> shown = fresh;
        qvidinfo two{2, nullptr}, three{3, nullptr};
        if (bgpic) {
            ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, r.width, r.height, r.width, nullptr,
                               PictureOf(fresh, r.width, r.height), nullptr, -1, nullptr, nullptr, nullptr,
                               nullptr),
                      0);
        } else {
            bitmapinfo *mask = nullptr, *alpha = nullptr;
            if (r.source == MASKED) mask = AllocMaskBitMap(nullptr, r.width, r.height, 1, nullptr, 0);
            if (r.source == ALPHA) alpha = AllocAlphaBitMap(r.width, r.height, 1, nullptr, 0);
            for (int32_t y = 0; y < r.height; y++)
                for (int32_t x = 0; x < r.width; x++) {
                    const size_t i = size_t(y * r.width + x);
                    const uint32_t under = old[size_t((y + top) * dw + x + left)];
                    if (mask && (x + y) % 3) {
                        FillMaskRect(mask, x, y, 1, 1, MASKVISIBLE);
                    } else if (mask) {
                        shown[i] = under;
                    } else if (alpha) {
                        // Only the ends of the scale: the blends in between belong to the blit's tests.
                        const bool on = (x * 7 + y) % 4 != 0;
                        GetPlane(alpha).pixels[y * GetPlane(alpha).bytesperrow + x] = on ? 255 : 0;
                        if (!on) shown[i] = under;
                    }
                }
            ASSERT_EQ(AddBrush(&two, 0, r.width, r.height, r.width, 0, nullptr,
                               PictureOf(fresh, r.width, r.height), -1, mask, alpha, nullptr, nullptr),
                      0);
        }
        // Layer 1 is the target; for the covered paths a brush of a quarter of its size sits above its
        // top-left corner as layer 2.
        const int32_t cw = (r.width + 1) / 2, ch = (r.height + 1) / 2;
        const std::vector<uint32_t> cover = Noise(size_t(cw) * size_t(ch), uint32_t(1000 + n));
        if (targetlayer) {
            value options = value::Table({{"hidden", hiding ? 0 : 1}});
            ASSERT_EQ(Call("DisplayBrush", {2, left, top, options}), 0);
            if (covered) {
                ASSERT_EQ(AddBrush(&three, 0, cw, ch, cw, 0, nullptr, PictureOf(cover, cw, ch), -1, nullptr,
                                   nullptr, nullptr, nullptr),
                          0);
                ASSERT_EQ(Call("DisplayBrush", {3, left, top}), 0);
            }
        }
        // The frame when the pixels set in uncovered show the new picture (hiding: the old one).
        auto frame = [&](const std::vector<uint8_t> &uncovered) {
            std::vector<uint32_t> want = old;
            for (int32_t y = 0; y < r.height; y++)
                for (int32_t x = 0; x < r.width; x++) {
                    const size_t i = size_t(y * r.width + x);
                    if (bool(uncovered[i]) != hiding) want[size_t((y + top) * dw + x + left)] = shown[i];
                }
            if (covered)
                for (int32_t y = 0; y < ch; y++)
                    for (int32_t x = 0; x < cw; x++)
                        want[size_t((y + top) * dw + x + left)] = cover[size_t(y * cw + x)];
            return want;
        };
        capture cap;
        ReadyCapture(cap, display, r.steps, total);
        Capturing = &cap;
        value options = value::Table({{"type", r.type},
                                      {"speed", r.speed},
                                      {"parameter", r.parameter},
                                      {"forcerealtimelayers", r.path == SHOWFORCED ? 1 : 0}});
        // The puzzle's tile order: the oracle feeds the same generator this seed.
        if (r.type == 82) srand48(r.parameter);
        int result = -1;
        switch (r.path) {
            case BGPICPATH:
                result = Call("DisplayTransitionFX", {2, options});
                break;
            case BRUSHPATH:
            case LAYERBRUSH:
            case REALTIMEBRUSH:
                result = Call("DisplayBrushFX", {2, left, top, options});
                break;
            case SHOWUNDER:
            case SHOWFORCED:
                result = Call("ShowLayerFX", {1, options});
                break;
            default:
                result = Call("HideLayerFX", {1, options});
                break;
        }
        Capturing = nullptr;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(cap.total, total);
        EXPECT_EQ(cap.drawn, total);
        // Covered layers are drawn in the layer, the others straight onto the display.
        EXPECT_EQ(cap.inlayer, covered || r.path == REALTIMEBRUSH || r.path == SHOWFORCED ? 1 : 0);
        for (size_t k = 0; k < cap.steps.size(); k++) {
            const std::vector<uint32_t> want = frame(masks[k]);
            if (cap.frames[k] == want) continue;
            ADD_FAILURE() << "step " << cap.steps[k] << " differs; see " << dir;
            const std::string base =
                dir + "/row" + std::to_string(n) + "_step" + std::to_string(cap.steps[k]);
            std::vector<uint32_t> diff(want.size());
            for (size_t i = 0; i < want.size() && i < cap.frames[k].size(); i++)
                diff[i] = cap.frames[k][i] == want[i] ? 0 : 0xFFFFFF;
            if (cap.frames[k].size() == want.size()) WritePng(base + "_actual.png", cap.frames[k], dw, dh);
            WritePng(base + "_expected.png", want, dw, dh);
            WritePng(base + "_diff.png", diff, dw, dh);
        }
        // The whole new picture stays after the run, also through a redraw of the layers.
        const std::vector<uint32_t> last = frame(std::vector<uint8_t>(size_t(r.width) * size_t(r.height), 1));
        EXPECT_EQ(WindowPixels(display), last);
        if (r.path >= LAYERBRUSH) {
            RedrawDisplay(vm, display, 0);
            EXPECT_EQ(WindowPixels(display), last) << "after a redraw";
            for (qvLayer *l = display->shownbgpic->layers.first; l; l = l->next)
                EXPECT_EQ(l->current->effectbitmap, nullptr);
            FreeAllLayers(vm, display->shownbgpic, 0);
        }
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        if (!bgpic) DeleteBrush(vm, &two, 0);
        DeleteBrush(vm, &three, 0);
        qvidinfo one{1, nullptr};
        DeleteBGPic(vm, &one, 0);
        DeleteBGPic(vm, &two, 0);
    }

    displayarrayinfo *display = nullptr;
    std::string dir;
    effecttesthooksinfo hooks = {nullptr, AfterStep};
};

}  // namespace qv::fxtest
