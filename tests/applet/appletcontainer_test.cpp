// Packed applets: the container is unpacked into a temporary file that becomes the applet; the icons stay
// in the container file behind its zlib stream.
#include <gtest/gtest.h>

#include <string>

#include "tests/applet/appletfixture.h"

namespace qv::test {
namespace {

const char *const PACKED = R"(
title "Packed"
objects
    brush 1 name "b.png" data "BRUSH-DATA"
    end
end
linkedfiles
    "level.dat" inline "level.bin"
end
appicon 48 48 0 data "ICON-48"
)";

TEST_F(AppletTest, APackedAppletIsReadFromItsUnpackedCopy) {
    Put("level.bin", SampleBytes(50000));
    appletimage image = Build(PACKED);
    std::string container = Put("packed.qvz", PackedApplet(image));
    ASSERT_EQ(Load(container), 0);
    EXPECT_STREQ(applet.title, "Packed");
    EXPECT_EQ(clargs.isapplet, 1);
    // The applet is now the unpacked copy, at offset 0 in it.
    std::string copy = clargs.appletpath;
    EXPECT_NE(copy, container);
    EXPECT_EQ(ReadFile(copy), image.applet);
    EXPECT_EQ(AppletRun.containeroffset, 0);
    EXPECT_EQ(AppletRun.containerpath, container);
    // Linked files and object data come from the copy, icons from the container.
    EXPECT_EQ(ReadThroughStreams(ResolveLinkedFile("level.dat", 0, nullptr)), SampleBytes(50000));
    declaredobjectinfo *brush = Find(DECL_BRUSH, 1);
    EXPECT_STREQ(brush->hostpath, copy.c_str());
    EXPECT_EQ(ReadFile(copy).substr(static_cast<size_t>(brush->dataoffset), 10), "BRUSH-DATA");
    ASSERT_NE(ApplicationIconTable[3].file, nullptr);
    EXPECT_NE(std::string(ApplicationIconTable[3].file).find(container), std::string::npos);
    EXPECT_EQ(ReadThroughStreams(ApplicationIconTable[3].file), "ICON-48");
    // The copy is a temporary file of the run.
    EXPECT_TRUE(FileExists(copy));
    DeleteTempFiles();
    EXPECT_FALSE(FileExists(copy));
}

// The oracle: a container packed by Python's zlib, not by our writer.
TEST_F(AppletTest, AnAppletPackedByPythonsZlibLoads) {
    Put("level.bin", "LEVEL");
    appletimage image = Build(PACKED);
    Put("plain.bin", image.applet);
    std::string container = dir / "python.qvz";
    int status = -1;
    RunCommand(
        "/usr/bin/python3 -c 'import sys, zlib\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "open(sys.argv[2], \"wb\").write(b\"QVZ\\0\" + bytes(4) + zlib.compress(data, 9))' " +
            (dir / "plain.bin") + " " + container,
        &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Load(container), 0);
    EXPECT_STREQ(applet.title, "Packed");
    EXPECT_EQ(ReadThroughStreams(ResolveLinkedFile("level.dat", 0, nullptr)), "LEVEL");
    ASSERT_EQ(applet.bytecodesize, static_cast<int>(chunk.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(applet.bytecode), chunk.size()), chunk);
    EXPECT_EQ(ApplicationIconTable[3].file, nullptr);  // Python wrote no icon block behind the stream
}

TEST_F(AppletTest, ADamagedContainerFails) {
    Put("level.bin", "LEVEL");
    std::string packed = PackedApplet(Build(PACKED));
    std::string cut = packed.substr(0, packed.size() / 2);
    EXPECT_EQ(Load(Put("cut.qvz", cut)), ERR_ZLIBDATA);
    Reset();
    std::string bad = packed;
    bad[12] ^= 0x55;
    EXPECT_NE(Load(Put("bad.qvz", bad)), 0);
    Reset();
    // A container that holds no applet.
    EXPECT_EQ(Load(Put("empty.qvz", PackContainer("QVZ", "not an applet"))), ERR_NOAPPLET);
}

}  // namespace
}  // namespace qv::test
