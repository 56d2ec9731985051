/*
 * Formats dates, normalises text, finds the machine's hardware address and answers attribute
 * queries, with fixed answers for message ports. The hardware address takes two netlink dumps, one
 * of links and one of routes, whose results meet in a choice that makes no system call itself.
 * GLib is loaded at run time and reached through a table of function pointers. The quit switches
 * are variables shared with the event pump, and pointer and menu-bar queries are passed on to the
 * shell's platform operations.
 */
#include "platform/services/systemservices.h"

#include <dlfcn.h>
#include <glib.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <locale.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/bitmap.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"
#include "platform/shell/pump.h"

namespace qv {

namespace {

// Cuts the text to fit and terminates it. A null or zero-sized buffer is skipped, which lets
// DateAndTime be called for one of its two texts.
void Put(char *buffer, size_t size, const char *text) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size, "%s", text);
}

// strftime in the locale the environment names, without switching the process's locale.
void FormatInLocale(const char *format, const struct tm &t, char *buffer, size_t size) {
    if (!buffer || size == 0) return;
    locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
    // newlocale gives null when the locale the environment names is not available; the C locale
    // then stands in.
    if (!locale) locale = newlocale(LC_ALL_MASK, "C", nullptr);
    buffer[0] = 0;
    if (locale) {
        // strftime_l gives 0 when the text does not fit and leaves the contents undefined, so the
        // buffer is emptied rather than left with a fragment.
        if (strftime_l(buffer, size, format, &t, locale) == 0) buffer[0] = 0;
        freelocale(locale);
    }
}

void DateAndTime(const struct tm &t, char *buffer, size_t size, char *buffer2, size_t size2) {
    char text[64];
    // tm_mon counts from 0 and tm_year from 1900: month 0, day 5, year 124 gives "01-05-2024".
    std::snprintf(text, sizeof text, "%.2d-%.2d-%d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    Put(buffer, size, text);
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
    Put(buffer2, size2, text);
}

}  // namespace

void FormatDateTimeAt(time_t when, int32_t kind, char *buffer, size_t size, char *buffer2, size_t size2) {
    struct tm t {};
    // Kind 4 alone is converted in UTC. When the conversion fails, both buffers keep their
    // contents.
    if (kind == 4 ? !gmtime_r(&when, &t) : !localtime_r(&when, &t)) return;
    switch (kind) {
        case 0:
            FormatInLocale("%x", t, buffer, size);
            break;
        case 1:
        case 4:
            DateAndTime(t, buffer, size, buffer2, size2);
            break;
        case 2:
            // The null date buffer makes Put drop the date, and the time lands in the caller's
            // first buffer.
            DateAndTime(t, nullptr, 0, buffer, size);
            break;
        case 3:
            FormatInLocale("%A", t, buffer, size);
            break;
        default:
            break;
    }
}

void FormatDateTime(int32_t kind, char *buffer, size_t size, char *buffer2, size_t size2) {
    FormatDateTimeAt(time(nullptr), kind, buffer, size, buffer2, size2);
}

namespace {

// GLib's composition, opened on the first text normalised: GLib and what it pulls in stay out of every run
// that never normalises text. Nothing when GLib cannot be opened.
struct glibtextinfo {
    gboolean (*validate)(const gchar *text, gssize length, const gchar **end);
    gchar *(*normalize)(const gchar *text, gssize length, GNormalizeMode mode);
    void (*release)(gpointer memory);
};

const glibtextinfo *GlibText() {
    // The initialiser runs once, so a failed load is remembered as well and not tried again. The
    // library handle is not closed, because the function pointers are valid only while the library
    // stays loaded.
    static const glibtextinfo *const text = []() -> const glibtextinfo * {
        void *library = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library) return nullptr;
        static glibtextinfo functions;
        functions.validate =
            reinterpret_cast<decltype(functions.validate)>(dlsym(library, "g_utf8_validate"));
        functions.normalize =
            reinterpret_cast<decltype(functions.normalize)>(dlsym(library, "g_utf8_normalize"));
        functions.release = reinterpret_cast<decltype(functions.release)>(dlsym(library, "g_free"));
        // A table with a missing function would crash its caller later, so it counts as no GLib at
        // all.
        if (!functions.validate || !functions.normalize || !functions.release) return nullptr;
        return &functions;
    }();
    return text;
}

}  // namespace

// Gives ERR_UNSUPPORTEDFEAT when GLib cannot be loaded. The destination is emptied before the
// source is read, so the two must not share memory.
int32_t NormalizeUTF8Text(const char *source, char *destination, size_t size) {
    if (!destination || size == 0) return ERR_WRONGUSAGE;
    destination[0] = 0;
    const glibtextinfo *glib = GlibText();
    if (!glib) return ERR_UNSUPPORTEDFEAT;
    // Validation comes first because g_utf8_normalize expects valid UTF-8; the length -1 means the
    // text ends at its NUL.
    if (!source || !glib->validate(source, -1, nullptr)) return ERR_WRONGUSAGE;
    gchar *composed = glib->normalize(source, -1, G_NORMALIZE_NFC);
    if (!composed) return ERR_WRONGUSAGE;
    // Cut before the character that does not fit.
    size_t length = std::strlen(composed);
    // Continuation bytes have the form 10xxxxxx, so stepping back over them ends at a character's
    // first byte, which is cut off too. "abc" followed by a two-byte character is 5 bytes: with
    // size 5, length starts at 4, on the second byte of the pair, and drops to 3, leaving "abc".
    if (length >= size) {
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(composed[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(destination, composed, length);
    destination[length] = 0;
    // The composed text is GLib's allocation and has to go back through g_free.
    glib->release(composed);
    return 0;
}

int ChoosePrimaryMACAddress(const netinterfaceinfo *interfaces, int32_t count, int32_t routeindex,
                            char *buffer) {
    auto ethernet = [](const netinterfaceinfo &i) {
        return i.type == ARPHRD_ETHER && i.addresslength == 6 &&
               std::any_of(i.address, i.address + 6, [](uint8_t b) { return b != 0; });
    };
    const netinterfaceinfo *pick = nullptr;
    // The default route's interface is taken even when it is virtual or not up; it needs only a
    // usable Ethernet address. A bridge that carries the route therefore wins over the card
    // beneath it.
    for (int32_t n = 0; n < count && !pick; n++)
        if (routeindex > 0 && interfaces[n].index == routeindex && ethernet(interfaces[n]))
            pick = &interfaces[n];
    // Reached with no pick when there is no default route or its interface has no such address, as
    // with a tunnel. The first match wins, so the order of the array decides.
    for (int32_t n = 0; n < count && !pick; n++) {
        const netinterfaceinfo &i = interfaces[n];
        if (ethernet(i) && (i.flags & IFF_UP) && !(i.flags & IFF_LOOPBACK) && !i.isvirtual) pick = &i;
    }
    if (!pick) return 0;
    // Six pairs of digits and five colons make 17 characters, and the NUL makes 18.
    std::snprintf(buffer, 18, "%02X:%02X:%02X:%02X:%02X:%02X", pick->address[0], pick->address[1],
                  pick->address[2], pick->address[3], pick->address[4], pick->address[5]);
    return 1;
}

namespace {

// One dump of the kernel's routing socket (links or routes of the process's own network namespace): each
// message of the answer goes to take. false when the socket cannot be made or the dump fails.
template <typename Body, typename Take>
bool DumpNetlink(uint16_t type, uint8_t family, Take take) {
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    struct {
        nlmsghdr header;
        Body body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    *reinterpret_cast<uint8_t *>(&request.body) = family;  // rtm_family and ifi_family lead their records
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool ok = sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel),
                     sizeof kernel) >= 0;
    // The buffer is static, so take must not start another dump with the same Body, and the
    // messages it is given are valid only during the call.
    alignas(nlmsghdr) static char buffer[32768];
    for (bool done = false; ok && !done;) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A failed or empty read ends the dump; clearing ok also keeps the loop below from walking
        // the bytes of an earlier read.
        if (n <= 0) ok = false;
        // One read can hold several messages, and a dump can span several reads. NLMSG_NEXT lowers
        // n as it advances, and reading goes on until NLMSG_DONE or an error message.
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); ok && !done && NLMSG_OK(h, n);
             h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_DONE)
                done = true;
            else if (h->nlmsg_type == NLMSG_ERROR)
                ok = false;
            else
                take(h);
        }
    }
    close(fd);
    return ok;
}

// The interface index of the main table's default route (IPv4 first), 0 when there is none.
int32_t DefaultRouteIndex() {
    int32_t index = 0;
    for (uint8_t family : {uint8_t(AF_INET), uint8_t(AF_INET6)}) {
        DumpNetlink<rtmsg>(RTM_GETROUTE, family, [&](nlmsghdr *h) {
            auto *route = static_cast<rtmsg *>(NLMSG_DATA(h));
            // A destination length of 0 marks a default route. Once index is set, later messages
            // are skipped, though the dump is still read to its end.
            if (index || h->nlmsg_type != RTM_NEWROUTE || route->rtm_dst_len != 0 ||
                route->rtm_table != RT_TABLE_MAIN || route->rtm_type != RTN_UNICAST)
                return;
            // RTA_NEXT lowers length as it advances, and RTA_OK stops at the end of the
            // attributes. A route without an outgoing interface leaves index at 0, so a later
            // route can still supply it.
            int length = int(RTM_PAYLOAD(h));
            for (rtattr *a = RTM_RTA(route); RTA_OK(a, length); a = RTA_NEXT(a, length))
                if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int32_t))
                    std::memcpy(&index, RTA_DATA(a), sizeof index);
        });
        if (index) break;
    }
    return index;
}

// The kernel's interfaces in index order; a link of a kind the kernel names (bridge, veth, ifb, tun...) is
// virtual.
std::vector<netinterfaceinfo> ListInterfaces() {
    std::vector<netinterfaceinfo> list;
    DumpNetlink<ifinfomsg>(RTM_GETLINK, AF_UNSPEC, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWLINK) return;
        auto *link = static_cast<ifinfomsg *>(NLMSG_DATA(h));
        netinterfaceinfo i{};
        i.index = link->ifi_index;
        i.flags = link->ifi_flags;
        i.type = link->ifi_type;
        int length = int(IFLA_PAYLOAD(h));
        for (rtattr *a = IFLA_RTA(link); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
            // An address longer than the 32-byte field is not copied; its length stays 0, so the
            // interface cannot be chosen later.
            if (a->rta_type == IFLA_ADDRESS && RTA_PAYLOAD(a) <= sizeof i.address) {
                i.addresslength = int32_t(RTA_PAYLOAD(a));
                std::memcpy(i.address, RTA_DATA(a), RTA_PAYLOAD(a));
            }
            if (a->rta_type != IFLA_LINKINFO) continue;
            // The link information is itself a list of attributes, walked with its own remaining
            // length so that the outer walk is not disturbed.
            int inner = int(RTA_PAYLOAD(a));
            for (rtattr *b = static_cast<rtattr *>(RTA_DATA(a)); RTA_OK(b, inner); b = RTA_NEXT(b, inner))
                if (b->rta_type == IFLA_INFO_KIND) i.isvirtual = 1;
        }
        list.push_back(i);
    });
    // ChoosePrimaryMACAddress takes the first match, so the sort makes its choice independent of
    // the order of the kernel's answer.
    std::sort(list.begin(), list.end(),
              [](const netinterfaceinfo &a, const netinterfaceinfo &b) { return a.index < b.index; });
    return list;
}

}  // namespace

void ReadMACAddress(char *buffer) {
    std::vector<netinterfaceinfo> interfaces = ListInterfaces();
    ChoosePrimaryMACAddress(interfaces.data(), int32_t(interfaces.size()), DefaultRouteIndex(), buffer);
}

void SetPlatformAttribute(void *, int32_t code, int32_t value) {
    switch (code) {
        case 8:
            CtrlCQuitEnabled = value;
            break;
        case 9:
            LeftMouseQuitEnabled = value;
            break;
        case 10:
            EscapeQuitEnabled = value;
            break;
        default:
            break;
    }
}

intptr_t GetPlatformAttribute(const bitmapinfo *bitmap, displayarrayinfo *display, int32_t code) {
    // Even the constant answers below need an object, so this test precedes the switch.
    if (!bitmap && !display) return 0;
    switch (code) {
        case 5:
            return 32;
        case 6:
        case 7:
        case 17:
            // Only a display's window has a pointer position or a menu bar.
            if (const platformopsinfo *ops = ShellPlatform(); display && ops && ops->GetPlatformAttribute)
                return ops->GetPlatformAttribute(code, display);
            return 0;
        case 8:
            return CtrlCQuitEnabled;
        case 9:
            return LeftMouseQuitEnabled;
        case 10:
            return EscapeQuitEnabled;
        case 11:
        case 12:
            return 16;
        case 16:
            return 1;
        case 13:
        case 21:
        case 23:
            return bitmap ? GetPlatformBitMapAttr(bitmap, code) : 0;
        default:
            return 0;
    }
}

int32_t CreateMessagePort(const char *) {
    return ERR_CREATEPORT;
}

int32_t SendPortMessage(const char *port, const char *) {
    SetErrorString(port);
    return ERR_FINDPORT;
}

void *GetPortMessage(void *) {
    return nullptr;
}

void GetDefaultArguments(void *, void *, char *buffer, size_t size) {
    Put(buffer, size, "");
}

void OpenDebugDevice() {}

}  // namespace qv
