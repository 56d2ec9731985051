// The player executable run as a process: the bundled example, and linked executables (a copy of the
// player with an applet appended), which print no banner and read their settings file from their folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/loadasm.h"
#include "tests/system/sysfixture.h"
#include "tools/qvasm/appletwriter.h"

namespace qv {
namespace {

struct processresult {
    int status;
    std::string output;
};

std::string Quote(const std::string &text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

processresult RunProcess(const std::string &program, const std::string &args) {
    std::string command = Quote(program) + " " + args + " 2>&1 </dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

appletimage BuildFromFiles(const std::string &source, const std::string &description,
                           const std::string &base) {
    std::string chunk, message;
    EXPECT_EQ(AssembleChunk(test::ReadFile(source), chunk, &message), 0) << message;
    appletimage image;
    asmerror err;
    EXPECT_EQ(BuildApplet(test::ReadFile(description), chunk, base, image, err), 0) << err.message;
    return image;
}

const std::string Example = std::string(QV_SOURCE_DIR) + "/examples/hello/";

TEST(Player, RunsTheExampleWithBannerAndProgressLine) {
    test::TempDir dir;
    test::WriteFile(dir / "hello.qva",
                    PlainApplet(BuildFromFiles(Example + "hello.qvs", Example + "hello.desc", Example)));
    processresult r = RunProcess(QV_PLAYER, Quote(dir / "hello.qva"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind("QuarvellePlayer 8.0 [Linux] [64-bit]", 0), 0u) << r.output;
    size_t at = r.output.find("\n \n");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(at + 3),
              "Loading applet hello.qva...done\nPreparing display...done\nAnd Action!\n"
              "Hello from QuarvellePlayer!\n"
              "The numbers 1 to 10 add up to 55\n");
    processresult quiet = RunProcess(QV_PLAYER, "-quiet " + Quote(dir / "hello.qva"));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "Hello from QuarvellePlayer!\nThe numbers 1 to 10 add up to 55\n");
}

// Links the example into a copy of the player in dir; returns the executable's path.
std::string LinkExample(const test::TempDir &dir, bool packed) {
    appletimage image = BuildFromFiles(Example + "hello.qvs", Example + "hello.desc", Example);
    std::string linked, message;
    EXPECT_TRUE(LinkExecutable(test::ReadFile(QV_PLAYER), packed ? PackedApplet(image) : PlainApplet(image),
                               {}, false, linked, message))
        << message;
    std::string exe = dir / "hello";
    test::WriteFile(exe, linked);
    chmod(exe.c_str(), 0755);
    return exe;
}

TEST(Player, LinkedExecutableRunsWithoutBanner) {
    for (bool packed : {false, true}) {
        test::TempDir dir;
        std::string exe = LinkExample(dir, packed);
        processresult r = RunProcess(exe, "");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "Hello from QuarvellePlayer!\nThe numbers 1 to 10 add up to 55\n") << packed;
    }
}

TEST(Player, LinkedExecutableReadsItsSettingsFileBesideItself) {
    test::TempDir dir;
    std::string exe = LinkExample(dir, true);
    test::WriteFile(dir / "hello.ini", "WINDOW = 1\nFULLSCREEN = 1\n");
    processresult r = RunProcess(exe, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "Error: Invalid parameter for console argument!\n");
}

// The desktop's libraries and OpenCV live in modules that a headless run drawing no polygon never opens;
// GLib is opened by the first text normalised; the picture and font libraries are linked in.
TEST(Player, HeadlessRunMapsNoDesktopLibrary) {
    test::TempDir dir;
    test::WriteFile(dir / "hello.qva",
                    PlainApplet(BuildFromFiles(Example + "hello.qvs", Example + "hello.desc", Example)));
    // Chosen by name, and chosen because there is no display to open.
    for (const char *platform : {"QV_PLATFORM=headless", "-u QV_PLATFORM"}) {
        processresult r = RunProcess("/usr/bin/env", std::string("-u DISPLAY -u WAYLAND_DISPLAY ") +
                                                         platform + " LD_DEBUG=files " + Quote(QV_PLAYER) +
                                                         " -quiet " + Quote(dir / "hello.qva"));
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Hello from QuarvellePlayer!"), std::string::npos) << r.output;
        for (const char *library : {"libgtk-3", "libgdk_pixbuf", "libSDL2", "libavcodec", "libavformat",
                                    "quarvelle-gtk", "quarvelle-sdl", "quarvelle-ffmpeg", "libopencv",
                                    "quarvelle-opencv", "libssl", "libcrypto", "quarvelle-tls", "libglib-2.0",
                                    "libfreetype", "libfontconfig", "libpng16", "libjpeg", "libz.so"})
            EXPECT_EQ(r.output.find(library), std::string::npos) << platform << " " << library;
    }
}

// A linked executable away from the player's folder still finds the modules there: asking for the desktop
// with a display that does not answer opens the module, fails to connect and runs headless, naming no
// missing module.
TEST(Player, LinkedExecutableFindsTheModulesOfThePlayer) {
    test::TempDir dir;
    std::string exe = LinkExample(dir, true);
    processresult r = RunProcess("/usr/bin/env",
                                 "-u WAYLAND_DISPLAY -u QV_MODULE_PATH DISPLAY=:999999 "
                                 "QV_PLATFORM=gtk LD_DEBUG=files " +
                                     Quote(exe) + " -debugdevice console");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quarvelle-gtk.so"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not loaded"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Hello from QuarvellePlayer!"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace qv
