// Runs a shell command and returns what it wrote to standard output (empty when it could not run).
#pragma once
#include <cstdio>
#include <string>

namespace qv::testshell {

inline std::string Shell(const std::string &command) {
    std::string out;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace qv::testshell
