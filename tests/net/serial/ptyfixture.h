// A pseudo-terminal pair for the serial tests: the test holds the master (the far end of the line) and
// keeps the slave open, so that the slave's settings live between the opens of the code under test.
// `stty -F <slave> -a` is the independent reader of those settings.
#pragma once
#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/system/sysfixture.h"

namespace qv::serialtest {

class PtyPair {
  public:
    PtyPair() {
        char name[256] = {};
        EXPECT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        path_ = name;
    }
    ~PtyPair() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string &Path() const { return path_; }
    int Master() const { return master_; }

    // The far end sends bytes and waits (up to 5 s) until the slave has them queued.
    void Send(const std::string &bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pollfd item = {slave_, POLLIN, 0};
        ASSERT_EQ(poll(&item, 1, 5000), 1);
    }
    // What the far end received: up to size bytes, waiting up to 5 s for the first.
    std::string Receive(size_t size) {
        pollfd item = {master_, POLLIN, 0};
        if (poll(&item, 1, 5000) != 1) return "";
        std::string bytes(size, '\0');
        ssize_t n = read(master_, bytes.data(), size);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }

    // The slave's settings as stty prints them.
    std::string Stty() const {
        int status = 0;
        std::string out = test::RunCommand("stty -F " + path_ + " -a 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    // The words of stty's settings ("115200", "cstopb", "-icanon", ...).
    std::set<std::string> SttyWords() const {
        std::string text = Stty();
        for (char &c : text)
            if (c == ';') c = ' ';
        std::set<std::string> words;
        std::istringstream in(text);
        for (std::string w; in >> w;)
            words.insert(w);
        return words;
    }

  private:
    int master_ = -1, slave_ = -1;
    std::string path_;
};

// The open descriptors of this process.
inline int CountOpenDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') count++;
        closedir(dir);
    }
    return count;  // counts the descriptor of the listing itself, the same each time
}

}  // namespace qv::serialtest
