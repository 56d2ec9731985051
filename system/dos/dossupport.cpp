// The dos library's shared machinery.
#include "system/dos/dossupport.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/os/dirstream.h"
#include "system/os/fileinfo.h"
#include "system/os/osservices.h"
#include "system/streams/stream.h"

namespace qv {

// Keeps the state that the file commands share and the helpers built on it: a list of open files
// looked up by id, a transfer mode that picks buffered or unbuffered stream calls, and a list of
// temporary files deleted at shut-down. Commands find a record through FindFileHandle, move its
// bytes through the read and write helpers, and end it with FreeFileHandle. Opens go through a
// helper that collects garbage and retries when descriptors run out. FreeDosObjects empties both
// lists, files first, so that a temporary file still open is closed before its path is deleted.
filehandleinfo *FileHandleList = nullptr;
int IOMode = IO_BUFFERED;
int UseCarriageReturnFlag = 0;

namespace {

// A node and its path are two allocations, both owned by the list.
struct tempfileinfo {
    tempfileinfo *next;
    char *path;
};
tempfileinfo *TempFileList = nullptr;

// Decimal digits at text (at most 9): -1 when none is there.
int ParseField(const char *text, int *end) {
    int i = 0, value = 0;
    // Nine digits give at most 999999999, which fits a 32-bit int. The cast keeps isdigit defined
    // for bytes above 127.
    while (i < 9 && std::isdigit(static_cast<unsigned char>(text[i])))
        value = value * 10 + (text[i++] - '0');
    *end = i;
    // The digit count, not the value, tells a missing field from a zero: "00" gives 0, "ab" gives
    // -1.
    return i == 0 ? -1 : value;
}

}  // namespace

// The default string encoding, which the text library's SetDefaultEncoding sets.
int GetDefaultEncoding() {
    return GetDefaultStringEncoding();
}

uint32_t ReadDosBytes(streaminfo *stream, void *buffer, uint32_t count) {
    // IOMode is looked up on each call, so a change of mode also applies to files already open.
    return IOMode == IO_UNBUFFERED ? ReadStreamBytesUnbuffered(stream, buffer, count)
                                   : ReadStreamBytes(stream, buffer, count);
}

uint32_t WriteDosBytes(streaminfo *stream, const void *buffer, uint32_t count) {
    return IOMode == IO_UNBUFFERED ? WriteStreamBytesUnbuffered(stream, buffer, count)
                                   : WriteStreamBytes(stream, buffer, count);
}

int FindFileHandle(const qvidinfo *id, filehandleinfo **out) {
    for (filehandleinfo *f = FileHandleList; f; f = f->next) {
        // Both parts must agree: OpenFile stores {0, record} for an automatic id and {number,
        // NULL} for a numbered one, so the two kinds cannot collide.
        if (f->header.id.number == id->number && f->header.id.handle == id->handle) {
            *out = f;
            return 0;
        }
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDFILE;
}

void FreeFileHandle(vmstateinfo *vm, filehandleinfo *file) {
    // link points at the pointer that leads to the current node, so the head and an inner node are
    // unlinked by the same assignment.
    filehandleinfo **link = &FileHandleList;
    while (*link && *link != file)
        link = &(*link)->next;
    if (*link) *link = file->next;
    // The record is already off the list here, so a lookup during the close cannot return it.
    if (file->stream) CloseFileStream(file->stream);
    FreeObjectDataList(vm, file->header.data);
    FreeMemory(file);
}

int ReadEndianValue(streaminfo *stream, void *destination, int raw, int size, int native,
                    const uint8_t **cursor) {
    uint8_t bytes[8] = {};
    uint32_t n = static_cast<uint32_t>(size);
    uint32_t got;
    if (stream) {
        got = ReadDosBytes(stream, bytes, n);
    } else {
        // The caller must have size bytes left at *cursor, since no length is passed to check
        // against.
        std::memcpy(bytes, *cursor, n);
        *cursor += n;
        got = n;
    }
    if (raw) {
        // After a short read the rest of destination keeps what the caller put there.
        std::memcpy(destination, bytes, got);
        return 0;
    }
    if (got != n) return ERR_READ;
    uint8_t *d = static_cast<uint8_t *>(destination);
    // With size 4 and native 0 the bytes 00 00 01 02 are stored as 02 01 00 00, which a
    // little-endian machine reads as 258.
    for (uint32_t i = 0; i < n; i++)
        d[i] = native ? bytes[i] : bytes[n - 1 - i];
    return 0;
}

static const char *const MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// errno is cleared before the open: only the open's own shortage counts.
template <class Open>
auto OpenCollecting(vmstateinfo *vm, Open open) {
    errno = 0;
    auto opened = open();
    if (!opened && (errno == EMFILE || errno == ENFILE)) {
        RunFullCollection(vm);
        opened = open();
    }
    return opened;
}

}  // namespace

streaminfo *OpenDosStream(vmstateinfo *vm, const char *name, uint32_t flags, const char *adapters) {
    return OpenCollecting(vm, [&] { return OpenFileStream(name, flags, adapters); });
}

dirstreaminfo *OpenDosDirStream(vmstateinfo *vm, const char *path, int mode, const char *adapters) {
    return OpenCollecting(vm, [&] { return OpenDirStream(path, mode, adapters); });
}

void FormatFileDate(const int64_t *time, char *out, size_t size) {
    datetimeinfo date = {};
    DateFromTime(time, &date, 0);
    // A month outside 0..11 falls back to index 0 instead of reading past MonthNames.
    int month = date.month >= 0 && date.month < 12 ? date.month : 0;
    std::snprintf(out, size, "%.2d-%s-%d %.2d:%.2d:%.2d", date.day, MonthNames[month], date.year, date.hours,
                  date.minutes, date.seconds);
}

static void SetTypeAndSize(vmstateinfo *vm, const examineinfo *info) {
    SetTableFieldInt(vm, "type", static_cast<int32_t>(info->type));
    if (info->type == 0) SetTableFieldNumber(vm, "size", static_cast<double>(info->size));
}

void SetFileInfoFields(vmstateinfo *vm, const examineinfo *info) {
    char date[64];
    SetTypeAndSize(vm, info);
    SetTableFieldUInt(vm, "flags", info->flags);
    FormatFileDate(&info->modifytime, date, sizeof date);
    SetTableFieldString(vm, "time", date);
    FormatFileDate(&info->accesstime, date, sizeof date);
    SetTableFieldString(vm, "lastaccesstime", date);
}

void SetFileInfoFields(vmstateinfo *vm, const examineinfo *info, const char *date) {
    SetTypeAndSize(vm, info);
    SetTableFieldUInt(vm, "flags",
                      FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_DELETE_USR | FILEATTR_EXECUTE_USR);
    SetTableFieldString(vm, "time", date);
    SetTableFieldString(vm, "lastaccesstime", date);
}

int ParseDateString(const char *text, datetimeinfo *out) {
    size_t length = std::strlen(text);
    // 19 characters just reach the first digit of the seconds at offset 18. The length is tested
    // first, so the fixed offsets below can be read.
    if (length < 19 || text[2] != '-' || text[6] != '-' || text[14] != ':' || text[17] != ':') return 0;
    int end;
    int day = ParseField(text, &end);
    if (day < 1 || day > 31) return 0;
    out->day = day;
    int month = -1;
    // Months are stored from 0, as FormatFileDate indexes them: "mar" gives 2.
    for (int i = 0; i < 12 && month < 0; i++)
        if (CompareNoCaseN(text + 3, MonthNames[i], 3) == 0) month = i;
    if (month < 0) return 0;
    out->month = month;
    int year = ParseField(text + 7, &end);
    if (year < 0) return 0;
    out->year = year;
    int hours = ParseField(text + 12, &end);
    if (hours < 0 || hours > 23) return 0;
    out->hours = hours;
    int minutes = ParseField(text + 15, &end);
    if (minutes < 0 || minutes > 59) return 0;
    out->minutes = minutes;
    int seconds = ParseField(text + 18, &end);
    if (seconds < 0 || seconds > 59) return 0;
    out->seconds = seconds;
    return 1;
}

int SetCurrentDir(const char *path) {
    FreeMemory(ChangeCurrentDir(path));
    return 0;
}

void GetCurrentDirPath(char *buffer, size_t size) {
    // With size 0 there is no room even for the NUL, so buffer is not touched.
    if (size == 0) return;
    dirstreaminfo *dir = OpenDirStream("", DIRSTREAM_READ, nullptr);
    if (!dir || !GetDirStreamName(dir, buffer, size)) buffer[0] = '\0';
    CloseDirStream(dir);
}

int AddDosTempFile(const char *path) {
    auto *node = static_cast<tempfileinfo *>(AllocateMemory(sizeof(tempfileinfo), 1));
    size_t length = std::strlen(path);
    char *copy = node ? static_cast<char *>(AllocateMemory(length + 1, 0)) : nullptr;
    // copy is null when either allocation failed, so one test covers both, and nothing has been
    // linked yet.
    if (!copy) {
        FreeMemory(node);
        return ERR_MEM;
    }
    std::memcpy(copy, path, length + 1);
    node->path = copy;
    // Appended at the tail, so shut-down deletes in the order of adding.
    tempfileinfo **link = &TempFileList;
    while (*link)
        link = &(*link)->next;
    *link = node;
    return 0;
}

void FreeDosObjects(vmstateinfo *vm) {
    // FreeFileHandle unlinks the head it is given, which is what ends this loop.
    while (FileHandleList)
        FreeFileHandle(vm, FileHandleList);
    while (TempFileList) {
        tempfileinfo *node = TempFileList;
        TempFileList = node->next;
        DeletePath(node->path);
        FreeMemory(node->path);
        FreeMemory(node);
    }
}

}  // namespace qv
