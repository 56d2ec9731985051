// The host table of the C library: the C library's own functions, and adapters where the interface wants
// paths in the script's encoding or its own time and file status records. No slot raises an error.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kernel/charset/charset.h"
#include "kernel/os/memory.h"
#include "plugins/hosttables.h"
#include "system/os/fileinfo.h"

namespace qv {

namespace {

// A path in the script's encoding as the C library wants it: UTF-8. Frees its conversion.
class OSPath {
  public:
    // A null path is not converted, and get() gives NULL for it in either mode, so the adapters
    // fail without calling the C library.
    explicit OSPath(const char *path) : converted(UTF8Mode || !path ? nullptr : ConvertToUTF8(path)) {
        text = converted ? converted : path;
    }
    ~OSPath() { FreeMemory(converted); }
    // A copy would free the same conversion a second time.
    OSPath(const OSPath &) = delete;
    OSPath &operator=(const OSPath &) = delete;
    // NULL only when a needed conversion ran out of memory.
    const char *get() const { return UTF8Mode || converted ? text : nullptr; }

  private:
    char *converted;
    const char *text;
};

// The converted path lives only until the return, which is enough since fopen does not keep it.
FILE *OpenFileForPlugin(const char *path, const char *mode) {
    OSPath os(path);
    return os.get() ? std::fopen(os.get(), mode) : nullptr;
}

// The fields keep the C library's counting: March 2024 is month 2 and year 124. Only the pointer
// to the zone name is copied; the text stays the C library's.
void RecordFromTm(const struct tm &tm, plugintimerecord *record) {
    record->size = sizeof(plugintimerecord);
    record->seconds = tm.tm_sec;
    record->minutes = tm.tm_min;
    record->hours = tm.tm_hour;
    record->day = tm.tm_mday;
    record->month = tm.tm_mon;
    record->year = tm.tm_year;
    record->weekday = tm.tm_wday;
    record->yearday = tm.tm_yday;
    record->daylight = tm.tm_isdst;
    record->gmtoffset = tm.tm_gmtoff;
    record->zone = tm.tm_zone;
}

// The record's size field is not looked at, so the caller must pass a record with all these fields
// filled.
struct tm TmFromRecord(const plugintimerecord *record) {
    struct tm tm {};
    tm.tm_sec = record->seconds;
    tm.tm_min = record->minutes;
    tm.tm_hour = record->hours;
    tm.tm_mday = record->day;
    tm.tm_mon = record->month;
    tm.tm_year = record->year;
    tm.tm_wday = record->weekday;
    tm.tm_yday = record->yearday;
    tm.tm_isdst = record->daylight;
    tm.tm_gmtoff = long(record->gmtoffset);
    tm.tm_zone = record->zone;
    return tm;
}

// The broken-down time into the slot's own record, which the slot's next call overwrites.
plugintimerecord *BrokenDownTime(const time_t *when, struct tm *(*convert)(const time_t *, struct tm *),
                                 plugintimerecord *record) {
    struct tm tm;
    // A null time or one that cannot be converted gives NULL and leaves the slot's earlier result
    // as it was.
    if (!when || !convert(when, &tm)) return nullptr;
    RecordFromTm(tm, record);
    return record;
}

plugintimerecord *LocalTimeForPlugin(const time_t *when) {
    static plugintimerecord record;
    return BrokenDownTime(when, localtime_r, &record);
}

// Has a record apart from the local one, so a plug-in can hold a local and a UTC result side by
// side.
plugintimerecord *UTCTimeForPlugin(const time_t *when) {
    static plugintimerecord record;
    return BrokenDownTime(when, gmtime_r, &record);
}

// The text is in the C library's static buffer, which a later call of this slot or of ctime may
// overwrite.
char *AscTimeForPlugin(const plugintimerecord *record) {
    if (!record) return nullptr;
    struct tm tm = TmFromRecord(record);
    return std::asctime(&tm);
}

time_t MakeTimeForPlugin(plugintimerecord *record) {
    if (!record) return time_t(-1);
    struct tm tm = TmFromRecord(record);
    time_t result = std::mktime(&tm);
    // mktime brings fields into range and works out the weekday and day of the year, so the
    // caller's record changes too: month 0, day 32 comes back as month 1, day 1.
    RecordFromTm(tm, record);
    return result;
}

// 0 means either no record, with the buffer untouched, or a text that did not fit in size bytes
// with its closing zero.
size_t FormatTimeForPlugin(char *buffer, size_t size, const char *format, const plugintimerecord *record) {
    if (!record) return 0;
    struct tm tm = TmFromRecord(record);
    return std::strftime(buffer, size, format, &tm);
}

// The result is end minus start in seconds, so 10 and 4 give 6.0; it is returned and also stored
// when difference is not null.
double DiffTimeForPlugin(time_t end, time_t start, double *difference) {
    double d = std::difftime(end, start);
    if (difference) *difference = d;
    return d;
}

void RecordFromStat(const struct stat &st, pluginstatrecord *record) {
    examineinfo info{};
    FillExamineInfo(&st, &info);
    // A type of 1 adds one bit to the flags: flags of 5 become 0x20005.
    record->attributes = info.flags | (info.type == 1 ? 0x20000u : 0u);
    record->size = info.size;
    record->accesstime = info.accesstime;
    record->modifytime = info.modifytime;
    record->changetime = info.changetime;
}

int FileStatusForPlugin(int descriptor, pluginstatrecord *record) {
    struct stat st;
    if (!record || ::fstat(descriptor, &st) != 0) return -1;
    RecordFromStat(st, record);
    return 0;
}

// Follows symbolic links, as stat does. On any failure the record is left unwritten.
int PathStatusForPlugin(const char *path, pluginstatrecord *record) {
    OSPath os(path);
    struct stat st;
    if (!record || !os.get() || ::stat(os.get(), &st) != 0) return -1;
    RecordFromStat(st, record);
    return 0;
}

// Both conversions must succeed before anything is renamed; an existing target file is replaced,
// as POSIX rename does.
int RenameForPlugin(const char *from, const char *to) {
    OSPath a(from), b(to);
    return a.get() && b.get() ? std::rename(a.get(), b.get()) : -1;
}

int RemoveForPlugin(const char *path) {
    OSPath os(path);
    return os.get() ? std::remove(os.get()) : -1;
}

// errno is a macro for a value of the calling thread, so the table needs functions to reach it.
int GetErrno() {
    return errno;
}

int *SetErrno(int value) {
    errno = value;
    return &errno;
}

int *ErrnoAddress() {
    return &errno;
}

FILE *GetStdin() {
    return stdin;
}

FILE *GetStdout() {
    return stdout;
}

FILE *GetStderr() {
    return stderr;
}

// The copy comes from malloc and is released through the table's free slot, not FreeMemory.
char *DuplicateString(const char *text) {
    return ::strdup(text);
}

// Rounds by the current rounding mode, by default to the nearest with ties to even: 2.5 gives 2
// and 3.5 gives 4.
long RoundToLong(double value) {
    return std::lrint(value);
}

}  // namespace

// The entries are matched to the slots by position alone. Neighbours of the same type, such as
// ferror and feof or the local and UTC time functions, could be swapped without a compile error,
// so the order must follow crtbaseinfo.
const crtbaseinfo CrtBaseTable = {
    std::malloc,
    std::calloc,
    std::realloc,
    std::free,
    DuplicateString,
    OpenFileForPlugin,
    std::fclose,
    std::fseek,
    std::ftell,
    std::fread,
    std::fwrite,
    std::fgetc,
    std::fputc,
    std::ferror,
    std::feof,
    std::vfprintf,
    std::vsnprintf,
    std::vprintf,
    std::qsort,
    std::vsscanf,
    std::strtod,
    std::strtol,
    std::strtoul,
    CompareNoCase,
    CompareNoCaseN,
    ToLowerChar,
    ToUpperChar,
    LowerString,
    UpperString,
    ::gettimeofday,
    std::time,
    RoundToLong,
    LocalTimeForPlugin,
    UTCTimeForPlugin,
    AscTimeForPlugin,
    std::ctime,
    MakeTimeForPlugin,
    FormatTimeForPlugin,
    std::clock,
    DiffTimeForPlugin,
    std::clearerr,
    ::fileno,
    std::fflush,
    FileStatusForPlugin,
    PathStatusForPlugin,
    std::vfscanf,
    std::ungetc,
    RenameForPlugin,
    RemoveForPlugin,
    GetErrno,
    SetErrno,
    std::strerror,
    GetStdin,
    GetStdout,
    GetStderr,
    ErrnoAddress,
    std::fputs,
    std::fgets,
};

}  // namespace qv
