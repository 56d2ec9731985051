#include "system/os/systemservices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

}  // namespace qv
