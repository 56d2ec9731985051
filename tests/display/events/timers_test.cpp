// Intervals and time-outs on the timer thread with an injected clock, delivered by the dispatcher; and a
// fake timer adapter whose timers the test fires itself.
#include "display/events/timers.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "applet/declared.h"
#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/timer.h"
#include "system/streams/pluginrecord.h"
#include "tests/display/events/eventfixture.h"

namespace qv {
namespace {

constexpr uint64_t START = 1000000000;
constexpr int WAITBOUND = 10000;  // ms; a firing that never comes fails the test instead of hanging it
uint64_t FakeMicros = START;
uint64_t FakeClock() {
    return FakeMicros;
}

// SetInterval or SetTimeout with the recording handler: id < 0 passes nil (an automatic id).
int SetTimer(vmstateinfo *vm, const char *name, double id, int ms, const char *userdata = nullptr,
             std::string *result = nullptr) {
    return Call(
        vm, name,
        [&](vmstateinfo *v) {
            if (id < 0)
                PushNil(v);
            else
                PushNumber(v, id);
            PushNativeClosure(v, RecordingHandler, 0);
            PushNumber(v, ms);
            if (!userdata) return 3;
            PushString(v, userdata);
            return 4;
        },
        result);
}

class TimerEventTest : public EventTest {
  public:
    void SetUp() override {
        EventTest::SetUp();
        FakeMicros = START;
        SetTimerClock(FakeClock);
        ASSERT_EQ(InitTimerLock(), 0);
        ASSERT_EQ(StartTimerThread(), 0);
        WaitEvents(nullptr, 0);  // drop wake-ups left by an earlier test
    }
    void TearDown() override {
        FreeTimerLists(vm);
        FreeTimerLock();
        SetTimerClock(nullptr);
        EventTest::TearDown();
    }

    // Moves the clock to START + ms and waits until the timer thread has fired what is due: a sentinel
    // time-out of the service alone, due at that moment, wakes the event loop once the thread has looked.
    void AdvanceTo(int ms) {
        qvidinfo sentinel{-1, nullptr};
        uint64_t target = START + static_cast<uint64_t>(ms) * 1000;
        ASSERT_EQ(ControlTimer(TIMEROP_ADDTIMEOUT, &sentinel, static_cast<int>((target - FakeMicros) / 1000)),
                  0);
        FakeMicros = target;
        WakeTimerThread();
        ASSERT_EQ(WaitEvents(nullptr, WAITBOUND), 0) << "the timer thread did not wake the event loop";
    }
};

TEST_F(TimerEventTest, RefusedPeriodsAndUnknownIds) {
    EXPECT_EQ(SetTimer(vm, "setinterval", 1, 0), ERR_WRONGUSAGE);
    EXPECT_EQ(SetTimer(vm, "settimeout", 1, -5), ERR_WRONGUSAGE);
    EXPECT_EQ(IntervalList, nullptr);
    EXPECT_EQ(TimeoutList, nullptr);
    ASSERT_EQ(SetTimer(vm, "setinterval", 1, 100), 0);
    EXPECT_EQ(Numbers(vm, "changeinterval", {1, 0}), ERR_WRONGUSAGE);  // would fire without pause
    EXPECT_EQ(Numbers(vm, "changeinterval", {9, 50}), ERR_FINDINTERVAL);
    EXPECT_EQ(Numbers(vm, "clearinterval", {9}), ERR_FINDINTERVAL);
    EXPECT_EQ(Numbers(vm, "cleartimeout", {1}), ERR_FINDTIMEOUT);
    int dummy = 0;
    EXPECT_EQ(Call(vm, "clearinterval",
                   [&](vmstateinfo *v) {
                       PushLightUserData(v, &dummy);
                       return 1;
                   }),
              ERR_FINDARRAY);
    EXPECT_EQ(Call(vm, "setinterval",
                   [](vmstateinfo *v) {
                       PushNumber(v, 2);
                       PushString(v, "not a function");
                       PushNumber(v, 10);
                       return 3;
                   }),
              ERR_FUNCEXPECTED);
}

// Several periods missed before the script looks give one message; the interval goes on from there.
TEST_F(TimerEventTest, IntervalsFireOncePerLookAndTimeoutsOnce) {
    ASSERT_EQ(SetTimer(vm, "setinterval", 1, 100, "tick"), 0);
    ASSERT_EQ(SetTimer(vm, "settimeout", 2, 150), 0);
    AdvanceTo(450);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(Actions(), (strings{"Interval 1", "Timeout 2"}));
    EXPECT_EQ(Received[0]["userdata"], "tick");
    EXPECT_EQ(TimeoutList, nullptr);
    AdvanceTo(520);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(Actions(), (strings{"Interval 1", "Timeout 2", "Interval 1"}));
}

TEST_F(TimerEventTest, ASecondTimeoutWithTheSameIdReplacesTheFirst) {
    ASSERT_EQ(SetTimer(vm, "settimeout", 1, 100, "first"), 0);
    ASSERT_EQ(SetTimer(vm, "settimeout", 1, 200, "second"), 0);
    AdvanceTo(150);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_TRUE(Received.empty());
    AdvanceTo(250);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0]["userdata"], "second");
}

// An interval that clears itself, or the fired timer after it, from its own callback: the pass goes on
// with what is left.
TEST_F(TimerEventTest, ClearingFromAnIntervalsOwnCallback) {
    struct row {
        const char *clear;
        double id;
        strings first, later;
    };
    const row rows[] = {
        {"clearinterval", 1, {"Interval 1", "Timeout 2"}, {}},
        {"cleartimeout", 2, {"Interval 1"}, {"Interval 1"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.clear);
        Received.clear();
        FreeTimerLists(vm);
        FakeMicros = START;
        ASSERT_EQ(SetTimer(vm, "setinterval", 1, 100), 0);
        ASSERT_EQ(SetTimer(vm, "settimeout", 2, 100), 0);
        static const row *current;
        current = &r;
        InHandler = [](vmstateinfo *v) {
            InHandler = nullptr;
            EXPECT_EQ(Numbers(v, current->clear, {current->id}), 0);
            return 0;
        };
        AdvanceTo(100);
        ASSERT_EQ(Event("checkevents"), 0);
        EXPECT_EQ(Actions(), r.first);
        Received.clear();
        AdvanceTo(200);
        ASSERT_EQ(Event("checkevents"), 0);
        EXPECT_EQ(Actions(), r.later);
    }
}

TEST_F(TimerEventTest, ATimeoutSetAgainFromItsOwnCallbackIsANewTimeout) {
    ASSERT_EQ(SetTimer(vm, "settimeout", 1, 100, "old"), 0);
    InHandler = [](vmstateinfo *v) {
        InHandler = nullptr;
        EXPECT_EQ(SetTimer(v, "settimeout", 1, 50, "new"), 0);
        return 0;
    };
    AdvanceTo(100);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_NE(TimeoutList, nullptr);
    AdvanceTo(150);
    ASSERT_EQ(Event("checkevents"), 0);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[1]["userdata"], "new");
    EXPECT_EQ(TimeoutList, nullptr);
}

TEST_F(TimerEventTest, AutomaticIdsComeBackInTheMessages) {
    std::string interval, timeout;
    ASSERT_EQ(SetTimer(vm, "setinterval", -1, 100, nullptr, &interval), 0);
    ASSERT_EQ(SetTimer(vm, "settimeout", -1, 100, nullptr, &timeout), 0);
    ASSERT_EQ(interval.rfind("ptr:", 0), 0u);
    AdvanceTo(100);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(Actions(), (strings{"Interval " + interval, "Timeout " + timeout}));
    // An explicit id gives no result.
    std::string none;
    ASSERT_EQ(SetTimer(vm, "setinterval", 5, 100, nullptr, &none), 0);
    EXPECT_EQ(none, "nil");
}

TEST_F(TimerEventTest, ChangeIntervalRestartsFromNow) {
    ASSERT_EQ(SetTimer(vm, "setinterval", 1, 100), 0);
    AdvanceTo(90);
    ASSERT_EQ(Numbers(vm, "changeinterval", {1, 200}), 0);
    AdvanceTo(250);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_TRUE(Received.empty());
    AdvanceTo(290);
    ASSERT_EQ(Event("checkevents"), 0);
    EXPECT_EQ(Actions(), (strings{"Interval 1"}));
}

// ---- A fake timer adapter ----

std::vector<int> Registered;  // the periods, one per handle (handle = index + 1)
std::vector<void *> Freed;
bool RefuseRegister = false;

// Script code the adapter runs while it registers a timer (once), as a plug-in that fires what is due.
std::function<void(vmstateinfo *)> WhileRegistering;

void *FakeRegister(vmstateinfo *vm, int ms, int oneshot) {
    if (auto run = std::exchange(WhileRegistering, nullptr)) run(vm);
    if (RefuseRegister) return nullptr;
    Registered.push_back(oneshot ? -ms : ms);
    return reinterpret_cast<void *>(static_cast<uintptr_t>(Registered.size()));
}

void FakeFree(void *handle) {
    Freed.push_back(handle);
}

void *Handle(int n) {
    return reinterpret_cast<void *>(static_cast<uintptr_t>(n));
}

class TimerAdapterTest : public EventTest {
  public:
    void SetUp() override {
        EventTest::SetUp();
        Registered.clear();
        Freed.clear();
        RefuseRegister = false;
        WhileRegistering = nullptr;
        plugin = {};
        plugin.capabilities = PLUGINCAPS_TIMERADAPTER;
        plugin.RegisterTimer = reinterpret_cast<pluginentry>(FakeRegister);
        plugin.FreeTimer = reinterpret_cast<pluginentry>(FakeFree);
    }
    void TearDown() override {
        PluginActivationPhase = 0;
        CurrentApplet = nullptr;
        EventTest::TearDown();
    }
    plugininfo plugin{};
};

TEST_F(TimerAdapterTest, InstallationIsRefusedOutsideItsWindow) {
    EXPECT_EQ(SetTimerAdapter(&plugin, 0), ERR_SETADAPTER);
    PluginActivationPhase = 1;
    plugininfo other{};
    EXPECT_EQ(SetTimerAdapter(&other, 0), ERR_WRONGUSAGE);
    appletinfo old{};
    old.headerloaded = 1;
    old.vermajor = 5;
    old.verminor = 9;
    CurrentApplet = &old;
    EXPECT_EQ(SetTimerAdapter(&plugin, 0), ERR_OLDAPPLET);
    CurrentApplet = nullptr;
    EXPECT_EQ(SetTimerAdapter(&plugin, 0), 0);
    EXPECT_EQ(SetTimerAdapter(&plugin, 1), 0);  // the installed one may be replaced
    EXPECT_EQ(plugin.timerflags, 1u);
    EXPECT_EQ(SetTimerAdapter(&plugin, 0), ERR_SETADAPTER);  // ... unless its value has bit 0
}

TEST_F(TimerAdapterTest, AdapterTimersAreDeliveredAtOnce) {
    PluginActivationPhase = 1;
    ASSERT_EQ(SetTimerAdapter(&plugin, 0), 0);
    PluginActivationPhase = 0;
    ASSERT_EQ(SetTimer(vm, "setinterval", 1, 100), 0);
    ASSERT_EQ(SetTimer(vm, "settimeout", 2, 30, "once"), 0);
    EXPECT_EQ(Registered, (std::vector<int>{100, -30}));
    FirePluginTimer(vm, Handle(1));
    FirePluginTimer(vm, Handle(2));
    FirePluginTimer(vm, Handle(2));  // gone with its first firing
    FirePluginTimer(vm, Handle(1));
    EXPECT_EQ(Actions(), (strings{"Interval 1", "Timeout 2", "Interval 1"}));
    EXPECT_EQ(Received[1]["userdata"], "once");
    EXPECT_EQ(Freed, (std::vector<void *>{Handle(2)}));
    // A new period is a new adapter timer; a refused one leaves the old timer running.
    ASSERT_EQ(Numbers(vm, "changeinterval", {1, 40}), 0);
    EXPECT_EQ(Freed.back(), Handle(1));
    RefuseRegister = true;
    EXPECT_EQ(Numbers(vm, "changeinterval", {1, 50}), ERR_TIMER);
    EXPECT_EQ(SetTimer(vm, "settimeout", 3, 30), ERR_TIMER);
    EXPECT_EQ(TimeoutList, nullptr);  // a failed start leaves nothing behind
    FirePluginTimer(vm, Handle(3));
    EXPECT_EQ(Received.size(), 4u);
    ASSERT_EQ(Numbers(vm, "clearinterval", {1}), 0);
    EXPECT_EQ(Freed.back(), Handle(3));
}

// The adapter may deliver a timer while it registers another (its handle unknown yet) or a new period: the
// callback cannot free or replace the timer being started or changed.
TEST_F(TimerAdapterTest, CallbacksRunWhileRegisteringCannotFreeTheTimer) {
    PluginActivationPhase = 1;
    ASSERT_EQ(SetTimerAdapter(&plugin, 0), 0);
    PluginActivationPhase = 0;
    ASSERT_EQ(SetTimer(vm, "setinterval", 9, 100), 0);  // fired while the others register
    static int inner;
    struct caseinfo {
        const char *what;
        std::function<int(vmstateinfo *)> outer, inhandler;
        const char *clear;  // the command that frees the timer afterwards
        double id;
    } cases[] = {
        {"ChangeInterval, ClearInterval",
         [](vmstateinfo *v) {
             return Numbers(v, "changeinterval", {9, 40});
         },
         [](vmstateinfo *v) { return Numbers(v, "clearinterval", {9}); }, "clearinterval", 9},
        {"SetInterval, ClearInterval", [](vmstateinfo *v) { return SetTimer(v, "setinterval", 5, 30); },
         [](vmstateinfo *v) { return Numbers(v, "clearinterval", {5}); }, "clearinterval", 5},
        {"SetTimeout, SetTimeout of its id", [](vmstateinfo *v) { return SetTimer(v, "settimeout", 6, 30); },
         [](vmstateinfo *v) { return SetTimer(v, "settimeout", 6, 10); }, "cleartimeout", 6},
    };
    for (const caseinfo &c : cases) {
        SCOPED_TRACE(c.what);
        static const caseinfo *now;
        now = &c;
        inner = -1;
        WhileRegistering = [](vmstateinfo *v) {
            InHandler = [](vmstateinfo *h) {
                InHandler = nullptr;
                inner = now->inhandler(h);
                return 0;
            };
            const qvidinfo nine{9, nullptr};
            timerinfo *t = nullptr;
            ASSERT_EQ(FindInterval(&nine, &t), 0);
            FirePluginTimer(v, t->adapterhandle);
        };
        EXPECT_EQ(c.outer(vm), 0);
        EXPECT_EQ(inner, ERR_LOCKEDOBJ);
        EXPECT_EQ(CountObjectHolds(), 0);
        // One timer under the id, whose adapter timer is the one registered last.
        EXPECT_EQ(Numbers(vm, c.clear, {c.id}), 0);
        EXPECT_EQ(Freed.back(), Handle(int(Registered.size())));
        EXPECT_NE(Numbers(vm, c.clear, {c.id}), 0);
        if (c.id == 9) {
            ASSERT_EQ(SetTimer(vm, "setinterval", 9, 100), 0);
        }
    }
}

}  // namespace
}  // namespace qv
