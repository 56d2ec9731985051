// The commands of UDP objects, host names and addresses, the online check and the hardware address.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "net/connect.h"
#include "net/netcommands.h"
#include "platform/services/systemservices.h"

namespace qv {

namespace {

// The online check's server: public by default.
char OnlineHost[256] = "example.com";
// Used together with OnlineHost by NetIsOnline; SetOnlineCheckAddress replaces both.
int32_t OnlinePort = 80;

// For records that are not in UDPObjectList yet. Once ListNetObject has taken a record,
// FreeUDPObject must be used instead, or the list would keep a dead pointer.
void FreeUDPRecord(udpsocketinfo *u) {
    CloseSocket(&u->descriptor);
    FreeMemory(u);
}

// Returns 0 or a socket-layer status. After a failure the descriptor may already be open, for
// example when only the switch to non-blocking mode failed, so the caller has to close it.
int MakeDatagramSocket(udpsocketinfo *u, int family) {
    if (int error = CreateSocket(&u->descriptor, family, SOCK_DGRAM, 0)) return error;
    if (family == AF_INET6) {
        int one = 1;
        // An IPv6 socket limited to IPv6 leaves the same port number free for a separate IPv4
        // socket.
        setsockopt(u->descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    u->family = family;
    return SetSocketNonBlocking(u->descriptor);
}

// A failed datagram call: an empty datagram or a refusal reads as "connection refused".
int DatagramError(int status) {
    if (status == NETIO_CLOSED)
        SetErrorString("connection refused");
    else
        SetNetErrorText(status, 0);
    return ERR_SOCKET;
}

}  // namespace

// The host is copied into the fixed buffer, so the caller's string need not outlive the call.
void SetOnlineCheckAddress(const char *host, int32_t port) {
    CopyString(OnlineHost, sizeof OnlineHost, host);
    OnlinePort = port;
}

// UDPCLIENT connects to one peer, UDPSERVER binds to a local address, and UDPNONE does neither.
// Until ListNetObject takes the record over, each failure path has to free it here.
int NetCreateUDPObject(vmstateinfo *vm) {
    CheckArgs(vm, 1, 5, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t port = GetOptionalIntegerArg(vm, 2, 0);
    std::string hosttext = ToSystemText(GetOptionalStringArg(vm, 3, "*", nullptr));
    const char *host = hosttext.c_str();
    int32_t mode = GetOptionalIntegerArg(vm, 4, UDPSERVER);
    int32_t protocol = GetOptionalIntegerArg(vm, 5, NetworkProtocol);
    if (port < 0 || port > 65535) return ERR_WRONGUSAGE;
    if (mode != UDPSERVER && mode != UDPCLIENT && mode != UDPNONE) return ERR_WRONGUSAGE;
    // The host defaults to "*", so this also turns down a client call that names no host: a client
    // needs one definite peer.
    if (mode == UDPCLIENT && std::strcmp(host, "*") == 0) return ERR_WRONGUSAGE;
    if (int error = EnsureSocketLayer()) return error;
    qvidinfo id{number, nullptr};
    // The old object goes before the new one binds, so a server created again under its number can
    // have the port the old one held.
    if (!isnil) FreeUDPObject(vm, &id);

    auto *u = static_cast<udpsocketinfo *>(AllocateMemory(sizeof(udpsocketinfo), 1));
    if (!u) return ERR_MEM;
    // -1 marks a record without a socket. NetSendUDPData tests for it to create the socket on the
    // first send.
    u->descriptor = -1;
    int family = ProtocolFamily(protocol);
    // Family 0 means that the protocol does not fix an address family, so no socket is made yet.
    // With UDPNONE it stays that way until the first send shows which family is needed.
    if (family != 0) {
        if (int error = MakeDatagramSocket(u, family)) {
            FreeUDPRecord(u);
            SetNetErrorText(error, 0);
            return ERR_SOCKET;
        }
    }
    u->timeout = {-1, -1, 0};
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    int resolverfailed = 0;
    if (mode == UDPCLIENT) {
        int abortcode = 0;
        // The setting is unsigned and the parameter is signed. A value such as 3000000000 is cut
        // to 2147483647 instead of turning negative.
        int32_t timeoutms = static_cast<int32_t>(NetworkTimeout > INT32_MAX ? INT32_MAX : NetworkTimeout);
        if (int error = ConnectToHost(vm, &u->descriptor, &u->family, host, service, timeoutms, &hints,
                                      &resolverfailed, &abortcode)) {
            FreeUDPRecord(u);
            // When an abort code is set, it is the answer, and no network error text is stored.
            if (!abortcode) SetNetErrorText(error, resolverfailed);
            // A pending termination wins over the abort code, and ERR_SOCKET is left for ordinary
            // connection failures.
            return TerminatePending ? ERR_USERABORT : abortcode ? abortcode : ERR_SOCKET;
        }
    } else if (mode == UDPSERVER) {
        hints.ai_flags = AI_PASSIVE;
        if (int error = BindToHost(&u->descriptor, &u->family, host, service, &hints, &resolverfailed)) {
            FreeUDPRecord(u);
            SetNetErrorText(error, resolverfailed);
            return ERR_SOCKET;
        }
    }
    u->timeout = {0, 0, 0};
    // The mode is stored as the node's flag, where NetSendUDPData reads it to tell connected
    // objects from the others.
    return ListNetObject(vm, &UDPObjectList, OBJECT_UDPOBJECT, u, number, isnil, static_cast<uint32_t>(mode));
}

int NetCloseUDPObject(vmstateinfo *vm) {
    return CloseNetObjectArg(vm, FreeUDPObject);
}

// A UDPCLIENT object sends to its connected peer and ignores arguments 3 and 4. The other modes
// need both, as host and port, with each call. The script gets the number of bytes sent.
int NetSendUDPData(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    size_t length = 0;
    const char *data = CheckStringArg(vm, 2, &length);
    if (length == 0) return ERR_WRONGUSAGE;
    netobjectinfo *node = nullptr;
    if (int error = FindNetObject(UDPObjectList, &id, ERR_FINDUDPOBJECT, &node)) return error;
    auto *u = static_cast<udpsocketinfo *>(node->object);
    size_t sent = 0;
    int status = 0;
    if (node->flag == UDPCLIENT) {
        // The time limit is measured from the start of each call, so the clock is set right before
        // sending.
        u->timeout.start = GetMonotonicSeconds();
        status = SendSocketData(u->descriptor, data, length, &sent, &u->timeout);
    } else {
        std::string host = ToSystemText(CheckStringArg(vm, 3, nullptr));
        int32_t port = CheckIntegerArg(vm, 4);
        if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
        char service[16];
        std::snprintf(service, sizeof service, "%d", port);
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        // The address must fit the existing socket: an IPv4 address is refused for an IPv6 object.
        // Family 0 lets either through.
        hints.ai_family = u->family;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo *list = nullptr;
        if (int code = getaddrinfo(host.c_str(), service, &hints, &list)) {
            SetErrorString(gai_strerror(code));
            return ERR_SOCKET;
        }
        // This is the first send of an object created without a fixed family. The socket takes the
        // family of the first address for which one can be made, and later sends are then bound to
        // that family.
        if (u->family == 0 && u->descriptor == -1) {
            int error = EAFNOSUPPORT;
            for (addrinfo *a = list; a && error; a = a->ai_next) {
                error = MakeDatagramSocket(u, a->ai_family);
                // A failed attempt can leave an open descriptor, which would be lost when the next
                // address overwrites it.
                if (error) CloseSocket(&u->descriptor);
            }
            if (error) {
                freeaddrinfo(list);
                SetNetErrorText(error, 0);
                return ERR_SOCKET;
            }
        }
        u->timeout.start = GetMonotonicSeconds();
        status =
            SendSocketTo(u->descriptor, data, length, &sent, list->ai_addr, list->ai_addrlen, &u->timeout);
        // The target address lies inside the list, so the list can go only after the send has
        // returned.
        freeaddrinfo(list);
    }
    if (status) return DatagramError(status);
    PushNumber(vm, static_cast<double>(sent));
    return 1;
}

// Pushes three values: the data, the sender's address and the sender's port.
int NetReceiveUDPData(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t maxsize = GetOptionalIntegerArg(vm, 2, static_cast<int32_t>(RECVBUFFER_SIZE));
    if (maxsize < 1) return ERR_WRONGUSAGE;
    // The request is cut to RECVBUFFER_SIZE because the datagram is read into the record's own
    // buffer. A larger size is not an error.
    size_t size = std::min(static_cast<size_t>(maxsize), RECVBUFFER_SIZE);
    netobjectinfo *node = nullptr;
    if (int error = FindNetObject(UDPObjectList, &id, ERR_FINDUDPOBJECT, &node)) return error;
    auto *u = static_cast<udpsocketinfo *>(node->object);
    u->timeout.start = GetMonotonicSeconds();
    sockaddr_storage from{};
    socklen_t fromlength = sizeof from;
    size_t received = 0;
    int status = RecvSocketFrom(u->descriptor, u->datagram, size, &received,
                                reinterpret_cast<sockaddr *>(&from), &fromlength, &u->timeout);
    // Silence is not a failure here: the script gets two empty strings and port 0, still three
    // values.
    if (status == NETIO_TIMEOUT) {
        PushString(vm, "");
        PushString(vm, "");
        PushNumber(vm, 0);
        return 3;
    }
    if (status) return DatagramError(status);
    char host[NI_MAXHOST], service[NI_MAXSERV];
    // Both parts are asked for in numeric form, which avoids a reverse lookup and gives an address
    // that NetSendUDPData accepts as it is.
    if (int code = getnameinfo(reinterpret_cast<sockaddr *>(&from), fromlength, host, sizeof host, service,
                               sizeof service, NI_NUMERICHOST | NI_NUMERICSERV)) {
        SetErrorString(gai_strerror(code));
        return ERR_SOCKET;
    }
    // The length is passed along because a datagram may contain zero bytes.
    PushByteString(vm, reinterpret_cast<const char *>(u->datagram), received);
    PushString(vm, host);
    PushNumber(vm, std::atoi(service));
    node->datawaiting = 0;
    return 3;
}

int NetGetHostName(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    char name[256];
    if (gethostname(name, sizeof name) != 0) return ERR_HOSTNAME;
    // gethostname need not terminate a name that was cut to fit, so the last byte is set by hand.
    name[sizeof name - 1] = 0;
    PushScriptText(vm, name);
    return 1;
}

namespace {

// The host entry of a dotted IPv4 address (reverse lookup) or a name: 0 or ERR_SOCKET.
int LookUpHost(const char *text, hostent **entry) {
    in_addr address{};
    int code = inet_aton(text, &address) ? GetHostByAddr(&address, entry) : GetHostByName(text, entry);
    if (code) {
        const char *message = GetHostErrorText(code);
        SetErrorString(message ? message : "");
        return ERR_SOCKET;
    }
    return 0;
}

}  // namespace

// IPv4 goes through the host entry, IPv6 through the resolver's address list. IPAUTO is turned
// down, also when it comes from NetworkProtocol because argument 2 was left out.
int NetToIP(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    std::string hosttext = ToSystemText(CheckStringArg(vm, 1, nullptr));
    const char *host = hosttext.c_str();
    int32_t protocol = GetOptionalIntegerArg(vm, 2, NetworkProtocol);
    if (protocol != IPV4 && protocol != IPV6) return ERR_WRONGUSAGE;
    if (int error = EnsureSocketLayer()) return error;
    if (protocol == IPV4) {
        hostent *entry = nullptr;
        if (int error = LookUpHost(host, &entry)) return error;
        // inet_ntop reads four bytes for AF_INET, so both the address type and the presence of a
        // first address must be certain before it is called.
        if (entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) {
            SetErrorString("cannot resolve hostname");
            return ERR_SOCKET;
        }
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, entry->h_addr_list[0], text, sizeof text);
        PushString(vm, text);
        return 1;
    }
    addrinfo *list = nullptr;
    if (int error = ResolveStreamHost(host, &list)) return error;
    int result = ERR_SOCKET;
    // Set in advance for a list without an IPv6 address. A getnameinfo failure below replaces the
    // text.
    SetErrorString("cannot resolve hostname");
    for (addrinfo *a = list; a; a = a->ai_next) {
        // Entries of other families are skipped, and the first IPv6 entry ends the loop, whether
        // or not it can be converted.
        if (a->ai_family != AF_INET6) continue;
        char text[NI_MAXHOST];
        if (int code =
                getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST)) {
            SetNetErrorText(code, 1);
        } else {
            PushString(vm, text);
            result = 1;
        }
        break;
    }
    freeaddrinfo(list);
    return result;
}

// The text may also be a name, since LookUpHost then does a forward lookup; the answer is the name
// in the host entry.
int NetToHostName(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    std::string ip = ToSystemText(CheckStringArg(vm, 1, nullptr));
    if (int error = EnsureSocketLayer()) return error;
    hostent *entry = nullptr;
    if (int error = LookUpHost(ip.c_str(), &entry)) return error;
    PushScriptText(vm, entry->h_name ? entry->h_name : "");
    return 1;
}

// Returns one table with an entry for each address, indexed from 0, each a table with the fields
// protocol and address. Two addresses give the indexes 0 and 1.
int NetResolveHostName(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    std::string host = ToSystemText(CheckStringArg(vm, 1, nullptr));
    if (int error = EnsureSocketLayer()) return error;
    addrinfo *list = nullptr;
    if (int error = ResolveStreamHost(host.c_str(), &list)) return error;
    PushNewTable(vm);
    int index = 0;
    for (addrinfo *a = list; a; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (int code =
                getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST)) {
            freeaddrinfo(list);
            SetNetErrorText(code, 1);
            return ERR_SOCKET;
        }
        PushNumber(vm, index++);
        PushNewTable(vm);
        SetTableFieldInt(vm, "protocol", FamilyProtocol(a->ai_family));
        SetTableFieldString(vm, "address", text);
        // At this point the index is at -2 and the inner table at -1, which puts the outer table
        // at -3.
        SetTableValueRaw(vm, -3);
    }
    freeaddrinfo(list);
    return 1;
}

// A socket layer that cannot start and a failed connection both give 0 rather than an error code.
int NetIsOnline(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    connectioninfo *c = nullptr;
    bool online =
        EnsureSocketLayer() == 0 && OpenNetConnection(vm, OnlineHost, OnlinePort, IPAUTO, "", 0, &c) == 0;
    // This connection was never put into ConnectionList, so its record is freed directly;
    // FreeConnection could not find it.
    if (c) FreeConnectionRecord(c);
    PushNumber(vm, online ? 1 : 0);
    return 1;
}

int NetGetMACAddress(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    // "Unknown" is what the script gets if ReadMACAddress leaves the buffer as it is.
    char buffer[128] = "Unknown";
    ReadMACAddress(buffer);
    PushString(vm, buffer);
    return 1;
}

}  // namespace qv
