// The dos library's attribute tables of named files and directories: GetFileAttributes and
// SetFileAttributes.
#include <cstring>
#include <string>

#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/dosfiles.h"
#include "system/dos/dossupport.h"
#include "system/os/chunkname.h"
#include "system/os/dirstream.h"
#include "system/os/fileinfo.h"
#include "system/os/osservices.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Examines name as a directory stream, else as a file stream; fullname gets the full name (empty when
// neither reports one).
int ExamineNamed(const char *name, const char *adapters, examineinfo *info, char *fullname, size_t size) {
    fullname[0] = '\0';
    dirstreaminfo *dir = OpenDirStream(name, DIRSTREAM_READ | DIRSTREAM_PLUGINS, adapters);
    if (dir) {
        int code = ExamineDirStream(dir, info);
        if (code == 0 && !GetDirStreamName(dir, fullname, size)) fullname[0] = '\0';
        CloseDirStream(dir);
        return code;
    }
    streaminfo *stream = OpenFileStream(name, STREAM_READ | STREAM_ADAPTERS, adapters);
    if (!stream) {
        SetErrorString(name);
        return ERR_READFILE;
    }
    *info = {};
    int examined = ExamineFileStream(stream, info);
    if (examined && info->name) {
        std::strncpy(fullname, info->name, size - 1);
        fullname[size - 1] = '\0';
    }
    CloseFileStream(stream);
    if (!examined) {
        SetErrorString(name);
        return ERR_EXAMINE;
    }
    return 0;
}

// A date text field of the table at index 2 into times[index]; *given set when the field is there.
int ReadDateField(vmstateinfo *vm, const char *key, int64_t *times, int index, int *given) {
    char text[64];
    int found = 0;
    // A field of the wrong type raises; a missing one leaves found clear.
    if (!GetTableFieldString(vm, 2, key, text, sizeof text, &found) || !found) return 0;
    datetimeinfo date = {};
    if (!ParseDateString(text, &date) || !TimeFromDate(&date, times, index)) return ERR_INVALIDDATE;
    *given = 1;
    return 0;
}

}  // namespace

int DosGetFileAttributes(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    // Kept as the script gave it: resolving a linked file may replace the argument.
    std::string given = CheckStringArg(vm, 1, nullptr);
    const char *adapters = GetOptionalStringArg(vm, 2, nullptr, nullptr);
    const char *name = GetFileNameArg(vm, 1, 0, nullptr);
    examineinfo info = {};
    char fullname[1024];
    int code = ExamineNamed(name, adapters, &info, fullname, sizeof fullname);
    if (code != 0) return code;
    int isvirtual = IsChunkFileName(name);
    PushNewTable(vm);
    SetFileInfoFields(vm, &info);
    SetTableFieldString(vm, "path", isvirtual ? given.c_str() : fullname);
    SetTableFieldInt(vm, "virtual", isvirtual);
    return 1;
}

// Stops at the first failure: protection bits already set stay set.
int DosSetFileAttributes(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    const char *path = CheckStringArg(vm, 1, nullptr);
    CheckTableArg(vm, 2);
    if (IsChunkFileName(path)) return ERR_WRONGUSAGE;
    dirstreaminfo *dir = OpenDirStream(path, DIRSTREAM_READ, nullptr);
    if (!dir) {
        SetErrorString(path);
        return ERR_LOCK2;
    }
    examineinfo info = {};
    int code = ExamineDirStream(dir, &info);
    CloseDirStream(dir);
    if (code != 0) return code;
    int32_t flags;
    int found = 0;
    if (GetTableFieldInt(vm, 2, "flags", &flags, &found) && found &&
        !SetFileProtection(path, static_cast<uint32_t>(flags)))
        return ERR_SETFILEATTR;
    int64_t times[2] = {info.accesstime, info.modifytime};
    int given = 0;
    code = ReadDateField(vm, "time", times, 1, &given);
    if (code == 0) code = ReadDateField(vm, "lastaccesstime", times, 0, &given);
    if (code != 0) return code;
    if (given && !SetFileDate(path, times[0], times[1])) return ERR_SETFILEDATE;
    return 0;
}

}  // namespace qv
