/*
 * Follows plug-ins from files in a folder to entries in the program's list, and from there to
 * activation, registration in the interpreter and a text dump. Scanning enters a file as merely
 * listed or as loaded, and activation by name loads a listed one when it is needed. Registration
 * works on a loaded entry and makes its methods, saver formats, commands and constants visible to
 * scripts. The tests share the global PluginList and a log that the test plug-ins append their
 * calls to, so the fixture removes the log before each test and empties the list after it.
 */
#include "plugins/manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/errorcodes.h"
#include "kernel/hooks.h"
#include "kernel/objects.h"
#include "kernel/registry.h"
#include "kernel/vm/errorslots.h"
#include "tests/kernel/commandtest.h"
#include "tests/support/testfiles.h"

namespace qv {
namespace {

const std::string Folder = std::string(QV_TESTPLUGINS) + "/manager";

// A file that does not exist reads as an empty string, so a log that no plug-in has written to
// needs no special case.
std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class PluginManager : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        log = testfiles::TempPath("managercalls.log");
        std::remove(log.c_str());
        setenv("QV_TESTPLUGIN_LOG", log.c_str(), 1);
    }
    // The plug-ins go first, while the log variable is still set and the base fixture is still up:
    // the reverse of the order in SetUp.
    void TearDown() override {
        FreePlugins();
        FreeCapabilityLists();
        unsetenv("QV_TESTPLUGIN_LOG");
        CommandTest::TearDown();
    }
    // The list as "name:state" items, state L(oaded) or l(isted).
    static std::string List() {
        std::string out;
        for (pluginnodeinfo *n = PluginList; n; n = n->next)
            out += std::string(out.empty() ? "" : " ") + n->name + (n->handle ? ":L" : ":l");
        return out;
    }
    // gtest's ASSERT macros return without a value and cannot be used here, so a failed load is
    // recorded with EXPECT and the test goes on.
    pluginnodeinfo *Load(const char *file) {
        pluginnodeinfo *node = nullptr;
        EXPECT_EQ(LoadPluginFile((Folder + "/" + file).c_str(), 0, &node), 0) << file;
        return node;
    }
    std::string log;
};

TEST_F(PluginManager, ScanLoadsListsAndReportsFailures) {
    int count = 0;
    // Passing a counter turns the scan into a pure count.
    ASSERT_EQ(ScanPluginDirectory(Folder.c_str(), nullptr, &count), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(PluginList, nullptr) << "counting loads nothing";

    // "*" lists every file; a leading "_" is dropped from the name.
    const char everything[] = "*\0";
    ASSERT_EQ(ScanPluginDirectory(Folder.c_str(), everything, nullptr), 0);
    // A null handle is what tells a listed plug-in from a loaded one.
    for (pluginnodeinfo *n = PluginList; n; n = n->next)
        EXPECT_EQ(n->handle, nullptr) << n->name;
    EXPECT_NE(List().find("listed.qvp:l"), std::string::npos);
    EXPECT_EQ(List().find("_listed"), std::string::npos);
    // Emptied so that the next scan starts with no known files and the states seen after it are
    // its own.
    FreePlugins();

    // A skip entry without extension matches the file in any case; the broken file fails with its reason.
    const char skipbar[] = "bar\0";
    // The scan reports its progress on standard output, which is captured to check the wording.
    testing::internal::CaptureStdout();
    ASSERT_EQ(ScanPluginDirectory(Folder.c_str(), skipbar, nullptr), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(List().find("Bar.qvp:l"), std::string::npos) << List();
    EXPECT_NE(List().find("plain.qvp:L"), std::string::npos) << List();
    EXPECT_EQ(List().find("broken"), std::string::npos) << List();
    EXPECT_NE(out.find("Loading plugin plain.qvp...done\n"), std::string::npos) << out;
    // One file that fails does not fail the scan: it returned 0, and the file is just left out of
    // the list.
    EXPECT_NE(
        out.find("Loading plugin broken.qvp...failed\n(Reason: Error loading plugin \"broken.qvp\"!)\n"),
        std::string::npos)
        << out;
    // A second scan finds every file known.
    std::string before = List();
    ASSERT_EQ(ScanPluginDirectory(Folder.c_str(), skipbar, nullptr), 0);
    EXPECT_EQ(List(), before);
    // A missing folder is no error.
    EXPECT_EQ(ScanPluginDirectory((Folder + "/absent").c_str(), nullptr, nullptr), 0);
}

TEST_F(PluginManager, ActivationLoadsListedPluginsAndChecksVersions) {
    // The array holds '*', 0, 0: the end of the entry and a second zero after it.
    const char everything[] = "*\0";
    ASSERT_EQ(ScanPluginDirectory(Folder.c_str(), everything, nullptr), 0);
    int result = 0;
    SetErrorString("");
    // The plug-in can only be asked for its version once it is loaded, so it stays loaded although
    // the request for 2.0 is refused.
    EXPECT_EQ(ActivatePlugin(vm, "listed.qvp", 2, 0, 0, 0, nullptr, &result), ERR_REQUIREPLUGIN);
    EXPECT_STREQ(GetErrorString(), "listed.qvp 2.0");
    EXPECT_NE(List().find("listed.qvp:L"), std::string::npos) << "loaded by the attempt";
    // With version 0.0 the error names the file alone, with the extension added to the name that
    // was asked for.
    EXPECT_EQ(ActivatePlugin(vm, "nothere", 0, 0, 0, 0, nullptr, &result), ERR_REQUIREPLUGIN);
    EXPECT_STREQ(GetErrorString(), "nothere.qvp");
    // Names match in any case and without the extension.
    ASSERT_EQ(ActivatePlugin(vm, "LISTED", 1, 9, 0, 0, nullptr, &result), 0);
    EXPECT_EQ(result, 5);  // the plug-in's answer through tag 1
    ASSERT_EQ(ActivatePlugin(vm, "listed", 1, 0, 0, 0, nullptr, &result), 0);
    // RequirePlugin runs once: version 1.9 was asked for.
    EXPECT_EQ(ReadAll(log), "listed InitPlugin 80\nlisted RequirePlugin 19\n");
}

// Only one leading "_" marks a file: __marked.qvp is listed as _marked.qvp, and the module _marked in it
// answers to its own name.
TEST_F(PluginManager, AModuleNamedWithAnUnderscoreActivatesFromAMarkedFile) {
    // No skip list is given, so it is the leading "_" alone that keeps the file from being loaded.
    ASSERT_EQ(ScanPluginDirectory((std::string(QV_TESTPLUGINS) + "/marked").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(List(), "_marked.qvp:l");
    int available = 0, ready = 0;
    HavePluginFile("_marked.qvp", 0, 0, &available, &ready);
    EXPECT_EQ(available, 1);
    // Activation loads the file and may print about it; the text is captured only to keep it out
    // of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ActivatePlugin(vm, "_marked", 0, 0, 0, 0, nullptr, nullptr), 0) << GetErrorString();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(List(), "_marked.qvp:L");
}

TEST_F(PluginManager, MethodTablesSaverFormatsAndLibraries) {
    pluginnodeinfo *methods = Load("methods.qvp");
    ASSERT_NE(methods, nullptr);
    ASSERT_EQ(RegisterPluginFeatures(vm, methods), 0);
    int top = GetStackTop(vm);
    GetRegisteredMetatable(vm, "methods.qvp.obj");
    ASSERT_EQ(GetValueType(vm, -1), VT_TABLE);
    // The raw lookup replaces the key with its value, leaving the metatable at -2 and its __index
    // at -1. They must be the same table, so that a method missing in an object is looked up in
    // the metatable itself.
    PushString(vm, "__index");
    GetTableValueRaw(vm, -2);
    EXPECT_TRUE(CompareRawEqual(vm, -1, -2));
    // Drops the looked-up value but keeps the metatable for the next lookup.
    SetStackTop(vm, top + 1);
    PushString(vm, "dothing");
    GetTableValueRaw(vm, -2);
    EXPECT_TRUE(IsNativeFunction(vm, -1));
    SetStackTop(vm, top);

    pluginnodeinfo *saver = Load("saver.qvp");
    // Cleared after the load, so that the log holds the calls of the registration alone.
    std::remove(log.c_str());
    ASSERT_EQ(RegisterPluginFeatures(vm, saver), 0);
    // Three formats: counted once, copied once.
    EXPECT_EQ(ReadAll(log),
              "saver RegisterImageSaver 0\nsaver RegisterImageSaver 1\nsaver RegisterImageSaver 2\n"
              "saver RegisterImageSaver 0\nsaver RegisterImageSaver 1\nsaver RegisterImageSaver 2\n");
    double number = 0;
    ASSERT_EQ(FindConstant(vm, "imgfmt_foo", nullptr, &number), 1);
    EXPECT_EQ(number, 42);
    const saverformatrecord *formats = GetPluginInfo(saver->handle)->imagesaverformats;
    EXPECT_EQ(formats[2].formatid, 44u);
    // Three formats fill records 0 to 2, and an empty record closes the array. The OR is zero only
    // if both fields are.
    EXPECT_EQ(formats[3].formatid | formats[3].flags, 0u);
    EXPECT_EQ(formats[3].name, nullptr);

    pluginnodeinfo *library = Load("library.qvp");
    ASSERT_EQ(RegisterPluginFeatures(vm, library), 0);
    PushStackValue(vm, VM_GLOBALS_INDEX);
    PushString(vm, "testlib");
    GetTableValueRaw(vm, -2);
    ASSERT_EQ(GetValueType(vm, -1), VT_TABLE);
    // Script names are stored in lower case; FindCommandName below gives back the plug-in's own
    // spelling.
    PushString(vm, "otherthing");
    GetTableValueRaw(vm, -2);
    EXPECT_TRUE(IsNativeFunction(vm, -1));
    SetStackTop(vm, top);
    ASSERT_EQ(FindConstant(vm, "#testpluginconst", nullptr, &number), 1);
    EXPECT_EQ(number, 7);
    std::remove(log.c_str());
    FreePluginLibraries(vm);
    // The saver plug-in is loaded as well but has no line here, and the others are called in the
    // order they were loaded.
    EXPECT_EQ(ReadAll(log), "methods FreeLibrary 0\nlibrary FreeLibrary 0\n");

    // The names of a library's commands are found in its rows while it is loaded, and not after.
    EXPECT_STREQ(FindCommandName("otherthing"), "OtherThing");
    FreePlugins();
    EXPECT_EQ(FindCommandName("otherthing"), nullptr);
}

TEST_F(PluginManager, DumpListsEveryLoadedPlugin) {
    Load("plain.qvp");
    Load("library.qvp");
    std::string dump = testfiles::TempPath("plugins.txt");
    DumpPluginInfo(dump.c_str(), 0);
    // Blocks follow the order of loading. Only the plug-in with a library adds its commands and
    // constants, and a single "::end" closes the file.
    EXPECT_EQ(ReadAll(dump),
              "::plugin\n1.9\n0x00020000\nTest plug-in plain\nTest author\nLogs its calls\nnone\n\n\n\n\n"
              "::plugin\n1.9\n0x00000002\nTest plug-in library\nTest author\nLogs its calls\nnone\n\n\n\n\n"
              "::commands\ntestlib.DoThing\ntestlib.OtherThing\n::constants\n#TESTPLUGINCONST\n::end\n");
    FreePlugins();
    // Written to the same path again: the old text must be replaced, not added to, and an empty
    // list still gives the end mark.
    DumpPluginInfo(dump.c_str(), 0);
    EXPECT_EQ(ReadAll(dump), "::end\n");
}

}  // namespace
}  // namespace qv
