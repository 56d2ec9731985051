// The connection list and the serial library's commands: opening and closing connections, reading,
// writing, the input queue, and the line settings.
#include "net/serial/serialcmds.h"

#include <climits>
#include <memory>

#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/os/timer.h"
#include "kernel/os/timeval.h"
#include "kernel/vm/api.h"
#include "kernel/vm/do.h"
#include "kernel/vm/errorslots.h"
#include "platform/posix/serialport.h"
#include "system/os/paths.h"

namespace qv {

// Carries out the script commands on serial connections. A script names a connection by id, and
// each command finds its port by walking this list, the one piece of state the commands share.
// OpenSerialPort appends a node only once its port is open, and a node is unlinked before it is
// freed, so a listed connection can be used at once. Reads and writes run in short slices under
// slicedwaitinfo, which lets events run in between and then looks the port up again. The line
// settings all pass through ChangeSetting and PushSetting.
serialconnectioninfo *SerialPortList = nullptr;

namespace {

// Lets a unique_ptr give back memory from AllocateMemory, so that each return of ReadSerialData
// after the allocation frees the buffer, also when an event ends the wait.
struct memoryfree {
    void operator()(void *block) const { FreeMemory(block); }
};

// The caller must have unlinked the node, as the list is not touched here. The node goes last
// because the port and the object data are reached through it.
void FreeConnection(vmstateinfo *vm, serialconnectioninfo *connection) {
    FreeSerialPort(connection->port);
    FreeObjectDataList(vm, connection->header.data);
    FreeMemory(connection);
}

// Unlinks and frees the connection of id; nothing when there is none.
void RemoveConnection(vmstateinfo *vm, const qvidinfo *id) {
    // link is the address of the pointer that leads to the node, either the list head or the
    // previous node's next, so removing the first node needs no case of its own.
    for (serialconnectioninfo **link = &SerialPortList; *link; link = &(*link)->next) {
        serialconnectioninfo *connection = *link;
        // Both halves of the id must match. A script's number 0 is {0, NULL} and an automatic id
        // is {0, node}, so the two are not confused although the numbers are equal.
        if (connection->header.id.number == id->number && connection->header.id.handle == id->handle) {
            *link = connection->next;
            FreeConnection(vm, connection);
            return;
        }
    }
}

// The port of the connection named by argument n: 0, ERR_FINDSERIAL or ERR_FINDARRAY.
int FindConnectionArg(vmstateinfo *vm, int n, serialportinfo **port) {
    // The port still belongs to its connection. The pointer holds only until the connection is
    // closed, so it must be fetched again after events have run.
    qvidinfo id = GetObjectIDArg(vm, n);
    serialconnectioninfo *connection = nullptr;
    if (int error = FindSerialConnection(&id, &connection)) return error;
    *port = connection->port;
    return 0;
}

// A blocking read or write waits in short slices and looks at the events between them, so that a quit
// request or a terminal signal ends it as it ends Wait. A time-out of 0 waits for ever.
class slicedwaitinfo {
  public:
    // The time-out is in milliseconds and the clock in microseconds: 250 gives a deadline 250000
    // after now. The value is widened before the multiplication, since a time-out above about 2.1
    // million ms would overflow 32 bits. With a time-out of 0 the deadline is not consulted.
    explicit slicedwaitinfo(int32_t timeout)
        : timeout(timeout),
          deadline(GetMonotonicMicros() + static_cast<uint64_t>(timeout > 0 ? timeout : 0) * 1000) {}
    // The length of the next wait in ms, at most 50. With a time-out of 120 and slices that run
    // their full length, the waits are about 50, 50 and 20.
    int32_t Slice() const {
        if (timeout <= 0) return SLICE_MS;
        uint64_t now = GetMonotonicMicros();
        // Rounded up, so that 400 microseconds left give (400 + 999) / 1000 = 1 ms and not a wait
        // of 0 that would spin until the deadline. The comparison comes first because the unsigned
        // difference would wrap once the deadline has passed.
        int32_t left = now >= deadline ? 0 : static_cast<int32_t>((deadline - now + 999) / 1000);
        return left < SLICE_MS ? left : SLICE_MS;
    }
    // Not true without a time-out, so such a wait ends only by a result of the port or by an error
    // from Turn.
    bool Over() const { return timeout > 0 && GetMonotonicMicros() >= deadline; }
    // The events, then the connection found again by its id: what they did may have closed it.
    int Turn(vmstateinfo *vm, serialportinfo **port) const {
        // The order matters: the lookup must see what the events did. It reads argument 1 again,
        // so a command using this class must have its connection id there.
        if (int error = PollScriptEvents(vm)) return error;
        return FindConnectionArg(vm, 1, port);
    }

  private:
    // The bound on how long one wait can keep events from being looked at.
    static constexpr int32_t SLICE_MS = 50;
    int32_t timeout;
    uint64_t deadline;
};

// The options of OpenSerialPort with the number of values each takes (0 to count - 1) and its default.
struct serialoptioninfo {
    const char *key;
    int32_t count, standard;
    // A pointer to member, so that one loop can store every option in its own field.
    int32_t serialportinfo::*field;
};
// The defaults are setting indexes and not line values: 3 for baudrate is BAUD_9600 and 3 for
// databits is DATA_8 in the library's constants.
constexpr serialoptioninfo SerialOptions[] = {
    {"baudrate", SERIAL_BAUD_COUNT, 3, &serialportinfo::baud},
    {"databits", SERIAL_DATABITS_COUNT, 3, &serialportinfo::databits},
    {"parity", SERIAL_PARITY_COUNT, 0, &serialportinfo::parity},
    {"stopbits", SERIAL_STOPBITS_COUNT, 0, &serialportinfo::stopbits},
    {"flowcontrol", SERIAL_FLOW_COUNT, 0, &serialportinfo::flowcontrol},
    {"dtr", SERIAL_LINE_COUNT, 0, &serialportinfo::dtr},
    {"rts", SERIAL_LINE_COUNT, 0, &serialportinfo::rts},
};
constexpr int SERIAL_OPTION_COUNT = sizeof SerialOptions / sizeof SerialOptions[0];

// Any refusal by the setter becomes ERR_WRONGUSAGE, unlike at opening, where a value out of range
// is replaced by the default.
int ChangeSetting(vmstateinfo *vm, int (*setter)(serialportinfo *, int32_t)) {
    CheckArgs(vm, 2, 2, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    return setter(port, CheckIntegerArg(vm, 2)) == SERIAL_OK ? 0 : ERR_WRONGUSAGE;
}

// Reads the port record and does not ask the device. The number is the setting's index, so a line
// set to BAUD_9600 answers 3.
int PushSetting(vmstateinfo *vm, int32_t serialportinfo::*field) {
    CheckArgs(vm, 1, 1, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    PushNumber(vm, port->*field);
    return 1;
}

}  // namespace

int FindSerialConnection(const qvidinfo *id, serialconnectioninfo **out) {
    for (serialconnectioninfo *c = SerialPortList; c; c = c->next) {
        if (c->header.id.number == id->number && c->header.id.handle == id->handle) {
            *out = c;
            return 0;
        }
    }
    // Only an automatic id carries a handle, and its number is 0 and would tell the script
    // nothing. *out is written only when the connection is found.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDSERIAL;
}

void FreeAllSerialPorts(vmstateinfo *vm) {
    RemoveAttributeAnswer(OBJECT_SERIAL);
    while (serialconnectioninfo *connection = SerialPortList) {
        // The head moves on before the node is freed, since next lies in the memory that is about
        // to go.
        SerialPortList = connection->next;
        FreeConnection(vm, connection);
    }
}

// ---- Connections ----

int OpenSerialPort(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 8, 0);
    int isnil = 0;
    // A nil first argument asks for an automatic id. The number read here is then ignored.
    qvidinfo id = {GetOptIntArg(vm, 1, &isnil), nullptr};
    const char *device = CheckStringArg(vm, 2, nullptr);
    int32_t values[SERIAL_OPTION_COUNT];
    for (int i = 0; i < SERIAL_OPTION_COUNT; i++)
        values[i] = SerialOptions[i].standard;
    if (GetStackTop(vm) >= 3) {
        CheckTableArg(vm, 3);
        // A setting that fails does not fail the open. A value outside its constants would be stored but
        // never reach the line, so that the getters would report a setting not in effect: the default
        // stands in its place.
        for (int i = 0; i < SERIAL_OPTION_COUNT; i++) {
            GetTableFieldInt(vm, 3, SerialOptions[i].key, &values[i], nullptr);
            // For example, a baudrate of -1 becomes 3, the default.
            if (values[i] < 0 || values[i] >= SerialOptions[i].count) values[i] = SerialOptions[i].standard;
        }
    }
    // Opening under a number already in use closes the old connection first, which also releases
    // its device for reopening. This happens after the arguments are read but before the new
    // device is tried, so if the open fails, the number is left without a connection.
    if (!isnil) RemoveConnection(vm, &id);

    serialportinfo *port = CreateSerialPort();
    if (!port) return ERR_INITSERIAL;
    // The settings are stored before the device is opened, so that they are already in the record
    // when OpenSerialDevice runs.
    for (int i = 0; i < SERIAL_OPTION_COUNT; i++)
        port->*SerialOptions[i].field = values[i];
    char path[PATH_MAX];
    // The steps depend on each other and stop at the first failure. All failures give the same
    // error, with the name as the script wrote it and not the prepared path.
    if (!PreparePath(device, path, sizeof path, 1) || SetSerialDeviceName(port, path) != SERIAL_OK ||
        OpenSerialDevice(port) != SERIAL_OK) {
        FreeSerialPort(port);
        SetErrorString(device);
        return ERR_OPENSERIAL;
    }

    // Nothing below sets next, and the list walks need it to be NULL in the last node, so this
    // relies on the block arriving zero-filled.
    auto *connection = static_cast<serialconnectioninfo *>(AllocateMemory(sizeof(serialconnectioninfo), 1));
    if (!connection) {
        // The port has no node to own it yet, so it must be freed here or it would stay open.
        FreeSerialPort(port);
        return ERR_MEM;
    }
    connection->header.type = OBJECT_SERIAL;
    // An automatic id uses the node's own address, which no other listed node can share. A
    // script's number 5 is kept as {5, NULL}.
    connection->header.id = isnil ? qvidinfo{0, connection} : id;
    connection->port = port;
    // Walks to the end, so that the list stays in creation order.
    serialconnectioninfo **tail = &SerialPortList;
    while (*tail)
        tail = &(*tail)->next;
    *tail = connection;
    return isnil ? PushObjectID(vm, &connection->header.id) : 0;
}

int CloseSerialPort(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    serialconnectioninfo *connection = nullptr;
    // RemoveConnection says nothing about an unknown id, so this lookup is what gives the script
    // its error.
    if (int error = FindSerialConnection(&id, &connection)) return error;
    RemoveConnection(vm, &id);
    return 0;
}

// Pushes the bytes, their count, and 1 if the time-out ended the read or 0 if it did not.
int ReadSerialData(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    int32_t count = CheckIntegerArg(vm, 2);
    int32_t timeout = GetOptionalIntegerArg(vm, 3, 0);
    if (count < 1) return ERR_WRONGUSAGE;
    if (timeout < 0) return ERR_SERIALIO;
    std::unique_ptr<char, memoryfree> buffer(
        static_cast<char *>(AllocateMemory(static_cast<size_t>(count), 0)));
    if (!buffer) return ERR_MEM;
    size_t got = 0;
    int result = SERIAL_TIMEOUT;
    // The wait object is made once, so all slices share one deadline. Only a slice that timed out
    // leads to another round.
    for (slicedwaitinfo wait(timeout); result == SERIAL_TIMEOUT;) {
        result = ReadSerialDeviceTimeout(port, buffer.get(), static_cast<size_t>(count), &got, wait.Slice());
        if (result != SERIAL_TIMEOUT || wait.Over()) break;
        // The connection may have been closed by an event. Turn then returns the lookup's error,
        // and otherwise port is set afresh for the next slice.
        if (int error = wait.Turn(vm, &port)) return error;
    }
    // Running out of time is not an error here: it is reported through the third value.
    if (result != SERIAL_OK && result != SERIAL_TIMEOUT) return ERR_SERIALIO;
    PushByteString(vm, buffer.get(), got);
    PushNumber(vm, static_cast<double>(got));
    PushNumber(vm, result == SERIAL_TIMEOUT ? 1 : 0);
    return 3;
}

// Pushes the number of bytes written, and 1 if the time-out ended the write or 0 if it did not.
int WriteSerialData(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    size_t length = 0;
    const char *data = CheckStringArg(vm, 2, &length);
    int32_t timeout = GetOptionalIntegerArg(vm, 3, 0);
    if (length == 0) return ERR_WRONGUSAGE;
    if (timeout < 0) return ERR_SERIALIO;
    size_t written = 0;
    int result = SERIAL_TIMEOUT;
    for (slicedwaitinfo wait(timeout);;) {
        size_t count = 0;
        result = WriteSerialDeviceTimeout(port, data + written, length - written, &count, wait.Slice());
        // Added before the result is judged, because a slice that timed out may still have sent a
        // part. If 30 of 100 bytes went out, the next slice starts at offset 30 with 70 to go.
        written += count;
        if (result != SERIAL_OK && result != SERIAL_TIMEOUT) break;
        // With a time-out, what fitted by then is the answer; without one, every byte goes.
        if (timeout != 0 ? result == SERIAL_OK || wait.Over() : written == length) break;
        if (int error = wait.Turn(vm, &port)) return error;
    }
    // Without a time-out the loop ends only on an error or once every byte is written. The last
    // slice may still have said SERIAL_TIMEOUT, which must not reach the script as a time-out.
    if (timeout == 0 && result == SERIAL_TIMEOUT) result = SERIAL_OK;
    if (result != SERIAL_OK && result != SERIAL_TIMEOUT) return ERR_SERIALIO;
    PushNumber(vm, static_cast<double>(written));
    PushNumber(vm, result == SERIAL_TIMEOUT ? 1 : 0);
    return 2;
}

int FlushSerialPort(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    FlushSerialDevice(port);
    return 0;
}

int PollSerialQueue(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    size_t waiting = 0;
    if (GetSerialQueueLength(port, &waiting) != SERIAL_OK) return ERR_SERIALIO;
    PushNumber(vm, static_cast<double>(waiting));
    return 1;
}

int ClearSerialQueue(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    serialportinfo *port = nullptr;
    if (int error = FindConnectionArg(vm, 1, &port)) return error;
    ClearSerialInput(port);
    return 0;
}

// ---- Line settings ----

int SetBaudRate(vmstateinfo *vm) {
    // The set commands differ only in the port-layer setter they pass. Argument 2 is an index: 7
    // asks for BAUD_115200.
    return ChangeSetting(vm, SetSerialBaud);
}
int SetStopBits(vmstateinfo *vm) {
    return ChangeSetting(vm, SetSerialStopBits);
}
int SetDataBits(vmstateinfo *vm) {
    return ChangeSetting(vm, SetSerialDataBits);
}
int SetParity(vmstateinfo *vm) {
    return ChangeSetting(vm, SetSerialParity);
}
int SetFlowControl(vmstateinfo *vm) {
    return ChangeSetting(vm, SetSerialFlowControl);
}
int SetDTR(vmstateinfo *vm) {
    return ChangeSetting(vm, SetSerialDTR);
}
int SetRTS(vmstateinfo *vm) {
    return ChangeSetting(vm, SetSerialRTS);
}

int GetBaudRate(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::baud);
}
int GetStopBits(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::stopbits);
}
int GetDataBits(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::databits);
}
int GetParity(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::parity);
}
int GetFlowControl(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::flowcontrol);
}
int GetDTR(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::dtr);
}
int GetRTS(vmstateinfo *vm) {
    return PushSetting(vm, &serialportinfo::rts);
}

}  // namespace qv
