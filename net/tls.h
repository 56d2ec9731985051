// Encrypted sessions over built-in connections (OpenSSL, in the module quarvelle-tls.so that the first
// session opens): TLS 1.2 or later, the server name sent, and the peer's certificate and host name (or
// address) verified against the system's trust store or the file SSL_CERT_FILE names. A session replaces the
// socket's io operations; the engines stay as they are. Without the module a start fails with ERR_SOCKET.
#pragma once
#include <cstdint>

#include "platform/posix/socket.h"

namespace qv {

struct vmstateinfo;

// Runs the handshake on the connected socket in 10 ms slices with events processed between them, for at
// most timeoutms: 0, or ERR_SOCKET with the library's text as the error string, or (*abortcode set)
// the code of event processing that asked to stop, ERR_USERABORT for a quit.
int StartSocketSession(vmstateinfo *vm, socketinfo *socket, const char *host, int32_t timeoutms,
                       int *abortcode);
// Ends and frees the session of the socket, if any; the socket stays open.
void EndSocketSession(socketinfo *socket);

}  // namespace qv
