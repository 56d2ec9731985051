// Opening what the network objects hold: connections (through a network-adapter plug-in or a built-in
// socket, the connect pumped in short slices so that events keep flowing), listening servers, bound and
// connected datagram sockets; the dispatcher's four polls; and the address queries of the objects.
#pragma once
#include <netdb.h>

#include <cstdint>
#include <string>

#include "net/netobjects.h"

namespace qv {

// A script's text as the system takes it (UTF-8), whatever the script's encoding; and a text of the
// system pushed in the script's encoding.
std::string ToSystemText(const char *text);
void PushScriptText(vmstateinfo *vm, const char *text);

// The address family of a protocol value (0 when the resolver is to choose), and back.
int ProtocolFamily(int32_t protocol);
int32_t FamilyProtocol(int family);

// Opens a connection to host:port: through the first network-adapter plug-in that takes it (adapters as
// the "adapter" list admits them), else a built-in socket when the list admits "inbuilt". secure is
// passed to adapters as tag 1; a built-in socket then speaks TLS with the peer's certificate verified.
// 0 or an error code (the error string set where a text applies).
int OpenNetConnection(vmstateinfo *vm, const char *host, int32_t port, int32_t protocol, const char *adapters,
                      int32_t secure, connectioninfo **out);
// A zero-filled socket record of family (a socket is made unless family is 0): 0, ERR_MEM, ERR_SOCKET.
int CreateStreamSocket(socketinfo **out, int family);
// Resolves host/service with hints and connects to each address in turn while time remains; the socket
// is made anew when an address needs another family. 0, a status, an errno or (resolverfailed set) a
// resolver code; abortcode is set when event processing asked to stop.
int ConnectToHost(vmstateinfo *vm, int *descriptor, int *family, const char *host, const char *service,
                  int32_t timeoutms, const addrinfo *hints, int *resolverfailed, int *abortcode);
// connect() on a non-blocking descriptor, then waits in 10 ms slices, processing events between them.
int ConnectSocketPumped(vmstateinfo *vm, int descriptor, const sockaddr *address, socklen_t length,
                        int32_t timeoutms, int *abortcode);
// A listening socket: 0, or ERR_SOCKET / ERR_MEM (reported set when binding or listening failed).
int CreateServerSocket(socketinfo **out, const char *host, const char *service, int backlog, int family,
                       int *reported);
// Binds to the first address of host ("*": any) and service that works: 0, an errno or a resolver code.
int BindToHost(int *descriptor, int *family, const char *host, const char *service, const addrinfo *hints,
               int *resolverfailed);
// The addresses of host for stream sockets of any family, in the resolver's order: 0, or ERR_SOCKET with
// the resolver's text.
int ResolveStreamHost(const char *host, addrinfo **list);
// The error string of a failed resolve or socket call.
void SetNetErrorText(int code, int resolverfailed);

// The dispatcher's polls, each given a list node: 1 when the event is to be raised.
int PollUDPData(void *node);
int AcceptPendingConnection(void *server, void **client);
int PollConnectionData(void *node);
int PollConnectionClosed(void *node);

// The address queries: read the id (argument 1) and kind (argument 2) and push one result for what 'i',
// 'p' or 'f'; or an error code.
int GetRemoteAddressInfo(vmstateinfo *vm, int what);
int GetLocalAddressInfo(vmstateinfo *vm, int what);

}  // namespace qv
