// The stretch and zoom, zoom in and out, strange push, flip coin and crush effects: their frames against
// numpy's (tests/transitions/imageeffects_oracle.py), seeks against replays, their numbers, and their
// allocation failures.
#include "transitions/imageeffects.h"

#include <array>
#include <cstring>

#include "graphics/kernels/warp.h"
#include "graphics/layerrecords.h"
#include "kernel/os/memory.h"
#include "scene/layerstack.h"
#include "tests/transitions/fxfixture.h"
#include "tests/transitions/imagetypes.h"
#include "transitions/effectpiece.h"
#include "transitions/effecttypes.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv::fxtest::imagefx {
namespace {

// Where the effect runs: a BGPic transition; a brush on a display without layers; a brush on a display
// with layers, drawn straight; a layer under a smaller one shown or hidden (in the layer); a layer hidden
// with nothing over it; a layer standing in for a BGPic ("bgpicemu").
enum imagepath { BGPIC, BRUSH, LAYERBRUSH, SHOW, HIDE, HIDEALONE, EMULATED };

struct imagerow {
    int32_t type, width, height, speed, parameter;
    imagepath path;
    fxsource source;
    std::vector<int32_t> steps;  // -1: the last
};

template <typename T>
void WriteWords(const std::string &path, const std::vector<T> &words) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(words.data()), std::streamsize(words.size() * sizeof(T)));
}

unsigned RandomSeed(int32_t row) {
    return unsigned(row) * 7919u + 1u;
}

class ImageEffects : public Transitions {
  protected:
    // One display per row: a noise BGPic with the effect area at (3, 2) (at 0, 0 for BGPic runs).
    struct stage {
        int32_t left, top, dw, dh;
        std::vector<uint32_t> old, fresh, cover;
        std::vector<uint8_t> opaque;
        int32_t cw, ch;
    };

    stage Stage(const imagerow &r, int32_t n) {
        stage s{};
        const bool bgpic = r.path == BGPIC;
        s.left = bgpic ? 0 : 3, s.top = bgpic ? 0 : 2;
        s.dw = r.width + 2 * s.left, s.dh = r.height + 2 * s.top;
        s.old = Noise(size_t(s.dw) * size_t(s.dh), uint32_t(2 * n + 1));
        s.fresh = Noise(size_t(r.width) * size_t(r.height), uint32_t(2 * n + 2));
        s.opaque.assign(s.fresh.size(), 1);
        s.cw = (r.width + 1) / 2, s.ch = (r.height + 1) / 2;
        s.cover = Noise(size_t(s.cw) * size_t(s.ch), uint32_t(1000 + n));
        return s;
    }

    // The old picture is the display's, the new one BGPic 2 or brush 2 (with its mask or alpha); the layer
    // paths show the brush as layer 1, the covered ones brush 3 over its top-left quarter as layer 2.
    void Build(const imagerow &r, stage &s) {
        OpenDisplay(s.dw, s.dh, s.old);
        if (HasFatalFailure()) return;
        qvidinfo two{2, nullptr}, three{3, nullptr};
        // The BGPic a layer stands in for is what the steps uncover: it holds the same new picture.
        if (r.path == BGPIC || r.path == EMULATED) {
            ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, r.width, r.height, r.width, nullptr,
                               PictureOf(s.fresh, r.width, r.height), nullptr, -1, nullptr, nullptr, nullptr,
                               nullptr),
                      0);
            if (r.path == BGPIC) return;
        }
        if (r.path >= LAYERBRUSH) display->layers = 1;
        bitmapinfo *mask = nullptr, *alpha = nullptr;
        if (r.source == MASKED) mask = AllocMaskBitMap(nullptr, r.width, r.height, 1, nullptr, 0);
        if (r.source == ALPHA) alpha = AllocAlphaBitMap(r.width, r.height, 1, nullptr, 0);
        for (int32_t y = 0; y < r.height; y++)
            for (int32_t x = 0; x < r.width; x++) {
                const size_t i = size_t(y * r.width + x);
                if (mask) {
                    s.opaque[i] = (x + y) % 3 != 0;
                    if (s.opaque[i]) FillMaskRect(mask, x, y, 1, 1, MASKVISIBLE);
                } else if (alpha) {
                    // Only the ends of the scale: the blends in between belong to the blit's tests.
                    s.opaque[i] = (x * 7 + y) % 4 != 0;
                    GetPlane(alpha).pixels[y * GetPlane(alpha).bytesperrow + x] = s.opaque[i] ? 255 : 0;
                }
            }
        ASSERT_EQ(AddBrush(&two, 0, r.width, r.height, r.width, 0, nullptr,
                           PictureOf(s.fresh, r.width, r.height), -1, mask, alpha, nullptr, nullptr),
                  0);
        if (r.path >= SHOW) {
            const bool hidden = r.path == SHOW || r.path == EMULATED;
            ASSERT_EQ(Call("DisplayBrush", {2, s.left, s.top, value::Table({{"hidden", hidden ? 1 : 0}})}),
                      0);
        }
        if (r.path == SHOW || r.path == HIDE) {
            ASSERT_EQ(AddBrush(&three, 0, s.cw, s.ch, s.cw, 0, nullptr, PictureOf(s.cover, s.cw, s.ch), -1,
                               nullptr, nullptr, nullptr, nullptr),
                      0);
            ASSERT_EQ(Call("DisplayBrush", {3, s.left, s.top}), 0);
        }
    }

    int Run(const imagerow &r, const stage &s) {
        value options = value::Table({{"type", r.type}, {"speed", r.speed}, {"parameter", r.parameter}});
        switch (r.path) {
            case BGPIC:
                return Call("DisplayTransitionFX", {2, options});
            case BRUSH:
            case LAYERBRUSH:
                return Call("DisplayBrushFX", {2, s.left, s.top, options});
            case SHOW:
                return Call("ShowLayerFX", {1, options});
            case EMULATED:
                return Call("ShowLayerFX", {1, value::Table({{"type", r.type},
                                                             {"speed", r.speed},
                                                             {"parameter", r.parameter},
                                                             {"bgpicemu", 1},
                                                             {"bgpic", 2}})});
            default:
                return Call("HideLayerFX", {1, options});
        }
    }

    // The display when the effect area holds colour where opaque is set, and the smaller layer on top.
    std::vector<uint32_t> Frame(const imagerow &r, const stage &s, const uint32_t *colour,
                                const uint8_t *opaque) {
        std::vector<uint32_t> want = s.old;
        for (int32_t y = 0; y < r.height; y++)
            for (int32_t x = 0; x < r.width; x++) {
                const size_t i = size_t(y * r.width + x);
                if (opaque[i]) want[size_t((y + s.top) * s.dw + x + s.left)] = colour[i] & 0xFFFFFF;
            }
        if (r.path == SHOW || r.path == HIDE)
            for (int32_t y = 0; y < s.ch; y++)
                for (int32_t x = 0; x < s.cw; x++)
                    want[size_t((y + s.top) * s.dw + x + s.left)] = s.cover[size_t(y * s.cw + x)];
        return want;
    }

    void RunImageRows(const std::vector<imagerow> &rows) {
        const std::string in = dir + "/rows", totals = dir + "/totals", frames = dir + "/frames";
        std::vector<stage> stages;
        {
            std::ofstream out(in);
            for (size_t n = 0; n < rows.size(); n++) {
                const imagerow &r = rows[n];
                stages.push_back(Stage(r, int32_t(n)));
                const stage &s = stages.back();
                const bool hiding = r.path == HIDE || r.path == HIDEALONE;
                out << r.type << " " << r.width << " " << r.height << " " << r.speed << " " << r.parameter
                    << " " << hiding;
                for (int32_t k : r.steps)
                    out << " " << k;
                out << "\n";
                // The opacity is decided while the brush is made; it depends only on the position.
                std::vector<uint8_t> opaque(s.fresh.size(), 1);
                std::vector<uint32_t> under(s.fresh.size());
                for (int32_t y = 0; y < r.height; y++)
                    for (int32_t x = 0; x < r.width; x++) {
                        const size_t i = size_t(y * r.width + x);
                        if (r.source == MASKED) opaque[i] = (x + y) % 3 != 0;
                        if (r.source == ALPHA) opaque[i] = (x * 7 + y) % 4 != 0;
                        under[i] = s.old[size_t((y + s.top) * s.dw + x + s.left)];
                    }
                const std::string base = dir + "/" + std::to_string(n);
                WriteWords(base + ".new", s.fresh);
                WriteWords(base + ".opaque", opaque);
                WriteWords(base + ".old", under);
                if (r.type == 139) {
                    // The dissolve's bytes: rand's sequence from the seed the run starts with.
                    std::srand(RandomSeed(int32_t(n)));
                    std::vector<uint8_t> random(s.fresh.size());
                    for (uint8_t &b : random)
                        b = uint8_t(std::rand() % 255);
                    WriteWords(base + ".random", random);
                }
            }
        }
        ASSERT_EQ(
            std::system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/transitions/imageeffects_oracle.py " + in +
                         " " + dir + " " + totals + " " + frames)
                            .c_str()),
            0);
        std::ifstream totalin(totals), framein(frames, std::ios::binary);
        for (size_t n = 0; n < rows.size(); n++) {
            const imagerow &r = rows[n];
            int32_t total = 0;
            totalin >> total;
            const size_t area = size_t(r.width) * size_t(r.height);
            std::vector<std::vector<uint32_t>> colours;
            std::vector<std::vector<uint8_t>> opaques;
            for (size_t k = 0; k < r.steps.size(); k++) {
                colours.emplace_back(area);
                opaques.emplace_back(area);
                framein.read(reinterpret_cast<char *>(colours.back().data()), std::streamsize(area * 4));
                framein.read(reinterpret_cast<char *>(opaques.back().data()), std::streamsize(area));
            }
            RunImageRow(r, int32_t(n), stages[n], total, colours, opaques);
            if (HasFatalFailure()) return;
        }
    }

    void RunImageRow(const imagerow &r, int32_t n, stage &s, int32_t total,
                     const std::vector<std::vector<uint32_t>> &colours,
                     const std::vector<std::vector<uint8_t>> &opaques) {
        SCOPED_TRACE(RowTrace(r, n));
        Build(r, s);
        if (HasFatalFailure()) return;
        capture cap;
        ReadyCapture(cap, display, r.steps, total);
        Capturing = &cap;
        std::srand(RandomSeed(n));
        const int result = Run(r, s);
        Capturing = nullptr;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(LastType, r.type);
        EXPECT_EQ(cap.total, total);
        EXPECT_EQ(cap.drawn, total);
        // Hiding with nothing over the layer draws in it only for the effects that redraw the whole area.
        const bool inlayer = r.path >= SHOW && (r.path != HIDEALONE || IsWholeImageType(r.type));
        EXPECT_EQ(cap.inlayer, inlayer ? 1 : 0);
        for (size_t k = 0; k < cap.steps.size(); k++) {
            const std::vector<uint32_t> want = Frame(r, s, colours[k].data(), opaques[k].data());
            if (cap.frames[k] == want) continue;
            ADD_FAILURE() << "step " << cap.steps[k] << " differs; see " << dir;
            const std::string base =
                dir + "/row" + std::to_string(n) + "_step" + std::to_string(cap.steps[k]);
            std::vector<uint32_t> diff(want.size());
            for (size_t i = 0; i < want.size() && i < cap.frames[k].size(); i++)
                diff[i] = cap.frames[k][i] == want[i] ? 0 : 0xFFFFFF;
            if (cap.frames[k].size() == want.size())
                WritePng(base + "_actual.png", cap.frames[k], s.dw, s.dh);
            WritePng(base + "_expected.png", want, s.dw, s.dh);
            WritePng(base + "_diff.png", diff, s.dw, s.dh);
        }
        // After the run: the new picture over what lay under it (nothing of it after hiding), also through
        // a redraw of the layers.
        const bool hiding = r.path == HIDE || r.path == HIDEALONE;
        std::vector<uint8_t> none(s.opaque.size(), 0);
        const std::vector<uint32_t> last =
            Frame(r, s, s.fresh.data(), hiding ? none.data() : s.opaque.data());
        EXPECT_EQ(WindowPixels(display), last);
        if (r.path >= LAYERBRUSH) {
            RedrawDisplay(vm, display, 0);
            EXPECT_EQ(WindowPixels(display), last) << "after a redraw";
            FreeAllLayers(vm, display->shownbgpic, 0);
        }
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        qvidinfo one{1, nullptr}, two{2, nullptr}, three{3, nullptr};
        if (r.path != BGPIC) DeleteBrush(vm, &two, 0);
        DeleteBrush(vm, &three, 0);
        DeleteBGPic(vm, &one, 0);
        DeleteBGPic(vm, &two, 0);
    }
};

// Every type on a small odd area at the named speeds, growing and hiding, on every path it can take, with
// opaque, masked and alpha new pictures; the frames after the first steps, a middle one and the last.
TEST_F(ImageEffects, FramesMatchTheirGeometry) {
    const std::pair<imagepath, fxsource> paths[] = {
        {BGPIC, OPAQUE}, {BRUSH, MASKED},      {SHOW, ALPHA},        {HIDE, MASKED},     {BRUSH, ALPHA},
        {SHOW, MASKED},  {LAYERBRUSH, OPAQUE}, {HIDEALONE, OPAQUE},  {HIDE, ALPHA},      {SHOW, OPAQUE},
        {BRUSH, OPAQUE}, {HIDE, OPAQUE},       {LAYERBRUSH, MASKED}, {HIDEALONE, ALPHA},
    };
    std::vector<imagerow> rows;
    int32_t i = 0;
    for (int32_t t : ObjectTypes)
        for (int32_t j = 0; j < 3; j++, i++) {
            const auto [path, source] = paths[size_t(i) % std::size(paths)];
            rows.push_back({t, 33, 17, -1 - i % 3, -1, path, source, {1, 2, 5, -1}});
        }
    for (int32_t t : DisplayTypes)
        for (imagepath path : {BGPIC, EMULATED}) {
            rows.push_back({t, 33, 17, -1 - i % 3, t % 2 ? 0xFF0000 : -1, path, OPAQUE, {1, 2, 9, 20, -1}});
            i++;
        }
    // The shapes also on areas too narrow or low for the hand or the ellipse: the last step covers them.
    for (int32_t t : ShapeTypes) {
        for (int32_t j = 0; j < 4; j++, i++) {
            const auto [path, source] = paths[size_t(i) % std::size(paths)];
            rows.push_back({t, 33, 17, -1 - i % 3, -1, path, source, {1, 2, 5, -1}});
        }
        for (auto [w, h] : {std::pair{10, 10}, {2, 50}, {7, 1}, {50, 2}}) {
            const auto [path, source] = paths[size_t(i++) % std::size(paths)];
            rows.push_back({t, w, h, -1, -1, path, source, {1, 3, -1}});
        }
    }
    for (int32_t t : RollTypes)
        for (int32_t j = 0; j < 4; j++, i++) {
            const auto [path, source] = paths[size_t(i) % std::size(paths)];
            rows.push_back({t, 33, 17, -1 - i % 3, -1, path, source, {1, 2, 5, -1}});
        }
    // Curls longer than the least 20 lines: a wallpaper of 24 rows, a roll of 21 columns.
    rows.push_back({86, 9, 48, -1, -1, SHOW, MASKED, {1, 12, 20, -1}});
    rows.push_back({85, 260, 3, -2, -1, BRUSH, OPAQUE, {1, 20, 40, -1}});
    rows.push_back({86, 9, 48, -3, -1, HIDE, ALPHA, {1, 24, 40, -1}});
    // The pixel zooms' turning points: blocks of 24 at the first frame, the plain picture at 24 (48), the
    // old picture in blocks of 24 at 23 and the new one in blocks of 25 at 24.
    rows.push_back({132, 33, 17, -1, -1, SHOW, MASKED, {1, 23, 24, 25}});
    rows.push_back({132, 33, 17, -1, -1, HIDE, ALPHA, {1, 24, 25}});
    rows.push_back({133, 33, 17, -1, -1, BGPIC, OPAQUE, {1, 23, 24, 47, 48, 49}});
    RunImageRows(rows);
}

// Crossfade, fade and blend on the display against the mix or tint of their level, with a given colour, at
// speeds that end each half exactly and not; on layers, growing and hiding, their ends; the ends of water
// and strudel at every kind of speed, the ones they do not name included.
TEST_F(ImageEffects, FadesAndWarpsEndWithTheirPicture) {
    std::vector<imagerow> rows;
    for (int32_t t : FadeTypes)
        for (int32_t speed : {10, -1, 37, 300}) {
            rows.push_back({t, 33, 17, speed, 0x3366CC, BGPIC, OPAQUE, {1, 5, 26, 27, -1}});
            rows.push_back(
                {t, 33, 17, speed, 0xFFEE00, BRUSH, speed == 37 ? ALPHA : MASKED, {1, 2, 25, 26, -1}});
            for (imagepath path : {SHOW, HIDE, HIDEALONE, LAYERBRUSH})
                rows.push_back({t, 33, 17, speed, 0x102030, path, speed == 10 ? MASKED : ALPHA, {-1}});
        }
    for (int32_t t : WarpTypes)
        for (int32_t speed : {-1, -2, 2, 0, -4, 1000})
            for (auto [path, source] : {std::pair{BGPIC, OPAQUE},
                                        {BRUSH, MASKED},
                                        {SHOW, ALPHA},
                                        {HIDE, MASKED},
                                        {HIDEALONE, ALPHA},
                                        {LAYERBRUSH, OPAQUE}})
                rows.push_back({t, speed == 1000 ? 7 : 33, 17, speed, -1, path, source, {-1}});
    rows.push_back({116, 1, 1, 1, 0xFF, BGPIC, OPAQUE, {1, 255, 256, -1}});
    rows.push_back({117, 7, 1, 10000, 0xFF, SHOW, OPAQUE, {-1}});
    RunImageRows(rows);
}

// Water and strudel frames on the display are the warp kernels' frames of the new picture over the old
// one at the frame the step reaches.
TEST_F(ImageEffects, WarpFramesAreTheKernelsFrames) {
    constexpr int32_t W = 33, H = 17;
    const std::vector<uint32_t> old = Noise(W * H, 41), fresh = Noise(W * H, 42);
    std::vector<int32_t> distances(W * H);
    std::vector<double> sine(kWarpTableSize), cosine(kWarpTableSize);
    struct row {
        int32_t type;
        std::vector<int32_t> steps;
        int32_t frameperstep;
    } rows[] = {{135, {1, 25, 49}, 1}, {137, {3, 26}, 1}, {138, {1, 45, 89}, 8}};
    for (const row &r : rows) {
        OpenDisplay(W, H, old);
        qvidinfo two{2, nullptr};
        ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, W, H, W, nullptr, PictureOf(fresh, W, H), nullptr, -1,
                           nullptr, nullptr, nullptr, nullptr),
                  0);
        capture cap;
        cap.display = display;
        cap.steps = r.steps;
        cap.frames.resize(r.steps.size());
        Capturing = &cap;
        ASSERT_EQ(Call("DisplayTransitionFX", {2, value::Table({{"type", r.type}, {"speed", -1}})}), 0);
        Capturing = nullptr;
        for (size_t k = 0; k < r.steps.size(); k++) {
            std::vector<uint32_t> want(W * H);
            const int32_t frame = r.steps[k] * r.frameperstep;
            if (r.type == 138) {
                swirljobinfo job{};
                job.source = fresh.data(), job.second = old.data(), job.target = want.data();
                job.sourcestride = job.secondstride = job.targetstride = W;
                job.sine = sine.data(), job.cosine = cosine.data();
                job.format = 10, job.width = W, job.height = H;
                InitSwirlTables(&job);
                SwirlPixels32(&job, frame);
            } else {
                ripplejobinfo job{};
                job.source = fresh.data(), job.second = old.data(), job.target = want.data();
                job.sourcestride = job.secondstride = job.targetstride = W;
                job.distances = distances.data(), job.sine = sine.data();
                job.wavelength = r.type == 135 ? 64.0 : 8.0;
                job.amplitudefactor = 0.05, job.frames = 25;
                job.width = W, job.height = H, job.format = 10;
                job.centrex = W / 2, job.centrey = H / 2, job.maxradius = W / 2;
                InitRippleTables(&job);
                RipplePixels32(&job, frame);
            }
            for (uint32_t &p : want)
                p &= 0xFFFFFF;
            EXPECT_EQ(cap.frames[k], want) << r.type << " step " << r.steps[k];
            EXPECT_NE(want, fresh);
        }
        EXPECT_EQ(WindowPixels(display), fresh) << r.type;
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        qvidinfo one{1, nullptr};
        DeleteBGPic(vm, &one, 0);
        DeleteBGPic(vm, &two, 0);
    }
}

// The sweep: degenerate areas at the named speeds, 1 and 10000, and the small area at 1 and 10000; every
// run ends with the announced steps and the whole new picture.
TEST_F(ImageEffects, ThinAreasAndExtremeSpeeds) {
    std::vector<imagerow> rows;
    int32_t i = 0;
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {33, 17}})
        for (int32_t speed : {-1, -2, -3, 1, 10000}) {
            if (w == 33 && speed < 0) continue;  // the frames' rows run these
            for (int32_t t : ObjectTypes) {
                const imagepath path = std::array{BGPIC, SHOW, HIDEALONE, BRUSH}[size_t(i++ % 4)];
                rows.push_back({t, w, h, speed, -1, path, path == SHOW ? MASKED : OPAQUE, {1, -1}});
            }
            for (int32_t t : DisplayTypes)
                rows.push_back({t, w, h, speed, 0x0000FF, i++ % 2 ? BGPIC : EMULATED, OPAQUE, {1, -1}});
            for (const std::vector<int32_t> *types : {&ShapeTypes, &RollTypes})
                for (int32_t t : *types) {
                    const imagepath path = std::array{BGPIC, SHOW, HIDE, BRUSH}[size_t(i++ % 4)];
                    rows.push_back({t, w, h, speed, -1, path, path == SHOW ? ALPHA : OPAQUE, {1, -1}});
                }
        }
    RunImageRows(rows);
}

// The flows at the named speeds and 1 on a small odd area and the degenerate ones, on every path, growing
// and hiding (hiding runs reversed in the layer); the first steps, a middle one and the last.
TEST_F(ImageEffects, FlowsMatchTheirBandsAndSmears) {
    const std::pair<imagepath, fxsource> paths[] = {
        {BGPIC, OPAQUE}, {BRUSH, MASKED}, {SHOW, ALPHA},       {HIDE, MASKED},
        {BRUSH, ALPHA},  {SHOW, MASKED},  {HIDEALONE, OPAQUE}, {LAYERBRUSH, OPAQUE},
    };
    std::vector<imagerow> rows;
    size_t i = 0;
    for (int32_t t = 70; t <= 73; t++) {
        for (int32_t speed : {-1, -2, -3, 1}) {
            const auto [path, source] = paths[i++ % std::size(paths)];
            rows.push_back({t, 33, 17, speed, -1, path, source, {1, 2, 3, -1}});
        }
        for (auto [w, h] : {std::pair{1, 1}, {7, 1}, {1, 7}})
            for (int32_t speed : {-1, 10000}) {
                const auto [path, source] = paths[i++ % std::size(paths)];
                rows.push_back({t, w, h, speed, -1, path, source, {1, -1}});
            }
    }
    rows.push_back({70, 640, 480, -2, -1, SHOW, ALPHA, {2, -1}});
    rows.push_back({73, 640, 480, -2, -1, BGPIC, OPAQUE, {5, -1}});
    RunImageRows(rows);
}

// Whole displays at the fast speed: a zoom hiding an alpha layer, a strange push and a crush.
TEST_F(ImageEffects, WholeDisplayRuns) {
    std::vector<imagerow> rows;
    for (int32_t t : {61, 99, 121})
        rows.push_back({t, 640, 480, -2, -1, t < 100 ? HIDE : BGPIC, t < 100 ? ALPHA : OPAQUE, {3, -1}});
    // The sun's counting run, the star's largest sizes and the wallpaper's curl on a large area (the clock
    // wipe's 150 steps there cost 2 s: its count on 640 x 480 is checked alone).
    rows.push_back({114, 640, 480, -2, -1, BGPIC, OPAQUE, {3, -1}});
    rows.push_back({98, 640, 480, -2, -1, HIDE, ALPHA, {3, -1}});
    rows.push_back({86, 640, 480, -2, -1, BRUSH, OPAQUE, {3, -1}});
    RunImageRows(rows);
}

// Push, slide, card, gates and turn-downs against their position tables: every type at each named speed and
// a positive one on an odd area, a 1 x 1 one at a normal speed and one past its size, and whole 640 x 480
// displays. The slides fill with black (-1) or a colour.
std::vector<imagerow> MovingRows(imagepath path) {
    std::vector<imagerow> rows;
    for (int32_t t : MovingTypes) {
        const int32_t fill = t % 2 ? 0x00FF00 : -1;
        for (int32_t speed : {-1, -2, -3, 7})
            rows.push_back({t, 101, 77, speed, fill, path, OPAQUE, {1, 2, 5, 13, 19, 38, 39, 40, 101, -1}});
        for (int32_t speed : {-1, 200})
            rows.push_back({t, 1, 1, speed, fill, path, OPAQUE, {1, -1}});
    }
    // Whole displays: PUSHLEFT at the normal speed, HOPENGATE and TURNDOWNTOP at the fast one; a push of 100
    // pixels a step on 640 pixels; a turn-down of 200 on 100 rows ends in its first step.
    rows.push_back({78, 640, 480, -1, -1, path, OPAQUE, {1, 20, 39, 40}});
    rows.push_back({74, 640, 480, -2, -1, path, OPAQUE, {1, 14, 15}});
    rows.push_back({128, 640, 480, -2, -1, path, OPAQUE, {1, 15, 16, 30}});
    rows.push_back({78, 640, 48, 100, -1, path, OPAQUE, {1, 6, 7}});
    rows.push_back({128, 100, 100, 200, -1, path, OPAQUE, {1}});
    rows.push_back({129, 100, 100, 200, -1, path, OPAQUE, {1}});
    return rows;
}

TEST_F(ImageEffects, MovingPicturesFollowTheirTables) {
    RunImageRows(MovingRows(BGPIC));
}

// The same rows run by a layer standing in for the BGPic: the steps uncover the BGPic, which holds the new
// picture.
TEST_F(ImageEffects, EmulatedMovingPicturesFollowTheirTables) {
    RunImageRows(MovingRows(EMULATED));
}

}  // namespace
}  // namespace qv::fxtest::imagefx
