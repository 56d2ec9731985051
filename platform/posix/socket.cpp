/*
 * Carries stream and datagram traffic over socket descriptors and turns the system's errors into
 * codes with texts. Accept, send and receive share one pattern: they try the call first, go to
 * WaitSocket only when it would block, and try again once poll reports the descriptor ready within
 * the limits of the timeoutinfo record. They take a descriptor of -1 as a closed socket.
 * InitSocketRecord ties a descriptor to these functions through callbacks that get the record as
 * their context.
 */
#include "platform/posix/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "kernel/os/timeval.h"

namespace qv {

int InitSocketLayer() {
    return 1;
}

int CloseSocketLayer() {
    return 1;
}

int CreateSocket(int *descriptor, int family, int type, int protocol) {
    *descriptor = socket(family, type | SOCK_CLOEXEC, protocol);
    return *descriptor < 0 ? errno : 0;
}

void CloseSocket(int *descriptor) {
    // The -1 stored below makes a second call do nothing; closing the old number again could hit
    // another file that has since been given it.
    if (*descriptor != -1) close(*descriptor);
    *descriptor = -1;
}

int SetSocketNonBlocking(int descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    return 0;
}

int BindSocket(int descriptor, const sockaddr *address, socklen_t length) {
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    // The error is taken before the next call, which may change errno. That call turns
    // non-blocking mode on even if it was off before the bind.
    int result = bind(descriptor, address, length) < 0 ? errno : 0;
    SetSocketNonBlocking(descriptor);
    return result;
}

int ListenSocket(int descriptor, int backlog) {
    return listen(descriptor, backlog) < 0 ? errno : 0;
}

double GetSocketWaitTime(const timeoutinfo *t) {
    double elapsed = GetMonotonicSeconds() - t->start;
    // A negative limit means none. With both set the shorter wins: block 5, total 8 and 6 seconds
    // elapsed give min(5, 2) = 2. Then block counts afresh for each wait, while total runs from
    // start.
    if (t->block < 0 && t->total < 0) return -1;
    if (t->block < 0) return std::fmax(t->total - elapsed, 0);
    if (t->total < 0) return std::fmax(t->block - elapsed, 0);
    return std::fmin(t->block, std::fmax(t->total - elapsed, 0));
}

// poll() on the one descriptor: no set size limits the descriptor's number.
int WaitSocket(int descriptor, int mode, timeoutinfo *timeout) {
    if (timeout->block == 0) return NETIO_TIMEOUT;
    pollfd p{descriptor, 0, 0};
    if (mode & 1) p.events |= POLLIN;
    if (mode & 2) p.events |= POLLOUT;
    for (;;) {
        double t = GetSocketWaitTime(timeout);
        // Seconds become milliseconds rounded up, so 0.0004 seconds wait 1 ms and not 0. The cap
        // of 2e6 seconds gives 2000000000, which still fits an int.
        int ms = t < 0 ? -1 : static_cast<int>(std::ceil(std::fmin(t, 2e6) * 1000));
        int n = poll(&p, 1, ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return NETIO_TIMEOUT;
        // poll reports a descriptor that is not open through revents, not by failing.
        if (p.revents & POLLNVAL) return EBADF;
        // Mode 3 waits for both directions, and input, a hang-up or an error outweighs being
        // writable. In modes 1 and 2 a hang-up or error returns 0, and the caller's next try meets
        // it.
        if (mode == 3 && (p.revents & (POLLIN | POLLHUP | POLLERR))) return NETIO_CLOSED;
        return 0;
    }
}

int AcceptSocket(int descriptor, int *accepted, sockaddr *address, socklen_t *length, timeoutinfo *timeout) {
    *accepted = -1;
    if (descriptor == -1) return NETIO_CLOSED;
    // accept4 overwrites length with the address's size, so the buffer's capacity is kept and put
    // back before each try.
    socklen_t size = *length;
    for (;;) {
        *length = size;
        int d = accept4(descriptor, address, length, SOCK_CLOEXEC);
        if (d >= 0) {
            *accepted = d;
            return 0;
        }
        if (errno == EINTR) continue;
        // ECONNABORTED means a client left before it was accepted; the listener still works, so
        // the loop waits for the next one.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) return errno;
        if (int wait = WaitSocket(descriptor, 1, timeout)) return wait;
    }
}

namespace {

// One send loop for send() and sendto(): a closed peer is EPIPE without a signal.
int SendLoop(int descriptor, const void *data, size_t length, size_t *sent, const sockaddr *address,
             socklen_t addresslength, timeoutinfo *timeout) {
    *sent = 0;
    if (descriptor == -1) return NETIO_CLOSED;
    for (;;) {
        ssize_t n = address ? sendto(descriptor, data, length, MSG_NOSIGNAL, address, addresslength)
                            : send(descriptor, data, length, MSG_NOSIGNAL);
        // A partial send ends the loop too: *sent may be less than length, and the rest is left to
        // the caller.
        if (n >= 0) {
            *sent = static_cast<size_t>(n);
            return 0;
        }
        if (errno == EPIPE) return NETIO_CLOSED;
        if (errno == EINTR || errno == EPROTOTYPE) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (int wait = WaitSocket(descriptor, 2, timeout)) return wait;
    }
}

int RecvLoop(int descriptor, void *buffer, size_t size, size_t *received, sockaddr *address,
             socklen_t *length, timeoutinfo *timeout, int flags, int datagram) {
    *received = 0;
    if (descriptor == -1) return NETIO_CLOSED;
    socklen_t addresssize = length ? *length : 0;
    for (;;) {
        if (length) *length = addresssize;
        ssize_t n = address    ? recvfrom(descriptor, buffer, size, flags, address, length)
                    : datagram ? recvfrom(descriptor, buffer, size, flags, nullptr, nullptr)
                               : recv(descriptor, buffer, size, flags);
        if (n > 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        if (n == 0) return NETIO_CLOSED;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (int wait = WaitSocket(descriptor, 1, timeout)) return wait;
    }
}

}  // namespace

int SendSocketData(int descriptor, const void *data, size_t length, size_t *sent, timeoutinfo *timeout) {
    return SendLoop(descriptor, data, length, sent, nullptr, 0, timeout);
}

int SendSocketTo(int descriptor, const void *data, size_t length, size_t *sent, const sockaddr *address,
                 socklen_t addresslength, timeoutinfo *timeout) {
    return SendLoop(descriptor, data, length, sent, address, addresslength, timeout);
}

int RecvSocketData(int descriptor, void *buffer, size_t size, size_t *received, timeoutinfo *timeout) {
    return RecvLoop(descriptor, buffer, size, received, nullptr, nullptr, timeout, 0, 0);
}

int RecvSocketFrom(int descriptor, void *buffer, size_t size, size_t *received, sockaddr *address,
                   socklen_t *length, timeoutinfo *timeout) {
    return RecvLoop(descriptor, buffer, size, received, address, length, timeout, 0, 1);
}

int PeekSocket(int descriptor, timeoutinfo *timeout, int datagram) {
    unsigned char scratch;
    size_t n = 0;
    // MSG_PEEK leaves the byte queued for the next receive; 0 means that data is waiting.
    return RecvLoop(descriptor, &scratch, 1, &n, nullptr, nullptr, timeout, MSG_PEEK, datagram);
}

int SendSocket(void *context, const void *data, size_t length, size_t *sent, timeoutinfo *timeout) {
    return SendSocketData(static_cast<socketinfo *>(context)->descriptor, data, length, sent, timeout);
}

int RecvSocket(void *context, void *buffer, size_t size, size_t *received, timeoutinfo *timeout) {
    return RecvSocketData(static_cast<socketinfo *>(context)->descriptor, buffer, size, received, timeout);
}

const char *GetSocketIOErrorText(void *, int code) {
    return GetSocketErrorText(code);
}

int PeekSocketIO(void *context, timeoutinfo *timeout) {
    return PeekSocket(static_cast<socketinfo *>(context)->descriptor, timeout, 0);
}

void InitSocketRecord(socketinfo *s, int descriptor, int family) {
    s->descriptor = descriptor;
    s->family = family;
    // The record points into itself: io holds s, and the buffer holds the addresses of io and
    // timeout. A copied or moved record would keep pointers to the old place.
    s->io = {s, SendSocket, RecvSocket, GetSocketIOErrorText, PeekSocketIO};
    s->timeout = {-1, -1, 0};
    s->buffer.io = &s->io;
    s->buffer.timeout = &s->timeout;
    s->buffer.first = s->buffer.last = 0;
    s->session = nullptr;
}

namespace {

int HostFailure() {
    // The callers clear both variables before the lookup, so a value left from an earlier call is
    // not taken for this one's.
    if (h_errno) return h_errno;
    if (errno) return errno;
    return NETIO_UNKNOWN;
}

}  // namespace

// The entry lies in the C library's own storage, which a later lookup may overwrite.
int GetHostByAddr(const void *address, hostent **entry) {
    h_errno = 0;
    errno = 0;
    *entry = gethostbyaddr(address, sizeof(in_addr), AF_INET);
    return *entry ? 0 : HostFailure();
}

int GetHostByName(const char *name, hostent **entry) {
    h_errno = 0;
    errno = 0;
    *entry = gethostbyname(name);
    return *entry ? 0 : HostFailure();
}

const char *GetNetIOStatusText(int status) {
    switch (status) {
        case NETIO_DONE:
            return nullptr;
        case NETIO_TIMEOUT:
            return "timeout";
        case NETIO_CLOSED:
            return "closed";
        default:
            return "unknown error";
    }
}

const char *GetHostErrorText(int code) {
    // Positive codes are h_errno values; zero and below are the NETIO_ codes, so one int carries
    // both kinds.
    return code <= 0 ? GetNetIOStatusText(code) : hstrerror(code);
}

const char *GetSocketErrorText(int code) {
    return code <= 0 ? GetNetIOStatusText(code) : std::strerror(code);
}

namespace {

struct resolvertextinfo {
    int code;
    const char *text;
};

constexpr resolvertextinfo ResolverTexts[] = {
    {EAI_AGAIN, "temporary failure in name resolution"},
    {EAI_BADFLAGS, "invalid value for ai_flags"},
    {EAI_FAIL, "non-recoverable failure in name resolution"},
    {EAI_FAMILY, "ai_family not supported"},
    {EAI_MEMORY, "memory allocation failure"},
    {EAI_NONAME, "host or service not provided, or not known"},
    {EAI_SERVICE, "service not supported for socket type"},
    {EAI_SOCKTYPE, "ai_socktype not supported"},
#ifdef EAI_BADHINTS
    {EAI_BADHINTS, "invalid value for hints"},
#endif
#ifdef EAI_PROTOCOL
    {EAI_PROTOCOL, "resolved protocol is unknown"},
#endif
    {EAI_OVERFLOW, "argument buffer overflow"},
};

}  // namespace

const char *GetResolverErrorText(int code) {
    if (code == 0) return nullptr;
    // EAI_SYSTEM leaves the reason in errno, so the text must be asked for before another call
    // changes it.
    if (code == EAI_SYSTEM) return std::strerror(errno);
    for (const resolvertextinfo &row : ResolverTexts)
        if (row.code == code) return row.text;
    return gai_strerror(code);
}

}  // namespace qv
