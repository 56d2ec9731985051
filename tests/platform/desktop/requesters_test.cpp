// The desktop requesters as a user answers them: xdotool waits for the dialog by its title, gives it the
// focus and types, while the requester runs its modal loop on the main thread.
#include "system/system/requesters.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "kernel/runtime.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/pump.h"
#include "tests/support/runcommand.h"

namespace qv {
namespace {

const requesteropsinfo *Ops() {
    return DesktopPlatform.ops->requesters;
}

// Types into the dialog titled title once it is on screen: xdotool commands separated by ';', each run on
// its own (a "type" takes the rest of its command line as its text).
class User {
  public:
    // The thread takes copies of both strings, because the caller's temporaries are gone once the
    // constructor returns, while the requester is still to open.
    User(const std::string &title, const std::string &actions) {
        thread_ = std::thread([title, actions] {
            std::string id;
            // The search starts before the requester is called, so it is repeated up to 500 times
            // with 10 ms between tries. The anchors ask for the whole title: "qv-list" does not
            // match "qv-listescape".
            for (int i = 0; i < 500 && id.empty(); i++) {
                id = RunCommand("xdotool search --onlyvisible --name '^" + title + "$' | head -n 1");
                // Drops the newline after the window id, which would otherwise split the commands
                // built from it.
                id = id.substr(0, id.find('\n'));
                if (id.empty()) usleep(10000);
            }
            if (id.empty()) return;
            // The pause is part of the same xdotool command, so no key is sent until 0.3 s after
            // the dialog has the focus.
            RunCommand("xdotool windowfocus --sync " + id + " sleep 0.3");
            // Runs the piece between at and the next semicolon, then steps over that semicolon.
            // For "key Return" the end is 10 and at becomes 11, past the size, which ends the
            // loop.
            for (size_t at = 0; at <= actions.size();) {
                size_t end = actions.find(';', at);
                if (end == std::string::npos) end = actions.size();
                RunCommand("xdotool " + actions.substr(at, end - at));
                at = end + 1;
            }
        });
    }
    // Waits until the last command has run. Each test closes the User's block before it goes on,
    // so keys meant for one dialog cannot reach the next.
    ~User() { thread_.join(); }

  private:
    std::thread thread_;
};

class DesktopRequesters : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(DesktopPlatform.Open(), 0) << "no X display";
        QuietMode = 1;
    }
};

TEST_F(DesktopRequesters, SystemRequesterAnswersReturnAndCancel) {
    // Starts at a value that neither answer gives, so the first check also shows that the
    // requester stored its result.
    int choice = -1;
    {
        User user("qv-system", "key Return");
        ASSERT_EQ(Ops()->systemrequest("qv-system", "Go on?", "OK|Cancel", 1, &choice), 0);
    }
    EXPECT_EQ(choice, 1);
    {
        User user("qv-escape", "key Escape");
        ASSERT_EQ(Ops()->systemrequest("qv-escape", "Go on?", "Yes|No|Cancel", 4, &choice), 0);
    }
    EXPECT_EQ(choice, 0) << "Escape is the Cancel button";
}

TEST_F(DesktopRequesters, StringAndListRequesters) {
    char text[64] = "unchanged";
    int ok = -1;
    {
        // The single quotes keep both words in one shell argument, and the delay leaves 20 ms
        // between keystrokes.
        User user("qv-string", "type --delay 20 'typed words'; key Return");
        ASSERT_EQ(Ops()->stringrequest("qv-string", "Name?", "", 0, 0, 0, text, sizeof text, &ok), 0);
    }
    EXPECT_EQ(ok, 1);
    EXPECT_STREQ(text, "typed words");
    {
        User user("qv-numbers", "type --delay 20 '1x2'; key Return");
        ASSERT_EQ(Ops()->stringrequest("qv-numbers", "Count?", "", 3, 0, 0, text, sizeof text, &ok), 0);
    }
    EXPECT_STREQ(text, "12") << "a letter in a number field is refused";
    {
        // End puts the cursor behind the initial "abc". With the limit of 5 only two of the three
        // typed letters fit, which gives "abcxy".
        User user("qv-limit", "key End; type --delay 20 'xyz'; key Return");
        ASSERT_EQ(Ops()->stringrequest("qv-limit", "Short?", "abc", 0, 5, 0, text, sizeof text, &ok), 0);
    }
    EXPECT_STREQ(text, "abcxy");
    {
        // Cancel empties the buffer: neither the initial "x", the typed "gone" nor the "abcxy"
        // left by the request before survives.
        User user("qv-cancel", "type --delay 20 'gone'; key Escape");
        ASSERT_EQ(Ops()->stringrequest("qv-cancel", "Name?", "x", 0, 0, 0, text, sizeof text, &ok), 0);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_STREQ(text, "");
    // No list here has a row 7, so an answer that was never stored would show.
    int row = 7;
    {
        User user("qv-list", "key Return");
        // The rows are strings that each end in a nul, and the literal's own closing nul adds an
        // empty string after the last. Rows count from 0, so row 1 is "two".
        ASSERT_EQ(Ops()->listrequest("qv-list", "Pick", "one\0two\0three\0", 1, &row), 0);
    }
    EXPECT_EQ(row, 1) << "Return is OK on the row selected";
    {
        User user("qv-none", "key Return");
        ASSERT_EQ(Ops()->listrequest("qv-none", "Pick", "one\0two\0", -1, &row), 0);
    }
    EXPECT_EQ(row, -1) << "OK with no row selected";
    {
        User user("qv-listescape", "key Escape");
        ASSERT_EQ(Ops()->listrequest("qv-listescape", "Pick", "one\0two\0", 0, &row), 0);
    }
    EXPECT_EQ(row, -1);
}

TEST_F(DesktopRequesters, FileTypedIntoTheLocationComesBackAsFolderAndName) {
    // An absolute path, since it is typed into the dialog as it stands. The file is created first,
    // so the name typed is that of an existing file.
    std::filesystem::path folder = std::filesystem::current_path() / "chosen";
    std::filesystem::create_directories(folder);
    RunCommand("touch '" + (folder / "pick.txt").string() + "'");
    char chosen[1024], names[1024];
    int count = -1;
    {
        // Ctrl+L brings up the file chooser's location entry. The pauses give the entry time to
        // appear before the typing and to take in the path before Return.
        User user("qv-file", "key ctrl+l; sleep 0.3; type --delay 20 '" + (folder / "pick.txt").string() +
                                 "'; sleep 0.3; key Return");
        ASSERT_EQ(Ops()->filerequest("qv-file", "", 0, folder.c_str(), "", chosen, sizeof chosen, names,
                                     sizeof names, &count),
                  0);
    }
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::string(chosen), folder.string());
    EXPECT_STREQ(names, "pick.txt");
    {
        User user("qv-filecancel", "key Escape");
        ASSERT_EQ(Ops()->filerequest("qv-filecancel", "", 0, folder.c_str(), "", chosen, sizeof chosen, names,
                                     sizeof names, &count),
                  0);
    }
    EXPECT_EQ(count, 0);
}

// A terminal's signal that comes while a requester is being built (building the file chooser can take
// seconds on a busy machine) answers it as cancelled before its dialog is ever shown: here the signal came
// before each requester was asked of the dialogs themselves.
TEST_F(DesktopRequesters, ASignalWhileBeingBuiltAnswersBeforeTheDialogIsShown) {
    // Static, so that the lambda can count without a capture; a lambda with captures would not
    // convert to the plain function pointer that GLib takes.
    static int shown = 0;
    guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    // An emission hook sees the signal from every widget, whichever dialog it belongs to, so the
    // test needs no access to the requesters' own windows. Only windows are counted, and returning
    // TRUE keeps the hook installed.
    gulong hook = g_signal_add_emission_hook(
        map, 0,
        [](GSignalInvocationHint *, guint, const GValue *params, gpointer) -> gboolean {
            if (GTK_IS_WINDOW(g_value_get_object(&params[0]))) shown++;
            return TRUE;
        },
        nullptr, nullptr);
    // The signal is only noted, not raised, and stays noted for all six requesters until the call
    // with 0 below. No User is started here, so nothing would answer a dialog that did open.
    NoteQuitSignal(SIGINT);
    // None of the requesters answers -5, so every check below also proves that the result was
    // written.
    int choice = -5, ok = -5, count = -5;
    char text[64] = "x", folder[64] = "x", names[64] = "x";
    fontrequestinfo font{};
    EXPECT_EQ(Ops()->systemrequest("qv-quit", "Go on?", "OK|Cancel", 1, &choice), 0);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(Ops()->stringrequest("qv-quit", "Name?", "x", 0, 0, 0, text, sizeof text, &ok), 0);
    EXPECT_EQ(ok, 0);
    // A cancelled list answers -1 and not 0, because 0 is its first row.
    EXPECT_EQ(Ops()->listrequest("qv-quit", "Pick", "one\0two\0", 0, &choice), 0);
    EXPECT_EQ(choice, -1);
    EXPECT_EQ(
        Ops()->filerequest("qv-quit", "", 0, "/", "", folder, sizeof folder, names, sizeof names, &count), 0);
    EXPECT_EQ(count, 0);
    // Set again because the string requester has already left 0 here, which would pass even if the
    // next requester stored nothing.
    ok = -5;
    EXPECT_EQ(Ops()->pathrequest("qv-quit", 0, "/", text, sizeof text, &ok), 0);
    EXPECT_EQ(ok, 0);
    ok = -5;
    EXPECT_EQ(Ops()->fontrequest("qv-quit", "Sans", 12, &font, &ok), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(Ops()->colorrequest("qv-quit", 0xFF, &choice), 0);
    EXPECT_EQ(choice, -1);
    // Both the noted signal and the hook belong to the whole process: left in place, they would
    // reach into whatever test runs next.
    NoteQuitSignal(0);
    g_signal_remove_emission_hook(map, hook);
    EXPECT_EQ(shown, 0) << "dialogs shown";
}

}  // namespace
}  // namespace qv
