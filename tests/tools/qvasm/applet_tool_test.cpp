// qvasm's applet outputs: plain and packed applets and linked executables, checked with Python's zlib and a
// reading of the linked block independent of the player's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/testfiles.h"
#include "tools/qvasm/appletwriter.h"
#include "tools/qvasm/asm.h"
#include "tools/qvasm/asmchunk.h"

namespace qv {
namespace {

// Both constants go two ways: written to files for qvasm, and handed to the library in Expected.
// The comparison rests on both sides getting the same text.
constexpr const char *PROGRAM = "LOADCONST 0 #1\nRETURN 0 1 0\n";
constexpr const char *DESCRIPTION =
    "version 8 0\ntitle \"Tool\"\nobjects\n brush 1 name \"b.png\" link \"data/pic.bin\"\n end\nend\n"
    "appicon 16 16 0 data \"ICON\"\n";

class QvasmApplet : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array.
        // The data directory is made before Write is used, since opening a stream for output
        // creates no directories.
        char tmpl[] = "/tmp/qvasm_applet.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(mkdir((dir_ + "/data").c_str(), 0700), 0);
        Write("data/pic.bin", "PIXELS");
        program_ = Write("prog.qvs", PROGRAM);
        description_ = Write("app.qvd", DESCRIPTION);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Replaces a file of the same name and returns the full path for use in a command line. The
    // stream is a temporary that closes at the end of its statement, so the file is complete
    // before a command reads it.
    std::string Write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Runs the command through the shell and returns its exit status, or -1 if the shell did not
    // exit normally. Each run overwrites both output files, so a test that prints err must do so
    // before the next run.
    int Run(const std::string &command, std::string *err = nullptr) {
        int rc = std::system((command + " >" + dir_ + "/out 2>" + dir_ + "/err").c_str());
        if (err) *err = testfiles::ReadFileString(dir_ + "/err");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    int Qvasm(const std::string &args, std::string *err = nullptr) { return Run(QVASM_PATH " " + args, err); }
    // The script stands between single quotes in the shell command, so it must contain none
    // itself. A failed Python assert exits with a nonzero status, which fails the test.
    int Python(const std::string &script, const std::string &args) {
        return Run("/usr/bin/python3 -c '" + script + "' " + args);
    }
    // What the library makes of the same inputs, the description's files read from dir_.
    appletimage Expected() {
        asmfunction main;
        asmerror err;
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_EQ(ParseAsm(PROGRAM, main, err), 0);
        appletimage image;
        EXPECT_EQ(BuildApplet(DESCRIPTION, WriteChunk(main), dir_, image, err), 0) << err.message;
        return image;
    }

    std::string dir_, program_, description_;
};

TEST_F(QvasmApplet, WritesPlainAndPackedApplets) {
    std::string err;
    ASSERT_EQ(Qvasm("-a " + description_ + " -o " + dir_ + "/app.qva " + program_, &err), 0) << err;
    appletimage image = Expected();
    EXPECT_EQ(testfiles::ReadFileString(dir_ + "/app.qva"), image.applet + image.icons);
    EXPECT_NE(image.applet.find("PIXELS"),
              std::string::npos);  // the linked data, relative to the description

    ASSERT_EQ(Qvasm("-a " + description_ + " -f qvz -o " + dir_ + "/app.qvz " + program_, &err), 0) << err;
    // Python inflates the container's stream to the applet; what follows the stream is the icon block.
    Write("applet.bin", image.applet);
    Write("icons.bin", image.icons);
    // The container is 8 bytes of header, QVZ and five zero bytes, then a zlib stream, then the
    // icons uncompressed. eof proves that the stream is complete, and unused_data is what followed
    // its end.
    ASSERT_EQ(Python("import sys, zlib\n"
                     "c = open(sys.argv[1], \"rb\").read()\n"
                     "assert c[:8] == b\"QVZ\\0\" + bytes(4), c[:8]\n"
                     "d = zlib.decompressobj()\n"
                     "applet = d.decompress(c[8:])\n"
                     "assert d.eof\n"
                     "assert applet == open(sys.argv[2], \"rb\").read()\n"
                     "assert d.unused_data == open(sys.argv[3], \"rb\").read()\n",
                     dir_ + "/app.qvz " + dir_ + "/applet.bin " + dir_ + "/icons.bin"),
              0)
        << testfiles::ReadFileString(dir_ + "/err");
}

TEST_F(QvasmApplet, LinksAnExecutableWithItsPlugins) {
    // The length is given because the marker holds zero bytes that would end a C string: 30
    // characters, 2 zeros and two 4-byte words make 40. Linking has to overwrite the first word,
    // at 32, with the offset of the appended block and leave the second, at 36, alone.
    std::string marker("Pellmoor Gridway Entertainment\0\0\xDE\xAD\xC0\xDE\xC0\xDE\xCA\xFE", 40);
    // 14 bytes before the marker, its 40 and 4 after it give 58, so the appended block must start
    // at offset 58. The script gets that size as its third argument.
    std::string player = "#!fake player\n" + marker + "tail";
    Write("player", player);
    Write("one.qvp", "PLUGIN ONE");
    Write("two.so", std::string(3000, 'x'));
    std::string err;
    for (bool pack : {false, true}) {
        SCOPED_TRACE(pack);
        ASSERT_EQ(Qvasm("-a " + description_ + " -f exe -p " + dir_ + "/player -l " + dir_ + "/one.qvp -l " +
                            dir_ + "/two.so" + (pack ? " -z" : "") + " -o " + dir_ + "/linked " + program_,
                        &err),
                  0)
            << err;
        struct stat st;
        ASSERT_EQ(stat((dir_ + "/linked").c_str(), &st), 0);
        // The player was written as a plain data file without execute permission, so qvasm has to
        // set the mode itself.
        EXPECT_EQ(st.st_mode & 0777, 0755u);
        appletimage image = Expected();
        // The script walks the appended block: QVP!, a 4-byte flag word, then for each plug-in a
        // name ended by zero, a big-endian size and that many bytes. A zero byte where a name
        // would start ends the list, and the container fills the rest of the file. With flag bit 0
        // set, the data is PLPK, four zero bytes and a zlib stream, and the size counts those
        // packed bytes. Names come without their extension: one.qvp becomes one.
        Write("container.bin", pack ? PackedApplet(image) : PlainApplet(image));
        // Read back independently: the marker's offset, the plug-ins block, then the container.
        ASSERT_EQ(Python("import sys, struct, zlib\n"
                         "exe = open(sys.argv[1], \"rb\").read()\n"
                         "m = exe.index(b\"Pellmoor Gridway Entertainment\\0\\0\")\n"
                         "assert exe.count(b\"Pellmoor Gridway Entertainment\") == 1\n"
                         "assert exe[m + 36:m + 40] == bytes.fromhex(\"C0DECAFE\")\n"
                         "at = struct.unpack(\">I\", exe[m + 32:m + 36])[0]\n"
                         "assert at == int(sys.argv[3]), at\n"
                         "assert exe[at:at + 4] == b\"QVP!\"\n"
                         "flags = struct.unpack(\">I\", exe[at + 4:at + 8])[0]\n"
                         "at += 8\n"
                         "found = []\n"
                         "while exe[at] != 0:\n"
                         "    end = exe.index(b\"\\0\", at)\n"
                         "    name = exe[at:end].decode()\n"
                         "    size = struct.unpack(\">I\", exe[end + 1:end + 5])[0]\n"
                         "    data = exe[end + 5:end + 5 + size]\n"
                         "    if flags & 1:\n"
                         "        assert data[:8] == b\"PLPK\" + bytes(4)\n"
                         "        data = zlib.decompress(data[8:])\n"
                         "    found.append((name, data))\n"
                         "    at = end + 5 + size\n"
                         "assert found == [(\"one\", b\"PLUGIN ONE\"), (\"two\", b\"x\" * 3000)], found\n"
                         "assert exe[at + 1:] == open(sys.argv[2], \"rb\").read()\n",
                         dir_ + "/linked " + dir_ + "/container.bin " + std::to_string(player.size())),
                  0)
            << testfiles::ReadFileString(dir_ + "/err");
    }
}

TEST_F(QvasmApplet, ReportsDescriptionAndUsageErrors) {
    struct errorcase {
        const char *description;
        const char *message;
    };
    const errorcase cases[] = {
        {"title \"ok\"\nfrobnicate 1\n", ":2: unknown statement 'frobnicate'"},
        {"objects\n brush 1\n end\n", ":1: 'objects' has no 'end'"},
        {"objects\n brush 1 colour 5\n end\nend\n", ":3: unknown field 'colour' of brush"},
        {"objects\n widget 1\n end\nend\n", ":2: unknown object type 'widget'"},
        {"linkedfiles\n \"a\" inline \"missing.bin\"\nend\n", ":2: cannot read file"},
        {"version 8\n", ":1: wrong number of operands for 'version'"},
        {"objects\n menu 1\n end\nend\n", ":3: a menu needs an item"},
    };
    for (const errorcase &c : cases) {
        SCOPED_TRACE(c.description);
        std::string err;
        Write("bad.qvd", c.description);
        // Status 1 means that the input was bad; status 2, below, that the options were.
        EXPECT_EQ(Qvasm("-a " + dir_ + "/bad.qvd -o " + dir_ + "/x.qva " + program_, &err), 1);
        EXPECT_NE(err.find(dir_ + "/bad.qvd" + c.message), std::string::npos) << err;
    }
    // Options that do not go together.
    EXPECT_EQ(Qvasm("-f exe -o " + dir_ + "/x " + program_), 2);                    // no player
    EXPECT_EQ(Qvasm("-f qva -p " + dir_ + "/x -o " + dir_ + "/x " + program_), 2);  // a player without exe
    EXPECT_EQ(Qvasm("-a " + description_ + " -l " + dir_ + "/x -o x " + program_),
              2);                                                // plug-ins without exe
    EXPECT_EQ(Qvasm("-a " + description_ + " " + program_), 2);  // an applet needs -o
    EXPECT_EQ(Qvasm("-f zip -o " + dir_ + "/x " + program_), 2);
    std::string err;
    // The options are right this time, but the player has no marker to hold the offset, so this is
    // status 1 with a message.
    Write("player", "no marker");
    EXPECT_EQ(Qvasm("-f exe -p " + dir_ + "/player -o " + dir_ + "/x " + program_, &err), 1);
    EXPECT_NE(err.find("marker"), std::string::npos) << err;
}

}  // namespace
}  // namespace qv
