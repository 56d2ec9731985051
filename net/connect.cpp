/*
 * Opens outgoing connections and listening sockets, and answers the polls and address queries made
 * on the network objects. An outgoing connection is offered to the adapter plug-ins first; if none
 * takes it, the built-in path resolves the host, tries its addresses in turn and waits for each
 * non-blocking connect while events are still pumped. The inner helpers return raw errno, resolver
 * or NETIO codes, and the functions that own the records turn these into an error string and an
 * ERR code. Descriptor and family are passed by pointer, because trying another address may
 * replace the socket inside a record that already exists.
 */
#include "net/connect.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/events/eventlib.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/os/memory.h"
#include "kernel/os/platformhooks.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "net/tls.h"
#include "system/streams/loaderselect.h"

namespace qv {

// A Latin-1 character above 127 takes two bytes in UTF-8, hence the doubled buffer: 3 input bytes
// get 7, terminator included. The length the conversion returns then trims the string.
std::string ToSystemText(const char *text) {
    if (UTF8Mode) return text;
    std::string out(std::strlen(text) * 2 + 1, '\0');
    out.resize(ConvertToUTF8Buf(text, out.data()));
    return out;
}

// The reverse of ToSystemText. Text never grows on its way from UTF-8 to Latin-1, so the input
// length plus a terminator is enough room.
void PushScriptText(vmstateinfo *vm, const char *text) {
    if (UTF8Mode) {
        PushString(vm, text);
        return;
    }
    std::string out(std::strlen(text) + 1, '\0');
    out.resize(ConvertToLatin1Buf(text, out.data()));
    PushString(vm, out.c_str());
}

// Any other protocol value gives 0, the unspecified family: CreateStreamSocket then makes no
// descriptor yet, and the resolver may return IPv4 and IPv6 addresses alike.
int ProtocolFamily(int32_t protocol) {
    return protocol == IPV4 ? AF_INET : protocol == IPV6 ? AF_INET6 : 0;
}

int32_t FamilyProtocol(int family) {
    return family == 0 ? 0 : family == AF_INET ? IPV4 : family == AF_INET6 ? IPV6 : IPUNKNOWN;
}

// Resolver codes and errno values are separate number ranges, so the caller must say which one the
// code comes from. A code without a text leaves an empty error string.
void SetNetErrorText(int code, int resolverfailed) {
    const char *text = resolverfailed ? GetResolverErrorText(code) : GetSocketErrorText(code);
    SetErrorString(text ? text : "");
}

// On success the caller owns the list and must release it with freeaddrinfo. No service is given,
// so the addresses carry no port; on failure the error string is already set.
int ResolveStreamHost(const char *host, addrinfo **list) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    *list = nullptr;
    if (int code = getaddrinfo(host, nullptr, &hints, list)) {
        SetNetErrorText(code, 1);
        return ERR_SOCKET;
    }
    return 0;
}

namespace {

// A socket of family and type; IPv6 sockets take IPv6 peers only.
int MakeSocket(int *descriptor, int family, int type, int protocol) {
    if (int error = CreateSocket(descriptor, family, type, protocol)) return error;
    if (family == AF_INET6) {
        int one = 1;
        setsockopt(*descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    // ConnectSocketPumped depends on this: a blocking connect would hold up the event pump. A
    // failure here leaves the descriptor open, and the callers close it.
    return SetSocketNonBlocking(*descriptor);
}

// Re-creates the socket when the address needs another family: 0 or errno.
int SocketForAddress(int *descriptor, int *family, const addrinfo *a) {
    // An open socket of the right family is kept. An IPv4 socket facing an IPv6 address, or a
    // descriptor of -1, leads to a new one, and options set on the old socket are gone with it.
    if (*descriptor != -1 && a->ai_family == *family) return 0;
    CloseSocket(descriptor);
    if (int error = MakeSocket(descriptor, a->ai_family, a->ai_socktype, a->ai_protocol)) {
        CloseSocket(descriptor);
        return error;
    }
    *family = a->ai_family;
    return 0;
}

// Uses the monotonic clock, so setting the system time does not disturb timeouts. Fractions are
// cut off: 1.2345 seconds give 1234.
int64_t ElapsedMillis(double start) {
    return static_cast<int64_t>((GetMonotonicSeconds() - start) * 1000);
}

// The result is 0 even when the plug-in refuses or has no such entry point; the caller has to look
// at the handle. The tag list ends with the zero tag.
int32_t CallOpenConnection(plugininfo *p, const char *host, int32_t port, int32_t secure, void **handle) {
    *handle = nullptr;
    if (!p->OpenConnection) return 0;
    plugintagitem tags[] = {{1, static_cast<uint64_t>(secure)}, {2, NetworkTimeout}, {0, 0}};
    *handle = reinterpret_cast<netopenfunc>(p->OpenConnection)(host, port, tags);
    return 0;
}

// The first plug-in in the chain that returns a handle wins. A result of 0 with taken still 0
// means that none did and the built-in path may try. On ERR_MEM the record already holds the
// adapter and its open handle, so the caller must release it as a full connection record.
int OpenAdapterConnection(connectioninfo *c, const char *host, int32_t port, const char *adapters,
                          int32_t secure, int *taken) {
    *taken = 0;
    AddNamedLoaders(adapters, PLUGINCAPS_NETWORKADAPTER);
    for (loaderentryinfo *e = *GetLoaderList(PLUGINCAPS_NETWORKADAPTER); e; e = e->next) {
        plugininfo *p = e->plugin;
        if (SkipChainPlugin(p, WaitsForActivation(p, PLUGINCAPS_NETWORKADAPTER), adapters)) continue;
        void *handle = nullptr;
        CallOpenConnection(p, host, port, secure, &handle);
        if (!handle) continue;
        *taken = 1;
        c->adapter = p;
        c->handle = handle;
        c->adapterbuffer = static_cast<recvbufferinfo *>(AllocateMemory(sizeof(recvbufferinfo), 0));
        if (!c->adapterbuffer) return ERR_MEM;
        c->adapterbuffer->io = nullptr;
        c->adapterbuffer->timeout = nullptr;
        // Equal positions mean an empty buffer, the same test PollConnectionData makes on a
        // socket's buffer.
        c->adapterbuffer->first = c->adapterbuffer->last = 0;
        return 0;
    }
    return 0;
}

}  // namespace

// With family 0 the record is made with descriptor -1, and SocketForAddress opens the socket once
// an address is known. On failure nothing is left allocated and out stays NULL.
int CreateStreamSocket(socketinfo **out, int family) {
    *out = nullptr;
    auto *s = static_cast<socketinfo *>(AllocateMemory(sizeof(socketinfo), 1));
    if (!s) return ERR_MEM;
    InitSocketRecord(s, -1, family);
    if (family != 0) {
        if (int error = MakeSocket(&s->descriptor, family, SOCK_STREAM, 0)) {
            CloseSocket(&s->descriptor);
            FreeMemory(s);
            SetNetErrorText(error, 0);
            return ERR_SOCKET;
        }
    }
    *out = s;
    return 0;
}

int ConnectSocketPumped(vmstateinfo *vm, int descriptor, const sockaddr *address, socklen_t length,
                        int32_t timeoutms, int *abortcode) {
    *abortcode = 0;
    if (descriptor == -1) return NETIO_CLOSED;
    for (;;) {
        if (connect(descriptor, address, length) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EINPROGRESS) return errno;
        break;
    }
    double start = GetMonotonicSeconds();
    // A stop by the event pump comes back as a timeout too; callers look at the abort code and
    // TerminatePending before they treat it as a network error.
    if (ProcessPendingEvents(vm, 2, abortcode)) return NETIO_TIMEOUT;
    for (;;) {
        pollfd p{descriptor, POLLIN | POLLOUT, 0};
        // The wait is limited to 10 ms so that events are served between two looks at the socket.
        int n = poll(&p, 1, 10);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n > 0) {
            // The outcome of the connect: the socket's pending error, 0 once connected.
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return errno;
            return error;
        }
        // Tested after the poll, so even a timeout of 0 gives the connect one wait of up to 10 ms
        // to finish.
        if (ElapsedMillis(start) >= timeoutms) return NETIO_TIMEOUT;
        if (ProcessPendingEvents(vm, 2, abortcode)) return NETIO_TIMEOUT;
    }
}

// All addresses share one time budget, which also covers the name lookup: with 5000 ms, if the
// lookup and the first address use up 3000, the second gets 2000. When resolverfailed is set, the
// result is a resolver code, else 0, an errno or a NETIO code.
int ConnectToHost(vmstateinfo *vm, int *descriptor, int *family, const char *host, const char *service,
                  int32_t timeoutms, const addrinfo *hints, int *resolverfailed, int *abortcode) {
    double start = GetMonotonicSeconds();
    *resolverfailed = 0;
    *abortcode = 0;
    addrinfo *list = nullptr;
    if (int code = getaddrinfo(host, service, hints, &list)) {
        *resolverfailed = 1;
        return code;
    }
    int result = NETIO_UNKNOWN;
    bool tried = false;
    for (addrinfo *a = list; a; a = a->ai_next) {
        // A socket whose connect failed is in no defined state (Linux refuses to connect it again):
        // every further address gets a new one.
        if (tried) CloseSocket(descriptor);
        // An address whose family cannot be opened here, such as IPv6 on a host without it, is
        // passed over; its error is returned only if no later address replaces it.
        if ((result = SocketForAddress(descriptor, family, a))) continue;
        tried = true;
        int64_t remaining = timeoutms - ElapsedMillis(start);
        result = ConnectSocketPumped(vm, *descriptor, a->ai_addr, a->ai_addrlen,
                                     static_cast<int32_t>(remaining < 0 ? 0 : remaining), abortcode);
        // Further addresses are tried only after an ordinary failure with time left. An abort must
        // end the loop, or the user would have to stop each address separately.
        if (result == 0 || *abortcode || TerminatePending || timeoutms - ElapsedMillis(start) <= 0) break;
    }
    freeaddrinfo(list);
    return result;
}

// The host "*" becomes a null node, which together with the passive flag from CreateServerSocket
// means every local interface. A missing or empty service becomes port 0, so the system picks a
// free port. The first address that binds is kept; otherwise the last error is returned.
int BindToHost(int *descriptor, int *family, const char *host, const char *service, const addrinfo *hints,
               int *resolverfailed) {
    *resolverfailed = 0;
    addrinfo *list = nullptr;
    const char *node = std::strcmp(host, "*") == 0 ? nullptr : host;
    if (int code = getaddrinfo(node, service && *service ? service : "0", hints, &list)) {
        *resolverfailed = 1;
        return code;
    }
    int result = NETIO_UNKNOWN;
    for (addrinfo *a = list; a; a = a->ai_next) {
        if ((result = SocketForAddress(descriptor, family, a))) continue;
        if ((result = BindSocket(*descriptor, a->ai_addr, a->ai_addrlen)) == 0) {
            *family = a->ai_family;
            SetSocketNonBlocking(*descriptor);
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

// reported becomes 1 only when resolving, binding or listening failed and that error's text has
// been stored. The record is handed out only once the socket listens.
int CreateServerSocket(socketinfo **out, const char *host, const char *service, int backlog, int family,
                       int *reported) {
    *reported = 0;
    socketinfo *s = nullptr;
    if (int error = CreateStreamSocket(&s, family)) return error;
    int one = 1;
    if (s->descriptor != -1) setsockopt(s->descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    int resolverfailed = 0;
    int error = BindToHost(&s->descriptor, &s->family, host, service, &hints, &resolverfailed);
    if (!error) {
        setsockopt(s->descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        error = ListenSocket(s->descriptor, backlog);
        resolverfailed = 0;
    }
    if (error) {
        CloseSocket(&s->descriptor);
        FreeMemory(s);
        SetNetErrorText(error, resolverfailed);
        *reported = 1;
        return ERR_SOCKET;
    }
    *out = s;
    return 0;
}

// Sets out only on success; on each failure the record is released here. While it holds neither an
// adapter nor a socket, plain FreeMemory is enough; from then on FreeConnectionRecord must be
// used.
int OpenNetConnection(vmstateinfo *vm, const char *host, int32_t port, int32_t protocol, const char *adapters,
                      int32_t secure, connectioninfo **out) {
    *out = nullptr;
    auto *c = static_cast<connectioninfo *>(AllocateMemory(sizeof(connectioninfo), 1));
    if (!c) return ERR_MEM;
    int taken = 0;
    int error = OpenAdapterConnection(c, host, port, adapters, secure, &taken);
    if (error) {
        FreeConnectionRecord(c);
        return error;
    }
    if (taken) {
        *out = c;
        return 0;
    }
    if (!IsLoaderSelected(adapters, "inbuilt", 1)) {
        FreeMemory(c);
        SetErrorString("connection refused");
        return ERR_SOCKET;
    }
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    socketinfo *s = nullptr;
    if ((error = CreateStreamSocket(&s, ProtocolFamily(protocol)))) {
        FreeMemory(c);
        return error;
    }
    c->handle = s;
    s->timeout = {0, 0, 0};
    addrinfo hints{};
    hints.ai_family = s->family;
    hints.ai_socktype = SOCK_STREAM;
    int resolverfailed = 0, abortcode = 0;
    // Clamped before narrowing, since a larger value could turn negative and make every connect
    // time out at once.
    int32_t timeoutms = static_cast<int32_t>(NetworkTimeout > INT32_MAX ? INT32_MAX : NetworkTimeout);
    int result = ConnectToHost(vm, &s->descriptor, &s->family, host, service, timeoutms, &hints,
                               &resolverfailed, &abortcode);
    if (result == 0 && secure) {
        result = StartSocketSession(vm, s, host, timeoutms, &abortcode);
        if (result) {
            FreeConnectionRecord(c);
            // Session errors are returned as they are, unlike the connect errors below, which
            // become ERR_SOCKET with a text. In both cases a pending termination comes first, then
            // the pump's abort code.
            return TerminatePending ? ERR_USERABORT : abortcode ? abortcode : result;
        }
    }
    if (result) {
        FreeConnectionRecord(c);
        if (!abortcode) SetNetErrorText(result, resolverfailed);
        return TerminatePending ? ERR_USERABORT : abortcode ? abortcode : ERR_SOCKET;
    }
    *out = c;
    return 0;
}

// ---- Polls ----

int PollConnectionData(void *object) {
    auto *node = static_cast<netobjectinfo *>(object);
    auto *c = static_cast<connectioninfo *>(node->object);
    // Adapter connections must be left out because their handle is no socketinfo. The datawaiting
    // mark makes data count once until it is cleared elsewhere, and a connection already found
    // closed is not looked at again.
    if (c->adapter || node->datawaiting || node->flag) return 0;
    auto *s = static_cast<socketinfo *>(c->handle);
    s->timeout.start = GetMonotonicSeconds();
    // Bytes already read into the buffer count as data; without this test they would go unnoticed
    // while the socket itself is silent.
    if (s->buffer.first >= s->buffer.last && s->io.peek(s->io.context, &s->timeout)) return 0;
    node->datawaiting = 1;
    return 1;
}

// Reports the closing once: the flag set here stops later calls, and those of PollConnectionData
// as well.
int PollConnectionClosed(void *object) {
    auto *node = static_cast<netobjectinfo *>(object);
    auto *c = static_cast<connectioninfo *>(node->object);
    if (c->adapter || node->flag) return 0;
    auto *s = static_cast<socketinfo *>(c->handle);
    s->timeout.start = GetMonotonicSeconds();
    if (s->io.peek(s->io.context, &s->timeout) != NETIO_CLOSED) return 0;
    node->flag = 1;
    return 1;
}

// Returns 1 with a new client node, or 0 when nobody is waiting or memory ran out.
int AcceptPendingConnection(void *object, void **client) {
    *client = nullptr;
    auto *server = static_cast<socketinfo *>(static_cast<netobjectinfo *>(object)->object);
    sockaddr_storage address{};
    socklen_t length = server->family == AF_INET    ? sizeof(sockaddr_in)
                       : server->family == AF_INET6 ? sizeof(sockaddr_in6)
                                                    : sizeof address;
    server->timeout.start = GetMonotonicSeconds();
    int accepted = -1;
    if (AcceptSocket(server->descriptor, &accepted, reinterpret_cast<sockaddr *>(&address), &length,
                     &server->timeout))
        return 0;
    auto *c = static_cast<connectioninfo *>(AllocateMemory(sizeof(connectioninfo), 1));
    auto *s = static_cast<socketinfo *>(AllocateMemory(sizeof(socketinfo), 1));
    // The node is appended only when both records exist. If one of the three steps fails, the
    // accepted socket is closed, so the peer sees the connection end instead of hanging.
    netobjectinfo *node = c && s ? AppendNetObject(&ConnectionList, OBJECT_CLIENT, c, 0, 1) : nullptr;
    if (!node) {
        FreeMemory(c);
        FreeMemory(s);
        CloseSocket(&accepted);
        return 0;
    }
    InitSocketRecord(s, accepted, server->family);
    SetSocketNonBlocking(accepted);
    s->timeout = {0, 0, 0};
    c->handle = s;
    *client = node;
    return 1;
}

// Like PollConnectionData, reports waiting data once until datawaiting is cleared. The zero
// timeout limits the peek to what has already arrived.
int PollUDPData(void *object) {
    auto *node = static_cast<netobjectinfo *>(object);
    if (node->datawaiting) return 0;
    auto *u = static_cast<udpsocketinfo *>(node->object);
    timeoutinfo none{0, 0, GetMonotonicSeconds()};
    int status = PeekSocket(u->descriptor, &none, 1);
    // An empty datagram peeks as "closed": it is there to be received all the same.
    if (status != 0 && !(status == NETIO_CLOSED && u->descriptor != -1)) return 0;
    node->datawaiting = 1;
    return 1;
}

// ---- Address queries ----

namespace {

constexpr int32_t NETWORKCONNECTION = 99, NETWORKSERVER = 115, NETWORKUDP = 117;

// For what, 'f' asks for the protocol, 'i' for the numeric address and anything else for the port.
// The result 1 stands for the one value pushed. The protocol comes from the record, so that query
// works without a connected peer, whereas the remote address does not.
int QuerySocketAddress(vmstateinfo *vm, int descriptor, int family, int what, int local) {
    if (what == 'f') {
        PushNumber(vm, FamilyProtocol(family));
        return 1;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *a = reinterpret_cast<sockaddr *>(&address);
    if ((local ? getsockname(descriptor, a, &length) : getpeername(descriptor, a, &length)) < 0) {
        SetNetErrorText(errno, 0);
        return ERR_SOCKET;
    }
    char host[NI_MAXHOST], service[NI_MAXSERV];
    // The numeric flags avoid a name lookup and guarantee digits in service, so "8080" can be read
    // as 8080 below.
    if (int code = getnameinfo(a, length, host, sizeof host, service, sizeof service,
                               NI_NUMERICHOST | NI_NUMERICSERV)) {
        SetErrorString(gai_strerror(code));
        return ERR_SOCKET;
    }
    if (what == 'i')
        PushString(vm, host);
    else
        PushNumber(vm, std::atoi(service));
    return 1;
}

// An adapter has no socket family to report, so 'f' gives 0.
int QueryAdapterAddress(vmstateinfo *vm, uint32_t iptag, uint32_t porttag, connectioninfo *c, int what) {
    if (what == 'f') {
        PushNumber(vm, 0);
        return 1;
    }
    char text[256] = "";
    int32_t port = 0;
    plugintagitem tags[] = {{what == 'i' ? iptag : porttag, 0}, {0, 0}};
    // The tag carries the address of a local variable that the plug-in fills in. Both start out
    // empty, so a tag the plug-in ignores yields "" or 0.
    tags[0].value = what == 'i' ? reinterpret_cast<uintptr_t>(text) : reinterpret_cast<uintptr_t>(&port);
    auto info = reinterpret_cast<netinfofunc>(c->adapter->GetConnectionInfo);
    if (!info || c->adapter->convention == 2) return ERR_WRONGUSAGE;
    if (int32_t error = info(c->handle, tags)) return error;
    // A plug-in may have filled all 256 bytes without a terminator.
    text[sizeof text - 1] = 0;
    if (what == 'i')
        PushString(vm, text);
    else
        PushNumber(vm, port);
    return 1;
}

// Connections answer for both ends, servers only for the local one, and UDP objects for the remote
// one only when they are clients. Other combinations are ERR_WRONGUSAGE.
int AddressInfo(vmstateinfo *vm, int what, int local) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t kind = GetOptionalIntegerArg(vm, 2, NETWORKCONNECTION);
    netobjectinfo *node = nullptr;
    if (kind == NETWORKCONNECTION) {
        if (int error = FindConnection(&id, &node)) return error;
        auto *c = static_cast<connectioninfo *>(node->object);
        // Tags 1 and 2 ask the plug-in for the local address and port, 3 and 4 for the remote
        // ones.
        if (c->adapter) return QueryAdapterAddress(vm, local ? 1 : 3, local ? 2 : 4, c, what);
        auto *s = static_cast<socketinfo *>(c->handle);
        return QuerySocketAddress(vm, s->descriptor, s->family, what, local);
    }
    if (kind == NETWORKUDP) {
        if (int error = FindNetObject(UDPObjectList, &id, ERR_FINDUDPOBJECT, &node)) return error;
        if (!local && node->flag != UDPCLIENT) return ERR_WRONGUSAGE;
        auto *u = static_cast<udpsocketinfo *>(node->object);
        return QuerySocketAddress(vm, u->descriptor, u->family, what, local);
    }
    if (kind == NETWORKSERVER && local) {
        if (int error = FindNetObject(ServerList, &id, ERR_FINDSERVER, &node)) return error;
        auto *s = static_cast<socketinfo *>(node->object);
        return QuerySocketAddress(vm, s->descriptor, s->family, what, local);
    }
    return ERR_WRONGUSAGE;
}

}  // namespace

int GetRemoteAddressInfo(vmstateinfo *vm, int what) {
    return AddressInfo(vm, what, 0);
}

int GetLocalAddressInfo(vmstateinfo *vm, int what) {
    return AddressInfo(vm, what, 1);
}

}  // namespace qv
