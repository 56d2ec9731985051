#include "platform/desktop/gtkscreens.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/headless/pointers.h"
#include "platform/services/busypointer.h"
#include "platform/services/screenmodes.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

// The monitor a display uses: its GDK monitor and its rectangle in screen pixels.
struct monitorinfo {
    int32_t index;
    GdkMonitor *monitor;
    int32_t x, y, width, height;
    int32_t scale;
};

bool ResolveMonitor(const displayarrayinfo *display, monitorinfo *out) {
    GdkDisplay *gd = gdk_display_get_default();
    if (!gd || gdk_display_get_n_monitors(gd) < 1) return false;
    out->index = ResolveMonitorIndex(display, gdk_display_get_n_monitors(gd));
    out->monitor = gdk_display_get_monitor(gd, out->index);
    GdkRectangle r{};
    gdk_monitor_get_geometry(out->monitor, &r);
    out->scale = gdk_monitor_get_scale_factor(out->monitor);
    *out = {out->index,           out->monitor,          r.x * out->scale, r.y * out->scale,
            r.width * out->scale, r.height * out->scale, out->scale};
    return true;
}

Display *XDisplayOf() {
    GdkDisplay *gd = gdk_display_get_default();
    return gd && GDK_IS_X11_DISPLAY(gd) ? GDK_DISPLAY_XDISPLAY(gd) : nullptr;
}

// The XRandR view of a monitor: the CRTC that shows it, its current mode and the modes of its output.
struct crtcmodesinfo {
    RRCrtc crtc = 0;
    RRMode current = 0;
    std::vector<RRMode> ids;
    std::vector<screenmodeinfo> modes;
};

bool ModeSize(const XRRScreenResources *res, RRMode id, screenmodeinfo *size) {
    for (int i = 0; i < res->nmode; i++)
        if (res->modes[i].id == id) {
            *size = {
                static_cast<int32_t>(res->modes[i].width), static_cast<int32_t>(res->modes[i].height), {}};
            return true;
        }
    return false;
}

// The CRTC whose rectangle is the monitor's, else the first one that shows anything.
bool ReadCrtcModes(const monitorinfo &m, crtcmodesinfo *out) {
    Display *x = XDisplayOf();
    if (!x) return false;
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    if (!res) return false;
    XRRCrtcInfo *chosen = nullptr;
    for (int i = 0; i < res->ncrtc; i++) {
        XRRCrtcInfo *ci = XRRGetCrtcInfo(x, res, res->crtcs[i]);
        if (!ci) continue;
        const bool shows = ci->mode != None && ci->noutput > 0;
        const bool same = shows && ci->x == m.x && ci->y == m.y && int32_t(ci->width) == m.width &&
                          int32_t(ci->height) == m.height;
        if (shows && (same || !chosen)) {
            if (chosen) XRRFreeCrtcInfo(chosen);
            chosen = ci;
            out->crtc = res->crtcs[i];
            if (same) break;
        } else {
            XRRFreeCrtcInfo(ci);
        }
    }
    if (chosen) {
        out->current = chosen->mode;
        if (XRROutputInfo *oi = XRRGetOutputInfo(x, res, chosen->outputs[0])) {
            for (int k = 0; k < oi->nmode; k++) {
                screenmodeinfo size{};
                if (!ModeSize(res, oi->modes[k], &size)) continue;
                out->ids.push_back(oi->modes[k]);
                out->modes.push_back(size);
            }
            XRRFreeOutputInfo(oi);
        }
        XRRFreeCrtcInfo(chosen);
    }
    XRRFreeScreenResources(res);
    return chosen != nullptr;
}

// The monitor's modes; where the session lists none, only its current size.
std::vector<screenmodeinfo> MonitorModes(const monitorinfo &m, crtcmodesinfo *crtc) {
    if (ReadCrtcModes(m, crtc) && !crtc->modes.empty()) return crtc->modes;
    crtc->ids.clear();
    return {{m.width, m.height, {}}};
}

// Sets the CRTC to the mode; true when the server took it.
bool SetCrtcMode(RRCrtc crtc, RRMode mode) {
    Display *x = XDisplayOf();
    if (!x) return false;
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    if (!res) return false;
    XRRCrtcInfo *ci = XRRGetCrtcInfo(x, res, crtc);
    bool done = false;
    if (ci) {
        if (ci->mode == mode) {
            done = true;
        } else {
            GdkDisplay *gd = gdk_display_get_default();
            gdk_x11_display_error_trap_push(gd);
            Status status = XRRSetCrtcConfig(x, res, crtc, CurrentTime, ci->x, ci->y, mode, ci->rotation,
                                             ci->outputs, ci->noutput);
            done = gdk_x11_display_error_trap_pop(gd) == 0 && status == RRSetConfigSuccess;
        }
        XRRFreeCrtcInfo(ci);
    }
    XRRFreeScreenResources(res);
    return done;
}

// Per monitor index: the CRTC and mode it showed before a switch.
struct savedmodeinfo {
    RRCrtc crtc;
    RRMode mode;
};
std::map<int32_t, savedmodeinfo> &SavedModes() {
    static std::map<int32_t, savedmodeinfo> saved;
    return saved;
}

void UpdateScale(displayarrayinfo *display, const monitorinfo &m) {
    UpdateDisplayScaleFactor(display, m.scale);
}

}  // namespace

int32_t DesktopGetMonitorModes(displayarrayinfo *display, screenmodeinfo *modes) {
    monitorinfo m{};
    if (!ResolveMonitor(display, &m)) return 0;
    crtcmodesinfo crtc;
    std::vector<screenmodeinfo> all = MonitorModes(m, &crtc);
    return ListDistinctModes(all.data(), static_cast<int32_t>(all.size()), modes);
}

int32_t DesktopSwitchToBestDisplayMode(displayarrayinfo *display, int32_t width, int32_t height, int32_t,
                                       int32_t) {
    monitorinfo m{};
    if (!ResolveMonitor(display, &m)) return ERR_SCREEN;
    crtcmodesinfo crtc;
    std::vector<screenmodeinfo> modes = MonitorModes(m, &crtc);
    // The desktop's mode is kept from the first switch until it is restored: a display switching from one
    // full-screen size to another keeps it, or the desktop would stay at the last size.
    if (!display->fullscreen) {
        SavedModes().erase(m.index);
        if (crtc.current) SavedModes()[m.index] = {crtc.crtc, crtc.current};
    }
    int32_t best = FindBestScreenMode(modes.data(), static_cast<int32_t>(modes.size()), width, height);
    // No mode big enough, or a session without modes to switch: the current mode stays.
    if (best >= 0 && !crtc.ids.empty() && !SetCrtcMode(crtc.crtc, crtc.ids[size_t(best)])) return ERR_SCREEN;
    UpdateScale(display, m);
    return 0;
}

int32_t DesktopRestoreDisplayMode(displayarrayinfo *display) {
    monitorinfo m{};
    if (!ResolveMonitor(display, &m)) return 0;
    auto it = SavedModes().find(m.index);
    if (it != SavedModes().end()) {
        SetCrtcMode(it->second.crtc, it->second.mode);
        SavedModes().erase(it);
    }
    UpdateScale(display, m);
    return 0;
}

void DesktopFadeOutDisplay(void **token, int32_t) {
    *token = nullptr;
}

void DesktopFadeInDisplay(void *, int32_t) {}

// ---- What a compositor has painted ----

namespace {

// How long a grab waits at most for a compositing manager to paint what the program drew: one that
// composites nothing or paints seldom is not waited for longer.
constexpr guint kPaintWaitMillis = 2000;

// How far from a window's edge a compositor may shade the windows below it (the window's shadow).
constexpr int kShadowReach = 64;
// How often a grab looks again whether the screen shows what a new window holds, and how long a picture
// of the view that is not the view's own must stand still to be taken as the screen's lasting one.
constexpr guint kRecheckMillis = 10;
constexpr gint64 kSettleMillis = 250;

// A display view drawn for a grab.
struct drawnviewinfo {
    displayarrayinfo *display;
    GtkWidget *window;
    gulong handler = 0;
    unsigned long serial = 0;  // the first request after the view's drawing; 0 until it is drawn
    int64_t frame = 0;         // the frame of GDK's frame clock that drew it
    Window xid = None;         // the display's X window and its place on the screen
    int x = 0, y = 0;
    // Where the screen shows the view in the grab, and the part of that away from other windows' shadows.
    cairo_region_t *shown = cairo_region_create(), *plain = cairo_region_create();
    uint64_t seen = 0;     // a digest of what the screen showed there at the last look ...
    gint64 seensince = 0;  // ... and since when (monotonic microseconds; 0 before the first look)
};

struct damagereportinfo {
    unsigned long serial;  // our last request the server had read when the screen changed
    cairo_rectangle_int_t area;
};

// Under a compositing manager the screen shows a window's drawing only once the manager has painted it
// there, a moment later. A manager that says when it has painted a window's frame (_NET_WM_FRAME_DRAWN)
// is taken at its word: it may paint from copies of the windows that it renews in its own time, so only it
// knows. GDK's frame clock stops after each frame of the window until that word comes, so a later frame
// begins only once the manager has painted the view's. Under any other manager, every change of the screen
// is a damage report on the root window: the reports that came after the server read a view's drawing
// (each event carries our last request read then), and together cover the view's part of the grab, are
// the screen with that drawing on it. A window such a manager lets through uncomposited (a full screen)
// reports its own drawing the same way.
struct paintwatchinfo {
    int32_t watching = 0;
    int32_t framesync = 0;
    Damage damage = None;
    int eventbase = 0;
    std::vector<damagereportinfo> reports;
    std::vector<drawnviewinfo> views;
};

GdkFilterReturn NoteScreenDamage(GdkXEvent *xevent, GdkEvent *, gpointer data) {
    auto *watch = static_cast<paintwatchinfo *>(data);
    const auto *event = static_cast<const XEvent *>(xevent);
    if (event->type != watch->eventbase + XDamageNotify) return GDK_FILTER_CONTINUE;
    const auto *damage = reinterpret_cast<const XDamageNotifyEvent *>(event);
    if (damage->damage != watch->damage) return GDK_FILTER_CONTINUE;
    watch->reports.push_back(
        {damage->serial, {damage->area.x, damage->area.y, damage->area.width, damage->area.height}});
    return GDK_FILTER_REMOVE;
}

// After the window's own "draw" handlers its picture is in GDK's paint buffer, and the copy to the window
// is the next request.
gboolean NoteViewDrawn(GtkWidget *, cairo_t *, gpointer data) {
    auto *view = static_cast<drawnviewinfo *>(data);
    view->serial = NextRequest(XDisplayOf());
    view->frame = gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(view->window));
    return FALSE;
}

// Starts watching the screen before the grab's views are drawn; nothing to watch on a screen without a
// compositing manager, where drawing goes straight to the screen.
void WatchPaints(paintwatchinfo *watch) {
    Display *xd = XDisplayOf();
    GdkScreen *screen = gdk_screen_get_default();
    if (!xd || !screen || !gdk_screen_is_composited(screen)) return;
    int errorbase = 0;
    if (gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_FRAME_DRAWN"))) {
        watch->framesync = 1;
    } else if (XDamageQueryExtension(xd, &watch->eventbase, &errorbase)) {
        watch->damage = XDamageCreate(xd, DefaultRootWindow(xd), XDamageReportRawRectangles);
        gdk_window_add_filter(nullptr, NoteScreenDamage, watch);
    } else {
        return;
    }
    watch->watching = 1;
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next)
        if (GtkWidget *window = GtkWindowOf(d)) watch->views.push_back({d, window});
    for (drawnviewinfo &view : watch->views)
        view.handler = g_signal_connect_after(view.window, "draw", G_CALLBACK(NoteViewDrawn), &view);
}

// The window's frame: its ancestor just below the root (the window itself where it has none); None when
// the window is gone. Call inside an X error trap.
Window FrameWindowOf(Display *xd, Window w) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    while (XQueryTree(xd, w, &root, &parent, &children, &count)) {
        if (children) XFree(children);
        if (parent == root) return w;
        if (parent == None) return None;
        w = parent;
    }
    return None;
}

// Takes from part every window stacked above the frame (another program's, another display, a requester,
// the display over a backfill), each grown by reach on every side: the screen shows those there, whatever a
// compositor paints of the view. Call inside an X error trap.
void SubtractWindowsAbove(Display *xd, Window frame, int reach, cairo_region_t *part) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(xd, DefaultRootWindow(xd), &root, &parent, &children, &count)) return;
    bool above = false;  // the children come bottom first
    for (unsigned i = 0; i < count; i++) {
        XWindowAttributes a{};
        if (children[i] == frame) {
            above = true;
        } else if (above && XGetWindowAttributes(xd, children[i], &a) && a.map_state == IsViewable &&
                   a.c_class == InputOutput) {
            const cairo_rectangle_int_t over{a.x - reach, a.y - reach, a.width + 2 * (a.border_width + reach),
                                             a.height + 2 * (a.border_width + reach)};
            cairo_region_subtract_rectangle(part, &over);
        }
    }
    if (children) XFree(children);
}

// Where the screen can show the view, in screen pixels, and where it shows nothing but the view's own
// pixels (away from the shadows that a compositor casts from the windows above): the view's drawing area
// within its X window, the grab and the screen, less the windows above. Positions and sizes are read from
// the X server: GDK's are in points, which at a scale of 2 lose a window's odd pixel.
void PlaceView(drawnviewinfo *view, const cairo_rectangle_int_t &grab) {
    GtkWidget *area = GtkWindowOf(view->display) == view->window ? GtkAreaOf(view->display) : nullptr;
    GdkWindow *gdk = area ? gtk_widget_get_window(area) : nullptr;
    int ax = 0, ay = 0;
    if (!gdk || !gdk_window_is_viewable(gdk) ||
        !gtk_widget_translate_coordinates(area, view->window, 0, 0, &ax, &ay))
        return;
    Display *xd = XDisplayOf();
    GdkDisplay *gd = gdk_display_get_default();
    const int scale = gdk_window_get_scale_factor(gdk);
    view->xid = GDK_WINDOW_XID(gtk_widget_get_window(view->window));
    Window child = None;
    XWindowAttributes a{};
    gdk_x11_display_error_trap_push(gd);
    const Window frame = FrameWindowOf(xd, view->xid);
    if (frame != None && XGetWindowAttributes(xd, view->xid, &a) &&
        XTranslateCoordinates(xd, view->xid, DefaultRootWindow(xd), 0, 0, &view->x, &view->y, &child)) {
        const cairo_rectangle_int_t window{view->x, view->y, a.width, a.height},
            drawn{view->x + ax * scale, view->y + ay * scale, gtk_widget_get_allocated_width(area) * scale,
                  gtk_widget_get_allocated_height(area) * scale},
            screen{0, 0, WidthOfScreen(a.screen), HeightOfScreen(a.screen)};
        cairo_region_union_rectangle(view->shown, &drawn);
        for (const cairo_rectangle_int_t &r : {window, grab, screen})
            cairo_region_intersect_rectangle(view->shown, &r);
        cairo_region_union(view->plain, view->shown);
        SubtractWindowsAbove(xd, frame, 0, view->shown);
        SubtractWindowsAbove(xd, frame, kShadowReach, view->plain);
    }
    gdk_x11_display_error_trap_pop_ignored(gd);
}

bool ViewPainted(const paintwatchinfo &watch, const drawnviewinfo &view) {
    if (!view.serial || cairo_region_is_empty(view.shown)) return true;
    if (watch.framesync) {
        GdkFrameClock *clock = gtk_widget_get_frame_clock(view.window);
        if (gdk_frame_clock_get_frame_counter(clock) > view.frame) return true;
        // A frame with nothing to draw, to begin once the clock goes on.
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_UPDATE);
        return false;
    }
    cairo_region_t *left = cairo_region_copy(view.shown);
    for (const damagereportinfo &report : watch.reports)
        if (report.serial >= view.serial) cairo_region_subtract_rectangle(left, &report.area);
    const bool painted = cairo_region_is_empty(left);
    cairo_region_destroy(left);
    return painted;
}

// Whether the screen shows the view's own pixels where nothing else can lie over them; *seen is a digest
// of what it shows there.
bool ScreenShowsView(const drawnviewinfo &view, uint64_t *seen) {
    Display *xd = XDisplayOf();
    GdkDisplay *gd = gdk_display_get_default();
    bool same = true;
    uint64_t digest = 14695981039346656037u;  // FNV-1a
    gdk_x11_display_error_trap_push(gd);
    for (int i = 0, n = cairo_region_num_rectangles(view.plain); i < n; i++) {
        cairo_rectangle_int_t r{};
        cairo_region_get_rectangle(view.plain, i, &r);
        XImage *screen = XGetImage(xd, DefaultRootWindow(xd), r.x, r.y, unsigned(r.width), unsigned(r.height),
                                   AllPlanes, ZPixmap);
        XImage *own = XGetImage(xd, view.xid, r.x - view.x, r.y - view.y, unsigned(r.width),
                                unsigned(r.height), AllPlanes, ZPixmap);
        if (screen && own) {
            const unsigned long mask = screen->red_mask | screen->green_mask | screen->blue_mask;
            // 32-bit pixels in the machine's order are read straight; a screen of 16 or 24 bits through Xlib.
            const int order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? LSBFirst : MSBFirst;
            const bool words = screen->bits_per_pixel == 32 && own->bits_per_pixel == 32 &&
                               screen->byte_order == order && own->byte_order == order;
            auto pixel = [words](const XImage *image, int col, int row) -> unsigned long {
                if (!words) return XGetPixel(const_cast<XImage *>(image), col, row);
                uint32_t value = 0;
                std::memcpy(&value, image->data + ptrdiff_t(row) * image->bytes_per_line + ptrdiff_t(col) * 4,
                            4);
                return value;
            };
            for (int row = 0; row < r.height; row++)
                for (int col = 0; col < r.width; col++) {
                    const unsigned long shown = pixel(screen, col, row) & mask;
                    same = same && shown == (pixel(own, col, row) & mask);
                    digest = (digest ^ shown) * 1099511628211u;
                }
        }
        // What cannot be read (a window unmapped meanwhile) is not shown.
        same = same && screen && own;
        if (screen) XDestroyImage(screen);
        if (own) XDestroyImage(own);
    }
    gdk_x11_display_error_trap_pop_ignored(gd);
    *seen = digest;
    return same;
}

// Whether the screen shows the view as it will stay. A compositor that has painted a new window's frame may
// still show it faded in, shrunk or not at all while it animates the window's mapping: the grab waits until
// the screen shows the view's own pixels. One that alters every window for good (dims it, rounds its
// corners) never does: a picture that has stood still for a while is its lasting one.
bool ViewOnScreen(drawnviewinfo *view) {
    uint64_t seen = 0;
    if (ScreenShowsView(*view, &seen)) return true;
    const gint64 now = g_get_monotonic_time();
    if (!view->seensince || seen != view->seen) {
        view->seen = seen;
        view->seensince = now;
    }
    return now - view->seensince >= kSettleMillis * 1000;
}

gboolean PaintWaitOver(gpointer data) {
    *static_cast<int *>(data) = 1;
    return G_SOURCE_REMOVE;
}

// Waits until the screen shows every view drawn for the grab where it can show it, and shows what a new
// view holds, or a compositor that does not paint them has had its time; then stops watching.
void AwaitPaints(paintwatchinfo *watch, const cairo_rectangle_int_t &grab) {
    if (!watch->watching) return;
    Display *xd = XDisplayOf();
    for (drawnviewinfo &view : watch->views)
        PlaceView(&view, grab);
    XFlush(xd);
    int passed = 0;
    guint source = g_timeout_add(kPaintWaitMillis, PaintWaitOver, &passed);
    auto all = [&](auto test) {
        for (drawnviewinfo &view : watch->views)
            if (!test(&view)) return false;
        return true;
    };
    while (!passed && !all([&](const drawnviewinfo *view) { return ViewPainted(*watch, *view); }))
        g_main_context_iteration(nullptr, TRUE);
    while (!passed && !all(ViewOnScreen)) {
        int again = 0;
        guint tick = g_timeout_add(kRecheckMillis, PaintWaitOver, &again);
        while (!passed && !again)
            g_main_context_iteration(nullptr, TRUE);
        if (!again) g_source_remove(tick);
    }
    if (!passed) g_source_remove(source);
    for (drawnviewinfo &view : watch->views) {
        // For whoever looks into a slow grab (G_MESSAGES_DEBUG=QuarvellePlayer): the screen never showed it.
        if (passed && (!ViewPainted(*watch, view) || !ViewOnScreen(&view)))
            g_log("QuarvellePlayer", G_LOG_LEVEL_DEBUG,
                  "screen grab: after %u ms the screen does not show \"%s\"", kPaintWaitMillis,
                  view.display->title);
        if (GtkWindowOf(view.display) == view.window) g_signal_handler_disconnect(view.window, view.handler);
        cairo_region_destroy(view.shown);
        cairo_region_destroy(view.plain);
    }
    if (watch->damage != None) {
        gdk_window_remove_filter(nullptr, NoteScreenDamage, watch);
        XDamageDestroy(xd, watch->damage);
    }
}

}  // namespace

uint32_t *DesktopGrabScreenPixels(displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
    monitorinfo m{};
    Display *xd = XDisplayOf();
    if (!xd || !ResolveMonitor(display, &m) || width < 1 || height < 1) return nullptr;
    // Only what the monitor shows can be read.
    if (int64_t{x} < m.x || int64_t{y} < m.y || int64_t{x} + width > int64_t{m.x} + m.width ||
        int64_t{y} + height > int64_t{m.y} + m.height)
        return nullptr;
    paintwatchinfo watch;
    WatchPaints(&watch);
    ShowDrawnViews();
    AwaitPaints(&watch, {x, y, width, height});
    GdkDisplay *gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    XImage *image =
        XGetImage(xd, DefaultRootWindow(xd), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(gd);
    if (!image) return nullptr;
    auto *pixels = static_cast<uint32_t *>(AllocateMemory(size_t(width) * size_t(height) * 4, 0));
    // Each channel through its mask, widened to 8 bits with its low bits 0 (a 16-bit screen gives 5 or 6).
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask), bits = __builtin_popcountl(mask);
        uint32_t value = uint32_t((pixel & mask) >> shift);
        return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
    };
    if (pixels) {
        for (int32_t row = 0; row < height; row++)
            for (int32_t col = 0; col < width; col++) {
                unsigned long p = XGetPixel(image, col, row);
                pixels[size_t(row) * size_t(width) + size_t(col)] =
                    0xFF000000u | channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                    channel(p, image->blue_mask);
            }
    }
    XDestroyImage(image);
    return pixels;
}

// ---- Pointers ----

namespace {

// The GDK cursor of each pointer image, made when it is first shown.
std::map<const headlesscursorinfo *, GdkCursor *> &Cursors() {
    static std::map<const headlesscursorinfo *, GdkCursor *> cursors;
    return cursors;
}

GdkCursor *CursorFromPixels(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                            int32_t hoty) {
    GdkDisplay *gd = gdk_display_get_default();
    if (!gd) return nullptr;
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (!pixbuf) return nullptr;
    guchar *bytes = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            guchar *out = bytes + size_t(y) * size_t(stride) + size_t(x) * 4;
            out[0] = guchar(p >> 16), out[1] = guchar(p >> 8), out[2] = guchar(p), out[3] = guchar(p >> 24);
        }
    GdkCursor *cursor = gdk_cursor_new_from_pixbuf(gd, pixbuf, hotx, hoty);
    g_object_unref(pixbuf);
    return cursor;
}

GdkCursor *&BusyCursor() {
    static GdkCursor *cursor = nullptr;
    return cursor;
}

GdkCursor *&InvisibleCursor() {
    static GdkCursor *cursor = nullptr;
    return cursor;
}

GdkCursor *&ArrowCursor() {
    static GdkCursor *cursor = nullptr;
    return cursor;
}

// Makes the built-in pointers once.
void CreateDefaultPointers() {
    if (!ArrowCursor()) ArrowCursor() = gdk_cursor_new_from_name(gdk_display_get_default(), "default");
    if (!BusyCursor())
        BusyCursor() = CursorFromPixels(BusyPointerImage(), BUSYPOINTERSIZE, BUSYPOINTERSIZE, BUSYPOINTERHOT,
                                        BUSYPOINTERHOT);
    if (!InvisibleCursor()) {
        const uint32_t clear = 0;
        InvisibleCursor() = CursorFromPixels(&clear, 1, 1, 0, 0);
    }
}

}  // namespace

// Shows what the display's pointer record says over its window: NULL is the system arrow. A backfill's
// is its part of its display's window, which shows the arrow itself rather than its display's pointer.
void GtkApplyPointer(displayarrayinfo *display) {
    GtkWidget *window = static_cast<GtkWidget *>(DesktopGtkWindow(display));
    GtkWidget *backfill = window ? nullptr : GtkBackfillAreaOf(display);
    GdkWindow *gdk = window     ? gtk_widget_get_window(window)
                     : backfill ? gtk_widget_get_window(backfill)
                                : nullptr;
    if (!gdk) return;
    CreateDefaultPointers();
    const headlesspointerinfo *p = HeadlessPointer(display);
    GdkCursor *cursor = nullptr;
    if (p && !p->visible) {
        cursor = InvisibleCursor();
    } else if (p && p->cursor) {
        auto [it, made] = Cursors().try_emplace(p->cursor, nullptr);
        if (made)
            it->second = CursorFromPixels(p->cursor->pixels, p->cursor->width, p->cursor->height,
                                          p->cursor->hotx, p->cursor->hoty);
        cursor = it->second;
    } else if (p && p->kind == 1) {
        cursor = BusyCursor();
    }
    gdk_window_set_cursor(gdk, cursor || !backfill ? cursor : ArrowCursor());
}

void *DesktopCreatePointerCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hotx,
                                 int32_t hoty) {
    return HeadlessCreatePointerCursor(pixels, width, height, hotx, hoty);
}

void DesktopFreePointerCursor(void *cursor) {
    auto it = Cursors().find(static_cast<const headlesscursorinfo *>(cursor));
    if (it != Cursors().end()) {
        // Windows that show it go back to the arrow, as their records do.
        GList *windows = gtk_window_list_toplevels();
        for (GList *w = windows; w && it->second; w = w->next) {
            GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(w->data));
            if (gdk && gdk_window_get_cursor(gdk) == it->second) gdk_window_set_cursor(gdk, nullptr);
        }
        g_list_free(windows);
        if (it->second) g_object_unref(it->second);
        Cursors().erase(it);
    }
    HeadlessFreePointerCursor(cursor);
}

void DesktopMoveSystemPointer(displayarrayinfo *display, int32_t x, int32_t y) {
    HeadlessMoveSystemPointer(display, x, y);
    GtkWidget *area = GtkAreaOf(display);
    GdkWindow *gdk = area ? gtk_widget_get_window(area) : nullptr;
    double originx = 0, originy = 0;
    if (!gdk || !GtkViewOrigin(display, &originx, &originy)) return;
    // In X pixels: at a scale above 1 the window's place, its frame and the point may fall between two
    // points.
    double f = CoordinateFactor(display), s = gdk_window_get_scale_factor(gdk);
    if (!GDK_IS_X11_WINDOW(gdk)) {
        GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
        gdk_device_warp(gdk_seat_get_pointer(seat), gdk_window_get_screen(gdk), int(originx + x / f),
                        int(originy + y / f));
        return;
    }
    XWarpPointer(GDK_WINDOW_XDISPLAY(gdk), 0, GDK_ROOT_WINDOW(), 0, 0, 0, 0,
                 int(std::floor((originx + x / f) * s + 1e-6)),
                 int(std::floor((originy + y / f) * s + 1e-6)));
    XFlush(GDK_WINDOW_XDISPLAY(gdk));
}

void DesktopShowDisplayPointer(displayarrayinfo *display) {
    HeadlessShowDisplayPointer(display);
    GtkApplyPointer(display);
}

void DesktopHideDisplayPointer(displayarrayinfo *display) {
    HeadlessHideDisplayPointer(display);
    GtkApplyPointer(display);
}

void DesktopSetDisplayPointer(displayarrayinfo *display, void *cursor, int32_t kind) {
    HeadlessSetDisplayPointer(display, cursor, kind);
    GtkApplyPointer(display);
}

// Every window shows the arrow again, and the records say so.
void DesktopRestoreDefaultPointer() {
    HeadlessRestoreDefaultPointer();
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w; w = w->next)
        if (GdkWindow *gdk = gtk_widget_get_window(GTK_WIDGET(w->data))) gdk_window_set_cursor(gdk, nullptr);
    g_list_free(windows);
}

void FreeDesktopPointers() {
    for (auto &[image, cursor] : Cursors())
        if (cursor) g_object_unref(cursor);
    Cursors().clear();
    for (GdkCursor **c : {&BusyCursor(), &InvisibleCursor(), &ArrowCursor()})
        if (*c) g_object_unref(*c), *c = nullptr;
}

}  // namespace qv
