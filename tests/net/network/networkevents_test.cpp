// The dispatcher's network events, raised from real sockets on loopback while CheckEvent and WaitEvent
// run, with native functions as handlers.
#include <string>

#include "display/events/timers.h"
#include "kernel/errorcodes.h"
#include "kernel/os/timer.h"
#include "net/netobjects.h"
#include "net/networklib.h"
#include "tests/display/events/eventfixture.h"
#include "tests/net/network/netpeer.h"

namespace qv {
namespace {

// Checks which network messages reach a script's handlers and how often. The fixture adds the
// timer thread and the network library to the event fixture. Each test installs recording
// handlers, opens sockets through the library's commands, plays the remote side with plain POSIX
// calls, then runs dispatcher passes until the messages are in Received. That list keeps growing
// until a test clears it, so expected counts include earlier messages.
class NetworkEventTest : public EventTest {
  public:
    void SetUp() override {
        EventTest::SetUp();
        // Network handlers have the timer thread wake WaitEvent, so that the polls run.
        ASSERT_EQ(InitTimerLock(), 0);
        ASSERT_EQ(StartTimerThread(), 0);
        // The library is initialised with the globals table on top of the stack; resetting the top
        // to 0 afterwards drops whatever is left there.
        PushStackValue(vm, VM_GLOBALS_INDEX);
        ASSERT_EQ(InitNetworkLibrary(vm), 0);
        SetStackTop(vm, 0);
        NetworkTimeout = 10000;
    }
    void TearDown() override {
        // These calls still use vm, so they come before the base fixture's teardown.
        FreeNetworkLibrary(vm);
        FreeTimerLists(vm);
        FreeTimerLock();
        EventTest::TearDown();
    }
    // Passes numbers only; commands that take a string or a pointer id go through Call directly.
    int Net(const char *name, std::vector<double> args, std::string *result = nullptr) {
        return Call(
            vm, name,
            [&](vmstateinfo *v) {
                for (double a : args)
                    PushNumber(v, a);
                return static_cast<int>(args.size());
            },
            result);
    }
    // Runs WaitEvent until n callbacks arrived (at most 200 passes).
    void WaitFor(size_t n) {
        // A failed assertion leaves only this helper, and running out of passes reports nothing,
        // so callers must check Received.size() themselves.
        for (int i = 0; i < 200 && Received.size() < n; i++)
            ASSERT_EQ(Event("waitevent"), 0);
    }
};

TEST_F(NetworkEventTest, ConnectDataAndDisconnectEachFireOnce) {
    ASSERT_EQ(Install({{"onconnect", RecordingHandler},
                       {"onreceivedata", RecordingHandler},
                       {"ondisconnect", RecordingHandler}}),
              0);
    ASSERT_EQ(Net("createserver", {1, 0}), 0);
    std::string port;
    ASSERT_EQ(Net("getlocalport", {1, 115}, &port), 0);
    // Two clients waiting: two OnConnect, one per pass.
    int a = nettest::ConnectTo(std::stoi(port)), b = nettest::ConnectTo(std::stoi(port));
    WaitFor(2);
    ASSERT_EQ(Received.size(), 2u);
    for (const message &m : Received) {
        EXPECT_EQ(m.at("action"), "OnConnect");
        EXPECT_EQ(m.at("serverid"), "1");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(m.at("clientid").rfind("ptr:", 0), 0u);
    }
    EXPECT_NE(Received[0].at("clientid"), Received[1].at("clientid"));
    EXPECT_EQ(CountObjectsOfType(54), 2);

    // Data: one OnReceiveData until the script reads.
    Received.clear();
    nettest::SendAll(a, "first");
    WaitFor(1);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].at("action"), "OnReceiveData");
    std::string client = Received[0].at("id");
    nettest::SendAll(a, "second");
    // The second send would show up here as another message if the event were raised again for
    // unread data.
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(Event("checkevent"), 0);
    EXPECT_EQ(Received.size(), 1u);

    // Reading lets the event fire again; the peer's close then raises OnDisconnect once.
    void *handle = ConnectionList->header.id.handle;
    std::string data;
    ASSERT_EQ(Call(
                  vm, "receivedata",
                  [handle](vmstateinfo *v) {
                      // An accepted client's id is a pointer, not a number. The text checked below
                      // also confirms that the list's first entry belongs to socket a.
                      PushLightUserData(v, handle);
                      // Receive everything, with no wait: socket a is still open, so a waiting
                      // call would sit until the network time-out.
                      PushNumber(v, 0);
                      PushNumber(v, 0);
                      return 3;
                  },
                  &data),
              0);
    EXPECT_EQ(data, "firstsecond");
    close(a);
    // The OnReceiveData message is still in the list, so 2 means one new message.
    WaitFor(2);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[1].at("action"), "OnDisconnect");
    EXPECT_EQ(Received[1].at("id"), client);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(Event("checkevent"), 0);
    EXPECT_EQ(Received.size(), 2u);
    // Closed only now, since an earlier close would add a second OnDisconnect to the counts.
    close(b);
}

// A handler that closes the connection the dispatcher would poll next: the pass goes on past it.
TEST_F(NetworkEventTest, FreeingTheNextConnectionInAHandlerIsSafe) {
    ASSERT_EQ(Install({{"onreceivedata", RecordingHandler}}), 0);
    nettest::Listener listener;
    ASSERT_EQ(Net("setnetworktimeout", {10000}), 0);
    int peers[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Call(vm, "openconnection",
                       [&](vmstateinfo *v) {
                           PushNumber(v, i + 1);
                           PushString(v, "127.0.0.1");
                           PushNumber(v, listener.port());
                           return 3;
                       }),
                  0);
        peers[i] = listener.Accept();
        // All three connections have data before the first pass, so each is due a message.
        nettest::SendAll(peers[i], "x");
    }
    // A static pointer lets the handler reach the fixture without a capture.
    static NetworkEventTest *test;
    test = this;
    InHandler = [](vmstateinfo *) {
        // Clears itself to run for the first message only; a second run would fail, as connection
        // 2 is gone by then.
        InHandler = nullptr;
        EXPECT_EQ(test->Net("closeconnection", {2}), 0);
        return 0;
    };
    WaitFor(2);
    ASSERT_EQ(Received.size(), 2u);
    // Ids 1 and 3 show that the closed connection is skipped and the one behind it is still
    // polled.
    EXPECT_EQ(Received[0].at("id"), "1");
    EXPECT_EQ(Received[1].at("id"), "3");
}

TEST_F(NetworkEventTest, DatagramsRaiseOnReceiveUDPData) {
    ASSERT_EQ(Install({{"onreceiveudpdata", RecordingHandler}}), 0);
    ASSERT_EQ(Call(vm, "createudpobject",
                   [](vmstateinfo *v) {
                       PushNumber(v, 7);
                       // Port 0 lets the system choose; the sender's target is read back with
                       // getlocalport.
                       PushNumber(v, 0);
                       PushString(v, "127.0.0.1");
                       return 3;
                   }),
              0);
    std::string port;
    ASSERT_EQ(Net("getlocalport", {7, 117}, &port), 0);
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    sendto(sender, "dgram", 5, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    WaitFor(1);
    ASSERT_EQ(Received.size(), 1u);
    EXPECT_EQ(Received[0].at("action"), "OnReceiveUDPData");
    EXPECT_EQ(Received[0].at("id"), "7");
    close(sender);
}

}  // namespace
}  // namespace qv
