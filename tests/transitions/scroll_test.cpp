// The scroll effects: the frames of the move they run against numpy's (tests/transitions/scroll_oracle.py),
// on every path and for every type, growing and hiding; the refused speeds, the allocation failures and
// where a scrolled layer is left.
#include <array>
#include <set>

#include "graphics/layerrecords.h"
#include "kernel/os/memory.h"
#include "scene/layerstack.h"
#include "tests/transitions/fxfixture.h"
#include "transitions/imageeffects.h"

namespace qv::fxtest::scrollfx {
namespace {

// A BGPic transition; a brush without layers; a brush on a display with layers (the engine inserts it as
// a layer); a hidden layer shown, a shown layer hidden; a layer standing in for a BGPic.
enum scrollpath { BGPIC, BRUSH, LAYERBRUSH, SHOW, HIDE, REMOVE, EMULATED, LAYEREDBGPIC };

struct scrollrow {
    int32_t type, width, height, speed, parameter;
    scrollpath path;
    fxsource source;
    std::vector<int32_t> steps;  // -1: the last
};

// The scroll counts no steps of its own: the runs are counted here, step by step.
struct scrollcapture {
    std::vector<int32_t> steps;
    std::vector<std::vector<uint32_t>> frames;
    int32_t drawn = 0, total = -1, current = -1;
    displayarrayinfo *display = nullptr;
};
scrollcapture *ScrollCapturing = nullptr;

void CountScrollStep(const effectinfo *e) {
    AfterStep(e);
    scrollcapture *c = ScrollCapturing;
    if (!c) return;
    c->drawn++;
    c->total = e->totalsteps, c->current = e->currentstep;
    for (size_t i = 0; i < c->steps.size(); i++)
        if (c->steps[i] == c->drawn) c->frames[i] = WindowPixels(c->display);
}

class Scrolls : public Transitions {
  protected:
    void SetUp() override {
        Transitions::SetUp();
        hooks.afterstep = CountScrollStep;
    }
    void TearDown() override {
        ScrollCapturing = nullptr;
        Transitions::TearDown();
    }

    struct stage {
        int32_t left, top, dw, dh;
        std::vector<uint32_t> old, fresh;
        std::vector<uint8_t> opaque;
    };

    // The effect area at (3, 2) of a display 6 wider and 4 higher (a BGPic run: the whole display).
    static stage Stage(const scrollrow &r, int32_t n) {
        stage s{};
        const bool bgpic = r.path == BGPIC || r.path == LAYEREDBGPIC;
        s.left = bgpic ? 0 : 3, s.top = bgpic ? 0 : 2;
        s.dw = r.width + 2 * s.left, s.dh = r.height + 2 * s.top;
        s.old = Noise(size_t(s.dw) * size_t(s.dh), uint32_t(2 * n + 1));
        s.fresh = Noise(size_t(r.width) * size_t(r.height), uint32_t(2 * n + 2));
        s.opaque.resize(s.fresh.size());
        for (int32_t y = 0; y < r.height; y++)
            for (int32_t x = 0; x < r.width; x++)
                s.opaque[size_t(y * r.width + x)] = IsSourceOpaque(r.source, x, y);
        return s;
    }

    void Build(const scrollrow &r, const stage &s) {
        OpenDisplay(s.dw, s.dh, s.old);
        if (HasFatalFailure()) return;
        qvidinfo two{2, nullptr};
        bitmapinfo *picture = PictureOf(s.fresh, r.width, r.height);
        if (r.path == BGPIC || r.path == LAYEREDBGPIC) {
            display->layers = r.path == LAYEREDBGPIC;
            ASSERT_EQ(AddBGPic(&two, BGPICKIND_RASTER, r.width, r.height, r.width, nullptr, picture, nullptr,
                               -1, nullptr, nullptr, nullptr, nullptr),
                      0);
            return;
        }
        if (r.path >= LAYERBRUSH) display->layers = 1;
        bitmapinfo *mask, *alpha;
        MakeSourcePlanes(r.source, r.width, r.height, &mask, &alpha);
        ASSERT_EQ(AddBrush(&two, 0, r.width, r.height, r.width, 0, nullptr, picture, -1, mask, alpha, nullptr,
                           nullptr),
                  0);
        if (r.path >= SHOW) {
            const int32_t hidden = r.path != HIDE && r.path != REMOVE;
            ASSERT_EQ(Call("DisplayBrush", {2, s.left, s.top, value::Table({{"hidden", hidden}})}), 0);
        }
    }

    int Run(const scrollrow &r, const stage &s) {
        const value options =
            value::Table({{"type", r.type}, {"speed", r.speed}, {"parameter", r.parameter}});
        switch (r.path) {
            case BGPIC:
            case LAYEREDBGPIC:
                return Call("DisplayTransitionFX", {2, options});
            case BRUSH:
            case LAYERBRUSH:
                return Call("DisplayBrushFX", {2, s.left, s.top, options});
            case EMULATED:
                return Call("ShowLayerFX", {1, value::Table({{"type", r.type},
                                                             {"speed", r.speed},
                                                             {"parameter", r.parameter},
                                                             {"bgpicemu", 1},
                                                             {"bgpic", 1}})});
            case SHOW:
                return Call("ShowLayerFX", {1, options});
            case REMOVE:
                return Call("RemoveLayerFX", {1, options});
            default:
                return Call("HideLayerFX", {1, options});
        }
    }

    void RunScrollRows(const std::vector<scrollrow> &rows) {
        const std::string in = dir + "/rows", totals = dir + "/totals", frames = dir + "/frames";
        std::vector<stage> stages;
        {
            std::ofstream out(in);
            for (size_t n = 0; n < rows.size(); n++) {
                const scrollrow &r = rows[n];
                stages.push_back(Stage(r, int32_t(n)));
                const stage &s = stages.back();
                out << r.type << " " << r.width << " " << r.height << " " << s.dw << " " << s.dh << " "
                    << s.left << " " << s.top << " " << r.speed << " "
                    << (r.path == HIDE || r.path == REMOVE);
                for (int32_t k : r.steps)
                    out << " " << k;
                out << "\n";
                const std::string base = dir + "/" + std::to_string(n);
                WriteWords(base + ".old", s.old);
                WriteWords(base + ".new", s.fresh);
                WriteWords(base + ".opaque", s.opaque);
            }
        }
        ASSERT_EQ(std::system(("/usr/bin/python3 " QV_SOURCE_DIR "/tests/transitions/scroll_oracle.py " + in +
                               " " + dir + " " + totals + " " + frames)
                                  .c_str()),
                  0);
        std::ifstream totalin(totals), framein(frames, std::ios::binary);
        for (size_t n = 0; n < rows.size(); n++) {
            const stage &s = stages[n];
            int32_t total = 0;
            totalin >> total;
            std::vector<std::vector<uint32_t>> want(rows[n].steps.size());
            for (std::vector<uint32_t> &f : want) {
                f.resize(size_t(s.dw) * size_t(s.dh));
                framein.read(reinterpret_cast<char *>(f.data()), std::streamsize(f.size() * 4));
            }
            RunScrollRow(rows[n], int32_t(n), s, total, want);
            if (HasFatalFailure()) return;
        }
    }

    void RunScrollRow(const scrollrow &r, int32_t n, const stage &s, int32_t total,
                      const std::vector<std::vector<uint32_t>> &want) {
        SCOPED_TRACE(RowTrace(r, n));
        Build(r, s);
        if (HasFatalFailure()) return;
        scrollcapture cap;
        ReadyCapture(cap, display, r.steps, total);
        ScrollCapturing = &cap;
        const int result = Run(r, s);
        ScrollCapturing = nullptr;
        ASSERT_EQ(result, 0);
        EXPECT_EQ(LastType, r.type);
        EXPECT_EQ(cap.drawn, total);
        EXPECT_EQ(cap.total, 0);
        EXPECT_EQ(cap.current, 0);
        for (size_t k = 0; k < cap.steps.size(); k++)
            if (cap.frames[k] != want[k]) {
                ADD_FAILURE() << "step " << cap.steps[k] << " differs; see " << dir;
                WriteFrameDiff(dir + "/row" + std::to_string(n) + "_step" + std::to_string(cap.steps[k]),
                               cap.frames[k], want[k], s.dw, s.dh);
            }
        // The last frame stays, also through a redraw of the layers; a layer is at its own place again.
        const std::vector<uint32_t> last = cap.frames.back();
        EXPECT_EQ(WindowPixels(display), last);
        if (r.path == REMOVE) {
            EXPECT_EQ(CountLayers(display->shownbgpic), 0);
        }
        if (r.path >= LAYERBRUSH && r.path != LAYEREDBGPIC && r.path != REMOVE) {
            qvLayer *layer = GetLayerByIndex(display->shownbgpic, 1);
            ASSERT_NE(layer, nullptr);
            EXPECT_EQ(layer->current->x, s.left);
            EXPECT_EQ(layer->current->y, s.top);
            EXPECT_EQ(layer->hidden, r.path == HIDE ? 1 : 0);
            EXPECT_EQ(layer->emuscroll, r.path == EMULATED ? 1 : 0);
            RedrawDisplay(vm, display, 0);
            EXPECT_EQ(WindowPixels(display), last) << "after a redraw";
            FreeAllLayers(vm, display->shownbgpic, 0);
        }
        CloseTestDisplay();
    }
};

// Every type at the named speeds (and the straight move a parameter of -1 and 0 name) on every path, with
// opaque, masked and alpha pictures: the frames after the first steps, a middle one and the last.
TEST_F(Scrolls, FramesFollowTheStraightMove) {
    const std::pair<scrollpath, fxsource> paths[] = {
        {BGPIC, OPAQUE}, {BRUSH, MASKED},    {SHOW, ALPHA},  {HIDE, MASKED},
        {BRUSH, ALPHA},  {EMULATED, OPAQUE}, {HIDE, OPAQUE}, {LAYERBRUSH, MASKED},
        {SHOW, OPAQUE},  {BRUSH, OPAQUE},    {HIDE, ALPHA},  {LAYERBRUSH, OPAQUE},
    };
    std::vector<scrollrow> rows;
    int32_t i = 0;
    for (int32_t t = 47; t <= 54; t++)
        for (int32_t j = 0; j < 3; j++, i++) {
            const auto [path, source] = paths[size_t(i) % std::size(paths)];
            rows.push_back({t, 33, 17, -1 - i % 3, i % 2 ? 0 : -1, path, source, {1, 2, 4, -1}});
        }
    // Hiding over the bottom-right corner at a given speed.
    rows.push_back({52, 33, 17, 7, -1, HIDE, MASKED, {1, 3, 5, 6}});
    // A removed layer goes once it is out; a BGPic run on a display with layers draws into the display's
    // own picture.
    rows.push_back({50, 33, 17, -2, -1, REMOVE, ALPHA, {1, -1}});
    rows.push_back({53, 33, 17, -1, -1, LAYEREDBGPIC, OPAQUE, {1, 3, -1}});
    RunScrollRows(rows);
}

// The sweep: thin and small areas at the named speeds, 1 and a step beyond the display, hiding or not,
// and whole displays; each run ends at its place with the steps of the straight move.
TEST_F(Scrolls, ThinAreasAndExtremeSpeedsEnd) {
    std::vector<scrollrow> rows;
    int32_t i = 0;
    for (auto [w, h] : {std::pair{1, 1}, {2, 50}, {50, 2}, {21, 11}})
        for (int32_t speed : {-1, -2, -3, 1, 100000})
            for (int32_t t : {47, 50, 51, 53}) {
                const auto [path, source] =
                    std::array<std::pair<scrollpath, fxsource>, 5>{{{BGPIC, OPAQUE},
                                                                    {SHOW, MASKED},
                                                                    {HIDE, ALPHA},
                                                                    {BRUSH, ALPHA},
                                                                    {LAYERBRUSH, OPAQUE}}}[size_t(i++ % 5)];
                rows.push_back({t + (i % 2), w, h, speed, -1, path, source, {1, -1}});
            }
    rows.push_back({49, 640, 480, -2, -1, BGPIC, OPAQUE, {1, -1}});
    rows.push_back({54, 640, 480, -1, -1, HIDE, ALPHA, {2, -1}});
    RunScrollRows(rows);
}

// Every motion effect of the move ends with the picture, or the layer, at its place: bounces and damped
// stops come back from beyond it, waves and arcs swing across the display on their way.
TEST_F(Scrolls, EveryMotionEffectEndsInPlace) {
    const std::vector<uint32_t> old = Noise(40 * 30, 7), fresh = Noise(9 * 5, 8);
    std::vector<uint32_t> placed = old;
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 9; x++)
            placed[size_t((y + 11) * 40 + x + 13)] = fresh[size_t(y * 9 + x)];
    for (int32_t fx = 1; fx <= 7; fx++)
        for (int32_t type : {47, 48, 50, 51}) {
            SCOPED_TRACE("effect " + std::to_string(fx) + " type " + std::to_string(type));
            OpenDisplay(40, 30, old);
            display->layers = fx % 2;
            ASSERT_EQ(AddPictureBrush(2, 9, 5, fresh), 0);
            ASSERT_EQ(Call("DisplayBrushFX", {2, 13, 11, value::Table({{"type", type}, {"parameter", fx}})}),
                      0);
            EXPECT_EQ(LastType, type);
            EXPECT_EQ(WindowPixels(display), placed);
            if (display->layers) {
                RedrawDisplay(vm, display, 0);
                EXPECT_EQ(WindowPixels(display), placed) << "after a redraw";
                FreeAllLayers(vm, display->shownbgpic, 0);
            }
            CloseTestDisplay();
        }
}

// A speed the move refuses fails before the first step; nothing is left behind.
TEST_F(Scrolls, RefusedSpeedsFailBeforeTheFirstStep) {
    OpenDisplay(20, 10, Noise(200, 5));
    ASSERT_EQ(AddPictureBrush(2, 4, 4, Noise(16, 6)), 0);
    const std::vector<uint32_t> before = WindowPixels(display);
    for (int32_t speed : {0, -4, -5}) {
        scrollcapture cap;
        cap.display = display;
        ScrollCapturing = &cap;
        EXPECT_EQ(Call("DisplayBrushFX", {2, 3, 2, value::Table({{"type", 47}, {"speed", speed}})}),
                  ERR_WRONGUSAGE)
            << speed;
        ScrollCapturing = nullptr;
        EXPECT_EQ(cap.drawn, 0);
    }
    EXPECT_EQ(WindowPixels(display), before);
}

// A layer with a border starts with its border beyond the edge too: it starts its width with the border
// (10) left of the edge, so that the border's right edge (3 right of the picture) shows from the 4th step.
TEST_F(Scrolls, ALayerStartsWithItsBorderOutside) {
    const std::vector<uint32_t> old = Noise(30 * 12, 5);
    OpenDisplay(30, 12, old);
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(2, 4, 4, Noise(16, 6)), 0);
    ASSERT_EQ(
        Call("DisplayBrush", {2, 6, 3, value::Table({{"hidden", 1}, {"border", 1}, {"bordersize", 3}})}), 0);
    scrollcapture cap;
    cap.display = display;
    cap.steps = {3, 4};
    cap.frames.resize(2);
    ScrollCapturing = &cap;
    ASSERT_EQ(Call("ShowLayerFX", {1, value::Table({{"type", 47}, {"speed", 1}})}), 0);
    ScrollCapturing = nullptr;
    EXPECT_EQ(cap.frames[0], old);
    EXPECT_NE(cap.frames[1], old);
    // From 10 (4 + 2 x 3) left of the edge to 6.
    EXPECT_EQ(cap.drawn, 16);
    FreeAllLayers(vm, display->shownbgpic, 0);
}

// A scroll that ends early puts its layer back where it stood and draws it there.
TEST_F(Scrolls, AnInterruptedScrollPutsItsLayerBack) {
    OpenDisplay(20, 10, Noise(200, 5));
    display->layers = 1;
    ASSERT_EQ(AddPictureBrush(2, 4, 4, Noise(16, 6)), 0);
    ASSERT_EQ(Call("DisplayBrush", {2, 3, 2}), 0);
    const std::vector<uint32_t> shown = WindowPixels(display);
    effectinfo e{};
    e.context = vm, e.kind = FXKIND_HIDELAYER, e.reverse = 1, e.type = 48;
    e.layer = GetLayerByIndex(display->shownbgpic, 1);
    ASSERT_NE(e.layer, nullptr);
    e.x = e.savedlayerx = 3, e.y = e.savedlayery = 2, e.width = e.height = 4, e.speed = 1, e.parameter = -1;
    ASSERT_EQ(ScrollEffectStep(&e, nullptr), 0);
    e.phase = EFFECTPHASE_STEP;
    int32_t done = 0;
    for (int32_t i = 0; i < 3; i++)
        ASSERT_EQ(ScrollEffectStep(&e, &done), 0);
    EXPECT_EQ(e.layer->current->x, 6);
    EXPECT_NE(WindowPixels(display), shown);
    FreeScrollEffect(&e, 0);
    FreeMemory(e.routinestate);
    EXPECT_EQ(e.layer->current->x, 3);
    EXPECT_EQ(WindowPixels(display), shown);
}

// Each allocation of the initialisation failing in turn: its error, and nothing left once the free
// routine ran (the sanitizer's leak check).
TEST_F(Scrolls, InitFailuresReturnTheirErrors) {
    OpenDisplay(20, 10, Noise(200, 5));
    bitmapinfo *picture = PictureOf(Noise(16, 6), 4, 4);
    std::set<int32_t> seen;
    for (long n = 0;; n++) {
        effectinfo e{};
        e.context = vm, e.kind = FXKIND_BRUSH, e.type = 52, e.x = 3, e.y = 2, e.width = e.height = 4;
        e.speed = -1, e.parameter = -1, e.newpicture = picture;
        e.outputwidth = 20, e.outputheight = 10;
        FailAllocationAfter(n);
        const int32_t error = ScrollEffectStep(&e, nullptr);
        const bool fired = FailAllocationAfter(-1) < 0;
        if (e.routinestate) {
            FreeScrollEffect(&e, 0);
            FreeMemory(e.routinestate);
        }
        if (!fired) {
            EXPECT_EQ(error, 0);
            EXPECT_EQ(e.parameter, 0);
            break;
        }
        seen.insert(error);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{ERR_MEM, ERR_BITMAP}));
    FreePixelBitMap(picture);
}

}  // namespace
}  // namespace qv::fxtest::scrollfx
