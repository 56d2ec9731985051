// The image effects' step routines called alone: their step sizes and counts, seeks against replayed
// steps, quiet steps, the piece blit, and failures of their allocations.
#include <array>
#include <cstring>
#include <set>

#include "graphics/kernels/rows.h"
#include "graphics/layerrecords.h"
#include "graphics/safeblit.h"
#include "kernel/os/memory.h"
#include "tests/transitions/fxfixture.h"
#include "tests/transitions/imagetypes.h"
#include "transitions/effectpiece.h"
#include "transitions/effecttypes.h"
#include "transitions/imageeffects.h"
#include "transitions/layertargets.h"
#include "transitions/steps.h"

namespace qv::fxtest {
namespace {

// Transparent, opaque and half-way in turn.
uint8_t AlphaAt(int32_t x, int32_t y) {
    return std::array<uint8_t, 3>{0, 255, 128}[size_t(x + y) % 3];
}

// An effect of one type on a w x h area: new and old noise pictures, the new one with a mask or alpha.
struct bareeffect {
    effectinfo e{};
    qvLayer layer{};
    layeriteminfo item{};
    bareeffect(vmstateinfo *vm, int32_t type, int32_t w, int32_t h, fxsource source, int32_t reverse) {
        e.context = vm;
        e.type = type;
        e.kind = reverse ? FXKIND_HIDELAYER : FXKIND_LAYER;
        e.reverse = reverse;
        e.width = w, e.height = h;
        e.outputwidth = w + 6, e.outputheight = h + 4;
        e.x = 3, e.y = 2;
        e.speed = -1;
        e.parameter = 0x00FF00;
        e.blitflags = SAFEBLT_DISPLAYFIRST;
        e.newpicture = PictureOf(Noise(size_t(w * h), uint32_t(type)), w, h);
        e.oldpicture = PictureOf(Noise(size_t(w * h), uint32_t(type + 500)), w, h);
        if (source == MASKED) {
            e.sourcemask = AllocMaskBitMap(nullptr, w, h, 1, nullptr, 0);
            for (int32_t y = 0; y < h; y++)
                for (int32_t x = 0; x < w; x++)
                    if ((x + 2 * y) % 5) FillMaskRect(e.sourcemask, x, y, 1, 1, MASKVISIBLE);
        }
        if (source == ALPHA) {
            e.sourcealpha = AllocAlphaBitMap(w, h, 1, nullptr, 0);
            planeinfo p = GetPlane(e.sourcealpha);
            for (int32_t y = 0; y < h; y++)
                for (int32_t x = 0; x < w; x++)
                    p.pixels[y * p.bytesperrow + x] = AlphaAt(x, y);
        }
    }
    // Draws into a layer item of its own, as an in-layer effect does.
    int32_t InLayer() {
        layer.current = &item;
        item.drawnx = e.x, item.drawny = e.y, item.drawnwidth = e.width, item.drawnheight = e.height;
        e.layer = &layer;
        e.inlayer = 1;
        return PrepareInLayerEffect(&e);
    }
    // What the item shows: per pixel its mask bit, alpha and, where opaque, colour. (Strange push draws a
    // half-transparent piece through its alpha onto what the item held: those colours depend on the past.)
    std::vector<uint32_t> Item() const {
        std::vector<uint32_t> words;
        const planeinfo m = GetPlane(item.effectmask), a = GetPlane(item.effectalpha);
        for (int32_t y = 0; y < e.height; y++)
            for (int32_t x = 0; x < e.width; x++) {
                const uint32_t bit = m.pixels ? kernelrows::MaskBit(m.pixels + y * m.bytesperrow, x) : 1;
                const uint32_t alpha = a.pixels ? a.pixels[y * a.bytesperrow + x] : 255;
                const uint32_t colour =
                    bit && alpha == 255 ? ReadBitMapPixel(item.effectbitmap, x, y, 0) & 0xFFFFFF : 0;
                words.push_back(colour | bit << 24 | alpha << 25);
            }
        return words;
    }
    int32_t Step(int32_t phase) {
        e.phase = phase;
        int32_t done = 0;
        const int32_t error = e.steproutine(&e, phase ? &done : nullptr);
        return error ? error : done;
    }
    ~bareeffect() {
        if (e.routinestate && e.freeroutine) e.freeroutine(&e, 0);
        FreeMemory(e.routinestate);
        FreeLayerItemImages(&layer);
        FreePixelBitMap(e.newpicture);
        FreePixelBitMap(e.oldpicture);
        FreeMaskBitMap(e.sourcemask);
        FreeAlphaBitMap(e.sourcealpha);
    }
};

int32_t Init(bareeffect &b) {
    EXPECT_EQ(FindEffectRoutine(b.e.type, &b.e.steproutine, &b.e.freeroutine), 0);
    return b.Step(EFFECTPHASE_INIT);
}

// The step units and counts: the figures the effects are known by.
TEST_F(Transitions, ImageEffectStepSizesAndCounts) {
    struct row {
        int32_t type, w, h, speed, reverse, step, total;
    } rows[] = {
        {61, 300, 100, -1, 0, 10, 30}, {61, 300, 100, -1, 1, 10, 30},  {56, 300, 100, -2, 0, 30, 10},
        {61, 20, 10, 500, 0, 500, 1},  {57, 20, 10, 500, 1, 500, 1},   {118, 100, 100, -1, 0, 1, 200},
        {119, 100, 40, -3, 0, 1, 200}, {99, 640, 8, -1, 0, 10, 64},    {99, 640, 8, -2, 1, 22, 30},
        {100, 8, 7, -1, 0, 2, 4},      {126, 200, 100, -1, 0, 3, 134}, {124, 5, 1, -1, 0, 1, 2},
        {120, 120, 9, -1, 0, 2, 60},   {123, 9, 120, -2, 0, 4, 30},    {69, 1, 1, 10000, 1, 10000, 1},
        {139, 9, 7, -1, 0, 4, 64},     {139, 9, 7, 300, 1, 8, 32},     {132, 9, 7, -1, 0, -1, 25},
        {133, 9, 7, -2, 0, -2, 49},    {116, 9, 7, 10, 0, 10, 52},     {117, 9, 7, 300, 1, 255, 3},
        {116, 9, 7, -1, 0, 10, 52},    {135, 9, 7, -1, 0, 25, 50},     {134, 9, 7, 2, 0, 5, 10},
        {136, 9, 7, 0, 1, 5, 10},      {137, 9, 7, -4, 0, 5, 10},      {137, 9, 7, 500, 0, 100, 200},
        {138, 9, 7, -1, 0, 8, 90},     {138, 9, 7, 0, 0, 2, 360},      {138, 9, 7, -4, 1, 2, 360},
        {138, 9, 7, -2, 0, 16, 45},    {115, 9, 7, -1, 0, 10, 26},     {115, 9, 7, 200, 1, 120, 3},
        {115, 9, 7, 0, 0, 10, 26},     {97, 100, 100, -1, 0, 10, 40}, {97, 640, 480, -1, 0, 10, 224},
        {97, 100, 100, 50, 0, 30, 14}, {97, 9, 7, 0, 0, 1, 30},      {97, 10, 10, -3, 1, 5, 8},
        {114, 400, 200, -1, 0, 33, 17}, {114, 9, 7, 500, 0, 100, 1},  {98, 300, 300, -1, 0, 25, 48},
        {98, 100, 300, -1, 0, 25, 48},  {98, 9, 7, -2, 0, 1, 26},     {98, 1, 1, 0, 1, 1, 1},
        {85, 120, 9, -1, 0, 2, 60},     {86, 9, 400, -1, 0, 2, 200},  {84, 9, 40, 100, 0, 8, 5},
        {84, 9, 40, 3, 1, 1, 40},       {87, 9, 7, 0, 0, 1, 9},       {87, 9, 7, -4, 0, 1, 9},
        {85, 9, 7, -2, 1, 5, 2},
    };
    for (const row &r : rows) {
        bareeffect b(vm, r.type, r.w, r.h, OPAQUE, r.reverse);
        b.e.speed = r.speed;
        b.e.inlayer = 1;   // no work bitmap needed
        b.e.bgpicemu = 1;  // PIXELZOOM2 on a layer runs as itself only over live pictures
        ASSERT_EQ(Init(b), 0) << r.type;
        EXPECT_EQ(b.e.speed, r.step) << r.type << " " << r.w << "x" << r.h << " speed " << r.speed;
        EXPECT_EQ(b.e.totalsteps, r.total) << r.type << " " << r.w << "x" << r.h << " speed " << r.speed;
    }
}

// The pixels a display step changed: their bounding box (x, y, w, h).
std::array<int32_t, 4> ChangedBox(const std::vector<uint32_t> &before, const std::vector<uint32_t> &after,
                                  int32_t width) {
    int32_t x0 = width, y0 = INT32_MAX, x1 = -1, y1 = -1;
    for (size_t i = 0; i < before.size(); i++)
        if (before[i] != after[i]) {
            const int32_t x = int32_t(i) % width, y = int32_t(i) / width;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// First steps on the display: ZOOMCENTER on 300 x 100 draws 10 x 3 at (145, 48) of the area; HFLIPCOIN on
// 200 x 100 fills a column at the left and two at the right around the old picture squeezed to 197;
// ZOOMIN on 100 x 100 shows the old picture at 1 x 2 at step 100.
TEST_F(Transitions, ImageEffectFirstStepsOnTheDisplay) {
    struct row {
        int32_t type, w, h, steps;
        std::array<int32_t, 4> box;
    } rows[] = {{61, 300, 100, 1, {148, 50, 10, 3}},
                {126, 200, 100, 1, {3, 2, 200, 100}},
                {118, 100, 100, 100, {3, 2, 100, 100}}};
    for (const row &r : rows) {
        OpenDisplay(r.w + 6, r.h + 4, std::vector<uint32_t>(size_t((r.w + 6) * (r.h + 4)), 0x123456));
        bareeffect b(vm, r.type, r.w, r.h, OPAQUE, 0);
        ASSERT_EQ(Init(b), 0);
        const std::vector<uint32_t> before = WindowPixels(display);
        for (int32_t k = 0; k < r.steps; k++)
            ASSERT_EQ(b.Step(EFFECTPHASE_STEP), 0);
        const std::vector<uint32_t> after = WindowPixels(display);
        EXPECT_EQ(ChangedBox(before, after, r.w + 6), r.box) << r.type;
        auto at = [&](int32_t x, int32_t y) { return after[size_t((y + 2) * (r.w + 6) + x + 3)]; };
        if (r.type == 126) {
            for (int32_t x : {0, 198, 199})
                EXPECT_EQ(at(x, 50), 0x00FF00u) << x;
            EXPECT_EQ(at(1, 50), ReadBitMapPixel(b.e.oldpicture, 0, 50, 0) & 0xFFFFFF);
        }
        if (r.type == 118) {
            // Steps 99 and 100 draw the old picture at 1 x 2 at (49, 49); the strips, reaching one pixel
            // into it, leave only the fill.
            EXPECT_EQ(at(49, 49), 0x00FF00u);
            EXPECT_EQ(at(50, 50), 0x00FF00u);
        }
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        qvidinfo one{1, nullptr};
        DeleteBGPic(vm, &one, 0);
    }
}

// Seeking to step k leaves the item as k replayed (quiet) steps do, for every type, growing and hiding,
// opaque, masked and alpha; neither presents anything and a seek leaves the current step alone. ZOOMIN's
// seek fills no strips (they reach into the picture), so only its counts are compared.
TEST_F(Transitions, ImageEffectSeeksEqualReplays) {
    OpenDisplay(39, 21, Noise(39 * 21, 9));
    ClearPresentedRects();
    struct row {
        int32_t type, reverse;
        fxsource source;
    };
    std::vector<row> rows;
    std::vector<int32_t> types = ObjectTypes;
    types.insert(types.end(), FadeTypes.begin(), FadeTypes.end());
    types.insert(types.end(), WarpTypes.begin(), WarpTypes.end());
    types.insert(types.end(), ShapeTypes.begin(), ShapeTypes.end());
    types.insert(types.end(), RollTypes.begin(), RollTypes.end());
    for (int32_t t : types)
        for (int32_t reverse : {0, 1})
            for (fxsource source : {OPAQUE, MASKED, ALPHA})
                rows.push_back({t, reverse, source});
    for (int32_t t : DisplayTypes)
        rows.push_back({t, 0, OPAQUE});
    for (const row &r : rows) {
        for (int32_t k : {1, 4, 1000}) {
            SCOPED_TRACE("type " + std::to_string(r.type) + " reverse " + std::to_string(r.reverse) +
                         " source " + std::to_string(r.source) + " step " + std::to_string(k));
            bareeffect replay(vm, r.type, 33, 17, r.source, r.reverse),
                seek(vm, r.type, 33, 17, r.source, r.reverse);
            ASSERT_EQ(replay.InLayer(), 0);
            ASSERT_EQ(seek.InLayer(), 0);
            std::srand(5);
            ASSERT_EQ(Init(replay), 0);
            std::srand(5);
            ASSERT_EQ(Init(seek), 0);
            k = std::min(k, replay.e.totalsteps);
            replay.e.quiet = 1;
            int32_t done = 0;
            for (int32_t i = 0; i < k; i++)
                done = replay.Step(EFFECTPHASE_STEP);
            EXPECT_EQ(replay.e.currentstep, k);
            EXPECT_EQ(done, k == replay.e.totalsteps ? 1 : 0);
            seek.e.currentstep = k;
            EXPECT_EQ(seek.Step(EFFECTPHASE_SEEK), done);
            EXPECT_EQ(seek.e.currentstep, k);
            if (r.type != 118) {
                EXPECT_EQ(seek.Item(), replay.Item());
            }
            EXPECT_TRUE(PresentedRects().empty());
        }
    }
}

// On the display, water and strudel seeked to step k draw the frame k steps draw, the distorted new picture
// blended over the old one, and the step after the seek draws what the step after k steps draws.
TEST_F(Transitions, WarpSeeksOnTheDisplayBlendAsStepsDo) {
    constexpr int32_t W = 33, H = 17;
    OpenDisplay(W + 6, H + 4, Noise(size_t((W + 6) * (H + 4)), 9));
    auto shown = [&] { return BitmapPixels(display->displaybitmap, W + 6, H + 4); };
    for (int32_t type : {135, 138})
        for (int32_t k : {4, 9}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " step " << k);
            bareeffect replay(vm, type, W, H, OPAQUE, 0), seek(vm, type, W, H, OPAQUE, 0);
            ASSERT_EQ(Init(replay), 0);
            ASSERT_EQ(Init(seek), 0);
            replay.e.quiet = seek.e.quiet = 1;
            for (int32_t i = 0; i < k; i++)
                replay.Step(EFFECTPHASE_STEP);
            const std::vector<uint32_t> stepped = shown();
            replay.Step(EFFECTPHASE_STEP);
            const std::vector<uint32_t> next = shown();
            seek.e.currentstep = k;
            seek.Step(EFFECTPHASE_SEEK);
            EXPECT_EQ(shown(), stepped);
            seek.Step(EFFECTPHASE_STEP);
            EXPECT_EQ(shown(), next);
        }
}

// A crossfade hiding in a layer lowers the item's alpha from 245 at the first step to 0 at the last, where
// the new picture is opaque, and leaves the transparent pixels at 0.
TEST_F(Transitions, CrossfadeHidingLowersTheLayerAlpha) {
    bareeffect b(vm, 115, 9, 7, MASKED, 1);
    ASSERT_EQ(b.InLayer(), 0);
    ASSERT_EQ(Init(b), 0);
    auto alphas = [&] {
        std::set<int32_t> values;
        const planeinfo a = GetPlane(b.item.effectalpha);
        for (int32_t y = 0; y < 7; y++)
            for (int32_t x = 0; x < 9; x++)
                values.insert(a.pixels[y * a.bytesperrow + x]);
        return values;
    };
    b.e.quiet = 1;
    EXPECT_EQ(b.Step(EFFECTPHASE_STEP), 0);
    EXPECT_EQ(alphas(), (std::set<int32_t>{0, 245}));
    EXPECT_EQ(b.e.fadelevel, 245);
    int32_t steps = 1;
    while (b.Step(EFFECTPHASE_STEP) == 0)
        steps++;
    EXPECT_EQ(steps + 1, 26);
    EXPECT_EQ(alphas(), (std::set<int32_t>{0}));
}

// The piece blit shows the old picture wherever the piece's mask or alpha is transparent, and goes into
// the item of an in-layer effect.
TEST_F(Transitions, EffectPiecesShowTheOldPictureUnderTransparentParts) {
    for (fxsource source : {MASKED, ALPHA}) {
        OpenDisplay(16, 12, std::vector<uint32_t>(16 * 12, 0x0000FF));
        bareeffect b(vm, 139, 10, 8, source, 0);
        bitmapinfo *work = AllocPixelBitMap(6, 5, 0, nullptr);
        // The piece (2, 1, 6 x 5) at display (5, 4).
        BlitEffectPiece(b.e.newpicture, 2, 1, nullptr, 5, 4, 6, 5, 10, 8, 16, 12, b.e.blitflags, 0,
                        b.e.oldpicture, b.e.sourcemask, work, b.e.sourcealpha, &b.e);
        const std::vector<uint32_t> shown = WindowPixels(display);
        for (int32_t y = 0; y < 12; y++)
            for (int32_t x = 0; x < 16; x++) {
                const int32_t sx = x - 3, sy = y - 3;
                uint32_t want = 0x0000FF;
                if (x >= 5 && x < 11 && y >= 4 && y < 9) {
                    const uint32_t fresh = ReadBitMapPixel(b.e.newpicture, sx, sy, 0) & 0xFFFFFF;
                    const uint32_t old = ReadBitMapPixel(b.e.oldpicture, sx, sy, 0) & 0xFFFFFF;
                    if (source == MASKED) {
                        want = (sx + 2 * sy) % 5 ? fresh : old;
                    } else {
                        // 0 and 255 are exact; half-way each channel lies between the two.
                        const uint8_t a = AlphaAt(sx, sy);
                        if (a == 128) {
                            const uint32_t got = shown[size_t(y * 16 + x)];
                            for (int32_t shift : {0, 8, 16}) {
                                const int32_t g = (got >> shift) & 255, f = (fresh >> shift) & 255,
                                              o = (old >> shift) & 255;
                                ASSERT_LE(std::min(f, o), g);
                                ASSERT_LE(g, std::max(f, o));
                            }
                            continue;
                        }
                        want = a ? fresh : old;
                    }
                }
                ASSERT_EQ(shown[size_t(y * 16 + x)], want) << source << " at " << x << "," << y;
            }
        FreePixelBitMap(work);
        // In a layer: the piece lands in the item at (2, 2) with its mask or alpha, nothing shown meanwhile.
        ASSERT_EQ(b.InLayer(), 0);
        b.e.quiet = 1;
        ClearPresentedRects();
        BlitEffectPiece(b.e.newpicture, 2, 1, nullptr, 5, 4, 6, 5, 10, 8, 16, 12, b.e.blitflags, 0,
                        b.e.oldpicture, b.e.sourcemask, nullptr, b.e.sourcealpha, &b.e);
        EXPECT_TRUE(PresentedRects().empty());
        EXPECT_EQ(ReadBitMapPixel(b.item.effectbitmap, 2, 2, 0) & 0xFFFFFF,
                  ReadBitMapPixel(b.e.newpicture, 2, 1, 0) & 0xFFFFFF);
        SetCurrentDisplay(nullptr);
        ASSERT_EQ(Call("CloseDisplay", {1}), 0);
        ASSERT_EQ(Call("FreeDisplay", {1}), 0);
        qvidinfo one{1, nullptr};
        DeleteBGPic(vm, &one, 0);
    }
}

// A roll hiding on the display (the runner runs it in a layer): the lines behind the rolling edge show the
// old picture, and the end shows only the old picture.
TEST_F(Transitions, RollHidingOnTheDisplayUncoversTheOldPicture) {
    OpenDisplay(39, 21, std::vector<uint32_t>(39 * 21, 0x0000FF));
    bareeffect b(vm, 85, 33, 17, OPAQUE, 1);
    ASSERT_EQ(Init(b), 0);
    auto column = [&](int32_t x, bitmapinfo *picture) {
        const std::vector<uint32_t> shown = WindowPixels(display);
        for (int32_t y = 0; y < 17; y++)
            if (shown[size_t((y + 2) * 39 + x + 3)] != (ReadBitMapPixel(picture, x, y, 0) & 0xFFFFFF))
                return false;
        return true;
    };
    int32_t done = 0, steps = 0;
    while (!done) {
        done = b.Step(EFFECTPHASE_STEP);
        steps++;
        const int32_t edge = 33 - 2 * steps;  // two columns a step, a curl of 20
        if (edge >= 1) {
            EXPECT_TRUE(column(32, b.e.oldpicture)) << steps;
            EXPECT_TRUE(column(std::min(edge + 1, 32), b.e.oldpicture)) << steps;
        }
    }
    EXPECT_EQ(steps, b.e.totalsteps);
    for (int32_t x = 0; x < 33; x++)
        EXPECT_TRUE(column(x, b.e.oldpicture)) << x;
    SetCurrentDisplay(nullptr);
    ASSERT_EQ(Call("CloseDisplay", {1}), 0);
    ASSERT_EQ(Call("FreeDisplay", {1}), 0);
    qvidinfo one{1, nullptr};
    DeleteBGPic(vm, &one, 0);
}

// Each allocation of an initialisation failing in turn: the effect's error, and nothing left behind once
// the free routine ran (the sanitizer's leak check).
TEST_F(Transitions, ImageEffectInitFailuresReturnTheirErrors) {
    struct row {
        int32_t type, inlayer;
        fxsource source;
        std::set<int32_t> errors;
    } rows[] = {
        {99, 0, OPAQUE, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK}},
        {100, 0, ALPHA, {ERR_MEM, ERR_BITMAP, ERR_ALLOCALPHA}},
        {99, 1, MASKED, {ERR_MEM, ERR_ALLOCMASK}},
        {61, 0, MASKED, {ERR_MEM}},
        {118, 0, OPAQUE, {ERR_MEM}},
        {121, 1, OPAQUE, {ERR_MEM}},
        {125, 0, OPAQUE, {ERR_MEM}},
        {139, 0, OPAQUE, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK}},
        {139, 1, MASKED, {ERR_MEM}},
        {132, 0, ALPHA, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA}},
        {133, 0, OPAQUE, {ERR_MEM, ERR_BITMAP}},
        {116, 0, MASKED, {ERR_MEM, ERR_BITMAP}},
        {117, 1, ALPHA, {ERR_MEM}},
        {135, 0, OPAQUE, {ERR_MEM, ERR_BITMAP}},
        {115, 0, OPAQUE, {ERR_MEM, ERR_BITMAP}},
        {115, 1, ALPHA, {ERR_MEM}},
        {138, 1, MASKED, {ERR_MEM}},
        {84, 0, ALPHA, {ERR_MEM, ERR_BITMAP, ERR_ALLOCALPHA}},
        {87, 1, MASKED, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK}},
        {97, 0, ALPHA, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA}},
        {114, 1, MASKED, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK}},
        {98, 0, ALPHA, {ERR_MEM, ERR_BITMAP, ERR_ALLOCMASK, ERR_ALLOCALPHA}},
    };
    for (const row &r : rows) {
        std::set<int32_t> seen;
        for (long n = 0;; n++) {
            bareeffect b(vm, r.type, 9, 7, r.source, 0);
            b.e.inlayer = r.inlayer;
            ASSERT_EQ(FindEffectRoutine(r.type, &b.e.steproutine, &b.e.freeroutine), 0);
            FailAllocationAfter(n);
            const int32_t error = b.Step(EFFECTPHASE_INIT);
            const bool fired = FailAllocationAfter(-1) < 0;
            if (!fired) {
                EXPECT_EQ(error, 0);
                break;
            }
            seen.insert(error);
        }
        EXPECT_EQ(seen, r.errors) << r.type << " in layer " << r.inlayer;
    }
}

// A step whose scaling runs out of memory still advances: the run ends after its steps instead of
// repeating the step for ever.
TEST_F(Transitions, ImageEffectStepsAdvancePastFailedScaling) {
    OpenDisplay(39, 21, Noise(39 * 21, 9));
    for (int32_t type : {56, 61, 118, 119, 121, 126}) {
        bareeffect b(vm, type, 33, 17, type == 61 ? MASKED : OPAQUE, 0);
        ASSERT_EQ(Init(b), 0);
        int32_t done = 0, failed = 0;
        for (int32_t i = 0; i < b.e.totalsteps && !done; i++) {
            FailAllocationAfter(0);
            const int32_t result = b.Step(EFFECTPHASE_STEP);
            FailAllocationAfter(-1);
            failed += result > 1;
            done = result == 1 || b.e.currentstep == b.e.totalsteps;
        }
        EXPECT_EQ(b.e.currentstep, b.e.totalsteps) << type;
        EXPECT_GT(failed, 0) << type;
    }
}

// The moving effects' step units and counts: PUSHLEFT on 640 pixels at the normal speed moves 16 in 40
// steps, a push speed of 100 is kept; the slides and cards hold theirs within 1 and 30 and take twice the
// distance; the gates divide by 80, 30 and 200 (HOPENGATE on 480 rows at the fast speed: 15 steps); a
// closing gate or a turn-down faster than its distance ends in one step.
TEST_F(Transitions, MovingEffectStepSizesAndCounts) {
    struct row {
        int32_t type, w, h, speed, step, total;
    } rows[] = {
        {78, 640, 480, -1, 16, 40},   {81, 640, 480, -2, 48, 10},   {79, 640, 480, 100, 100, 7},
        {80, 9, 7, -3, 1, 7},         {103, 640, 480, -1, 8, 120},  {101, 640, 480, -2, 21, 61},
        {102, 640, 480, 100, 30, 43}, {104, 9, 7, 0, 1, 14},        {111, 640, 480, -2, 21, 23},
        {112, 100, 640, 500, 30, 22}, {74, 640, 480, -2, 16, 15},   {74, 640, 101, -1, 1, 51},
        {76, 640, 480, -3, 3, 107},   {75, 640, 100, 60, 60, 1},    {77, 640, 480, -1, 8, 40},
        {128, 640, 480, -2, 16, 30},  {129, 100, 100, 200, 200, 1}, {131, 640, 480, -1, 10, 64},
    };
    for (const row &r : rows) {
        bareeffect b(vm, r.type, r.w, r.h, OPAQUE, 0);
        b.e.speed = r.speed;
        b.e.parameter = -1;
        ASSERT_EQ(Init(b), 0) << r.type;
        EXPECT_EQ(b.e.speed, r.step) << r.type << " " << r.w << "x" << r.h << " speed " << r.speed;
        EXPECT_EQ(b.e.totalsteps, r.total) << r.type << " " << r.w << "x" << r.h << " speed " << r.speed;
        if (r.type >= 101 && r.type <= 104) {
            EXPECT_EQ(b.e.parameter, 0) << "the fill colour of -1 is black";
        }
    }
}

// Seeking the moving effects to step k in a layer leaves the item as k replayed steps do, also after the
// item showed a later step (a seek backward), and presents nothing. On an odd size the first half of
// TURNDOWNBOTTOM (RIGHT) leaves one row (column) between its bands that keeps what an earlier step drew: a
// seek cannot know it, so those two run on an even size only.
TEST_F(Transitions, MovingEffectSeeksEqualReplays) {
    OpenDisplay(38, 20, Noise(38 * 20, 9));
    ClearPresentedRects();
    for (int32_t t : MovingTypes)
        for (auto [w, h] : {std::pair{32, 16}, {33, 17}})
            for (int32_t k : {1, 4, 9, 1000}) {
                if ((t == 129 || t == 131) && w % 2) continue;
                SCOPED_TRACE("type " + std::to_string(t) + " " + std::to_string(w) + "x" + std::to_string(h) +
                             " step " + std::to_string(k));
                bareeffect replay(vm, t, w, h, OPAQUE, 0), seek(vm, t, w, h, OPAQUE, 0);
                for (bareeffect *b : {&replay, &seek}) {
                    b->e.speed = 3;
                    ASSERT_EQ(b->InLayer(), 0);
                    ASSERT_EQ(Init(*b), 0);
                    b->e.quiet = 1;
                }
                k = std::min(k, replay.e.totalsteps);
                int32_t done = 0;
                for (int32_t i = 0; i < k; i++)
                    done = replay.Step(EFFECTPHASE_STEP);
                EXPECT_EQ(done, k == replay.e.totalsteps ? 1 : 0);
                // The seek starts from the item at the last step.
                seek.e.currentstep = seek.e.totalsteps;
                seek.Step(EFFECTPHASE_SEEK);
                seek.e.currentstep = k;
                EXPECT_EQ(seek.Step(EFFECTPHASE_SEEK), done);
                EXPECT_EQ(seek.e.currentstep, k);
                EXPECT_EQ(seek.Item(), replay.Item());
                EXPECT_TRUE(PresentedRects().empty());
            }
}

// A turn-down step whose scaled copy cannot be made returns the scaler's error and frees what it made;
// the effect goes on with the next step.
TEST_F(Transitions, TurnDownStepReturnsAFailedScaling) {
    OpenDisplay(39, 21, Noise(39 * 21, 9));
    for (int32_t type : {128, 131}) {
        bareeffect b(vm, type, 33, 17, OPAQUE, 0);
        ASSERT_EQ(Init(b), 0);
        FailAllocationAfter(0);
        const int32_t error = b.Step(EFFECTPHASE_STEP);
        FailAllocationAfter(-1);
        EXPECT_GT(error, 1) << type;
        EXPECT_EQ(b.e.currentstep, 1) << type;
        EXPECT_EQ(b.Step(EFFECTPHASE_STEP), 0) << type;
    }
}

}  // namespace
}  // namespace qv::fxtest
