#include "platform/modules/moduleloader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/console.h"
#include "kernel/playerrun.h"

namespace qv {

namespace {

struct moduleslot {
    const char *file;
    const char *serves;  // for the console message
    std::once_flag once;
    std::atomic<const void *> entry{nullptr};
};

moduleslot Slots[MODULE_COUNT] = {
    {"quarvelle-gtk.so", "the desktop and its picture decoder", {}},
    {"quarvelle-sdl.so", "the audio device and the joysticks", {}},
    {"quarvelle-ffmpeg.so", "video and platform sound files", {}},
    {"quarvelle-opencv.so", "polygon drawing", {}},
    {"quarvelle-tls.so", "encrypted connections", {}},
};

std::string ExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string exe(path, size_t(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<std::string> Folders() {
    if (const char *only = std::getenv("QV_MODULE_PATH")) return {only};
    std::vector<std::string> folders;
    std::string exe = ExecutableFolder();
    if (!exe.empty()) {
        folders.push_back(exe);
        folders.push_back(exe + "/../lib/quarvelle-player");
    }
#ifdef QV_MODULE_INSTALL_DIR
    folders.push_back(QV_MODULE_INSTALL_DIR);
#endif
#ifdef QV_MODULE_BUILD_DIR
    folders.push_back(QV_MODULE_BUILD_DIR);
#endif
    return folders;
}

void Report(const moduleslot &slot, const std::string &why) {
    if (!PlayerRun.debugdevice) return;
    PrintFormatted("Module %s (%s) not loaded: %s\n", slot.file, slot.serves, why.c_str());
}

void Open(moduleslot &slot) {
    std::string searched;
    for (const std::string &folder : Folders()) {
        std::string path = folder + "/" + slot.file;
        if (access(path.c_str(), F_OK) != 0) {
            searched += searched.empty() ? folder : ", " + folder;
            continue;
        }
        void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char *error = dlerror();
            Report(slot, error ? error : path);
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
    Report(slot, "no such file in " + (searched.empty() ? std::string("any folder") : searched));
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
