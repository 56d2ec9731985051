// The commands of connections and servers: opening, closing, sending, receiving, the address queries and
// the two settings.
#include "net/netcommands.h"

#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "net/connect.h"
#include "net/engines.h"
#include "net/transfer.h"

namespace qv {

namespace {

// A port argument of a command that opens something: 1..65535 (or from 0 when any is allowed).
int CheckPort(int32_t port, int32_t lowest) {
    // The lowest value decides whether port 0 passes. NetOpenConnection gives 1, since a remote
    // port must be a real one, while NetCreateServer gives 0, which on binding lets the system
    // choose a free port. 65535 passes and 65536 returns ERR_WRONGUSAGE.
    return port < lowest || port > 65535 ? ERR_WRONGUSAGE : 0;
}

int FindConnectionArg(vmstateinfo *vm, int n, netobjectinfo **node) {
    qvidinfo id = GetObjectIDArg(vm, n);
    return FindConnection(&id, node);
}

}  // namespace

// Arguments are checked first, then the socket layer is started, then an old connection of the
// same number is closed, and only then is the new one opened. With a number the command returns no
// value; with nil ListNetObject pushes an automatic ID.
int NetOpenConnection(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    std::string host = ToSystemText(CheckStringArg(vm, 2, nullptr));
    int32_t port = CheckIntegerArg(vm, 3);
    // A call without the options table uses these defaults: the current NetworkProtocol, no
    // encryption and an empty adapter list.
    int32_t protocol = NetworkProtocol, secure = 0;
    char adapters[256] = "";
    if (GetStackTop(vm) >= 4) {
        CheckTableArg(vm, 4);
        GetTableFieldInt(vm, 4, "protocol", &protocol, nullptr);
        GetTableFieldInt(vm, 4, "ssl", &secure, nullptr);
        GetTableFieldString(vm, 4, "adapter", adapters, sizeof adapters, nullptr);
    }
    if (int error = CheckPort(port, 1)) return error;
    if (int error = EnsureSocketLayer()) return error;
    qvidinfo id{number, nullptr};
    // The result is ignored because a number not yet in use is normal here. The old connection
    // goes before the connect, so if that fails, the number belongs to nothing.
    if (!isnil) FreeConnection(vm, &id);
    connectioninfo *c = nullptr;
    if (int error = OpenNetConnection(vm, host.c_str(), port, protocol, adapters, secure, &c)) return error;
    // From here the record belongs to ListNetObject, which frees it itself when there is no memory
    // for the list node.
    return ListNetObject(vm, &ConnectionList, OBJECT_CLIENT, c, number, isnil, 0);
}

int NetCloseConnection(vmstateinfo *vm) {
    return CloseNetObjectArg(vm, FreeConnection);
}

// With a fixed protocol one socket is made directly from the host text. With IPAUTO the host is
// resolved and its addresses are tried in order until one can be used.
int NetCreateServer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 5, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t port = GetOptionalIntegerArg(vm, 2, 0);
    std::string hosttext = ToSystemText(GetOptionalStringArg(vm, 3, "*", nullptr));
    const char *host = hosttext.c_str();
    int32_t backlog = GetOptionalIntegerArg(vm, 4, 32);
    int32_t protocol = GetOptionalIntegerArg(vm, 5, NetworkProtocol);
    if (int error = CheckPort(port, 0)) return error;
    if (int error = EnsureSocketLayer()) return error;
    qvidinfo id{number, nullptr};
    if (!isnil) FreeServer(vm, &id);
    if (std::strcmp(host, "*") == 0) host = protocol == IPV6 ? "::" : "0.0.0.0";
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    socketinfo *s = nullptr;
    int reported = 0;
    if (protocol != IPAUTO) {
        if (int error = CreateServerSocket(&s, host, service, backlog, ProtocolFamily(protocol), &reported))
            return error;
    } else {
        addrinfo *list = nullptr;
        if (int error = ResolveStreamHost(host, &list)) return error;
        // Starting from an error makes an empty address list fail instead of listing a null
        // socket.
        int error = ERR_SOCKET;
        for (addrinfo *a = list; a; a = a->ai_next) {
            char numeric[NI_MAXHOST];
            // CreateServerSocket takes the host as text, so each resolved address is turned back
            // into its numeric form first.
            if (int code = getnameinfo(a->ai_addr, a->ai_addrlen, numeric, sizeof numeric, nullptr, 0,
                                       NI_NUMERICHOST)) {
                SetNetErrorText(code, 1);
                error = ERR_SOCKET;
                break;
            }
            error = CreateServerSocket(&s, numeric, service, backlog, a->ai_family, &reported);
            // The next address is tried only after a failure with reported set; success or any
            // other failure ends the loop.
            if (!error || !reported) break;
        }
        // The list is freed before the error is looked at, so both outcomes release it.
        freeaddrinfo(list);
        if (error) return error;
    }
    s->timeout = {0, 0, 0};
    return ListNetObject(vm, &ServerList, OBJECT_SERVER, s, number, isnil, 0);
}

int NetCloseServer(vmstateinfo *vm) {
    return CloseNetObjectArg(vm, FreeServer);
}

int NetSendData(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    netobjectinfo *node = nullptr;
    if (int error = FindConnectionArg(vm, 1, &node)) return error;
    size_t length = 0;
    const char *data = CheckStringArg(vm, 2, &length);
    size_t sent = 0;
    int code = 0;
    // The status is not reported: a time-out, a closed peer or an adapter error shows as a smaller count.
    SendConnectionData(vm, static_cast<connectioninfo *>(node->object), data, length, &sent, &code);
    PushNumber(vm, static_cast<double>(sent));
    return 1;
}

// The mode fixes the meaning of the later arguments. The callback is argument 4 after a wait flag
// or a byte count, but argument 3 for RECEIVELINE, which has neither; its user value follows
// directly.
int NetReceiveData(vmstateinfo *vm) {
    CheckArgs(vm, 2, 5, 0, 0);
    // The ID is kept, not just the node, because the lookup is repeated after the engine returns.
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t mode = CheckIntegerArg(vm, 2);
    int32_t count = 0, wait = 1;
    int callbackat = 0;
    switch (mode) {
        case RECEIVEALL:
            wait = GetOptionalIntegerArg(vm, 3, 1);
            callbackat = 4;
            break;
        case RECEIVELINE:
            callbackat = 3;
            break;
        case RECEIVEBYTES:
            count = CheckIntegerArg(vm, 3);
            // This must come before the cast to size_t below, which would turn -1 into a huge
            // count.
            if (count < 1) return ERR_WRONGUSAGE;
            callbackat = 4;
            break;
        default:
            return ERR_WRONGUSAGE;
    }
    netobjectinfo *node = nullptr;
    if (int error = FindConnection(&id, &node)) return error;
    packetcallbackinfo callback{0, 0};
    // All destinations start empty. If no callback is given either, the engine pushes the received
    // bytes as a string.
    recvdestinationinfo to{};
    if (GetStackTop(vm) >= callbackat) {
        CheckFunctionArg(vm, callbackat);
        callback.function = callbackat;
        if (GetStackTop(vm) > callbackat) callback.userdata = callbackat + 1;
        to.callback = &callback;
    }
    size_t total = 0;
    int result = ReceiveConnectionData(vm, static_cast<connectioninfo *>(node->object), mode,
                                       static_cast<size_t>(count), wait, &to, &total);
    // A callback may have closed the connection: its node is looked up again.
    if (result == 3 && FindConnection(&id, &node) == 0) node->datawaiting = 0;
    return result;
}

// The three remote queries share one helper and differ only in the letter that picks the answer.
int NetGetConnectionIP(vmstateinfo *vm) {
    return GetRemoteAddressInfo(vm, 'i');
}

int NetGetConnectionPort(vmstateinfo *vm) {
    return GetRemoteAddressInfo(vm, 'p');
}

int NetGetConnectionProtocol(vmstateinfo *vm) {
    return GetRemoteAddressInfo(vm, 'f');
}

int NetGetLocalIP(vmstateinfo *vm) {
    return GetLocalAddressInfo(vm, 'i');
}

int NetGetLocalPort(vmstateinfo *vm) {
    return GetLocalAddressInfo(vm, 'p');
}

int NetGetLocalProtocol(vmstateinfo *vm) {
    return GetLocalAddressInfo(vm, 'f');
}

int NetSetNetworkTimeout(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int32_t ms = CheckIntegerArg(vm, 1);
    // A negative value would wrap in the unsigned setting: -1 would become 4294967295 ms.
    if (ms < 0) return ERR_WRONGUSAGE;
    NetworkTimeout = static_cast<uint32_t>(ms);
    return 0;
}

// The setting is read when a command runs, as the default for its protocol argument, so objects
// already open are not affected.
int NetSetNetworkProtocol(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    NetworkProtocol = CheckIntegerArg(vm, 1);
    return 0;
}

// The flag gives the direction, 0 for a download and 1 for an upload.
int NetDownloadFile(vmstateinfo *vm) {
    CheckArgs(vm, 1, 4, 0, 0);
    return TransferFile(vm, 0);
}

int NetUploadFile(vmstateinfo *vm) {
    CheckArgs(vm, 2, 4, 0, 0);
    return TransferFile(vm, 1);
}

}  // namespace qv
