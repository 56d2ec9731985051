// Program and system information, and the requesters, clipboard and desktop commands under the
// display-less back end.
#include "tests/system/system/calltest.h"

namespace qv {
namespace {

using InfoTest = SystemCallTest;

TEST_F(InfoTest, VersionAndSystemInfoHaveTheirFields) {
    ASSERT_EQ(CallCommand("getversion", nullptr, 1), 0);
    EXPECT_EQ(FieldString(1, "application"), "QuarvellePlayer");
    EXPECT_EQ(FieldString(1, "version"), "8.0");
    EXPECT_EQ(FieldString(1, "kernel_date"), "08.02.19");
    EXPECT_EQ(FieldString(1, "platform"), "Linux");
    EXPECT_EQ(FieldNumber(1, "bigendian"), 0);
    PushString(vm, "plugins");
    GetTableValueRaw(vm, 1);
    EXPECT_EQ(GetValueType(vm, -1), VT_TABLE);
    ASSERT_EQ(CallCommand("getsysteminfo", nullptr, 1), 0);
    for (const char *key : {"preferences", "appbundle", "userhome", "tempfiles"})
        EXPECT_NE(FieldString(1, key), "<none>") << key;
    for (const char *key : {"windows", "sdcard", "externalstorage", "internalstorage"})
        EXPECT_EQ(FieldString(1, key), "<none>") << key;
    ASSERT_EQ(CallCommand(
                  "getmemoryinfo",
                  [&] {
                      PushNumber(vm, 1);
                      return 1;
                  },
                  1),
              0);
    EXPECT_GT(GetNumberValue(vm, 1), 0);
    EXPECT_EQ(CallCommand(
                  "getmemoryinfo",
                  [&] {
                      PushNumber(vm, 2);
                      return 1;
                  },
                  1),
              ERR_WRONGUSAGE);
    ASSERT_EQ(CallCommand(
                  "getlanguageinfo",
                  [&] {
                      PushNumber(vm, 18);
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(FieldString(1, "code"), "??");
    EXPECT_EQ(FieldString(1, "name"), "unknown");
    ASSERT_EQ(CallCommand(
                  "getcatalogstring",
                  [&] {
                      PushNumber(vm, 3);
                      PushString(vm, "fallback");
                      return 2;
                  },
                  1),
              0);
    EXPECT_EQ(StringAt(1), "fallback");
}

TEST_F(InfoTest, RequestersAnswerAsCancelledWithoutADisplay) {
    ASSERT_EQ(
        Run(Call(0, "systemrequest", {"\"t\"", "\"b\"", "\"Yes|No\""}, 1) + Call(1, "consoleprint", {"R0"}) +
            Call(0, "stringrequest", {"\"t\"", "\"b\"", "\"d\""}, 2) + Call(2, "consoleprint", {"R0", "R1"}) +
            Call(0, "filerequest", {"\"t\"", "\"\"", "#1"}, 1) + Call(1, "listitems", {"R0"}, 1) +
            Call(2, "consoleprint", {"R1"}) + Call(0, "listrequest", {"\"t\"", "\"b\"", "@gettype"}, 1)),
        ERR_TABEXPECTED);
    EXPECT_NE(out.find("Warning:"), std::string::npos);
    EXPECT_NE(out.find("\n0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n 0\n"), std::string::npos) << out;  // empty text, not ok
    EXPECT_EQ(CallCommand(
                  "stringrequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "b");
                      PushString(vm, "12abc");
                      PushNumber(vm, 3);
                      return 4;
                  },
                  2),
              ERR_WRONGUSAGE);
    // The default is cut to the maximum length first: "12" reads as a number.
    EXPECT_EQ(CallCommand(
                  "stringrequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "b");
                      PushString(vm, "12abc");
                      PushNumber(vm, 3);
                      PushNumber(vm, 2);
                      return 5;
                  },
                  2),
              0);
    EXPECT_EQ(CallCommand(
                  "listrequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "b");
                      PushNewTable(vm);
                      return 3;
                  },
                  1),
              ERR_WRONGUSAGE);
    EXPECT_EQ(CallCommand(
                  "filerequest",
                  [&] {
                      PushString(vm, "t");
                      PushString(vm, "");
                      PushNumber(vm, 3);
                      return 3;
                  },
                  1),
              ERR_WRONGUSAGE);
    ASSERT_EQ(CallCommand(
                  "fontrequest",
                  [&] {
                      PushString(vm, "t");
                      return 1;
                  },
                  1),
              0);
    EXPECT_EQ(FieldNumber(1, "weight"), 80);
    EXPECT_EQ(CallCommand(
                  "vibrate",
                  [&] {
                      PushString(vm, "anything");
                      return 1;
                  },
                  0),
              ERR_UNSUPPORTEDFEAT);
}

TEST_F(InfoTest, ClipboardKeepsTextInTheProcess) {
    ASSERT_EQ(CallCommand("peekclipboard", nullptr, 1), 0);
    EXPECT_EQ(GetNumberValue(vm, 1), 0);
    EXPECT_EQ(CallCommand(
                  "setclipboard",
                  [&] {
                      PushNumber(vm, 3);
                      PushString(vm, "x");
                      return 2;
                  },
                  0),
              ERR_WRONGUSAGE);
    ASSERT_EQ(CallCommand(
                  "setclipboard",
                  [&] {
                      PushNumber(vm, 1);
                      PushByteString(vm, "a\0b", 3);
                      return 2;
                  },
                  0),
              0);
    ASSERT_EQ(CallCommand("getclipboard", nullptr, 2), 0);
    EXPECT_EQ(GetNumberValue(vm, 1), 1);
    EXPECT_EQ(GetStringLength(vm, 2), 3u);
    ASSERT_EQ(CallCommand("clearclipboard", nullptr, 0), 0);
    ASSERT_EQ(CallCommand("getclipboard", nullptr, -1), 0);
    EXPECT_EQ(GetStackTop(vm), 1);
    EXPECT_EQ(CallWithString("openurl", "-x:evil"), ERR_BADURL);
    EXPECT_EQ(CallWithString("openurl", "no scheme"), ERR_BADURL);
}

}  // namespace
}  // namespace qv
