/*
 * Translates button texts through a fixed table and wraps system calls for random bytes, time zone
 * and memory size. No function here keeps state between calls, and a failed system query comes
 * back as 0 rather than as an error.
 */
#include "system/os/systemservices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "kernel/charset/charset.h"

namespace qv {

namespace {

struct buttonsetrow {
    const char *text;
    int type;
};

constexpr buttonsetrow BUTTONSETS[] = {
    {"OK", REQBUTTONS_OK},
    {"OK|Cancel", REQBUTTONS_OKCANCEL},
    {"Yes|No", REQBUTTONS_YESNO},
    {"Yes|No|Cancel", REQBUTTONS_YESNOCANCEL},
};

}  // namespace

void MapRequesterButtons(char *buttons, int *type) {
    for (const buttonsetrow &row : BUTTONSETS) {
        if (CompareNoCase(buttons, row.text) != 0) continue;
        *type = row.type;
        buttons[0] = 0;
        return;
    }
}

int GetRandomBytes(void *buffer, size_t n) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    auto *p = static_cast<uint8_t *>(buffer);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, p + got, n - got);
        // A signal can interrupt the read before any byte arrives; the loop then tries again,
        // while end of file or another error leaves got short and the result 0.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    return got == n;
}

void *StartDirectoryMonitor(const char *) {
    return nullptr;
}

void StopDirectoryMonitor(void *) {}

int32_t GetTimeZoneOffsetAt(time_t when, int32_t *daylight) {
    struct tm t {};
    if (!localtime_r(&when, &t)) t = {};
    if (daylight) *daylight = t.tm_isdst > 0 ? 1 : 0;
    // tm_gmtoff counts seconds east of UTC, so the negative divisor yields minutes west: 7200 at
    // UTC+2 becomes -120.
    return static_cast<int32_t>(t.tm_gmtoff / -60);
}

int32_t GetTimeZoneOffset(int32_t *daylight) {
    return GetTimeZoneOffsetAt(time(nullptr), daylight);
}

uint64_t GetPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pagesize > 0 ? uint64_t(pages) * uint64_t(pagesize) : 0;
}

}  // namespace qv
