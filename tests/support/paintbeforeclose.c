// Preloaded into the player by the desktop run of the applet cases (beside windowshots): just before a
// display's window closes (the player first takes handlers off its drawing area) and before it is
// minimised, the window gets what the window system reports and the drawing GTK still owes it, and then
// its client area is read back from the X server, menu bar included: $QV_VIEW_SNAPSHOTS/NNN.ppm, with a
// line "NNN.ppm WIDTHxHEIGHT TITLE" in shots.txt there, as the headless run keeps its views. So the picture
// is the one of that moment on both back ends; without the drawing owed, a script that draws and ends at
// once would leave on screen what GTK painted before, which no user sees for longer than the window takes
// to close.
//
// GTK comes with the desktop module, opened with RTLD_LOCAL: the real functions are looked up in its
// libraries, which are loaded whenever these are called. Nothing here links GLib or GTK.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef unsigned long gulong;
typedef unsigned int guint;
typedef unsigned int GQuark;
typedef void *gpointer;
typedef struct {
    gulong g_type;
} GTypeClass;
typedef struct {
    GTypeClass *g_class;
} GTypeInstance;

enum { MATCH_DATA = 1 << 4 };

static void *Real(const char *library, const char *name) {
    void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    void *function = handle ? dlsym(handle, name) : NULL;
    if (handle) dlclose(handle);
    return function;
}

#define GTK "libgtk-3.so.0"
#define GDK "libgdk-3.so.0"
#define PIXBUF "libgdk_pixbuf-2.0.so.0"
#define GLIB "libglib-2.0.so.0"
#define GOBJECT "libgobject-2.0.so.0"

static void Keep(gpointer widget, gpointer window) {
    static int shots;
    const char *folder = getenv("QV_VIEW_SNAPSHOTS");
    gpointer (*toplevel)(gpointer) = Real(GTK, "gtk_widget_get_toplevel");
    const char *(*title)(gpointer) = Real(GTK, "gtk_window_get_title");
    int (*width)(gpointer) = Real(GDK, "gdk_window_get_width");
    int (*height)(gpointer) = Real(GDK, "gdk_window_get_height");
    gpointer (*read)(gpointer, int, int, int, int) = Real(GDK, "gdk_pixbuf_get_from_window");
    unsigned char *(*pixels)(gpointer) = Real(PIXBUF, "gdk_pixbuf_get_pixels");
    int (*stride)(gpointer) = Real(PIXBUF, "gdk_pixbuf_get_rowstride");
    int (*channels)(gpointer) = Real(PIXBUF, "gdk_pixbuf_get_n_channels");
    void (*unref)(gpointer) = Real(GOBJECT, "g_object_unref");
    if (!folder || !toplevel || !title || !width || !height || !read || !pixels || !stride || !channels ||
        !unref)
        return;
    int w = width(window), h = height(window);
    gpointer picture = w > 0 && h > 0 ? read(window, 0, 0, w, h) : NULL;
    if (!picture) return;
    char name[32], path[4096];
    snprintf(name, sizeof name, "%03d.ppm", ++shots);
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE *f = fopen(path, "wb");
    if (f) {
        fprintf(f, "P6\n%d %d\n255\n", w, h);
        const unsigned char *p = pixels(picture);
        int n = channels(picture), s = stride(picture);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                fwrite(p + (size_t)y * (size_t)s + (size_t)x * (size_t)n, 1, 3, f);
        fclose(f);
    }
    unref(picture);
    snprintf(path, sizeof path, "%s/shots.txt", folder);
    if ((f = fopen(path, "a"))) {
        const char *t = title(toplevel(widget));
        fprintf(f, "%s %dx%d %s\n", name, w, h, t ? t : "");
        fclose(f);
    }
}

// Handles what the window system reports (a new size is laid out), as the player's pump would, until it
// falls quiet, runs the pending "draw" handlers of the widget's window now, and waits until the X server
// has drawn.
static void PaintPending(gpointer widget) {
    gpointer (*window_of)(gpointer) = Real(GTK, "gtk_widget_get_window");
    int (*drawable)(gpointer) = Real(GTK, "gtk_widget_is_drawable");
    void (*process)(gpointer, int) = Real(GDK, "gdk_window_process_updates");
    gpointer (*display_of)(gpointer) = Real(GDK, "gdk_window_get_display");
    void (*sync)(gpointer) = Real(GDK, "gdk_display_sync");
    int (*pending)(gpointer) = Real(GLIB, "g_main_context_pending");
    int (*iteration)(gpointer, int) = Real(GLIB, "g_main_context_iteration");
    if (!window_of || !drawable || !process || !display_of || !sync || !pending || !iteration ||
        !drawable(widget))
        return;
    gpointer window = window_of(widget);
    if (!window) return;
    // Until nothing more came for 100 ms (3 s at most): the window manager answers a resize asked just
    // before with a round trip of its own.
    void (*sleep)(gulong) = Real(GLIB, "g_usleep");
    if (!sleep) return;
    for (int quiet = 0, waited = 0; quiet < 10 && waited < 300; waited++) {
        sync(display_of(window));
        int handled = 0;
        for (; handled < 1000 && pending(NULL); handled++)
            iteration(NULL, 0);
        quiet = handled ? 0 : quiet + 1;
        sleep(10000);
    }
    process(window, 1);
    sync(display_of(window));
}

static void KeepWidget(gpointer widget) {
    gpointer (*window_of)(gpointer) = Real(GTK, "gtk_widget_get_window");
    int (*drawable)(gpointer) = Real(GTK, "gtk_widget_is_drawable");
    if (window_of && drawable && drawable(widget) && window_of(widget)) Keep(widget, window_of(widget));
}

static int IsA(gpointer instance, const char *type) {
    static const char *(*type_name)(gulong);
    if (!type_name) type_name = Real(GOBJECT, "g_type_name");
    GTypeInstance *i = instance;
    const char *name = i && i->g_class && type_name ? type_name(i->g_class->g_type) : NULL;
    return name && strcmp(name, type) == 0;
}

// The area whose window was last read: the player takes handlers off it twice (its input's, then its own).
static gpointer kept;

guint g_signal_handlers_disconnect_matched(gpointer instance, int mask, guint signal, GQuark detail,
                                           gpointer closure, gpointer func, gpointer data) {
    static guint (*real)(gpointer, int, guint, GQuark, gpointer, gpointer, gpointer);
    if (!real) real = Real(GOBJECT, "g_signal_handlers_disconnect_matched");
    // The player takes its handlers off the area (by their data) first when it closes a window.
    if (mask == MATCH_DATA && instance != kept && IsA(instance, "GtkDrawingArea")) {
        PaintPending(instance);
        KeepWidget(instance);
        kept = instance;
    }
    return real ? real(instance, mask, signal, detail, closure, func, data) : 0;
}

void gtk_window_iconify(gpointer window) {
    static void (*real)(gpointer);
    if (!real) real = Real(GTK, "gtk_window_iconify");
    PaintPending(window);
    KeepWidget(window);
    if (real) real(window);
}

// A new area may come where a destroyed one was.
void gtk_widget_destroy(gpointer widget) {
    static void (*real)(gpointer);
    if (!real) real = Real(GTK, "gtk_widget_destroy");
    if (IsA(widget, "GtkWindow")) kept = NULL;
    if (real) real(widget);
}
