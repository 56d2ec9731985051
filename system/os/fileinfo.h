// What the runtime tells about a file: the examine record, broken-down dates and the permission bits.
#pragma once
#include <cstdint>

#include "kernel/datetime.h"

struct stat;

namespace qv {

// File attribute bits as the dos library's FILEATTR_ constants name them.
enum : uint32_t {
    FILEATTR_READ_USR = 1,
    FILEATTR_WRITE_USR = 2,
    FILEATTR_DELETE_USR = 4,
    FILEATTR_EXECUTE_USR = 8,
    FILEATTR_READ_GRP = 512,
    FILEATTR_WRITE_GRP = 1024,
    FILEATTR_EXECUTE_GRP = 2048,
    FILEATTR_READ_OTH = 4096,
    FILEATTR_WRITE_OTH = 8192,
    FILEATTR_EXECUTE_OTH = 16384,
    FILEATTR_NORMAL = 65536,
};

// Information about a file or directory; cleared before it is filled.
struct examineinfo {
    uint32_t type;  // 0 file, 1 directory
    int64_t size;
    uint32_t flags;  // FILEATTR bits
    char comment[256];
    int64_t accesstime;  // seconds since the epoch
    int64_t modifytime;
    int64_t changetime;
    uint32_t adapterword;  // two words of file adapters, copied unchanged
    uint64_t adapterlong;
    const char *name;
};

// Type, size, the three times and the permission bits of a stat record; the comment is emptied and the
// name left alone.
void FillExamineInfo(const struct stat *st, examineinfo *out);
// Converts times[index] to the local broken-down date.
void DateFromTime(const int64_t *times, datetimeinfo *out, int index);
// Stores the local date as times[index] (daylight saving left to the system); 0 when it cannot be
// converted, else 1.
int TimeFromDate(const datetimeinfo *date, int64_t *times, int index);
// The POSIX permission bits of FILEATTR bits; FILEATTR_NORMAL overrides the others and gives 0644, or 0755
// for a directory (a directory without the x bits cannot be entered). Bits without a POSIX counterpart
// are ignored.
unsigned ModeFromFileAttributes(uint32_t attributes, int isdirectory);

}  // namespace qv
