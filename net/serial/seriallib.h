// The serial library: serial connections (object type 60) opened on a device path, with reads and writes
// (optionally with a time-out), line settings and queue control, each through the serial port layer
// (platform/posix/serialport.h).
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/vm/vm.h"

namespace qv {

struct serialportinfo;

// The object type of serial connections.
constexpr int32_t OBJECT_SERIAL = 60;

// One connection, in creation order in the connection list.
struct serialconnectioninfo {
    objectheaderinfo header;  // type OBJECT_SERIAL; an automatic id's handle is the node itself
    serialconnectioninfo *next;
    serialportinfo *port;  // always open while listed
};

// Registers the 21 commands as globals into the table on the stack and under "serial", the 25 constants,
// the connection list and GetAttribute's answer for OBJECT_SERIAL. 0 or an error code.
int InitSerialLibrary(vmstateinfo *vm);
// Shutdown: closes every connection (restoring its device's settings) and frees it; removes the
// attribute answer.
void FreeAllSerialPorts(vmstateinfo *vm);

// The connection of id: 0, or ERR_FINDSERIAL (the number in the error slot) for a numeric id and
// ERR_FINDARRAY for an automatic one.
int FindSerialConnection(const qvidinfo *id, serialconnectioninfo **out);

}  // namespace qv
