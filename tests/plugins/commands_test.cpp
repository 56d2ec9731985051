// The system library's plug-in commands over the real plug-in list, as the player connects them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/applet.h"
#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/vm/errorslots.h"
#include "plugins/loader.h"
#include "plugins/manager.h"
#include "system/system/library.h"
#include "system/system/pluginhost.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class PluginCommands : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitSystemLibrary);
        PluginHostOps = {ListPlugins, SetPluginDisabled, LoadPluginByScript, HavePluginFile};
        // bar.qvp is only listed; plain.qvp and library.qvp are loaded.
        const char skip[] = "bar\0";
        testing::internal::CaptureStdout();
        std::string folder = std::string(QV_TESTPLUGINS) + "/manager";
        ASSERT_EQ(ScanPluginDirectory(folder.c_str(), skip, nullptr), 0);
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        PluginHostOps = {};
        FreePlugins();
        FreeCapabilityLists();
        CallTest::TearDown();
    }
    const plugininfo *Plugin(const char *modulename) {
        for (pluginnodeinfo *n = PluginList; n; n = n->next)
            if (n->handle && std::string(GetPluginInfo(n->handle)->modulename) == modulename)
                return GetPluginInfo(n->handle);
        return nullptr;
    }
};

TEST_F(PluginCommands, DisableEnableAndHave) {
    ASSERT_NE(Plugin("plain"), nullptr);
    for (const char *name : {"PLAIN", "plain.QVP"}) {
        ASSERT_EQ(Call("DisablePlugin", {name}), 0) << name;
        EXPECT_EQ(Plugin("plain")->disabled, 1);
        ASSERT_EQ(Call("EnablePlugin", {name}), 0) << name;
        EXPECT_EQ(Plugin("plain")->disabled, 0);
    }
    EXPECT_EQ(Call("DisablePlugin", {"absent"}), ERR_FINDPLUGIN);
    EXPECT_STREQ(GetErrorString(), "absent");

    const struct {
        std::vector<value> args;
        int available, ready;
    } cases[] = {
        {{"bar"}, 1, 0},          // listed, not loaded
        {{"_listed"}, 1, 0},      // _listed.qvp, listed without its mark
        {{"plain.qvp"}, 1, 1},    // loaded, version 1.9
        {{"plain", 1, 9}, 1, 1},  // exactly its version
        {{"plain", 2}, 0, 0},     // newer than it
        {{"absent"}, 0, 0},
    };
    for (const auto &c : cases) {
        std::vector<value> results;
        ASSERT_EQ(Call("HavePlugin", c.args, &results), 0);
        EXPECT_EQ(results, (std::vector<value>{c.available, c.ready})) << c.args[0];
    }
}

TEST_F(PluginCommands, ListingMatchesGetVersion) {
    std::vector<value> listed, version;
    ASSERT_EQ(Call("GetPlugins", {}, &listed), 0);
    ASSERT_EQ(listed.size(), 1u);
    int loaded = 0;
    for (pluginnodeinfo *n = PluginList; n; n = n->next)
        loaded += n->handle != nullptr;
    ASSERT_EQ(listed[0].fields.size(), size_t(loaded));  // listed-only files are left out
    // The fields of the first entry: a missing URL is the empty string.
    ASSERT_EQ(CallKeep("GetPlugins", {}), 0);
    GetTableIndexRaw(vm, 1, 0);
    for (const char *key : {"url", "date", "modulename", "path", "name"}) {
        PushString(vm, key);
        GetTableValueRaw(vm, -2);
        EXPECT_EQ(GetValueType(vm, -1), VT_STRING) << key;
        if (std::string(key) == "url") {
            EXPECT_STREQ(GetStringValue(vm, -1), "");
        }
        SetStackTop(vm, -2);
    }
    SetStackTop(vm, 0);
    // File types a plug-in declares through the host table: the format id only with bit 0 of the flags.
    const auto *sys = static_cast<const sysbaseinfo *>(PluginApiTable.subtables[QVP_SYSBASE]);
    plugininfo *plain = const_cast<plugininfo *>(Plugin("plain"));
    ASSERT_EQ(sys->AddFileType(plain, 0, "Plain picture", nullptr, "ppic|pp", 42, 2), 1);
    ASSERT_EQ(sys->AddFileType(plain, 1, "Plain anim", "video/x-plain", "pan", 43, 1 | 8), 1);
    ASSERT_EQ(CallKeep("GetPlugins", {}), 0);
    int entry = 0;
    for (int i = 0; !entry; i++) {
        GetTableIndexRaw(vm, 1, i);
        ASSERT_NE(GetValueType(vm, -1), VT_NIL);
        if (FieldString(AbsoluteIndex(vm, -1), "modulename") == "plain") entry = GetStackTop(vm);
    }
    PushString(vm, "filetypes");
    GetTableValueRaw(vm, entry);
    const int types = GetStackTop(vm);
    const struct {
        const char *name, *mimetype, *extensions;
        double type, formatid, flags;
    } expected[] = {{"Plain picture", "", "ppic|pp", 0, 0, 2},
                    {"Plain anim", "video/x-plain", "pan", 1, 43, 9}};
    for (int i = 0; i < 3; i++) {
        GetTableIndexRaw(vm, types, i);
        if (i == 2) {
            EXPECT_EQ(GetValueType(vm, -1), VT_NIL);
            break;
        }
        const int t = GetStackTop(vm);
        EXPECT_EQ(FieldString(t, "name"), expected[i].name);
        EXPECT_EQ(FieldString(t, "mimetype"), expected[i].mimetype);
        EXPECT_EQ(FieldString(t, "extensions"), expected[i].extensions);
        EXPECT_EQ(FieldNumber(t, "type"), expected[i].type);
        EXPECT_EQ(FieldNumber(t, "formatid"), expected[i].formatid);
        EXPECT_EQ(FieldNumber(t, "flags"), expected[i].flags);
    }
    SetStackTop(vm, 0);
    // GetVersion's "plugins" is the same list.
    ASSERT_EQ(CallKeep("GetVersion", {}), 0);
    PushString(vm, "plugins");
    GetTableValueRaw(vm, 1);
    EXPECT_EQ(Read(-1).fields.size(), size_t(loaded));
}

TEST_F(PluginCommands, LoadPluginOptionsAndDoublets) {
    // The listed file _listed.qvp is loaded by its name, from where it was found.
    const std::string listed = "listed";
    // An options value that is neither a string nor a number, or a key that is no string, is refused.
    EXPECT_EQ(Call("LoadPlugin", {listed, value::Table({{"tags", value::Table({})}})}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("LoadPlugin", {listed, value::Table({{1, "x"}})}), ERR_WRONGUSAGE);
    testing::internal::CaptureStdout();
    int first = Call("LoadPlugin", {listed, value::Table({{"version", 1}, {"mode", "fast"}})});
    int second = Call("LoadPlugin", {listed});
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, 0);
    // The plug-in is active now: a second load is a doublet.
    EXPECT_EQ(second, ERR_PLUGINDOUBLET);
    EXPECT_STREQ(GetErrorString(), "listed.qvp");
    // A file marked with a leading "_" answers to its module name without the mark: a file named outright
    // (not listed before), and the listed _listed.qvp, which stays one node.
    const std::string folder = std::string(QV_TESTPLUGINS);
    for (const std::string &file : {folder + "/load/_foo.qvp", folder + "/manager/_listed"}) {
        SetErrorString("");
        testing::internal::CaptureStdout();
        int loaded = Call("LoadPlugin", {file});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(loaded, file.find("listed") != std::string::npos ? ERR_PLUGINDOUBLET : 0)
            << file << ": " << GetErrorString();
    }
    EXPECT_NE(Plugin("foo"), nullptr);
    int named = 0;
    for (pluginnodeinfo *n = PluginList; n; n = n->next)
        named += std::string(n->name) == "foo.qvp" || std::string(n->name) == "listed.qvp";
    EXPECT_EQ(named, 2);
    // Old applets cannot load plug-ins.
    appletinfo old{};
    old.headerloaded = 1, old.vermajor = 5;
    CurrentApplet = &old;
    EXPECT_EQ(Call("LoadPlugin", {listed}), ERR_OLDAPPLET);
    CurrentApplet = nullptr;
}

}  // namespace
}  // namespace qv
