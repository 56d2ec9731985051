// The socket layer: thin operations over the POSIX socket interface on which every built-in network
// operation runs. Each call gives one of the NETIO_ status values or an errno code, retries interrupted
// calls, and waits with poll() on the one descriptor where a call would block, for as long as the socket's
// time-out record allows (0: not at all). Script thread only.
#pragma once
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

struct hostent;

namespace qv {

// Status values; a positive value is an errno code.
enum : int {
    NETIO_DONE = 0,
    NETIO_TIMEOUT = -1,
    NETIO_CLOSED = -2,
    NETIO_UNKNOWN = -3,  // a host lookup failed without any error code
};

// Limits of one operation, in seconds; -1 means none. block limits one wait, total the whole operation,
// counted from start (GetMonotonicSeconds), which callers set before each operation.
struct timeoutinfo {
    double block, total, start;
};

// The data operations of a stream socket: the plain socket's, or those of an encrypted session over it.
struct socketioinfo {
    void *context;
    int (*send)(void *context, const void *data, size_t length, size_t *sent, timeoutinfo *timeout);
    int (*receive)(void *context, void *buffer, size_t size, size_t *received, timeoutinfo *timeout);
    const char *(*errortext)(void *context, int code);
    // 0 when application data waits (or is buffered below the socket layer), else a status as PeekSocket.
    int (*peek)(void *context, timeoutinfo *timeout);
};

constexpr size_t RECVBUFFER_SIZE = 8192;

// Bytes received and not yet consumed: data[first, last). Empty when first >= last.
struct recvbufferinfo {
    socketioinfo *io;
    timeoutinfo *timeout;
    size_t first, last;
    unsigned char data[RECVBUFFER_SIZE];
};

// A built-in TCP socket.
struct socketinfo {
    int descriptor;  // -1 when there is none
    socketioinfo io;
    recvbufferinfo buffer;
    timeoutinfo timeout;
    int family;     // 0 while unknown, AF_INET or AF_INET6
    void *session;  // the encrypted session over the socket, or NULL
};

// A UDP socket with the buffer ReceiveUDPData receives into.
struct udpsocketinfo {
    int descriptor;
    timeoutinfo timeout;
    unsigned char datagram[RECVBUFFER_SIZE];
    int family;
};

// Sends never raise SIGPIPE (each send asks the kernel not to), so nothing is set process-wide and child
// programs inherit the default signal handling; 1.
int InitSocketLayer();
int CloseSocketLayer();

int CreateSocket(int *descriptor, int family, int type, int protocol);
// Closes the descriptor when it is not -1 and sets it to -1.
void CloseSocket(int *descriptor);
int SetSocketNonBlocking(int descriptor);
// bind() on a blocking descriptor, which is non-blocking again afterwards.
int BindSocket(int descriptor, const sockaddr *address, socklen_t length);
int ListenSocket(int descriptor, int backlog);

// The time one wait may take now: -1 for no limit, else seconds >= 0.
double GetSocketWaitTime(const timeoutinfo *timeout);
// mode bit 0: readable, bit 1: writable; 3 (connecting): either, where readable means NETIO_CLOSED.
// block 0 gives NETIO_TIMEOUT without a system call.
int WaitSocket(int descriptor, int mode, timeoutinfo *timeout);

int AcceptSocket(int descriptor, int *accepted, sockaddr *address, socklen_t *length, timeoutinfo *timeout);
int SendSocketData(int descriptor, const void *data, size_t length, size_t *sent, timeoutinfo *timeout);
int SendSocketTo(int descriptor, const void *data, size_t length, size_t *sent, const sockaddr *address,
                 socklen_t addresslength, timeoutinfo *timeout);
int RecvSocketData(int descriptor, void *buffer, size_t size, size_t *received, timeoutinfo *timeout);
int RecvSocketFrom(int descriptor, void *buffer, size_t size, size_t *received, sockaddr *address,
                   socklen_t *length, timeoutinfo *timeout);
// 0 when a byte waits, NETIO_CLOSED when the peer closed (or, for a datagram socket, an empty datagram
// waits), NETIO_TIMEOUT when nothing came in time.
int PeekSocket(int descriptor, timeoutinfo *timeout, int datagram);

// The io operations of a plain socket record (context: the socketinfo).
int SendSocket(void *context, const void *data, size_t length, size_t *sent, timeoutinfo *timeout);
int RecvSocket(void *context, void *buffer, size_t size, size_t *received, timeoutinfo *timeout);
const char *GetSocketIOErrorText(void *context, int code);
int PeekSocketIO(void *context, timeoutinfo *timeout);
// Points the record's io operations, buffer and time-outs at itself, with plain-socket operations, no
// limits and an empty buffer.
void InitSocketRecord(socketinfo *socket, int descriptor, int family);

// Host entries of the old resolver interface: 0, or h_errno, errno, NETIO_UNKNOWN.
int GetHostByAddr(const void *address, hostent **entry);
int GetHostByName(const char *name, hostent **entry);

// Texts: NULL for 0; "timeout", "closed", "unknown error" for the other status values.
const char *GetNetIOStatusText(int status);
const char *GetHostErrorText(int code);
const char *GetSocketErrorText(int code);
// The text of a getaddrinfo/getnameinfo code, bound to the EAI_ names.
const char *GetResolverErrorText(int code);

}  // namespace qv
