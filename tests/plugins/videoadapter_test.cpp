// The test display-adapter plug-in (adapterplugin.c) registering itself as the start-up activates it: what
// the host then answers about the adapter's drawing features comes from the words it registered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "applet/declared.h"
#include "display/library/pluginhooks.h"
#include "graphics/adapter.h"
#include "kernel/hooks.h"
#include "plugins/manager.h"

namespace qv {
namespace {

using requirefunc = int32_t (*)(void *, int32_t, int32_t, int32_t, const void *);

class VideoAdapterPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string path = std::string(QV_TESTPLUGINS) + "/applets/vidadapter.qvp";
        testing::internal::CaptureStdout();
        const int error = LoadPluginFile(path.c_str(), 0, &node);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(error, 0) << path;
    }
    void TearDown() override {
        PluginActivationPhase = 0;
        ClearPluginAdapters();
        FreePlugins();
        FreeCapabilityLists();
        unsetenv("QV_VIDADAPTER_FLAGS");
        unsetenv("QV_VIDADAPTER_DRAWCAPS");
    }
    // The plug-in's activation as the start-up runs it, with these registration words.
    void Activate(uint32_t flags, uint32_t drawcaps) {
        setenv("QV_VIDADAPTER_FLAGS", std::to_string(flags).c_str(), 1);
        setenv("QV_VIDADAPTER_DRAWCAPS", std::to_string(drawcaps).c_str(), 1);
        PluginActivationPhase = 1;
        reinterpret_cast<requirefunc>(GetPluginInfo(node->handle)->RequirePlugin)(nullptr, 0, 0, 0, nullptr);
        PluginActivationPhase = 0;
    }
    pluginnodeinfo *node = nullptr;
};

TEST_F(VideoAdapterPlugin, DrawingFeaturesFollowTheRegisteredWords) {
    EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), 0u) << "a loaded plug-in not yet activated is no adapter";
    struct row {
        uint32_t flags, drawcaps, request, answer;
    };
    // Display flags 0x10 and 0x2 give 8 and 0x20; drawing capabilities 1, 2, 4, 8, 0x10, 0x20 give 4, 0x10,
    // 0x40, 0x80, 0x200, 0x400; nothing else is ever answered.
    const row rows[] = {
        {0x56, 0x3F, 0xFFFF, 0x6FC},
        {0x10, 0x15, 0xFFFF, 0x24C},
        {0x02, 0x2A, 0xFFFF, 0x4B0},
        {0x56, 0x3F, 0x0108, 0x008},
        {0xFFFFFFED, 0xFFFFFFC0, 0xFFFF, 0x000},
    };
    for (const row &r : rows) {
        Activate(r.flags, r.drawcaps);
        ASSERT_NE(GetDisplayAdapter(), nullptr);
        EXPECT_EQ(MapAdapterDrawCaps(r.request), r.answer) << std::hex << r.flags << " " << r.drawcaps;
        ClearPluginAdapters();
    }
    EXPECT_EQ(MapAdapterDrawCaps(0xFFFF), 0u);
}

}  // namespace
}  // namespace qv
