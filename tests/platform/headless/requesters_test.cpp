// The headless requesters with queued answers: what they answer and show by the shared rules, and the
// in-process clipboard that tells the displays of a change.
#include "platform/headless/requesters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/events/eventlib.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/runtime.h"
#include "platform/shell/pump.h"
#include "system/system/requesters.h"
#include "tests/platform/queuedevents.h"

namespace qv {
namespace {

const requesteropsinfo &Ops() {
    return HeadlessRequesters;
}

class HeadlessRequester : public ::testing::Test {
  protected:
    // The queued answers and the record of what was shown outlive a single test, so they are reset
    // on both sides; a leftover answer would otherwise go to the next test's requester.
    void SetUp() override {
        ResetHeadlessRequesters();
        QuietMode = 1;
    }
    void TearDown() override {
        ResetHeadlessRequesters();
        QuietMode = 0;
    }
    static headlessanswerinfo Answer(int32_t choice) {
        headlessanswerinfo a;
        a.choice = choice;
        return a;
    }
};

TEST_F(HeadlessRequester, SystemRequesterButtons) {
    // The last button answers 0 and the ones before it count from 1 on the left: Save 1, Discard
    // 2, Cancel 0. A lone button is also the last, hence 0. Labels match regardless of case, as
    // "OK" presses "ok".
    const struct {
        const char *list, *pressed;
        int32_t result;
    } cases[] = {{"Save|Discard|Cancel", "Save", 1},   {"Save|Discard|Cancel", "Discard", 2},
                 {"Save|Discard|Cancel", "Cancel", 0}, {"ok", "OK", 0},
                 {"Yes|No|Cancel", "No", 2},           {"OK|Cancel", "OK", 1}};
    for (const auto &c : cases) {
        headlessanswerinfo a;
        a.button = c.pressed;
        QueueHeadlessAnswer(a);
        int choice = -9;
        ASSERT_EQ(Ops().systemrequest("t", "b", c.list, 0, &choice), 0);
        EXPECT_EQ(choice, c.result) << c.list << " " << c.pressed;
    }
    QueueHeadlessAnswer(Answer(0));
    int choice = -9;
    ASSERT_EQ(Ops().systemrequest("t", "b", "Save|Discard|Cancel", 0, &choice), 0);
    // The shown buttons are listed from the last to the first, the reverse of the order in the
    // request.
    EXPECT_EQ(HeadlessShown().buttons, (std::vector<std::string>{"Cancel", "Discard", "Save"}));
}

TEST_F(HeadlessRequester, FileRequesterFiltersAndSplitsTheChosenPaths) {
    // Neither "#?" nor "*.x" yields a type list, so all three paths pass; "jpg|png" yields two
    // types and the gif is dropped from the answer.
    const struct {
        const char *filter;
        std::vector<std::string> types;
        int count;
    } cases[] = {{"#?", {}, 3}, {"*.x", {}, 3}, {"jpg|png", {"jpg", "png"}, 2}};
    for (const auto &c : cases) {
        headlessanswerinfo a;
        a.names = {"/data/pics/one.jpg", "/data/pics/two.png", "/data/pics/three.gif"};
        QueueHeadlessAnswer(a);
        char folder[256], names[256];
        int count = -1;
        ASSERT_EQ(
            Ops().filerequest("t", c.filter, 1, "", "", folder, sizeof folder, names, sizeof names, &count),
            0);
        EXPECT_EQ(HeadlessShown().types, c.types) << c.filter;
        ASSERT_EQ(count, c.count) << c.filter;
        EXPECT_STREQ(folder, "/data/pics");
        const char *expected = c.count == 3 ? "one.jpg\0two.png\0three.gif\0" : "one.jpg\0two.png\0";
        // The names are packed with a null after each and one more at the end: 8 + 8 + 10 + 1 = 27
        // bytes, or 8 + 8 + 1 = 17 without the gif. Comparing by length is needed because a C
        // string comparison would stop after the first name.
        size_t length = c.count == 3 ? 27 : 17;
        EXPECT_EQ(std::string(names, length), std::string(expected, length)) << c.filter;
    }
}

TEST_F(HeadlessRequester, ColourListAndStringRequesters) {
    headlessanswerinfo unchanged;
    // An unchanged answer confirms what the requester opened with, so the initial colour comes
    // back as the result.
    unchanged.unchanged = 1;
    QueueHeadlessAnswer(unchanged);
    int colour = 0;
    ASSERT_EQ(Ops().colorrequest("t", 0xFF8000, &colour), 0);
    EXPECT_EQ(colour, 0xFF8000);

    // The list has rows 0 and 1, so -1 and 5 select nothing and the answer is -1, while 1 is a
    // real row and comes back as it is.
    for (int preselect : {-1, 5, 1}) {
        QueueHeadlessAnswer(unchanged);
        int row = 7;
        ASSERT_EQ(Ops().listrequest("t", "pick", "one\0two\0", preselect, &row), 0);
        EXPECT_EQ(row, preselect == 1 ? 1 : -1) << "OK with the row shown selected, initial " << preselect;
    }
    EXPECT_EQ(HeadlessShown().windowheight, 298);

    QueueHeadlessAnswer(Answer(0));
    char text[64];
    int ok = 0;
    ASSERT_EQ(Ops().stringrequest("t", "one\ntwo\nthree", "12a", 3, 0, 1, text, sizeof text, &ok), 0);
    // The initial text "12a" is not a number, so the field opens with "0" rather than with the
    // leading 12.
    EXPECT_EQ(HeadlessShown().field, "0");
    EXPECT_EQ(HeadlessShown().hidden, 0) << "a number field is never a password field";
    EXPECT_EQ(HeadlessShown().labelheight, 51);
    EXPECT_EQ(HeadlessShown().windowheight, 149);
    EXPECT_EQ(HeadlessShown().windowwidth, 360);
}

// These sit at namespace scope because the hooks below are plain function pointers, whose lambdas
// cannot capture locals.
int Wakes = 0;
displayarrayinfo Watcher{};

TEST_F(HeadlessRequester, ClipboardChangesReachTheDisplaysThatHandleThem) {
    ASSERT_EQ(InitEventQueue(), 0);
    platformopsinfo platform{};
    platform.ForceEventLoopIteration = [] { Wakes++; };
    SetShellPlatform(&platform);
    shellservicesinfo services{};
    services.FirstDisplay = [] { return &Watcher; };
    SetShellServices(&services);
    // All handler slots are set to -1 first, so that the clipboard slot filled next is the one
    // event this display handles.
    for (evtfuncinfo &e : Watcher.events)
        e = {-1, -1};
    Watcher.events[DEVT_CLIPBOARDCHANGE].function = 3;

    char crlf[] = "a\r\nb\rc";
    clipboardtransferinfo r{};
    r.text = crlf;
    // Six bytes go in and five come back: the CR LF pair becomes one line feed and the lone CR
    // becomes another.
    r.length = 6;
    ASSERT_EQ(Ops().writeclipboard(1, &r), 0);
    EXPECT_EQ(QueuedEventTypes(), std::vector<int32_t>{15});
    clipboardtransferinfo back{};
    int kind = 0;
    ASSERT_EQ(Ops().readclipboard(&back, &kind), 0);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(std::string(back.text, back.length), "a\nb\nc");
    // The text read back belongs to the caller, as do the pixels further down, and both are
    // released with FreeMemory.
    FreeMemory(back.text);

    uint32_t pixels[2] = {0xFF000000, 0x00FFFFFF};
    // Clearing the record drops the text pointer and length of the first write before the picture
    // is filled in.
    r = {};
    r.pixels = pixels, r.width = 2, r.height = 1, r.alpha = 1;
    ASSERT_EQ(Ops().writeclipboard(2, &r), 0);
    EXPECT_EQ(Ops().peekclipboard(), 2);
    ASSERT_EQ(Ops().readclipboard(&back, &kind), 0);
    ASSERT_EQ(kind, 2);
    // The second pixel has alpha 0 but keeps its white colour, so the colours are not multiplied
    // by alpha on the way.
    EXPECT_EQ(back.pixels[1], 0x00FFFFFFu);
    FreeMemory(back.pixels);

    // Kind 3 is refused, yet the old picture is already gone by then, and that emptying posts an
    // event and wakes the loop like a write.
    EXPECT_EQ(Ops().writeclipboard(3, &r), ERR_CLIPWRITE);
    EXPECT_EQ(Ops().peekclipboard(), 0) << "a refused write leaves the clipboard empty";
    EXPECT_EQ(QueuedEventTypes(), (std::vector<int32_t>{15, 15, 15})) << "the write, the write, the emptying";
    EXPECT_EQ(Wakes, 3);
    FreeEventQueue(nullptr);
    // The platform and services tables are locals of this test, so both are unhooked before it
    // returns.
    SetShellPlatform(nullptr);
    SetShellServices(nullptr);
}

}  // namespace
}  // namespace qv
