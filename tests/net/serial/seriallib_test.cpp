// The serial library's commands, called as a script calls them, on a pseudo-terminal whose settings stty
// reads back independently.
#include "net/serial/seriallib.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/registry.h"
#include "kernel/vm/errorslots.h"
#include "platform/posix/serialport.h"
#include "tests/net/serial/ptyfixture.h"
#include "tests/support/calltest.h"

// Under the address sanitizer an allocation above 1 GiB fails instead of being granted, so that a count
// the allocator refuses can be asked for.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

namespace qv {
namespace {

using calltest::value;
using serialtest::CountOpenDescriptors;
using serialtest::PtyPair;

constexpr int BAUD_2400 = 1, BAUD_115200 = 7, DATA_7 = 2, PARITY_EVEN = 2, STOP_2 = 1;
constexpr int FLOW_HARDWARE = 1, FLOW_XON_XOFF = 2;

class SerialLibraryTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitSerialLibrary);
    }
    void TearDown() override {
        FreeAllSerialPorts(vm);
        FreeObjectTypes();
        FreeCommandTables();
        CallTest::TearDown();
    }
    serialportinfo *Port(int number) {
        qvidinfo id = {number, nullptr};
        serialconnectioninfo *connection = nullptr;
        EXPECT_EQ(FindSerialConnection(&id, &connection), 0);
        return connection ? connection->port : nullptr;
    }
    std::vector<value> Results(const char *name, const std::vector<value> &args) {
        std::vector<value> results;
        EXPECT_EQ(Call(name, args, &results), 0) << name;
        return results;
    }

    PtyPair pty;
};

TEST_F(SerialLibraryTest, OpeningAppliesTheOptionsAndClosingRestoresTheDevice) {
    std::string before = pty.Stty();
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path(),
                                      value::Table({{"baudrate", BAUD_115200},
                                                    {"databits", DATA_7},
                                                    {"parity", PARITY_EVEN},
                                                    {"stopbits", STOP_2},
                                                    {"flowcontrol", FLOW_HARDWARE},
                                                    {"dtr", 1}})}),
              0);
    auto words = pty.SttyWords();
    for (const char *w : {"115200", "cstopb", "crtscts", "-ixon", "-ixoff", "-ixany", "-icanon", "-isig",
                          "-echo", "ignpar", "-opost"})
        EXPECT_TRUE(words.count(w)) << w << " missing from:\n" << pty.Stty();
    // Pseudo-terminals force 8 bits without parity; the stored settings are what the script asked for.
    EXPECT_EQ(One("GetBaudRate", {1}), value(BAUD_115200));
    EXPECT_EQ(One("GetDataBits", {1}), value(DATA_7));
    EXPECT_EQ(One("GetParity", {1}), value(PARITY_EVEN));
    EXPECT_EQ(One("GetStopBits", {1}), value(STOP_2));
    EXPECT_EQ(One("GetFlowControl", {1}), value(FLOW_HARDWARE));
    EXPECT_EQ(One("GetDTR", {1}), value(1));  // stored only: the line itself is not touched
    EXPECT_EQ(One("GetRTS", {1}), value(0));
    EXPECT_EQ(std::string(SerialSettingsText(Port(1))),
              "device: " + pty.Path() +
                  ", baud: 115200, data bits: 7, parity: even, stop bits: 2, flow control: hardware");

    ASSERT_EQ(Call("SetFlowControl", {1, FLOW_XON_XOFF}), 0);
    ASSERT_EQ(Call("SetBaudRate", {1, BAUD_2400}), 0);
    words = pty.SttyWords();
    for (const char *w : {"2400", "ixon", "ixoff", "ixany", "-crtscts"})
        EXPECT_TRUE(words.count(w)) << w << " missing from:\n" << pty.Stty();
    EXPECT_EQ(One("GetFlowControl", {1}), value(FLOW_XON_XOFF));
    EXPECT_NE(pty.Stty().find("start = ^Q; stop = ^S;"), std::string::npos) << pty.Stty();

    ASSERT_EQ(Call("CloseSerialPort", {1}), 0);
    EXPECT_EQ(pty.Stty(), before);
}

TEST_F(SerialLibraryTest, BytesTravelBothWays) {
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path()}), 0);
    EXPECT_EQ(Results("WriteSerialData", {1, "hello\n"}), (std::vector<value>{6, 0}));
    EXPECT_EQ(pty.Receive(64), "hello\n");
    EXPECT_EQ(Results("WriteSerialData", {1, "x", 1000}), (std::vector<value>{1, 0}));
    EXPECT_EQ(pty.Receive(64), "x");

    pty.Send(std::string("a\0\xff", 3));
    EXPECT_EQ(One("PollSerialQueue", {1}), value(3));
    EXPECT_EQ(Results("ReadSerialData", {1, 10, 1000}),
              (std::vector<value>{std::string("a\0\xff", 3), 3, 0}));
    pty.Send("abc");
    EXPECT_EQ(Results("ReadSerialData", {1, 2}), (std::vector<value>{"ab", 2, 0}));  // no time-out: blocks
    EXPECT_EQ(Results("ReadSerialData", {1, 2}), (std::vector<value>{"c", 1, 0}));
    // A silent line: nothing, and the time-out says so.
    EXPECT_EQ(Results("ReadSerialData", {1, 10, 20}), (std::vector<value>{"", 0, 1}));

    pty.Send("queued");
    EXPECT_EQ(One("PollSerialQueue", {1}), value(6));
    ASSERT_EQ(Call("ClearSerialQueue", {1}), 0);
    EXPECT_EQ(One("PollSerialQueue", {1}), value(0));
    pty.Send("more");
    ASSERT_EQ(Call("FlushSerialPort", {1}), 0);
    EXPECT_EQ(One("PollSerialQueue", {1}), value(0));
}

// A far end that reads nothing fills the line: a write with a time-out then hands on what fits and at last
// times out, where a blocking write would wait for ever.
TEST_F(SerialLibraryTest, AWriteWithATimeOutNeverWaitsLonger) {
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path()}), 0);
    const std::string chunk(10000, 'x');
    std::vector<value> results;
    int writes = 0;
    do {
        ASSERT_EQ(Call("WriteSerialData", {1, chunk, 20}, &results), 0);
        ASSERT_EQ(results.size(), 2u);
        EXPECT_LE(results[0].number, 10000);
    } while (results[1] == value(0) && ++writes < 1000);
    EXPECT_EQ(results, (std::vector<value>{0, 1}));
    EXPECT_GT(writes, 0);
}

// With XON/XOFF the line takes DC1 and DC3 from the far end as start and stop, and hands on the rest.
TEST_F(SerialLibraryTest, XonXoffTakesTheStartAndStopCharacters) {
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path()}), 0);
    pty.Send(
        "a\x13"
        "b\x11"
        "c");
    EXPECT_EQ(Results("ReadSerialData", {1, 10, 1000}), (std::vector<value>{"a\x13"
                                                                            "b\x11"
                                                                            "c",
                                                                            5, 0}));
    ASSERT_EQ(Call("SetFlowControl", {1, FLOW_XON_XOFF}), 0);
    pty.Send(
        "a\x13"
        "b\x11"
        "c");
    EXPECT_EQ(Results("ReadSerialData", {1, 10, 1000}), (std::vector<value>{"abc", 3, 0}));
}

TEST_F(SerialLibraryTest, ErrorsOfTheCommands) {
    int descriptors = CountOpenDescriptors();
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path()}), 0);
    EXPECT_EQ(CountOpenDescriptors(), descriptors + 1);
    struct row {
        const char *command;
        std::vector<value> args;
    };
    for (const row &r : std::vector<row>{
             {"ReadSerialData", {1, 0}},
             {"ReadSerialData", {1, -5, 10}},
             {"WriteSerialData", {1, ""}},
             {"SetBaudRate", {1, 9}},
             {"SetBaudRate", {1, -1}},
             {"SetDataBits", {1, 4}},
             {"SetParity", {1, 3}},
             {"SetStopBits", {1, 2}},
             {"SetFlowControl", {1, 3}},
             {"SetDTR", {1, 1}},  // a pseudo-terminal has no modem lines
             {"SetRTS", {1, 0}},
         }) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(Call(r.command, r.args), ERR_WRONGUSAGE);
    }
    EXPECT_EQ(One("GetBaudRate", {1}), value(3));
    EXPECT_EQ(One("GetDTR", {1}), value(0));
    EXPECT_EQ(Call("OpenSerialPort", {1, pty.Path(), 5}), ERR_TABEXPECTED);
    EXPECT_EQ(Call("OpenSerialPort", {1}), ERR_MISSINGPARAMTR);

    // Not a terminal: the open fails naming the device, and neither a connection nor a descriptor is left.
    EXPECT_EQ(Call("OpenSerialPort", {2, "/dev/null"}), ERR_OPENSERIAL);
    EXPECT_EQ(Message(ERR_OPENSERIAL), "Error opening serial port /dev/null!");
    EXPECT_EQ(CountOpenDescriptors(), descriptors + 1);
    EXPECT_EQ(Call("GetBaudRate", {2}), ERR_FINDSERIAL);
    EXPECT_EQ(Call("OpenSerialPort", {2, "/nonexistent/tty"}), ERR_OPENSERIAL);
    EXPECT_EQ(Call("OpenSerialPort", {2, std::string(PATH_MAX, 'x')}), ERR_OPENSERIAL);

    // Opening a number in use closes the old connection first, also when the new open fails.
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path(), value::Table({{"baudrate", BAUD_2400}})}), 0);
    EXPECT_EQ(CountOpenDescriptors(), descriptors + 1);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERIAL), 1);
    EXPECT_EQ(One("GetBaudRate", {1}), value(BAUD_2400));
    EXPECT_EQ(Call("OpenSerialPort", {1, "/dev/null"}), ERR_OPENSERIAL);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERIAL), 0);

    // Options outside their constants do not fail the open (a rate, not BAUD_); the line and the getters
    // keep the defaults in their place, and the old connection of the number is gone all the same.
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path(), value::Table({{"baudrate", BAUD_2400}})}), 0);
    ASSERT_EQ(
        Call("OpenSerialPort",
             {1, pty.Path(), value::Table({{"baudrate", 115200}, {"rts", 2}, {"parity", PARITY_EVEN}})}),
        0);
    EXPECT_EQ(CountOpenDescriptors(), descriptors + 1);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERIAL), 1);
    EXPECT_EQ(One("GetBaudRate", {1}), value(3));
    EXPECT_EQ(One("GetRTS", {1}), value(0));
    EXPECT_EQ(One("GetParity", {1}), value(PARITY_EVEN));
    EXPECT_TRUE(pty.SttyWords().count("9600")) << pty.Stty();
    ASSERT_EQ(Call("CloseSerialPort", {1}), 0);

    // After a close every command on the number fails naming it.
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path()}), 0);
    ASSERT_EQ(Call("CloseSerialPort", {1}), 0);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    for (const row &r : std::vector<row>{
             {"CloseSerialPort", {1}},
             {"ReadSerialData", {1, 1, 10}},
             {"WriteSerialData", {1, "x"}},
             {"FlushSerialPort", {1}},
             {"SetBaudRate", {1, 0}},
             {"SetStopBits", {1, 0}},
             {"SetDataBits", {1, 0}},
             {"SetParity", {1, 0}},
             {"SetFlowControl", {1, 0}},
             {"SetDTR", {1, 0}},
             {"SetRTS", {1, 0}},
             {"GetBaudRate", {1}},
             {"GetStopBits", {1}},
             {"GetDataBits", {1}},
             {"GetParity", {1}},
             {"GetFlowControl", {1}},
             {"GetDTR", {1}},
             {"GetRTS", {1}},
             {"PollSerialQueue", {1}},
             {"ClearSerialQueue", {1}},
         }) {
        SCOPED_TRACE(r.command);
        SetErrorNumber(0);
        EXPECT_EQ(Call(r.command, r.args), ERR_FINDSERIAL);
        EXPECT_EQ(Message(ERR_FINDSERIAL), "Could not find serial connection 1!");
    }
}

// A count is read whole: one the allocator refuses is an error, never a shorter read.
TEST_F(SerialLibraryTest, ACountTheAllocatorRefusesIsOutOfMemory) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the address sanitizer's allocation limit";
#endif
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path()}), 0);
    pty.Send("abc");
    EXPECT_EQ(Call("ReadSerialData", {1, 2000000000, 10}), ERR_MEM);
    EXPECT_EQ(Call("ReadSerialData", {1, 4294967296.0 + 2, 10}), 0);  // the 32-bit view: 2
    EXPECT_EQ(Results("ReadSerialData", {1, 5, 10}), (std::vector<value>{"c", 1, 0}));
}

TEST_F(SerialLibraryTest, AutomaticIdsAndOldApplets) {
    std::vector<value> results;
    ASSERT_EQ(Call("OpenSerialPort", {value::Nil(), pty.Path()}, &results), 0);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].type, VT_LIGHTUSERDATA);
    value id = results[0];
    EXPECT_EQ(One("GetBaudRate", {id}), value(3));
    ASSERT_EQ(Call("CloseSerialPort", {id}), 0);
    EXPECT_EQ(Call("GetBaudRate", {id}), ERR_FINDARRAY);

    appletinfo applet = {};
    applet.headerloaded = 1;
    applet.vermajor = 7;
    applet.verminor = 9;
    CurrentApplet = &applet;
    EXPECT_EQ(Call("OpenSerialPort", {1, pty.Path()}), ERR_OLDAPPLET);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERIAL), 0);
    CurrentApplet = nullptr;
}

// The constants are the port layer's indexes: a wrong one would set another rate or framing silently.
TEST_F(SerialLibraryTest, ConstantsAreTheSettingIndexes) {
    const std::vector<std::pair<const char *, int>> rows = {
        {"BAUD_300", 0},      {"BAUD_2400", 1},  {"BAUD_4800", 2},   {"BAUD_9600", 3},   {"BAUD_19200", 4},
        {"BAUD_38400", 5},    {"BAUD_57600", 6}, {"BAUD_115200", 7}, {"BAUD_460800", 8}, {"DATA_5", 0},
        {"DATA_6", 1},        {"DATA_7", 2},     {"DATA_8", 3},      {"PARITY_NONE", 0}, {"PARITY_ODD", 1},
        {"PARITY_EVEN", 2},   {"STOP_1", 0},     {"STOP_2", 1},      {"FLOW_OFF", 0},    {"FLOW_HARDWARE", 1},
        {"FLOW_XON_XOFF", 2}, {"DTR_OFF", 0},    {"DTR_ON", 1},      {"RTS_OFF", 0},     {"RTS_ON", 1},
    };
    for (const auto &[name, index] : rows) {
        double number = -1;
        ASSERT_EQ(FindConstant(vm, name, nullptr, &number), 1) << name;
        EXPECT_EQ(number, index) << name;
    }
    // BAUD_n opens the line at n baud.
    for (int baud : {0, 4, 8}) {
        const char *text = SerialBaudText(baud);
        ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path(), value::Table({{"baudrate", baud}})}), 0);
        EXPECT_TRUE(pty.SttyWords().count(text)) << text << " missing from:\n" << pty.Stty();
    }
}

// Linux reaches serial devices through long names (/dev/serial/by-id/...): such a name opens the device.
TEST_F(SerialLibraryTest, ALongNameReachesTheDevice) {
    test::TempDir dir;
    std::string link = dir / "usb-Maker_Serial_Adapter_0123456789-if00-port0";
    ASSERT_GT(link.size(), 30u);
    ASSERT_EQ(symlink(pty.Path().c_str(), link.c_str()), 0);
    ASSERT_EQ(Call("OpenSerialPort", {1, link, value::Table({{"baudrate", BAUD_115200}})}), 0);
    EXPECT_TRUE(pty.SttyWords().count("115200")) << pty.Stty();
    EXPECT_STREQ(Port(1)->devicename, link.c_str());
    ASSERT_EQ(Call("CloseSerialPort", {1}), 0);
}

TEST_F(SerialLibraryTest, ShutdownClosesEveryConnection) {
    PtyPair second;
    int descriptors = CountOpenDescriptors();
    std::string before = pty.Stty(), secondbefore = second.Stty();
    ASSERT_EQ(Call("OpenSerialPort", {1, pty.Path(), value::Table({{"baudrate", BAUD_115200}})}), 0);
    ASSERT_EQ(Call("OpenSerialPort", {value::Nil(), second.Path()}), 0);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERIAL), 2);
    FreeAllSerialPorts(vm);
    EXPECT_EQ(CountObjectsOfType(OBJECT_SERIAL), 0);
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    EXPECT_EQ(pty.Stty(), before);
    EXPECT_EQ(second.Stty(), secondbefore);
}

}  // namespace
}  // namespace qv
