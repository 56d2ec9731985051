/*
 * Translates between POSIX file data and the runtime's own records. One table of permission pairs
 * is walked in both directions, from a mode to attribute bits and back, so a row added there
 * serves both. The two date functions are a pair as well, working in local time on one slot of the
 * caller's array.
 */
#include "system/os/fileinfo.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <ctime>

namespace qv {

namespace {

struct permissionrow {
    mode_t posix;
    uint32_t attr;
};

constexpr permissionrow PERMISSIONS[] = {
    {S_IRUSR, FILEATTR_READ_USR}, {S_IWUSR, FILEATTR_WRITE_USR}, {S_IXUSR, FILEATTR_EXECUTE_USR},
    {S_IRGRP, FILEATTR_READ_GRP}, {S_IWGRP, FILEATTR_WRITE_GRP}, {S_IXGRP, FILEATTR_EXECUTE_GRP},
    {S_IROTH, FILEATTR_READ_OTH}, {S_IWOTH, FILEATTR_WRITE_OTH}, {S_IXOTH, FILEATTR_EXECUTE_OTH},
};

}  // namespace

void FillExamineInfo(const struct stat *st, examineinfo *out) {
    out->type = S_ISDIR(st->st_mode) ? 1 : 0;
    out->comment[0] = 0;
    out->size = st->st_size;
    out->accesstime = st->st_atime;
    out->modifytime = st->st_mtime;
    out->changetime = st->st_ctime;
    uint32_t flags = 0;
    for (const permissionrow &row : PERMISSIONS)
        if (st->st_mode & row.posix) flags |= row.attr;
    out->flags = flags;
}

unsigned ModeFromFileAttributes(uint32_t attributes, int isdirectory) {
    if (attributes & FILEATTR_NORMAL) return isdirectory ? 0755 : 0644;
    unsigned mode = 0;
    // Attributes 515 (1 + 2 + 512) collect 0400, 0200 and 0040, giving 0640.
    for (const permissionrow &row : PERMISSIONS)
        if (attributes & row.attr) mode |= row.posix;
    return mode;
}

void DateFromTime(const int64_t *times, datetimeinfo *out, int index) {
    time_t t = static_cast<time_t>(times[index]);
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    localtime_r(&t, &tm);
    out->seconds = tm.tm_sec;
    out->minutes = tm.tm_min;
    out->hours = tm.tm_hour;
    out->day = tm.tm_mday;
    // Months count from 0 for January here and in TimeFromDate, while the year is the full one.
    out->month = tm.tm_mon;
    out->year = tm.tm_year + 1900;
}

int TimeFromDate(const datetimeinfo *date, int64_t *times, int index) {
    // Below this limit, taking 1900 from the year would overflow an int.
    if (date->year < INT32_MIN + 1900) return 0;  // dates come from plug-ins too
    struct tm tm;
    std::memset(&tm, 0, sizeof tm);
    tm.tm_sec = date->seconds;
    tm.tm_min = date->minutes;
    tm.tm_hour = date->hours;
    tm.tm_mday = date->day;
    tm.tm_mon = date->month;
    tm.tm_year = date->year - 1900;
    // Left at 0, a summer date would be read as standard time.
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1)) return 0;
    times[index] = t;
    return 1;
}

}  // namespace qv
