// The preferences file: where it lives, reading it into a table, replacing it safely, and its commands.
#include "system/system/prefs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "system/dos/serialise.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"

namespace qv {

namespace {

// Size of each path buffer here, terminator included. A longer path is refused, not shortened.
constexpr size_t PREFS_PATH_SIZE = 4096;

// Makes every missing level of the folder path (which it changes and restores). 1 when it exists then.
int MakeFolderLevels(char *path) {
    // Starts behind the first character so that a leading slash does not give an empty path. For
    // "/home/u/.config" the calls are mkdir on "/home", then "/home/u", then the whole path.
    for (char *p = path + 1;; p++) {
        if (*p != '/' && *p != '\0') continue;
        char saved = *p;
        *p = '\0';
        // A level that is already there fails with EEXIST, which counts as success.
        int ok = mkdir(path, 0700) == 0 || errno == EEXIST;
        *p = saved;
        // The cut character is back in place by now, so after a failure the caller can still show
        // the whole folder in its message.
        if (!ok) return 0;
        if (saved == '\0') return 1;
    }
}

// The identifier names a file: one path component, not "." or "..".
int IsPlainFileName(const char *name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    // Both kinds of slash are refused, so the identifier cannot lead to another folder.
    return std::strpbrk(name, "/\\") == nullptr;
}

// The product's preferences folder into buffer; 0 when it does not fit.
int PreferencesFolder(char *folder, size_t size) {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // An unset HOME is treated as an empty text, which gives a path that starts at "/.config".
    const char *home = std::getenv("HOME");
    int n;
    // Only an absolute path is taken from the variable. An empty or relative one falls back to the
    // home folder.
    if (config && config[0] == '/')
        n = std::snprintf(folder, size, "%s/%s", config, PREFS_FOLDER);
    else
        n = std::snprintf(folder, size, "%s/.config/%s", home ? home : "", PREFS_FOLDER);
    // snprintf returns the length it needed. A value equal to size already means that the text was
    // cut, because the terminator needs a place too.
    return n >= 0 && static_cast<size_t>(n) < size;
}

}  // namespace

int GetPreferencesDir(char *buffer, size_t size) {
    // Both failures give the same code, but only the one below names the folder, since here the
    // buffer may hold a cut path.
    if (!PreferencesFolder(buffer, size)) return ERR_WRITEFILE;
    if (!MakeFolderLevels(buffer)) {
        SetErrorString(buffer);
        return ERR_WRITEFILE;
    }
    return 0;
}

int GetPrefsPath(char *buffer, size_t size, int create) {
    if (!CurrentApplet || !IsPlainFileName(CurrentApplet->identifier)) return ERR_WRONGUSAGE;
    char name[PREFS_PATH_SIZE];
    if (!PreparePath(CurrentApplet->identifier, name, sizeof name, 1)) return ERR_WRONGUSAGE;
    char folder[PREFS_PATH_SIZE];
    // The two helpers report in opposite ways: GetPreferencesDir gives 0 on success,
    // PreferencesFolder gives 1. Hence the different tests.
    if (create ? GetPreferencesDir(folder, sizeof folder) != 0 : !PreferencesFolder(folder, sizeof folder))
        return ERR_WRITEFILE;
    int n = std::snprintf(buffer, size, "%s/%s", folder, name);
    return n < 0 || static_cast<size_t>(n) >= size ? ERR_WRITEFILE : 0;
}

int ReadPrefsFile(vmstateinfo *vm, int merge) {
    char path[PREFS_PATH_SIZE];
    // Reading passes 0 for create, so merely looking for preferences makes no folder.
    int code = GetPrefsPath(path, sizeof path, 0);
    if (code != 0) return code;
    streaminfo *stream = OpenFileStream(path, STREAM_READ | STREAM_UTF8NAME, nullptr);
    if (!stream) {
        SetErrorString(path);
        return ERR_READFILE;
    }
    char magic[4];
    // Fewer than four bytes is a read error, while four other bytes are a wrong format. The magic
    // has no terminator, hence memcmp.
    if (ReadStreamBytes(stream, magic, 4) != 4) {
        code = ERR_READ;
    } else if (std::memcmp(magic, "PRFS", 4) != 0) {
        code = ERR_FILEFORMAT;
    } else {
        serialininfo in = {stream, nullptr, 0};
        // The item reader works on the table on top of the stack, so the table at index 1 is
        // pushed once more. Both entries are the same table.
        if (merge) PushStackValue(vm, 1);
        code = ReadTableItems(vm, &in, merge);
        // Takes that second entry off again, also after a failed read. Without merge the new table
        // has to stay on top.
        if (merge) SetStackTop(vm, -2);
    }
    CloseFileStream(stream);
    return code;
}

int WritePrefsFile(vmstateinfo *vm, int index) {
    // Writing the items pushes values, which would make an index counted from the top point
    // elsewhere.
    index = AbsoluteIndex(vm, index);
    char path[PREFS_PATH_SIZE];
    int code = GetPrefsPath(path, sizeof path, 1);
    if (code != 0) return code;
    streaminfo *stream = OpenFileStream(path, STREAM_WRITE | STREAM_REPLACE | STREAM_UTF8NAME, nullptr);
    if (!stream) {
        SetErrorString(path);
        return ERR_WRITEFILE;
    }
    // A key that the reader refuses would make the whole file, the displays' placements with it, unreadable.
    serialoutinfo out = {stream, nullptr, 0, SERIAL_MAXKEY};
    code = WriteStreamBytes(stream, "PRFS", 4) == 4 ? 0 : ERR_WRITE;
    if (code == 0) code = WriteTableItems(vm, index, &out);
    if (code != 0) {
        // Discarding, unlike closing, does not put the new file in place of the old one.
        DiscardFileStream(stream);
        return code;
    }
    // The close can still fail while the new file replaces the old, so its result decides whether
    // the save succeeded.
    return CloseFileStream(stream) == 1 ? 0 : ERR_WRITE;
}

int SysLoadPrefs(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    int code = ReadPrefsFile(vm, 1);
    // A file that cannot be opened is not an error, as on a first start. The script's table then
    // keeps the values it came with.
    return code == ERR_READFILE ? 0 : code;
}

int SysSavePrefs(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    CheckTableArg(vm, 1);
    return WritePrefsFile(vm, 1);
}

int SysDeletePrefs(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    char path[PREFS_PATH_SIZE];
    int code = GetPrefsPath(path, sizeof path, 0);
    if (code != 0) return code;
    // A file that is already gone counts as deleted.
    if (unlink(path) != 0 && errno != ENOENT) {
        SetErrorString(path);
        return ERR_DELETEFILE;
    }
    return 0;
}

}  // namespace qv
