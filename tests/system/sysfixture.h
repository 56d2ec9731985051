// Files for the tests of the stream layer and the OS services: a private folder that is removed with
// everything in it, whole-file reads and writes, and running a command as an oracle.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/testfiles.h"

namespace qv::test {

class TempDir {
  public:
    TempDir() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/qvtest.XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &Path() const { return path_; }

  private:
    std::string path_;
};

inline void WriteFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string ReadFile(const std::string &path) {
    return testfiles::ReadFileString(path);
}

inline bool FileExists(const std::string &path) {
    return std::filesystem::exists(path);
}

// Bytes that compress but not to nothing: a byte pattern with a slowly changing period.
inline std::string SampleBytes(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((i % 251) ^ ((x >> 16) & 0x0F));
    }
    return s;
}

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string RunCommand(const std::string &command, int *status) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

}  // namespace qv::test
