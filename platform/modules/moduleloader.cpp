#include "platform/modules/moduleloader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/console.h"
#include "kernel/playerrun.h"
#include "qvbuildid.h"

namespace qv {

// The folder of the player a linked executable was made from, patched in by the linking tool after the tag
// (empty in the player itself). volatile and used: the compiler must neither fold the text nor drop the
// record.
extern "C" {
__attribute__((used)) volatile char QuarvellePlayerFolder[PLAYER_FOLDER_RECORD_SIZE] = "QvPlayerFolder:";
}

namespace {

struct moduleslot {
    const char *file;
    const char *name;    // what the module says it is
    const char *serves;  // for the console message
    std::once_flag once;
    std::atomic<const void *> entry{nullptr};
};

moduleslot Slots[MODULE_COUNT] = {
    {"quarvelle-gtk.so", "gtk", "the desktop and its picture decoder", {}},
    {"quarvelle-sdl.so", "sdl", "the audio device and the joysticks", {}},
    {"quarvelle-ffmpeg.so", "ffmpeg", "video and platform sound files", {}},
    {"quarvelle-opencv.so", "opencv", "polygon drawing", {}},
    {"quarvelle-tls.so", "tls", "encrypted connections", {}},
};

std::string ExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string exe(path, size_t(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string RecordedPlayerFolder() {
    std::string folder;
    for (size_t i = PLAYER_FOLDER_TAG_SIZE; i < PLAYER_FOLDER_RECORD_SIZE && QuarvellePlayerFolder[i]; i++)
        folder += QuarvellePlayerFolder[i];
    return folder;
}

std::vector<std::string> Folders() {
    // An empty value names no folder: it is taken as unset, not as "no modules anywhere".
    const char *only = std::getenv("QV_MODULE_PATH");
    if (only && *only) return {only};
    std::vector<std::string> folders;
    auto add = [&folders](const std::string &folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    std::string exe = ExecutableFolder();
    if (!exe.empty()) {
        add(exe);
        add(exe + "/../lib/quarvelle-player");
    }
    // A linked executable copied elsewhere: where the player it was made from keeps its modules.
    std::string player = RecordedPlayerFolder();
    if (!player.empty()) {
        add(player);
        add(player + "/../lib/quarvelle-player");
    }
#ifdef QV_MODULE_INSTALL_DIR
    add(QV_MODULE_INSTALL_DIR);
#endif
#ifdef QV_MODULE_BUILD_DIR
    add(QV_MODULE_BUILD_DIR);
#endif
    return folders;
}

// The loader maps every segment the program headers load: from a shorter file (an interrupted copy) the
// mapping reads past the end, and the process dies of SIGBUS inside dlopen. An empty text when the file
// holds them all or is no 64-bit ELF file (dlopen says what is wrong with that).
std::string CheckSegments(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st;
    Elf64_Ehdr header{};
    const bool elf = fstat(fd, &st) == 0 && pread(fd, &header, SELFMAG, 0) == SELFMAG &&
                     std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0;
    const bool whole = elf && pread(fd, &header, sizeof header, 0) == ssize_t(sizeof header);
    if (!elf || (whole && header.e_ident[EI_CLASS] != ELFCLASS64)) {
        close(fd);
        return {};
    }
    // Offsets from the file may be anything: a sum past 64 bits counts as endless.
    auto end = [](uint64_t offset, uint64_t length) {
        uint64_t sum;
        return __builtin_add_overflow(offset, length, &sum) ? UINT64_MAX : sum;
    };
    const uint64_t size = uint64_t(st.st_size);
    uint64_t needed = sizeof header;
    if (whole && header.e_phentsize == sizeof(Elf64_Phdr)) {
        needed = std::max(needed, end(header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr)));
        // Every header is read, even once the file is known to be short: the size said is the end of the
        // last segment, which the module needs whole.
        for (uint16_t i = 0; i < header.e_phnum; i++) {
            Elf64_Phdr ph;
            if (pread(fd, &ph, sizeof ph, off_t(header.e_phoff + i * sizeof ph)) != ssize_t(sizeof ph)) break;
            if (ph.p_type == PT_LOAD) needed = std::max(needed, end(ph.p_offset, ph.p_filesz));
        }
    }
    close(fd);
    if (needed <= size) return {};
    return "truncated: " + path + " holds " + std::to_string(size) + " of its " + std::to_string(needed) +
           " bytes";
}

// Reads what the module says it is before calling it; an empty text when it is this slot's module of this
// player's build.
std::string CheckIdentity(void *handle, const moduleslot &slot, const std::string &path) {
    auto *name = static_cast<const char *>(dlsym(handle, "QvModuleName"));
    auto *build = static_cast<const char *>(dlsym(handle, "QvModuleBuild"));
    if (name && build && std::strcmp(name, slot.name) != 0)
        return path + " is not the " + slot.name + " module (it is the " + name + " module)";
    if (!name || !build || std::strcmp(build, QV_BUILD_ID) != 0) return "built for another player: " + path;
    return {};
}

void Report(const moduleslot &slot, const std::string &why) {
    if (!PlayerRun.debugdevice) return;
    PrintFormatted("Module %s (%s) not loaded: %s\n", slot.file, slot.serves, why.c_str());
}

// "no such file in A, B; Permission denied in C": the folders where the file was not found, by reason.
void AddSearched(std::vector<std::pair<std::string, std::string>> &searched, const std::string &reason,
                 const std::string &folder) {
    for (auto &[why, folders] : searched)
        if (why == reason) {
            folders += ", " + folder;
            return;
        }
    searched.emplace_back(reason, folder);
}

void Open(moduleslot &slot) {
    std::vector<std::pair<std::string, std::string>> searched;
    for (const std::string &folder : Folders()) {
        std::string path = folder + "/" + slot.file;
        if (access(path.c_str(), F_OK) != 0) {
            const int error = errno;
            AddSearched(searched, error == ENOENT || error == ENOTDIR ? "no such file" : std::strerror(error),
                        folder);
            continue;
        }
        std::string problem = CheckSegments(path);
        if (!problem.empty()) {
            Report(slot, problem);
            return;
        }
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *error = dlerror();
            Report(slot, error ? error : path);
            return;
        }
        // A file that is not this module stays mapped but is never called: unloading the libraries it
        // started (GLib's types and threads, say) is not safe.
        problem = CheckIdentity(handle, slot, path);
        if (!problem.empty()) {
            Report(slot, problem);
            return;
        }
        auto entry = reinterpret_cast<const void *(*)()>(dlsym(handle, "QvModuleEntry"));
        const void *record = entry ? entry() : nullptr;
        if (!record) {
            Report(slot, path + " has no entry");
            dlclose(handle);
            return;
        }
        slot.entry.store(record, std::memory_order_release);
        return;
    }
    std::string why;
    for (const auto &[reason, folders] : searched)
        why += (why.empty() ? "" : "; ") + reason + " in " + folders;
    Report(slot, searched.empty() ? std::string("no such file in any folder") : why);
}

}  // namespace

const char *ModuleFileName(int32_t module) {
    return module >= 0 && module < MODULE_COUNT ? Slots[module].file : "";
}

const void *LoadModule(int32_t module) {
    if (module < 0 || module >= MODULE_COUNT) return nullptr;
    moduleslot &slot = Slots[module];
    std::call_once(slot.once, [&slot] { Open(slot); });
    return slot.entry.load(std::memory_order_acquire);
}

const void *LoadedModule(int32_t module) {
    if (module < 0 || module >= MODULE_COUNT) return nullptr;
    return Slots[module].entry.load(std::memory_order_acquire);
}

}  // namespace qv
