/*
 * Works out the .ini name that belongs to an applet, reads that file as UTF-8 text and hands it to
 * the option parser. LoadSettingsFile chains the three steps, and a name that does not fit or a
 * file that cannot be read ends it with 0, as if there were no settings. The text ReadTextFile
 * returns belongs to the caller, who frees it with FreeMemory.
 */
#include "player/settingsfile.h"

#include <cstdint>
#include <cstring>

#include "kernel/charset/charset.h"
#include "kernel/errors.h"
#include "kernel/options.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "system/os/paths.h"
#include "system/streams/stream.h"

namespace qv {

int ReadTextFile(const char *path, char **text, size_t *length) {
    void *data = nullptr;
    int64_t size = 0;
    if (int error = LoadFileToMemory(path, nullptr, nullptr, 0, 1, &data, &size)) {
        if (error == ERR_READFILE) SetErrorString(path);
        return error;
    }
    auto *bytes = static_cast<char *>(data);
    bytes[size] = 0;
    size_t n = static_cast<size_t>(size);
    if (n >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        // Moves the text and its terminator down over the mark: with 5 bytes read, n - 2 moves 3,
        // two characters and the 0.
        std::memmove(bytes, bytes + 3, n - 2);
        n -= 3;
    } else if (!ValidateUTF8(bytes, n, nullptr)) {
        char *utf8 = ConvertToUTF8(bytes);
        // The old buffer goes before the check, so a failed conversion does not leak it.
        FreeMemory(bytes);
        if (!utf8) return ERR_TEXTCONVERT;
        bytes = utf8;
        n = std::strlen(utf8);
    }
    *text = bytes;
    if (length) *length = n;
    return 0;
}

int GetSettingsFileName(const char *appletpath, int linked, char *buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = 0;
    const char *file = FindFilePart(appletpath);
    if (*file == '/' || *file == '\\') file++;
    // A linked applet takes only its file name from appletpath; the folder comes from
    // GetBundlePath.
    if (linked) {
        if (!GetBundlePath(buffer, size, 0) || !JoinPath(buffer, file, size)) return 0;
    } else if (!AppendString(buffer, size, appletpath)) {
        return 0;
    }
    // The extension starts at the last '.' of the file name itself, never of a folder.
    char *name = buffer + std::strlen(buffer) - std::strlen(file);
    if (char *dot = std::strrchr(name, '.')) *dot = 0;
    return AppendString(buffer, size, ".ini");
}

int LoadSettingsFile(const char *appletpath, int linked, optionslotsinfo *slots, clargsinfo *clargs) {
    char path[1024];
    // A name that does not fit cannot be a settings file of ours: cut, it would name another file.
    if (!GetSettingsFileName(appletpath, linked, path, sizeof path)) return 0;
    char *text = nullptr;
    int error = ReadTextFile(path, &text, nullptr);
    if (error == ERR_READFILE) return 0;
    if (error) return error;
    error = ParseSettingsText(text, slots, clargs);
    FreeMemory(text);
    return error;
}

}  // namespace qv
