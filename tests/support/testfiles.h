// Files of the tests that run Debian tools as oracles: one private temporary folder per test program,
// removed when it ends, whole-file reads and writes, and shell commands.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qv {
namespace testfiles {

using bytes = std::vector<uint8_t>;

inline const std::string &TempDir() {
    static std::string dir = [] {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qvtest.XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) abort();
        std::string made(name.data());
        static struct remover {
            std::string path;
            ~remover() { (void)system(("rm -rf '" + path + "'").c_str()); }
        } r{made};
        return made;
    }();
    return dir;
}

inline std::string TempPath(const std::string &name) {
    return TempDir() + "/" + name;
}

// Runs a shell command; its exit status (-1 when it did not run).
inline int Shell(const std::string &command) {
    int status = system(command.c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// Reads in one block: a byte-by-byte stream read of a large file (the player itself) takes seconds in the
// unoptimised test build.
inline std::string ReadFileString(const std::string &path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::streamoff size = f ? std::streamoff(f.tellg()) : -1;
    if (size < 0) return {};
    std::string data(size_t(size), '\0');
    f.seekg(0);
    f.read(data.data(), std::streamsize(size));
    data.resize(size_t(f.gcount()));
    return data;
}

inline bytes ReadFile(const std::string &path) {
    std::string data = ReadFileString(path);
    return bytes(data.begin(), data.end());
}

inline void WriteFile(const std::string &path, const bytes &data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

// A folder of fixtures that every process of a test program shares: CTest runs each test in a process of
// its own, and fixtures that take seconds of tool runs to make would otherwise be made again for each. The
// folder lies in the test's working folder (the build tree), named by the recipe's key, so a changed recipe
// gets a folder of its own; the first process makes it under a lock while the others wait.
inline std::string SharedFixtureDir(const std::string &key,
                                    const std::function<bool(const std::string &)> &make) {
    const std::string dir = "fixtures-" + std::to_string(std::hash<std::string>{}(key));
    const std::string done = dir + "/.done";
    mkdir(dir.c_str(), 0700);
    int lock = open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) abort();
    if (access(done.c_str(), F_OK) != 0 && make(dir)) WriteFile(done, {});
    close(lock);
    return dir;
}

}  // namespace testfiles
}  // namespace qv
