// The arexx commands exist and fail the same way whatever they are given.
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "net/arexx/arexxlib.h"
#include "tests/support/calltest.h"

namespace qv {
namespace {

using calltest::value;

class ArexxLibraryTest : public calltest::CallTest {
  protected:
    void SetUp() override {
        CallTest::SetUp();
        InitLibrary(InitArexxLibrary);
    }
    void TearDown() override {
        FreeCommandTables();
        CallTest::TearDown();
    }
};

TEST_F(ArexxLibraryTest, EveryCommandIsUnsupportedWhateverItsArguments) {
    for (const char *command : {"SendRexxCommand", "RunRexxScript", "CreateRexxPort"}) {
        for (const std::vector<value> &args : std::vector<std::vector<value>>{
                 {}, {"PORT", "command"}, {value::Nil(), 1, value::Table({{"x", 1}}), "a", 2, 3}}) {
            SCOPED_TRACE(command);
            EXPECT_EQ(Call(command, args), ERR_UNSUPPORTEDFEAT);
            EXPECT_EQ(Message(ERR_UNSUPPORTEDFEAT),
                      "This feature is currently not supported on this platform!");
        }
    }
}

}  // namespace
}  // namespace qv
