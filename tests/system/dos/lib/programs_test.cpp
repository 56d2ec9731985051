// Execute and Run: programs behind paths with spaces get exactly their arguments; a program linked into
// the applet is extracted once, executable, and gone after shut-down.
#include "system/os/programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kernel/errorcodes.h"
#include "system/os/chunkname.h"
#include "tests/system/dos/lib/dosfixture.h"

namespace qv {
namespace {

using calltest::value;
using test::ReadFile;
using test::WriteFile;

// Writes each argument followed by '|' to the file named by the first, and its own path to "<that>.self".
const char *const RECORDER =
    "#!/bin/sh\nout=$1\nshift\nprintf \"%s|\" \"$@\" > \"$out\"\nprintf %s \"$0\" > \"$out.self\"\n";

class ProgramTest : public DosLibTest {};

TEST_F(ProgramTest, QuotedProgramPathsKeepTheirSpacesAndArguments) {
    ASSERT_EQ(mkdir((dir / "a b").c_str(), 0755), 0);
    std::string program = dir / "a b/rec.sh", out = dir / "out";
    WriteFile(program, RECORDER);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // No shell takes part in splitting the line: "$HOME;" arrives as written, the three spaces act
    // as one separator and the quotes around "y z" only hold it together. The script takes the
    // first argument as its output file and writes the other three.
    EXPECT_EQ(Call("Execute", {"\"" + program + "\"   " + out + " x \"y z\" $HOME;"}), 0);
    EXPECT_EQ(ReadFile(out), "x|y z|$HOME;|");
    // The closing quote ends the program path even with no space behind it. The script then has
    // nothing left to print, and printf with no arguments writes its format once, which gives the
    // single "|".
    EXPECT_EQ(Call("Execute", {"\"" + program + "\"" + out, 0}), 0);
    EXPECT_EQ(ReadFile(out), "|");
    // An opening quote without its partner is a usage error, whereas a well-formed name of a
    // missing program fails only when it is started.
    EXPECT_EQ(Call("Execute", {"\"" + program + " " + out}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Execute", {""}), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("Execute", {dir / "missing"}), ERR_EXECUTE);
}

TEST_F(ProgramTest, LinkedProgramsAreExtractedOnceAndRemovedAtShutDown) {
    std::string host = dir / "host", out = dir / "out";
    WriteFile(host, std::string("padding") + RECORDER + "trailer");
    char chunk[1024];
    // Offset 7 is the length of "padding", and the size ends the chunk just before "trailer", so
    // the extracted file is the script alone.
    ASSERT_TRUE(MakeChunkFileName("rec.sh", chunk, sizeof chunk, 7, std::strlen(RECORDER), 0, host.c_str()));
    EXPECT_EQ(Call("Execute", {std::string(chunk) + " " + out + " one"}), 0);
    EXPECT_EQ(ReadFile(out), "one|");
    // The script wrote its own path here, which is how the test learns where the copy was put.
    std::string extracted = ReadFile(out + ".self");
    // The copy keeps the ending of the linked name.
    ASSERT_EQ(extracted.substr(extracted.size() - 3), ".sh");
    struct stat st {};
    ASSERT_EQ(stat(extracted.c_str(), &st), 0);
    // The owner needs the execute bit to start the copy; others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Call("Execute", {std::string(chunk) + " " + out + " two"}), 0);
    EXPECT_EQ(ReadFile(out), "two|");
    // The same path on the second run shows that the first copy was used again.
    EXPECT_EQ(ReadFile(out + ".self"), extracted);
    FreeDosLibrary(vm);
    EXPECT_FALSE(test::FileExists(extracted));
    // Leaves the library initialised, as the test found it.
    InitLibrary(InitDosLibrary);
}

// The variables reach the programs that Execute starts.
TEST_F(ProgramTest, EnvironmentVariablesAreSetReadAndRemoved) {
    const char *name = "QV_DOSX_TEST_VARIABLE";
    std::vector<value> results;
    ASSERT_EQ(Call("GetEnv", {name}, &results), 0);
    // The second result tells whether the variable exists: an unset one gives "" and 0, one set to
    // nothing gives "" and 1 further down.
    EXPECT_EQ(results, (std::vector<value>{"", 0}));
    // The value has a space and an equals sign, so it would come back cut if it were split at
    // either.
    ASSERT_EQ(Call("SetEnv", {name, "a b=c"}), 0);
    ASSERT_EQ(Call("GetEnv", {name}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"a b=c", 1}));
    std::string program = dir / "env.sh", out = dir / "out";
    WriteFile(program, std::string("#!/bin/sh\nprintf %s \"$") + name + "\" > \"$1\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ASSERT_EQ(Call("Execute", {program + " " + out}), 0);
    EXPECT_EQ(ReadFile(out), "a b=c");
    ASSERT_EQ(Call("SetEnv", {name, ""}), 0);
    ASSERT_EQ(Call("GetEnv", {name}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"", 1}));
    EXPECT_EQ(Call("UnsetEnv", {name}), 0);
    ASSERT_EQ(Call("GetEnv", {name}, &results), 0);
    EXPECT_EQ(results, (std::vector<value>{"", 0}));
    // Removing a variable that is already gone is no error.
    EXPECT_EQ(Call("UnsetEnv", {name}), 0);
    // An equals sign separates name from value in the environment, so a name cannot contain one.
    EXPECT_EQ(Call("SetEnv", {"A=B", "x"}), ERR_SETENV);
    EXPECT_EQ(One("GetAsset", {"pics/a.png"}), value("pics/a.png"));
}

// Guards Events, since an end event can be posted from another thread while the test waits. These
// are globals because the poster is a plain function and cannot carry a pointer to the test.
std::mutex EventLock;
std::condition_variable EventCame;
std::vector<std::pair<int32_t, void *>> Events;

void RecordEvent(int32_t type, void *object, int32_t, int32_t, int32_t, int) {
    std::lock_guard<std::mutex> hold(EventLock);
    Events.emplace_back(type, object);
    EventCame.notify_all();
}

TEST_F(ProgramTest, RunWithAHandlerPostsOneEndEventWithItsUserValue) {
    SetAsyncEventPoster(RecordEvent);
    // Answers that the script has a handler for the end of a run, the case in which an event is
    // wanted.
    SetRunFinishedQuery([](vmstateinfo *) { return 1; });
    std::string program = dir / "rec.sh", out = dir / "out";
    WriteFile(program, RECORDER);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    Events.clear();
    ASSERT_EQ(Call("Run", {program + " " + out + " \"a b\"", 0, "mine"}), 0);
    // An event posted before this lock is not lost, because the wait looks at the condition before
    // it sleeps.
    std::unique_lock<std::mutex> hold(EventLock);
    // A bound only so that a fault cannot hang the run.
    ASSERT_TRUE(EventCame.wait_for(hold, std::chrono::seconds(30), [] { return !Events.empty(); }));
    hold.unlock();
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].first, ASYNCEVENT_RUNFINISHED);
    auto *waiter = static_cast<runwaiterinfo *>(Events[0].second);
    EXPECT_EQ(std::string(waiter->program), program);
    // The waiter keeps the arguments as one unsplit text, quotes included, while the script
    // received "a b" as a single argument.
    EXPECT_EQ(std::string(waiter->args), out + " \"a b\"");
    // The user value is kept in the registry table under the number userref, and the event carries
    // only that number.
    GetTableIndexRaw(vm, VM_REGISTRY_INDEX, waiter->userref);
    EXPECT_EQ(Read(-1), value("mine"));
    SetStackTop(vm, 0);
    EXPECT_EQ(ReadFile(out), "a b|");
    // Whoever receives the event has to free its waiter.
    FreeRunWaiter(vm, waiter);
    // Without the third argument there is no user value; shut-down frees a waiter never delivered.
    ASSERT_EQ(Call("Run", {program + " " + out}), 0);
    hold.lock();
    // Events was not cleared after the first run, so the second event makes two.
    ASSERT_TRUE(EventCame.wait_for(hold, std::chrono::seconds(30), [] { return Events.size() == 2; }));
    hold.unlock();
    EXPECT_EQ(static_cast<runwaiterinfo *>(Events[1].second)->userref, -1);
    // The query and the poster are global and would otherwise stay in force for later tests.
    SetRunFinishedQuery(nullptr);
    SetAsyncEventPoster(nullptr);
}

}  // namespace
}  // namespace qv
