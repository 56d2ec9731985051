// The serial port layer on its own: defaults, texts, and what only the layer offers (waiting for a byte
// count, names longer than a path).
#include "platform/posix/serialport.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/net/serial/ptyfixture.h"

namespace qv {
namespace {

using serialtest::PtyPair;

// Lets unique_ptr free a port through FreeSerialPort, so a test that a failed ASSERT ends early
// still releases it.
struct portfree {
    void operator()(serialportinfo *port) const { FreeSerialPort(port); }
};
using portholder = std::unique_ptr<serialportinfo, portfree>;

TEST(SerialPortLayer, NewPortHasTheDefaultsAndTheirTexts) {
    portholder port(CreateSerialPort());
    ASSERT_TRUE(port);
    // The settings are indexes into lists of texts, not the values themselves: baud 3 reads as
    // "9600" and data bits 3 as "8" in the settings text below.
    EXPECT_EQ(port->baud, 3);
    EXPECT_EQ(port->databits, 3);
    EXPECT_EQ(port->parity, 0);
    EXPECT_EQ(port->stopbits, 0);
    EXPECT_EQ(port->flowcontrol, 0);
    EXPECT_EQ(port->dtr, 0);
    EXPECT_EQ(port->rts, 0);
    EXPECT_EQ(port->open, 0);
    EXPECT_EQ(GetSerialDescriptor(port.get()), -1);
    EXPECT_STREQ(
        SerialSettingsText(port.get()),
        "device: /dev/cua00, baud: 9600, data bits: 8, parity: none, stop bits: 1, flow control: off");
    EXPECT_EQ(SerialSettingsText(nullptr), nullptr);

    // Every operation on a closed port says so.
    size_t count = 1;
    char byte;
    EXPECT_EQ(SetSerialBaud(port.get(), 7), SERIAL_PORTCLOSED);
    EXPECT_EQ(ReadSerialDevice(port.get(), &byte, 1, &count), SERIAL_PORTCLOSED);
    // The count started at 1, so 0 here shows that the refused read wrote it.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetSerialQueueLength(port.get(), &count), SERIAL_PORTCLOSED);
    EXPECT_EQ(CloseSerialDevice(port.get()), SERIAL_PORTCLOSED);
    // The refused SetSerialBaud above left the old index in place instead of storing 7.
    EXPECT_EQ(port->baud, 3);
}

TEST(SerialPortLayer, TextsOfCodesAndSettings) {
    EXPECT_STREQ(SerialErrorText(0), "no error");
    EXPECT_STREQ(SerialErrorText(5), "get/set settings error");
    EXPECT_STREQ(SerialErrorText(11), "port closed error");
    // Codes run from 0 to 11; one past either end gives null, not a fallback text.
    EXPECT_EQ(SerialErrorText(12), nullptr);
    EXPECT_EQ(SerialErrorText(-1), nullptr);
    EXPECT_STREQ(SerialBaudText(8), "460800");
    EXPECT_EQ(SerialBaudText(9), nullptr);
    EXPECT_STREQ(SerialDataBitsText(0), "5");
    EXPECT_STREQ(SerialParityText(1), "odd");
    EXPECT_STREQ(SerialStopBitsText(1), "2");
    EXPECT_STREQ(SerialFlowControlText(2), "xon/xoff");
    EXPECT_STREQ(SerialLineText(1), "on");
    EXPECT_EQ(SerialLineText(2), nullptr);
}

TEST(SerialPortLayer, NamesAreKeptWholeUpToAPath) {
    portholder port(CreateSerialPort());
    std::string longname = "/dev/serial/by-id/usb-Maker_Product_0123456789ABCDEF-if00-port0";
    ASSERT_EQ(SetSerialDeviceName(port.get(), longname.c_str()), SERIAL_OK);
    EXPECT_STREQ(port->devicename, longname.c_str());
    // PATH_MAX counts the terminating null, so a name of PATH_MAX characters is one too long.
    std::string toolong(PATH_MAX, 'x');
    EXPECT_EQ(SetSerialDeviceName(port.get(), toolong.c_str()), SERIAL_OPENERROR);
    // A refused name leaves the one set before it untouched.
    EXPECT_STREQ(port->devicename, longname.c_str());
}

TEST(SerialPortLayer, ReadingACountWaitsForItOrTheTimeOut) {
    // Declared before the port, so destroyed after it: the pair outlives the port that uses its
    // path.
    PtyPair pty;
    portholder port(CreateSerialPort());
    ASSERT_EQ(SetSerialDeviceName(port.get(), pty.Path().c_str()), SERIAL_OK);
    ASSERT_EQ(OpenSerialDevice(port.get()), SERIAL_OK);
    EXPECT_GE(GetSerialDescriptor(port.get()), 0);
    char buffer[8] = {};
    // No read of at most 4 bytes can give 99, so the 0 expected below must come from the call.
    size_t count = 99;
    // Nothing comes: a time-out with nothing read.
    EXPECT_EQ(ReadSerialDeviceCount(port.get(), buffer, 4, &count, 10), SERIAL_TIMEOUT);
    EXPECT_EQ(count, 0u);
    // Fewer bytes than asked for: after the time-out what is there is read.
    pty.Send("ab");
    EXPECT_EQ(ReadSerialDeviceCount(port.get(), buffer, 4, &count, 10), SERIAL_OK);
    // The string is built from the count, since the bytes read carry no terminator.
    EXPECT_EQ(std::string(buffer, count), "ab");
    pty.Send("wxyz");
    EXPECT_EQ(ReadSerialDeviceCount(port.get(), buffer, 4, &count, 5000), SERIAL_OK);
    // "wxyz" alone shows that the previous read consumed "ab" and that this one filled the buffer
    // from its start.
    EXPECT_EQ(std::string(buffer, count), "wxyz");
    // A negative time-out is an error here, not a request to wait without limit.
    EXPECT_EQ(ReadSerialDeviceTimeout(port.get(), buffer, 4, &count, -1), SERIAL_SELECTERROR);
}

}  // namespace
}  // namespace qv
