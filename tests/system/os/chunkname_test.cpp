/*
 * Checks that chunk names, which pack an offset, a size, a display name and a host path into one
 * string, are taken apart, refused and built as callers expect. The parsing tests run tables of
 * names through the parser, and the building test compares whole strings. Names with an S after
 * the prefix carry a reference instead of an offset and are resolved through a lookup function
 * that is state for the whole process, so the test that installs one takes it out again.
 */
#include "system/os/chunkname.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/util.h"

namespace qv {
namespace {

// One well-formed name and what the parser must deliver for it. The extension keeps its dot and is
// empty when the last path part has none.
struct parsecase {
    const char *name;
    int64_t offset;
    int64_t size;
    const char *display;
    const char *host;
    const char *extension;
};

TEST(ChunkName, ParsesRangeNames) {
    const parsecase cases[] = {
        {":::chunk1000:200*pic.png?/apps/game.qva", 1000, 200, "pic.png", "/apps/game.qva", ".png"},
        {":::chunk0:5*README?/a", 0, 5, "README", "/a", ""},
        {":::chunk7:1*archive.tar.gz?x", 7, 1, "archive.tar.gz", "x", ".gz"},
        {":::chunk7:1*data/level1.txt?x", 7, 1, "data/level1.txt", "x", ".txt"},
        {":::chunk7:1*dir.d/file?x", 7, 1, "dir.d/file", "x", ""},  // a dot in a folder is no extension
        {":::chunk7:1*a*b?c?d", 7, 1, "a*b", "c?d", ""},            // the first '?' ends the display name
        {":::chunk9223372036854775807:0*x?", INT64_MAX, 0, "x", "", ""},
    };
    for (const parsecase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both start at -1 because 0 is a valid result, as in the second row, and would not show
        // whether the parser wrote it.
        int64_t offset = -1, size = -1;
        char display[64], host[64], extension[16];
        // A non-null marker that is never dereferenced: finding nullptr afterwards proves that the
        // parser cleared it for a name with a plain offset.
        memfileinfo *file = reinterpret_cast<memfileinfo *>(1);
        ASSERT_EQ(ParseChunkFileName(c.name, &offset, &size, display, sizeof display, host, sizeof host,
                                     extension, sizeof extension, &file),
                  1);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
        EXPECT_STREQ(display, c.display);
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(extension, c.extension);
        EXPECT_EQ(file, nullptr);
        // The whole name and its display name must end in the same file part: both give level1.txt
        // for data/level1.txt.
        EXPECT_STREQ(GetDisplayFilePart(c.name), GetDisplayFilePart(c.display));
    }
}

TEST(ChunkName, RefusesMalformedNamesAndTextsThatDoNotFit) {
    const char *malformed[] = {
        ":::chunk1000:200pic.png?/a",          // no '*'
        ":::chunk1000:200*pic.png",            // no '?'
        ":::chunk:200*a?b",                    // no offset
        ":::chunk10*a?b",                      // no size
        ":::chunk1x:2*a?b",                    // garbage after the offset
        ":::chunk99999999999999999999:1*a?b",  // offset beyond 64 bits
        ":::chunk-5:1*a?b",
        ":::chunkS:1*a?unused",
        ":::chun0:1*a?b",
    };
    for (const char *name : malformed) {
        SCOPED_TRACE(name);
        // Null outputs with size 0 ask for the verdict alone, so the 0 comes from the name and not
        // from a buffer that is too short.
        EXPECT_EQ(ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0);
    }
    const char *name = ":::chunk1:2*picture.jpeg?/host/file";
    char small[8], big[64];
    EXPECT_EQ(
        ParseChunkFileName(name, nullptr, nullptr, small, sizeof small, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, small, 10, nullptr, 0, nullptr), 0);
    EXPECT_EQ(ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, small, 5, nullptr), 0);
    char host[11], ext[6];
    // These are the smallest sizes that work, each counting the terminator: 12 + 1 for
    // picture.jpeg, 10 + 1 for /host/file and 5 + 1 for .jpeg.
    EXPECT_EQ(
        ParseChunkFileName(name, nullptr, nullptr, big, 13, host, sizeof host, ext, sizeof ext, nullptr), 1);
}

TEST(ChunkName, BuildsNamesThatParseBack) {
    char name[128];
    // The offset written is the sum of the file's own offset and the base: 100 + 5000 gives 5100.
    ASSERT_EQ(MakeChunkFileName("sub/pic.png", name, sizeof name, 100, 200, 5000, "/apps/game"), 1);
    EXPECT_STREQ(name, ":::chunk5100:200*sub/pic.png?/apps/game");
    EXPECT_EQ(IsChunkFileName(name), 1);

    // An offset of -1 selects the S form, and the base argument, here -12, is then written as the
    // reference.
    ASSERT_EQ(MakeChunkFileName("text.txt", name, sizeof name, -1, 0, -12, "unused"), 1);
    EXPECT_STREQ(name, ":::chunkS-12:0*text.txt?unused");

    // A '?' in the display name would end it early when parsed: refused.
    EXPECT_EQ(MakeChunkFileName("what?.png", name, sizeof name, 0, 1, 0, "/h"), 0);
    // Every piece must fit.
    EXPECT_EQ(MakeChunkFileName("pic.png", name, 20, 0, 1, 0, "/a/long/host/path"), 0);
    // The prefix alone has eight characters, which leaves no room for the terminator.
    EXPECT_EQ(MakeChunkFileName("pic.png", name, 8, 0, 1, 0, "/h"), 0);
}

memfileinfo LiveFile;

memfileinfo *FindSeven(int reference) {
    return reference == 7 ? &LiveFile : nullptr;
}

TEST(ChunkName, VirtualNamesNameOnlyLiveFiles) {
    const char *name = ":::chunkS7:0*notes.txt?unused";
    // No lookup is installed yet, so a reference cannot be resolved and the name is refused
    // although it is well formed.
    EXPECT_EQ(ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0);
    SetVirtualFileLookup(FindSeven);
    LiveFile.length = 321;
    int64_t offset = -1, size = -1;
    // Filled beforehand, so that the empty string below proves the host was cleared and the text
    // after the '?' was not handed out.
    char host[8] = "x";
    memfileinfo *file = nullptr;
    EXPECT_EQ(ParseChunkFileName(name, &offset, &size, nullptr, 0, host, sizeof host, nullptr, 0, &file), 1);
    EXPECT_EQ(file, &LiveFile);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 321);  // the live length, not the size in the name
    EXPECT_STREQ(host, "");
    EXPECT_EQ(ParseChunkFileName(":::chunkS8:0*a?unused", nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                 0, nullptr),
              0);
    SetVirtualFileLookup(nullptr);  // the file was undefined: its name no longer parses
    EXPECT_EQ(ParseChunkFileName(name, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST(ChunkName, DisplayPartOfPlainNames) {
    EXPECT_STREQ(GetDisplayFilePart("C:dir\\file.txt"), "file.txt");
    // A colon ends a folder part just as a slash or backslash does.
    EXPECT_STREQ(GetDisplayFilePart("RAM:x"), "x");
    EXPECT_STREQ(GetDisplayFilePart(":::chunk1:2*data/level1.txt?/h"), "level1.txt");
}

}  // namespace
}  // namespace qv
