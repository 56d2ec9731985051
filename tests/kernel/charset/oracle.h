// Running Debian's tools as independent oracles: iconv and /usr/bin/python3.
#pragma once
#include <string>

namespace qv::oracle {

// A new file under $TMPDIR (or /tmp) holding the given bytes, removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string &bytes);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &Path() const { return path_; }

  private:
    std::string path_;
};

// Runs a shell command and returns its standard output; *status receives its exit status (-1 when it
// could not be run).
std::string RunCommand(const std::string &command, int *status);

// Runs a Python script with the path of a file holding input as its one argument; returns its output.
std::string RunPython(const std::string &script, const std::string &input, int *status);

}  // namespace qv::oracle
