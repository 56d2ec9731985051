// Runs the start routine in-process on applets assembled into a private folder, with standard output
// captured.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/startup.h"
#include "tests/support/loadasm.h"
#include "tests/system/sysfixture.h"
#include "tools/qvasm/appletwriter.h"

namespace qv::test {

struct playerresult {
    int status;
    std::string output;
};

class PlayerTest : public ::testing::Test {
  protected:
    // The loader changes into the applet's folder: every test ends where it began.
    void SetUp() override { ASSERT_NE(getcwd(startdir, sizeof startdir), nullptr); }
    void TearDown() override { ASSERT_EQ(chdir(startdir), 0); }

    // Assembles text with the applet description into a plain (or packed) applet file; returns its path.
    std::string MakeApplet(const std::string &name, const std::string &text, const std::string &description,
                           bool packed = false) {
        std::string chunk, message;
        EXPECT_EQ(AssembleChunk(text, chunk, &message), 0) << message;
        appletimage image;
        asmerror err;
        EXPECT_EQ(BuildApplet(description, chunk, dir.Path(), image, err), 0)
            << err.line << ": " << err.message;
        WriteFile(dir / name, packed ? PackedApplet(image) : PlainApplet(image));
        return dir / name;
    }

    playerresult Run(std::vector<std::string> args) {
        args.insert(args.begin(), "quarvelle-player");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        int status = RunPlayer(static_cast<int>(args.size()), argv.data());
        std::fflush(stdout);
        return {status, ::testing::internal::GetCapturedStdout()};
    }

    TempDir dir;
    char startdir[4096] = {};
};

// Prints its string constants with ConsolePrint, one call each, then returns.
inline std::string PrintingMain(const std::vector<std::string> &lines) {
    std::string text = ".source \"@main\"\n.line 1\n";
    for (const std::string &line : lines)
        text += "GETGLOBAL 0 \"consoleprint\"\nLOADCONST 1 \"" + line + "\"\nCALL 0 2 1\n";
    return text + "RETURN 0 1 0\n";
}

}  // namespace qv::test
