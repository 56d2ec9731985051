// What plug-ins reach of displays: satellites, installing adapters, questions about displays, and the input
// reports of display adapters, with a fake plug-in record and the headless windows as the adapter's.
#include "display/library/pluginhooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "applet/declared.h"
#include "display/adapterdispatch.h"
#include "display/events/eventlib.h"
#include "display/requesterwrappers.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/timer.h"
#include "kernel/eventqueue.h"
#include "kernel/vm/do.h"
#include "platform/shell/pump.h"
#include "system/streams/pluginrecord.h"
#include "tests/display/library/displayfixture.h"

namespace qv {
namespace {

using scripttable::T;

// Qualifier bits as the 32-bit field carries them.
constexpr int32_t Q(uint32_t bits) {
    // Same bits, other sign: 0x80000000 becomes -2147483648. The conversion has to be explicit
    // because the case tables are brace-initialised, where an unsigned constant that does not fit
    // int32_t is a narrowing error.
    return static_cast<int32_t>(bits);
}

// What v1 to v3 hold depends on the type: state, code and code2 for types 3, 28 and 29, x, y and
// state for the others. The defaulted comparison lets whole vectors of events be compared.
struct postedevent {
    int32_t type, v1, v2, v3;
    bool operator==(const postedevent &) const = default;
};

// Returns the queued events in order and empties the queue, so each call shows what was posted
// since the last one.
std::vector<postedevent> TakeEvents(vmstateinfo *vm) {
    std::vector<postedevent> events;
    inputeventinfo e{};
    // FetchEvent is given the position it last returned and answers the next one; 0 both starts
    // the walk and ends it.
    for (int n = 0; (n = FetchEvent(vm, n, &e, 0));) {
        // Keys and text read back as state, code and third value.
        const bool key = e.type == 3 || e.type == 28 || e.type == 29;
        // For a key press of 'a' the code field carries the qualifiers and code2 the key itself,
        // so it reads {3, 1, 0x80000000, 'a'}.
        events.push_back(key ? postedevent{e.type, e.state, e.code, e.code2}
                             : postedevent{e.type, e.x, e.y, e.state});
    }
    // Done after the walk, which still needs the queue; without it the next call would see these
    // events again.
    FreeEvents(vm, -1, 1);
    return events;
}

// The size changes satellites were told: message, width and height.
std::vector<std::vector<int32_t>> Messages;
// Satellite callback that notes size changes. The data is read as two integers under message 4
// alone; other messages are accepted with 0 and leave no trace.
intptr_t Record(dispsatelliteinfo *, int32_t message, void *data, void *) {
    if (message == 4)
        Messages.push_back({message, static_cast<int32_t *>(data)[0], static_cast<int32_t *>(data)[1]});
    return 0;
}

// Adds to the one-display fixture a clean event queue, a way to send adapter reports for that
// display's window, and the restoring of the globals these tests change.
class PluginHooks : public OneDisplay {
  protected:
    // The base set-up comes first because vm and the display come from it. Events queued by then
    // are dropped, and Messages is cleared because it is a global that outlives a single test.
    void SetUp() override {
        OneDisplay::SetUp();
        TakeEvents(vm);
        Messages.clear();
        // The order matters: TearDown reads these back by index.
        saved = {CtrlCQuitEnabled, EscapeQuitEnabled, LeftMouseQuitEnabled};
    }
    // Undoes the globals first, then detaches leftover satellites while the display still exists,
    // and lets the base class take the display down last.
    void TearDown() override {
        CtrlCQuitEnabled = saved[0], EscapeQuitEnabled = saved[1], LeftMouseQuitEnabled = saved[2];
        PluginActivationPhase = 0;
        // The head is read afresh each round since removal changes the list. A test that frees the
        // display itself sets d to null, which skips the loop.
        while (d && d->satellites)
            RemoveDisplaySatellite(d->satellites);
        OneDisplay::TearDown();
    }
    // Sends one report as an adapter would, with the display's own window. The four numbers change
    // meaning with the subtype: x, y, button and pressed for the mouse; code, pressed and
    // qualifiers for a key.
    int32_t Report(int32_t subtype, int32_t a = 0, int32_t b = 0, int32_t c = 0, int32_t e = 0) {
        adapterinputinfo r{d->window, a, b, c, e};
        return HandleAdapterInput(vm, subtype, &r);
    }
    std::vector<int32_t> saved;
};

// The reports run in turn on one display without a reset, so the state checks after the loop see
// what the whole sequence left behind.
TEST_F(PluginHooks, EachAdapterReportPostsItsEvent) {
    // For the mouse the third number picks the event type: button 1 gives type 1, button 2 type 2,
    // button 3 type 16. For the wheel the sign of the second number decides between 11 and 12.
    // Move and resize events carry no numbers; the new values are found in the display.
    const struct {
        int32_t subtype, a, b, c, e;
        postedevent expected;
    } cases[] = {
        {ADAPTERINPUT_MOUSE, 3, 4, 1, 1, {1, 3, 4, 1}},
        {ADAPTERINPUT_MOUSE, 3, 4, 2, 0, {2, 3, 4, 0}},
        {ADAPTERINPUT_MOUSE, 3, 4, 3, 1, {16, 3, 4, 1}},
        {ADAPTERINPUT_KEY, 'a', 1, Q(0x80000000), 0, {3, 1, Q(0x80000000), 'a'}},
        {ADAPTERINPUT_CLOSE, 0, 0, 0, 0, {7, 0, 0, 0}},
        {ADAPTERINPUT_MOVED, 70, 80, 0, 0, {4, 0, 0, 0}},
        {ADAPTERINPUT_SHOWN, 0, 0, 0, 0, {9, 0, 0, 0}},
        {ADAPTERINPUT_SHOWN, 1, 0, 0, 0, {10, 0, 0, 0}},
        {ADAPTERINPUT_ACTIVE, 1, 0, 0, 0, {8, 0, 0, 0}},
        {ADAPTERINPUT_ACTIVE, 0, 0, 0, 0, {6, 0, 0, 0}},
        {ADAPTERINPUT_CHARACTER, 0xE9, 0, 0, 0, {28, 0, 0, 0xE9}},
        {ADAPTERINPUT_RAWKEY, 65, 1, 0, 0, {29, 1, 0, 65}},
        {ADAPTERINPUT_WHEEL, 0, 1, 0, 0, {11, 0, 0, 0}},
        {ADAPTERINPUT_WHEEL, 0, -1, 0, 0, {12, 0, 0, 0}},
        {ADAPTERINPUT_RESIZED, 32, 24, 0, 0, {5, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Report(c.subtype, c.a, c.b, c.c, c.e), 0) << c.subtype;
        // Comparing with a one-element vector also fails if a report posts a second event.
        EXPECT_EQ(TakeEvents(vm), std::vector<postedevent>{c.expected}) << c.subtype << " " << c.a;
    }
    EXPECT_EQ(d->x, 70);
    EXPECT_EQ(d->width, 32);
    EXPECT_EQ(d->keystates['a'], 1);
    // Raw keys share the key state table with ordinary keys, starting at index 314, so raw key 65
    // is at 379.
    EXPECT_EQ(d->keystates[314 + 65], 1);
    // The table activates the display and then deactivates it; the later report wins.
    EXPECT_EQ(d->activate, 0);
    // A mouse move only notes the move.
    ASSERT_EQ(Report(ADAPTERINPUT_MOUSE, 5, 5, 0, 0), 0);
    EXPECT_TRUE(TakeEvents(vm).empty());
    EXPECT_EQ(d->mousemoved, 1);
    // Plug-in event types go without display, their record as data; a drop hands over its list.
    int plugindata = 0;
    // The subtype itself becomes the event type, and the pointer is not read as an
    // adapterinputinfo, so a plain int will do.
    ASSERT_EQ(HandleAdapterInput(vm, 40, &plugindata), 0);
    EXPECT_EQ(TakeEvents(vm), (std::vector<postedevent>{{40, 0, 0, 0}}));
}

TEST_F(PluginHooks, UnknownWindowsAndAClosedQueue) {
    // The address of a fixture member is a valid pointer that belongs to no display's window.
    adapterinputinfo stranger{&saved, 1, 1, 0, 0};
    // Input for an unknown window is dropped quietly with 0, while a resize, which needs a display
    // to act on, answers an error.
    EXPECT_EQ(HandleAdapterInput(vm, ADAPTERINPUT_KEY, &stranger), 0);
    EXPECT_EQ(HandleAdapterInput(vm, ADAPTERINPUT_CHARACTER, &stranger), 0);
    EXPECT_EQ(HandleAdapterInput(vm, ADAPTERINPUT_RESIZED, &stranger), ERR_FINDDISPLAY);
    EXPECT_TRUE(TakeEvents(vm).empty());
    // With the queue off a run request's copy is freed (ASan would see it leak).
    FreeEventQueue(vm);
    pluginfunctioninfo run{nullptr, nullptr};
    EXPECT_EQ(HandleAdapterInput(vm, ADAPTERINPUT_RUN, &run), 0);
    // The queue is set up again so that the tear-down and later tests find one.
    ASSERT_EQ(InitEventQueue(), 0);
}

TEST_F(PluginHooks, QuitKeysAndTheFullScreenToggle) {
    // With the three switches on together, a row that does not quit proves that the report itself
    // does not qualify.
    EscapeQuitEnabled = 1, CtrlCQuitEnabled = 1, LeftMouseQuitEnabled = 1;
    // Control is bit 0x00400000 or, on the right, 0x00800000, added to 0x80000000. Either case of
    // the letter counts, and quitting happens on the press, not the release.
    const struct {
        int32_t subtype, a, b, c, e;
        bool quits;
    } cases[] = {
        {ADAPTERINPUT_KEY, 275, 1, 0, 0, true},               // Escape
        {ADAPTERINPUT_KEY, 275, 0, 0, 0, false},              // ... released
        {ADAPTERINPUT_KEY, 'c', 1, Q(0x80400000), 0, true},   // Ctrl-C
        {ADAPTERINPUT_KEY, 'C', 1, Q(0x80800000), 0, true},   // right Ctrl
        {ADAPTERINPUT_KEY, 'c', 1, Q(0x80000000), 0, false},  // no Ctrl
        {ADAPTERINPUT_MOUSE, 1, 1, 1, 1, true},               // left press
        {ADAPTERINPUT_MOUSE, 1, 1, 1, 0, false},              // left release
    };
    for (const auto &c : cases) {
        // A quitting row leaves this set, which would spoil the check of the row after it.
        TerminatePending = 0;
        ASSERT_EQ(Report(c.subtype, c.a, c.b, c.c, c.e), 0);
        bool quit = false;
        for (const postedevent &e : TakeEvents(vm))
            quit = quit || e.type == 23;
        // Quitting shows in two places that must agree: an event of type 23 in the queue and the
        // TerminatePending flag.
        EXPECT_EQ(quit, c.quits) << c.a << " " << c.b;
        EXPECT_EQ(TerminatePending != 0, c.quits);
    }
    TerminatePending = 0;
    // Reports key 274 with the given qualifiers and tells whether an event of type 13 came of it.
    // The queue is emptied each time, so the calls do not influence one another.
    auto toggles = [&](int32_t down, uint32_t qualifiers) {
        EXPECT_EQ(Report(ADAPTERINPUT_KEY, 274, down, Q(qualifiers)), 0);
        bool toggle = false;
        for (const postedevent &e : TakeEvents(vm))
            toggle = toggle || e.type == 13;
        return toggle;
    };
    EXPECT_FALSE(toggles(1, 0x80040000)) << "on the press";
    EXPECT_TRUE(toggles(0, 0x80040000));
    EXPECT_TRUE(toggles(0, 0x80080000));
    EXPECT_FALSE(toggles(0, 0x80100000)) << "Super does not toggle";
    d->flags |= 0x8;  // nomodeswitch
    // The same release toggled before the flag was set, so the flag alone makes the difference.
    EXPECT_FALSE(toggles(0, 0x80040000));
}

// Compares the display byte for byte before and after the reports, which catches a stray write to
// any field, not just to the key table.
TEST_F(PluginHooks, KeyCodesOutsideTheTableChangeNothing) {
    std::vector<unsigned char> before(sizeof *d);
    std::memcpy(before.data(), d, sizeof *d);
    dispsatelliteinfo *s = AddDisplaySatellite(&d->header.id, Record, nullptr, nullptr, 0);
    ASSERT_NE(s, nullptr);
    // The snapshot has to be taken after the satellite is added, because adding it changes the
    // display's satellite list.
    std::memcpy(before.data(), d, sizeof *d);
    // The codes lie just below, just past and far outside the range. Raw code -1 is the sly one:
    // added to the raw base of 314 it gives 313, a slot inside the table that belongs to an
    // ordinary key.
    for (int32_t code : {-1, 314, 100000, -100000}) {
        EXPECT_EQ(Report(ADAPTERINPUT_KEY, code, 1, Q(0x80000000)), 0);
        EXPECT_EQ(Report(ADAPTERINPUT_RAWKEY, code, 1), 0);
        // The display's current qualifiers are sent back to it, so storing them leaves the bytes
        // as they were.
        satelliteinputinfo key{code, 1, static_cast<int32_t>(d->qualifiers), 0};
        PostSatelliteInput(s, SATINPUT_KEY, &key);
        PostSatelliteInput(s, SATINPUT_RAWKEY, &key);
    }
    EXPECT_EQ(std::memcmp(before.data(), d, sizeof *d), 0);
    // Four codes, each reported four ways: key and raw key, from the adapter and from the
    // satellite.
    EXPECT_EQ(TakeEvents(vm).size(), 16u) << "the events are still posted";
}

// A satellite a plug-in never detached and the script's named values go with the display at shutdown.
TEST_F(PluginHooks, WhatADisplayStillHoldsGoesWithItAtShutdown) {
    ASSERT_NE(AddDisplaySatellite(&d->header.id, Record, nullptr, nullptr, 0), nullptr);
    PushString(vm, "kept");
    // The value is taken from the top of the stack, where the string was just pushed; the stack is
    // cleared afterwards.
    ASSERT_EQ(SetObjectDataItem(vm, "note", -1, &d->header.data), 0);
    SetStackTop(vm, 0);
    // This releases what the display holds but not the display record, which is why d can still be
    // read below.
    FreeDisplayData(vm, d, 1);
    EXPECT_EQ(d->satellites, nullptr);
    EXPECT_EQ(d->header.data, nullptr);
}

TEST_F(PluginHooks, Satellites) {
    bgpicinfo *b = d->shownbgpic;
    // The bitmap's own pointer is borrowed just to make the alpha field non-null, and is taken out
    // again before the display is used further.
    b->alpha = b->bitmap;
    EXPECT_EQ(AddDisplaySatellite(&d->header.id, Record, nullptr, nullptr, 0), nullptr) << "alpha channel";
    b->alpha = nullptr;
    qvidinfo missing{9, nullptr};
    EXPECT_EQ(AddDisplaySatellite(&missing, Record, nullptr, nullptr, 0), nullptr);
    int32_t width = 0, height = 0;
    // Tags 1 and 7 carry addresses that receive the display's width and height, while tag 3
    // carries a plain value that ends up in wantsrefresh. A zero tag ends the list.
    adaptertaginfo tags[] = {{1, 0, reinterpret_cast<intptr_t>(&width)},
                             {7, 0, reinterpret_cast<intptr_t>(&height)},
                             {3, 0, 1},
                             {0, 0, 0}};
    dispsatelliteinfo *s = AddDisplaySatellite(&d->header.id, Record, nullptr, tags, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(s->wantsrefresh, 1);
    ASSERT_EQ(Call("createdisplay", nullptr, 2.0), 0);
    // Another display is made current first, so the refusal to free display 1 can be put down to
    // its satellite.
    ASSERT_EQ(Call("selectdisplay", nullptr, 2.0), 0);
    EXPECT_EQ(Call("freedisplay", nullptr, 1.0), ERR_SATFREEDISP);

    // A satellite's own resize is not told back to it; an adapter's is.
    ASSERT_EQ(ResizeFromSatellite(s, 40, 30, nullptr), 0);
    EXPECT_EQ(d->width, 40);
    EXPECT_TRUE(Messages.empty());
    // The script still gets its size event, although the satellite is not called back.
    EXPECT_EQ(TakeEvents(vm), (std::vector<postedevent>{{5, 0, 0, 0}}));
    ASSERT_EQ(Report(ADAPTERINPUT_RESIZED, 50, 20), 0);
    EXPECT_EQ(Messages, (std::vector<std::vector<int32_t>>{{4, 50, 20}}));
    TakeEvents(vm);
    // A window the user resized has its new size in the display before the resize runs (the shell's
    // pump works so): the satellite hears of it all the same.
    Messages.clear();
    // With the new size already stored, comparing old and new sizes inside the resize would show
    // no change; the message must be sent regardless.
    d->width = 70, d->height = 45;
    ASSERT_EQ(ResizeDisplay(vm, d, POSITION_KEEP, POSITION_KEEP, 70, 45, d->smoothscale, 0, 0, 0), 0);
    EXPECT_EQ(Messages, (std::vector<std::vector<int32_t>>{{4, 70, 45}}));
    Messages.clear();

    // A key of code 0 only stores the qualifiers.
    satelliteinputinfo key{0, 1, Q(0x80010000), 0};
    PostSatelliteInput(s, SATINPUT_KEY, &key);
    EXPECT_EQ(d->qualifiers, 0x80010000u);
    EXPECT_TRUE(TakeEvents(vm).empty());
    // Here the button comes from the message, so the record holds x, y and pressed, unlike the
    // adapter's record with its button number in third place.
    satelliteinputinfo click{5, 6, 1, 0};
    PostSatelliteInput(s, SATINPUT_LEFT, &click);
    EXPECT_EQ(d->leftbutton, 1);
    EXPECT_EQ(TakeEvents(vm), (std::vector<postedevent>{{1, 5, 6, 1}}));

    RemoveDisplaySatellite(s);
    EXPECT_EQ(Call("freedisplay", nullptr, 1.0), 0);
    // The display is gone, and the tear-down would otherwise walk its satellites through a
    // dangling pointer.
    d = nullptr;
}

// Satellites that detach one of the display's satellites, themselves included, when told of a new size:
// DetachBy[i] is the satellite that satellite i detaches (-1: none), Told the order they were told in.
dispsatelliteinfo *Sats[3];
int DetachBy[3];
std::vector<int> Told;
// The userdata is no real pointer but the satellite's index, 0 to 2, cast both ways.
intptr_t Detaching(dispsatelliteinfo *, int32_t message, void *, void *userdata) {
    const auto i = static_cast<int>(reinterpret_cast<intptr_t>(userdata));
    if (message != 4) return 0;
    // Noted before any detaching, so a satellite that removes itself still counts as told.
    Told.push_back(i);
    if (int victim = DetachBy[i]; victim >= 0 && Sats[victim]) {
        RemoveDisplaySatellite(Sats[victim]);
        // The emptied slot keeps the test's own clean-up from removing the same satellite twice.
        Sats[victim] = nullptr;
    }
    return 0;
}

TEST_F(PluginHooks, ASatelliteMayDetachWhileToldOfASize) {
    // {detacher, victim, the satellites told}: a satellite gone before its turn is not told; the others are,
    // once each, whether the size comes from a command or from the attribute table.
    struct row {
        int detacher, victim;
        std::vector<int> told;
    };
    // Satellites are told in the order they were added. When 0 detaches 1, the latter has not had
    // its turn, leaving {0, 2}; when 2 detaches 0, that one was already told, so the list stays
    // {0, 1, 2}. The rows where a satellite detaches itself check that the walk still finds its
    // successor.
    const row rows[] = {{0, 0, {0, 1, 2}}, {1, 1, {0, 1, 2}}, {2, 2, {0, 1, 2}},
                        {0, 1, {0, 2}},    {2, 0, {0, 1, 2}}, {1, 2, {0, 1}}};
    int width = 100;
    for (const char *how : {"changedisplaysize", "setdisplayattributes"}) {
        for (const row &r : rows) {
            for (int i = 0; i < 3; i++) {
                DetachBy[i] = i == r.detacher ? r.victim : -1;
                Sats[i] = AddDisplaySatellite(&d->header.id, Detaching, reinterpret_cast<void *>(intptr_t{i}),
                                              nullptr, 0);
                ASSERT_NE(Sats[i], nullptr);
            }
            Told.clear();
            // Each run needs a size that differs from the last, or there might be nothing to tell;
            // the twelve runs go from 110 to 220.
            width += 10;
            // The first command takes width and height as plain numbers, the second as fields of a
            // table.
            const int code = how[0] == 'c' ? Call(how, nullptr, double(width), 50.0)
                                           : Call(how, nullptr, T({{"width", width}, {"height", 50}}));
            ASSERT_EQ(code, 0);
            EXPECT_EQ(Told, r.told) << how << " " << r.detacher << " detaching " << r.victim;
            // Taken by reference so that the slots become null along with the removal, and the
            // next row starts without satellites.
            for (dispsatelliteinfo *&s : Sats)
                if (s) RemoveDisplaySatellite(s), s = nullptr;
        }
    }
}

// Satellites counting the rectangle fills they are told of (one for each fill); satellite Nester, on its first fill, starts a
// walk of its own: a refresh of itself, or a resize reported by it.
int Fills[3];
// Index of the satellite that starts the inner walk, or -1 for none.
int Nester = -1;
bool NestByResize;
intptr_t Counting(dispsatelliteinfo *self, int32_t message, void *, void *userdata) {
    const auto i = static_cast<int>(reinterpret_cast<intptr_t>(userdata));
    if (message != 1) return 0;
    Fills[i]++;
    if (i == Nester) {
        // Cleared before the inner walk starts, since that walk may call back into this function
        // and would otherwise nest again without end.
        Nester = -1;
        if (NestByResize)
            ResizeFromSatellite(self, 60 + i, 40, nullptr);
        else
            RefreshForSatellite(self);
    }
    return 0;
}

TEST_F(PluginHooks, AWalkInsideASatelliteCallbackServesEachSatelliteOnce) {
    dispsatelliteinfo *sats[3];
    for (int i = 0; i < 3; i++)
        ASSERT_NE(sats[i] = AddDisplaySatellite(&d->header.id, Counting, reinterpret_cast<void *>(intptr_t{i}),
                                                 nullptr, 0),
                  nullptr);
    // Resets the counters, makes one fill and returns how often each satellite was told of it.
    auto fills = [&](int nester, bool byresize) {
        Nester = nester, NestByResize = byresize;
        std::fill(std::begin(Fills), std::end(Fills), 0);
        EXPECT_EQ(FillDisplayRect(d, 1, 1, 8, 6, 0xff0000ff), 0);
        return std::vector<int>(std::begin(Fills), std::end(Fills));
    };
    // Eight runs: both kinds of inner walk, each with no nesting satellite as the baseline and
    // then with the first, middle and last one nesting. A count of 0 would mean the outer walk
    // lost its place, a count of 2 that it served a satellite again.
    for (bool byresize : {false, true})
        for (int nester = -1; nester < 3; nester++)
            EXPECT_EQ(fills(nester, byresize), (std::vector<int>{1, 1, 1}))
                << nester << (byresize ? " resizes" : " refreshes");
    for (dispsatelliteinfo *s : sats)
        RemoveDisplaySatellite(s);
}

TEST_F(PluginHooks, QuestionsAboutDisplays) {
    int32_t answers[4] = {};
    double factor = 0;
    // Each answer is written through the address in its tag; tag 11 writes a double, so it needs a
    // variable of that type. Tag 99 is unknown and is passed over without ending the list.
    adaptertaginfo tags[] = {{1, 0, reinterpret_cast<intptr_t>(&answers[0])},
                             {4, 0, reinterpret_cast<intptr_t>(&answers[1])},
                             {9, 0, reinterpret_cast<intptr_t>(&answers[2])},
                             {11, 0, reinterpret_cast<intptr_t>(&factor)},
                             {99, 0, 0},
                             {0, 0, 0}};
    // Five questions are asked and the four that are known are counted.
    EXPECT_EQ(QueryDisplayForPlugin(d->window, tags), 4);
    EXPECT_EQ(answers[0], 64);
    EXPECT_EQ(answers[1], 48);
    EXPECT_EQ(answers[2], 0) << "no ondropfile handler";
    EXPECT_EQ(factor, 1.0);
    // A pointer that is no display's window gives -1, which keeps it apart from a count of 0.
    EXPECT_EQ(QueryDisplayForPlugin(&answers, tags), -1);
    dispsatelliteinfo *s = AddDisplaySatellite(&d->header.id, Record, nullptr, nullptr, 0);
    // Tag 10 with value 1 says that the pointer is a satellite, not a window. It counts as
    // answered too, hence 2.
    adaptertaginfo bysatellite[] = {{10, 0, 1}, {2, 0, reinterpret_cast<intptr_t>(&answers[3])}, {0, 0, 0}};
    EXPECT_EQ(QueryDisplayForPlugin(s, bysatellite), 2);
    EXPECT_EQ(answers[3], 48);
    EXPECT_EQ(RefreshFromAdapter(&answers), ERR_FINDDISPLAY);
    EXPECT_EQ(RefreshFromAdapter(d->window), 0);
}

TEST_F(PluginHooks, AdaptersInstallOnlyWhileTheStartUpLetsThem) {
    plugininfo plugin{}, second{}, without{};
    plugin.name = "fakegfx", second.name = "second";
    plugin.capabilities = second.capabilities = PLUGINCAPS_DISPLAYADAPTER | PLUGINCAPS_REQUESTERADAPTER;
    // This record is accepted further down, so it is the activation phase, still 0 here, that
    // refuses it.
    EXPECT_EQ(SetDisplayAdapter(&plugin, 0, nullptr), ERR_SETADAPTER) << "outside the window";
    PluginActivationPhase = 1;
    // This record is zeroed and so lacks the display adapter capability.
    EXPECT_EQ(SetDisplayAdapter(&without, 0, nullptr), ERR_WRONGUSAGE);
    adaptertaginfo badformat[] = {{1, 0, 14}, {0, 0, 0}};
    EXPECT_EQ(SetDisplayAdapter(&plugin, 0, badformat), ERR_WRONGUSAGE);
    appletinfo old{};
    old.headerloaded = 1, old.vermajor = 5;
    // The global points at a local object, so it must be cleared before the test ends, and before
    // the registration that is meant to succeed.
    CurrentApplet = &old;
    EXPECT_EQ(SetDisplayAdapter(&plugin, 0, nullptr), ERR_OLDAPPLET);
    CurrentApplet = nullptr;
    // The record's slots become the installed table; the registration's words go into the record.
    static int32_t slept;
    // The counter is static because a lambda that captures something cannot become a function
    // pointer; it is therefore reset by hand for repeated runs.
    slept = 0;
    plugin.Sleep = reinterpret_cast<pluginentry>(+[](void *, int32_t ms) -> int32_t {
        slept += ms;
        return 0;
    });
    plugin.FreeRequest = reinterpret_cast<pluginentry>(+[](void *) {});
    // The main chunk runs inside the adapter's loop, which is handed (vm, callback, vm, 0, 0).
    static void *loopargs[3];
    static int32_t loopwords[2];
    // The fake loop notes its arguments and returns without calling the callback, so the script's
    // main chunk does not run here.
    plugin.AdapterMainLoop = reinterpret_cast<pluginentry>(
        +[](void *first, int32_t (*callback)(void *), void *userdata, int32_t a, int32_t b) -> int32_t {
            loopargs[0] = first, loopargs[1] = reinterpret_cast<void *>(callback), loopargs[2] = userdata;
            loopwords[0] = a, loopwords[1] = b;
            return 1234;
        });
    adaptertaginfo words[] = {{2, 0, 77}, {3, 0, 0x21}, {0, 0, 0}};
    // The adapter pumps on every line from its registration on: the line hook's gate rises at once (no
    // ticker runs here to raise it).
    const std::atomic<uint8_t> *gate = StartLineGate();
    // The ticker is stopped before the gate is lowered; one still running could raise it again,
    // and the check for 1 would then say nothing about the registration.
    StopLineGate();
    LowerLineGate();
    ASSERT_EQ(SetDisplayAdapter(&plugin, 1 | ADAPTERF_SLEEP, words), 0);
    EXPECT_EQ(gate->load(), 1);
    // No tag 1 was given, so this is the default format.
    EXPECT_EQ(GetAdapterPixelFormat(), 10);
    EXPECT_EQ(GetDisplayAdapter()->flags, 1u | ADAPTERF_SLEEP);
    EXPECT_EQ(reinterpret_cast<pluginentry>(GetDisplayAdapter()->Sleep), plugin.Sleep);
    EXPECT_EQ(reinterpret_cast<pluginentry>(GetDisplayAdapter()->FreeRequest), plugin.FreeRequest);
    EXPECT_EQ(GetDisplayAdapter()->drawcaps, 0x21u);
    EXPECT_STREQ(DisplayAdapterName(), "fakegfx");
    // The registration writes back into the plug-in's own record: the flags, the default format,
    // and the words from tags 2 and 3.
    EXPECT_EQ(plugin.displayflags, 1u | ADAPTERF_SLEEP);
    EXPECT_EQ(plugin.adapterpixelformat, 10);
    EXPECT_EQ(plugin.displayparam2, 77);
    EXPECT_EQ(plugin.adapterdrawcaps, 0x21);
    // The script's waits go to the adapter's own sleep.
    EXPECT_EQ(ScriptDelay(vm, 40), 0);
    EXPECT_EQ(slept, 40);
    // Set to -1 so that the zeros found afterwards must have come from the call.
    loopwords[0] = loopwords[1] = -1;
    // The number is the fake loop's return value, handed through unchanged.
    EXPECT_EQ(RunMainChunk(vm), 1234);
    EXPECT_EQ(loopargs[0], static_cast<void *>(vm));
    EXPECT_NE(loopargs[1], nullptr);
    EXPECT_EQ(loopargs[2], static_cast<void *>(vm));
    EXPECT_EQ(std::vector<int32_t>(loopwords, loopwords + 2), std::vector<int32_t>({0, 0}));
    // Flag 1 made the first adapter exclusive, so the second is refused although the activation
    // phase is still open.
    EXPECT_EQ(SetDisplayAdapter(&second, 0, nullptr), ERR_SETADAPTER) << "after an exclusive one";
    // Even taking a menu away is refused while this adapter is installed.
    EXPECT_EQ(Call("setdisplayattributes", nullptr, T({{"menu", -1}})), ERR_DISPLAYADAPTERSUPPORT);

    EXPECT_EQ(SetRequesterAdapter(&without, REQADAPTER_FILE), ERR_WRONGUSAGE);
    ASSERT_EQ(SetRequesterAdapter(&plugin, REQADAPTER_FILE), 0);
    ASSERT_EQ(SetRequesterAdapter(&second, REQADAPTER_COLOR), 0) << "not exclusive";
    EXPECT_STREQ(DisplayAdapterName(), "fakegfx") << "a requester adapter names no display adapter";
    // The second registration has replaced the first, flags included; they are not merged.
    EXPECT_EQ(GetRequesterAdapter()->flags, REQADAPTER_COLOR);
    // Takes out both kinds of adapter at once, before the local plug-in records go out of scope.
    ClearPluginAdapters();
    EXPECT_EQ(GetDisplayAdapter(), nullptr);
    EXPECT_EQ(GetRequesterAdapter(), nullptr);
    EXPECT_STREQ(DisplayAdapterName(), "inbuilt");
}

}  // namespace
}  // namespace qv
