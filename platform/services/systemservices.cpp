#include "platform/services/systemservices.h"

#include <dirent.h>
#include <glib.h>
#include <locale.h>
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

void Put(char *buffer, size_t size, const char *text) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size, "%s", text);
}

// strftime in the locale the environment names, without switching the process's locale.
void FormatInLocale(const char *format, const struct tm &t, char *buffer, size_t size) {
    if (!buffer || size == 0) return;
    locale_t locale = newlocale(LC_ALL_MASK, "", nullptr);
    if (!locale) locale = newlocale(LC_ALL_MASK, "C", nullptr);
    buffer[0] = 0;
    if (locale) {
        if (strftime_l(buffer, size, format, &t, locale) == 0) buffer[0] = 0;
        freelocale(locale);
    }
}

void DateAndTime(const struct tm &t, char *buffer, size_t size, char *buffer2, size_t size2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2d-%.2d-%d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    Put(buffer, size, text);
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", t.tm_hour, t.tm_min, t.tm_sec);
    Put(buffer2, size2, text);
}

std::string ReadLine(const std::string &path) {
    std::string line;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char text[128];
        if (std::fgets(text, sizeof text, f)) line = text;
        std::fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

}  // namespace

void FormatDateTimeAt(time_t when, int32_t kind, char *buffer, size_t size, char *buffer2, size_t size2) {
    struct tm t {};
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

int32_t GetTimeZoneOffsetAt(time_t when, int32_t *daylight) {
    struct tm t {};
    if (!localtime_r(&when, &t)) t = {};
    if (daylight) *daylight = t.tm_isdst > 0 ? 1 : 0;
    return static_cast<int32_t>(t.tm_gmtoff / -60);
}

int32_t GetTimeZoneOffset(int32_t *daylight) {
    return GetTimeZoneOffsetAt(time(nullptr), daylight);
}

int32_t NormalizeUTF8Text(const char *source, char *destination, size_t size) {
    if (!destination || size == 0) return ERR_WRONGUSAGE;
    destination[0] = 0;
    if (!source || !g_utf8_validate(source, -1, nullptr)) return ERR_WRONGUSAGE;
    gchar *composed = g_utf8_normalize(source, -1, G_NORMALIZE_NFC);
    if (!composed) return ERR_WRONGUSAGE;
    // Cut before the character that does not fit.
    size_t length = std::strlen(composed);
    if (length >= size) {
        length = size - 1;
        while (length > 0 && (static_cast<unsigned char>(composed[length]) & 0xC0) == 0x80)
            length--;
    }
    std::memcpy(destination, composed, length);
    destination[length] = 0;
    g_free(composed);
    return 0;
}

uint64_t GetPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pagesize > 0 ? uint64_t(pages) * uint64_t(pagesize) : 0;
}

void ReadMACAddressFrom(const char *folder, char *buffer) {
    DIR *dir = opendir(folder);
    if (!dir) return;
    struct candidate {
        long index;
        unsigned bytes[6];
    };
    std::vector<candidate> found;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string(folder) + "/" + e->d_name + "/";
        // ARPHRD_LOOPBACK is 772.
        if (ReadLine(base + "type") == "772") continue;
        candidate c{};
        std::string address = ReadLine(base + "address");
        int used = 0;
        if (std::sscanf(address.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%n", &c.bytes[0], &c.bytes[1], &c.bytes[2],
                        &c.bytes[3], &c.bytes[4], &c.bytes[5], &used) != 6 ||
            size_t(used) != address.size())
            continue;
        if (std::all_of(c.bytes, c.bytes + 6, [](unsigned b) { return b == 0; })) continue;
        std::string index = ReadLine(base + "ifindex");
        c.index = index.empty() ? 0x7FFFFFFF : std::strtol(index.c_str(), nullptr, 10);
        found.push_back(c);
    }
    closedir(dir);
    if (found.empty()) return;
    const candidate &first = *std::min_element(
        found.begin(), found.end(), [](const candidate &a, const candidate &b) { return a.index < b.index; });
    std::snprintf(buffer, 18, "%02X:%02X:%02X:%02X:%02X:%02X", first.bytes[0], first.bytes[1], first.bytes[2],
                  first.bytes[3], first.bytes[4], first.bytes[5]);
}

void ReadMACAddress(char *buffer) {
    ReadMACAddressFrom("/sys/class/net", buffer);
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
