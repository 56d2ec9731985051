// File and directory adapters that raise an error in the VM from inside their callbacks: the script's call
// fails with the adapter's code, nothing that the open had taken stays behind, and the next call works.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "plugins/hosttables.h"
#include "plugins/manager.h"
#include "system/dos/doslib.h"
#include "system/dos/dossupport.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class RaisingAdapters : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitDosLibrary);
        pluginnodeinfo *node = nullptr;
        testing::internal::CaptureStdout();
        const int error =
            LoadPluginFile((std::string(QV_TESTPLUGINS) + "/host/raisefiles.qvp").c_str(), 0, &node);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(error, 0);
        PluginHostVM = vm;
    }
    void TearDown() override {
        FreeDosLibrary(vm);
        FreeObjectTypes();
        FreeCommandTables();
        PluginHostVM = nullptr;
        FreePlugins();
        FreeCapabilityLists();
        CallTest::TearDown();
    }
};

TEST_F(RaisingAdapters, AnErrorRaisedInAnAdapterReachesTheScriptAndLeaksNothing) {
    const value adapter = value::Table({{"adapter", "raisefiles"}});
    const struct {
        const char *command;
        std::vector<value> args;
    } raising[] = {
        {"OpenFile", {1, "raise:a", MODE_READ, adapter}},
        {"OpenFile", {value::Nil(), "raise:a", MODE_READ, adapter}},
        {"OpenDirectory", {1, "raise:d", adapter}},
        {"OpenDirectory", {value::Nil(), "raise:d", adapter}},
    };
    for (const auto &c : raising) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Call(c.command, c.args), 4321);
    }
    // Raised while reading or listing: the open file or directory stays the script's to close.
    ASSERT_EQ(Call("OpenFile", {4, "plug:raise", MODE_READ, adapter}), 0);
    EXPECT_EQ(Call("ReadString", {4, 5}), 4321);
    EXPECT_EQ(Call("CloseFile", {4}), 0);
    ASSERT_EQ(Call("OpenDirectory", {5, "plugdir:raise", adapter}), 0);
    EXPECT_EQ(Call("NextDirectoryEntry", {5}), 4321);
    EXPECT_EQ(Call("CloseDirectory", {5}), 0);
    // The adapters still serve their names afterwards.
    std::vector<value> results;
    ASSERT_EQ(Call("OpenFile", {2, "plug:x", MODE_READ, adapter}), 0);
    ASSERT_EQ(Call("ReadString", {2, 5}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"hello"}));
    EXPECT_EQ(Call("CloseFile", {2}), 0);
    ASSERT_EQ(Call("OpenDirectory", {3, "plugdir:y", adapter}), 0);
    EXPECT_EQ(Call("CloseDirectory", {3}), 0);
}

// A listing may run script code, which may try to close the directory or open another under its number:
// refused while the adapter lists (the listing goes on), allowed once it is done.
TEST_F(RaisingAdapters, ADirectoryIsNotClosedUnderItsAdaptersListing) {
    static decltype(this) self;
    static std::vector<int> codes;
    self = this;
    codes.clear();
    PushString(vm, "ondirentry");
    PushNativeClosure(
        vm,
        [](vmstateinfo *) {
            codes.push_back(self->Call("CloseDirectory", {5}));
            codes.push_back(
                self->Call("OpenDirectory", {5, "plugdir:other", value::Table({{"adapter", "raisefiles"}})}));
            return 0;
        },
        0);
    SetTableValue(vm, VM_GLOBALS_INDEX);
    ASSERT_EQ(Call("OpenDirectory", {5, "plugdir:call", value::Table({{"adapter", "raisefiles"}})}), 0);
    std::vector<value> results;
    ASSERT_EQ(Call("NextDirectoryEntry", {5}, &results), 0);  // ASan: the listing is still there
    EXPECT_EQ(results.size(), 1u) << "the entry the listing went on to give";
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes, std::vector<int>(codes.size(), ERR_LOCKEDOBJ));
    EXPECT_EQ(Call("CloseDirectory", {5}), 0);
}

}  // namespace
}  // namespace qv
