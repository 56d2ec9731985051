// The desktop back end's application shell: connecting to the X display, GLib's main context as the event
// loop, the screen-saver inhibition over the session bus, and the bus GIO starts for the choosers where
// there is none.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkscreens.h"

namespace qv {

namespace {

guint32 InhibitCookie = 0;
GDBusConnection *SessionBus = nullptr;
// The bus GIO starts for GTK's choosers when there is none; see GtkKeepChooserBus.
GDBusConnection *ChooserBus = nullptr;

// A session bus is there when its address is given or the user's runtime folder has one. GIO would
// otherwise start a bus of its own for the X display, which nobody else would talk to.
bool HasSessionBus() {
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    gchar *path = g_build_filename(runtime, "bus", nullptr);
    bool found = g_file_test(path, G_FILE_TEST_EXISTS);
    g_free(path);
    return found;
}

gboolean TimeOut(gpointer data) {
    *static_cast<int *>(data) = 1;
    return G_SOURCE_REMOVE;
}

}  // namespace

int32_t OpenDesktop() {
    // The start-up may ask for the applet before it chooses the back end: the second open finds GTK ready.
    static bool opened = false;
    if (opened) return 0;
    // Wayland sessions run X11 clients through XWayland, which sets DISPLAY too: one window system to get
    // right. Without DISPLAY there is nothing to connect to.
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) return 1;
    gdk_set_allowed_backends("x11");
    // GTK would switch the whole process to the user's locale, and with it the decimal point of every
    // number the scripts format: texts are converted where they meet GTK instead.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    // GTK's dialog templates name Pango's types, which its builder otherwise looks up by their get_type
    // functions in the program's global symbols: opened as a module, we put none there, and the font
    // dialog would be built with columns of no type.
    g_type_ensure(PANGO_TYPE_FONT_FAMILY);
    g_type_ensure(PANGO_TYPE_FONT_FACE);
    WatchDesktopClipboard();
    opened = true;
    return 0;
}

void CloseDesktop() {
    GtkInhibitScreenSaver(0);
    FreeDesktopPointers();
    if (SessionBus) g_object_unref(SessionBus);
    if (ChooserBus) g_object_unref(ChooserBus);
    SessionBus = ChooserBus = nullptr;
    GtkPumpPlatformEvents();
}

// A source that is always ready (an endless animation) must not keep the pump from returning.
void GtkPumpPlatformEvents() {
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); i++)
        g_main_context_iteration(nullptr, FALSE);
}

int32_t GtkWaitEvents(int32_t timeout) {
    int passed = 0;
    guint source = timeout >= 0 ? g_timeout_add(static_cast<guint>(timeout), TimeOut, &passed) : 0;
    g_main_context_iteration(nullptr, TRUE);
    if (source && !passed) g_source_remove(source);
    GtkPumpPlatformEvents();
    return passed;
}

void GtkForceEventLoopIteration() {
    g_main_context_wakeup(nullptr);
}

GDBusConnection *GtkSessionBus() {
    if (!SessionBus && HasSessionBus()) SessionBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return SessionBus;
}

// Without a session bus, the file and colour choosers (their settings, the file chooser's services) make GIO
// start a bus of its own for the X display: dbus-launch runs as the program's child, in a terminal's
// foreground process group, so a Ctrl+C there ends that bus as well. GIO ends a program whose shared
// session connection closes with a SIGTERM, which would cut short the orderly end the Ctrl+C asked for. The
// shared connection is made here before a chooser is, kept, and told not to.
void GtkKeepChooserBus() {
    if (HasSessionBus()) return;
    if (ChooserBus && !g_dbus_connection_is_closed(ChooserBus)) return;
    if (ChooserBus) g_object_unref(ChooserBus);
    ChooserBus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (ChooserBus) g_dbus_connection_set_exit_on_close(ChooserBus, FALSE);
}

// One inhibition for all displays; without a session bus or a screen-saver service nothing happens.
void GtkInhibitScreenSaver(int32_t on) {
    if (on && !InhibitCookie) {
        if (!GtkSessionBus()) return;
        GVariant *reply = g_dbus_connection_call_sync(
            SessionBus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "Inhibit",
            g_variant_new("(ss)", "Quarvelle", "Quarvelle is in presentation mode"), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) {
            g_variant_get(reply, "(u)", &InhibitCookie);
            g_variant_unref(reply);
        }
    } else if (!on && InhibitCookie && SessionBus) {
        GVariant *reply = g_dbus_connection_call_sync(
            SessionBus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", InhibitCookie), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        InhibitCookie = 0;
    }
}

}  // namespace qv
