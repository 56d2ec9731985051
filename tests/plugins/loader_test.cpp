#include "plugins/loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/vm/errorslots.h"
#include "system/streams/stream.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

std::string PluginPath(const std::string &dir, const std::string &file) {
    return std::string(QV_TESTPLUGINS) + "/" + dir + "/" + file;
}

// The test plug-ins append what they are called with to a log file.
class PluginLoader : public ::testing::Test {
  protected:
    void SetUp() override {
        log = testfiles::TempPath("plugincalls.log");
        std::remove(log.c_str());
        setenv("QV_TESTPLUGIN_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QV_TESTPLUGIN_LOG");
        FreeCapabilityLists();
    }
    std::string Calls() {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Load(const std::string &file, pluginhandleinfo **handle) {
        uint32_t caps = 0;
        SetErrorString("");
        return LoadPluginModule(PluginPath("load", file).c_str(), &caps, handle);
    }
    int ChainLength(uint32_t capability) {
        int n = 0;
        for (loaderentryinfo *e = *GetLoaderList(capability); e; e = e->next)
            n++;
        return n;
    }
    std::string log;
};

TEST_F(PluginLoader, HandshakeAndNameRules) {
    const struct {
        const char *file;
        int result;
        const char *argument;
        const char *calls;  // the log after the load and, when it loaded, the unload
    } cases[] = {
        {"refuse.qvp", ERR_LOADPLUGIN, "refuse.qvp", "refuse InitPlugin 80\n"},
        {"_foo.qvp", 0, "", "foo InitPlugin 80\nfoo ClosePlugin 0\n"},
        {"bar.qvp", 0, "", "Bar InitPlugin 80\nBar ClosePlugin 0\n"},
        {"native.qvp", ERR_LOADPLUGIN, "native.qvp", "native InitPlugin 80\nnative ClosePlugin 0\n"},
        {"system.qvp", ERR_LOADPLUGIN, "system.qvp", "system InitPlugin 80\nsystem ClosePlugin 0\n"},
        {"wrongname.qvp", ERR_LOADPLUGIN, "wrongname.qvp", "other InitPlugin 80\nother ClosePlugin 0\n"},
        {"newer.qvp", ERR_NEWQVPLUGIN, "8.1", "newer InitPlugin 80\nnewer ClosePlugin 0\n"},
        {"older.qvp", 0, "", "older InitPlugin 80\nolder ClosePlugin 0\n"},
        {"noclose.qvp", ERR_LOADPLUGIN, "noclose.qvp", ""},
        {"notransform.qvp", ERR_PLUGINSYMBOL, "TransformImage",
         "notransform InitPlugin 80\nnotransform ClosePlugin 0\n"},
        // The vector group is looked up before the image group.
        {"vecimg.qvp", ERR_PLUGINSYMBOL, "GetPathExtents", "vecimg InitPlugin 80\nvecimg ClosePlugin 0\n"},
        {"unknown.qvp", ERR_PLUGINTYPE, "80000", "unknown InitPlugin 80\nunknown ClosePlugin 0\n"},
        // GetExtensions is asked for every other bit, never for its own.
        {"extdir.qvp", 0, "", "extdir InitPlugin 80\nextdir GetExtensions 8000\nextdir ClosePlugin 0\n"},
        // The foreign convention: it loads, and none of its entry points is called.
        {"foreign.qvp", 0, "", "foreign InitPlugin 80\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::remove(log.c_str());
        pluginhandleinfo *handle = nullptr;
        ASSERT_EQ(Load(c.file, &handle), c.result);
        EXPECT_STREQ(GetErrorString(), c.argument);
        if (handle) {
            EXPECT_EQ(GetPluginInfo(handle)->capabilities, handle->capabilities);
            UnloadPluginModule(handle);
        }
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(PluginLoader, MissingFilesAndOverlongPathsAreRefused) {
    pluginhandleinfo *handle = nullptr;
    uint32_t caps = 0;
    EXPECT_EQ(LoadPluginModule(PluginPath("load", "absent.qvp").c_str(), &caps, &handle), ERR_DLOPEN);
    EXPECT_NE(std::string(GetErrorString()).find("absent.qvp"), std::string::npos);
    std::string longpath = "/" + std::string(1100, 'x') + ".qvp";
    EXPECT_EQ(LoadPluginModule(longpath.c_str(), &caps, &handle), ERR_DLOPEN);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(PluginLoader, LoaderChainsGetOnlyCompletePlugins) {
    pluginhandleinfo *img = nullptr, *off = nullptr, *broken = nullptr;
    ASSERT_EQ(Load("img.qvp", &img), 0);
    ASSERT_EQ(ChainLength(PLUGINCAPS_IMAGE), 1);
    // Its image group is complete, its sound group is missing: the picture chain stays as it was.
    EXPECT_EQ(Load("imgthensound.qvp", &broken), ERR_PLUGINSYMBOL);
    EXPECT_STREQ(GetErrorString(), "OpenStream");
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 1);
    // Bit 0 of the image extension word keeps a plug-in out of the chain.
    ASSERT_EQ(Load("imgoff.qvp", &off), 0);
    EXPECT_EQ(GetPluginInfo(off)->extensions[2], 1u);
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 1);
    EXPECT_EQ((*GetLoaderList(PLUGINCAPS_IMAGE))->plugin, GetPluginInfo(img));
    // Unloading takes the record out of every chain.
    UnloadPluginModule(img);
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 0);
    UnloadPluginModule(off);
    // A plug-in that entered the directory chain itself, then lacks its file-adapter group, leaves it.
    EXPECT_EQ(Load("dirnofile.qvp", &broken), ERR_PLUGINSYMBOL);
    EXPECT_STREQ(GetErrorString(), "FOpen");
    EXPECT_EQ(ChainLength(PLUGINCAPS_DIRADAPTER), 0);
    pluginhandleinfo *dir = nullptr;
    ASSERT_EQ(Load("extdir.qvp", &dir), 0);
    EXPECT_EQ(ChainLength(PLUGINCAPS_DIRADAPTER), 1);
    UnloadPluginModule(dir);
    EXPECT_EQ(ChainLength(PLUGINCAPS_DIRADAPTER), 0);
}

TEST_F(PluginLoader, TheForeignConventionYieldsZeroExtensionWords) {
    pluginhandleinfo *handle = nullptr;
    ASSERT_EQ(Load("foreign.qvp", &handle), 0);
    const plugininfo *info = GetPluginInfo(handle);
    EXPECT_EQ(info->extensions[2], 0u);  // the plug-in would answer 1
    EXPECT_EQ(ChainLength(PLUGINCAPS_IMAGE), 1);
    EXPECT_EQ(info->convention, 2);
    UnloadPluginModule(handle);
}

TEST_F(PluginLoader, AFileAdapterPluginServesTheStreamsThatNameIt) {
    pluginhandleinfo *handle = nullptr;
    ASSERT_EQ(Load("fileplug.qvp", &handle), 0);
    ASSERT_EQ(AppendPluginNode(GetLoadedPluginList(), GetPluginInfo(handle)), 0);
    // Not in the chain until a list names it.
    EXPECT_EQ(OpenFileStream("plug:a", STREAM_READ | STREAM_ADAPTERS, nullptr), nullptr);
    streaminfo *s = OpenFileStream("plug:a", STREAM_READ | STREAM_ADAPTERS, "fileplug");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(GetStreamAdapterName(s), "fileplug");
    char text[8] = {};
    EXPECT_EQ(ReadStreamBytes(s, text, 7), 5u);
    EXPECT_STREQ(text, "hello");
    // Past the end there is nothing to read, as much as the stream asks for.
    SeekFileStream(s, 6, 1);
    std::vector<char> big(16384);
    EXPECT_EQ(ReadStreamBytes(s, big.data(), uint32_t(big.size())), 0u);
    CloseFileStream(s);
    // Disabled, the built-in file layer answers (and finds no such file).
    GetPluginInfo(handle)->disabled = 1;
    EXPECT_EQ(OpenFileStream("plug:a", STREAM_READ | STREAM_ADAPTERS, "fileplug|inbuilt"), nullptr);
    UnloadPluginModule(handle);
    EXPECT_EQ(*GetLoaderList(PLUGINCAPS_FILEADAPTER), nullptr);
    EXPECT_EQ(*GetLoadedPluginList(), nullptr);
}

}  // namespace
}  // namespace qv
