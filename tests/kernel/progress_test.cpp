/*
 * Checks console output byte by byte with file descriptor 1 pointed at a temporary file. The
 * fixture swaps the descriptor before a test and puts it back after; in between, the test prints
 * and compares what Output or Written reads back. Both return everything since the last SetUp, so
 * expected texts add up within a test. The mode flags are global, so TearDown resets them for the
 * next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kernel/charset/charset.h"
#include "kernel/console.h"
#include "kernel/runtime.h"
#include "kernel/util.h"

namespace qv {
namespace {

// Standard output goes to a temporary file for the length of each test.
class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        // Text buffered earlier must leave through the old descriptor, or it would land in the
        // capture file.
        std::fflush(stdout);
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        saved_ = dup(1);
        ASSERT_GE(saved_, 0);
        ASSERT_GE(dup2(fileno(file_), 1), 0);
    }
    void TearDown() override {
        Restore();
        std::fclose(file_);
        UTF8Mode = 1;
        QuietMode = 0;
        ForceFlush = 0;
    }
    // The flush runs while descriptor 1 is still the capture file, so held text does not spill
    // into the real output. With saved_ at -1 a second call does nothing.
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    // What reached the file so far, without flushing standard output.
    std::string Written() {
        // After dup2, descriptor 1 shares this file's offset: pread leaves it alone, where read
        // would move the place of the next write.
        std::string out;
        char buf[4096];
        off_t at = 0;
        for (ssize_t n; (n = pread(fileno(file_), buf, sizeof buf, at)) > 0; at += n)
            out.append(buf, n);
        return out;
    }
    std::string Output() {
        std::fflush(stdout);
        return Written();
    }

    FILE *file_ = nullptr;
    int saved_ = -1;
};

TEST_F(Console, Latin1ModePrintsUTF8) {
    UTF8Mode = 0;
    // Code 0xE9 becomes two bytes: 0xC0 + (0xE9 >> 6) = 0xC3, then 0x80 + (0xE9 & 0x3F) = 0xA9.
    PrintFormatted("%s|%c|%d\n", "caf\xE9", 0xE9, 42);
    EXPECT_EQ(Output(), "caf\xC3\xA9|\xC3\xA9|42\n");
}

TEST_F(Console, UTF8ModePrintsBytesAsTheyAre) {
    PrintFormatted("%s", "caf\xC3\xA9 \xE9");
    EXPECT_EQ(Output(), "caf\xC3\xA9 \xE9");
}

TEST_F(Console, ForceFlushWritesEachCallThrough) {
    PrintFormatted("held");
    EXPECT_EQ(Written(), "");  // a file is fully buffered
    ForceFlush = 1;
    PrintFormatted(" and flushed");
    EXPECT_EQ(Written(), "held and flushed");
}

TEST_F(Console, ProgressLines) {
    struct row {
        const char *text;
        const char *file;
        int ellipsis;
        const char *want;
    } rows[] = {
        {"Loading brush %s", "/tmp/dir/50%off.png", 1, "Loading brush 50%off.png..."},
        {"Opening %s", "C:dir\\x.txt", 0, "Opening x.txt"},
        {"Opening %s", "RAM:x", 1, "Opening x..."},
        {"Rate %s at 100%% %d", "a/b", 0, "Rate b at 100% %d"},  // other conversions are not filled
        {"100% plain %s", nullptr, 0, "100% plain %s"},          // printed unchanged
        {"Starting %d", nullptr, 1, "Starting %d..."},           // the text itself is the line
    };
    std::string want;
    for (const row &r : rows) {
        PrintProgress(r.text, r.file, r.ellipsis);
        want += r.want;
        if (r.ellipsis) {
            PrintDone();
            want += "done\n";
        }
    }
    PrintProgress("Loading plugin %s", "x.qvp", 1);
    PrintFailed();
    want += "Loading plugin x.qvp...failed\n";
    EXPECT_EQ(Output(), want);
}

TEST_F(Console, ProgressLineIsCutAt511Bytes) {
    std::string longtext(600, 'a');
    PrintProgress(longtext.c_str(), nullptr, 1);
    EXPECT_EQ(Output(), std::string(508, 'a') + "...");
    PrintProgress("%s", longtext.c_str(), 0);
    EXPECT_EQ(Output().size(), 511u + 511u);

    // a cut never leaves half a UTF-8 character before the ellipsis
    Restore();
    SetUp();
    // 507 + 2 bytes make 509, one more than the 508 that fit before the dots; keeping 508 would
    // split the last character, so both its bytes go.
    std::string accented = std::string(507, 'a') + "\xC3\xA9";
    PrintProgress(accented.c_str(), nullptr, 1);
    EXPECT_EQ(Output(), std::string(507, 'a') + "...");
}

TEST_F(Console, QuietSilencesProgressButNotPrintFormatted) {
    QuietMode = 1;
    PrintProgress("Loading %s", "x", 1);
    PrintProgress("plain", nullptr, 0);
    PrintDone();
    PrintFailed();
    PrintFormatted("still here");
    EXPECT_EQ(Output(), "still here");
}

}  // namespace
}  // namespace qv
