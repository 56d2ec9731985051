// The desktop back end's input: GDK's button, motion, scroll and key events of a display window, the text
// its input method commits and the files dropped on it, turned into the shell's input records
// (platform/shell/input.h), which post the events.
#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/input.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

struct gtkinputinfo {
    displayarrayinfo *display;
    GtkWidget *window, *area;
    GtkIMContext *im;  // none for a backfill's area
    bool backfill;     // the pointer input goes to the display's backfill
};

// The display a pointer event over the area is for: a backfill's is looked up at each event, as a script
// may free the backfill display while its display's window stays.
displayarrayinfo *PointerTarget(const gtkinputinfo *in) {
    return in->backfill ? GtkDrawnBackfill(in->display) : in->display;
}

// The keypad's keys without NumLock name the moves they stand for; the program knows them as the keypad
// digits and point they are.
constexpr guint KeypadKeys[][2] = {
    {GDK_KEY_KP_Insert, GDK_KEY_KP_0},       {GDK_KEY_KP_End, GDK_KEY_KP_1},
    {GDK_KEY_KP_Down, GDK_KEY_KP_2},         {GDK_KEY_KP_Page_Down, GDK_KEY_KP_3},
    {GDK_KEY_KP_Left, GDK_KEY_KP_4},         {GDK_KEY_KP_Begin, GDK_KEY_KP_5},
    {GDK_KEY_KP_Right, GDK_KEY_KP_6},        {GDK_KEY_KP_Home, GDK_KEY_KP_7},
    {GDK_KEY_KP_Up, GDK_KEY_KP_8},           {GDK_KEY_KP_Page_Up, GDK_KEY_KP_9},
    {GDK_KEY_KP_Delete, GDK_KEY_KP_Decimal},
};

// The key's symbol with no modifier held: what the key is, whatever it types now.
guint UnmodifiedKeySymbol(const GdkEventKey *event) {
    GdkKeymap *keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    guint keysym = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, static_cast<GdkModifierType>(0),
                                             event->group, &keysym, nullptr, nullptr, nullptr))
        keysym = event->keyval;
    for (const guint *pair : KeypadKeys)
        if (pair[0] == keysym) return pair[1];
    return keysym;
}

uint32_t Modifiers(guint state) {
    uint32_t modifiers = 0;
    if (state & GDK_SHIFT_MASK) modifiers |= KEYMOD_SHIFT;
    if (state & GDK_CONTROL_MASK) modifiers |= KEYMOD_CONTROL;
    if (state & GDK_MOD1_MASK) modifiers |= KEYMOD_ALT;
    if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) modifiers |= KEYMOD_SUPER;
    return modifiers;
}

gboolean OnKey(GtkWidget *, GdkEventKey *event, gpointer data) {
    auto *in = static_cast<gtkinputinfo *>(data);
    int32_t down = event->type == GDK_KEY_PRESS;
    guint keysym = UnmodifiedKeySymbol(event);
    // The event's state is the modifiers held before this key.
    ReleaseLostModifierKeys(in->display, Modifiers(event->state));
    // Menu hotkeys first: a key a menu item takes is not typed.
    if (down && gtk_window_activate_key(GTK_WINDOW(in->window), event)) {
        KeyTakenByMenu(in->display, keysym);
        return TRUE;
    }
    if (!ModifierKeyInput(in->display, keysym, down)) {
        keyinputinfo key{keysym, gdk_keyval_to_unicode(keysym), gdk_keyval_to_unicode(event->keyval),
                         Modifiers(event->state)};
        KeyInput(in->display, &key, down);
    }
    gtk_im_context_filter_keypress(in->im, event);
    return TRUE;
}

void OnCommit(GtkIMContext *, const gchar *text, gpointer data) {
    TextInput(static_cast<gtkinputinfo *>(data)->display, text);
}

gboolean OnFocus(GtkWidget *, GdkEventFocus *event, gpointer data) {
    auto *in = static_cast<gtkinputinfo *>(data);
    if (event->in) {
        GdkKeymap *keymap = gdk_keymap_get_for_display(gtk_widget_get_display(in->window));
        ReleaseLostModifierKeys(in->display, Modifiers(gdk_keymap_get_modifier_state(keymap)));
        // An input method's window opens at the lower-left corner of the display's content.
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(in->area, in->window, 0, gtk_widget_get_allocated_height(in->area),
                                         &x, &y);
        GdkRectangle corner{x, y, 0, 0};
        gtk_im_context_set_cursor_location(in->im, &corner);
        gtk_im_context_focus_in(in->im);
    } else {
        gtk_im_context_focus_out(in->im);
    }
    return FALSE;
}

int32_t Truncated(double points) {
    return std::isfinite(points) && std::fabs(points) < 1e9 ? static_cast<int32_t>(points) : 0;
}

// The view position stays in fractions of a point: at a scale above 1 GDK's points are X pixels divided,
// and the display's units are X pixels again.
void Pointer(displayarrayinfo *d, double x, double y, double rootx, double rooty, pointerinputinfo *p) {
    *p = {};
    p->viewx = std::isfinite(x) ? x : 0, p->viewy = std::isfinite(y) ? y : 0;
    p->screenx = Truncated(rootx), p->screeny = Truncated(rooty);
    GtkWindowGeometry(d, &p->window);
    p->worktop = GtkWorkAreaTop();
}

gboolean OnButton(GtkWidget *, GdkEventButton *event, gpointer data) {
    // Double and triple clicks come as presses of their own first.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
    // Buttons 4 to 7 are the wheel's, which come as scroll events.
    if (event->button >= 4 && event->button <= 7) return FALSE;
    auto *in = static_cast<gtkinputinfo *>(data);
    int32_t button = event->button == 1   ? MOUSEBUTTON_LEFT
                     : event->button == 3 ? MOUSEBUTTON_RIGHT
                                          : MOUSEBUTTON_MIDDLE;
    displayarrayinfo *d = PointerTarget(in);
    if (!d) return TRUE;
    pointerinputinfo p;
    Pointer(d, event->x, event->y, event->x_root, event->y_root, &p);
    MouseButtonInput(d, button, event->type == GDK_BUTTON_PRESS, &p);
    return TRUE;
}

gboolean OnMotion(GtkWidget *, GdkEventMotion *event, gpointer data) {
    displayarrayinfo *d = PointerTarget(static_cast<gtkinputinfo *>(data));
    if (!d) return TRUE;
    pointerinputinfo p;
    Pointer(d, event->x, event->y, event->x_root, event->y_root, &p);
    windowchangeinfo change;
    if (MouseMoveInput(d, &p, &change) != WINDOWCHANGE_NONE) GtkDragWindow(d, &change);
    return TRUE;
}

gboolean OnScroll(GtkWidget *, GdkEventScroll *event, gpointer data) {
    // The end of a touchpad's scroll moves nothing.
    if (gdk_event_is_scroll_stop_event(reinterpret_cast<GdkEvent *>(event))) return TRUE;
    int32_t up =
        event->direction == GDK_SCROLL_UP || (event->direction == GDK_SCROLL_SMOOTH && event->delta_y < 0);
    WheelInput(static_cast<gtkinputinfo *>(data)->display, up);
    return TRUE;
}

// A window takes file drops only while its display has an "ondropfile" handler; otherwise the source is
// told that nothing here takes them, so it keeps its files.
bool AcceptsDrops(const gtkinputinfo *in, GtkWidget *area, GdkDragContext *context, GdkAtom *target) {
    *target = gtk_drag_dest_find_target(area, context, nullptr);
    return in->display->events[DEVT_DROPFILE].function != -1 && *target != GDK_NONE;
}

gboolean OnDragMotion(GtkWidget *area, GdkDragContext *context, gint, gint, guint time, gpointer data) {
    GdkAtom target;
    gdk_drag_status(context,
                    AcceptsDrops(static_cast<gtkinputinfo *>(data), area, context, &target)
                        ? GDK_ACTION_COPY
                        : GdkDragAction(0),
                    time);
    return TRUE;
}

gboolean OnDragDrop(GtkWidget *area, GdkDragContext *context, gint, gint, guint time, gpointer data) {
    GdkAtom target;
    if (AcceptsDrops(static_cast<gtkinputinfo *>(data), area, context, &target))
        gtk_drag_get_data(area, context, target, time);
    else
        gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void OnDrop(GtkWidget *, GdkDragContext *context, gint x, gint y, GtkSelectionData *selection, guint,
            guint time, gpointer data) {
    auto *in = static_cast<gtkinputinfo *>(data);
    const guchar *uris = gtk_selection_data_get_data(selection);
    gint length = gtk_selection_data_get_length(selection);
    std::vector<std::string> names;
    if (uris && length > 0)
        names = DroppedFileNames(std::string(reinterpret_cast<const char *>(uris), length).c_str());
    bool posted = !names.empty() && DropInput(in->display, x, y, names) == 0;
    gtk_drag_finish(context, posted, FALSE, time);
}

}  // namespace

std::vector<std::string> DroppedFileNames(const char *urilist) {
    std::vector<std::string> names;
    gchar **uris = g_uri_list_extract_uris(urilist);
    for (gchar **uri = uris; uri && *uri; uri++) {
        gchar *name = g_filename_from_uri(*uri, nullptr, nullptr);
        if (!name) continue;  // not a local file
        gchar *utf8 = g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr);
        if (utf8) names.emplace_back(utf8);
        g_free(utf8);
        g_free(name);
    }
    g_strfreev(uris);
    return names;
}

namespace {

// The area's buttons and moves.
void ConnectPointer(gtkinputinfo *in) {
    gtk_widget_add_events(in->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(in->area, "button-press-event", G_CALLBACK(OnButton), in);
    g_signal_connect(in->area, "button-release-event", G_CALLBACK(OnButton), in);
    g_signal_connect(in->area, "motion-notify-event", G_CALLBACK(OnMotion), in);
}

}  // namespace

void *ConnectBackfillInput(displayarrayinfo *d, GtkWidget *window, GtkWidget *area) {
    auto *in = new gtkinputinfo{d, window, area, nullptr, true};
    ConnectPointer(in);
    return in;
}

void *ConnectWindowInput(displayarrayinfo *d, GtkWidget *window, GtkWidget *area) {
    auto *in = new gtkinputinfo{d, window, area, gtk_im_multicontext_new(), false};
    ConnectPointer(in);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), in);
    g_signal_connect(window, "key-release-event", G_CALLBACK(OnKey), in);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(OnFocus), in);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(OnFocus), in);
    g_signal_connect(area, "scroll-event", G_CALLBACK(OnScroll), in);
    g_signal_connect(in->im, "commit", G_CALLBACK(OnCommit), in);
    static GtkTargetEntry uris = {const_cast<gchar *>("text/uri-list"), 0, 0};
    // Motion and drop are answered here, so that the handler decides at each drag.
    gtk_drag_dest_set(area, GtkDestDefaults(0), &uris, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-motion", G_CALLBACK(OnDragMotion), in);
    g_signal_connect(area, "drag-drop", G_CALLBACK(OnDragDrop), in);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(OnDrop), in);
    return in;
}

void RealizeWindowInput(void *input) {
    auto *in = static_cast<gtkinputinfo *>(input);
    gtk_im_context_set_client_window(in->im, gtk_widget_get_window(in->window));
}

void DisconnectWindowInput(void *input) {
    auto *in = static_cast<gtkinputinfo *>(input);
    if (!in) return;
    g_signal_handlers_disconnect_by_data(in->window, in);
    g_signal_handlers_disconnect_by_data(in->area, in);
    if (in->im) {
        g_signal_handlers_disconnect_by_data(in->im, in);
        gtk_im_context_set_client_window(in->im, nullptr);
        g_object_unref(in->im);
    }
    delete in;
}

}  // namespace qv
