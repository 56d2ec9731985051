// The player executable run as a process: the bundled example, and linked executables (a copy of the
// player with an applet appended), which print no banner and read their settings file from their folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qvbuildid.h"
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

// The player's own folder, where the build puts the modules.
std::string PlayerFolder() {
    return std::filesystem::path(QV_PLAYER).parent_path().string();
}

// Runs the example with the desktop asked for and a display that does not answer: the GTK module is opened,
// then fails to connect, and the run goes on headless. env: more NAME=VALUE words for env(1).
processresult RunAskingForTheDesktop(const std::string &program, const std::string &applet,
                                     const std::string &env) {
    return RunProcess("/usr/bin/env",
                      "-u WAYLAND_DISPLAY -u QV_MODULE_PATH DISPLAY=:999999 QV_PLATFORM=gtk " + env + " " +
                          Quote(program) + " -debugdevice console " + applet);
}

std::string ExampleApplet(const test::TempDir &dir) {
    std::string applet = dir / "hello.qva";
    test::WriteFile(applet,
                    PlainApplet(BuildFromFiles(Example + "hello.qvs", Example + "hello.desc", Example)));
    return applet;
}

// The end of the module's last loaded segment, as binutils' readelf reads its program headers: the size
// an interrupted copy must say it lacks.
uint64_t LastSegmentEnd(const std::string &module) {
    FILE *pipe = popen(("readelf -lW " + Quote(module)).c_str(), "r");
    if (!pipe) return 0;
    uint64_t end = 0;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        unsigned long long offset = 0, filesize = 0;
        if (std::sscanf(line, " LOAD 0x%llx 0x%*x 0x%*x 0x%llx", &offset, &filesize) == 2)
            end = std::max<uint64_t>(end, offset + filesize);
    }
    pclose(pipe);
    return end;
}

// What a module folder may hold under the desktop module's name, and what the console says of it: another
// module, the module of another build, an interrupted copy, no ELF file at all, a library that is no module.
// None of them is called; the run goes on headless.
TEST(PlayerModules, ModulesThatAreNotThisBuildsModuleAreNotLoaded) {
    const std::string gtk = test::ReadFile(PlayerFolder() + "/quarvelle-gtk.so");
    const std::string needed = std::to_string(LastSegmentEnd(PlayerFolder() + "/quarvelle-gtk.so"));
    ASSERT_NE(needed, "0");
    // Cut inside the first segment, and one byte short of the whole: the same size is missing.
    const size_t almost = std::stoull(needed) - 1;
    std::string otherbuild = gtk;
    const std::string id(QV_BUILD_ID, sizeof QV_BUILD_ID);  // with its NUL
    size_t at = otherbuild.find(id);
    ASSERT_NE(at, std::string::npos);
    otherbuild[at + id.size() - 2] ^= 1;
    struct row {
        const char *name;
        std::string bytes;
        std::string said;  // after "not loaded: ", with {} for the file's path
    } rows[] = {
        {"another module", test::ReadFile(PlayerFolder() + "/quarvelle-ffmpeg.so"),
         "{} is not the gtk module (it is the ffmpeg module)"},
        {"another build", otherbuild, "built for another player: {}"},
        {"no module", test::ReadFile("/lib/x86_64-linux-gnu/libz.so.1"), "built for another player: {}"},
        {"40000 bytes", gtk.substr(0, 40000), "truncated: {} holds 40000 of its " + needed + " bytes"},
        {"all but a byte", gtk.substr(0, almost),
         "truncated: {} holds " + std::to_string(almost) + " of its " + needed + " bytes"},
        {"an ELF header only", gtk.substr(0, 64), "truncated: {} holds 64 of its "},
        {"no ELF file", "Just some text, long enough to be taken for a header by nobody.\n",
         "{}: invalid ELF header"},
    };
    for (const row &r : rows) {
        test::TempDir dir;
        std::filesystem::create_directory(dir / "modules");
        const std::string module = dir / "modules/quarvelle-gtk.so";
        test::WriteFile(module, r.bytes);
        processresult run = RunAskingForTheDesktop(QV_PLAYER, Quote(ExampleApplet(dir)),
                                                   "QV_MODULE_PATH=" + Quote(dir / "modules"));
        std::string said = r.said;
        said.replace(said.find("{}"), 2, module);
        said = "Module quarvelle-gtk.so (the desktop and its picture decoder) not loaded: " + said;
        EXPECT_EQ(run.status, 0) << r.name << "\n" << run.output;
        EXPECT_NE(run.output.find(said), std::string::npos) << r.name << "\n" << run.output;
        EXPECT_NE(run.output.find("Hello from QuarvellePlayer!"), std::string::npos) << r.name;
    }
}

// The texts of the search: a folder that cannot be searched is not a missing file, and an empty
// QV_MODULE_PATH is no folder at all (the usual places are searched).
TEST(PlayerModules, ModuleSearchSaysWhyAFolderHoldsNoModule) {
    test::TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    const std::string applet = ExampleApplet(dir);
    ASSERT_EQ(chmod(applet.c_str(), 0644), 0);
    std::filesystem::create_directories(dir / "locked/modules");
    // Run as root, the player is made another user, for whom the folder is closed as it is for anyone else.
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod((dir / "locked").c_str(), root ? 0700 : 0), 0);
    // A copy of the player in the open folder: the build's folder may be closed to that user.
    const std::string copy = dir / "quarvelle-player";
    std::filesystem::copy_file(QV_PLAYER, copy);
    const std::string player = root ? "setpriv" : Quote(copy);
    const std::string as = root ? "--reuid=65534 --regid=65534 --clear-groups " + Quote(copy) : "";
    processresult locked = RunProcess(
        "/usr/bin/env",
        "-u WAYLAND_DISPLAY DISPLAY=:999999 QV_PLATFORM=gtk QV_MODULE_PATH=" + Quote(dir / "locked/modules") +
            " " + player + " " + as + " -debugdevice console " + Quote(applet));
    chmod((dir / "locked").c_str(), 0700);
    EXPECT_EQ(locked.status, 0) << locked.output;
    EXPECT_NE(locked.output.find("Module quarvelle-gtk.so (the desktop and its picture decoder) not loaded: "
                                 "Permission denied in " +
                                 dir / "locked/modules\n"),
              std::string::npos)
        << locked.output;

    processresult empty = RunAskingForTheDesktop(QV_PLAYER, Quote(applet), "QV_MODULE_PATH=");
    EXPECT_EQ(empty.status, 0) << empty.output;
    EXPECT_EQ(empty.output.find("not loaded"), std::string::npos) << empty.output;
    EXPECT_NE(empty.output.find("Hello from QuarvellePlayer!"), std::string::npos) << empty.output;
}

// A linked executable made by the assembler from a player elsewhere, and copied away from it, looks for the
// modules where that player keeps them (beside it, or in ../lib/quarvelle-player from it, as installed)
// before the build's folder: a module put there is the one it finds.
TEST(PlayerModules, ACopiedLinkedExecutableLooksWhereItsPlayerKeepsTheModules) {
    for (const char *layout : {"beside", "installed"}) {
        test::TempDir made, away;
        const bool installed = std::string(layout) == "installed";
        const std::string bin = installed ? made / "bin" : made.Path();
        const std::string modules = installed ? bin + "/../lib/quarvelle-player" : bin;
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(modules);
        std::filesystem::copy_file(QV_PLAYER, bin + "/quarvelle-player");
        test::WriteFile(modules + "/quarvelle-gtk.so", "Not a module.\n");
        processresult linked =
            RunProcess(QV_QVASM, "-a " + Quote(Example + "hello.desc") + " -f exe -p " +
                                     Quote(bin + "/quarvelle-player") + " -o " + Quote(away / "hello") + " " +
                                     Quote(Example + "hello.qvs"));
        ASSERT_EQ(linked.status, 0) << linked.output;
        processresult r = RunAskingForTheDesktop(away / "hello", "", "");
        EXPECT_EQ(r.status, 0) << layout << "\n" << r.output;
        EXPECT_NE(r.output.find("not loaded: " + modules + "/quarvelle-gtk.so: file too short"),
                  std::string::npos)
            << layout << "\n"
            << r.output;
        EXPECT_NE(r.output.find("Hello from QuarvellePlayer!"), std::string::npos) << layout << "\n"
                                                                                   << r.output;
    }
}

}  // namespace
}  // namespace qv
