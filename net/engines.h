// The send and receive engines every byte of a TCP connection goes through: slices of at most 8192 bytes,
// events processed between passes, NetworkTimeout as the limit on time without progress, and progress and
// packet callbacks to the script.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/netobjects.h"

namespace qv {

struct streaminfo;

enum : int32_t { RECEIVEALL = 0, RECEIVEBYTES = 1, RECEIVELINE = 2 };

// The ReceiveData callback and its user value as stack indexes (userdata 0: none).
struct packetcallbackinfo {
    int function, userdata;
};

// Where received bytes go: the first of stream, buffer (fixed, size bytes), growable (*growable of
// *growablesize bytes, replaced when it must grow, at least doubling), callback; with none of them a
// string pushed for the script. Bytes for memory are received straight into it where they fit.
struct recvdestinationinfo {
    streaminfo *stream;
    char *buffer;
    size_t buffersize;
    char **growable;
    size_t *growablesize;
    size_t *growableused;  // when given: the bytes already there, which new ones follow; updated
    int growablestring;    // the growable block is a VM string buffer (NewStringBuffer), not AllocateMemory's
    const packetcallbackinfo *callback;
};

// A socket-layer status (0, NETIO_TIMEOUT, NETIO_CLOSED, errno) or an adapter error; *sent the bytes that
// went out; *code an adapter error or a callback's result (0 when none).
int SendConnectionData(vmstateinfo *vm, connectioninfo *connection, const void *data, size_t length,
                       size_t *sent, int *code);
// mode RECEIVEALL, RECEIVEBYTES (count bytes) or RECEIVELINE; wait 0 takes only what is there. To the
// script (no stream or buffer): pushes data, count and the done flag and returns 3; else 0 or an error
// code. *total: the bytes delivered.
int ReceiveConnectionData(vmstateinfo *vm, connectioninfo *connection, int32_t mode, size_t count, int wait,
                          const recvdestinationinfo *destination, size_t *total);
// The transfer progress callback (stack index 3, user value at 4): 0, ERR_USERABORT or the call's error.
int CallTransferProgress(vmstateinfo *vm, connectioninfo *connection);

}  // namespace qv
