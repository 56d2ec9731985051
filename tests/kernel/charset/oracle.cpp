/*
 * Runs shell commands and captures their output, with temporary files to carry input to them.
 * RunPython writes the script and its data to two such files, which live until RunCommand has
 * returned and are then removed.
 */
#include "tests/kernel/charset/oracle.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::oracle {

TempFile::TempFile(const std::string &bytes) {
    const char *dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/qvcharset.XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    // mkstemp has replaced the X's in place by now. After a failure the path stays empty, which
    // tells the destructor to remove nothing.
    path_ = pattern;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

TempFile::~TempFile() {
    if (!path_.empty()) unlink(path_.c_str());
}

std::string RunCommand(const std::string &command, int *status) {
    std::string output;
    *status = -1;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int raw = pclose(pipe);
    // A command ended by a signal has no exit status, so -1 stays.
    if (raw != -1 && WIFEXITED(raw)) *status = WEXITSTATUS(raw);
    return output;
}

std::string RunPython(const std::string &script, const std::string &input, int *status) {
    TempFile program(script), data(input);
    return RunCommand("/usr/bin/python3 " + program.Path() + " " + data.Path(), status);
}

}  // namespace qv::oracle
