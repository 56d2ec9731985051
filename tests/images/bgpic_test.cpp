/*
 * Exercises background pictures through both the script commands and the C++ functions behind
 * them: creation, lookup, freeing, scaling, fills and attributes. A test usually creates a BGPic
 * with a named command, fetches its record by number, and then checks the record's fields and
 * single pixels of its bitmaps. All records hang on the global BGPicList, where freed ones stay as
 * long as a display or a layer shows them, so several tests count that list before and after a
 * sweep. The current display, the current output, the brush list and the installed adapter are
 * global too, and tests point them at their own locals, which must be detached again.
 */
#include "images/bgpic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "graphics/adapter.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/displayvideos.h"
#include "graphics/geometry.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "graphics/primitives.h"
#include "images/bgpiclib.h"
#include "images/fills.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "tests/graphics/scripttable.h"
#include "tests/kernel/commandtest.h"

namespace qv {
namespace {

using scripttable::L;
using scripttable::T;

// An empty tag type, so that an argument list can hold a nil: overload resolution on Push picks
// PushNil for it.
struct nilarg {};

// The top byte is masked off, so expectations compare only red, green and blue, whatever the
// bitmap holds in its fourth byte.
uint32_t Pixel(bitmapinfo *b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF;
}

// The fixture gives each test a fresh BGPic library in the script machine and one zeroed display.
// The display is linked and made current only by the tests that need it.
class BGPics : public CommandTest {
  protected:
    // InitBGPicLibrary runs with the globals table on the stack, where the commands are later
    // looked up by name. Clearing the stack afterwards lets tests use absolute indices from 1.
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(InitDisplayRecords(), 0);
        PushStackValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(InitBGPicLibrary(vm), 0);
        SetStackTop(vm, 0);
    }
    // The globals are cleared because they may still hold addresses of test locals, which are out
    // of scope by now. The library goes before the object types and display records set up ahead
    // of it, and the base class comes last because vm is still needed until then.
    void TearDown() override {
        for (displayarrayinfo *d : {&display})
            UnlinkDisplay(d);
        SetCurrentDisplay(nullptr);
        SetCurrentOutput(nullptr);
        FreeBGPicLibrary(vm);
        FreeObjectTypes();
        FreeDisplayRecords();
        BrushList = nullptr;
        CommandTest::TearDown();
    }

    // The overloads let Call take a mixed argument list: a plain int converts to double here,
    // nilarg becomes nil, and a table goes to the scripttable version.
    void Push(double n) { PushNumber(vm, n); }
    void Push(nilarg) { PushNil(vm); }
    void Push(const scripttable::value &v) { scripttable::Push(vm, v); }

    // The bgpic command by its name, as a script calls it: 0 with the automatic id it returned in *made, or
    // the error code.
    template <typename... A>
    int Call(const char *name, void **made, A... args) {
        return scripttable::CallCommand(
            vm, name, made, [this](auto a) { Push(a); }, args...);
    }

    // Looks up by number, since the handle in the id is null. A miss is recorded as a test failure
    // but does not stop the test, so callers use this only where the BGPic must exist.
    bgpicinfo *Find(int32_t number, int32_t flags = 0) {
        qvidinfo id{number, nullptr};
        bgpicinfo *b = nullptr;
        EXPECT_EQ(FindBGPic(vm, &id, &b, flags), 0);
        return b;
    }

    // Counts every record in the list, including freed ones that are still shown and the anonymous
    // copies made for layers.
    static int32_t Count() {
        int32_t n = 0;
        for (bgpicinfo *b = BGPicList; b; b = b->next)
            n++;
        return n;
    }

    // A member and not a test local, so that TearDown can still unlink it after the test body has
    // ended, even when an assertion left early.
    displayarrayinfo display{};
};

// Asking for a BGPic in order to modify it must not alter layers that already show it. The lookup
// moves such layers to a copy of the old picture and returns the original record to the caller.
TEST_F(BGPics, ALayerKeepsTheOldPictureOnAFreedCopy) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 8, 8, 0xFF0000), 0);
    ASSERT_EQ(Call("createbgpic", nullptr, 2, 16, 16, 0), 0);
    bgpicinfo *one = Find(1), *two = Find(2);
    qvLayer layer{};
    layer.type = LAYER_BGPICPART;
    layer.id = {1, nullptr};
    AppendLayer(two, &layer);

    bgpicinfo *found = nullptr;
    qvidinfo id{1, nullptr};
    ASSERT_EQ(FindBGPic(vm, &id, &found, FINDBGPIC_MODIFY), 0);
    EXPECT_EQ(found, one);
    // The layer's id changes from number 1 to number 0 with a handle, so it no longer follows
    // whatever BGPic has the number 1.
    ASSERT_EQ(layer.id.number, 0);
    auto *copy = static_cast<bgpicinfo *>(layer.id.handle);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, one);
    // The copy is born freed: no number leads to it, its own address is its id, and only the layer
    // keeps it from being swept.
    EXPECT_EQ(copy->freed, 1);
    EXPECT_EQ(copy->header.id.handle, copy);
    FillBitMapRect(one->bitmap, 0, 0, 8, 8, 0x0000FF);  // the caller changes the picture
    // Red in the copy against blue in the original proves that the pixels were duplicated and that
    // the two records do not share a bitmap.
    EXPECT_EQ(Pixel(copy->bitmap, 3, 3), 0xFF0000u);
    EXPECT_EQ(Pixel(one->bitmap, 3, 3), 0x0000FFu);
    EXPECT_EQ(copy->fill.style, FILLCOLOR);

    FreeOrphanedBGPics(vm);  // the layer still shows it
    // The three are one, two and the copy.
    EXPECT_EQ(Count(), 3);
    // Removes the last reference to the copy. The layer is also a local of this test, so it has to
    // be out of the list before two is freed with its layers.
    UnlinkLayer(two, &layer);
    FreeOrphanedBGPics(vm);
    EXPECT_EQ(Count(), 2);
    ASSERT_EQ(FindBGPic(vm, &id, &found, FINDBGPIC_MODIFY), 0);  // nothing to copy now
    EXPECT_EQ(Count(), 2);
}

// Freeing a BGPic that is still visible takes its number away but keeps the record, known from
// then on by its own address, until a sweep finds nothing that shows it.
TEST_F(BGPics, FreeingAShownOrLayeredBGPicKeepsAnAnonymousRecord) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 8, 8, 0), 0);
    ASSERT_EQ(Call("createbgpic", nullptr, 2, 8, 8, 0), 0);
    bgpicinfo *one = Find(1), *two = Find(2);
    display.shownbgpic = one;
    LinkDisplay(&display);
    // The layer is the stack's own: it goes with the BGPic.
    auto &layer = *static_cast<qvLayer *>(AllocateMemory(sizeof(qvLayer), 1));
    layer.type = LAYER_BGPICPART;
    layer.id = {2, nullptr};
    AppendLayer(one, &layer);

    ASSERT_EQ(Call("freebgpic", nullptr, 1), 0);
    EXPECT_EQ(one->freed, 1);
    EXPECT_EQ(one->header.id.handle, one);
    ASSERT_EQ(Call("freebgpic", nullptr, 2), 0);  // shown by a layer
    // The layer named two by number. Freeing rewrites that id to the handle, or the layer would
    // later pick up a new BGPic with the number 2. It holds even though the layer belongs to a
    // record that is itself already freed.
    EXPECT_EQ(layer.id.handle, two);
    EXPECT_EQ(two->freed, 1);
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 4, 4, 0), 0);  // the number is free at once
    EXPECT_EQ(Find(1)->basewidth, 4);
    // The freed one, the freed two and the new BGPic with the number 1.
    EXPECT_EQ(Count(), 3);

    // Zeroed first, so that the 9 below can only come from the failing call, which reports the
    // number it did not find.
    SetErrorNumber(0);
    EXPECT_EQ(Call("freebgpic", nullptr, 9), ERR_FINDBGPIC);
    EXPECT_EQ(GetErrorNumber(), 9);

    FreeOrphanedBGPics(vm);
    EXPECT_EQ(Count(), 3);         // one is shown, and its layer shows two
    display.shownbgpic = nullptr;  // the display lets go: one goes, and with its layers two
    // One call must remove both: two only loses its last user when one is freed with its layers,
    // so a single look at each record before freeing would not do. The new number 1 is left.
    FreeOrphanedBGPics(vm);
    EXPECT_EQ(Count(), 1);
}

// Covers the states in which a BGPic may not be freed, and then the error codes for ids that lead
// nowhere.
TEST_F(BGPics, LockedSelectedAndMissing) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 8, 8, 0), 0);
    bgpicinfo *one = Find(1);
    one->lockcount = 1;
    qvidinfo id{1, nullptr};
    bgpicinfo *found;
    // A lock blocks a lookup for modification as well as freeing, with the same code.
    EXPECT_EQ(FindBGPic(vm, &id, &found, FINDBGPIC_MODIFY), ERR_LOCKEDOBJ);
    EXPECT_EQ(Call("freebgpic", nullptr, 1), ERR_LOCKEDOBJ);
    one->lockcount = 0;

    // First case: the current output is the BGPic's own record.
    display.outputkind = OUTPUT_BGPIC;
    SetCurrentDisplay(&display);
    SetCurrentOutput(one);
    EXPECT_EQ(Call("freebgpic", nullptr, 1), ERR_MODIFYABGPIC);
    // Drawing into its master set through the selection record.
    bgpicinfo selection{};
    // Second case: the current output is a separate record that only refers to one, so comparing
    // it with the BGPic's address would miss that one is being drawn to.
    InitOutputRecord(&selection, BGPIC, one, 0, nullptr, one->bitmap, nullptr, nullptr, 8, 8, 1);
    SetCurrentOutput(&selection);
    display.outputkind = OUTPUT_MASK;
    EXPECT_EQ(Call("freebgpic", nullptr, 1), ERR_MODIFYABGPIC);
    // The same output record stays current, but with the output kind set to the display it no
    // longer protects the BGPic, and freeing succeeds.
    display.outputkind = OUTPUT_DISPLAY;
    EXPECT_EQ(Call("freebgpic", nullptr, 1), 0);

    SetErrorNumber(0);
    EXPECT_EQ(FindBGPic(vm, &id, &found, 0), ERR_FINDBGPIC);
    EXPECT_EQ(GetErrorNumber(), 1);
    // An id with a handle is reported differently when it matches no BGPic: the address of a
    // display gives ERR_FINDARRAY, not ERR_FINDBGPIC.
    qvidinfo automatic{0, &display};
    EXPECT_EQ(FindBGPic(vm, &automatic, &found, 0), ERR_FINDARRAY);
}

TEST_F(BGPics, APictureIsComposedOverItsFill) {
    // Transparent colour over a colour fill: opaque, the fill where the picture was transparent.
    const uint32_t pixels[4] = {0xFFFF00FF, 0xFF102030, 0xFF405060, 0xFFFF00FF};
    fillstyleinfo fill{};
    fill.style = FILLCOLOR;
    fill.fillcolor = 0x00FF00;
    bitmapinfo *bitmap = nullptr, *mask = nullptr, *alpha = nullptr;
    ASSERT_EQ(CreateImageBitmaps(vm, pixels, &fill, 0xFF00FF, 2, 2, 2, &bitmap, &mask, &alpha), 0);
    // Neither a mask nor an alpha plane comes back, because the fill has settled every transparent
    // pixel and the result is opaque.
    EXPECT_EQ(mask, nullptr);
    EXPECT_EQ(alpha, nullptr);
    EXPECT_EQ(Pixel(bitmap, 0, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(bitmap, 1, 0), 0x102030u);
    EXPECT_EQ(Pixel(bitmap, 0, 1), 0x405060u);
    EXPECT_EQ(Pixel(bitmap, 1, 1), 0x00FF00u);
    FreePixelBitMap(bitmap);
    // A gradient of a style the renderer does not know is black where the picture is transparent.
    fill.style = FILLGRADIENT;
    // The reset comes before the fields are set, since it would overwrite them.
    ResetGradientInfo(&fill.gradient, 0);
    fill.gradient.style = 7;
    fill.gradient.startcolor = 0x00FF00;
    fill.gradient.endcolor = 0xFFFF00;
    ASSERT_EQ(CreateImageBitmaps(vm, pixels, &fill, 0xFF00FF, 2, 2, 2, &bitmap, &mask, &alpha), 0);
    // Black and not the start colour 0x00FF00, which shows that the unknown style drew nothing of
    // the gradient. The opaque pixels are kept as before.
    EXPECT_EQ(Pixel(bitmap, 0, 0), 0u);
    EXPECT_EQ(Pixel(bitmap, 1, 0), 0x102030u);
    EXPECT_EQ(Pixel(bitmap, 1, 1), 0u);
    FreePixelBitMap(bitmap);

    // Without a fill the mask stays.
    ASSERT_EQ(CreateImageBitmaps(vm, pixels, nullptr, 0xFF00FF, 2, 2, 2, &bitmap, &mask, &alpha), 0);
    EXPECT_NE(mask, nullptr);
    FreePixelBitMap(bitmap);
    FreeMaskBitMap(mask);
}

// The picture with alpha over a gradient equals the blend that numpy computes from the same pixels:
// d + floor(a * (s - d) / 256) per channel, the source itself at alpha 255.
TEST_F(BGPics, APictureWithAlphaBlendsOverAGradient) {
    // 128 pixels with varied colours and alphas, so that many combinations of source, background
    // and alpha are compared.
    constexpr int32_t W = 16, H = 8;
    std::vector<uint32_t> pixels(W * H);
    std::vector<uint8_t> alphas(W * H);
    for (int32_t i = 0; i < W * H; i++) {
        // The unsigned product wraps modulo 2^32, which scatters the colours without a random
        // generator. For i = 1 it is 0x9E3779B1, and the pixel becomes 0xFF9E3779.
        pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8 & 0xFFFFFF);
        // 37 is odd, so the 128 alphas all differ modulo 256. Both ends occur: i = 0 gives 0, and
        // i = 83 gives 3071 % 256 = 255, the special case of the blend.
        alphas[i] = uint8_t(i * 37 % 256);
    }
    bitmapinfo *alpha = AllocAlphaBitMap(W, H, 1, nullptr, 0);
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            bitmaplockinfo lock{};
            ASSERT_NE(LockBitMapPixels(alpha, 0, &lock), 0);
            // Rows are addressed by the stride the lock reports, which may be larger than W.
            static_cast<uint8_t *>(lock.pixels)[y * lock.rowstride + x] = alphas[y * W + x];
            UnlockBitMapPixels(&lock);
        }
    fillstyleinfo fill{};
    fill.style = FILLGRADIENT;
    ResetGradientInfo(&fill.gradient, 0);
    fill.gradient.startcolor = 0xFF8000;
    fill.gradient.endcolor = 0x0040FF;
    fill.gradient.angle = 30;
    // The background is drawn separately from the same gradient settings. The comparison therefore
    // tests the blending, and takes the gradient itself as given.
    bitmapinfo *gradient = AllocPixelBitMap(W, H, 0, nullptr);
    DrawGradient(gradient, 0, 0, W, H, &fill.gradient);

    bitmapinfo *bitmap = nullptr, *mask = nullptr;
    // The key is -1, so transparency comes from the alpha plane alone.
    ASSERT_EQ(CreateImageBitmaps(vm, pixels.data(), &fill, -1, W, H, W, &bitmap, &mask, &alpha), 0);
    EXPECT_EQ(alpha, nullptr);  // taken over and freed

    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qvbgpicXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string base = dir;
    FILE *f = std::fopen((base + "/in").c_str(), "wb");
    for (int32_t i = 0; i < W * H; i++) {
        uint32_t d = Pixel(gradient, i % W, i / W), s = pixels[i] & 0xFFFFFF;
        // Seven bytes per pixel: source red, green, blue, then background red, green, blue, then
        // alpha. The reshape and the column slices in the script depend on this order.
        uint8_t rec[7] = {uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s), uint8_t(d >> 16),
                          uint8_t(d >> 8),  uint8_t(d),      alphas[i]};
        std::fwrite(rec, 1, 7, f);
    }
    std::fclose(f);
    // The columns are widened to int64 because s - d can be negative and the products do not fit a
    // byte. Floor division matters for negative differences: s = 0, d = 255, a = 128 gives -32640
    // / 256 = -127.5, floored to -128, so 127, where truncation would give 128.
    std::string command =
        "/usr/bin/python3 -c 'import numpy as np, sys\n"
        "r = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 7).astype(np.int64)\n"
        "s, d, a = r[:, 0:3], r[:, 3:6], r[:, 6:7]\n"
        "b = np.where(a == 255, s, d + np.floor_divide(a * (s - d), 256))\n"
        "b.astype(np.uint8).tofile(sys.argv[2])' " +
        base + "/in " + base + "/out";
    ASSERT_EQ(std::system(command.c_str()), 0);
    f = std::fopen((base + "/out").c_str(), "rb");
    std::vector<uint8_t> expected(W * H * 3);
    ASSERT_EQ(std::fread(expected.data(), 1, expected.size(), f), expected.size());
    std::fclose(f);
    // Both files go first, because rmdir only removes an empty directory.
    std::remove((base + "/in").c_str());
    std::remove((base + "/out").c_str());
    rmdir(dir);
    for (int32_t i = 0; i < W * H; i++) {
        uint32_t want =
            uint32_t(expected[i * 3]) << 16 | uint32_t(expected[i * 3 + 1]) << 8 | expected[i * 3 + 2];
        ASSERT_EQ(Pixel(bitmap, i % W, i / W), want) << i;
    }
    FreePixelBitMap(bitmap);
    FreePixelBitMap(gradient);
}

TEST_F(BGPics, ResizingKeepsTheRatioAndRendersFillsAgain) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 40, 20, 0x123456), 0);
    bgpicinfo *one = Find(1);
    // Only the width is given. KEEPASPRAT derives the height from the old size: 20 * 20 / 40 = 10.
    ASSERT_EQ(ResizeBGPic(vm, one, 20, KEEPASPRAT, 0), 0);
    EXPECT_EQ(one->basewidth, 20);
    EXPECT_EQ(one->baseheight, 10);
    EXPECT_EQ(one->width, 20);
    EXPECT_EQ(Pixel(one->bitmap, 19, 9), 0x123456u);
    // The master bitmap stays as a separate bitmap, so a later resize can start from the original
    // picture again.
    EXPECT_NE(one->bitmap, one->masterbitmap);
    EXPECT_EQ(ResizeBGPic(vm, one, 0, KEEPASPRAT, 0), ERR_BADDIMENSIONS);

    // A gradient BGPic is drawn again at the new size, not scaled.
    ASSERT_EQ(Call("creategradientbgpic", nullptr, 2, 2, 0xFF0000, 0x0000FF, 8, 8, 0), 0);
    bgpicinfo *two = Find(2);
    EXPECT_EQ(two->kind, BGPICKIND_RERENDER);
    ASSERT_EQ(ResizeBGPic(vm, two, 64, 16, 0), 0);
    bitmapinfo *drawn = AllocPixelBitMap(64, 16, 0, nullptr);
    DrawGradient(drawn, 0, 0, 64, 16, &two->fill.gradient);
    // Compared with a gradient drawn directly at 64 x 16 from the stored fill. Stretching the 8 x
    // 8 bitmap would repeat its coarse steps and differ.
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 64; x++)
            ASSERT_EQ(Pixel(two->bitmap, x, y), Pixel(drawn, x, y)) << x << "," << y;
    FreePixelBitMap(drawn);
}

// Every bitmap of the three sets is freed once (the sanitizer reports a second free or a leak).
TEST_F(BGPics, ThreeSetsAreFreedOnce) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 40, 20, 0x00FF00), 0);
    bgpicinfo *one = Find(1);
    // The new mask is shared by the master, base and current sets, as in a BGPic that was never
    // scaled. Freeing must notice that the three pointers are the same mask.
    one->mastermask = one->basemask = one->mask = AllocMaskBitMap(one->masterbitmap, 40, 20, 1, nullptr, 0);
    // After this the base set has bitmaps and a mask of its own beside the master set.
    ASSERT_EQ(ResizeBGPic(vm, one, 80, 40, 1), 0);
    EXPECT_NE(one->basemask, nullptr);
    display.layerscaled = 1;
    display.scaledwidth = 120, display.scaledheight = 60;
    // Scaling for the display changes the current set only. The factor is taken from the base
    // size, 120 / 80 = 1.5, and the base set stays as it is.
    ASSERT_EQ(ScaleBGPicToDisplay(vm, &display, one, 1), 0);
    EXPECT_EQ(one->width, 120);
    EXPECT_DOUBLE_EQ(display.scalex, 1.5);
    EXPECT_NE(one->bitmap, one->basebitmap);
    ASSERT_EQ(ScaleBGPicToDisplay(vm, &display, one, 1), 0);  // the old current set goes
    void *copy = nullptr;
    qvidinfo newid{0, one};
    ASSERT_EQ(CopyBGPicForLayers(vm, one, &newid), 0);
    copy = newid.handle;
    // The copy keeps both sizes, the current one at 120 and the base at 80, so it owns separate
    // sets that have to be freed once each as well.
    EXPECT_EQ(static_cast<bgpicinfo *>(copy)->width, 120);
    EXPECT_EQ(static_cast<bgpicinfo *>(copy)->basewidth, 80);
    // The fixture only unlinks its display, so buffers attached to it are released by the test.
    FreePixelBitMap(display.displaybitmap);
    FreePixelBitMap(display.seconddisplaybitmap);
}

// Globals, because the adapter takes a plain function pointer that cannot capture anything. They
// outlive a test, so the count is reset before use.
int32_t BufferCalls = 0;
int32_t BufferArgs[3];
// Stands in for the adapter's resize hook. It reads an int32_t through the handle, so the
// display's window must point to one, and it returns 0 so that the caller goes on.
int32_t ChangeBufferSize(void *handle, int32_t width, int32_t height, intptr_t, intptr_t) {
    BufferCalls++;
    BufferArgs[0] = *static_cast<int32_t *>(handle), BufferArgs[1] = width, BufferArgs[2] = height;
    return 0;
}

TEST_F(BGPics, DisplayBuffersFollowTheBGPic) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 30, 20, 0xABCDEF), 0);
    bgpicinfo *one = Find(1);
    displayadapterinfo adapter{};
    adapter.pixelformat = 10;  // new buffers in the BGPic's format
    adapter.ChangeBufferSize = ChangeBufferSize;
    // The adapter is a local and is installed only around the allocation. It is removed before the
    // pixels are read.
    InstallDisplayAdapter(&adapter);
    int32_t window = 77;
    display.window = &window;
    BufferCalls = 0;
    // The new size is passed on once, for the window with the value 77, and the buffer already
    // holds the picture: its last pixel, 29,19, has the BGPic's colour.
    ASSERT_EQ(AllocDisplayBuffers(&display, one), 0);
    UninstallDisplayAdapter();
    EXPECT_EQ(BufferCalls, 1);
    EXPECT_EQ((std::vector<int32_t>{BufferArgs[0], BufferArgs[1], BufferArgs[2]}),
              (std::vector<int32_t>{77, 30, 20}));
    EXPECT_EQ(Pixel(display.displaybitmap, 29, 19), 0xABCDEFu);
    EXPECT_EQ(RenderDisplayBackground(vm, &display, one), display.displaybitmap);
    spriteentryinfo sprite{nullptr, 0, 0, 2, 2, nullptr};
    one->sprites = &sprite;
    // With a sprite present the second buffer is returned and not the first.
    EXPECT_EQ(RenderDisplayBackground(vm, &display, one), display.seconddisplaybitmap);
    // The sprite lives on this test's stack, so it is detached before the library frees the BGPic.
    one->sprites = nullptr;
    FreePixelBitMap(display.displaybitmap);
    FreePixelBitMap(display.seconddisplaybitmap);
}

// A table of colours "colors" = {c0, p0, c1, p1, ...} from index 0.
scripttable::value Colors(int pairs) {
    std::vector<scripttable::value> items;
    for (int i = 0; i < pairs; i++) {
        items.emplace_back(0x010101 * i);
        // Positions run evenly from 0 to 1: with 64 pairs, pair i sits at i / 63. A single pair
        // gets 0, which avoids dividing by zero.
        items.emplace_back(pairs > 1 ? double(i) / (pairs - 1) : 0.0);
    }
    return T({{"colors", L(items)}});
}

TEST_F(BGPics, GradientFills) {
    // The last field is the expected number of stored colours. It is compared only for cases whose
    // expected code is 0. The 64 and 65 pair cases mark the largest list that is accepted.
    struct fillcase {
        const char *what;
        int style;
        scripttable::value table;
        int code;
        int numcolors;
    } cases[] = {
        {"two pairs", 2, T({{"colors", L({0xFF0000, 0, 0x0000FF, 1})}}), 0, 2},
        {"one pair", 2, T({{"colors", L({0xFF0000, 0})}}), ERR_WRONGUSAGE, 0},
        {"64 pairs", 2, Colors(64), 0, 64},
        {"65 pairs", 2, Colors(65), ERR_INTERNAL, 0},
        {"position above 1", 2, T({{"colors", L({0xFF0000, 0, 0x0000FF, 1.5})}}), ERR_WRONGUSAGE, 0},
        {"colour not a number", 2, T({{"colors", L({"red", 0, 0x0000FF, 1})}}), ERR_NUMTABLEARG, 0},
        {"missing position", 2, T({{"colors", L({0xFF0000, 0, 0x0000FF})}}), ERR_MISSINGPARAMTR, 0},
        {"centerx 1.5 linear", 2, T({{"centerx", 1.5}}), 0, 0},
        {"centerx 1.5 radial", 3, T({{"centerx", 1.5}}), ERR_WRONGUSAGE, 0},
        {"centerx 1.5 conical", 4, T({{"centerx", 1.5}}), ERR_WRONGUSAGE, 0},
        {"balance -0.1 radial", 3, T({{"balance", -0.1}}), ERR_WRONGUSAGE, 0},
    };
    // Every case uses the number 1 again, so a successful call replaces the BGPic of the one
    // before.
    for (const fillcase &c : cases) {
        EXPECT_EQ(Call("creategradientbgpic", nullptr, 1, c.style, 0xFF0000, 0x0000FF, 8, 8, 0, c.table),
                  c.code)
            << c.what << " " << GetErrorString();
        // After a refused call, number 1 may still be the BGPic of an earlier case, so there is
        // nothing to compare.
        if (c.code) continue;
        EXPECT_EQ(Find(1)->fill.gradient.numcolors, c.numcolors) << c.what;
    }
    EXPECT_EQ(Call("creategradientbgpic", nullptr, 1, 2, 0xFF0000, 0x0000FF, 8, 8, 0, 5), ERR_TABEXPECTED);
    EXPECT_EQ(Call("creategradientbgpic", nullptr, 1, 2, 0xFF0000, 0x0000FF, 0, 8), ERR_BADDIMENSIONS);

    // A gap ends the list: {c0, 0, nil, nil, c2, 1} reads one pair.
    PushStackValue(vm, VM_GLOBALS_INDEX);
    // The call is built by hand so that the indices 2 and 3 can stay unset. The command is fetched
    // from the globals table, which is then removed from beneath it.
    PushString(vm, "creategradientbgpic");
    GetTableValue(vm, -2);
    RemoveStackValue(vm, -2);
    // Number, style, two colours, width, height and angle; with the options table that makes the 8
    // arguments of the call.
    for (double v : {1.0, 2.0, double(0xFF0000), double(0xFF), 8.0, 8.0, 0.0})
        PushNumber(vm, v);
    PushNewTable(vm);
    PushString(vm, "colors");
    PushNewTable(vm);
    for (auto [i, v] : std::vector<std::pair<int, double>>{{0, 0xFF0000}, {1, 0}, {4, 0xFF}, {5, 1}}) {
        PushNumber(vm, v);
        SetTableIndexRaw(vm, -2, i);
    }
    SetTableValue(vm, -3);
    // The same code as for a list with one pair, since the pair after the gap is not seen.
    // Clearing the stack then drops what the failed call left on it.
    EXPECT_EQ(CallProtected(vm, 8, 0, 0), ERR_WRONGUSAGE);
    SetStackTop(vm, 0);

    // Style 1: linear at 90 degrees whatever angle follows; an automatic id is returned.
    void *made = nullptr;
    // The nil in place of a number asks for an automatic id, which is the record's handle, and the
    // lookup below uses it with the number 0.
    ASSERT_EQ(Call("createrainbowbgpic", &made, nilarg{}, 1, 0xFF0000, 0x0000FF, 8, 8, 45), 0);
    ASSERT_NE(made, nullptr);
    qvidinfo automatic{0, made};
    bgpicinfo *rainbow = nullptr;
    ASSERT_EQ(FindBGPic(vm, &automatic, &rainbow, 0), 0);
    EXPECT_EQ(rainbow->fill.gradient.style, GRADIENT_LINEAR);
    EXPECT_EQ(rainbow->fill.gradient.angle, 90);
    // Without a size the current output's base size is taken.
    bgpicinfo output{};
    // A bare record with only its base size set is enough here, since the command takes 12 x 5
    // from it when width and height are left out.
    output.basewidth = 12, output.baseheight = 5;
    SetCurrentOutput(&output);
    ASSERT_EQ(Call("creategradientbgpic", nullptr, 3, 3, 0xFF0000, 0x0000FF), 0);
    EXPECT_EQ(Find(3)->basewidth, 12);
    EXPECT_EQ(Find(3)->baseheight, 5);
}

// A round trip: the fields are written to a table and read back as options. One gradient has just
// two colours, the other a list of three.
TEST_F(BGPics, GradientFieldsReadBack) {
    qvgradientinfo plain{};
    ResetGradientInfo(&plain, 0);
    plain.startcolor = 0x112233, plain.endcolor = 0x445566, plain.angle = 33;
    qvgradientinfo listed = plain;
    listed.style = GRADIENT_RADIAL;
    listed.centerx = 0.25, listed.balance = 0.75, listed.border = 0.125;
    listed.numcolors = 3;
    listed.colors[0] = {0xFF0000, 0}, listed.colors[1] = {0x00FF00, 0.5}, listed.colors[2] = {0x0000FF, 1};
    for (const qvgradientinfo *g : {&plain, &listed}) {
        PushNewTable(vm);
        PushGradientFields(vm, "gradient", g);
        PushString(vm, "gradientcolors");
        GetTableValue(vm, -2);
        // The colour list appears in the table only when there is one; otherwise the key is nil.
        EXPECT_EQ(GetValueType(vm, -1) == VT_NIL, g->numcolors == 0);
        SetStackTop(vm, -2);
        // Starts zeroed and not reset to defaults, so nonzero values below must have come through
        // the table.
        qvgradientinfo back{};
        int code = -1;
        ASSERT_EQ(InCommand(
                      [&] {
                          PushStackValue(vm, 1);
                          return 1;
                      },
                      [&] { code = ReadGradientOptions(vm, 1, &back, 0, 1); }),
                  0);
        // Two results are checked: InCommand's own, for an error raised inside, and the reader's.
        // The initial -1 would show that the reader never ran.
        ASSERT_EQ(code, 0);
        EXPECT_EQ(back.style, g->style);
        EXPECT_EQ(back.startcolor, g->startcolor);
        EXPECT_EQ(back.endcolor, g->endcolor);
        EXPECT_EQ(back.angle, g->angle);
        // Exact comparison works because 0.25, 0.75, 0.125 and 0.5 are represented exactly in
        // binary.
        EXPECT_EQ(back.centerx, g->centerx);
        EXPECT_EQ(back.balance, g->balance);
        EXPECT_EQ(back.border, g->border);
        ASSERT_EQ(back.numcolors, g->numcolors);
        for (int i = 0; i < g->numcolors; i++) {
            EXPECT_EQ(back.colors[i].color, g->colors[i].color);
            EXPECT_EQ(back.colors[i].position, g->colors[i].position);
        }
        SetStackTop(vm, 0);
    }
}

TEST_F(BGPics, TexturesAndColours) {
    brushinfo brush{};
    brush.header.id = {5, nullptr};
    brush.width = 16, brush.height = 2;
    brush.bitmap = AllocPixelBitMap(16, 2, 0, nullptr);
    // Each brush pixel tells where it came from: red counts the columns in row 0, green counts
    // them in row 1.
    for (int32_t x = 0; x < 16; x++) {
        WriteBitMapPixel(brush.bitmap, x, 0, 0x010000 * x, 0);
        WriteBitMapPixel(brush.bitmap, x, 1, 0x000100 * x, 0);
    }
    BrushList = &brush;
    // The offset is added to the target column and wrapped at the brush width: column 0 shows
    // brush column (0 - 10) mod 16 = 6, and column 10 shows column 0.
    ASSERT_EQ(Call("createtexturedbgpic", nullptr, 1, 5, 40, 4, -10, 0), 0);
    bgpicinfo *one = Find(1);
    EXPECT_EQ(one->kind, BGPICKIND_RERENDER);
    EXPECT_EQ(one->fill.style, FILLTEXTURE);
    EXPECT_EQ(Pixel(one->bitmap, 0, 0), 0x060000u);  // 10 pixels before the row's end
    EXPECT_EQ(Pixel(one->bitmap, 10, 0), 0u);
    // Rows repeat every 2, so row 3 shows brush row 1, again at column 6.
    EXPECT_EQ(Pixel(one->bitmap, 0, 3), 0x000600u);
    EXPECT_EQ(Pixel(one->fill.texture, 15, 0), 0x0F0000u);  // the fill keeps its own copy
    EXPECT_EQ(Call("createtexturedbgpic", nullptr, 2, 6, 40, 4), ERR_FINDBRUSH);
    EXPECT_EQ(Call("createtexturedbgpic", nullptr, 2, 5, 40, -4), ERR_BADDIMENSIONS);
    // Resized, the texture is tiled again.
    ASSERT_EQ(ResizeBGPic(vm, one, 20, 2, 0), 0);
    // The offset survives the resize, so the corner still shows brush column 6.
    EXPECT_EQ(Pixel(one->bitmap, 0, 0), 0x060000u);
    FreePixelBitMap(brush.bitmap);

    // This command answers a bad size with ERR_WRONGUSAGE, where the textured and gradient ones
    // give ERR_BADDIMENSIONS.
    EXPECT_EQ(Call("createbgpic", nullptr, 2, 0, 10), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("createbgpic", nullptr, 2, 10, -1), ERR_WRONGUSAGE);
    ASSERT_EQ(Call("createbgpic", nullptr, 2, 3, 3), 0);
    EXPECT_EQ(Pixel(Find(2)->bitmap, 2, 2), 0u);  // black by default
    EXPECT_EQ(Find(2)->kind, BGPICKIND_RASTER);
}

TEST_F(BGPics, AttributesAnswerForFreedButKeptBGPicsToo) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 30, 20, 0), 0);
    bgpicinfo *one = Find(1);
    for (int i = 0; i < 2; i++)  // the stack's own, freed with the BGPic
        AppendLayer(one, static_cast<qvLayer *>(AllocateMemory(sizeof(qvLayer), 1)));
    // Runs one attribute query inside a command with the arguments type, id and attribute. It
    // returns the numeric answer or the error code as a number; a string goes to *text, and the
    // result then stays -99.
    auto attribute = [&](const qvidinfo &id, int32_t which, std::string *text = nullptr) {
        double number = -99;
        int code = InCommand(
            [&] {
                PushNumber(vm, BGPIC);
                id.handle ? PushLightUserData(vm, id.handle) : PushNumber(vm, id.number);
                PushNumber(vm, which);
                return 3;
            },
            [&] {
                int n = BGPicAttribute(vm, which);
                // A return of 0 or 1 is the number of values pushed; anything else is an error
                // code.
                if (n < 0 || n > 1) {
                    number = n;  // an error code
                } else if (text && n == 1) {
                    *text = GetStringValue(vm, -1);
                } else if (n == 1) {
                    number = GetNumberValue(vm, -1);
                }
                SetStackTop(vm, 3);
            });
        EXPECT_EQ(code, 0);
        return number;
    };
    const qvidinfo id{1, nullptr};
    EXPECT_EQ(attribute(id, 0), 30);
    EXPECT_EQ(attribute(id, 1), 20);
    EXPECT_EQ(attribute(id, 6), 2);  // layers
    EXPECT_EQ(attribute(id, 9), BGPICKIND_RASTER);
    EXPECT_EQ(attribute(id, 16), 0);   // no mask
    EXPECT_EQ(attribute(id, 39), -1);  // no clip region active
    std::string loader;
    attribute(id, 91, &loader);
    EXPECT_EQ(loader, "inbuilt");
    EXPECT_EQ(attribute(id, 44), ERR_UNKNOWNATTR);
    display.shownbgpic = one;
    LinkDisplay(&display);
    ASSERT_EQ(Call("freebgpic", nullptr, 1), 0);
    // The display keeps the freed record alive. Its handle still answers with the old width, while
    // its former number is unknown.
    EXPECT_EQ(attribute(qvidinfo{0, one}, 0), 30);
    EXPECT_EQ(attribute(id, 0), ERR_FINDBGPIC);
    display.shownbgpic = nullptr;
}

// BGPics can be added with nothing but an image source while no bitmaps can be made yet.
// CreatePendingBGPicBitmaps makes up for it later.
TEST_F(BGPics, PicturesMadeBeforeTheFirstDisplayGetTheirBitmapsLater) {
    imagesourceinfo *raster = CreateImageSource(4, 2), *vector = CreateImageSource(4, 2);
    ASSERT_TRUE(raster && vector);
    for (imagesourceinfo *s : {raster, vector}) {
        uint32_t *p = GetImageSourcePixels(s);
        // Even columns get the transparent colour and odd ones green. With 4 pixels to a row, both
        // rows begin with a transparent pixel.
        for (int i = 0; i < 8; i++)
            p[i] = i % 2 ? 0xFF00FF00 : 0xFFFF00FF;
    }
    qvidinfo one{1, nullptr}, two{2, nullptr};
    ASSERT_EQ(AddBGPic(&one, BGPICKIND_RASTER, 4, 2, 4, raster, nullptr, nullptr, 0xFF00FF, nullptr, nullptr,
                       nullptr, nullptr),
              0);
    fillstyleinfo fill{};
    fill.style = FILLCOLOR;
    fill.fillcolor = 0x0000FF;
    ASSERT_EQ(AddBGPic(&two, BGPICKIND_RERENDER, 4, 2, 4, vector, nullptr, nullptr, 0xFF00FF, nullptr,
                       nullptr, &fill, nullptr),
              0);
    ASSERT_EQ(CreatePendingBGPicBitmaps(vm), 0);
    bgpicinfo *a = Find(1), *b = Find(2);
    EXPECT_EQ(a->source, nullptr);  // a raster picture lets its source go
    ASSERT_NE(a->mask, nullptr);    // from the transparent colour
    EXPECT_EQ(a->mask, a->mastermask);
    // In the mask, 0 marks a transparent pixel and 1 a visible one.
    EXPECT_EQ(ReadBitMapPixel(a->mask, 0, 0, 1), 0u);
    EXPECT_EQ(ReadBitMapPixel(a->mask, 1, 0, 1), 1u);
    EXPECT_EQ(b->source, vector);  // a re-renderable one keeps it
    EXPECT_EQ(b->mask, nullptr);   // composed over its fill
    EXPECT_EQ(Pixel(b->bitmap, 0, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(b->bitmap, 1, 1), 0x00FF00u);
}

TEST_F(BGPics, DisplayScaleAndPositions) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1, 10, 5, 0), 0);
    bgpicinfo *one = Find(1);
    // The BGPic needs a mask of its own for the scaled window mask below to be made.
    one->mastermask = one->basemask = one->mask = AllocMaskBitMap(one->masterbitmap, 10, 5, 1, nullptr, 0);
    bitmapinfo *mask = nullptr, *alpha = nullptr;
    ASSERT_EQ(ApplyDisplayScaleToBGPic(vm, &display, one, &mask, &alpha), 0);
    EXPECT_EQ(display.scalex, 1.0);
    EXPECT_EQ(mask, nullptr);
    display.scaled = 1;
    display.scaledwidth = 20, display.scaledheight = 15;
    ASSERT_EQ(ApplyDisplayScaleToBGPic(vm, &display, one, &mask, &alpha), 0);
    // The axes are scaled independently: 20 / 10 = 2 and 15 / 5 = 3.
    EXPECT_EQ(display.scalex, 2.0);
    EXPECT_EQ(display.scaley, 3.0);
    ASSERT_NE(mask, nullptr);  // the window's shape at the scaled size
    EXPECT_EQ(mask->width, 20);
    EXPECT_EQ(mask->height, 15);
    EXPECT_EQ(alpha, nullptr);
    // The scaled mask belongs to the caller, unlike the BGPic's own masks.
    FreeMaskBitMap(mask);

    display.scalefactoron = 1;
    display.scalefactor = 2.0;
    int32_t x = 0, y = 0;
    ASSERT_EQ(InCommand(
                  [&] {
                      PushNumber(vm, 1);
                      // With a factor of 2, x goes from 10 to 20, but 100000 is a value that the
                      // reader passes through unscaled.
                      scripttable::Push(vm, T({{"x", 10}, {"y", 100000}}));
                      return 2;
                  },
                  [&] { ReadBGPicPosition(vm, 2, &display, &x, &y); }),
              0);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 100000);
    ASSERT_EQ(InCommand(
                  [&] {
                      PushNumber(vm, 1);
                      return 1;
                  },
                  [&] { ReadBGPicPosition(vm, 2, &display, &x, &y); }),
              0);
    // With a single argument there is no table at index 2. Both variables are still written,
    // replacing the 20 and 100000 of the call before.
    EXPECT_EQ(x, 200000);
    EXPECT_EQ(y, 200000);
}

}  // namespace
}  // namespace qv
