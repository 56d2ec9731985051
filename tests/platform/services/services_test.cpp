// The small system services, each against an outside oracle where one exists: date(1), /proc/meminfo,
// iproute2 and Python's unicodedata.
#include <gtest/gtest.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelformat.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "platform/headless/screens.h"
#include "platform/headless/windows.h"
#include "platform/services/systemservices.h"
#include "platform/shell/pump.h"
#include "records/display.h"
#include "tests/support/runcommand.h"
#include "tests/support/timezone.h"

namespace qv {
namespace {

// Checks the system services with fixed tables and, where the machine can answer, with the output
// of a command or a system file. Command output passes through this helper, which drops the
// trailing line ends so that it compares equal to a service's text. Output buffers are mostly
// filled with a marker first, so a call that writes nothing shows. Tests that change process-wide
// switches or the shell's platform set them back at their end, because later tests read the same
// state.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// 2021-03-05 07:08:09 UTC.
constexpr time_t MARCH5 = 1614928089;

TEST(SystemServices, FormatDateTime) {
    struct {
        const char *zone;
        int32_t kind;
        const char *first, *second;
    } const cases[] = {
        {"UTC", 1, "03-05-2021", "07:08:09"},
        {"UTC", 2, "07:08:09", "-"},
        {"Asia/Tokyo", 1, "03-05-2021", "16:08:09"},
        {"Asia/Tokyo", 4, "03-05-2021", "07:08:09"},  // UTC whatever the zone
        {"Asia/Tokyo", 9, "-", "-"},                  // unknown kinds write nothing
    };
    for (const auto &c : cases) {
        TimeZone zone(c.zone);
        char first[32] = "-", second[32] = "-";
        // Both buffers start as "-", which is also the expected text where a kind writes nothing:
        // kind 2 puts the time in the first and leaves the second alone. Tokyo is nine hours
        // ahead, so 07:08:09 becomes 16:08:09 for kind 1.
        FormatDateTimeAt(MARCH5, c.kind, first, sizeof first, second, sizeof second);
        EXPECT_STREQ(first, c.first) << c.zone << " " << c.kind;
        EXPECT_STREQ(second, c.second) << c.zone << " " << c.kind;
    }
    // Cut to the buffer, NUL-terminated.
    char small[6] = "xxxxx";
    // Six bytes hold five characters and the NUL, so "07:08:09" ends after the minutes. Kind 2 has
    // no second text, so that buffer can be null with size 0.
    FormatDateTimeAt(MARCH5, 2, small, sizeof small, nullptr, 0);
    EXPECT_STREQ(small, "07:08");
    // The locale's texts are date's, in the same environment.
    TimeZone zone("UTC");
    for (auto [kind, format] : {std::pair{0, "%x"}, std::pair{3, "%A"}}) {
        char text[64] = "";
        FormatDateTimeAt(MARCH5, kind, text, sizeof text, nullptr, 0);
        EXPECT_EQ(text, Trimmed(RunCommand("date -d @" + std::to_string(MARCH5) + " +" + format))) << kind;
    }
}

TEST(SystemServices, TimeZoneOffset) {
    struct {
        const char *zone;
        time_t when;
        int32_t minutes, daylight;
    } const cases[] = {
        {"Etc/GMT-2", MARCH5, -120, 0},
        {"Europe/Berlin", 1625140800, -120, 1},  // 1 July 2021
        {"Europe/Berlin", MARCH5, -60, 0},
        {"America/St_Johns", MARCH5, 210, 0},  // half hours
        {"UTC", MARCH5, 0, 0},
    };
    for (const auto &c : cases) {
        TimeZone zone(c.zone);
        int32_t daylight = -1;
        // The result is the minutes to add to local time to reach UTC, so zones east of Greenwich
        // are negative. Etc/GMT-2 has the POSIX sign and lies two hours east: -120.
        EXPECT_EQ(GetTimeZoneOffsetAt(c.when, &daylight), c.minutes) << c.zone;
        EXPECT_EQ(daylight, c.daylight) << c.zone;
    }
}

TEST(SystemServices, MessagePortsDoNotExist) {
    EXPECT_EQ(CreateMessagePort("REXX"), ERR_CREATEPORT);
    EXPECT_EQ(SendPortMessage("SOMEPORT", "hello"), ERR_FINDPORT);
    // The failed send leaves the port's name as the error text, so this is read before another
    // call can replace it.
    EXPECT_STREQ(GetErrorString(), "SOMEPORT");
    EXPECT_EQ(GetPortMessage(nullptr), nullptr);
}

TEST(SystemServices, NormalizeEqualsPythonsNFC) {
    // The second text is split in two because a hex escape takes in every hex digit after it:
    // "\x8A" followed directly by "bc" would be one oversized escape.
    const char *texts[] = {"e\xCC\x81",
                           "A\xCC\x8A"
                           "bc",
                           "\xE1\xBA\x9B\xCC\xA3",
                           "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8",
                           "already \xC3\xA9",
                           ""};
    for (const char *text : texts) {
        std::string hex;
        for (const char *p = text; *p; p++) {
            char two[3];
            // The cast keeps bytes from 0x80 up from being sign-extended where char is signed,
            // which would print ffffffcc for 0xCC and be cut to "ff".
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(*p));
            hex += two;
        }
        // The text travels as hex digits, which need no quoting in the shell or in Python:
        // "e\xCC\x81" is sent as 65cc81 and comes back as the two bytes C3 A9.
        std::string oracle = Trimmed(RunCommand(
            "/usr/bin/python3 -c 'import sys,unicodedata; sys.stdout.write(unicodedata.normalize(\"NFC\", "
            "bytes.fromhex(\"" +
            hex + "\").decode()))'"));
        char out[64];
        ASSERT_EQ(NormalizeUTF8Text(text, out, sizeof out), 0) << hex;
        EXPECT_EQ(out, oracle) << hex;
    }
    // Cut before a character that does not fit; not UTF-8 gives an error and an empty text.
    char small[3];
    // After "a" only one byte is free before the NUL, and the next character needs two, so it is
    // left out whole. A cut text still returns 0.
    ASSERT_EQ(NormalizeUTF8Text("a\xC3\xA9", small, sizeof small), 0);
    EXPECT_STREQ(small, "a");
    char out[8] = "x";
    EXPECT_EQ(NormalizeUTF8Text("\xC3(", out, sizeof out), ERR_WRONGUSAGE);
    EXPECT_STREQ(out, "");
}

TEST(SystemServices, PhysicalMemoryIsMemTotal) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kilobytes = 0;
    // Takes the first word of each line and skips the rest until the key matches. If the key never
    // comes, the number stays 0 and the assertion below stops the test.
    while (meminfo >> key && key != "MemTotal:")
        meminfo.ignore(256, '\n');
    meminfo >> kilobytes;
    ASSERT_GT(kilobytes, 0u);
    EXPECT_EQ(GetPhysicalMemory(), kilobytes * 1024);
}

// The primary Ethernet interface: the one the default route leaves through, else the first that is up,
// not the loopback and not a virtual link (a kind the kernel names: ifb, veth, bridge...).
TEST(SystemServices, MACAddressOfThePrimaryInterface) {
    constexpr uint32_t UP = IFF_UP, LOOPBACK = IFF_LOOPBACK | IFF_UP;
    auto ether = [](int32_t index, uint32_t flags, int32_t isvirtual, uint8_t last) {
        netinterfaceinfo i{};
        i.index = index, i.flags = flags, i.type = ARPHRD_ETHER, i.isvirtual = isvirtual;
        i.addresslength = 6;
        // The last byte tells the interfaces apart; for 4, 5 and 6 in the machine below it equals
        // the index, so an expected address names the interface chosen.
        const uint8_t address[6] = {0x02, 0xfc, 0x0a, 0x00, 0x00, last};
        std::memcpy(i.address, address, 6);
        return i;
    };
    netinterfaceinfo loopback{};
    loopback.index = 1, loopback.flags = LOOPBACK, loopback.type = ARPHRD_LOOPBACK,
    loopback.addresslength = 6;
    netinterfaceinfo tunnel{};
    tunnel.index = 7, tunnel.flags = UP, tunnel.type = ARPHRD_NONE, tunnel.isvirtual = 1;
    // Up, Ethernet and not virtual, with a lower index than 4, so only its all-zero address can
    // rule it out.
    netinterfaceinfo zero = ether(3, UP, 0, 0);
    std::memset(zero.address, 0, 6);
    const std::vector<netinterfaceinfo> machine = {
        loopback, ether(2, 0, 1, 0xb0),  // ifb0: virtual and down, the lowest index with an address
        zero,     ether(4, UP, 0, 0x04), ether(5, UP, 0, 0x05), ether(6, UP, 1, 0x06), tunnel};
    struct row {
        std::vector<netinterfaceinfo> interfaces;
        int32_t route;
        const char *address;
    };
    const row rows[] = {
        {machine, 4, "02:FC:0A:00:00:04"},
        {machine, 5, "02:FC:0A:00:00:05"},
        {machine, 6, "02:FC:0A:00:00:06"},  // the route's interface, virtual or not
        {machine, 0, "02:FC:0A:00:00:04"},
        {machine, 7, "02:FC:0A:00:00:04"},  // a route through a link without a hardware address
        {machine, 1, "02:FC:0A:00:00:04"},
        {{loopback, ether(2, 0, 0, 2), ether(6, UP, 1, 6), tunnel}, 0, "unchanged"},
        {{}, 0, "unchanged"},
    };
    for (const row &r : rows) {
        char buffer[18] = "unchanged";
        // Route 0 means no default route. On the machine above, 1 is the loopback, 2 is down and
        // virtual and 3 has no usable address, which leaves 4. With no candidate the buffer is not
        // written.
        ChoosePrimaryMACAddress(r.interfaces.data(), int32_t(r.interfaces.size()), r.route, buffer);
        EXPECT_STREQ(buffer, r.address) << "route " << r.route;
    }

    // This machine's, as iproute2 names it: the address of the default route's interface.
    std::string device =
        Trimmed(RunCommand("ip route show default | awk '{for (i = 1; i < NF; i++) if ($i == \"dev\") {print "
                           "$(i + 1); exit}}'"));
    char own[18] = "none";
    ReadMACAddress(own);
    // A skip ends the test here, but the table above has already been checked.
    if (device.empty()) GTEST_SKIP() << "no default route; found " << own;
    std::string expected = Trimmed(
        RunCommand("ip -o link show dev " + device + " | sed -n 's|.*link/ether \\([^ ]*\\).*|\\1|p'"));
    // iproute2 prints the address in lower case and the service in upper case.
    for (char &c : expected)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (expected.empty()) GTEST_SKIP() << device << " has no Ethernet address; found " << own;
    EXPECT_EQ(std::string(own), expected) << device;
}

TEST(SystemServices, QuitSwitches) {
    SetPlatformAttribute(nullptr, 8, 0);
    SetPlatformAttribute(nullptr, 9, 1);
    SetPlatformAttribute(nullptr, 10, 1);
    SetPlatformAttribute(nullptr, 11, 5);
    EXPECT_EQ(CtrlCQuitEnabled, 0);
    EXPECT_EQ(LeftMouseQuitEnabled, 1);
    EXPECT_EQ(EscapeQuitEnabled, 1);
    // Puts back the values the attribute test below expects for codes 8, 9 and 10: 1, 0 and 0.
    CtrlCQuitEnabled = 1, LeftMouseQuitEnabled = 0, EscapeQuitEnabled = 0;
}

TEST(SystemServices, PlatformAttributes) {
    SetShellPlatform(HeadlessPlatform.ops);
    SetHeadlessMouse(12, 34);
    bitmapinfo *bitmap = AllocPixelBitMap(5, 2, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    displayarrayinfo display{};
    struct {
        int32_t code;
        intptr_t forbitmap, fordisplay;
    } const cases[] = {
        {5, 32, 32},  {6, 0, 12},   {7, 0, 34}, {8, 1, 1},  {9, 0, 0},  {10, 0, 0},
        {11, 16, 16}, {12, 16, 16}, {16, 1, 1}, {17, 0, 0}, {13, 8, 0}, {21, PIXFMT_BGRA32, 0},
        {4, 0, 0},    {99, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetPlatformAttribute(bitmap, nullptr, c.code), c.forbitmap) << c.code;
        EXPECT_EQ(GetPlatformAttribute(nullptr, &display, c.code), c.fordisplay) << c.code;
        // With neither a bitmap nor a display the answer is 0 for every code in the table, even 8,
        // whose switch is on.
        EXPECT_EQ(GetPlatformAttribute(nullptr, nullptr, c.code), 0) << c.code;
    }
    // The pixel memory's address is known only at run time, so this code is compared with the
    // bitmap's own attribute instead of a table entry.
    EXPECT_EQ(GetPlatformAttribute(bitmap, nullptr, 23), QueryBitMapAttr(bitmap, BMATTR_PIXELMEMORY));
    FreePixelBitMap(bitmap);
    ResetHeadlessScreens();
    SetShellPlatform(nullptr);
}

}  // namespace
}  // namespace qv
