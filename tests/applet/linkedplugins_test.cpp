// Linked executables: a copy of the player with the link marker patched, an optional linked plug-ins block
// and the applet container behind it. The plug-ins are extracted into a private folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

// Stand-in for the player's bytes: some code around an unlinked marker.
std::string FakePlayer() {
    // The length of 40 is given because the text holds zero bytes, at which the plain constructor
    // would stop. The name takes 30 bytes and two zeros fill it up to 32, so the bytes that the
    // linker patches start at position 32, where MarkerOffset reads them.
    std::string marker("Pellmoor Gridway Entertainment\0\0\xDE\xAD\xC0\xDE\xC0\xDE\xCA\xFE", 40);
    // The literal is cut after \x7f because E is a hex digit too and would otherwise be read as
    // part of the escape.
    return std::string(
               "\x7f"
               "ELF fake player ") +
           SampleBytes(3000) + marker + SampleBytes(500, 7);
}

// The container offset that the linker patched into the executable's marker.
int64_t MarkerOffset(const std::string &exe) {
    size_t at = exe.find("Pellmoor Gridway Entertainment");
    // EXPECT and not ASSERT: a failed ASSERT returns without a value, which a function with a
    // result cannot do.
    EXPECT_NE(at, std::string::npos);
    int64_t offset = 0;
    // Four bytes, the most significant first: 00 00 0D E5 gives 3557. The cast to unsigned char
    // matters where char is signed, since E5 would then be widened to a negative number and set
    // all the higher bits.
    for (int i = 0; i < 4; i++)
        offset = (offset << 8) | static_cast<unsigned char>(exe[at + 32 + static_cast<size_t>(i)]);
    return offset;
}

// The permission bits with setuid, setgid and sticky included, so a comparison with 0700 also
// demands that those three are clear. A path that cannot be examined gives -1, which equals no
// mode.
int Mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Takes over the part of the start routine: a test has to call Link before ReadLinkedPlugins,
// because Link sets the offset at which the reading begins. Bytes appended to the executable after
// linking leave that offset as it is, so tests can put blocks of their own behind the player.
class LinkedTest : public AppletTest {
  protected:
    // Writes the executable and starts a linked run on it, as the start routine does from the marker.
    std::string Link(const std::string &exe) {
        std::string path = Put("player", exe);
        AppletRun.linked = 1;
        AppletRun.containeroffset = MarkerOffset(exe);
        return path;
    }
};

// Goes the whole way for the four combinations of packed and plain: link, extract, load the
// applet, remove the folder.
TEST_F(LinkedTest, PluginsAreExtractedIntoAPrivateFolderAndTheAppletFollows) {
    std::vector<linkedplugin> plugins = {{"alpha", SampleBytes(40000, 3)}, {"beta", "BETA"}};
    for (bool pack : {false, true}) {
        for (bool packedapplet : {false, true}) {
            SCOPED_TRACE(std::string(pack ? "packed" : "plain") + " plug-ins, " +
                         (packedapplet ? "packed" : "plain") + " applet");
            // The rounds share one fixture and each loads an applet into it, so each starts with a
            // reset.
            Reset();
            appletimage image = Build("title \"Linked\"\nappicon 16 16 0 data \"ICON\"\n");
            std::string container = packedapplet ? PackedApplet(image) : PlainApplet(image);
            std::string exe, message;
            ASSERT_TRUE(LinkExecutable(FakePlayer(), container, plugins, pack, exe, message)) << message;
            std::string path = Link(exe);
            // With plug-ins the marker points at the end of the player, where the block begins,
            // and not yet at the container.
            EXPECT_EQ(AppletRun.containeroffset, static_cast<int64_t>(FakePlayer().size()));

            ASSERT_EQ(ReadLinkedPlugins(path.c_str()), 0);
            // A copy, because RemoveLinkedPlugins empties plugindir and the folder's name is still
            // needed afterwards to see that it is gone.
            std::string folder = AppletRun.plugindir;
            ASSERT_FALSE(folder.empty());
            EXPECT_EQ(Mode(folder), 0700);
            EXPECT_EQ(ReadFile(folder + "/alpha.qvp"), plugins[0].data);
            EXPECT_EQ(ReadFile(folder + "/beta.qvp"), "BETA");
            EXPECT_EQ(Mode(folder + "/alpha.qvp"), 0755);
            // The container follows the block.
            EXPECT_EQ(AppletRun.containeroffset, static_cast<int64_t>(exe.size() - container.size()));

            // The same file is now loaded as an applet. This depends on ReadLinkedPlugins having
            // run before, which moved containeroffset from the block to the container.
            std::strcpy(clargs.appletpath, path.c_str());
            ASSERT_EQ(LoadApplet(vm, &clargs, &applet), 0);
            EXPECT_STREQ(applet.title, "Linked");
            ASSERT_NE(ApplicationIconTable[0].file, nullptr);
            EXPECT_EQ(ReadThroughStreams(ApplicationIconTable[0].file), "ICON");

            RemoveLinkedPlugins();
            EXPECT_FALSE(FileExists(folder));
            EXPECT_TRUE(AppletRun.plugindir[0] == 0);
        }
    }
}

TEST_F(LinkedTest, WithoutABlockTheAppletStandsAtTheMarkerOffset) {
    std::string exe, message;
    ASSERT_TRUE(
        LinkExecutable(FakePlayer(), PlainApplet(Build("title \"Alone\"\n")), {}, false, exe, message));
    std::string path = Link(exe);
    // Kept for the comparison below: without a block the reading must leave the offset alone, as
    // it already points at the container.
    int64_t offset = AppletRun.containeroffset;
    ASSERT_EQ(ReadLinkedPlugins(path.c_str()), 0);
    EXPECT_EQ(AppletRun.containeroffset, offset);
    EXPECT_EQ(AppletRun.plugindir[0], 0);  // no folder made
    std::strcpy(clargs.appletpath, path.c_str());
    ASSERT_EQ(LoadApplet(vm, &clargs, &applet), 0);
    EXPECT_STREQ(applet.title, "Alone");
}

// A block written by hand: "QVP!", the flags, the entries and the end byte.
std::string Block(const std::vector<std::pair<std::string, std::string>> &entries, bool end = true) {
    // Eight bytes, four letters and four zero flag bytes, which stand for a block that is not
    // packed. The count keeps the zeros in the string.
    std::string block("QVP!\0\0\0\0", 8);
    for (const auto &[name, data] : entries) {
        block += name;
        // A character and not the text "\0", which would append nothing.
        block += '\0';
        // The size takes four bytes, the most significant first: "GOOD" is stored as 00 00 00 04.
        for (int shift = 24; shift >= 0; shift -= 8)
            block += static_cast<char>((data.size() >> shift) & 0xFF);
        block += data;
    }
    // An entry starts with its name, so a zero byte in that place ends the list. Leaving it out
    // gives the damaged case "no end byte".
    if (end) block += '\0';
    return block;
}

TEST_F(LinkedTest, NamesThatCouldLeaveTheFolderAreRefused) {
    for (const char *name : {"../x", "..", "a/b", "a\\b", "x..y"}) {
        SCOPED_TRACE(name);
        Reset();
        std::string exe, message;
        ASSERT_TRUE(LinkExecutable(FakePlayer(), "", {}, false, exe, message));
        // The container is empty, so the patched offset is the end of the executable, just where
        // the appended block lands. The good entry comes first to show that what precedes a
        // refused name has already been extracted.
        std::string path = Link(exe + Block({{"good", "GOOD"}, {name, "EVIL"}}));
        EXPECT_EQ(ReadLinkedPlugins(path.c_str()), ERR_LINKPLUGIN);
        std::string folder = AppletRun.plugindir;
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(ReadFile(folder + "/good.qvp"), "GOOD");
        // With the suffix added, "../x" would end up as x.qvp beside the folder, so that is where
        // an escaped file would be.
        std::string parent = folder.substr(0, folder.rfind('/'));
        EXPECT_FALSE(FileExists(parent + "/x.qvp"));
        EXPECT_FALSE(FileExists(folder + "/..qvp"));
        // The writer refuses such names too.
        EXPECT_FALSE(LinkExecutable(FakePlayer(), "", {{name, "EVIL"}}, false, exe, message));
    }
}

TEST_F(LinkedTest, DamagedBlocksFail) {
    struct blockcase {
        const char *what;
        std::string block;
        int error;
    };
    // The strings carry explicit lengths because of their zero bytes. The size 10 00 00 00 claims
    // 268435456 bytes where none follow. The names of 200 and 256 characters lie on either side of
    // the length limit without fixing where exactly it is.
    const blockcase cases[] = {
        {"name without its end", std::string("QVP!\0\0\0\0abc", 11), ERR_READ},
        {"no end byte", Block({{"a", "A"}}, false), ERR_READ},
        {"size beyond the file", std::string("QVP!\0\0\0\0a\0\x10\0\0\0", 14), ERR_READ},
        {"flags cut", std::string("QVP!\0\0", 6), ERR_READ},
        {"name too long", Block({{std::string(256, 'n'), "A"}}), ERR_LINKPLUGIN},
        {"long name", Block({{std::string(200, 'n'), "A"}}), 0},
    };
    for (const blockcase &c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        std::string exe, message;
        ASSERT_TRUE(LinkExecutable(FakePlayer(), "", {}, false, exe, message));
        // Link runs first as part of the argument and so sets the offset before the reading
        // starts. The temporary path lives until the end of the whole expression.
        EXPECT_EQ(ReadLinkedPlugins(Link(exe + c.block).c_str()), c.error);
    }
}

TEST_F(LinkedTest, AnExtractedPluginIsNotWrittenAgain) {
    std::string exe, message;
    ASSERT_TRUE(LinkExecutable(FakePlayer(), "", {}, false, exe, message));
    // The second "twice" must be skipped together with its data, or "next" would not be found
    // behind it.
    std::string path = Link(exe + Block({{"twice", "FIRST"}, {"twice", "SECOND"}, {"next", "NEXT"}}));
    ASSERT_EQ(ReadLinkedPlugins(path.c_str()), 0);
    EXPECT_EQ(ReadFile(std::string(AppletRun.plugindir) + "/twice.qvp"), "FIRST");
    EXPECT_EQ(ReadFile(std::string(AppletRun.plugindir) + "/next.qvp"), "NEXT");
}

// The marker has to occur exactly once: none leaves nothing to patch, and with two it is open
// which one counts.
TEST_F(LinkedTest, APlayerWithoutASingleMarkerCannotBeLinked) {
    std::string exe, message;
    EXPECT_FALSE(LinkExecutable("no marker here", "", {}, false, exe, message));
    EXPECT_FALSE(LinkExecutable(FakePlayer() + FakePlayer(), "", {}, false, exe, message));
}

// The player's folder goes into the player's record for it and nowhere else: the record is 4112 bytes, the
// tag and its zero byte first, and a name that leaves no room for its own zero byte is refused.
TEST(PlayerFolderRecord, TheFolderFillsOnlyItsRecord) {
    const std::string tag("QvPlayerFolder:\0", 16);
    // The bytes in front end with the first eight of the tag, so a search that settles for a
    // partial match would write in the wrong place.
    const std::string before = "code before" + tag.substr(0, 8), after = SampleBytes(300, 5);
    const std::string player = before + tag + std::string(4096, '\0') + after;
    // The record has 4096 bytes for the folder and its zero byte. A slash and 4094 letters make
    // 4095 characters and just fit; one letter more leaves no room for the zero byte.
    struct row {
        std::string folder;
        bool recorded;
    } rows[] = {{"/opt/quarvelle/bin", true},
                {"/" + std::string(4094, 'f'), true},
                {"/" + std::string(4095, 'f'), false}};
    for (const row &r : rows) {
        std::string exe = player, message;
        EXPECT_EQ(RecordPlayerFolder(exe, r.folder, message), r.recorded) << r.folder.size();
        if (!r.recorded) continue;
        EXPECT_EQ(exe.size(), player.size());
        EXPECT_EQ(exe.substr(0, before.size() + 16), before + tag);
        // One byte more than the folder's length is compared, so the closing zero byte is checked
        // too.
        EXPECT_EQ(exe.substr(before.size() + 16, r.folder.size() + 1), r.folder + '\0');
        EXPECT_EQ(exe.substr(exe.size() - after.size()), after);
    }
    std::string plain = FakePlayer(), message;  // a player without the record is left as it is
    // True here means that nothing went wrong, not that the folder was stored.
    EXPECT_TRUE(RecordPlayerFolder(plain, "/opt", message));
    EXPECT_EQ(plain, FakePlayer());
}

}  // namespace
}  // namespace qv::test
