// Information about the runtime, the program, the machine and the user's language, and the one locale
// catalog a script may open.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/applet.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "kernel/runtime.h"
#include "kernel/vm/api.h"
#include "system/os/catalog.h"
#include "system/os/language.h"
#include "system/os/paths.h"
#include "system/os/systemservices.h"
#include "system/system/commands.h"
#include "system/system/library.h"
#include "system/system/pluginhost.h"

namespace qv {

namespace {

// Answers script queries about folders, the command line, the applet, the machine and the
// language, mostly as tables built on the VM stack. Folder queries go through GetSystemDirectory,
// which draws on environment variables, the desktop's user-dirs file and the account database. The
// one state kept here is this catalog pointer: SysOpenCatalog replaces it, SysGetCatalogString
// reads through it and CloseUserCatalog clears it. Null means that no catalog is open, and lookups
// then give the script's default text.
cataloginfo *OpenUserCatalog = nullptr;

// The folder under HOME, or the XDG variable when it holds an absolute path.
int HomeFolder(const char *variable, const char *fallback, char *buffer, size_t size) {
    const char *xdg = variable ? std::getenv(variable) : nullptr;
    // A relative value in the variable is ignored and the folder under HOME is used instead.
    if (xdg && xdg[0] == '/') return CopyString(buffer, size, xdg);
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') return 0;
    // With HOME "/home/u" and fallback ".config" this gives "/home/u/.config"; an empty fallback
    // adds no slash and gives HOME itself. snprintf returns the length it needed, so a path that
    // does not fit counts as a failure rather than being used cut short.
    int n = std::snprintf(buffer, size, "%s%s%s", home, fallback[0] ? "/" : "", fallback);
    return n > 0 && static_cast<size_t>(n) < size;
}

// The desktop's user folder named `key` (XDG_DOCUMENTS_DIR, ...) as its user-dirs file defines it, read as
// GLib reads it: a line KEY="$HOME/sub" or KEY="/absolute" in $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs); "$HOME" alone is the home folder; an unquoted or relative value, a comment
// or a missing file defines nothing. 1 with the path in buffer, else 0.
int UserDirsFolder(const char *key, char *buffer, size_t size) {
    char config[4096];
    if (!HomeFolder("XDG_CONFIG_HOME", ".config", config, sizeof config)) return 0;
    std::string file = std::string(config) + "/user-dirs.dirs";
    // The "e" in the mode sets close-on-exec, so a program started meanwhile does not inherit the
    // file.
    FILE *in = std::fopen(file.c_str(), "re");
    if (!in) return 0;
    std::string found;
    bool defined = false, relative = false;
    char line[4096];
    size_t keylength = std::strlen(key);
    auto blanks = [](const char *p) { return p + std::strspn(p, " \t"); };
    while (std::fgets(line, sizeof line, in)) {
        const char *p = blanks(line);
        // The prefix match alone would also accept a longer key, but the next character after
        // blanks must be '=', which rules that out. Comment lines fail here because they begin
        // with '#'.
        if (std::strncmp(p, key, keylength) != 0) continue;
        p = blanks(p + keylength);
        if (*p++ != '=') continue;
        p = blanks(p);
        if (*p++ != '"') continue;
        bool home = std::strncmp(p, "$HOME", 5) == 0;
        if (home) {
            // Skips the slashes after $HOME, so the rest is relative to the home folder and can be
            // joined with exactly one slash. For "$HOME/Papers/" the rest is "Papers/", which the
            // trimming below turns into "Papers"; for "$HOME" it is empty.
            p += 5 + std::strspn(p + 5, "/");
        } else if (*p != '/') {
            continue;
        }
        // The last quote on the line ends the value. Without one the line is skipped, and an
        // earlier definition stays in force.
        const char *quote = std::strrchr(p, '"');
        if (!quote) continue;
        std::string value(p, quote);
        // Stops at one character so that "/" alone remains the root folder.
        while (value.size() > 1 && value.back() == '/')
            value.pop_back();
        // A later line replaces an earlier one, as the file is read by a shell too.
        found = value;
        // Kept together with found, since a later line may switch between a home-relative and an
        // absolute value.
        relative = home;
        defined = true;
    }
    std::fclose(in);
    if (!defined) return 0;
    if (!relative) return CopyString(buffer, size, found.c_str());
    // config is reused: the path of the settings folder is no longer needed, and it now receives
    // the home folder.
    if (!HomeFolder(nullptr, "", config, sizeof config)) return 0;
    int n = std::snprintf(buffer, size, "%s%s%s", config, found.empty() ? "" : "/", found.c_str());
    return n > 0 && static_cast<size_t>(n) < size;
}

const char *TextOrEmpty(const char *text) {
    return text ? text : "";
}

// Sets a text field, converted to ISO-8859-1 unless the runtime runs in UTF-8; 0 or ERR_MEM.
int SetConvertedField(vmstateinfo *vm, const char *key, const char *utf8) {
    if (UTF8Mode) {
        SetTableFieldString(vm, key, utf8);
        return 0;
    }
    // The converted block belongs to this function and is freed once the field is set. A failed
    // conversion leaves the field unset and reports ERR_MEM.
    char *latin1 = ConvertToLatin1(utf8);
    if (!latin1) return ERR_MEM;
    SetTableFieldString(vm, key, latin1);
    FreeMemory(latin1);
    return 0;
}

// The order must match the texts array in SysGetApplicationInfo, which pairs the two by index.
const char *const ApplicationFields[] = {"title",  "version",     "copyright",
                                         "author", "description", "identifier"};

// Leaves the new table on top of the stack as the caller's single result.
void PushCodeTable(vmstateinfo *vm, const char *key1, const char *text1, const char *key2,
                   const char *text2) {
    PushNewTable(vm);
    SetTableFieldString(vm, key1, text1);
    SetTableFieldString(vm, key2, text2);
}

}  // namespace

// Returns nonzero with the text in buffer, or 0 when the kind has no folder here or its source
// gives none. The buffer is emptied first, so kinds without a case leave an empty string. Kind 7
// yields a user name rather than a path. The numbers are shared with the table in SysGetSystemInfo
// and must change together with it.
int GetSystemDirectory(int kind, char *buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    switch (kind) {
        case 0:
            return GetExecutablePath(buffer, size, 1);
        case 2:
            // The machine's own programs, beside kind 4's /usr/local/share: not a per-user folder.
            return CopyString(buffer, size, "/usr/local/bin");
        case 3:
            return HomeFolder("XDG_DATA_HOME", ".local/share", buffer, size);
        case 4:
            return CopyString(buffer, size, "/usr/local/share");
        case 5:
            // The documents folder the desktop names (a localised one, a moved one), else ~/Documents.
            if (UserDirsFolder("XDG_DOCUMENTS_DIR", buffer, size)) return 1;
            return HomeFolder("XDG_DOCUMENTS_DIR", "Documents", buffer, size);
        case 6:
            return HomeFolder(nullptr, "", buffer, size);
        case 7: {
            const char *user = std::getenv("USER");
            if (user && user[0]) return CopyString(buffer, size, user);
            // Without $USER (a service, a bare environment): the account of the real user id.
            char records[4096];
            passwd entry, *found = nullptr;
            // getpwuid_r also returns 0 when no account matches, leaving found null, so both are
            // tested. The name points into records and must be copied before this block ends.
            if (getpwuid_r(getuid(), &entry, records, sizeof records, &found) == 0 && found && found->pw_name[0])
                return CopyString(buffer, size, found->pw_name);
            // getlogin_r reports success as 0; the comparison turns that into this function's 1.
            return getlogin_r(buffer, size) == 0;
        }
        case 11:
            return GetBundlePath(buffer, size, 0);
        case 12:
            return HomeFolder("XDG_CONFIG_HOME", ".config", buffer, size);
        case 13: {
            const char *tmp = std::getenv("TMPDIR");
            // TMPDIR counts only as an absolute path, so the result does not depend on the current
            // folder.
            return CopyString(buffer, size, tmp && tmp[0] == '/' ? tmp : "/tmp");
        }
        default:
            return 0;
    }
}

void CloseUserCatalog() {
    if (OpenUserCatalog) CloseMessageCatalog(OpenUserCatalog);
    // Clearing the pointer makes a second call harmless and keeps SysGetCatalogString from using a
    // closed catalog.
    OpenUserCatalog = nullptr;
}

int SysGetVersion(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    PushNewTable(vm);
    SetTableFieldString(vm, "application", "QuarvellePlayer");
    SetTableFieldString(vm, "version", "8.0");
    SetTableFieldString(vm, "version_date", "08.02.19");
    SetTableFieldString(vm, "kernel", "8.0");
    SetTableFieldString(vm, "kernel_date", "08.02.19");
    SetTableFieldInt(vm, "beta", 0);
    SetTableFieldString(vm, "platform", "Linux");
    SetTableFieldInt(vm, "bigendian", 0);
#if defined(__aarch64__)
    SetTableFieldString(vm, "cpu", "arm64");
#else
    SetTableFieldString(vm, "cpu", "x64");
#endif
    PushString(vm, "plugins");
    // The key "plugins" is already on the stack, so exactly one value must follow it: an empty
    // table when no lister is installed, else what listplugins pushes. With both in place the
    // result table sits at -3, where SetTableValue expects it.
    if (!PluginHostOps.listplugins) {
        PushNewTable(vm);
    } else if (int error = PluginHostOps.listplugins(vm)) {
        return error;
    }
    SetTableValue(vm, -3);
    return 1;
}

int SysGetCommandLine(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    clargsinfo *clargs = GetCLArgs(vm);
    PushNewTable(vm);
    int n = 0;
    // Entries are numbered from 0, and n ends as their count: two arguments fill indices 0 and 1
    // and give n = 2. Without a command line record the table is empty and n is 0.
    for (userarginfo *arg = clargs ? clargs->userargs : nullptr; arg; arg = arg->next, n++) {
        PushNewTable(vm);
        // Name and value may be null, for instance an argument without a value, and become empty
        // texts so that both fields exist in each entry.
        int code = SetConvertedField(vm, "arg", TextOrEmpty(arg->name));
        if (code == 0) code = SetConvertedField(vm, "param", TextOrEmpty(arg->value));
        if (code != 0) return code;
        // The entry is on top of the stack and the outer table just below it, hence -2.
        SetTableIndexRaw(vm, -2, n);
    }
    PushNumber(vm, n);
    PushNumber(vm, PlayerRun.startedfromconsole);
    return 3;
}

int SysGetProgramInfo(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    clargsinfo *clargs = GetCLArgs(vm);
    const char *exepath = clargs ? clargs->exepath : "";
    // A linked applet returns two values, 2 and the executable's path. Otherwise there are three:
    // 1 or 0 for whether an applet runs, the applet's path and the executable's path. Scripts must
    // look at the first value before reading the second.
    if (AppletRun.linked) {
        PushNumber(vm, 2);
        PushString(vm, exepath);
        return 2;
    }
    PushNumber(vm, clargs && clargs->isapplet ? 1 : 0);
    PushString(vm, clargs ? clargs->appletpath : "");
    PushString(vm, exepath);
    return 3;
}

int SysGetFileArgument(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    clargsinfo *clargs = GetCLArgs(vm);
    PushString(vm, clargs ? clargs->fileargument : "");
    return 1;
}

int SysGetApplicationInfo(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    const appletinfo *a = CurrentApplet;
    // Without a current applet all six texts are empty, so the table has the same keys either way.
    const char *texts[] = {a ? a->title : "",  a ? a->version : "",     a ? a->copyright : "",
                           a ? a->author : "", a ? a->description : "", a ? a->identifier : ""};
    PushNewTable(vm);
    for (int i = 0; i < 6; i++)
        SetTableFieldString(vm, ApplicationFields[i], texts[i]);
    return 1;
}

int SysGetSystemInfo(vmstateinfo *vm) {
    CheckArgs(vm, 0, 1, 0, 0);
    static const struct {
        const char *key;
        int kind;
    } fields[] = {{"windows", 1},     {"programfiles", 2},    {"appdata", 3},          {"commonappdata", 4},
                  {"mydocuments", 5}, {"userhome", 6},        {"username", 7},         {"preferences", 12},
                  {"sdcard", 8},      {"externalstorage", 9}, {"internalstorage", 10}, {"appbundle", 11},
                  {"tempfiles", 13}};
    PushNewTable(vm);
    char path[4096];
    for (const auto &f : fields) {
        // A folder that cannot be found leaves its key out of the table, so a script sees nil
        // rather than an empty path. That holds for kinds 1, 8, 9 and 10, which GetSystemDirectory
        // does not handle.
        if (!GetSystemDirectory(f.kind, path, sizeof path)) {
            // The preferences and bundle folders are always given.
            if (f.kind == 12)
                CopyString(path, sizeof path, "/tmp");
            else if (f.kind == 11)
                CopyString(path, sizeof path, ".");
            else
                continue;
        }
        SetTableFieldString(vm, f.key, path);
    }
    return 1;
}

int SysGetMemoryInfo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    int kind = CheckIntegerArg(vm, 1);
    if (kind != 0 && kind != 1) return ERR_WRONGUSAGE;
    // The real size, in 64 bits: no wrap above 4 GB.
    PushNumber(vm, static_cast<double>(GetPhysicalMemory()));
    return 1;
}

int SysIsUnicode(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, UTF8Mode);
    return 1;
}

int SysGetSystemLanguage(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, GetSystemLanguageID());
    return 1;
}

int SysGetSystemCountry(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    PushNumber(vm, GetSystemCountryID());
    return 1;
}

int SysGetLanguageInfo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *code, *name;
    int known = GetLanguageInfoByID(CheckIntegerArg(vm, 1), &code, &name);
    // code and name are uninitialised until the lookup succeeds, so known must be tested before
    // either is used. An unknown ID gives placeholder texts, not an error.
    PushCodeTable(vm, "code", known ? code : "??", "name", known ? name : "unknown");
    return 1;
}

int SysGetCountryInfo(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    const char *alpha2, *alpha3;
    int known = GetCountryInfoByID(CheckIntegerArg(vm, 1), &alpha2, &alpha3);
    // The placeholders keep the lengths of real codes, two and three characters.
    PushCodeTable(vm, "alpha2", known ? alpha2 : "??", "alpha3", known ? alpha3 : "???");
    return 1;
}

int SysOpenCatalog(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    const char *name = CheckStringArg(vm, 1, nullptr);
    GetOptionalIntegerArg(vm, 2, 0);
    // The old catalog is closed before the new one opens, so it is gone even if opening fails. The
    // command reports no failure; if the result is null, later lookups return their default texts.
    CloseUserCatalog();
    OpenUserCatalog = OpenMessageCatalog(name);
    return 0;
}

int SysCloseCatalog(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    CloseUserCatalog();
    return 0;
}

int SysGetCatalogString(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int n = CheckIntegerArg(vm, 1);
    const char *def = CheckStringArg(vm, 2, nullptr);
    // The default serves twice: here when no catalog is open, and below when the lookup gives
    // null.
    const char *text = OpenUserCatalog ? GetCatalogText(OpenUserCatalog, n, def) : def;
    PushString(vm, text ? text : def);
    return 1;
}

}  // namespace qv
