// Notifications on a private session bus (dbus-run-session) with python3-dbusmock's notification daemon
// as the desktop's service: what it was sent, and the sound hint only when asked.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "system/system/requesters.h"

namespace qv {
namespace {

// Copies the file byte for byte, spaces and newlines included; a file that cannot be opened gives
// an empty string, so the searches in the log then fail.
std::string ReadFile(const char *path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DesktopNotifications, TitleTextAndTheSoundHint) {
    // The old log goes first, so lines of an earlier run cannot match. The daemon runs in the
    // background: the shell returns 0 even when the daemon fails to start, which is why the loop
    // below asks the bus itself.
    ASSERT_EQ(std::system("rm -f notify.log; /usr/bin/python3 -m dbusmock --session --template "
                          "notification_daemon -l notify.log > /dev/null 2>&1 & echo $! > daemon.pid"),
              0);
    GDBusConnection *bus = GtkSessionBus();
    ASSERT_NE(bus, nullptr) << "no session bus: run under dbus-run-session";
    bool up = false;
    // At most 500 tries with 20 ms between them, so about ten seconds of sleeping before the test
    // gives up.
    for (int i = 0; i < 500 && !up; i++) {
        GVariant *reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
            up = owned;
        }
        if (!up) usleep(20000);
    }
    ASSERT_TRUE(up) << "the mock notification daemon did not start";
    const requesteropsinfo *ops = DesktopPlatform.ops->requesters;
    EXPECT_EQ(ops->notify("Loud title", "first text", 0, 2000, 0), 0);
    EXPECT_EQ(ops->notify("Quiet title", "second text", 0, 0, 1), 0);
    std::system("kill $(cat daemon.pid)");
    std::string log = ReadFile("notify.log");
    size_t loud = log.find("\"Loud title\" \"first text\"");
    size_t quiet = log.find("\"Quiet title\" \"second text\"");
    ASSERT_NE(loud, std::string::npos) << log;
    ASSERT_NE(quiet, std::string::npos) << log;
    // Each call is cut to its own log line, so a hint logged for one notification is never found
    // in the other's. On a last line without a newline, substr simply stops at the end of the log.
    std::string first = log.substr(loud, log.find('\n', loud) - loud);
    std::string second = log.substr(quiet, log.find('\n', quiet) - quiet);
    EXPECT_EQ(first.find("suppress-sound"), std::string::npos) << first;
    EXPECT_NE(second.find("suppress-sound"), std::string::npos) << second;
    EXPECT_NE(first.find(" 2000"), std::string::npos) << first;
}

}  // namespace
}  // namespace qv
