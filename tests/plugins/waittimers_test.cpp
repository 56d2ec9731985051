// The system table's wait and timer slots as a timer-adapter plug-in calls them: waits that a posted
// event or a script time-out ends, and adapter timers registered, fired through the event loop and freed.
#include <dlfcn.h>

#include <string>
#include <thread>

#include "applet/declared.h"
#include "display/events/platformpump.h"
#include "display/events/timers.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/timer.h"
#include "kernel/vm/do.h"
#include "kernel/vm/foreign.h"
#include "plugins/manager.h"
#include "tests/display/events/eventfixture.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

uint64_t FakeMicros = 0;
uint64_t FakeClock() {
    return FakeMicros;
}

class PluginWaitTimers : public EventTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EventTest::SetUp());
        log = testfiles::TempPath("timers.log");
        setenv("QV_TESTPLUGIN_LOG", log.c_str(), 1);
        testing::internal::CaptureStdout();
        const std::string path = std::string(QV_TESTPLUGINS) + "/host/timers.qvp";
        const int error = LoadPluginFile(path.c_str(), 0, &node);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(error, 0) << path;
        library = node->handle->library;
        std::remove(log.c_str());  // the log holds the calls of the tests only
    }
    void TearDown() override {
        FreeTimerLists(vm);
        ClearTimerAdapter();
        FreePlugins();
        FreeCapabilityLists();
        unsetenv("QV_TESTPLUGIN_LOG");
        EventTest::TearDown();
    }
    template <typename F>
    F *Export(const char *name) {
        return reinterpret_cast<F *>(dlsym(library, name));
    }
    int32_t Wait(int which) { return Export<int32_t(void *, int)>("WaitThroughHost")(vm, which); }
    // SetTimeout or SetInterval of id with the recording handler.
    int Start(const char *command, double id, int ms) {
        return Call(vm, command, [&](vmstateinfo *v) {
            PushNumber(v, id);
            PushNativeClosure(v, RecordingHandler, 0);
            PushNumber(v, ms);
            return 3;
        });
    }
    std::string Log() { return testfiles::ReadFileString(log); }
    std::string log;
    pluginnodeinfo *node = nullptr;
    void *library = nullptr;
};

TEST_F(PluginWaitTimers, AdapterTimersAreRegisteredFiredAndFreed) {
    auto install = Export<int32_t(uint32_t)>("InstallTimerAdapter");
    EXPECT_EQ(install(0), ERR_SETADAPTER);  // only while plug-ins are activated
    PluginActivationPhase = 1;
    ASSERT_EQ(install(0), 0);
    PluginActivationPhase = 0;

    ASSERT_EQ(Start("setinterval", 1, 100), 0);
    ASSERT_EQ(Start("settimeout", 2, 30), 0);
    EXPECT_EQ(Log(), "timers RegisterTimer 1\ntimers RegisterTimer 2\n");
    auto fire = Export<int(void *)>("FireTimers");
    EXPECT_EQ(fire(vm), 2);
    // The time-out went with its firing; the interval fires again.
    EXPECT_EQ(fire(vm), 1);
    EXPECT_EQ(Actions(), (strings{"Interval 1", "Timeout 2", "Interval 1"}));
    EXPECT_EQ(Numbers(vm, "clearinterval", {1}), 0);
    EXPECT_EQ(fire(vm), 0);
    EXPECT_EQ(Log(),
              "timers RegisterTimer 1\ntimers RegisterTimer 2\ntimers FreeTimer 2\ntimers FreeTimer 1\n");
}

// The adapter fires its timers from code of its own (its event pump) that has no result to give an error in:
// a callback's error goes back through the plug-in to the host that called it, and no later timer of that
// round runs after it.
TEST_F(PluginWaitTimers, ACallbacksErrorGoesBackThroughTheAdapter) {
    PluginActivationPhase = 1;
    ASSERT_EQ(Export<int32_t(uint32_t)>("InstallTimerAdapter")(0), 0);
    PluginActivationPhase = 0;
    ASSERT_EQ(Start("setinterval", 1, 100), 0);
    ASSERT_EQ(Start("settimeout", 2, 30), 0);
    struct firecall {
        int (*fire)(void *);
        int fired;
    } call = {Export<int(void *)>("FireTimers"), -1};
    auto run = [](vmstateinfo *v, void *data) {
        auto *c = static_cast<firecall *>(data);
        c->fired = CallPluginCallback(c->fire, static_cast<void *>(v));
    };
    InHandler = [](vmstateinfo *) { return int(ERR_FINDBRUSH); };
    EXPECT_EQ(RunProtected(vm, run, &call), ERR_FINDBRUSH);
    EXPECT_EQ(call.fired, -1);
    EXPECT_EQ(Actions(), (strings{"Interval 1"}));
    // A round without an error fires them all.
    InHandler = nullptr;
    EXPECT_EQ(RunProtected(vm, run, &call), 0);
    EXPECT_EQ(call.fired, 2);
    EXPECT_EQ(Actions(), (strings{"Interval 1", "Interval 1", "Timeout 2"}));
}

TEST_F(PluginWaitTimers, APostedEventEndsTheWait) {
    // Whether the wake-up comes before or during the wait, the wait returns.
    std::thread poster(WakePlatformEventLoop);
    EXPECT_EQ(Wait(0), 0);
    poster.join();
}

TEST_F(PluginWaitTimers, AScriptTimeoutEndsTheWaitForACallback) {
    FakeMicros = 1000000000;
    SetTimerClock(FakeClock);
    ASSERT_EQ(InitTimerLock(), 0);
    ASSERT_EQ(StartTimerThread(), 0);
    for (int which : {1, 2}) {
        SCOPED_TRACE(which);
        Received.clear();
        ASSERT_EQ(Start("settimeout", which, 30), 0);
        FakeMicros += 30000;
        WakeTimerThread();
        // Blocks until the timer thread's time-out has run its callback.
        EXPECT_EQ(Wait(which), 0);
        EXPECT_EQ(Actions(), (strings{"Timeout " + std::to_string(which)}));
    }
    FreeTimerLists(vm);
    FreeTimerLock();
    SetTimerClock(nullptr);
}

}  // namespace
}  // namespace qv
