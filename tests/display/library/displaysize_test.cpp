// Displays on an existing BGPic, made while the declared objects still lack their bitmaps, and the resizes
// that need more than the window: a shaped picture, layer scaling and layers that show the picture.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/displaylist.h"
#include "display/library/displays.h"
#include "graphics/bitmap.h"
#include "graphics/layerops.h"
#include "graphics/loaders/imagesource.h"
#include "images/bgpic.h"
#include "kernel/errorcodes.h"
#include "kernel/runtime.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/views.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::T;

// The pages of the bitmap's pixels the process has touched (fresh memory stays out of it until then).
size_t TouchedPages(bitmapinfo *b) {
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(b, LOCKF_READ, &lock)) return SIZE_MAX;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(lock.pixels) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(lock.pixels) +
                          size_t(lock.rowstride) * size_t(lock.bytesperpixel) * size_t(b->height);
    std::vector<unsigned char> resident((end - begin + page - 1) / page);
    UnlockBitMapPixels(&lock);
    if (mincore(reinterpret_cast<void *>(begin), end - begin, resident.data())) return SIZE_MAX;
    size_t touched = 0;
    for (unsigned char r : resident)
        touched += r & 1;
    return touched;
}

bgpicinfo *FindPicture(vmstateinfo *vm, int32_t number) {
    qvidinfo id{number, nullptr};
    bgpicinfo *b = nullptr;
    EXPECT_EQ(FindBGPic(vm, &id, &b, 0), 0);
    return b;
}

TEST_F(Displays, ADisplayShowsAnExistingBGPicWithoutOwningIt) {
    ASSERT_EQ(Call("createbgpic", nullptr, 5.0, 100.0, 50.0, 0xABCDEF), 0);
    // The picture's size wins over the size keys, which are not read.
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"bgpic", 5}, {"width", 0}, {"fillstyle", 9}})), 0);
    displayarrayinfo *d = Find(2);
    EXPECT_EQ(d->shownbgpic, FindPicture(vm, 5));
    EXPECT_EQ(d->width, 100);
    EXPECT_EQ(d->height, 50);
    EXPECT_EQ(d->fillcolor, 0xABCDEFu);
    EXPECT_EQ(Call("createdisplay", nullptr, 3.0, T({{"bgpic", 5}})), ERR_MULTIBGPIC);
    EXPECT_EQ(Call("createdisplay", nullptr, 3.0, T({{"bgpic", 6}})), ERR_FINDBGPIC);
    ASSERT_EQ(Call("opendisplay", nullptr, 2.0), 0);
    EXPECT_EQ(d->windowwidth, 100);
    EXPECT_EQ(Pixel(d->windowbitmap, 99, 49), 0xABCDEFu);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 2.0), 0);
    EXPECT_NE(FindPicture(vm, 5), nullptr);  // the script's picture stays
    // Freed by the script while shown, it goes with the display.
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"bgpic", 5}})), 0);
    ASSERT_EQ(Call("freebgpic", nullptr, 5.0), 0);
    ASSERT_NE(BGPicList, nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 2.0), 0);
    EXPECT_EQ(BGPicList, nullptr);
}

// Showing another picture keeps the one the display made (the declared display 1's BGPic 1): the script
// shows it again at will, and from then on it is the script's, so it stays when the display goes.
TEST_F(Displays, ShowingAnotherBGPicKeepsThePictureTheDisplayMade) {
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 40}, {"height", 30}})), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    displayarrayinfo *d = Find(1);
    ASSERT_EQ(d->shownbgpic, FindPicture(vm, 1));
    SetCurrentDisplay(d);
    ASSERT_EQ(Call("createbgpic", nullptr, 2.0, 50.0, 50.0, 0), 0);
    ASSERT_EQ(Call("displaybgpic", nullptr, 2.0), 0);
    EXPECT_EQ(d->shownbgpic, FindPicture(vm, 2));
    bgpicinfo *own = FindPicture(vm, 1);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->basewidth, 40);
    ASSERT_EQ(Call("displaybgpic", nullptr, 1.0), 0);
    EXPECT_EQ(d->shownbgpic, own);
    EXPECT_EQ(d->width, 40);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);
    EXPECT_EQ(FindPicture(vm, 1), own);
    EXPECT_NE(FindPicture(vm, 2), nullptr);
}

TEST_F(Displays, AWindowSizeTheSystemRefusesLeavesThePicture) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 100}, {"height", 50}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    platformopsinfo refusing = *HeadlessPlatform.ops;
    refusing.IsScreenModeAvailable = [](displayarrayinfo *) { return 0; };
    SetPlatformOps(&refusing);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, 300, 200, 0, 0, 0, RESIZE_LOGICAL),
              ERR_DISPLAYSIZE);
    EXPECT_STREQ(GetErrorString(), "300x200");
    EXPECT_EQ(d->shownbgpic->basewidth, 100);
    EXPECT_EQ(d->windowwidth, 100);
    SetPlatformOps(HeadlessPlatform.ops);
}

// While the declared objects are made, a display may show a picture that has only its image source; the
// first display to open makes the bitmaps and realizes every display.
TEST_F(Displays, DeclaredDisplaysShowPicturesThatGetTheirBitmapsAtTheFirstOpening) {
    imagesourceinfo *source = CreateImageSource(30, 20);
    ASSERT_NE(source, nullptr);
    uint32_t *pixels = GetImageSourcePixels(source);
    for (int i = 0; i < 30 * 20; i++)
        pixels[i] = 0xFF204060;
    qvidinfo seven{7, nullptr};
    ASSERT_EQ(AddBGPic(&seven, BGPICKIND_RASTER, 30, 20, 30, source, nullptr, nullptr, -1, nullptr, nullptr,
                       nullptr, nullptr),
              0);
    ASSERT_EQ(Call("createbgpic", nullptr, 1.0, 10.0, 10.0, 0), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0, T({{"bgpic", 7}, {"active", 1}})), 0);
    // Display 1 gets BGPic 1 in place of the script's one.
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 40}, {"height", 30}, {"color", 0x010203}})),
              0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    displayarrayinfo *d = Find(2);
    EXPECT_EQ(d->displaybitmap, nullptr);
    EXPECT_EQ(FindPicture(vm, 1), Find(1)->shownbgpic);
    EXPECT_EQ(FindPicture(vm, 1)->basewidth, 40);

    ASSERT_EQ(OpenInitialDisplaysReal(vm, nullptr), 0);
    EXPECT_EQ(CurrentDisplay(), d);
    ASSERT_NE(d->windowbitmap, nullptr);
    EXPECT_EQ(d->windowwidth, 30);
    EXPECT_EQ(Pixel(d->windowbitmap, 29, 19), 0x204060u);
    EXPECT_EQ(Pixel(Find(1)->windowbitmap, 39, 29), 0x010203u);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    for (double id : {1.0, 2.0})
        ASSERT_EQ(Call("freedisplay", nullptr, id), 0);
}

// A black display at start-up: its buffers and window come from fresh memory and nothing black is copied
// onto them (a copy would touch every page); what shows is black all the same.
TEST_F(Displays, ABlackStartupDisplayLeavesItsFreshBuffersUntouched) {
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 640}, {"height", 480}})), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    ASSERT_EQ(OpenInitialDisplaysReal(vm, nullptr), 0);
    displayarrayinfo *d = Find(1);
    ASSERT_NE(d->windowbitmap, nullptr);
    // The allocator's own record may share the first and last page.
    EXPECT_LE(TouchedPages(d->displaybitmap), 2u);
    EXPECT_LE(TouchedPages(d->windowbitmap), 2u);
    const headlessviewinfo *view = HeadlessView(d);
    ASSERT_EQ(view->pixels.size(), size_t{640 * 480});
    EXPECT_EQ(std::count(view->pixels.begin(), view->pixels.end(), 0xFF000000u), 640 * 480);
    for (auto [x, y] : {std::pair{0, 0}, std::pair{639, 479}})
        EXPECT_EQ(Pixel(d->displaybitmap, x, y), 0u);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);
}

// A black display the script made and drew into before opening it shows the drawing in its window.
TEST_F(Displays, ABlackDisplayDrawnIntoBeforeItOpensShowsTheDrawing) {
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"width", 40}, {"height", 30}})), 0);
    displayarrayinfo *d = Find(1);
    EXPECT_EQ(Pixel(d->displaybitmap, 39, 29), 0u);
    FillBitMapRect(d->displaybitmap, 30, 20, 10, 10, 0x00A0B0);
    SetCurrentDisplay(nullptr);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    EXPECT_EQ(Pixel(d->windowbitmap, 39, 29), 0x00A0B0u);
    EXPECT_EQ(Pixel(d->windowbitmap, 0, 0), 0u);
    EXPECT_EQ(HeadlessView(d)->pixels[29 * 40 + 39], 0xFF00A0B0u);
    SetCurrentDisplay(nullptr);
    SetCurrentOutput(nullptr);
    ASSERT_EQ(Call("freedisplay", nullptr, 1.0), 0);
}

TEST_F(Displays, DesktopDisplayOneRefusesADeclaredBGPicOne) {
    ASSERT_EQ(Call("createbgpic", nullptr, 1.0, 10.0, 10.0, 0), 0);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 1, 0);
    EXPECT_EQ(Call("createdisplay", nullptr, 1.0, T({{"desktop", 1}})), ERR_DISPLAYDESKTOP);
    SetRuntimeTags(vm, RTAG_STARTUPPHASE, 0, 0);
    // After the start-up a display 1 leaves the script's BGPic 1 alone.
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0), 0);
    EXPECT_EQ(FindPicture(vm, 1)->basewidth, 10);
}

// A window takes the shape of a picture with alpha only when it is made: a resize makes a new one.
TEST_F(Displays, AResizedDisplayWithAlphaGetsANewWindow) {
    ASSERT_EQ(Call("createbgpic", nullptr, 4.0, 60.0, 40.0, 0x808080), 0);
    bgpicinfo *b = FindPicture(vm, 4);
    b->alpha = b->basealpha = b->masteralpha = AllocAlphaBitMap(60, 40, 1, nullptr, 0);
    ASSERT_EQ(Call("createdisplay", nullptr, 1.0, T({{"bgpic", 4}, {"title", "S"}})), 0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    ClearWindowLog();
    ASSERT_EQ(ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, 90, 50, 0, 0, 0, RESIZE_LOGICAL), 0);
    EXPECT_EQ(WindowLog(),
              (std::vector<std::string>{"DestroyDisplayWindow \"S\" 930,520 90x50",
                                        "CreateDisplayWindow \"S\" 930,520 90x50 picture 90x50 flags 0x0"}));
    EXPECT_EQ(d->shownbgpic->basewidth, 90);
    EXPECT_NE(d->shownbgpic->alpha, nullptr);
    EXPECT_EQ(d->state, DISPSTATE_OPEN);
    EXPECT_EQ(Pixel(d->windowbitmap, 89, 49), 0x808080u);  // the whole picture at its new size
    // Below 1 nothing changes.
    EXPECT_EQ(ResizeDisplay(vm, d, 0, 0, 90, 0, 0, 0, 0, 0), ERR_BADDIMENSIONS);
    EXPECT_EQ(d->height, 50);
}

// A display with a scale factor shows a new picture at that factor, scaled automatically or by layers: the
// scale size and the window follow the picture. A scale size in the same table wins.
TEST_F(Displays, ANewPictureOnADisplayWithAScaleFactorKeepsTheFactor) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const double id = mode, picture = 10 + mode, other = 20 + mode;
        ASSERT_EQ(Call("createdisplay", nullptr, id,
                       T({{"width", 100}, {"height", 80}, {"scalemode", mode}, {"scalefactor", 2}, {"title", "F"}})),
                  0);
        ASSERT_EQ(Call("opendisplay", nullptr, id), 0);
        displayarrayinfo *d = Find(mode);
        ASSERT_EQ(d->width, 200);
        ASSERT_EQ(Call("createbgpic", nullptr, picture, 70.0, 50.0, 0x00FF00), 0);
        ClearWindowLog();
        ASSERT_EQ(Call("setdisplayattributes", nullptr, T({{"bgpic", picture}})), 0);
        EXPECT_EQ(d->shownbgpic, FindPicture(vm, static_cast<int32_t>(picture)));
        EXPECT_EQ(d->scaledwidth, 140);
        EXPECT_EQ(d->scaledheight, 100);
        EXPECT_EQ(d->width, 140);
        EXPECT_EQ(d->height, 100);
        EXPECT_EQ(d->scalex, 2.0);
        EXPECT_EQ(d->scaley, 2.0);
        const std::vector<std::string> log = WindowLog();
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(" 140x100"), std::string::npos) << log.back();
        ASSERT_EQ(Call("createbgpic", nullptr, other, 30.0, 20.0, 0), 0);
        ASSERT_EQ(Call("setdisplayattributes", nullptr,
                       T({{"bgpic", other}, {"scalewidth", 90}, {"scaleheight", 60}})),
                  0);
        EXPECT_EQ(d->width, 90);
        EXPECT_EQ(d->height, 60);
        EXPECT_EQ(d->scalex, 3.0);
        // DisplayBGPic changes the picture the same way; a picture of the same size keeps the window the
        // user gave it.
        ASSERT_EQ(Call("displaybgpic", nullptr, picture), 0);
        EXPECT_EQ(d->width, 140);
        EXPECT_EQ(d->height, 100);
        ASSERT_EQ(ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, 210, 150, 0, 0, 0, 0), 0);
        ASSERT_EQ(Call("createbgpic", nullptr, 30 + id, 70.0, 50.0, 0), 0);
        ASSERT_EQ(Call("displaybgpic", nullptr, 30 + id), 0);
        EXPECT_EQ(d->width, 210);
        EXPECT_EQ(d->height, 150);
    }
}

// A scaled display made while no display is current composes its picture for its own buffers: nothing is
// drawn through a missing current display (which would print an error line on the console).
TEST_F(Displays, AScaledDisplayMadeWithNoDisplayCurrentComposesQuietly) {
    SetCurrentDisplay(nullptr);
    testing::internal::CaptureStdout();
    ASSERT_EQ(
        Call(
            "createdisplay", nullptr, 1.0,
            T({{"width", 100}, {"height", 50}, {"scalemode", 1}, {"scalewidth", 200}, {"scaleheight", 100}})),
        0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Layer scaling renders the picture again at the new logical size; the window keeps its scale size, and a
// layer that showed the picture keeps the old one.
TEST_F(Displays, ALayerScaledDisplayRendersItsPictureAtTheNewLogicalSize) {
    ASSERT_EQ(
        Call(
            "createdisplay", nullptr, 1.0,
            T({{"width", 100}, {"height", 50}, {"scalemode", 2}, {"scalewidth", 200}, {"scaleheight", 100}})),
        0);
    ASSERT_EQ(Call("opendisplay", nullptr, 1.0), 0);
    displayarrayinfo *d = Find(1);
    bgpicinfo *b = d->shownbgpic;
    ASSERT_EQ(d->width, 200);
    qvLayer layer{};
    layer.type = LAYER_BGPICPART;
    layer.id = b->header.id;
    bgpicinfo *holder = nullptr;
    ASSERT_EQ(Call("createbgpic", nullptr, 9.0, 10.0, 10.0, 0), 0);
    holder = FindPicture(vm, 9);
    AppendLayer(holder, &layer);

    d->cursorx = 5;
    ASSERT_EQ(ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, 50, 25, 0, 0, 0, RESIZE_LOGICAL), 0);
    EXPECT_EQ(b->basewidth, 50);
    EXPECT_EQ(b->baseheight, 25);
    EXPECT_EQ(d->scalex, 4.0);
    EXPECT_EQ(d->scaley, 4.0);
    EXPECT_EQ(d->width, 200);  // the window stays
    EXPECT_EQ(d->windowwidth, 200);
    EXPECT_EQ(d->cursorx, 0);
    EXPECT_EQ(d->rightmargin, 49);
    ASSERT_NE(layer.id.handle, b->header.id.handle);  // moved to a copy at the old size
    auto *copy = static_cast<bgpicinfo *>(layer.id.handle);
    EXPECT_EQ(copy->basewidth, 100);
    EXPECT_EQ(copy->freed, 1);
    UnlinkLayer(holder, &layer);

    // Shown at its own size, the picture's new set also becomes what the display shows when asked, and the
    // buffers follow it.
    ASSERT_EQ(
        Call("createdisplay", nullptr, 2.0,
             T({{"width", 100}, {"height", 50}, {"scalemode", 2}, {"scalewidth", 100}, {"scaleheight", 50}})),
        0);
    displayarrayinfo *same = Find(2);
    bgpicinfo *shown = same->shownbgpic;
    ASSERT_EQ(shown->bitmap, shown->masterbitmap);
    ASSERT_EQ(
        ResizeDisplay(vm, same, 0, 0, 50, 25, 0, 0, 0, RESIZE_LOGICAL | RESIZE_SETCURRENT | RESIZE_NOWINDOW),
        0);
    EXPECT_EQ(shown->bitmap, shown->basebitmap);
    EXPECT_EQ(shown->width, 50);
    EXPECT_EQ(same->displaybitmap->width, 50);
    EXPECT_EQ(same->scalex, 2.0);
}

}  // namespace
}  // namespace qv
