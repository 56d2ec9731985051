/*
 * Checks that blits, refresh waits, pointer changes and requesters reach an installed adapter, and
 * that pointers and requesters fall back to the platform when no adapter serves them. The fixture
 * fills a fake adapter table and sets the headless platform operations. Adapter calls leave their
 * traces in FakeState and in a log of text lines that TakeLog hands out and empties, while the
 * headless side answers requesters from a queue and records what it was asked. Tests change the
 * table or the display first, then call the dispatch functions and compare these records. Adapter,
 * requester adapter, catalog and shell services are shared state, so they have to be taken back
 * after use.
 */
#include "display/adapterdispatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "display/displaylist.h"
#include "display/requesterwrappers.h"
#include "graphics/bitmap.h"
#include "graphics/displayrecords.h"
#include "graphics/pointerdispatch.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/os/memory.h"
#include "platform/headless/pointers.h"
#include "platform/headless/requesters.h"
#include "platform/headless/windows.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "tests/support/fakeadapter.h"

namespace qv {
namespace {

// Holds one display that is marked open without a real window behind it. Each test gets a fresh
// adapter table and may change its flags, slots or calling convention before installing it.
class Dispatch : public FakeAdapter {
  protected:
    // Its address serves as the display's window handle; the value is not used.
    int window = 0;
    displayarrayinfo display{};
    bitmapinfo *source = nullptr;

    void SetUp() override {
        FakeAdapter::SetUp();
        table = MakeFakeDisplayAdapter();
        ASSERT_EQ(InitDisplayRecords(), 0);
        SetPlatformOps(HeadlessPlatform.ops);
        RecordWindowLog(true);
        display.state = DISPSTATE_OPEN;
        display.window = &window;
        // Turns up again as the smooth field of the blit that the adapter receives.
        display.smoothscale = 1;
    }
    // The source is made after the adapter is installed, in the adapter's pixel format.
    void InstallWithSource(uint32_t flags) {
        Install(flags);
        source = AllocPixelBitMap(8, 8, 0, nullptr);
        ASSERT_NE(source, nullptr);
    }
    void TearDown() override {
        // Source and scratch bitmaps exist in some tests only; in the others these pointers are
        // still null from their initialisers.
        FreePixelBitMap(source);
        FreePixelBitMap(display.scratchbitmap);
        FreePixelBitMap(display.blitscratchbitmap);
        InstallRequesterAdapter(nullptr);
        SetPlatformOps(nullptr);
        ResetHeadlessPointers();
        ResetHeadlessRequesters();
        RecordWindowLog(false);
        FreeDisplayRecords();
        FakeAdapter::TearDown();
        // Checked after all the rest has been given back, so a text that remains here was never
        // returned to the adapter.
        EXPECT_EQ(FakeState.livetexts, 0) << "requester answers not given back";
    }
};

// A scaled blit goes through a copy only when the adapter cannot scale; the copy is kept while the scaled
// size stays. It has a bitmap of its own: the display's scratch bitmap keeps the picture's size.
TEST_F(Dispatch, ScaledBlitsCopyThroughTheScratchBitmapOnlyWhenTheAdapterCannotScale) {
    InstallWithSource(0);
    display.scratchbitmap = AllocPixelBitMap(8, 8, 0, nullptr);
    bitmapinfo *picturescratch = display.scratchbitmap;
    // Takes 6x5 pixels from position 1,2 of the source and shows them as 12x10 at 3,4.
    ASSERT_EQ(BlitBitMapToDisplay(source, 1, 2, &display, 3, 4, 6, 5, 12, 10, 0, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"blt 32 window"}));
    displayblitinfo r = FakeState.lastblit;
    // The copy is already scaled, so the adapter is told to draw it from 0,0 with 12x10 as both
    // the plain and the scaled size. The extra value is -1 because the call passed no extra data.
    EXPECT_EQ(std::vector<int32_t>({r.sourcex, r.sourcey, r.targetx, r.targety, r.width, r.height,
                                    r.scaledwidth, r.scaledheight, r.smooth, r.extravalue}),
              std::vector<int32_t>({0, 0, 3, 4, 12, 10, 12, 10, 1, -1}));
    EXPECT_EQ(r.extradata, nullptr);
    bitmapinfo *scratch = display.blitscratchbitmap;
    ASSERT_NE(scratch, nullptr);
    // Another source rectangle but again 12x10 as the result, so the bitmap can be used again. The
    // next call asks for 16x16 and needs a new one.
    BlitBitMapToDisplay(source, 0, 0, &display, 0, 0, 4, 4, 12, 10, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(display.blitscratchbitmap, scratch) << "same scaled size: the copy's bitmap stays";
    BlitBitMapToDisplay(source, 0, 0, &display, 0, 0, 4, 4, 16, 16, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(display.blitscratchbitmap->width, 16);
    EXPECT_EQ(display.scratchbitmap, picturescratch);
    EXPECT_EQ(display.scratchbitmap->width, 8);

    UninstallDisplayAdapter();
    // The copy is dropped and its pointer cleared, so that the null check at the end shows that a
    // scaling adapter gets no copy made.
    FreePixelBitMap(display.blitscratchbitmap);
    display.blitscratchbitmap = nullptr;
    Install(ADAPTERF_SCALEDBLIT);
    const uint8_t block[32] = {7};
    blitextrainfo extra{block, {1, 2, 3}, 42};
    // Throws away what was logged so far, so the next comparison sees this blit alone.
    TakeLog();
    BlitBitMapToDisplay(source, 1, 2, &display, 3, 4, 6, 5, 12, 10, 0, nullptr, nullptr, &extra);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"blt 0 window"}));
    r = FakeState.lastblit;
    // With a scaling adapter the original rectangle arrives unchanged, 6x5 from 1,2, along with
    // the scaled width of 12 and the caller's extra value of 42.
    EXPECT_EQ(std::vector<int32_t>({r.sourcex, r.sourcey, r.width, r.height, r.scaledwidth, r.extravalue}),
              std::vector<int32_t>({1, 2, 6, 5, 12, 42}));
    EXPECT_EQ(r.extrabytes[2], 3);
    EXPECT_EQ(display.blitscratchbitmap, nullptr);
}

TEST_F(Dispatch, AScaledBlitWithoutScratchMemoryFailsWithoutDrawing) {
    // With this flag bitmaps are allocated by the adapter, which is what lets failalloc make the
    // scratch bitmap fail.
    Install(ADAPTERF_OWNSBITMAPS);
    bitmapinfo *owned = AllocPixelBitMap(8, 8, 0, nullptr);
    ASSERT_NE(owned, nullptr);
    // Set after the source bitmap exists; from here on the copy for the 16x16 result cannot be
    // had.
    FakeState.failalloc = true;
    TakeLog();
    EXPECT_EQ(BlitBitMapToDisplay(owned, 0, 0, &display, 0, 0, 8, 8, 16, 16, 0, nullptr, nullptr, nullptr),
              ERR_BITMAP);
    // Searching backwards from position 0 tests whether the line begins with "blt". Other lines,
    // such as a failed allocation, may appear.
    for (const std::string &line : TakeLog())
        EXPECT_NE(line.rfind("blt", 0), 0u) << line;
    FakeState.failalloc = false;
    // Freed before the adapter is uninstalled, because the bitmap belongs to it.
    FreePixelBitMap(owned);
    UninstallDisplayAdapter();  // the fixture's source is no bitmap of the adapter
}

// A foreign-convention adapter cannot be called here: its calls count as answers of 0.
TEST_F(Dispatch, ForeignAdapterCallsAnswerZero) {
    // Has to be in the table before Install is called.
    table.callconv = ADAPTER_CALLCONV_FOREIGN;
    // This slot would answer 1, so the 0 that ClearDisplay returns shows that it was not called.
    table.Cls = [](void *, uint32_t) -> int32_t { return 1; };
    Install(0);
    EXPECT_EQ(ClearDisplay(&display, 0), 0);
    EXPECT_EQ(FillDisplayRect(&display, 0, 0, 2, 2, 0xFF0000), 0);
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(AdapterForceEventLoopIteration(), 1);
}

// What one satellite was told, one line per message. Each satellite gets its own through the
// userdata pointer.
struct satlog {
    std::vector<std::string> lines;
};

// Writes down the message number and, for a blit, the picture's size and target width. With tag4
// set to 1 it also takes itself out of the display's list while that list is being served, which
// is the case the dispatcher must survive.
intptr_t Satellite(dispsatelliteinfo *self, int32_t message, void *data, void *userdata) {
    auto *log = static_cast<satlog *>(userdata);
    std::string line = std::to_string(message);
    if (message == SATMSG_BLIT) {
        const auto *info = static_cast<const satelliteblitinfo *>(data);
        line += " " + std::to_string(info->width) + "x" + std::to_string(info->height) + " " +
                std::to_string(info->targetwidth);
        // A software picture comes locked: its pixels and the bytes of a row.
        if (!info->handle) line += info->pixels ? " pixels " + std::to_string(info->bytesperrow) : " none";
    }
    log->lines.push_back(line);
    // The first satellite leaves the display in its callback.
    if (self->tag4 == 1) {
        displayarrayinfo *d = self->display;
        // The variable link points at the pointer that leads to the current satellite, so the
        // first one in the list is unhooked in the same way as a later one.
        for (dispsatelliteinfo **link = &d->satellites; *link; link = &(*link)->next)
            if (*link == self) {
                *link = self->next;
                break;
            }
    }
    return 0;
}

TEST_F(Dispatch, SatellitesAreServedEvenWhenOneRemovesItself) {
    InstallWithSource(0);
    satlog first, second;
    // Made before the other because that one links to it. It carries SATELLITE_SHOWN and so
    // receives the scaled 16x16 picture, while the first satellite gets the 8x8 source.
    dispsatelliteinfo b{nullptr, Satellite, &second, 0, 0, &display, 0, SATELLITE_SHOWN, 0, 0};
    dispsatelliteinfo a{&b, Satellite, &first, 0, 1, &display, 1, 0, 0, 0};
    display.satellites = &a;
    BlitBitMapToDisplay(source, 0, 0, &display, 0, 0, 8, 8, 16, 16, 0, nullptr, nullptr, nullptr);
    // Reads as message 0, a size of 8x8, a target width of 8 and rows of 32 bytes, which is 8
    // pixels of 4 bytes. The scaled picture below has 16 pixels in a row and so 64 bytes.
    EXPECT_EQ(first.lines, (std::vector<std::string>{"0 8x8 8 pixels 32"}));
    EXPECT_EQ(second.lines, (std::vector<std::string>{"0 16x16 16 pixels 64"}))
        << "takes the picture as shown";
    EXPECT_EQ(display.satellites, &b);

    // The refresh wait: the adapter gets the frame value; only satellites that want refreshes are told.
    Install(ADAPTERF_VWAIT);
    // The list is rebuilt with the removed satellite at its end and its tag4 cleared so that it
    // stays. The one in front does not want refreshes and must be passed over without ending the
    // walk.
    b.wantsrefresh = 0;
    b.next = &a;
    a.next = nullptr;
    a.tag4 = 0;
    EXPECT_EQ(WaitDisplayRefresh(nullptr, &display, 3), 0);
    // The frame value 3 reaches the adapter under tag 1.
    EXPECT_EQ(FakeState.lasttags, (std::vector<std::pair<int32_t, int64_t>>{{1, 3}}));
    EXPECT_EQ(first.lines.size(), 2u);
    // A refresh message carries no picture, so its line is the bare message number.
    EXPECT_EQ(first.lines.back(), "5");
    EXPECT_EQ(second.lines.size(), 1u);
    // The satellites are local variables; the display must not point at them once the test ends.
    display.satellites = nullptr;
}

TEST_F(Dispatch, MousePositionAndQualifiersOfADisplayThatIsNotOpenAreTheStoredOnes) {
    display.state = DISPSTATE_CLOSED;
    display.mousex = 17;
    display.mousey = 23;
    display.qualifiers = 4;
    int32_t x, y;
    GetDisplayMousePos(&display, &x, &y);
    // Both coordinates in one number: 17 * 100 + 23 = 1723.
    EXPECT_EQ(x * 100 + y, 1723);
    EXPECT_EQ(GetDisplayQualifiers(&display), 4u);
    // Without a way to read the screen, a grab fails.
    bitmapinfo *grabbed = nullptr;
    display.state = DISPSTATE_OPEN;
    EXPECT_EQ(GrabDisplayPixels(&display, 0, 0, 4, 4, &grabbed), ERR_GRABSCREEN);
    EXPECT_EQ(grabbed, nullptr);
}

// ---- Requesters ----

const char *German(void *, int n, const char *builtin) {
    // Translates two catalog entries and returns the built-in text for the rest, as a catalog with
    // gaps would.
    return n == 338 ? "Ja" : n == 339 ? "Nein" : builtin;
}

// The low bits name the button set and the icon adds 0x20 shifted left by its number: icon 2 gives
// 0x80, icon 4 gives 0x200, and -1 adds nothing. Letter case does not matter. Buttons that match
// no known set give 16, as "ja|nein" does until the German catalog makes it the yes and no set
// with the value 4.
TEST_F(Dispatch, SystemRequesterButtonSetsIncludingTheCatalogsLanguage) {
    struct row {
        const char *buttons;
        int32_t icon;
        uint32_t flags;
    } rows[] = {{"OK", -1, 1},           {"ok|cancel", 0, 2 | 0x20},
                {"Yes|No", 2, 4 | 0x80}, {"Yes|No|Cancel", 4, 8 | 0x200},
                {"Retry|Quit", -1, 16},  {"ja|nein", -1, 16}};
    for (const row &r : rows)
        EXPECT_EQ(SystemRequesterFlags(r.buttons, r.icon), r.flags) << r.buttons;
    SetMessageCatalog(German, nullptr);
    EXPECT_EQ(SystemRequesterFlags("ja|nein", -1), 4u);
    // The catalog is shared by the whole process, so the German one must not stay for later tests.
    SetMessageCatalog(nullptr, nullptr);
}

TEST_F(Dispatch, RequestersPassTheirTagsAndResetTheDisplaysInput) {
    InstallRequesterAdapter(&table);
    table.flags = REQADAPTER_SYSTEM | REQADAPTER_FILE | REQADAPTER_FONT;
    // Stands for a key held down when the requester opens. It must read as released afterwards,
    // since the release may go to the requester instead of the display.
    display.keystates[5] = 1;
    int32_t choice = 0;
    ASSERT_EQ(ShowSystemRequester(nullptr, &display, "t", "b", "Retry|Quit", 1, 1, &choice), 0);
    EXPECT_EQ(choice, 1);
    // 16 for buttons outside the known sets, 0x40 for icon 1.
    EXPECT_EQ(FakeState.lastrequestflags, 16u | 0x40u);
    ASSERT_EQ(FakeState.lasttags.size(), 2u);
    EXPECT_EQ(FakeState.lasttags[1].first, 2);
    EXPECT_EQ(display.keystates[5], 0);
    EXPECT_EQ(display.requesteropen, 0);

    filerequestresultinfo result;
    // The pattern "#?" lets all files through, so no filter tag is sent and one tag remains. The
    // "png" request below has a second tag that points to the filter text.
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "t", "#?", 0, nullptr, nullptr, 1, &result), 0);
    EXPECT_EQ(FakeState.lasttags, (std::vector<std::pair<int32_t, int64_t>>{{1, 1}}));
    EXPECT_EQ(result.success, 0) << "cancelled";
    FakeState.filesanswer = {"/tmp/pics/a.png", "/tmp/pics/b.png"};
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "t", "png", 1, nullptr, nullptr, 1, &result), 0);
    ASSERT_EQ(FakeState.lasttags.size(), 2u);
    EXPECT_STREQ(reinterpret_cast<const char *>(FakeState.lasttags[1].second), "png");
    EXPECT_EQ(FakeState.lastrequestflags, 1u) << "multi-selection";
    EXPECT_STREQ(result.folder, "/tmp/pics");
    // The names lie one behind the other, each with its zero byte: 5 + 1 + 5 + 1 = 12. The count
    // is needed because a comparison as a C string would end after "a.png".
    EXPECT_EQ(std::string(result.names, 12), std::string("a.png\0b.png\0", 12));
    EXPECT_EQ(result.count, 2);
    FreeFileRequestResult(&result);

    // Family, size and colour are separated by bars, and the colour is decimal: 16711680 is
    // 0xFF0000.
    FakeState.fontanswer = "DejaVu Sans|14|16711680";
    FakeState.fontflags = 0x40 | 0x2 | 0x1000 | 0x4000 | 0x10000;
    fontrequestinfo font;
    int32_t ok = 0;
    ASSERT_EQ(ShowFontRequester(nullptr, &display, "t", "Sans", 12, 1, &font, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(font.family, "DejaVu Sans");
    EXPECT_EQ(std::vector<int>({font.size, font.color, font.weight, font.slant, font.underline,
                                font.strikeout, font.bold, font.italic}),
              std::vector<int>({14, 0xFF0000, 40, 100, 1, 0, 1, 0}))
        << "the first weight flag found counts";
}

// With an adapter its pointer slots serve, else the platform's pointer operations; an image that cannot be
// made is ERR_POINTERIMG and leaves nothing behind.
TEST_F(Dispatch, PointersGoToTheAdapterElseThePlatform) {
    const uint32_t pixels[] = {0xFF102030, 0x80FFFFFF};
    Install(0);
    void *image = nullptr;
    int32_t width = 2, height = 1;
    // The values 1 and 0 are the hot spot and appear in the log as "hot 1,0".
    ASSERT_EQ(CreatePointerImage(pixels, 1, 0, &image, &width, &height), 0);
    ASSERT_NE(image, nullptr);
    WarpDisplayPointer(&display, 5, 6);
    SetPointerVisibility(&display, 0);
    InstallDisplayPointer(&display, image, STDPTR_CUSTOM);
    InstallDisplayPointer(&display, nullptr, STDPTR_BUSY);
    FreePointerImage(image);
    // Setting a pointer also shows it: "showpointer 1" follows both "setpointer" lines although
    // the pointer was hidden just before. The number after "setpointer" is the pointer type, and
    // "none" stands for the null image of a standard pointer.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "createpointer 2x1 hot 1,0 first " + std::to_string(pixels[0]),
                             "movepointer 5 6", "showpointer 0", "setpointer 2 image", "showpointer 1",
                             "setpointer 1 none", "showpointer 1", "freepointer"}));
    FakeState.failpointer = true;
    // Any address other than null will do; it shows that a failed call resets the caller's pointer
    // instead of leaving it.
    image = &width;
    EXPECT_EQ(CreatePointerImage(pixels, 0, 0, &image, &width, &height), ERR_POINTERIMG);
    EXPECT_EQ(image, nullptr);
    // No pixels, a width of zero, a negative height, and two sides that are fine by themselves but
    // make 16384 * 16384 = 268435456 pixels.
    struct row {
        const uint32_t *pixels;
        int32_t width, height;
    } bad[] = {{nullptr, 2, 1}, {pixels, 0, 1}, {pixels, 2, -1}, {pixels, 1 << 14, 1 << 14}};
    // The fake adapter would succeed again now, so the errors below come from the check made
    // before it is asked.
    FakeState.failpointer = false;
    TakeLog();
    for (const row &r : bad) {
        width = r.width, height = r.height;
        EXPECT_EQ(CreatePointerImage(r.pixels, 0, 0, &image, &width, &height), ERR_POINTERIMG) << r.width;
    }
    EXPECT_TRUE(TakeLog().empty()) << "refused before the adapter is asked";

    UninstallDisplayAdapter();
    // The loop above has left its last sizes in these variables.
    width = 2, height = 1;
    ASSERT_EQ(CreatePointerImage(pixels, 1, 0, &image, &width, &height), 0);
    const auto *cursor = static_cast<const headlesscursorinfo *>(image);
    EXPECT_EQ(std::vector<uint32_t>(cursor->pixels, cursor->pixels + 2),
              std::vector<uint32_t>(pixels, pixels + 2));
    InstallDisplayPointer(&display, image, STDPTR_CUSTOM);
    WarpDisplayPointer(&display, 7, 8);
    SetPointerVisibility(&display, 0);
    const headlesspointerinfo *shown = HeadlessPointer(&display);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->cursor, cursor);
    EXPECT_EQ(shown->x, 7);
    EXPECT_EQ(shown->visible, 0);
    FreePointerImage(image);
    // The cursor was the one shown, so freeing it has to clear the window's pointer to it as well.
    // The record of the window itself stays.
    EXPECT_EQ(shown->cursor, nullptr) << "the window lets go of a freed image";
}

// A quit already pending when a requester is asked (a terminal's signal, a display's close request the pump
// has not acted on yet) answers it as cancelled at once: neither the adapter nor the platform is asked, and
// neither builds a dialog that the quit would only close again.
TEST_F(Dispatch, AQuitPendingAnswersEveryRequesterCancelledWithoutAskingIt) {
    InstallRequesterAdapter(&table);
    table.flags = REQADAPTER_SYSTEM | REQADAPTER_FILE | REQADAPTER_FONT;
    FakeState.filesanswer = {"/tmp/a.png"};
    ASSERT_EQ(CreateWindowRecord(nullptr, &display), 0);
    // Static because a lambda without captures is needed for the function pointer below, and such
    // a lambda can reach no local variable. It is assigned in a statement of its own since a
    // static initialiser runs once, while a repeated test has a new display.
    static displayarrayinfo *first;
    first = &display;
    static const shellservicesinfo services = {[] { return first; }, nullptr, nullptr, nullptr, nullptr};
    SetShellServices(&services);
    // The two sources of a quit, each as a function that switches it on with 1 and off with 0, so
    // both go through the same checks.
    const struct {
        const char *what;
        void (*pending)(displayarrayinfo *d, int32_t on);
    } quits[] = {
        {"signal", [](displayarrayinfo *, int32_t on) { NoteQuitSignal(on ? SIGINT : 0); }},
        {"close request", [](displayarrayinfo *d, int32_t on) { WindowRecord(d)->closerequested = on; }},
    };
    for (const auto &quit : quits) {
        // If a requester were asked in spite of the quit, it would find one of these answers and
        // return 1 or "answer" instead of the cancelled result.
        for (int i = 0; i < 5; i++) {
            headlessanswerinfo a;
            a.choice = 1;
            a.text = "answer";
            QueueHeadlessAnswer(a);
        }
        quit.pending(&display, 1);
        // Starts with a value that is neither a button nor a cancel, so a 0 must have been written
        // by the call.
        int32_t choice = 5, ok = 5;
        EXPECT_EQ(ShowSystemRequester(nullptr, &display, "t", "b", "OK|Cancel", 0, 1, &choice), 0);
        EXPECT_EQ(choice, 0) << quit.what;
        filerequestresultinfo files;
        EXPECT_EQ(ShowFileRequester(nullptr, &display, "t", "#?", 0, nullptr, nullptr, 1, &files), 0);
        EXPECT_EQ(files.success, 0) << quit.what;
        FreeFileRequestResult(&files);
        fontrequestinfo font{};
        EXPECT_EQ(ShowFontRequester(nullptr, &display, "t", "Sans", 12, 1, &font, &ok), 0);
        EXPECT_EQ(ok, 0) << quit.what;
        char *text = nullptr;
        EXPECT_EQ(ShowPathRequester(nullptr, &display, "t", 0, "/", 1, &text), 0);
        EXPECT_EQ(text, nullptr) << quit.what;
        FreeMemory(text);
        EXPECT_EQ(ShowStringRequester(nullptr, &display, "t", "b", "def", 0, 0, 0, 1, &text), 0);
        EXPECT_EQ(text, nullptr) << quit.what;
        FreeMemory(text);
        // The items end with a zero byte each, and the zero that closes the literal ends the list.
        // Cancelled is -1 here and for the colour, because 0 is a valid item and a valid colour.
        EXPECT_EQ(ShowListRequester(nullptr, &display, "t", "b", "one\0two\0", 0, 1, &choice), 0);
        EXPECT_EQ(choice, -1) << quit.what;
        EXPECT_EQ(ShowColorRequester(nullptr, &display, "t", 0xFF, 1, &choice), 0);
        EXPECT_EQ(choice, -1) << quit.what;
        EXPECT_TRUE(HeadlessRequests().empty()) << quit.what;
        // Without the quit the next one is asked.
        quit.pending(&display, 0);
        // The five answers are still in the queue, so this call takes the first of them and
        // returns its choice of 1.
        EXPECT_EQ(ShowColorRequester(nullptr, &display, "t", 0xFF, 1, &choice), 0);
        EXPECT_EQ(choice, 1) << quit.what;
        // Drops the four answers left over and the recorded request, so the second kind of quit
        // starts from the same state.
        ResetHeadlessRequesters();
    }
    // The services hand out the display, so they are removed before its window record goes.
    SetShellServices(nullptr);
    FreeWindowRecord(&display);
}

// Without a requester adapter the platform's requesters answer: the headless ones from their queue, and with
// none queued at once as cancelled.
TEST_F(Dispatch, BuiltInRequestersAnswerFromThePlatformsQueue) {
    // Queues one answer. Which field counts depends on the requester: choice is the button, the
    // list item, the colour or the font size, and text is the folder, the path, the typed text or
    // the font family.
    auto answer = [](int32_t choice, const char *text, std::vector<std::string> names = {}) {
        headlessanswerinfo a;
        a.choice = choice;
        a.text = text;
        a.names = std::move(names);
        QueueHeadlessAnswer(a);
    };
    int32_t choice = -5;
    answer(2, "");
    // Empties the log so that the single entry checked below comes from this requester.
    ClearWindowLog();
    ASSERT_EQ(ShowSystemRequester(nullptr, &display, "t", "b", "Yes|No|Cancel", 3, 1, &choice), 0);
    EXPECT_EQ(choice, 2);
    ASSERT_EQ(WindowLog().size(), 1u) << "the display's window takes the focus back";
    EXPECT_EQ(WindowLog()[0].rfind("FocusDisplayWindow ", 0), 0u);
    answer(0, "/home/u", {"a.png", "b.png"});
    filerequestresultinfo files;
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "t", "#?", 1, "/home", "x.png", 1, &files), 0);
    EXPECT_EQ(files.success, 1);
    EXPECT_STREQ(files.folder, "/home/u");
    // Twelve bytes for the two names and one more zero that ends the list.
    EXPECT_EQ(std::string(files.names, 13), std::string("a.png\0b.png\0\0", 13));
    EXPECT_EQ(files.count, 2);
    FreeFileRequestResult(&files);
    answer(0, "/srv");
    char *text = nullptr;
    ASSERT_EQ(ShowPathRequester(nullptr, &display, "t", 2, "/", 1, &text), 0);
    EXPECT_STREQ(text, "/srv");
    FreeMemory(text);
    answer(0, "typed");
    ASSERT_EQ(ShowStringRequester(nullptr, &display, "t", "b", "def", 3, 10, 1, 1, &text), 0);
    EXPECT_STREQ(text, "typed");
    FreeMemory(text);
    answer(1, "");
    ASSERT_EQ(ShowListRequester(nullptr, &display, "t", "b", "one\0two\0", -1, 1, &choice), 0);
    EXPECT_EQ(choice, 1);
    answer(0x123456, "");
    ASSERT_EQ(ShowColorRequester(nullptr, &display, "t", 0xFF, 1, &choice), 0);
    EXPECT_EQ(choice, 0x123456);
    // The choice of 14 comes back as the font's size.
    answer(14, "Serif");
    fontrequestinfo font{};
    int32_t ok = 0;
    ASSERT_EQ(ShowFontRequester(nullptr, &display, "t", "Sans", 12, 1, &font, &ok), 0);
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(font.family, "Serif");
    EXPECT_EQ(font.size, 14);
    // The requests in the order they were made, with the arguments that the platform received: the
    // initial colour 0xFF shows as 255 and the list's items are split at their zero bytes.
    EXPECT_EQ(
        HeadlessRequests(),
        (std::vector<std::string>{"system \"t\" \"b\" \"Yes|No|Cancel\" icon 3",
                                  "file \"t\" \"#?\" mode 1 \"/home\" \"x.png\"", "path \"t\" mode 2 \"/\"",
                                  "string \"t\" \"b\" \"def\" type 3 max 10 secret 1",
                                  "list \"t\" \"b\" \"one\" \"two\" initial -1", "colour \"t\" initial 255",
                                  "font \"t\" \"Sans\" size 12"}));

    // Nothing queued: cancelled, and the display's input reset all the same.
    display.keystates[3] = 1;
    // The variable still holds the address freed above, so a null afterwards shows that a
    // cancelled call writes its result too.
    ASSERT_EQ(ShowStringRequester(nullptr, &display, "t", "b", nullptr, 0, 0, 0, 1, &text), 0);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(ShowFileRequester(nullptr, &display, "t", "*", 0, nullptr, nullptr, 1, &files), 0);
    EXPECT_EQ(files.success, 0);
    ASSERT_EQ(ShowColorRequester(nullptr, &display, "t", -1, 1, &choice), 0);
    EXPECT_EQ(choice, -1);
    EXPECT_EQ(display.keystates[3], 0);
    EXPECT_EQ(display.requesteropen, 0);
    // An answer that fails passes its error through.
    headlessanswerinfo failing;
    // An error is not the same as a cancel: the call returns ERR_MEM instead of 0, and the result
    // is null in both cases.
    failing.error = ERR_MEM;
    QueueHeadlessAnswer(failing);
    EXPECT_EQ(ShowPathRequester(nullptr, &display, "t", 0, nullptr, 1, &text), ERR_MEM);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace qv
