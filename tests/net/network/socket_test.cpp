// The socket layer's status values, waits and texts on loopback sockets.
#include "platform/posix/socket.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <signal.h>

#include <cstring>

#include "kernel/os/timeval.h"
#include "tests/net/network/netpeer.h"

namespace qv {
namespace {

// A connected pair: ours (non-blocking) and the peer's.
struct pair {
    nettest::Listener listener;
    int ours = -1, theirs = -1;
    pair() {
        ours = nettest::ConnectTo(listener.port());
        SetSocketNonBlocking(ours);
        theirs = listener.Accept();
    }
    ~pair() { CloseSocket(&ours); }
};

TEST(SocketLayer, StatusOfIdleAndClosedPeers) {
    pair p;
    timeoutinfo none{0, 0, GetMonotonicSeconds()};
    // Nothing there and no time to wait: a time-out at once, for the peek and the receive alike.
    EXPECT_EQ(PeekSocket(p.ours, &none, 0), NETIO_TIMEOUT);
    char buffer[16];
    size_t n = 99;
    EXPECT_EQ(RecvSocketData(p.ours, buffer, sizeof buffer, &n, &none), NETIO_TIMEOUT);
    EXPECT_EQ(n, 0u);
    // A short wait that runs out.
    timeoutinfo brief{0.02, -1, GetMonotonicSeconds()};
    EXPECT_EQ(WaitSocket(p.ours, 1, &brief), NETIO_TIMEOUT);
    EXPECT_GE(GetMonotonicSeconds() - brief.start, 0.015);
    // Data, then a clean close.
    nettest::SendAll(p.theirs, "ab");
    timeoutinfo second{1, -1, GetMonotonicSeconds()};
    EXPECT_EQ(PeekSocket(p.ours, &second, 0), 0);
    EXPECT_EQ(RecvSocketData(p.ours, buffer, sizeof buffer, &n, &second), 0);
    EXPECT_EQ(n, 2u);
    shutdown(p.theirs, SHUT_WR);
    EXPECT_EQ(PeekSocket(p.ours, &second, 0), NETIO_CLOSED);
    EXPECT_EQ(RecvSocketData(p.ours, buffer, sizeof buffer, &n, &second), NETIO_CLOSED);
    int closed = -1;
    EXPECT_EQ(RecvSocketData(closed, buffer, sizeof buffer, &n, &second), NETIO_CLOSED);
}

// A peer that went away: the send reports it, and no SIGPIPE ends the process (its handling stays the
// default, which child programs inherit).
TEST(SocketLayer, SendToAGonePeerIsClosedWithoutASignal) {
    struct sigaction before {};
    sigaction(SIGPIPE, nullptr, &before);
    ASSERT_EQ(before.sa_handler, SIG_DFL);
    EXPECT_EQ(InitSocketLayer(), 1);
    pair p;
    close(p.theirs);
    std::string data(65536, 'x');
    size_t sent = 0;
    int status = 0;
    timeoutinfo t{1, 1, GetMonotonicSeconds()};
    for (int i = 0; i < 50 && status == 0; i++)
        status = SendSocketData(p.ours, data.data(), data.size(), &sent, &t);
    EXPECT_TRUE(status == NETIO_CLOSED || status == ECONNRESET) << status;
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(SocketLayer, WaitTimes) {
    double now = GetMonotonicSeconds();
    struct row {
        timeoutinfo t;
        double expected;
    };
    const row rows[] = {
        {{-1, -1, now}, -1},   {{-1, 5, now - 2}, 3}, {{-1, 1, now - 2}, 0},
        {{4, -1, now - 1}, 3}, {{2, 10, now - 1}, 2}, {{2, 1.5, now - 1}, 0.5},
    };
    for (const row &r : rows)
        EXPECT_NEAR(GetSocketWaitTime(&r.t), r.expected, 0.05) << r.t.block << " " << r.t.total;
}

TEST(SocketLayer, Texts) {
    EXPECT_EQ(GetNetIOStatusText(0), nullptr);
    EXPECT_STREQ(GetNetIOStatusText(NETIO_TIMEOUT), "timeout");
    EXPECT_STREQ(GetNetIOStatusText(NETIO_CLOSED), "closed");
    EXPECT_STREQ(GetNetIOStatusText(NETIO_UNKNOWN), "unknown error");
    EXPECT_STREQ(GetSocketErrorText(ECONNREFUSED), std::strerror(ECONNREFUSED));
    EXPECT_STREQ(GetHostErrorText(HOST_NOT_FOUND), hstrerror(HOST_NOT_FOUND));
    EXPECT_STREQ(GetHostErrorText(NETIO_TIMEOUT), "timeout");
    EXPECT_EQ(GetResolverErrorText(0), nullptr);
    EXPECT_STREQ(GetResolverErrorText(EAI_NONAME), "host or service not provided, or not known");
    EXPECT_STREQ(GetResolverErrorText(EAI_AGAIN), "temporary failure in name resolution");
    EXPECT_STREQ(GetResolverErrorText(EAI_NODATA), gai_strerror(EAI_NODATA));
}

}  // namespace
}  // namespace qv
