/*
 * Checks that the names a script uses for files linked into an applet become chunk names, which
 * give a byte range and the file that holds it, and that such a name then opens as a stream on the
 * right bytes. The test registers a table of entries, resolves a list of names against it, reads
 * one of them back and unregisters the table. Unregistering matters because the entries are locals
 * of the test.
 */
#include "system/streams/linkedfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "system/streams/stream.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

linkedfileinfo Entry(const char *name, int64_t offset, int64_t size, const char *path = "") {
    linkedfileinfo e{};
    std::strcpy(e.name, name);
    std::strcpy(e.path, path);
    e.offset = offset;
    e.size = size;
    return e;
}

TEST(LinkedFile, ScriptNamesResolveToRangesOfTheApplet) {
    test::TempDir dir;
    std::string applet = dir / "game.qva";
    std::string bytes = test::SampleBytes(2000);
    test::WriteFile(applet, bytes);
    linkedfileinfo entries[] = {
        Entry("data/level1.txt", 100, 50),   Entry("::font:Sans", 200, 30), Entry("Sans.ttf", 300, 20),
        Entry("other.bin", 0, 10, "/other"), Entry("what?.png", 400, 5),    Entry("data/level1.txt", 900, 1),
    };
    // The last entry keeps the null link that Entry's zeroed struct gave it, which ends the list.
    for (size_t i = 0; i + 1 < std::size(entries); i++)
        entries[i].next = &entries[i + 1];
    // Offsets count from the base of 500, so the entry at 100 resolves to 600.
    SetLinkedFiles(entries, 500, applet.c_str());

    struct resolvecase {
        const char *name;
        int fontmode;
        std::string resolved;  // empty: the name comes back unchanged
        int isfont;
    };
    // "data/level1.txt" is listed twice and the first entry wins: 600:50, not 1400:1. An entry
    // with a path of its own names that path instead of the applet.
    const resolvecase cases[] = {
        {"data\\level1.txt", 0, ":::chunk600:50*data/level1.txt?" + applet, 0},
        {"DATA/Level1.TXT", 0, ":::chunk600:50*data/level1.txt?" + applet, 0},
        {"Sans.font", 1, ":::chunk700:30*Sans?" + applet, 1},
        {"sans", 1, ":::chunk700:30*Sans?" + applet, 1},
        {"Sans.ttf", 1, ":::chunk800:20*Sans.ttf?" + applet, 0},
        {"Sans.TTF", 0, ":::chunk800:20*Sans.ttf?" + applet, 0},
        {"Sans", 0, "", 0},  // fonts are found only in font mode
        {"Sans.otf", 1, "", 0},
        {"other.bin", 0, ":::chunk500:10*other.bin?/other", 0},
        {"what?.png", 0, "", 0},  // its chunk name could not be parsed back
        {"missing.txt", 0, "", 0},
    };
    for (const resolvecase &c : cases) {
        SCOPED_TRACE(c.name);
        int isfont = -1;
        const char *got = ResolveLinkedFile(c.name, c.fontmode, &isfont);
        if (c.resolved.empty()) {
            // Compares pointers, not text: an unresolved name must come back as the caller's own
            // pointer.
            EXPECT_EQ(got, c.name);
            EXPECT_EQ(isfont, 0);
        } else {
            EXPECT_EQ(std::string(got), c.resolved);
            EXPECT_EQ(isfont, c.isfont);
        }
    }

    // The resolved name opens the linked copy's bytes.
    streaminfo *s = OpenFileStream(ResolveLinkedFile("data/level1.txt", 0, nullptr), STREAM_READ, nullptr);
    ASSERT_NE(s, nullptr);
    char buffer[100];
    ASSERT_EQ(ReadStreamBytes(s, buffer, sizeof buffer), 50u);
    EXPECT_EQ(std::string(buffer, 50), bytes.substr(600, 50));
    CloseFileStream(s);
    SetLinkedFiles(nullptr, 0, nullptr);
    EXPECT_STREQ(ResolveLinkedFile("data/level1.txt", 0, nullptr), "data/level1.txt");
}

}  // namespace
}  // namespace qv
