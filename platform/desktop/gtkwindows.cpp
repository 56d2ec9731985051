// The desktop back end's display windows: a GtkWindow per open display with a GtkDrawingArea whose "draw"
// handler runs the shell's drawing pass through cairo, and the window system's happenings turned into
// events and the record's flags. A backfill has no window of its own: it is drawn in its display's, one
// window that covers the monitor, which draws the frame of a windowed display itself.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/kernels/pixelexport.h"
#include "graphics/kernels/pixelformat.h"
#include "kernel/charset/charset.h"
#include "kernel/console.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "kernel/playerrun.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/desktop/gtkscreens.h"
#include "platform/desktop/nativefont.h"
#include "platform/headless/pointers.h"
#include "platform/headless/screens.h"
#include "platform/modules/backends.h"
#include "platform/shell/input.h"
#include "platform/shell/menus.h"
#include "platform/shell/pump.h"
#include "platform/shell/viewdrawing.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

// How long configure events that differ from the program's request are taken for its transit.
constexpr int64_t kAskMicros = 3000000;
constexpr guint kPresentMillis = 50;
// How long a new window waits at most for the window manager's frame.
constexpr guint kFrameWaitMillis = 2000;
// How long a configure event waits for the frame extents of a window the manager frames anew.
constexpr guint kReframeMillis = 500;
constexpr uint32_t kBorderless = 0x1, kSizeable = 0x2, kNoHide = 0x20, kNoClose = 0x4000,
                   kHideFromTaskbar = 0x80000, kAlwaysOnTop = 0x400000;

struct gtkwindowinfo {
    displayarrayinfo *display;
    GtkWidget *window, *area;
    GtkWidget *menubar;  // above the area, hidden without menus
    GtkAccelGroup *accel;
    // The frame position and view size (points, fractional where they fall between two) the program last
    // asked for: a configure event that reports them is the program's own.
    double askedx, askedy, askedwidth, askedheight;
    int32_t askedbar;  // the menu bar's height then
    // Configure events still to come from the program's last request: GTK may report a move and a size
    // apart, and late, and a window manager that is still framing a new window reports its old geometry
    // (prior*) a few times first. The answer ends the wait: the asked size, wherever the manager put the
    // frame (it keeps windows on the screen), or for a move alone the asked place. Events of the old
    // geometry are passed over until the request is older than askuntil (monotonic microseconds); any
    // other ends the wait once three came and the request is that old, and is then the window system's
    // own (a manager that refused the request, or the user).
    int32_t askpending;
    int64_t askuntil;
    // The wait is for a restore, which asks for no new geometry: only the window's own ends it.
    int32_t askexact;
    // Ends the wait at askuntil: a manager that keeps the window where it is may send no further event.
    guint asktimer;
    double priorx, priory, priorwidth, priorheight;
    // GTK asks X for whole points only: the asked geometry's X pixels are still to be asked of X itself
    // this many times when GTK's nearest geometry comes back (AskPixels).
    int32_t pixelsasked;
    int32_t draws;
    int32_t marked;  // a part of the view waits for its drawing pass
    int32_t framed;  // the window manager has said how wide its frame is
    // The manager kept the window in its frame window as the frame extents say (FramedAnew); a configure
    // event that found it elsewhere is held back until the new extents come, or until reframetimer ends.
    int32_t framematched;
    guint reframetimer;
    void *input;  // gtkinput.cpp's
    // A backfilled display's window holds its backfill too: an area of the monitor's size under the
    // display's own (which lies over it at the display's place), with the input of the backfill display.
    GtkWidget *backfillarea;
    void *backfillinput;
    int32_t backfillmarked;  // a part of the backfill waits for its drawing pass
    GdkRectangle viewplace;  // the display's area in that window (points)
    // A windowed display's frame, drawn by the window around the display's area: its place in the window,
    // and where the display is in it (the frame's corner and the view's size, points, fractional where
    // units are finer).
    GtkWidget *framearea;
    GdkRectangle frameplace;
    double placex, placey, placewidth, placeheight;
    // A drag of the frame by the user: what it does (FRAMEHIT_*), where the pointer went down on the screen
    // and the place then; the button pressed down, which acts when released over it.
    int32_t framedrag, framehit;
    double dragrootx, dragrooty, dragx, dragy, dragwidth, dragheight;
};

gtkwindowinfo *GtkOf(const displayarrayinfo *d) {
    platformwindowinfo *w = d ? WindowRecord(d) : nullptr;
    return w ? static_cast<gtkwindowinfo *>(w->backend) : nullptr;
}

// A backfill gets no window of its own: its picture is drawn in its display's window, around the display.
bool WindowlessBackfill(const displayarrayinfo *b) {
    return b && b->backfilldisplay && b->backeddisplay;
}

// The open backfill drawn in the display's window, or none.
displayarrayinfo *DrawnBackfillOf(const displayarrayinfo *d) {
    for (displayarrayinfo *b = ShellDisplays(); b; b = b->next)
        if (b->backeddisplay == d && WindowlessBackfill(b) && b->windowbitmap) return b;
    return nullptr;
}

// The window that draws a windowless backfill: its display's, when made with a place for it.
gtkwindowinfo *HostOf(const displayarrayinfo *b) {
    gtkwindowinfo *host = WindowlessBackfill(b) ? GtkOf(b->backeddisplay) : nullptr;
    return host && host->backfillarea ? host : nullptr;
}

double ScreenBackingFactor() {
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor ? gdk_monitor_get_scale_factor(monitor) : 1.0;
}

// Titles go to GTK in UTF-8.
void SetTitle(GtkWidget *window, const char *title) {
    if (UTF8Mode) {
        gtk_window_set_title(GTK_WINDOW(window), title);
        return;
    }
    gchar *text = g_convert(title, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    gtk_window_set_title(GTK_WINDOW(window), text ? text : "");
    g_free(text);
}

// ---- The drawing pass through cairo ----

struct cairopainterinfo {
    cairo_t *cr;
    double f;
};

void CairoFillBlack(void *context, int32_t x, int32_t y, int32_t width, int32_t height) {
    auto *p = static_cast<cairopainterinfo *>(context);
    cairo_save(p->cr);
    cairo_set_antialias(p->cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(p->cr, 0, 0, 0);
    cairo_rectangle(p->cr, x / p->f, y / p->f, width / p->f, height / p->f);
    cairo_fill(p->cr);
    cairo_restore(p->cr);
}

void CairoDrawBitmap(void *context, bitmapinfo *bitmap, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                     int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t smooth, int32_t withalpha) {
    auto *p = static_cast<cairopainterinfo *>(context);
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(bitmap, LOCKF_READ, &lock)) return;
    if (lock.bytesperpixel != 4 || sw < 1 || sh < 1) {
        UnlockBitMapPixels(&lock);
        return;
    }
    auto *first = static_cast<uint8_t *>(lock.pixels) + (int64_t{sy} * lock.rowstride + sx) * 4;
    int stride = lock.rowstride * 4;
    // Conversions go to one buffer kept from draw to draw (all drawing runs on the main loop's thread): a
    // fresh one for every frame of a large view would cost clearing it and faulting its pages in each time.
    static std::vector<uint32_t> converted;
    if (converted.size() < static_cast<size_t>(sw) * sh) converted.resize(static_cast<size_t>(sw) * sh);
    if (!withalpha && lock.pixelformat == PIXFMT_BGRA32) {
        // The buffers' default (bytes A, R, G, B): whole rows through the export kernel into cairo's order.
        ExportARGB(lock.pixels, converted.data(), sx, sy, sw, sh, lock.rowstride, 4, lock.pixelformat);
        first = reinterpret_cast<uint8_t *>(converted.data());
        stride = sw * 4;
    } else if (withalpha || lock.pixelformat != PIXFMT_ARGB32) {
        // Cairo wants alpha premultiplied, the composition holds it straight.
        for (int32_t j = 0; j < sh; j++) {
            for (int32_t i = 0; i < sw; i++) {
                uint32_t c = LoadViewPixel(&lock, sx + i, sy + j), a = withalpha ? c >> 24 : 255;
                auto mul = [a](uint32_t v) { return (v * a + 127) / 255; };
                converted[size_t(j) * sw + i] =
                    a << 24 | mul(c >> 16 & 0xFF) << 16 | mul(c >> 8 & 0xFF) << 8 | mul(c & 0xFF);
            }
        }
        first = reinterpret_cast<uint8_t *>(converted.data());
        stride = sw * 4;
    }
    // Pixel format 10 is cairo's RGB24: then the surface wraps the locked pixels, no copy.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        first, withalpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, sw, sh, stride);
    cairo_surface_set_device_scale(surface, p->f, p->f);
    cairo_t *cr = p->cr;
    cairo_save(cr);
    cairo_rectangle(cr, dx / p->f, dy / p->f, dw / p->f, dh / p->f);
    cairo_clip(cr);
    cairo_translate(cr, dx / p->f, dy / p->f);
    if (dw != sw || dh != sh) cairo_scale(cr, static_cast<double>(dw) / sw, static_cast<double>(dh) / sh);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_t *pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, smooth ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    if (withalpha) cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
    UnlockBitMapPixels(&lock);
}

gboolean OnDraw(GtkWidget *area, cairo_t *cr, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    displayarrayinfo *d = g->display;
    double f = CoordinateFactor(d);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    int32_t ux = static_cast<int32_t>(std::floor(x1 * f)), uy = static_cast<int32_t>(std::floor(y1 * f));
    int32_t ux2 = static_cast<int32_t>(std::ceil(x2 * f)), uy2 = static_cast<int32_t>(std::ceil(y2 * f));
    platformwindowinfo *w = WindowRecord(d);
    if (w && w->transparent) {
        // Whatever the pass leaves undrawn stays see-through.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    cairopainterinfo painter{cr, f};
    viewpainterinfo ops{&painter, CairoFillBlack, CairoDrawBitmap};
    DrawDisplayView(d, UnitsFromPoints(d, gtk_widget_get_allocated_width(area)),
                    UnitsFromPoints(d, gtk_widget_get_allocated_height(area)), ux, uy, ux2 - ux, uy2 - uy,
                    &ops);
    g->draws++;
    g->marked = 0;
    return TRUE;
}

// The backfill's part of a full-screen display's window: black where the backfill's picture does not
// reach (a strip it leaves for the screen's menu bar), and its picture at its place on the monitor, which
// the window covers from its corner (askedx, askedy).
gboolean OnDrawBackfill(GtkWidget *, cairo_t *cr, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    g->backfillmarked = 0;
    displayarrayinfo *b = DrawnBackfillOf(g->display);
    if (!b) return TRUE;
    double f = CoordinateFactor(b);
    cairo_translate(cr, b->x / f - g->askedx, b->y / f - g->askedy);
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    int32_t ux = static_cast<int32_t>(std::floor(x1 * f)), uy = static_cast<int32_t>(std::floor(y1 * f));
    int32_t ux2 = static_cast<int32_t>(std::ceil(x2 * f)), uy2 = static_cast<int32_t>(std::ceil(y2 * f));
    cairopainterinfo painter{cr, f};
    viewpainterinfo ops{&painter, CairoFillBlack, CairoDrawBitmap};
    DrawDisplayView(b, b->width, b->height, ux, uy, ux2 - ux, uy2 - uy, &ops);
    return TRUE;
}

// ---- Happenings ----

// The inner size is the area's: the bar comes on top of it.
int32_t MenuBarHeight(gtkwindowinfo *g) {
    if (!g->menubar || !gtk_widget_get_visible(g->menubar)) return 0;
    int natural = 0;
    gtk_widget_get_preferred_height(g->menubar, nullptr, &natural);
    return natural;
}

// The window stays: the program decides. A "noclose" window takes no close from the window manager, whose
// close button or key it may keep whatever the window's hints say (OfferFunctions).
gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer data) {
    displayarrayinfo *d = static_cast<gtkwindowinfo *>(data)->display;
    if (!(d->flags & kNoClose)) PostWindowCloseRequest(d);
    return TRUE;
}

void ReleaseGtkWindow(displayarrayinfo *d, gtkwindowinfo *g) {
    if (g->reframetimer) g_source_remove(g->reframetimer);
    if (g->asktimer) g_source_remove(g->asktimer);
    DisconnectWindowInput(g->input);
    DisconnectWindowInput(g->backfillinput);
    FreeDisplayMenus(d, &GtkMenuBackend);
    g_signal_handlers_disconnect_by_data(g->window, g);
    g_signal_handlers_disconnect_by_data(g->area, g);
    if (g->backfillarea) g_signal_handlers_disconnect_by_data(g->backfillarea, g);
    if (g->framearea) g_signal_handlers_disconnect_by_data(g->framearea, g);
    gtk_widget_destroy(g->window);
    g_object_unref(g->accel);
    FreeMemory(g);
    WindowRecord(d)->backend = nullptr;
}

// Another client destroyed the window (an X DestroyWindow): GTK would destroy the widget under us, so we
// let it go ourselves with everything we hold of it, and take the loss as the window being closed. The
// display stays open without a window (drawing goes on into its bitmap, the window operations do
// nothing) until the program ends or the script's closewindow handler closes it.
gboolean OnDestroyedFromOutside(GtkWidget *, GdkEvent *, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    displayarrayinfo *d = g->display;
    ReleaseGtkWindow(d, g);
    d->window = d;  // still open, and no pointer to what was freed
    PostWindowCloseRequest(d);
    return TRUE;
}

bool ReadFrameExtents(GdkWindow *gdk, int32_t extents[4]);

// Where X has the window, in X pixels: its top-left corner on the screen, its size (the menu bar
// included) and the frame around it (left, right, top, bottom). False when X no longer has the window.
bool PixelGeometry(gtkwindowinfo *g, int32_t *x, int32_t *y, int32_t *width, int32_t *height,
                   int32_t extents[4]) {
    GdkWindow *gdk = gtk_widget_get_window(g->window);
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    // Another client may destroy the window at any time.
    gdk_x11_display_error_trap_push(display);
    bool found = XGetGeometry(xdisplay, GDK_WINDOW_XID(gdk), &root, &wx, &wy, &w, &h, &border, &depth) &&
                 XTranslateCoordinates(xdisplay, GDK_WINDOW_XID(gdk), root, 0, 0, &wx, &wy, &child);
    if (gdk_x11_display_error_trap_pop(display)) found = false;
    *x = wx, *y = wy, *width = int32_t(w), *height = int32_t(h);
    if (!ReadFrameExtents(gdk, extents)) {
        // Without a manager that announces its frame: the frame as GDK finds it, in whole points.
        int s = gdk_window_get_scale_factor(gdk);
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        extents[0] = std::max(wx - frame.x * s, 0);
        extents[1] = std::max((frame.x + frame.width) * s - wx - int32_t(w), 0);
        extents[2] = std::max(wy - frame.y * s, 0);
        extents[3] = std::max((frame.y + frame.height) * s - wy - int32_t(h), 0);
    }
    return found;
}

// GDK reports whole points only, where at a scale above 1 a window's place, size or frame may fall between
// two: the geometry is read from X in its pixels. The menu bar above the view is a part of the frame.
void FrameGeometry(gtkwindowinfo *g, windowgeometryinfo *geometry) {
    int32_t x, y, width, height, extents[4];
    PixelGeometry(g, &x, &y, &width, &height, extents);
    double s = gtk_widget_get_scale_factor(g->window), bar = MenuBarHeight(g);
    geometry->framex = (x - extents[0]) / s;
    geometry->framey = (y - extents[2]) / s;
    geometry->viewwidth = width / s;
    geometry->viewheight = height / s - bar;
    geometry->left = extents[0] / s;
    geometry->right = extents[1] / s;
    geometry->top = extents[2] / s + bar;
    geometry->bottom = extents[3] / s;
}

// GTK places and sizes a window in whole points, where at a scale above 1 the program's place or size in X
// pixels may fall between two: GTK asks for the nearest (the place rounded down, the size up), and the X
// pixels are then asked of X itself, a fixed window's size limits with them. That is done when X has the
// window where GTK asked (a window manager that put it elsewhere keeps it there), or at once with `now`.
// True when it asked.
bool AskPixels(gtkwindowinfo *g, bool now) {
    GdkWindow *gdk = gtk_widget_get_window(g->window);
    if (!gdk || !gtk_widget_get_mapped(g->window)) return false;
    double s = gtk_widget_get_scale_factor(g->window), outer = g->askedheight + g->askedbar;
    const long want[4] = {std::lround(g->askedx * s), std::lround(g->askedy * s),
                          std::lround(g->askedwidth * s), std::lround(outer * s)};
    const long nearest[4] = {std::lround(std::floor(g->askedx) * s), std::lround(std::floor(g->askedy) * s),
                             std::lround(std::ceil(g->askedwidth) * s), std::lround(std::ceil(outer) * s)};
    int32_t x, y, width, height, extents[4];
    if (!PixelGeometry(g, &x, &y, &width, &height, extents)) return false;
    const long have[4] = {x - extents[0], y - extents[2], width, height};
    if (std::equal(have, have + 4, want)) {
        g->pixelsasked = 0;
        return false;
    }
    bool place = (have[0] != want[0] || have[1] != want[1]) &&
                 (now || (have[0] == nearest[0] && have[1] == nearest[1]));
    bool size = (have[2] != want[2] || have[3] != want[3]) &&
                (now || (have[2] == nearest[2] && have[3] == nearest[3]));
    if (!place && !size) return false;
    g->pixelsasked--;
    Display *xdisplay = GDK_WINDOW_XDISPLAY(gdk);
    Window xid = GDK_WINDOW_XID(gdk);
    if (size) {
        // GDK sizes a window in steps of whole points, which the manager would keep it to.
        XSizeHints *hints = XAllocSizeHints();
        long supplied = 0;
        if (hints && XGetWMNormalHints(xdisplay, xid, hints, &supplied)) {
            hints->flags &= ~(PResizeInc | PBaseSize);
            if (!(g->display->flags & kSizeable)) {
                hints->flags |= PMinSize | PMaxSize;
                hints->min_width = hints->max_width = int(want[2]);
                hints->min_height = hints->max_height = int(want[3]);
            }
            XSetWMNormalHints(xdisplay, xid, hints);
        }
        XFree(hints);
    }
    if (place && size)
        XMoveResizeWindow(xdisplay, xid, int(want[0]), int(want[1]), unsigned(want[2]), unsigned(want[3]));
    else if (place)
        XMoveWindow(xdisplay, xid, int(want[0]), int(want[1]));
    else
        XResizeWindow(xdisplay, xid, unsigned(want[2]), unsigned(want[3]));
    return true;
}

// A configure event while the program's request is on its way: true when it is part of that request (the
// old geometry still, the answer, or one of the first that came before the request is old).
bool AwaitingAnswer(displayarrayinfo *d, gtkwindowinfo *g, const windowgeometryinfo &geometry) {
    bool sized = geometry.viewwidth == g->askedwidth && geometry.viewheight == g->askedheight;
    bool placed = geometry.framex == g->askedx && geometry.framey == g->askedy;
    if (g->askexact) {
        // A manager that animates the restore moves the frame from where it shrank to back to its place.
        bool early = g_get_monotonic_time() < g->askuntil;
        if ((sized && placed) || !early) g->askpending = 0;
        return early;
    }
    bool wassized = geometry.viewwidth == g->priorwidth && geometry.viewheight == g->priorheight;
    bool wasplaced = geometry.framex == g->priorx && geometry.framey == g->priory;
    bool resizing = g->askedwidth != g->priorwidth || g->askedheight != g->priorheight;
    if (sized && (placed || resizing || !wasplaced)) {
        g->askpending = 0;
        // Where the manager put the frame, when not where asked nor still where it was (a move may follow
        // that), is the window's place.
        if (!placed && !wasplaced) {
            g->askedx = geometry.framex, g->askedy = geometry.framey;
            d->x = UnitsFromPoints(d, geometry.framex);
            d->y = UnitsFromPoints(d, geometry.framey);
        }
        return true;
    }
    // A size neither asked for nor the old one is the manager's answer, the size it allows a sizeable
    // window (one too big for the screen opens smaller): the display takes it as any size the window
    // system gives. A full screen's size stays the program's.
    if (!sized && !wassized && (d->flags & kSizeable) && !d->fullscreen) {
        g->askpending = 0;
        return false;
    }
    bool early = g_get_monotonic_time() < g->askuntil;
    if (wassized && (resizing || wasplaced) && early) return true;
    if (--g->askpending > 0) return true;
    if (early) {
        g->askpending = 1;
        return true;
    }
    return false;
}

// Whether the window's frame window (the top-level window that holds it) has its corner at x, y.
bool FrameWindowAt(GdkWindow *gdk, int32_t x, int32_t y) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Window frame = GDK_WINDOW_XID(gdk), root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0, width = 0, height = 0, border = 0, depth = 0;
    int fx = 0, fy = 0;
    // Another client may destroy the window, or the manager its frame, at any time.
    gdk_x11_display_error_trap_push(display);
    while (XQueryTree(xdisplay, frame, &root, &parent, &children, &count) && parent && parent != root) {
        XFree(children);
        children = nullptr;
        frame = parent;
    }
    XFree(children);
    bool found = XGetGeometry(xdisplay, frame, &root, &fx, &fy, &width, &height, &border, &depth);
    if (gdk_x11_display_error_trap_pop(display)) found = false;
    return found && fx == x && fy == y;
}

gboolean OnConfigure(GtkWidget *, GdkEventConfigure *, gpointer data);

// No answer came while the request was on its way: the manager refused it, and the window's geometry is the
// window system's own.
gboolean AskTimeOut(gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    g->asktimer = 0;
    if (g->askpending <= 0) return G_SOURCE_REMOVE;
    g->askpending = 0;
    OnConfigure(nullptr, nullptr, g);
    return G_SOURCE_REMOVE;
}

gboolean ReframeTimeOut(gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    g->reframetimer = 0;
    // No new extents came: the manager keeps the window elsewhere in its frame from now on.
    g->framematched = 0;
    OnConfigure(nullptr, nullptr, g);
    return G_SOURCE_REMOVE;
}

// A manager that frames a window anew (maximised, restored, decorated again) moves it in its frame window
// first and announces the new frame extents after: the place read meanwhile, the window's new place less
// the old extents, is one the frame never had. Where the manager kept the window in its frame window as
// the extents say, a configure event that finds it elsewhere is held back: the next configure event, the
// new extents (OnProperty) or, when neither sets it right, a timeout takes the window's geometry again. A
// manager whose frame window is larger than its extents (invisible borders) is never waited for.
bool FramedAnew(gtkwindowinfo *g) {
    int32_t x, y, width, height, extents[4];
    if (!g->framed) return false;
    bool matches = PixelGeometry(g, &x, &y, &width, &height, extents) &&
                   FrameWindowAt(gtk_widget_get_window(g->window), x - extents[0], y - extents[2]);
    if (matches || !g->framematched) {
        if (matches) g->framematched = 1;
        if (g->reframetimer) g_source_remove(g->reframetimer);
        g->reframetimer = 0;
        return false;
    }
    if (!g->reframetimer) g->reframetimer = g_timeout_add(kReframeMillis, ReframeTimeOut, g);
    return true;
}

gboolean OnConfigure(GtkWidget *, GdkEventConfigure *, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    displayarrayinfo *d = g->display;
    platformwindowinfo *w = WindowRecord(d);
    // The window over a backfill covers the monitor: the display's place and size are its place within it.
    if (g->backfillarea) return FALSE;
    if (g->pixelsasked > 0 && AskPixels(g, false)) return FALSE;
    // Where a manager keeps a minimised window (or shows it shrinking) is no place of the display's.
    if (GdkWindow *gdk = gtk_widget_get_window(g->window);
        gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED))
        return FALSE;
    if (FramedAnew(g)) return FALSE;
    // X's size is the new one (the area follows it only after this handler).
    windowgeometryinfo geometry{};
    FrameGeometry(g, &geometry);
    if (g->askpending > 0 && AwaitingAnswer(d, g, geometry)) return FALSE;
    bool asked = geometry.framex == g->askedx && geometry.framey == g->askedy &&
                 geometry.viewwidth == g->askedwidth && geometry.viewheight == g->askedheight;
    // Nobody but the program sizes a fixed window: a size it did not ask for is one still on its way.
    if (!(d->flags & kSizeable)) {
        geometry.viewwidth = g->askedwidth;
        geometry.viewheight = g->askedheight;
        asked = geometry.framex == g->askedx && geometry.framey == g->askedy;
    }
    if (asked || w->programmaticchange) return FALSE;
    if (w->dragstarted || w->sizestarted) {
        // The drag's release reports where the window went; what comes later of it is old news.
        g->askedx = geometry.framex, g->askedy = geometry.framey;
        g->askedwidth = geometry.viewwidth, g->askedheight = geometry.viewheight;
        g->askedbar = MenuBarHeight(g);
        return FALSE;
    }
    // A window moved and sized at once (maximised, restored, sized from its left or top edge) posts both.
    bool resized = geometry.viewwidth != g->askedwidth || geometry.viewheight != g->askedheight;
    bool moved = geometry.framex != g->askedx || geometry.framey != g->askedy;
    g->askedx = geometry.framex, g->askedy = geometry.framey;
    g->askedwidth = geometry.viewwidth, g->askedheight = geometry.viewheight;
    g->askedbar = MenuBarHeight(g);
    ReportWindowGeometry(d, &geometry, moved, resized);
    return FALSE;
}

// The frame the window manager put around the window, as it announces it: left, right, top, bottom in X
// pixels. False before it has (or without a manager).
bool ReadFrameExtents(GdkWindow *gdk, int32_t extents[4]) {
    GdkAtom type{};
    gint format = 0, length = 0;
    guchar *data = nullptr;
    bool found = gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                                  gdk_atom_intern_static_string("CARDINAL"), 0, 4 * sizeof(long), FALSE,
                                  &type, &format, &length, &data) &&
                 format == 32 && length >= int(4 * sizeof(long));
    // Format-32 data comes as longs.
    if (found)
        for (int i = 0; i < 4; i++)
            extents[i] = int32_t(std::clamp<long>(reinterpret_cast<const long *>(data)[i], 0, 10000));
    g_free(data);
    return found;
}

// The frame's left, right, top and bottom sizes in display units from the manager's frame extents (X
// pixels): the menu bar between the frame's top and the view is a part of the frame.
void FrameBorders(const displayarrayinfo *d, gtkwindowinfo *g, const int32_t extents[4], int32_t borders[4]) {
    double s = gtk_widget_get_scale_factor(g->window);
    borders[0] = UnitsFromPoints(d, extents[0] / s);
    borders[1] = UnitsFromPoints(d, extents[1] / s);
    borders[2] = UnitsFromPoints(d, extents[2] / s + MenuBarHeight(g));
    borders[3] = UnitsFromPoints(d, extents[3] / s);
}

// At a scale above 1 GDK gives every window a resize step of a whole point, which the manager keeps its
// size to; a display is sized in X pixels, to any of them: the step (and its base) goes whenever GDK has
// set the window's size hints.
void DropResizeSteps(GdkWindow *gdk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
    XSizeHints *hints = XAllocSizeHints();
    long supplied = 0;
    // Another client may destroy the window at any time.
    gdk_x11_display_error_trap_push(display);
    if (hints && XGetWMNormalHints(xdisplay, GDK_WINDOW_XID(gdk), hints, &supplied) &&
        (hints->flags & (PResizeInc | PBaseSize))) {
        hints->flags &= ~(PResizeInc | PBaseSize);
        XSetWMNormalHints(xdisplay, GDK_WINDOW_XID(gdk), hints);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    XFree(hints);
}

// The borders follow the frame whenever the manager changes it (on framing, on a theme or decoration
// change); the frame's position stays the display's.
gboolean OnProperty(GtkWidget *, GdkEventProperty *event, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    if (event->atom == gdk_atom_intern_static_string("WM_NORMAL_HINTS") &&
        event->state == GDK_PROPERTY_NEW_VALUE)
        DropResizeSteps(event->window);
    // A window over a backfill draws the display's frame itself: the manager's full screen has none.
    if (event->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS") || g->backfillarea) return FALSE;
    int32_t extents[4] = {};
    if (event->state == GDK_PROPERTY_NEW_VALUE) g->framed = ReadFrameExtents(event->window, extents);
    displayarrayinfo *d = g->display;
    int32_t borders[4];
    FrameBorders(d, g, extents, borders);
    d->borderleft = borders[0];
    d->bordertop = borders[2];
    d->borderwidth = borders[0] + borders[1];
    d->borderheight = borders[2] + borders[3];
    d->bordersknown = 1;
    if (g->reframetimer) OnConfigure(nullptr, nullptr, g);
    return FALSE;
}

// A restored window comes back where it was, whatever places a manager's animation of the restore shows on
// the way: those are not moves. A window that does not come back there has moved once the wait ends.
void AwaitRestore(gtkwindowinfo *g) {
    g->askexact = 1;
    g->askpending = 3;
    g->askuntil = g_get_monotonic_time() + kAskMicros;
    if (g->asktimer) g_source_remove(g->asktimer);
    g->asktimer = g_timeout_add(kAskMicros / 1000, AskTimeOut, g);
}

gboolean OnWindowState(GtkWidget *, GdkEventWindowState *event, gpointer data) {
    displayarrayinfo *d = static_cast<gtkwindowinfo *>(data)->display;
    if (auto *g = static_cast<gtkwindowinfo *>(data);
        (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
        !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) && !g->askpending && !g->backfillarea)
        AwaitRestore(g);
    // The application menu's Hide has said so already.
    bool iconified = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (iconified && WindowRecord(d)->hiddenbyapplication) return FALSE;
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
        PostWindowMinimised(static_cast<gtkwindowinfo *>(data)->display,
                            (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) ? 1 : 0);
    return FALSE;
}

// A frame the window draws shows whether the window is active.
gboolean OnFocus(GtkWidget *, GdkEventFocus *event, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    PostWindowFocus(g->display, event->in ? 1 : 0);
    if (g->framearea) gtk_widget_queue_draw(g->framearea);
    return FALSE;
}

// Without a compositor a transparent window is cut to the pixels its shape covers.
void ApplyShapeRegion(displayarrayinfo *d, gtkwindowinfo *g) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w->transparent || !w->shapealpha || gdk_screen_is_composited(gtk_widget_get_screen(g->window)))
        return;
    bitmaplockinfo lock{};
    if (!LockBitMapPixels(w->shapealpha, LOCKF_READ, &lock)) return;
    cairo_region_t *region = cairo_region_create();
    double f = w->coordinatefactor;
    for (int32_t j = 0; j < w->shapealpha->height; j++) {
        const uint8_t *row = static_cast<const uint8_t *>(lock.pixels) + int64_t{j} * lock.rowstride;
        for (int32_t i = 0; i < w->shapealpha->width;) {
            if (!row[i]) {
                i++;
                continue;
            }
            int32_t start = i;
            while (i < w->shapealpha->width && row[i])
                i++;
            cairo_rectangle_int_t run{static_cast<int>(start / f), static_cast<int>(j / f),
                                      std::max(1, static_cast<int>((i - start) / f)), 1};
            cairo_region_union_rectangle(region, &run);
        }
    }
    UnlockBitMapPixels(&lock);
    gtk_widget_shape_combine_region(g->window, region);
    cairo_region_destroy(region);
}

// ---- The frame a window over a backfill draws around a windowed display ----

// Its sizes in points: a border around, and a title bar within the top one.
constexpr int32_t kFrameBorder = 4, kTitleBar = 22, kFrameButton = 16, kFrameCorner = 16;
// The smallest view the user sizes the display to (points).
constexpr double kSmallestView = 16;
// What a press on the frame does: size by the edges it names, move, or press a button.
constexpr int32_t FRAMEHIT_LEFT = 1, FRAMEHIT_RIGHT = 2, FRAMEHIT_TOP = 4, FRAMEHIT_BOTTOM = 8,
                  FRAMEHIT_MOVE = 16, FRAMEHIT_CLOSE = 32, FRAMEHIT_MINIMISE = 64;
constexpr int32_t kFrameEdges = FRAMEHIT_LEFT | FRAMEHIT_RIGHT | FRAMEHIT_TOP | FRAMEHIT_BOTTOM;

// A windowed display over its backfill has a frame drawn around it, unless borderless; a full screen (of
// any kind) has none.
bool DrawsFrame(const displayarrayinfo *d) {
    return !d->fullscreen && !d->fakefullscreen && !d->fullscreenscale && !(d->flags & kBorderless);
}

// The frame's left, right, top and bottom (points), none without one.
void DrawnFrameSizes(bool framed, int32_t sizes[4]) {
    const int32_t border = framed ? kFrameBorder : 0;
    sizes[0] = sizes[1] = sizes[3] = border;
    sizes[2] = framed ? kFrameBorder + kTitleBar : 0;
}

// The sizes around a display's view in its window over a backfill: the frame drawn, and the menu bar
// between the frame's title bar and the view.
void FrameSizes(gtkwindowinfo *g, int32_t sizes[4]) {
    DrawnFrameSizes(g->framearea != nullptr, sizes);
    sizes[2] += MenuBarHeight(g);
}

// The frame's, the menu bar's and the view's places in the window from the display's (placex and the
// others).
void LayOutDrawnFrame(gtkwindowinfo *g) {
    int32_t s[4];
    FrameSizes(g, s);
    const int x = int(std::floor(g->placex)), y = int(std::floor(g->placey));
    const int width = std::max(int(std::ceil(g->placewidth)), 1),
              height = std::max(int(std::ceil(g->placeheight)), 1);
    g->viewplace = {x + s[0], y + s[2], width, height};
    g->frameplace = {x, y, width + s[0] + s[1], height + s[2] + s[3]};
    if (GtkWidget *overlay = gtk_widget_get_parent(g->area)) gtk_widget_queue_resize(overlay);
}

// One axis of a drag within the monitor's length: the frame's corner and the view's length from the
// corner and length it started with and the pointer's move. A move takes both edges along, a size one;
// the frame stays on the monitor, and a view no smaller than the smallest.
void DragAxis(double start, double length, double delta, bool low, bool high, double borders, double monitor,
              double *place, double *size) {
    *place = start, *size = length;
    if (low && high) {
        *place = std::clamp(start + delta, 0.0, std::max(monitor - length - borders, 0.0));
    } else if (low) {
        const double end = start + length;
        *place = std::clamp(start + delta, 0.0, std::max(end - kSmallestView, 0.0));
        *size = end - *place;
    } else if (high) {
        *size = std::clamp(length + delta, kSmallestView, std::max(monitor - start - borders, kSmallestView));
    }
}

// The display's new place from a drag (points in the window): laid out, and told as the manager's frame
// tells a move or size.
void DragDrawnFrame(gtkwindowinfo *g, double x, double y, double width, double height) {
    const bool moved = x != g->placex || y != g->placey;
    const bool resized = width != g->placewidth || height != g->placeheight;
    if (!moved && !resized) return;
    g->placex = x, g->placey = y, g->placewidth = width, g->placeheight = height;
    LayOutDrawnFrame(g);
    windowgeometryinfo geometry;
    GtkWindowGeometry(g->display, &geometry);
    ReportWindowGeometry(g->display, &geometry, moved, resized);
}

// A button of the title bar, at the right: close, then minimise; false when the flags take it away.
bool FrameButton(const gtkwindowinfo *g, int32_t which, GdkRectangle *r) {
    const uint32_t flags = g->display->flags;
    int x = g->frameplace.width - kFrameBorder - 4 - kFrameButton;
    if (which == FRAMEHIT_CLOSE && (flags & kNoClose)) return false;
    if (which == FRAMEHIT_MINIMISE) {
        if (flags & kNoHide) return false;
        if (!(flags & kNoClose)) x -= kFrameButton + 4;
    }
    *r = {x, kFrameBorder + (kTitleBar - kFrameButton) / 2, kFrameButton, kFrameButton};
    return true;
}

// What a press at x, y of the frame does: a button, the sizeable display's edges (a corner's two within
// the corner's reach along them), else a move.
int32_t HitFrame(const gtkwindowinfo *g, double x, double y) {
    GdkRectangle r;
    for (int32_t button : {FRAMEHIT_CLOSE, FRAMEHIT_MINIMISE})
        if (FrameButton(g, button, &r) && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
            return button;
    if (!(g->display->flags & kSizeable)) return FRAMEHIT_MOVE;
    const double width = g->frameplace.width, height = g->frameplace.height;
    int32_t hit = (x < kFrameBorder            ? FRAMEHIT_LEFT
                   : x >= width - kFrameBorder ? FRAMEHIT_RIGHT
                                               : 0) |
                  (y < kFrameBorder             ? FRAMEHIT_TOP
                   : y >= height - kFrameBorder ? FRAMEHIT_BOTTOM
                                                : 0);
    if (!hit) return FRAMEHIT_MOVE;
    if (hit & (FRAMEHIT_LEFT | FRAMEHIT_RIGHT))
        hit |= y < kFrameCorner ? FRAMEHIT_TOP : y >= height - kFrameCorner ? FRAMEHIT_BOTTOM : 0;
    if (hit & (FRAMEHIT_TOP | FRAMEHIT_BOTTOM))
        hit |= x < kFrameCorner ? FRAMEHIT_LEFT : x >= width - kFrameCorner ? FRAMEHIT_RIGHT : 0;
    return hit;
}

// The title bar and border: darker while the window is not active, the title at the left, the buttons the
// flags allow at the right (the one held down lighter).
gboolean OnDrawFrame(GtkWidget *widget, cairo_t *cr, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    const bool active = gtk_window_is_active(GTK_WINDOW(g->window));
    const double width = gtk_widget_get_allocated_width(widget),
                 height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, active ? 0.22 : 0.42, active ? 0.36 : 0.43, active ? 0.56 : 0.46);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
    GdkRectangle r;
    int textend = int(width) - kFrameBorder - 4;
    cairo_set_line_width(cr, 2);
    for (int32_t button : {FRAMEHIT_CLOSE, FRAMEHIT_MINIMISE}) {
        if (!FrameButton(g, button, &r)) continue;
        textend = std::min(textend, r.x - 4);
        if (g->framedrag == button) {
            cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
        if (button == FRAMEHIT_CLOSE) {
            cairo_move_to(cr, r.x + 4, r.y + 4), cairo_line_to(cr, r.x + r.width - 4, r.y + r.height - 4);
            cairo_move_to(cr, r.x + r.width - 4, r.y + 4), cairo_line_to(cr, r.x + 4, r.y + r.height - 4);
        } else {
            cairo_move_to(cr, r.x + 4, r.y + r.height - 4),
                cairo_line_to(cr, r.x + r.width - 4, r.y + r.height - 4);
        }
        cairo_stroke(cr);
    }
    const int textx = kFrameBorder + 6;
    if (textend <= textx) return TRUE;
    const char *title = g->display->title;
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, GtkText(title, std::strlen(title)).c_str());
    PangoFontDescription *font = pango_font_description_from_string("Sans Bold 9");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, (textend - textx) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    int textwidth = 0, textheight = 0;
    pango_layout_get_pixel_size(layout, &textwidth, &textheight);
    cairo_move_to(cr, textx, kFrameBorder + (kTitleBar - textheight) / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return TRUE;
}

gboolean OnFramePress(GtkWidget *widget, GdkEventButton *event, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != 1) return TRUE;
    g->framedrag = HitFrame(g, event->x, event->y);
    g->dragrootx = event->x_root, g->dragrooty = event->y_root;
    g->dragx = g->placex, g->dragy = g->placey, g->dragwidth = g->placewidth, g->dragheight = g->placeheight;
    if (g->framedrag & (FRAMEHIT_CLOSE | FRAMEHIT_MINIMISE)) gtk_widget_queue_draw(widget);
    return TRUE;
}

// A button acts when released over itself.
gboolean OnFrameRelease(GtkWidget *widget, GdkEventButton *event, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    if (event->button != 1) return TRUE;
    const int32_t pressed = g->framedrag;
    g->framedrag = 0;
    if (!(pressed & (FRAMEHIT_CLOSE | FRAMEHIT_MINIMISE))) return TRUE;
    gtk_widget_queue_draw(widget);
    if (HitFrame(g, event->x, event->y) != pressed) return TRUE;
    if (pressed == FRAMEHIT_CLOSE)
        PostWindowCloseRequest(g->display);
    else
        gtk_window_iconify(GTK_WINDOW(g->window));
    return TRUE;
}

gboolean OnFrameMotion(GtkWidget *widget, GdkEventMotion *event, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    const int32_t drag = g->framedrag;
    if (!(drag & (FRAMEHIT_MOVE | kFrameEdges))) {
        // The pointer says where the frame sizes the display.
        const int32_t hit = drag ? 0 : HitFrame(g, event->x, event->y) & kFrameEdges;
        if (hit == g->framehit) return TRUE;
        g->framehit = hit;
        const char *name = !hit                                        ? "default"
                           : hit == (FRAMEHIT_LEFT | FRAMEHIT_TOP)     ? "nw-resize"
                           : hit == (FRAMEHIT_RIGHT | FRAMEHIT_TOP)    ? "ne-resize"
                           : hit == (FRAMEHIT_LEFT | FRAMEHIT_BOTTOM)  ? "sw-resize"
                           : hit == (FRAMEHIT_RIGHT | FRAMEHIT_BOTTOM) ? "se-resize"
                           : hit & (FRAMEHIT_LEFT | FRAMEHIT_RIGHT)    ? "ew-resize"
                                                                       : "ns-resize";
        GdkCursor *cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), name);
        gdk_window_set_cursor(gtk_widget_get_window(widget), cursor);
        if (cursor) g_object_unref(cursor);
        return TRUE;
    }
    int32_t s[4];
    FrameSizes(g, s);
    const bool move = drag & FRAMEHIT_MOVE;
    double x, y, width, height;
    DragAxis(g->dragx, g->dragwidth, event->x_root - g->dragrootx, move || (drag & FRAMEHIT_LEFT),
             move || (drag & FRAMEHIT_RIGHT), s[0] + s[1], g->askedwidth, &x, &width);
    DragAxis(g->dragy, g->dragheight, event->y_root - g->dragrooty, move || (drag & FRAMEHIT_TOP),
             move || (drag & FRAMEHIT_BOTTOM), s[2] + s[3], g->askedheight, &y, &height);
    DragDrawnFrame(g, x, y, width, height);
    return TRUE;
}

// The frame's area, under the display's own in the window's overlay.
GtkWidget *DrawnFrame(gtkwindowinfo *g) {
    g->framearea = gtk_drawing_area_new();
    g->framehit = -1;  // the frame's pointer is set at the first move over it
    gtk_widget_add_events(g->framearea,
                          GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(g->framearea, "draw", G_CALLBACK(OnDrawFrame), g);
    g_signal_connect(g->framearea, "button-press-event", G_CALLBACK(OnFramePress), g);
    g_signal_connect(g->framearea, "button-release-event", G_CALLBACK(OnFrameRelease), g);
    g_signal_connect(g->framearea, "motion-notify-event", G_CALLBACK(OnFrameMotion), g);
    return g->framearea;
}

// ---- The window operations ----

}  // namespace

void GtkWindowGeometry(displayarrayinfo *d, windowgeometryinfo *geometry) {
    *geometry = {};
    gtkwindowinfo *g = GtkOf(d);
    if (!g || !gtk_widget_get_realized(g->window)) return;
    // Over a backfill the display is its place in the window, with the frame the window draws.
    if (g->backfillarea) {
        int32_t s[4];
        FrameSizes(g, s);
        *geometry = {g->askedx + g->placex, g->askedy + g->placey, g->placewidth, g->placeheight,
                     double(s[0]),          double(s[1]),          double(s[2]),  double(s[3])};
        return;
    }
    FrameGeometry(g, geometry);
}

// X answers a request to move the window only once the manager carried it out: what the program asked for,
// or the manager's answer, is where the window goes.
bool GtkViewOrigin(const displayarrayinfo *d, double *x, double *y) {
    gtkwindowinfo *g = GtkOf(d);
    if (!g) return false;
    if (g->backfillarea) {
        *x = g->askedx + g->viewplace.x, *y = g->askedy + g->viewplace.y;
        return true;
    }
    double f = CoordinateFactor(d);
    *x = g->askedx + d->borderleft / f, *y = g->askedy + d->bordertop / f;
    return true;
}

void GtkDragWindow(displayarrayinfo *d, const windowchangeinfo *change) {
    gtkwindowinfo *g = GtkOf(d);
    if (!g || (g->backfillarea && (d->fullscreen || d->fakefullscreen))) return;
    // A windowed display over its backfill moves within its window, on the monitor; the release tells it.
    if (g->backfillarea) {
        const bool sized = change->change == WINDOWCHANGE_FRAME;
        const double width = sized ? change->width : g->placewidth,
                     height = sized ? change->height : g->placeheight;
        int32_t s[4];
        FrameSizes(g, s);
        DragAxis(change->x - g->askedx, width, 0, !sized, true, s[0] + s[1], g->askedwidth, &g->placex,
                 &g->placewidth);
        DragAxis(change->y - g->askedy, height, 0, !sized, true, s[2] + s[3], g->askedheight, &g->placey,
                 &g->placeheight);
        LayOutDrawnFrame(g);
        return;
    }
    gtk_window_move(GTK_WINDOW(g->window), change->x, change->y);
    if (change->change == WINDOWCHANGE_FRAME)
        gtk_window_resize(GTK_WINDOW(g->window), change->width, change->height + MenuBarHeight(g));
}

// Asks the manager to activate the window as the user's pager or taskbar does (source indication 2).
static void ActivateAsPager(GdkWindow *gdk) {
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = GDK_WINDOW_XID(gdk);
    e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = long(gdk_x11_get_server_time(gdk));
    XSendEvent(xdisplay, GDK_ROOT_WINDOW(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// A manager may keep the keys with a window that has them against any application's request (fluxbox, a
// full screen): while the program has the keys, bringing one of its windows forward is the user's own act,
// asked as a taskbar asks it.
void GtkBringForward(GtkWindow *window, guint32 time, bool haskeys) {
    gtk_window_present_with_time(window, time);
    if (gtk_widget_get_realized(GTK_WIDGET(window)) && haskeys)
        ActivateAsPager(gtk_widget_get_window(GTK_WIDGET(window)));
}

int32_t GtkKeysHolder() {
    GdkScreen *screen = gdk_screen_get_default();
    if (!screen || !GDK_IS_X11_SCREEN(screen) ||
        !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW")))
        return 0;
    GdkDisplay *display = gdk_screen_get_display(screen);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window active = 0;
    Atom atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
    gdk_x11_display_error_trap_push(display);
    if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_ROOT_WINDOW(), atom, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
        active = *reinterpret_cast<Window *>(data);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (data) XFree(data);
    if (!active) return 0;
    GList *windows = gtk_window_list_toplevels();
    bool ours = false;
    for (GList *w = windows; w && !ours; w = w->next) {
        GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(w->data));
        ours = gdk && GDK_IS_X11_WINDOW(gdk) && GDK_WINDOW_XID(gdk) == active;
    }
    g_list_free(windows);
    return ours ? 1 : -1;
}

int32_t GtkWorkAreaTop() {
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle work{};
    if (monitor) gdk_monitor_get_workarea(monitor, &work);
    return work.y;
}

namespace {

// The monitor the display lies on, in points.
GdkRectangle DisplayMonitor(const displayarrayinfo *d) {
    GdkDisplay *display = gdk_display_get_default();
    int count = display ? gdk_display_get_n_monitors(display) : 0;
    GdkRectangle r{0, 0, 1, 1};
    if (count > 0)
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, std::clamp(d->monitor, 0, count - 1)), &r);
    return r;
}

// A display over its backfill: the window covers the monitor, and the display's own area (in its frame)
// lies at its place within it (the overlay asks OnPlaceView).
void AskBackfilledGeometry(displayarrayinfo *d, gtkwindowinfo *g) {
    GdkRectangle r = DisplayMonitor(d);
    double f = CoordinateFactor(d);
    g->placex = d->x / f - r.x, g->placey = d->y / f - r.y;
    g->placewidth = d->width / f, g->placeheight = d->height / f;
    LayOutDrawnFrame(g);
    // The borders are what the window draws, the menu bar as it is now among them.
    int32_t s[4];
    FrameSizes(g, s);
    d->borderleft = UnitsFromPoints(d, s[0]), d->bordertop = UnitsFromPoints(d, s[2]);
    d->borderwidth = UnitsFromPoints(d, s[0] + s[1]), d->borderheight = UnitsFromPoints(d, s[2] + s[3]);
    g->askedx = r.x, g->askedy = r.y, g->askedwidth = r.width, g->askedheight = r.height;
    g->askedbar = 0;
    gtk_window_move(GTK_WINDOW(g->window), r.x, r.y);
    gtk_window_resize(GTK_WINDOW(g->window), r.width, r.height);
    gtk_widget_queue_resize(g->area);
    gtk_widget_queue_draw(g->window);
}

void AskGeometry(displayarrayinfo *d, gtkwindowinfo *g) {
    if (g->backfillarea) {
        AskBackfilledGeometry(d, g);
        return;
    }
    platformwindowinfo *w = WindowRecord(d);
    w->programmaticchange = 1;
    // Points between two when X pixels are finer.
    double f = CoordinateFactor(d);
    double asked[4] = {d->x / f, d->y / f, std::max(d->width / f, 1.0), std::max(d->height / f, 1.0)};
    int32_t bar = MenuBarHeight(g);
    // The geometry the window has or was last asked for is not asked again: the display following a size
    // the user gave the window would otherwise ask the manager for it while the user's drag goes on, and
    // the window would jump back to where the drag was a moment ago.
    if (asked[0] == g->askedx && asked[1] == g->askedy && asked[2] == g->askedwidth &&
        asked[3] == g->askedheight && bar == g->askedbar) {
        w->programmaticchange = 0;
        return;
    }
    if (asked[0] != g->askedx || asked[1] != g->askedy || asked[2] != g->askedwidth ||
        asked[3] != g->askedheight) {
        g->priorx = g->askedx, g->priory = g->askedy;
        g->priorwidth = g->askedwidth, g->priorheight = g->askedheight;
        g->askexact = 0;
        g->askpending = 3;
        g->askuntil = g_get_monotonic_time() + kAskMicros;
        if (g->asktimer) g_source_remove(g->asktimer);
        g->asktimer = g_timeout_add(kAskMicros / 1000, AskTimeOut, g);
    }
    g->askedx = asked[0], g->askedy = asked[1], g->askedwidth = asked[2], g->askedheight = asked[3];
    g->askedbar = bar;
    // GTK's nearest: the place rounded down, the size up; AskPixels asks for the rest.
    int width = int(std::ceil(g->askedwidth)), height = int(std::ceil(g->askedheight)) + bar;
    g->pixelsasked = std::floor(asked[0]) != asked[0] || std::floor(asked[1]) != asked[1] ||
                             width != asked[2] || height != asked[3] + bar
                         ? 3
                         : 0;
    gtk_window_move(GTK_WINDOW(g->window), int(std::floor(g->askedx)), int(std::floor(g->askedy)));
    if (!(d->flags & kSizeable)) {
        // A fixed size is the window manager's minimum and maximum: new limits in the same request as the
        // size, so that no manager holds the window to the old ones (GTK's own fixed windows grow but do
        // not shrink under one).
        GdkGeometry limits{};
        limits.min_width = limits.max_width = width;
        limits.min_height = limits.max_height = height;
        gtk_window_set_geometry_hints(GTK_WINDOW(g->window), nullptr, &limits,
                                      GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    } else {
        GdkGeometry none{};
        gtk_window_set_geometry_hints(GTK_WINDOW(g->window), nullptr, &none, GdkWindowHints(0));
    }
    gtk_window_resize(GTK_WINDOW(g->window), width, height);
    if (g->pixelsasked) AskPixels(g, true);
    w->programmaticchange = 0;
}

// Whether the window's asked frame is exactly the monitor it lies on.
bool CoversMonitor(const gtkwindowinfo *g) {
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_monitor_at_point(display, g->askedx, g->askedy) : nullptr;
    GdkRectangle r{};
    if (monitor) gdk_monitor_get_geometry(monitor, &r);
    return monitor && r.x == g->askedx && r.y == g->askedy && r.width == g->askedwidth &&
           r.height == g->askedheight + MenuBarHeight(const_cast<gtkwindowinfo *>(g));
}

// A full screen is the window manager's full-screen state, so that no panel or dock stays above it: the
// window over a display's backfill (the display windowed or full screen), or a display's own window that
// covers the monitor in full screen or full-screen scale mode. A fake full screen is a window of the
// monitor's size that the manager treats as any other.
bool AsksFullScreen(const displayarrayinfo *d, const gtkwindowinfo *g) {
    return !d->fakefullscreen &&
           (g->backfillarea || ((d->fullscreen || d->fullscreenscale) && CoversMonitor(g)));
}

// A "nohide" window offers no minimise, neither the function nor its title-bar button, and a "noclose" one
// no close. Such a window's Motif hints name what it keeps rather than, after ALL, what is taken away (GTK's
// own form for "noclose"): several window managers read the words' other bits only without ALL. What it
// keeps is what a window of its kind offers: moving, and sizing and maximising when it is sizeable. A
// borderless window keeps no decorations.
void OfferFunctions(const displayarrayinfo *d, gtkwindowinfo *g) {
    if (!(d->flags & (kNoHide | kNoClose))) return;
    GdkWindow *gdk = gtk_widget_get_window(g->window);
    bool sizeable = d->flags & kSizeable, hide = !(d->flags & kNoHide);
    int functions = GDK_FUNC_MOVE | (sizeable ? GDK_FUNC_RESIZE | GDK_FUNC_MAXIMIZE : 0) |
                    (hide ? GDK_FUNC_MINIMIZE : 0) | (d->flags & kNoClose ? 0 : GDK_FUNC_CLOSE);
    gdk_window_set_functions(gdk, GdkWMFunction(functions));
    if (!hide && !(d->flags & kBorderless) && !g->backfillarea)
        gdk_window_set_decorations(gdk,
                                   GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                                   (sizeable ? GDK_DECOR_RESIZEH | GDK_DECOR_MAXIMIZE : 0)));
}

gboolean PresentTimeOut(gpointer data);

// A window manager frames a new window as it maps it, and then says how wide the frame is: the program goes
// on once it has, so that what the script asks first (the border sizes, a snapshot of the window with its
// frame) is the framed window's. Without a manager that tells frames there is nothing to wait for; one that
// never tells is waited for a while only, and a quit request or signal ends the wait for the pump to act
// on it.
void AwaitFrame(displayarrayinfo *d, gtkwindowinfo *g) {
    GdkScreen *screen = gtk_widget_get_screen(g->window);
    if (!GDK_IS_X11_SCREEN(screen) ||
        !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")))
        return;
    // A window without a frame (borderless, or the monitor's full screen) has none to wait for: several
    // managers never tell its extents.
    if ((d->flags & kBorderless) || AsksFullScreen(d, g)) {
        if (PlayerRun.debugdevice) PrintFormatted("Window \"%s\" has no frame to wait for\n", d->title);
        return;
    }
    int passed = 0;
    gint64 start = g_get_monotonic_time();
    guint source = g_timeout_add(kFrameWaitMillis, PresentTimeOut, &passed);
    // A signal wakes the wait.
    PrepareEventWait();
    while (!passed && GtkOf(d) == g && !g->framed && !QuitSignal() && !ShellWorkPending())
        g_main_context_iteration(nullptr, TRUE);
    if (!passed) g_source_remove(source);
    if (PlayerRun.debugdevice)
        PrintFormatted("Window \"%s\" waited %d ms for its frame%s\n", d->title,
                       int((g_get_monotonic_time() - start) / 1000),
                       passed ? ", which the manager never told" : "");
}

gboolean OnPlaceView(GtkOverlay *, GtkWidget *widget, GdkRectangle *place, gpointer data) {
    auto *g = static_cast<gtkwindowinfo *>(data);
    const int bar = MenuBarHeight(g);
    *place = widget == g->framearea ? g->frameplace
             : widget == g->menubar
                 ? GdkRectangle{g->viewplace.x, g->viewplace.y - bar, g->viewplace.width, bar}
                 : g->viewplace;
    return TRUE;
}

// The backfill shows its own pointer over its part of the window.
void OnBackfillRealized(GtkWidget *, gpointer data) {
    if (displayarrayinfo *b = DrawnBackfillOf(static_cast<gtkwindowinfo *>(data)->display))
        GtkApplyPointer(b);
}

// The backfill's area under the display's own (and the frame drawn around a windowed display, with the
// menu bar in it), in an overlay, with the backfill display's pointer input.
GtkWidget *BackfilledContent(displayarrayinfo *d, gtkwindowinfo *g) {
    GtkWidget *overlay = gtk_overlay_new();
    g->backfillarea = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(overlay), g->backfillarea);
    if (DrawsFrame(d)) gtk_overlay_add_overlay(GTK_OVERLAY(overlay), DrawnFrame(g));
    // The bar has the background it has in a window of its own, not the frame's or the backfill's.
    gtk_style_context_add_class(gtk_widget_get_style_context(g->menubar), GTK_STYLE_CLASS_BACKGROUND);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), g->menubar);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), g->area);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(OnPlaceView), g);
    g_signal_connect(g->backfillarea, "draw", G_CALLBACK(OnDrawBackfill), g);
    g_signal_connect_after(g->backfillarea, "realize", G_CALLBACK(OnBackfillRealized), g);
    g->backfillinput = ConnectBackfillInput(d, g->window, g->backfillarea);
    return overlay;
}

// GDK keeps the window's user time on a window of its own (_NET_WM_USER_TIME_WINDOW), which some managers
// never read: they focus the new window whatever that says. A user time of 0 on the window itself tells
// every manager that reads one not to focus it as it maps; once mapped it goes, so that the user times GDK
// keeps tell the manager of the user's acts in the window again.
void ZeroUserTime(GdkWindow *gdk, bool zero) {
    Atom atom = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), "_NET_WM_USER_TIME");
    long time = 0;
    if (zero)
        XChangeProperty(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&time), 1);
    else
        XDeleteProperty(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), atom);
}

gboolean RaiseOnMap(GtkWidget *window, GdkEvent *, gpointer) {
    gdk_window_raise(gtk_widget_get_window(window));
    ZeroUserTime(gtk_widget_get_window(window), false);
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(RaiseOnMap), nullptr);
    return FALSE;
}

// A request to activate a window the manager has not taken on yet may be dropped, and its map then weighed
// against the user's last act: once mapped, the window asks again with the server's time of now, which no
// user act came after.
gboolean PresentOnMap(GtkWidget *window, GdkEvent *, gpointer) {
    gtk_window_present_with_time(GTK_WINDOW(window), gdk_x11_get_server_time(gtk_widget_get_window(window)));
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(PresentOnMap), nullptr);
    return FALSE;
}

int32_t CreateDisplayWindow(displayarrayinfo *d, int32_t activate, bitmapinfo *mask, bitmapinfo *alpha) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return ERR_WINDOW;
    UpdateDisplayScaleFactor(d, ScreenBackingFactor());
    if (int32_t error = CreateWindowBuffers(d, mask, alpha)) return error;
    int32_t width, height;
    ShownPictureSize(d, &width, &height);
    if (int32_t error = OpenBackingBitmap(d, width, height)) return error == ERR_MEM ? ERR_MEM : ERR_WINDOW;
    if (WindowlessBackfill(d)) {
        // Open without a window: its display's window, which opens next, draws its picture.
        d->window = d;
        if (gtkwindowinfo *host = HostOf(d)) gtk_widget_queue_draw(host->backfillarea);
        return 0;
    }
    auto *g = static_cast<gtkwindowinfo *>(AllocateMemory(sizeof(gtkwindowinfo), 1));
    if (!g) return ERR_MEM;
    g->display = d;
    w->backend = g;
    g->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g->area = gtk_drawing_area_new();
    GtkWindow *window = GTK_WINDOW(g->window);
    SetTitle(g->window, d->title);
    // Over a backfill the window draws the frame itself.
    gtk_window_set_decorated(window, !(d->flags & kBorderless) && !DrawnBackfillOf(d));
    // Resizable for GTK; a fixed display's window gets its size as limits (AskGeometry).
    gtk_window_set_resizable(window, TRUE);
    gtk_window_set_deletable(window, !(d->flags & kNoClose));
    gtk_window_set_keep_above(window, (d->flags & kAlwaysOnTop) != 0);
    gtk_window_set_gravity(window, GDK_GRAVITY_NORTH_WEST);
    gtk_window_set_skip_taskbar_hint(window, (d->flags & kHideFromTaskbar) != 0);
    if (w->transparent) {
        GdkScreen *screen = gtk_widget_get_screen(g->window);
        if (GdkVisual *visual = gdk_screen_get_rgba_visual(screen);
            visual && gdk_screen_is_composited(screen))
            gtk_widget_set_visual(g->window, visual);
        gtk_widget_set_app_paintable(g->window, TRUE);
    }
    // One bar per window, above the area: a display without menus gets none.
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g->menubar = gtk_menu_bar_new();
    gtk_widget_set_no_show_all(g->menubar, TRUE);
    g->accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window, g->accel);
    if (DrawnBackfillOf(d)) {
        gtk_box_pack_start(GTK_BOX(box), BackfilledContent(d, g), TRUE, TRUE, 0);
    } else {
        gtk_box_pack_start(GTK_BOX(box), g->menubar, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), g->area, TRUE, TRUE, 0);
    }
    gtk_container_add(GTK_CONTAINER(g->window), box);
    BuildDisplayMenuBar(d, &GtkMenuBackend);
    g_signal_connect(g->area, "draw", G_CALLBACK(OnDraw), g);
    g_signal_connect(g->window, "delete-event", G_CALLBACK(OnDelete), g);
    g_signal_connect(g->window, "destroy-event", G_CALLBACK(OnDestroyedFromOutside), g);
    g_signal_connect(g->window, "configure-event", G_CALLBACK(OnConfigure), g);
    g_signal_connect(g->window, "window-state-event", G_CALLBACK(OnWindowState), g);
    gtk_widget_add_events(g->window, GDK_PROPERTY_CHANGE_MASK);
    g_signal_connect(g->window, "property-notify-event", G_CALLBACK(OnProperty), g);
    g_signal_connect(g->window, "focus-in-event", G_CALLBACK(OnFocus), g);
    g_signal_connect(g->window, "focus-out-event", G_CALLBACK(OnFocus), g);
    g->input = ConnectWindowInput(d, g->window, g->area);
    AskGeometry(d, g);
    gtk_window_set_default_size(window, int(std::ceil(g->askedwidth)),
                                int(std::ceil(g->askedheight)) + MenuBarHeight(g));
    if (AsksFullScreen(d, g)) gtk_window_fullscreen(window);
    gtk_widget_realize(g->window);
    OfferFunctions(d, g);
    RealizeWindowInput(g->input);
    ApplyShapeRegion(d, g);
    // A window opened without activating comes to the front and leaves the focus where the user has it:
    // mapped without a user time, which managers take for a window that must not take the focus, and
    // raised once mapped, which they would not do for it (they stack it below the focused window).
    gtk_window_set_focus_on_map(window, activate != 0);
    if (!activate) g_signal_connect(g->window, "map-event", G_CALLBACK(RaiseOnMap), nullptr);
    if (!activate) ZeroUserTime(gtk_widget_get_window(g->window), true);
    if (activate) g_signal_connect(g->window, "map-event", G_CALLBACK(PresentOnMap), nullptr);
    gtk_widget_show_all(g->window);
    if (activate) gtk_window_present(window);
    d->window = g;
    NoteWindowBlanker(d, 1);
    AwaitFrame(d, g);
    return 0;
}

void DestroyDisplayWindow(displayarrayinfo *d) {
    NoteWindowBlanker(d, 0);
    if (gtkwindowinfo *g = GtkOf(d)) ReleaseGtkWindow(d, g);
    // A backfill closed before its display leaves black there.
    gtkwindowinfo *host = HostOf(d);
    ForgetHeadlessPointer(d);
    FreeWindowBuffers(d);
    CloseBackingBitmap(d);
    d->window = nullptr;
    if (host) gtk_widget_queue_draw(host->backfillarea);
}

int32_t CreateWindowInfo(vmstateinfo *vm, displayarrayinfo *d) {
    return CreateWindowRecord(vm, d);
}

void FreeWindowInfo(displayarrayinfo *d) {
    // A backfill without a window of its own has its picture still.
    if (GtkOf(d) || d->windowbitmap) DestroyDisplayWindow(d);
    FreeWindowRecord(d);
}

// The backing bitmap follows the picture's size as shown; the frame moves and takes the inner size.
void SizeMoveDisplay(displayarrayinfo *d) {
    gtkwindowinfo *g = GtkOf(d);
    if (!g && !HostOf(d)) return;
    int32_t width, height;
    ShownPictureSize(d, &width, &height);
    if (d->windowbitmap && (width != d->windowwidth || height != d->windowheight))
        if (OpenBackingBitmap(d, width, height)) CloseBackingBitmap(d);
    if (!g) {
        gtk_widget_queue_draw(HostOf(d)->backfillarea);
        return;
    }
    AskGeometry(d, g);
    gtk_widget_queue_draw(g->area);
}

int32_t ShowHideDisplay(displayarrayinfo *d, int32_t hide) {
    gtkwindowinfo *g = GtkOf(d);
    if (!g || d->fullscreen) return 0;
    if (hide) {
        gtk_window_iconify(GTK_WINDOW(g->window));
    } else {
        if (!g->askpending) AwaitRestore(g);
        gtk_window_deiconify(GTK_WINDOW(g->window));
        gtk_window_present(GTK_WINDOW(g->window));
    }
    WindowRecord(d)->hiddenbyapplication = 0;
    return 0;
}

void FocusDisplayWindow(displayarrayinfo *d, int32_t) {
    if (gtkwindowinfo *g = GtkOf(d))
        GtkBringForward(GTK_WINDOW(g->window), GDK_CURRENT_TIME, GtkKeysHolder() > 0);
}

void SetDisplayTitle(displayarrayinfo *d) {
    gtkwindowinfo *g = GtkOf(d);
    if (!g) return;
    SetTitle(g->window, d->title);
    if (g->framearea) gtk_widget_queue_draw(g->framearea);
}

// The frame extents the window manager put around an open window, and its menu bar; none before it opens
// or without one.
void DetermineBorderSizes(displayarrayinfo *d, int32_t *left, int32_t *right, int32_t *top, int32_t *bottom) {
    *left = *right = *top = *bottom = 0;
    gtkwindowinfo *g = GtkOf(d);
    // A window over a backfill has the frame it draws, known before it opens.
    if (g ? g->backfillarea != nullptr : DrawnBackfillOf(d) != nullptr) {
        UpdateDisplayScaleFactor(d, ScreenBackingFactor());
        int32_t s[4];
        if (g)
            FrameSizes(g, s);
        else
            DrawnFrameSizes(DrawsFrame(d), s);
        *left = UnitsFromPoints(d, s[0]), *right = UnitsFromPoints(d, s[1]);
        *top = UnitsFromPoints(d, s[2]), *bottom = UnitsFromPoints(d, s[3]);
        return;
    }
    if (!g || !gtk_widget_get_realized(g->window)) return;
    int32_t extents[4] = {}, x, y, width, height, borders[4];
    if (!(d->flags & kBorderless)) PixelGeometry(g, &x, &y, &width, &height, extents);
    FrameBorders(d, g, extents, borders);
    *left = borders[0], *right = borders[1], *top = borders[2], *bottom = borders[3];
}

int32_t IsScreenModeAvailable(displayarrayinfo *) {
    return 1;
}

void RefreshWindowRegions(displayarrayinfo *) {}

void SetPresentationMode(int32_t) {}

double GetBackingScaleFactor() {
    return ScreenBackingFactor();
}

void GetScreenDPI(int32_t *x, int32_t *y) {
    *x = *y = static_cast<int32_t>(72 * ScreenBackingFactor());
}

monitornodeinfo *GetMonitorList(displayarrayinfo *) {
    GdkDisplay *display = gdk_display_get_default();
    if (!display) return nullptr;
    monitornodeinfo *head = nullptr, **tail = &head;
    for (int i = 0; i < gdk_display_get_n_monitors(display); i++) {
        GdkMonitor *monitor = gdk_display_get_monitor(display, i);
        GdkRectangle r{};
        gdk_monitor_get_geometry(monitor, &r);
        int scale = gdk_monitor_get_scale_factor(monitor);
        auto *node = static_cast<monitornodeinfo *>(AllocateMemory(sizeof(monitornodeinfo), 1));
        if (!node) break;
        *node = {nullptr, r.x * scale, r.y * scale, r.width * scale, r.height * scale};
        *tail = node;
        tail = &node->next;
    }
    return head;
}

void ResetKeyboardState(displayarrayinfo *) {}

intptr_t GetPlatformAttribute(int32_t attribute, displayarrayinfo *d) {
    gtkwindowinfo *g = GtkOf(d);
    if ((attribute == PLATFORMATTR_MOUSEX || attribute == PLATFORMATTR_MOUSEY) && g) {
        GdkWindow *gdk = gtk_widget_get_window(g->area);
        GdkSeat *seat = gdk_display_get_default_seat(gdk_display_get_default());
        // In fractions of a point: GDK's whole points are X pixels rounded at a scale above 1.
        double x = 0, y = 0;
        if (gdk && seat)
            gdk_window_get_device_position_double(gdk, gdk_seat_get_pointer(seat), &x, &y, nullptr);
        return GetPointerPosition(attribute, d, x, y, 0, 0);
    }
    if (attribute == PLATFORMATTR_MENUBARHEIGHT) {
        GdkDisplay *display = gdk_display_get_default();
        GdkMonitor *monitor = display && gdk_display_get_n_monitors(display) > 0
                                  ? gdk_display_get_monitor(display, 0)
                                  : nullptr;
        if (!monitor) return 0;
        GdkRectangle all{}, work{};
        gdk_monitor_get_geometry(monitor, &all);
        gdk_monitor_get_workarea(monitor, &work);
        if (d) UpdateDisplayScaleFactor(d, ScreenBackingFactor());
        return GetMenuBarHeight(d, work.y - all.y);
    }
    return HeadlessGetPlatformAttribute(attribute, d);
}

// The bar is built again; the area keeps its size.
int32_t RebuildDisplayMenus(displayarrayinfo *d) {
    gtkwindowinfo *g = GtkOf(d);
    if (!g) return 0;
    BuildDisplayMenuBar(d, &GtkMenuBackend);
    // The bar is a part of the frame.
    int32_t left, right, top, bottom;
    DetermineBorderSizes(d, &left, &right, &top, &bottom);
    d->borderleft = left, d->bordertop = top;
    d->borderwidth = left + right, d->borderheight = top + bottom;
    AskGeometry(d, g);
    return 0;
}

int32_t SetMenuItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t set, uint32_t clear) {
    return qv::SetMenuItemState(d, node, set, clear, &GtkMenuBackend);
}

int32_t GetMenuItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t *state) {
    return qv::GetMenuItemState(d, node, state);
}

uint32_t GetQualifiers(displayarrayinfo *d) {
    return DisplayQualifiers(d);
}

void InvalidateView(displayarrayinfo *d, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (gtkwindowinfo *g = GtkOf(d)) {
        gtk_widget_queue_draw_area(g->area, x, y, width, height);
        g->marked = 1;
    } else if (gtkwindowinfo *host = HostOf(d)) {
        // The backfill's place in its display's window.
        double f = CoordinateFactor(d);
        gtk_widget_queue_draw_area(host->backfillarea, x + int(std::floor(d->x / f - host->askedx)),
                                   y + int(std::floor(d->y / f - host->askedy)), width + 1, height + 1);
        host->backfillmarked = 1;
    }
}

gboolean PresentTimeOut(gpointer data) {
    *static_cast<int *>(data) = 1;
    return G_SOURCE_REMOVE;
}

// GTK draws a view in its frame clock's paint phase, at most once a refresh: the main loop runs until the
// view was drawn (a frame's time at most; a frame clock that waits for a compositor may take longer, and is
// then left to the pump), and the drawing goes to the X server at once.
void PresentView(displayarrayinfo *d) {
    gtkwindowinfo *g = GtkOf(d), *host = g ? nullptr : HostOf(d);
    int32_t *marked = g ? &g->marked : host ? &host->backfillmarked : nullptr;
    GtkWidget *area = g ? g->area : host ? host->backfillarea : nullptr;
    if (!marked || !*marked || !gtk_widget_get_mapped(area)) return;
    int passed = 0;
    guint source = g_timeout_add(kPresentMillis, PresentTimeOut, &passed);
    // The window goes with its display (a backfill's with the display it backs).
    while (!passed && (GtkOf(d) == g && (g || HostOf(d) == host)) && *marked)
        g_main_context_iteration(nullptr, TRUE);
    if (!passed) g_source_remove(source);
    gdk_display_flush(gdk_display_get_default());
}

void RefreshLayerContents(displayarrayinfo *d, int32_t x, int32_t y, int32_t width, int32_t height) {
    PlatformRefreshLayerContents(d, x, y, width, height);
}

constexpr platformopsinfo DesktopOps = {
    GetMonitorList,
    ResetKeyboardState,
    {RefreshLayerContents},
    // Pointers, screen modes, fades and grabs (gtkscreens.cpp).
    DesktopCreatePointerCursor,
    DesktopFreePointerCursor,
    DesktopMoveSystemPointer,
    GetPlatformAttribute,
    GetQualifiers,
    DesktopGrabScreenPixels,
    DesktopGetMonitorModes,
    DesktopSwitchToBestDisplayMode,
    DesktopRestoreDisplayMode,
    DesktopFadeOutDisplay,
    DesktopFadeInDisplay,
    &DesktopRequesters,
    // Display windows.
    CreateWindowInfo,
    FreeWindowInfo,
    CreateDisplayWindow,
    DestroyDisplayWindow,
    SizeMoveDisplay,
    SizeMoveDisplay,
    ShowHideDisplay,
    FocusDisplayWindow,
    SetDisplayTitle,
    DetermineBorderSizes,
    IsScreenModeAvailable,
    RefreshWindowRegions,
    SetPresentationMode,
    GetBackingScaleFactor,
    GetScreenDPI,
    // The pointer over a window (gtkscreens.cpp).
    DesktopShowDisplayPointer,
    DesktopHideDisplayPointer,
    DesktopSetDisplayPointer,
    DesktopRestoreDefaultPointer,
    // Application shell, event pump and view drawing.
    GtkPumpPlatformEvents,
    GtkWaitEvents,
    GtkForceEventLoopIteration,
    InvalidateView,
    PresentView,
    GtkInhibitScreenSaver,
    // The native font engine.
    InitNativeFontEngine,
    FreeNativeFontEngine,
    OpenNativeFont,
    CloseNativeFont,
    RenderNativeText,
    GetNativeTextExtent,
    HasNativeFontStyle,
    SetNativeFontScale,
    GetNativeFontKerning,
    // Display menus.
    RebuildDisplayMenus,
    SetMenuItemState,
    GetMenuItemState,
    // Joysticks (SDL2's module).
    LoadableEnumerateJoysticks,
    LoadableReadJoystick,
    LoadableFreeJoysticks,
};

}  // namespace

const platformbootstrapinfo DesktopPlatform = {"gtk", &DesktopOps, OpenDesktop, CloseDesktop};

int32_t DesktopViewDrawCount(const displayarrayinfo *display) {
    gtkwindowinfo *g = GtkOf(display);
    return g ? g->draws : 0;
}

// How long a grab waits at most for the windows to be mapped and drawn: a window manager frames and maps a
// new window, and a frame clock that waits for a compositor paints late.
constexpr guint kGrabWaitMillis = 2000;

// How often a grab looks again whether the window manager has put a new window into its frame.
constexpr guint kFrameRecheckMillis = 10;

namespace {

// Whether X shows the window in the frame its manager announced: viewable (its frame mapped too) and, where
// the manager announced a frame, in a frame window at least that large, and where exactly that large, at the
// frame's place in it (a manager's frame window may be larger, with borders that show nothing). A manager
// may map a new window and announce its frame before it has put the window into that frame, decorated it
// and placed it, which loses what the window showed.
bool InItsFrame(gtkwindowinfo *g) {
    GdkWindow *gdk = gtk_widget_get_window(g->window);
    GdkDisplay *display = gdk_window_get_display(gdk);
    Display *xdisplay = GDK_DISPLAY_XDISPLAY(display);
    Window xid = GDK_WINDOW_XID(gdk), frame = xid, root = 0, parent = 0, *children = nullptr, child = 0;
    unsigned int count = 0, width = 0, height = 0, framewidth = 0, frameheight = 0, border = 0, depth = 0;
    int x = 0, y = 0, fx = 0, fy = 0;
    XWindowAttributes a{};
    gdk_x11_display_error_trap_push(display);
    bool shown = XGetWindowAttributes(xdisplay, xid, &a) && a.map_state == IsViewable &&
                 XTranslateCoordinates(xdisplay, xid, a.root, 0, 0, &x, &y, &child);
    while (shown && XQueryTree(xdisplay, frame, &root, &parent, &children, &count) && parent &&
           parent != root) {
        XFree(children);
        children = nullptr;
        frame = parent;
    }
    if (children) XFree(children);
    shown =
        shown && XGetGeometry(xdisplay, frame, &root, &fx, &fy, &framewidth, &frameheight, &border, &depth);
    gdk_x11_display_error_trap_pop_ignored(display);
    width = unsigned(a.width), height = unsigned(a.height);
    int32_t e[4] = {};
    if (!shown || !ReadFrameExtents(gdk, e) || !(e[0] || e[1] || e[2] || e[3])) return shown;
    const unsigned wide = width + unsigned(e[0] + e[1]), tall = height + unsigned(e[2] + e[3]);
    if (frame == xid || framewidth < wide || frameheight < tall) return false;
    return framewidth > wide || frameheight > tall || (fx == x - e[0] && fy == y - e[2]);
}

}  // namespace

// The screen is read from the X server, which holds only what GTK has painted: every display window the
// program has shown is first mapped and put into its frame (the window manager's answer to a new window
// comes later) and drawn whole, then the server has carried out the drawing. A grab is rare: a full redraw
// costs less than keeping track of what an expose left undrawn.
void ShowDrawnViews() {
    int passed = 0;
    guint source = g_timeout_add(kGrabWaitMillis, PresentTimeOut, &passed);
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next) {
        gtkwindowinfo *g = GtkOf(d);
        if (!g || !gtk_widget_get_visible(g->window)) continue;
        GdkWindow *gdk = gtk_widget_get_window(g->window);
        auto state = [gdk] { return gdk_window_get_state(gdk); };
        while (!passed && GtkOf(d) == g && (state() & GDK_WINDOW_STATE_WITHDRAWN) &&
               !(state() & GDK_WINDOW_STATE_ICONIFIED))
            g_main_context_iteration(nullptr, TRUE);
        // Nothing tells the program when its window enters the frame: it looks again every few ms.
        while (!passed && GtkOf(d) == g && !(state() & GDK_WINDOW_STATE_ICONIFIED) && !InItsFrame(g)) {
            int again = 0;
            guint tick = g_timeout_add(kFrameRecheckMillis, PresentTimeOut, &again);
            while (!passed && !again)
                g_main_context_iteration(nullptr, TRUE);
            if (!again) g_source_remove(tick);
        }
        if (GtkOf(d) != g || !gdk_window_is_viewable(gdk)) continue;
        gtk_widget_queue_draw(g->window);
        g->marked = 1;
        g->backfillmarked = g->backfillarea != nullptr;
        while (!passed && GtkOf(d) == g && (g->marked || g->backfillmarked))
            g_main_context_iteration(nullptr, TRUE);
    }
    if (!passed) g_source_remove(source);
    gdk_display_sync(gdk_display_get_default());
}

GtkWidget *GtkMenuBarOf(displayarrayinfo *display) {
    gtkwindowinfo *g = GtkOf(display);
    return g ? g->menubar : nullptr;
}

displayarrayinfo *GtkDrawnBackfill(const displayarrayinfo *display) {
    return DrawnBackfillOf(display);
}

GtkWidget *GtkBackfillAreaOf(const displayarrayinfo *backfill) {
    gtkwindowinfo *host = HostOf(backfill);
    return host ? host->backfillarea : nullptr;
}

GtkWidget *GtkAreaOf(const displayarrayinfo *display) {
    gtkwindowinfo *g = GtkOf(display);
    return g ? g->area : nullptr;
}

GtkWidget *GtkWindowOf(const displayarrayinfo *display) {
    gtkwindowinfo *g = GtkOf(display);
    return g ? g->window : nullptr;
}

displayarrayinfo *GtkDisplayOfWindow(const GtkWidget *window) {
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next)
        if (gtkwindowinfo *g = GtkOf(d); g && g->window == window) return d;
    return nullptr;
}

GtkAccelGroup *GtkAccelGroupOf(displayarrayinfo *display) {
    gtkwindowinfo *g = GtkOf(display);
    return g ? g->accel : nullptr;
}

void *DesktopGtkWindow(const displayarrayinfo *display) {
    gtkwindowinfo *g = GtkOf(display);
    return g ? g->window : nullptr;
}

}  // namespace qv
