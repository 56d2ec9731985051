// Applets for the loader's tests: assembler text and an applet description built by qvasm's applet writer
// into a private folder, loaded through LoadApplet into fresh run records.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "applet/applet.h"
#include "kernel/applet.h"
#include "kernel/errors.h"
#include "kernel/tempfiles.h"
#include "kernel/vm/api.h"
#include "system/streams/linkedfile.h"
#include "system/streams/stream.h"
#include "tests/support/loadasm.h"
#include "tests/system/sysfixture.h"
#include "tools/qvasm/appletwriter.h"

namespace qv::test {

// A main function of three instructions.
constexpr const char *MAIN_ASM = "LOADCONST 0 #1\nLOADCONST 1 #2\nRETURN 0 1 0\n";
constexpr int MAIN_CODECOUNT = 3;

class AppletTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vm = OpenVm();
        ASSERT_NE(vm, nullptr);
        std::string message;
        ASSERT_EQ(AssembleChunk(MAIN_ASM, chunk, &message), 0) << message;
        Reset();
    }
    void TearDown() override {
        Reset();
        DeleteTempFiles();
        CloseVm(vm);
    }

    // Fresh records and run values, as a new run has them; the loader stays in the current directory.
    void Reset() {
        FreeAppletContents(&applet);
        FreeApplicationIcons();
        RemoveLinkedPlugins();
        std::memset(&clargs, 0, sizeof clargs);
        std::memset(&applet, 0, sizeof applet);
        applet.vermajor = 8;
        ResetAppletRun();
        AppletRun.nochdir = 1;
    }

    appletimage Build(const std::string &description) {
        appletimage image;
        asmerror err;
        EXPECT_EQ(BuildApplet(description, chunk, dir.Path(), image, err), 0)
            << "line " << err.line << ": " << err.message;
        return image;
    }

    // Writes bytes to a file of the folder and returns its path.
    std::string Put(const std::string &name, const std::string &bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }

    int Load(const std::string &path) {
        std::strcpy(clargs.appletpath, path.c_str());
        return LoadApplet(vm, &clargs, &applet);
    }

    // Builds a plain applet from description and loads it.
    int LoadDescription(const std::string &description, const std::string &name = "test.qva") {
        return Load(Put(name, PlainApplet(Build(description))));
    }

    std::string ErrorText(int code) {
        char text[512];
        GetErrorText(code, text, sizeof text);
        return text;
    }

    // The declared object of the given type and id, or NULL.
    declaredobjectinfo *Find(int type, int id) {
        for (declaredobjectinfo *o = applet.objects; o; o = o->next)
            if (o->type == type && o->id == id) return o;
        return nullptr;
    }

    TempDir dir;
    vmstateinfo *vm = nullptr;
    std::string chunk;
    clargsinfo clargs = {};
    appletinfo applet = {};
};

// The whole content of a file or ":::chunk" name through the stream layer.
inline std::string ReadThroughStreams(const char *name) {
    streaminfo *s = OpenFileStream(name, STREAM_READ, nullptr);
    if (!s) return "<cannot open>";
    std::string out;
    char buffer[4096];
    uint32_t n;
    while ((n = ReadStreamBytes(s, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    CloseFileStream(s);
    return out;
}

}  // namespace qv::test
