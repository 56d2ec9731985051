/*
 * Launches a helper that prints its argument vector and checks how argument text is split and
 * redirected, which launches are refused, when a path goes to xdg-open, and how a waiter reports a
 * program's end. Environment variables steer the helper and are inherited at launch, so they are
 * set before it starts. Its output lands in a file that PrintedArgs turns back into a list. A
 * child launched asynchronously is left to the test to reap, while a run waiter reaps its own and
 * posts one event. The last test runs this binary again under strace to see which programs were
 * executed.
 */
#include "system/os/programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "tests/system/os/osfixture.h"
#include "tests/system/sysfixture.h"

namespace qv {
namespace {

using test::FileExists;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

const std::string PRINTER = QV_ARGVPRINTER;

// The argument vector the printer wrote: argv[0] first. An "argc=N" line must agree with the count.
std::vector<std::string> PrintedArgs(const std::string &text) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> args;
    // Starts at -1 so that output without an argc line fails the comparison, even if no argument
    // was found either.
    int argc = -1;
    // Arguments are read from lines such as [my file]. The brackets keep blanks and empty
    // arguments visible, so [] yields an empty string. Lines of another form, like the stderr
    // line, are passed over.
    while (std::getline(in, line)) {
        if (line.rfind("argc=", 0) == 0)
            argc = std::stoi(line.substr(5));
        else if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            args.push_back(line.substr(1, line.size() - 2));
    }
    EXPECT_EQ(argc, static_cast<int>(args.size())) << text;
    return args;
}

using Args = std::vector<std::string>;

TEST(LaunchProgram, ChildReceivesExactlyTheWordsOfTheArgumentText) {
    TempDir dir;
    const std::string log = dir / "log.txt";
    struct argcase {
        std::string text;
        Args expected;
    };
    // Blanks separate words, and a run of them counts as one. A quote at the start of a word
    // groups everything up to the closing quote, while the one inside c"d is an ordinary
    // character. An unquoted > takes the output file name after it, with or without a blank
    // between, and neither is passed on; inside quotes it is plain text.
    const argcase cases[] = {
        {"-o \"my file\" >" + log + " x", {"-o", "my file", "x"}},
        {"  a   b  ", {"a", "b"}},
        {"\"\" \"a  b\" c\"d", {"", "a  b", "c\"d"}},
        {"> " + log + " \"quoted >x\" \">y\"", {"quoted >x", ">y"}},
        {"gr\xC3\xBC\xC3\x9F"
         "e \\back\\",
         {"gr\xC3\xBC\xC3\x9F"
          "e",
          "\\back\\"}},
        // Shell syntax stays text: no shell ever sees it.
        {"$(touch " + dir / "pwned" + ") ; `id` | x && y * ~ '$HOME'",
         {"$(touch", dir / "pwned" + ")", ";", "`id`", "|", "x", "&&", "y", "*", "~", "'$HOME'"}},
    };
    for (const argcase &c : cases) {
        // Without this, the log of the case before could pass for the output of this one.
        std::filesystem::remove(log);
        // The arguments are read back from the log, so a text without > gets the redirection
        // appended. Texts that contain one name the log themselves.
        std::string text = c.text.find('>') == std::string::npos ? c.text + " >" + log : c.text;
        ASSERT_EQ(LaunchProgram(PRINTER.c_str(), text.c_str(), 0, nullptr), 0) << text;
        Args expected = c.expected;
        expected.insert(expected.begin(), PRINTER);
        std::string printed = ReadFile(log);
        EXPECT_EQ(PrintedArgs(printed), expected) << text;
        // Standard error goes to the output file too, after what the program printed first.
        EXPECT_NE(printed.find("\nstderr\n"), std::string::npos) << printed;
    }
    EXPECT_FALSE(FileExists(dir / "pwned"));
}

TEST(LaunchProgram, BadArgumentTextStartsNothing) {
    TempDir dir;
    const std::string log = dir / "log.txt";
    std::string many, toomany;
    // 126 words are accepted, and with the program's own name they make the 127 entries counted at
    // the end of this test. One word more is refused.
    for (int i = 0; i < 126; i++)
        many += "a ";
    toomany = many + "b";
    const std::string cases[] = {
        ">" + log + " \"unterminated",  // no closing quote
        ">" + log + " x >",             // no output file after ">"
        ">" + log + " " + toomany,      // 127 arguments
        "x >" + std::string(256, 'n'),  // output name past 255 characters
        "x > \"\"",                     // an empty output name
    };
    for (const std::string &text : cases) {
        EXPECT_EQ(LaunchProgram(PRINTER.c_str(), text.c_str(), 0, nullptr), ERR_WRONGUSAGE)
            << text.substr(0, 60);
        // The first three texts name the log ahead of the part that is wrong, so this also shows
        // that the whole text is checked before the output file is created.
        EXPECT_FALSE(FileExists(log));
    }
    ASSERT_EQ(LaunchProgram(PRINTER.c_str(), (">" + log + " " + many).c_str(), 0, nullptr), 0);
    EXPECT_EQ(PrintedArgs(ReadFile(log)).size(), 127u);
}

TEST(LaunchProgram, ProgramThatCannotRunIsAnError) {
    TempDir dir;
    const std::string garbage = dir / "garbage";
    WriteFile(garbage, "\x01\x02 not a program\n");
    // With the execute bit set the file counts as a program, not as a document for the opener, so
    // the failure has to come from executing it.
    chmod(garbage.c_str(), 0755);
    const std::string missing = dir / "missing";
    for (const std::string &program : {missing, garbage, std::string("qv-no-such-program-on-path")}) {
        for (int async : {0, 1}) {
            pid_t pid = 0;
            // A failed start is reported by the call itself even for an asynchronous launch. pid
            // keeps its 0, so the caller has no child to wait for.
            EXPECT_EQ(LaunchProgram(program.c_str(), "x", async, &pid), ERR_EXECUTE) << program << async;
            EXPECT_EQ(pid, 0);
        }
    }
}

TEST(LaunchProgram, AsynchronousLaunchHandsOutTheChild) {
    TempDir dir;
    // The guard covers both launches. The synchronous one further down therefore ends with status
    // 3 as well and still returns 0: the result says whether the program could be started, not how
    // it ended.
    ScopedEnv status("QV_ARGV_EXIT", "3");
    pid_t pid = 0;
    ASSERT_EQ(LaunchProgram(PRINTER.c_str(), (">" + dir / "log").c_str(), 1, &pid), 0);
    ASSERT_GT(pid, 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 3);
    // A synchronous run of the same program is waited for: its output is complete on return.
    ASSERT_EQ(LaunchProgram(PRINTER.c_str(), ("y >" + dir / "log").c_str(), 0, nullptr), 0);
    EXPECT_EQ(PrintedArgs(ReadFile(dir / "log")), (Args{PRINTER, "y"}));
}

// A bin folder whose "xdg-open" is the printer, first on PATH, writing what it got to opened.txt.
class OpenerTest : public ::testing::Test {
  protected:
    // Has to be declared first, because the two strings below are built from it during
    // construction.
    TempDir dir;
    std::string opened = dir / "opened.txt";
    std::string bin = dir / "bin";
    void SetUp() override {
        std::filesystem::create_directory(bin);
        std::filesystem::create_symlink(PRINTER, bin + "/xdg-open");
        const char *path = std::getenv("PATH");
        pathenv_ = std::make_unique<ScopedEnv>("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
        // Arguments for a document are ignored, so they cannot carry a redirection; the helper
        // learns its output file from the environment instead.
        outenv_ = std::make_unique<ScopedEnv>("QV_ARGV_OUT", opened);
    }
    // Launches program asynchronously and waits for whatever was started.
    void LaunchAndWait(const std::string &program, const char *args) {
        pid_t pid = 0;
        ASSERT_EQ(LaunchProgram(program.c_str(), args, 1, &pid), 0);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }

  private:
    std::unique_ptr<ScopedEnv> pathenv_, outenv_;
};

TEST_F(OpenerTest, DocumentsGoToTheOpenerAsOneArgument) {
    // The blanks and the semicolon would break this name into several words if it went through
    // word splitting or a shell.
    const std::string photo = dir / "my photo; rm -rf.jpg";
    WriteFile(photo, "not really a picture");
    chmod(photo.c_str(), 0644);
    LaunchAndWait(photo, "-x ignored");
    EXPECT_EQ(PrintedArgs(ReadFile(opened)), (Args{"xdg-open", photo}));

    std::filesystem::remove(opened);
    const std::string folder = dir / "a folder";
    std::filesystem::create_directory(folder);
    LaunchAndWait(folder, nullptr);
    EXPECT_EQ(PrintedArgs(ReadFile(opened)), (Args{"xdg-open", folder}));

    // A synchronous launch of a document returns once the opener runs; it is reaped without a waiter.
    std::filesystem::remove(opened);
    EXPECT_EQ(LaunchProgram(photo.c_str(), nullptr, 0, nullptr), 0);
}

TEST_F(OpenerTest, ExecutableWithAnExtensionIsRunNotOpened) {
    const std::string tool = dir / "tool.sh";
    // A copy and not a link, because chmod follows links and would change the helper itself.
    std::filesystem::copy_file(PRINTER, tool);
    chmod(tool.c_str(), 0755);
    unsetenv("QV_ARGV_OUT");  // restored by the fixture; the program prints to its output file
    ASSERT_EQ(LaunchProgram(tool.c_str(), ("x >" + dir / "log").c_str(), 0, nullptr), 0);
    EXPECT_EQ(PrintedArgs(ReadFile(dir / "log")), (Args{tool, "x"}));
    EXPECT_FALSE(FileExists(opened));
}

// The events the waiters post, kept for the test to inspect.
struct postedevent {
    int32_t type;
    void *object;
};
// Guards Events while a waiter may still post. Where the tests read the list without it, the
// waiter has been stopped or did not start.
std::mutex EventLock;
std::condition_variable EventArrived;
std::vector<postedevent> Events;

void RecordEvent(int32_t type, void *object, int32_t, int32_t, int32_t, int) {
    std::lock_guard<std::mutex> hold(EventLock);
    Events.push_back({type, object});
    EventArrived.notify_all();
}

class RunWaiterTest : public ::testing::Test {
  protected:
    TempDir dir;
    runwaiterinfo *waiter = nullptr;
    void SetUp() override {
        // No waiter exists yet at this point, so the list can be cleared without the lock.
        Events.clear();
        SetAsyncEventPoster(RecordEvent);
    }
    void TearDown() override {
        // Stopping comes first, since until then the waiter may still use its record and the
        // poster. After ExpectOneEndEvent this is a second stop of the same waiter, which
        // StopRunWaiter has to tolerate.
        if (waiter) StopRunWaiter(waiter);
        FreeMemory(waiter);
        SetAsyncEventPoster(nullptr);
    }
    void Start(const char *program) {
        waiter = NewRunWaiter(program, (">" + dir / "log").c_str(), 7);
        ASSERT_NE(waiter, nullptr);
        ASSERT_EQ(StartRunWaiter(waiter), 0);
        ASSERT_GT(waiter->pid, 0);
    }
    // Waits for the first event; a generous bound only keeps a broken waiter from hanging the test.
    bool AwaitEvent() {
        std::unique_lock<std::mutex> hold(EventLock);
        // The condition is checked before sleeping, so an event that arrived before this call is
        // not missed. After 60 seconds without one the result is false.
        return EventArrived.wait_for(hold, std::chrono::seconds(60), [] { return !Events.empty(); });
    }
    // Once the waiter is stopped no event can follow: exactly one was posted, for this waiter.
    void ExpectOneEndEvent() {
        StopRunWaiter(waiter);
        ASSERT_EQ(Events.size(), 1u);
        EXPECT_EQ(Events[0].type, ASYNCEVENT_RUNFINISHED);
        EXPECT_EQ(Events[0].object, waiter);
        // waitpid gives -1 for other errors too, so errno is cleared and then has to be ECHILD:
        // this process no longer has such a child.
        errno = 0;
        EXPECT_EQ(waitpid(waiter->pid, nullptr, WNOHANG), -1);  // reaped already
        EXPECT_EQ(errno, ECHILD);
    }
};

TEST_F(RunWaiterTest, ProgramThatExitsWithAStatusPostsOneEvent) {
    ScopedEnv status("QV_ARGV_EXIT", "3");
    Start(PRINTER.c_str());
    EXPECT_STREQ(waiter->program, PRINTER.c_str());
    EXPECT_EQ(waiter->userref, 7);
    ASSERT_TRUE(AwaitEvent());
    ExpectOneEndEvent();
    EXPECT_EQ(PrintedArgs(ReadFile(dir / "log")), (Args{PRINTER}));
}

TEST_F(RunWaiterTest, ProgramKilledBySignalPostsOneEvent) {
    // Has to be in place before Start, since the child takes its environment at launch. The kill
    // below needs a program that has not ended by itself.
    ScopedEnv wait("QV_ARGV_WAIT", "1");
    Start(PRINTER.c_str());
    ASSERT_EQ(kill(waiter->pid, SIGKILL), 0);
    ASSERT_TRUE(AwaitEvent());
    ExpectOneEndEvent();
}

TEST_F(RunWaiterTest, ProgramThatCannotStartFailsTheWaiter) {
    waiter = NewRunWaiter((dir / "missing").c_str(), nullptr, -1);
    ASSERT_NE(waiter, nullptr);
    EXPECT_EQ(waiter->args, nullptr);
    // The caller sees ERR_THREAD and not the ERR_EXECUTE of a direct launch. No thread is left
    // behind, yet TearDown still stops and frees this waiter.
    EXPECT_EQ(StartRunWaiter(waiter), ERR_THREAD);
    EXPECT_EQ(waiter->thread, nullptr);
    EXPECT_TRUE(Events.empty());
}

TEST_F(RunWaiterTest, ProgramOutlivingItsWaiterIsReapedLater) {
    ScopedEnv wait("QV_ARGV_WAIT", "1");
    Start(PRINTER.c_str());
    pid_t pid = waiter->pid;
    // Stopping the waiter does not end the program. It runs on without a waiter, and no event is
    // posted for it.
    StopRunWaiter(waiter);
    EXPECT_TRUE(Events.empty());
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    siginfo_t info{};
    // WNOWAIT waits for the program's end but leaves the zombie in place. Without this step
    // ReapPrograms could run before the program has died and find nothing to collect.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie now
    ReapPrograms();
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// Runs the launches of every kind under strace and looks for a shell among the programs executed.
TEST(LaunchSpy, NoShellIsEverStarted) {
    // The variable separates the two roles of this test. The traced run has to return at the end
    // of this branch, or it would start strace on itself again.
    if (std::getenv("QV_SPY_TARGET")) {
        // The traced run: a synchronous and an asynchronous launch, a document and a failed exec.
        TempDir dir;
        ASSERT_EQ(LaunchProgram(PRINTER.c_str(), ("\"a b\" >" + dir / "log").c_str(), 0, nullptr), 0);
        pid_t pid = 0;
        ASSERT_EQ(LaunchProgram(PRINTER.c_str(), ("c >" + dir / "log").c_str(), 1, &pid), 0);
        waitpid(pid, nullptr, 0);
        std::filesystem::create_directory(dir / "bin");
        std::filesystem::create_symlink(PRINTER, dir / "bin/xdg-open");
        ScopedEnv path("PATH", dir / "bin" + ":/usr/bin:/bin");
        // Set after the first two launches, which name their output file in the argument text; the
        // document launch cannot.
        ScopedEnv out("QV_ARGV_OUT", dir / "opened");
        WriteFile(dir / "doc.txt", "text");
        ASSERT_EQ(LaunchProgram((dir / "doc.txt").c_str(), nullptr, 1, &pid), 0);
        waitpid(pid, nullptr, 0);
        WriteFile(dir / "script", "echo hello\n");  // no interpreter line: must not go to a shell
        chmod((dir / "script").c_str(), 0755);
        // On a file without a recognised format execvp falls back to running it with /bin/sh. The
        // launch has to report the failure instead.
        EXPECT_EQ(LaunchProgram((dir / "script").c_str(), nullptr, 0, nullptr), ERR_EXECUTE);
        return;
    }
    TempDir dir;
    const std::string log = dir / "strace.log";
    int status = 0;
    // The path uses this process's own number because /proc/self would mean whichever process
    // resolves it. Leak detection is turned off since LeakSanitizer does not work under ptrace,
    // which strace uses. -f follows the children, where the launches happen.
    test::RunCommand("QV_SPY_TARGET=1 ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=execve -o " + log +
                         " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=LaunchSpy.* 2>&1",
                     &status);
    ASSERT_EQ(status, 0) << ReadFile(log);
    const std::string trace = ReadFile(log);
    // Group 1 is the path passed to execve, group 2 the result. Where group 2 stays empty the call
    // counts as not having run, but the name is still checked, so even a failed attempt to start a
    // shell is caught.
    const std::regex execve("execve\\(\"([^\"]*)\"[^\\n]*?(= 0|= -1 [A-Z]+)?\\n");
    int printerruns = 0, openerruns = 0;
    for (std::sregex_iterator it(trace.begin(), trace.end(), execve), end; it != end; ++it) {
        std::string program = (*it)[1];
        std::string name = program.substr(program.rfind('/') + 1);
        EXPECT_TRUE(name != "sh" && name != "bash" && name != "dash" && name != "busybox") << (*it)[0];
        bool ran = (*it)[2] == "= 0";
        printerruns += ran && program == PRINTER;
        openerruns += ran && name == "xdg-open";
    }
    // The synchronous and the asynchronous launch make two. The document launch runs the same
    // helper through the link, so its path ends in xdg-open and it is counted separately.
    EXPECT_EQ(printerruns, 2) << trace;
    EXPECT_EQ(openerruns, 1) << trace;
}

}  // namespace
}  // namespace qv
