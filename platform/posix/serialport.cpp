/*
 * Opens a terminal device in raw mode, moves bytes through it with or without a time limit, and
 * changes its line settings in place. Opening saves the device's own settings, applies the raw
 * ones, then passes the stored indexes through the setters; closing puts the saved settings back.
 * The descriptor in the state record counts only while the open field is 1, which the device
 * operations check first. Timed calls wait with poll before a single read or write.
 */
#include "platform/posix/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "kernel/os/memory.h"
#include "kernel/os/timeval.h"

namespace qv {

struct serialstateinfo {
    int descriptor;
    termios saved;  // the device's settings before the open, put back at the close
};

namespace {

// Indexed by the SERIAL_ codes, so the order must follow the enum: code 9, SERIAL_TIMEOUT, gives
// "timeout error".
constexpr const char *ErrorTexts[] = {
    "no error",   "unknown error", "open error",   "close error",   "flush error", "get/set settings error",
    "read error", "write error",   "select error", "timeout error", "ioctl error", "port closed error",
};
constexpr const char *BaudTexts[] = {"300",   "2400",  "4800",   "9600",  "19200",
                                     "38400", "57600", "115200", "460800"};
// Runs parallel to BaudTexts: index 3 is "9600" there and B9600 here. The setter checks its index
// against SERIAL_BAUD_COUNT, so the two must agree in length.
constexpr speed_t BaudSpeeds[] = {B300, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B460800};
constexpr const char *DataBitsTexts[] = {"5", "6", "7", "8"};
constexpr tcflag_t DataBitsSizes[] = {CS5, CS6, CS7, CS8};
constexpr const char *ParityTexts[] = {"none", "odd", "even"};
constexpr const char *StopBitsTexts[] = {"1", "2"};
constexpr const char *FlowTexts[] = {"off", "hardware", "xon/xoff"};
constexpr const char *LineTexts[] = {"off", "on"};

template <size_t N>
const char *TableText(const char *const (&table)[N], int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < N ? table[index] : nullptr;
}

// A setter's frame: reads the settings, lets change edit them, writes them back and stores the index.
template <typename Change>
int ChangeSettings(serialportinfo *port, int32_t index, int32_t count, int32_t *field, Change change) {
    if (!port->open) return SERIAL_PORTCLOSED;
    // The lambdas passed as change use index on their tables unchecked, so this test must come
    // before the call.
    if (index < 0 || index >= count) return SERIAL_UNKNOWN;
    // The settings are read afresh from the device each time, so change edits only its own bits
    // and the others go back as they were.
    termios settings;
    if (tcgetattr(port->state->descriptor, &settings) != 0) return SERIAL_SETTINGSERROR;
    change(settings);
    if (tcsetattr(port->state->descriptor, TCSANOW, &settings) != 0) return SERIAL_SETTINGSERROR;
    *field = index;
    return SERIAL_OK;
}

int SetModemLine(serialportinfo *port, int32_t index, int line, int32_t *field) {
    if (!port->open) return SERIAL_PORTCLOSED;
    if (index < 0 || index >= SERIAL_LINE_COUNT) return SERIAL_UNKNOWN;
    int lines;
    if (ioctl(port->state->descriptor, TIOCMGET, &lines) != 0) return SERIAL_IOCTLERROR;
    // One word holds all modem lines: changing DTR must carry the RTS bit through as it was read,
    // and the other way round.
    lines = index ? lines | line : lines & ~line;
    if (ioctl(port->state->descriptor, TIOCMSET, &lines) != 0) return SERIAL_IOCTLERROR;
    *field = index;
    return SERIAL_OK;
}

// Waits until the descriptor is ready for events: SERIAL_OK, SERIAL_TIMEOUT or SERIAL_SELECTERROR. poll
// rather than select: select cannot watch a descriptor numbered from FD_SETSIZE up.
int WaitReady(int descriptor, short events, int32_t milliseconds) {
    // poll takes a negative time-out as no limit, so a negative value is refused here instead of
    // waiting for ever.
    if (milliseconds < 0) return SERIAL_SELECTERROR;
    pollfd item = {descriptor, events, 0};
    int ready = poll(&item, 1, milliseconds);
    // A signal cut the wait short: to the caller that is a wait that ended, so that it looks at the signal.
    if (ready == 0 || (ready < 0 && errno == EINTR)) return SERIAL_TIMEOUT;
    // An error or hang-up on the device also counts as ready; the read or write that follows then
    // meets it.
    return ready == 1 ? SERIAL_OK : SERIAL_SELECTERROR;
}

int QueuedBytes(int descriptor, size_t *count) {
    int queued = 0;
    if (ioctl(descriptor, FIONREAD, &queued) != 0 || queued < 0) return SERIAL_IOCTLERROR;
    *count = static_cast<size_t>(queued);
    return SERIAL_OK;
}

int ReadOnce(serialportinfo *port, void *buffer, size_t size, size_t *count) {
    ssize_t n = read(port->state->descriptor, buffer, size);
    if (n < 0) return SERIAL_READERROR;
    *count = static_cast<size_t>(n);
    return SERIAL_OK;
}

int WriteOnce(serialportinfo *port, const void *data, size_t length, size_t *count) {
    ssize_t n = write(port->state->descriptor, data, length);
    if (n < 0) return SERIAL_WRITEERROR;
    *count = static_cast<size_t>(n);
    return SERIAL_OK;
}

// Raw mode: bytes pass unchanged in both directions, no line editing, no signals, no echo.
void MakeRaw(termios *settings) {
    // Assigning the whole field also turns software flow control off; IGNPAR drops bytes that
    // arrive with a parity or framing error. Only c_cflag is OR-ed, so its speed and character
    // size bits survive.
    settings->c_iflag = IGNPAR;
    settings->c_oflag = 0;
    settings->c_cflag |= CREAD | CLOCAL;
    settings->c_lflag = 0;
    for (int c : {VEOF, VEOL, VERASE, VKILL, VINTR, VQUIT, VSUSP, VSTART, VSTOP})
        settings->c_cc[c] = _POSIX_VDISABLE;
}

int OpenDescriptor(serialportinfo *port, int descriptor) {
    // The device was opened non-blocking; later reads and writes are meant to block, so that one
    // flag is removed and the rest kept.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return SERIAL_OPENERROR;
    tcflush(descriptor, TCIOFLUSH);
    termios settings;
    // Two copies are read: saved keeps the untouched state for CloseSerialDevice, settings is
    // edited. Both reads must come before the raw settings are applied.
    if (tcgetattr(descriptor, &port->state->saved) != 0 || tcgetattr(descriptor, &settings) != 0)
        return SERIAL_SETTINGSERROR;
    MakeRaw(&settings);
    if (tcsetattr(descriptor, TCSANOW, &settings) != 0) return SERIAL_SETTINGSERROR;
    return SERIAL_OK;
}

}  // namespace

serialportinfo *CreateSerialPort() {
    auto *port = static_cast<serialportinfo *>(AllocateMemory(sizeof(serialportinfo), 1));
    if (!port) return nullptr;
    port->state = static_cast<serialstateinfo *>(AllocateMemory(sizeof(serialstateinfo), 1));
    if (!port->state) {
        FreeMemory(port);
        return nullptr;
    }
    port->state->descriptor = -1;
    std::strcpy(port->devicename, "/dev/cua00");
    port->baud = 3;
    port->databits = 3;
    return port;
}

void FreeSerialPort(serialportinfo *port) {
    if (!port) return;
    // The close needs the state record for the descriptor and the saved settings, so it runs
    // before the record is freed; on a closed port it just returns SERIAL_PORTCLOSED.
    CloseSerialDevice(port);
    FreeMemory(port->state);
    FreeMemory(port);
}

int SetSerialDeviceName(serialportinfo *port, const char *name) {
    // An equal length is refused too, to leave room for the closing zero: with a PATH_MAX of 4096,
    // 4095 bytes fit and 4096 do not. A name set while the port is open takes effect at the next
    // open.
    if (std::strlen(name) >= sizeof port->devicename) return SERIAL_OPENERROR;
    std::strcpy(port->devicename, name);
    return SERIAL_OK;
}

int OpenSerialDevice(serialportinfo *port) {
    if (port->open) return SERIAL_OPENERROR;
    // O_NONBLOCK lets the open return without waiting for a carrier, O_NOCTTY keeps the device
    // from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs
    // the process starts.
    int descriptor = open(port->devicename, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return SERIAL_OPENERROR;
    // The port is marked open only once the device is a usable terminal; until then a failure must close
    // the descriptor here, since nothing else knows it.
    if (int error = OpenDescriptor(port, descriptor)) {
        close(descriptor);
        return error;
    }
    port->state->descriptor = descriptor;
    // The setters below refuse a closed port, so the descriptor and this mark must be in place
    // before them. Their results are dropped: a refused setting does not undo the open.
    port->open = 1;
    SetSerialBaud(port, port->baud);
    SetSerialDataBits(port, port->databits);
    SetSerialParity(port, port->parity);
    SetSerialStopBits(port, port->stopbits);
    SetSerialFlowControl(port, port->flowcontrol);
    return SERIAL_OK;
}

int CloseSerialDevice(serialportinfo *port) {
    if (!port->open) return SERIAL_PORTCLOSED;
    int descriptor = port->state->descriptor;
    // Output still queued could make close wait for it to drain, so the queues are emptied first.
    // The settings go back while the descriptor is still valid.
    tcflush(descriptor, TCIOFLUSH);
    tcsetattr(descriptor, TCSANOW, &port->state->saved);
    // Linux frees the descriptor even when close reports an error: retrying could close another file.
    int error = close(descriptor) != 0 ? SERIAL_CLOSEERROR : SERIAL_OK;
    port->state->descriptor = -1;
    port->open = 0;
    return error;
}

int FlushSerialDevice(serialportinfo *port) {
    if (!port->open) return SERIAL_PORTCLOSED;
    return tcflush(port->state->descriptor, TCIOFLUSH) != 0 ? SERIAL_FLUSHERROR : SERIAL_OK;
}

int ReadSerialDevice(serialportinfo *port, void *buffer, size_t size, size_t *count) {
    *count = 0;
    if (!port->open) return SERIAL_PORTCLOSED;
    return ReadOnce(port, buffer, size, count);
}

int ReadSerialDeviceTimeout(serialportinfo *port, void *buffer, size_t size, size_t *count,
                            int32_t milliseconds) {
    *count = 0;
    if (!port->open) return SERIAL_PORTCLOSED;
    if (int error = WaitReady(port->state->descriptor, POLLIN, milliseconds)) return error;
    return ReadOnce(port, buffer, size, count);
}

int ReadSerialDeviceCount(serialportinfo *port, void *buffer, size_t size, size_t *count,
                          int32_t milliseconds) {
    *count = 0;
    if (!port->open) return SERIAL_PORTCLOSED;
    if (milliseconds < 0) return SERIAL_SELECTERROR;
    uint64_t deadline = GetMonotonicMicros() + static_cast<uint64_t>(milliseconds) * 1000;
    for (;;) {
        uint64_t now = GetMonotonicMicros();
        // Rounded up to whole milliseconds: 2500 microseconds left give 3499 / 1000 = 3, and 1
        // microsecond gives 1. Rounded down, a remainder below a millisecond would become 0 and
        // end the wait early.
        int32_t left = now >= deadline ? 0 : static_cast<int32_t>((deadline - now + 999) / 1000);
        if (int error = WaitReady(port->state->descriptor, POLLIN, left)) return error;
        size_t queued = 0;
        if (QueuedBytes(port->state->descriptor, &queued) != SERIAL_OK) return SERIAL_SELECTERROR;
        // With left at 0 this round is the last, and what is queued is read even if it is short:
        // with size 10 and 4 bytes queued at the deadline, the caller gets 4.
        if (queued >= size || left == 0) break;
        // Some bytes are there but not enough: wait a little for the rest without spinning on them.
        usleep(1000);
    }
    return ReadOnce(port, buffer, size, count);
}

int WriteSerialDevice(serialportinfo *port, const void *data, size_t length, size_t *count) {
    *count = 0;
    if (!port->open) return SERIAL_PORTCLOSED;
    return WriteOnce(port, data, length, count);
}

int WriteSerialDeviceTimeout(serialportinfo *port, const void *data, size_t length, size_t *count,
                             int32_t milliseconds) {
    *count = 0;
    if (!port->open) return SERIAL_PORTCLOSED;
    int descriptor = port->state->descriptor;
    if (int error = WaitReady(descriptor, POLLOUT, milliseconds)) return error;
    // Ready means room for some bytes, not for all: a blocking write of the rest would wait past the
    // time-out, for ever when the far end reads nothing. Written without blocking, what fits goes.
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0 || fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) != 0) return SERIAL_WRITEERROR;
    ssize_t n = write(descriptor, data, length);
    // errno is kept before the flags are restored, since that fcntl may overwrite it.
    int failure = errno;
    fcntl(descriptor, F_SETFL, flags);
    if (n < 0) return failure == EAGAIN || failure == EWOULDBLOCK ? SERIAL_TIMEOUT : SERIAL_WRITEERROR;
    *count = static_cast<size_t>(n);
    return SERIAL_OK;
}

int GetSerialQueueLength(serialportinfo *port, size_t *count) {
    *count = 0;
    if (!port->open) return SERIAL_PORTCLOSED;
    return QueuedBytes(port->state->descriptor, count);
}

void ClearSerialInput(serialportinfo *port) {
    size_t queued = 0;
    // The count is a snapshot: bytes that arrive later are not chased, so a steady sender cannot
    // keep the loop going.
    if (GetSerialQueueLength(port, &queued) != SERIAL_OK) return;
    char scratch[512];
    // The descriptor blocks, so a wait of 0 before each read makes sure there is something to
    // take. With 1300 bytes queued, the reads ask for 512, 512 and 276 when each is filled.
    while (queued > 0 && WaitReady(port->state->descriptor, POLLIN, 0) == SERIAL_OK) {
        ssize_t n = read(port->state->descriptor, scratch, queued < sizeof scratch ? queued : sizeof scratch);
        if (n <= 0) break;
        queued -= static_cast<size_t>(n);
    }
}

int SetSerialBaud(serialportinfo *port, int32_t index) {
    return ChangeSettings(port, index, SERIAL_BAUD_COUNT, &port->baud, [&](termios &s) {
        cfsetispeed(&s, BaudSpeeds[index]);
        cfsetospeed(&s, BaudSpeeds[index]);
    });
}

int SetSerialDataBits(serialportinfo *port, int32_t index) {
    // CSIZE masks a field of several bits: going from 8 to 7 data bits without clearing it first
    // would leave the CS8 bits set.
    return ChangeSettings(port, index, SERIAL_DATABITS_COUNT, &port->databits,
                          [&](termios &s) { s.c_cflag = (s.c_cflag & ~CSIZE) | DataBitsSizes[index]; });
}

int SetSerialParity(serialportinfo *port, int32_t index) {
    return ChangeSettings(port, index, SERIAL_PARITY_COUNT, &port->parity, [&](termios &s) {
        // PARODD counts only together with PARENB, so "none" can leave it alone; "even" has to
        // clear it, or odd parity from an earlier call would stay.
        if (index == 0)
            s.c_cflag &= ~PARENB;
        else if (index == 1)
            s.c_cflag |= PARENB | PARODD;
        else
            s.c_cflag = (s.c_cflag | PARENB) & ~PARODD;
    });
}

int SetSerialStopBits(serialportinfo *port, int32_t index) {
    return ChangeSettings(port, index, SERIAL_STOPBITS_COUNT, &port->stopbits, [&](termios &s) {
        if (index)
            s.c_cflag |= CSTOPB;
        else
            s.c_cflag &= ~CSTOPB;
    });
}

int SetSerialFlowControl(serialportinfo *port, int32_t index) {
    return ChangeSettings(port, index, SERIAL_FLOW_COUNT, &port->flowcontrol, [&](termios &s) {
        // Both kinds are cleared first, so that going from hardware to xon/xoff does not leave
        // both active.
        s.c_cflag &= ~CRTSCTS;
        s.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (index == 1) s.c_cflag |= CRTSCTS;
        // Raw mode disabled the start and stop characters; XON/XOFF needs them back, or the line would
        // never stop nor start.
        if (index == 2) {
            s.c_iflag |= IXON | IXOFF | IXANY;
            s.c_cc[VSTART] = 0x11;
            s.c_cc[VSTOP] = 0x13;
        }
    });
}

int SetSerialDTR(serialportinfo *port, int32_t index) {
    return SetModemLine(port, index, TIOCM_DTR, &port->dtr);
}

int SetSerialRTS(serialportinfo *port, int32_t index) {
    return SetModemLine(port, index, TIOCM_RTS, &port->rts);
}

int GetSerialDescriptor(const serialportinfo *port) {
    return port->open ? port->state->descriptor : -1;
}

const char *SerialErrorText(int code) {
    return TableText(ErrorTexts, code);
}
const char *SerialBaudText(int32_t index) {
    return TableText(BaudTexts, index);
}
const char *SerialDataBitsText(int32_t index) {
    return TableText(DataBitsTexts, index);
}
const char *SerialParityText(int32_t index) {
    return TableText(ParityTexts, index);
}
const char *SerialStopBitsText(int32_t index) {
    return TableText(StopBitsTexts, index);
}
const char *SerialFlowControlText(int32_t index) {
    return TableText(FlowTexts, index);
}
const char *SerialLineText(int32_t index) {
    return TableText(LineTexts, index);
}

const char *SerialSettingsText(const serialportinfo *port) {
    if (!port) return nullptr;
    // The 256 bytes beyond the longest path hold the labels and the longest setting texts, so the
    // line is not cut. DTR and RTS are not part of it.
    static char text[PATH_MAX + 256];
    // A setting without a text (an index stored from outside the tables) must not reach "%s" as NULL.
    auto shown = [](const char *s) { return s ? s : "?"; };
    std::snprintf(text, sizeof text,
                  "device: %s, baud: %s, data bits: %s, parity: %s, stop bits: %s, flow control: %s",
                  port->devicename, shown(SerialBaudText(port->baud)),
                  shown(SerialDataBitsText(port->databits)), shown(SerialParityText(port->parity)),
                  shown(SerialStopBitsText(port->stopbits)), shown(SerialFlowControlText(port->flowcontrol)));
    return text;
}

}  // namespace qv
