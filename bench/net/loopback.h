// A listening TCP socket on 127.0.0.1 with a port the system picks, for the network benchmarks' peers.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

namespace qv::netbench {

// The listening descriptor; *address gets its address (port included).
inline int ListenOnLoopback(sockaddr_in *address, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(address), sizeof *address);
    listen(fd, backlog);
    socklen_t n = sizeof *address;
    getsockname(fd, reinterpret_cast<sockaddr *>(address), &n);
    return fd;
}

}  // namespace qv::netbench
