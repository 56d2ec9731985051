/*
 * Tests finding displays by id or window, the current display, monitor queries, saved output
 * state, input state, hardware bitmap lookup and position scaling. They run on two zeroed display
 * records owned by the fixture, which nothing opens: a test sets just the fields its case reads.
 * The fixture sets up the display records and the headless platform first, and afterwards takes
 * back the links, adapter and monitors a test may have left.
 */
#include "display/displaylist.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "graphics/adapter.h"
#include "graphics/displayrecords.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/windows.h"

namespace qv {
namespace {

class DisplayList_ : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(InitDisplayRecords(), 0);
        SetPlatformOps(HeadlessPlatform.ops);
    }
    void TearDown() override {
        // Runs whether or not the test linked them, so UnlinkDisplay has to accept a display that
        // is not in the list.
        for (displayarrayinfo *d : {&one, &two})
            UnlinkDisplay(d);
        UninstallDisplayAdapter();
        SetHeadlessMonitors(nullptr, 0);
        SetPlatformOps(nullptr);
        FreeDisplayRecords();
    }
    displayarrayinfo one{}, two{};
};

TEST_F(DisplayList_, FindsDisplaysByIdAndWindow) {
    one.header.id = {1, nullptr};
    // An automatic id has number 0 and is told apart by its pointer, here the record's own
    // address.
    two.header.id = {0, &two};
    int window = 0;
    two.window = &window;
    LinkDisplay(&one);
    LinkDisplay(&two);
    displayarrayinfo *found = nullptr;
    qvidinfo automatic{0, &two};
    ASSERT_EQ(FindDisplay(&automatic, &found), 0);
    EXPECT_EQ(found, &two);
    EXPECT_EQ(FindDisplayByWindow(&window), &two);
    // Display one is linked with a null window, and still a null window must not match it.
    EXPECT_EQ(FindDisplayByWindow(nullptr), nullptr);

    UnlinkDisplay(&two);  // freed: its automatic id names nothing
    EXPECT_EQ(FindDisplay(&automatic, &found), ERR_FINDARRAY);
    EXPECT_EQ(FindDisplayByWindow(&window), nullptr);
    qvidinfo seven{7, nullptr};
    // Cleared first, so that the 7 below can only come from the failed lookup, which reports the
    // number it missed.
    SetErrorNumber(0);
    EXPECT_EQ(FindDisplay(&seven, &found), ERR_FINDDISPLAY);
    EXPECT_EQ(GetErrorNumber(), 7);
}

TEST_F(DisplayList_, CurrentDisplayIsWhatTheGraphicsCoreSees) {
    SetCurrentDisplay(&one);
    EXPECT_EQ(CurrentDisplay(), &one);
    FreeDisplayRecords();  // the core keeps its own again
    EXPECT_EQ(CurrentDisplay(), nullptr);
    // Starting again must not bring back the old pointer to one; it also gives TearDown records to
    // free.
    ASSERT_EQ(InitDisplayRecords(), 0);
    EXPECT_EQ(CurrentDisplay(), nullptr);
}

// An adapter whose monitor array has a first entry of width 0.
int32_t MonitorCalls = 0;
void *FreedArray = nullptr;
// Type 0 gets two entries of x, y, width and height. The second, 800 x 600 at 10,10, is usable, so
// skipping the empty first entry would wrongly yield a monitor.
int32_t EmptyMonitors(int32_t type, int32_t, void **array, intptr_t) {
    static int32_t entries[8] = {0, 0, 0, 600, 10, 10, 800, 600};
    MonitorCalls++;
    *array = type == 0 ? entries : nullptr;
    return 0;
}
void FreeMonitors(int32_t, void *array) {
    FreedArray = array;
}

TEST_F(DisplayList_, AnAdapterArrayStartingWithAnEmptyEntryGivesNoMonitors) {
    displayadapterinfo adapter{};
    adapter.flags = ADAPTERF_MONITORINFO;
    adapter.GetMonitorInfo = EmptyMonitors;
    adapter.FreeMonitorInfo = FreeMonitors;
    InstallDisplayAdapter(&adapter);
    MonitorCalls = 0;
    FreedArray = nullptr;
    EXPECT_EQ(QueryMonitorList(&one), nullptr);
    // An empty answer counts as final: no other type is asked for, yet the array still goes back
    // to the adapter.
    EXPECT_EQ(MonitorCalls, 1);
    EXPECT_NE(FreedArray, nullptr);
    // Nonzero beforehand, to show that a failing query writes zeros.
    int32_t x = 5, y = 5, w = 5, h = 5;
    EXPECT_EQ(GetDisplayMonitorRect(&one, &x, &y, &w, &h), ERR_GETMONITORINFO);
    EXPECT_EQ(x + y + w + h, 0);
    EXPECT_EQ(CountMonitors(&one), 0);
}

TEST_F(DisplayList_, MonitorsOfTheHeadlessBackEnd) {
    int32_t x, y, w, h;
    ASSERT_EQ(GetDisplayMonitorRect(&one, &x, &y, &w, &h), 0);
    EXPECT_EQ((std::vector<int32_t>{x, y, w, h}), (std::vector<int32_t>{0, 0, 1920, 1080}));
    // The headless default is a single monitor, so index 1 is out of range; null outputs are
    // accepted.
    one.monitor = 1;
    EXPECT_EQ(GetDisplayMonitorRect(&one, nullptr, nullptr, nullptr, nullptr), ERR_GETMONITORINFO);

    const monitornodeinfo pair[2] = {{nullptr, 0, 0, 1920, 1080}, {nullptr, 1920, 0, 1920, 1080}};
    SetHeadlessMonitors(pair, 2);
    EXPECT_EQ(CountMonitors(&one), 2);
    ASSERT_EQ(GetDisplayMonitorRect(&one, &x, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, 1920);
    // A window lying on both monitors equally.
    one.x = 1820, one.y = 100, one.width = 200, one.height = 300;
    // The window covers x 1820 to 2019, 100 columns on each monitor, and the tie goes to the lower
    // index. Its middle, x 1920, already lies on the second.
    EXPECT_EQ(FindBestMonitorForDisplay(&one), 0);
    EXPECT_EQ(MonitorUnderDisplay(&one), 1);
    one.x = 1900;  // mostly on the second
    EXPECT_EQ(FindBestMonitorForDisplay(&one), 1);
    one.x = -5000;  // on none
    EXPECT_EQ(FindBestMonitorForDisplay(&one), 0);
    EXPECT_EQ(MonitorUnderDisplay(&one), 0);
}

TEST_F(DisplayList_, OutputStateIsSavedOnceAndRestored) {
    one.layers = 1;
    one.cursorx = 12, one.cursory = 34, one.leftmargin = 5, one.rightmargin = 600;
    // The last argument is the width of the new output, so the right margin becomes 320 - 1 = 319.
    SaveDisplayOutputState(&one, OUTPUT_BGPIC, 320);
    EXPECT_EQ(one.layers, 1);  // drawing into a BGPic keeps layers
    EXPECT_EQ((std::vector<int32_t>{one.cursorx, one.cursory, one.leftmargin, one.rightmargin}),
              (std::vector<int32_t>{0, 0, 0, 319}));
    // Restoring also ends the saved state, so the next save takes effect again.
    RestoreDisplayOutputState(&one);
    SaveDisplayOutputState(&one, OUTPUT_BRUSH, 64);
    EXPECT_EQ(one.layers, 0);  // a brush switches them off
    // A second save that went through would reset this 7 to 0 and replace the kept 12, which the
    // last check expects back.
    one.cursorx = 7;
    SaveDisplayOutputState(&one, OUTPUT_BRUSH, 64);  // already kept: nothing changes
    EXPECT_EQ(one.cursorx, 7);
    RestoreDisplayOutputState(&one);
    EXPECT_EQ(one.layers, 1);
    EXPECT_EQ((std::vector<int32_t>{one.cursorx, one.cursory, one.leftmargin, one.rightmargin}),
              (std::vector<int32_t>{12, 34, 5, 600}));
}

TEST_F(DisplayList_, InputStateIsCleared) {
    std::memset(one.keystates, 1, sizeof one.keystates);
    one.leftbutton = one.rightbutton = one.middlebutton = 1;
    ResetDisplayInputState(&one);
    for (uint8_t key : one.keystates)
        ASSERT_EQ(key, 0);
    EXPECT_EQ(sizeof one.keystates, 628u);
    EXPECT_EQ(one.leftbutton + one.rightbutton + one.middlebutton, 0);
}

TEST_F(DisplayList_, HardwareBitmapsNeedARealizedDisplay) {
    // Starts as a wrong display, to show that success without video bitmaps writes null.
    displayarrayinfo *found = &two;
    qvidinfo current{0, nullptr}, first{1, nullptr};
    EXPECT_EQ(FindDisplayForHardwareBitMap(&first, &found), 0);  // no video bitmaps: no display needed
    EXPECT_EQ(found, nullptr);
    displayadapterinfo adapter{};
    adapter.flags = ADAPTERF_VIDEOBITMAPS | ADAPTERF_DISPLAYVIDEOBITMAPS;
    InstallDisplayAdapter(&adapter);
    one.header.id = first;
    LinkDisplay(&one);
    SetCurrentDisplay(&one);
    // Number 0 with a null pointer means the current display, which is refused as long as it has
    // no window.
    EXPECT_EQ(FindDisplayForHardwareBitMap(&current, &found), ERR_QVBMCLOSEDISP);
    int window = 0;
    one.window = &window;
    ASSERT_EQ(FindDisplayForHardwareBitMap(&current, &found), 0);
    EXPECT_EQ(found, &one);
    qvidinfo missing{4, nullptr};
    EXPECT_EQ(FindDisplayForHardwareBitMap(&missing, &found), ERR_FINDDISPLAY);
    SetCurrentDisplay(nullptr);
}

TEST_F(DisplayList_, UserPositionsScaleAndSaturate) {
    one.scalefactoron = 1;
    one.scalefactor = 1.5;
    struct scalecase {
        int32_t in, out;
    } cases[] = {{10, 15}, {0, 0}, {-20, -20}, {100000, 100000}, {200000, 200000}, {3, 4}};
    for (const auto &c : cases) {
        int32_t x = c.in;
        ScaleUserPosition(&one, &x, nullptr);
        EXPECT_EQ(x, c.out) << c.in;
    }
    // 2 * 1e12 is far beyond int32_t, so the result is clamped instead of wrapping.
    one.scalefactor = 1e12;
    int32_t x = 2, y = 3;
    ScaleUserPosition(&one, &x, &y);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MAX);
    // The huge factor stays set, so the unchanged 10 shows that the switch alone decides.
    one.scalefactoron = 0;
    x = 10;
    ScaleUserPosition(&one, &x, nullptr);
    EXPECT_EQ(x, 10);
}

}  // namespace
}  // namespace qv
