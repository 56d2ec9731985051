// A test plug-in of the host folder, loaded for one test: its exports by name, and the host tables freed
// after it.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kernel/hooks.h"
#include "plugins/manager.h"

namespace qv {

class HostPluginTest : public ::testing::Test {
  protected:
    // Loads <test plug-ins>/host/<file>.
    void Load(const char *file) {
        testing::internal::CaptureStdout();
        const std::string path = std::string(QV_TESTPLUGINS) + "/host/" + file;
        const int error = LoadPluginFile(path.c_str(), 0, &node);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(error, 0) << path;
        library = node->handle->library;
    }
    void TearDown() override {
        FreePlugins();
        FreeCapabilityLists();
    }
    template <typename F>
    F *Export(const char *name) {
        return reinterpret_cast<F *>(dlsym(library, name));
    }
    pluginnodeinfo *node = nullptr;
    void *library = nullptr;
};

}  // namespace qv
