// The clipboard notice reaches only displays that handle it and wakes the loop; the number-field check.
#include "platform/shell/sharedservices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/events/eventlib.h"
#include "platform/shell/pump.h"
#include "tests/platform/queuedevents.h"

namespace qv {
namespace {

// Broadcasts a clipboard change over a chain of two displays and reads the event queue to see
// which of them was told, then tries number strings. The hooks are lambdas without captures, so
// they reach the test's state through the globals Wakes and ServedDisplays. The queue, both hook
// tables and the display chain must be in place before the broadcast.
int Wakes = 0;
displayarrayinfo *ServedDisplays = nullptr;

TEST(SharedServices, ClipboardChangeGoesToDisplaysWithAHandler) {
    ASSERT_EQ(InitEventQueue(), 0);
    platformopsinfo ops{};
    ops.ForceEventLoopIteration = [] { Wakes++; };
    SetShellPlatform(&ops);
    shellservicesinfo services{};
    services.FirstDisplay = [] { return ServedDisplays; };
    SetShellServices(&services);
    displayarrayinfo first{}, second{};
    // Value-initialised slots hold 0, so each is set to -1, which stands for no handler.
    for (displayarrayinfo *d : {&first, &second})
        for (evtfuncinfo &e : d->events)
            e = {-1, -1};
    first.next = &second;
    second.events[DEVT_CLIPBOARDCHANGE].function = 7;
    ServedDisplays = &first;
    BroadcastClipboardChange();
    inputeventinfo e{};
    ASSERT_EQ(FetchEvent(nullptr, 0, &e, 0), 1);
    EXPECT_EQ(e.type, 15);
    EXPECT_EQ(e.display, &second);
    EXPECT_EQ(FetchEvent(nullptr, 1, &e, 0), 0) << "the display without a handler got one too";
    EXPECT_EQ(Wakes, 1);
    FreeEventQueue(nullptr);
    // Both hook tables are locals of this test, so they are unset before it ends.
    SetShellPlatform(nullptr);
    SetShellServices(nullptr);
}

TEST(SharedServices, NumberStrings) {
    // A lone sign or dot passes, but the empty string does not. The sign may stand only in front,
    // and one dot is the limit.
    const struct {
        const char *text;
        int accepted;
    } cases[] = {{"", 0},     {"-", 1},     {".", 1},   {"-.", 1},  {"-.5", 1}, {"12", 1},
                 {"3.25", 1}, {"1.2.3", 0}, {"1-2", 0}, {"--1", 0}, {"12a", 0}, {" 1", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(IsNumberString(c.text, std::strlen(c.text)), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(IsNumberString("12x", 2), 1) << "bytes past the length were read";
}

}  // namespace
}  // namespace qv
