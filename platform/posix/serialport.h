// Serial ports on the terminal interface: a settings record that can be opened on a device, with the line
// settings kept as small indexes (the serial library's BAUD_, DATA_, PARITY_, STOP_, FLOW_, DTR_ and RTS_
// constants) and applied to the open device at once. Every operation returns one of the SERIAL_ codes
// below, which have texts of their own; nothing is printed. Script thread only.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

namespace qv {

enum : int {
    SERIAL_OK = 0,
    SERIAL_UNKNOWN = 1,  // also a setting index outside its table
    SERIAL_OPENERROR = 2,
    SERIAL_CLOSEERROR = 3,
    SERIAL_FLUSHERROR = 4,
    SERIAL_SETTINGSERROR = 5,
    SERIAL_READERROR = 6,
    SERIAL_WRITEERROR = 7,
    SERIAL_SELECTERROR = 8,
    SERIAL_TIMEOUT = 9,
    SERIAL_IOCTLERROR = 10,
    SERIAL_PORTCLOSED = 11,
};

// Index counts of the settings tables.
enum : int {
    SERIAL_BAUD_COUNT = 9,      // 300, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 460800
    SERIAL_DATABITS_COUNT = 4,  // 5, 6, 7, 8
    SERIAL_PARITY_COUNT = 3,    // none, odd, even
    SERIAL_STOPBITS_COUNT = 2,  // 1, 2
    SERIAL_FLOW_COUNT = 3,      // off, hardware (RTS/CTS), XON/XOFF
    SERIAL_LINE_COUNT = 2,      // DTR and RTS: off, on
};

struct serialstateinfo;

struct serialportinfo {
    // The whole path: devices are often reached through long names (/dev/serial/by-id/...), and a cut
    // path would open another device or none.
    char devicename[PATH_MAX];
    serialstateinfo *state;  // made with the port
    int32_t baud;            // index, default 3 (9600)
    int32_t databits;        // index, default 3 (8 bits)
    int32_t stopbits;        // index, default 0 (one)
    int32_t flowcontrol;     // index, default 0 (off)
    int32_t parity;          // index, default 0 (none)
    int32_t open;            // 1 while the device is open
    int32_t dtr;             // 0 off, 1 on
    int32_t rts;             // 0 off, 1 on
};

// A closed port on "/dev/cua00" with the defaults, or NULL when out of memory.
serialportinfo *CreateSerialPort();
// Closes an open port (draining nothing: queued bytes are discarded), restores the device's settings from
// before the open, and frees the port. NULL does nothing.
void FreeSerialPort(serialportinfo *port);
// SERIAL_OK, or SERIAL_OPENERROR (name unchanged) when the name does not fit a path.
int SetSerialDeviceName(serialportinfo *port, const char *name);

// Opens the device in raw mode and applies the stored settings (baud, data bits, parity, stop bits, flow
// control; a setting the device refuses keeps the device's own value). DTR and RTS are not touched; VMIN
// and VTIME stay as the device had them. SERIAL_OK, SERIAL_OPENERROR or SERIAL_SETTINGSERROR; a failed
// open leaves no descriptor behind.
int OpenSerialDevice(serialportinfo *port);
// Restores the saved settings and closes: SERIAL_OK, SERIAL_CLOSEERROR or SERIAL_PORTCLOSED.
int CloseSerialDevice(serialportinfo *port);
// Discards queued input and output: SERIAL_OK, SERIAL_FLUSHERROR or SERIAL_PORTCLOSED.
int FlushSerialDevice(serialportinfo *port);

// One read of up to size bytes, blocking as the device's VMIN and VTIME say; *count gets the bytes read.
int ReadSerialDevice(serialportinfo *port, void *buffer, size_t size, size_t *count);
// Waits up to milliseconds for input (SERIAL_TIMEOUT with *count 0 when none came), then one read.
int ReadSerialDeviceTimeout(serialportinfo *port, void *buffer, size_t size, size_t *count,
                            int32_t milliseconds);
// Waits until size bytes are queued or milliseconds have passed since the call (SERIAL_TIMEOUT when none
// is queued at the end), then one read of what is there.
int ReadSerialDeviceCount(serialportinfo *port, void *buffer, size_t size, size_t *count,
                          int32_t milliseconds);
// One write; *count gets the bytes written.
int WriteSerialDevice(serialportinfo *port, const void *data, size_t length, size_t *count);
// Waits up to milliseconds until the device takes data (SERIAL_TIMEOUT with *count 0), then writes what
// fits without blocking: *count may be less than length.
int WriteSerialDeviceTimeout(serialportinfo *port, const void *data, size_t length, size_t *count,
                             int32_t milliseconds);
// The bytes waiting to be read: SERIAL_OK, SERIAL_IOCTLERROR or SERIAL_PORTCLOSED (*count 0 on failure).
int GetSerialQueueLength(serialportinfo *port, size_t *count);
// Reads and discards the bytes waiting to be read.
void ClearSerialInput(serialportinfo *port);

// Setters: SERIAL_PORTCLOSED for a closed port, SERIAL_UNKNOWN for an index outside the table,
// SERIAL_SETTINGSERROR when the device refuses (SERIAL_IOCTLERROR for DTR and RTS: a device without modem
// lines); the index is stored only on success.
int SetSerialBaud(serialportinfo *port, int32_t index);
int SetSerialDataBits(serialportinfo *port, int32_t index);
int SetSerialParity(serialportinfo *port, int32_t index);
int SetSerialStopBits(serialportinfo *port, int32_t index);
int SetSerialFlowControl(serialportinfo *port, int32_t index);
int SetSerialDTR(serialportinfo *port, int32_t index);
int SetSerialRTS(serialportinfo *port, int32_t index);
// The descriptor of an open port, -1 when closed.
int GetSerialDescriptor(const serialportinfo *port);

// Texts; NULL for a code or an index outside its table.
const char *SerialErrorText(int code);
const char *SerialBaudText(int32_t index);
const char *SerialDataBitsText(int32_t index);
const char *SerialParityText(int32_t index);
const char *SerialStopBitsText(int32_t index);
const char *SerialFlowControlText(int32_t index);
const char *SerialLineText(int32_t index);  // DTR and RTS
// "device: %s, baud: %s, data bits: %s, parity: %s, stop bits: %s, flow control: %s" in a static buffer
// that the next call overwrites; NULL for no port.
const char *SerialSettingsText(const serialportinfo *port);

}  // namespace qv
