// The standard output of a shell command, for tests that ask a command-line oracle.
#pragma once
#include <cstdio>
#include <string>

namespace qv {

inline std::string RunCommand(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, p))
        out += buffer;
    pclose(p);
    return out;
}

}  // namespace qv
