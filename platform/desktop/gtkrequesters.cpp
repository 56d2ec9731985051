// The desktop back end's requesters as GTK dialogs, its beep and its notifications. Every dialog is modal and
// runs in GTK's own loop (gtk_dialog_run), so the displays keep drawing and posting events meanwhile; a
// terminal's quit signal, or a close request to a display's window, closes it as if cancelled, and one that
// came while it was being built answers it so before it is shown. The string and list requesters are plain
// dialogs with OK (the default, Return) and Cancel (also Escape) and no close button.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/charset/charset.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/objects.h"
#include "kernel/os/memory.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/headless/requesters.h"
#include "platform/shell/pump.h"
#include "platform/shell/requesterrules.h"
#include "platform/shell/sharedservices.h"
#include "records/display.h"
#include "system/system/requesters.h"

namespace qv {

namespace {

std::string Gtk(const char *text) {
    return text ? GtkText(text, std::strlen(text)) : std::string();
}

// The colour last chosen in a colour requester: the font requester reports it, as one shared panel would.
int32_t LastColour = 0;

// The window of the display a requester belongs to, while it is on the screen: the display whose requester
// flag is set, else the first one shown (the program's own requesters, such as its error report).
GtkWindow *OwnerWindow() {
    GtkWindow *first = nullptr;
    for (displayarrayinfo *d = ShellDisplays(); d; d = d->next) {
        GtkWidget *window = GtkWindowOf(d);
        if (!window || d->backfilldisplay || !gtk_widget_get_mapped(window) ||
            (gdk_window_get_state(gtk_widget_get_window(window)) & GDK_WINDOW_STATE_ICONIFIED))
            continue;
        if (d->requesteropen) return GTK_WINDOW(window);
        if (!first) first = GTK_WINDOW(window);
    }
    return first;
}

// A dialog of our own: modal, centred, its title, on top of everything. It is the transient of its
// display's window: a window manager stacks a full-screen window over every window kept above, but a
// window's transients over the window itself.
void PrepareDialog(GtkWidget *dialog, const char *title) {
    gtk_window_set_title(GTK_WINDOW(dialog), Gtk(title).c_str());
    if (GtkWindow *owner = OwnerWindow()) gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
}

// A terminal's signal ends the program in order, and a requester's wait is one of its waits: the dialog
// answers as if cancelled. The source is ready once the signal came; the signal's waker thread wakes the
// loop to see it.
struct quitwatchinfo {
    GSource source;
    GtkDialog *dialog;
    int32_t closed;  // a display's window was asked to close
};

gboolean QuitWatchPrepare(GSource *, gint *timeout) {
    *timeout = -1;
    return QuitSignal() != 0;
}

gboolean QuitWatchCheck(GSource *) {
    return QuitSignal() != 0;
}

gboolean QuitWatchDispatch(GSource *source, GSourceFunc, gpointer) {
    gtk_dialog_response(reinterpret_cast<quitwatchinfo *>(source)->dialog, GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

const GSourceFuncs QuitWatchFuncs = [] {
    GSourceFuncs funcs{};
    funcs.prepare = QuitWatchPrepare;
    funcs.check = QuitWatchCheck;
    funcs.dispatch = QuitWatchDispatch;
    return funcs;
}();

void PassToGtk(GdkEvent *event, gpointer) {
    gtk_main_do_event(event);
}

// GTK drops a close request to a window outside the modal dialog. A display's window takes it as ever (the
// program sees it once the requester returns), and the dialog answers as if cancelled; a "noclose" display
// takes none.
void WatchDisplayClose(GdkEvent *event, gpointer data) {
    auto *watch = static_cast<quitwatchinfo *>(data);
    GtkWidget *widget = event->type == GDK_DELETE ? gtk_get_event_widget(event) : nullptr;
    displayarrayinfo *d = widget ? GtkDisplayOfWindow(gtk_widget_get_toplevel(widget)) : nullptr;
    if (!d) {
        gtk_main_do_event(event);
        return;
    }
    if (d->flags & DISPFLAG_NOCLOSE) return;
    PostWindowCloseRequest(d);
    watch->closed = 1;
    gtk_dialog_response(watch->dialog, GTK_RESPONSE_CANCEL);
}

// Whether the last dialog run was ended by a quit signal or a display's close.
bool DialogInterrupted = false;

// A quit that came while the dialog was being built (which can take seconds: GTK starting a session bus,
// Pango setting up its fonts) answers it before it is ever shown.
bool QuitBeforeShowing() {
    DialogInterrupted = RequesterQuitPending();
    return DialogInterrupted;
}

// A requester that came while the user was in another program, and its display, until it has the keys.
struct awayinfo {
    GtkWidget *dialog;
    GtkWindow *owner;
    gulong dialogfocus, ownerfocus;
};
awayinfo Away{};

void EndAway() {
    if (!Away.dialog) return;
    g_signal_handler_disconnect(Away.dialog, Away.dialogfocus);
    // The display's window may have gone meanwhile (destroyed by another client).
    GList *windows = gtk_window_list_toplevels();
    if (Away.owner && g_list_find(windows, Away.owner))
        g_signal_handler_disconnect(Away.owner, Away.ownerfocus);
    g_list_free(windows);
    Away = {};
}

// The requester has the keys, or the user came back to its display: both come forward, the requester on
// top and focused.
gboolean ComeForward(GtkWidget *, GdkEventFocus *, gpointer) {
    GtkWidget *dialog = Away.dialog;
    GtkWindow *owner = Away.owner;
    EndAway();
    if (!dialog) return FALSE;
    gtk_window_set_urgency_hint(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // The program has the keys now: a time of now comes after every act of the user's.
    guint32 now = gdk_x11_get_server_time(gtk_widget_get_window(dialog));
    // The manager may not say yet that the requester has the keys.
    if (owner) GtkBringForward(owner, now, true);
    gtk_window_present_with_time(GTK_WINDOW(dialog), now);
    return FALSE;
}

// The requester comes with its display, as a program's alert brings the program forward: a display left
// behind another program's window would leave the requester alone over that window. But nothing of ours
// covers the program that has the keys unless it takes them: then the requester asks for the keys with the
// time of the user's last act in the program, and asks for attention; the window manager may give it the
// keys at once, or when the user comes back to it or to its display, and both come forward then.
void ShowDialog(GtkWidget *dialog) {
    GtkWindow *owner = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    if (GtkKeysHolder() >= 0) {
        if (owner) gtk_window_present(owner);
        gtk_widget_show_all(dialog);
        gtk_window_present(GTK_WINDOW(dialog));
        return;
    }
    EndAway();
    Away.dialog = dialog;
    Away.owner = owner;
    gtk_window_set_keep_above(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_urgency_hint(GTK_WINDOW(dialog), TRUE);
    Away.dialogfocus = g_signal_connect(dialog, "focus-in-event", G_CALLBACK(ComeForward), nullptr);
    if (owner) Away.ownerfocus = g_signal_connect(owner, "focus-in-event", G_CALLBACK(ComeForward), nullptr);
    gtk_widget_show_all(dialog);
    gtk_window_present_with_time(GTK_WINDOW(dialog),
                                 gdk_x11_display_get_user_time(gdk_display_get_default()));
}

// Runs the dialog; the response, GTK_RESPONSE_CANCEL when a quit signal or a display's close came.
int RunDialog(GtkWidget *dialog) {
    if (QuitBeforeShowing()) return GTK_RESPONSE_CANCEL;
    if (!gtk_widget_get_visible(dialog)) ShowDialog(dialog);
    PrepareEventWait();
    GSource *source = g_source_new(const_cast<GSourceFuncs *>(&QuitWatchFuncs), sizeof(quitwatchinfo));
    auto *watch = reinterpret_cast<quitwatchinfo *>(source);
    watch->dialog = GTK_DIALOG(dialog);
    watch->closed = 0;
    g_source_attach(source, nullptr);
    gdk_event_handler_set(WatchDisplayClose, watch, nullptr);
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gdk_event_handler_set(PassToGtk, nullptr, nullptr);
    DialogInterrupted = QuitSignal() != 0 || watch->closed;
    g_source_destroy(source);
    g_source_unref(source);
    EndAway();
    return DialogInterrupted ? GTK_RESPONSE_CANCEL : response;
}

// Destroys the dialog. Pending events are handled before returning, so that the window is gone from the
// screen.
void CloseDialog(GtkWidget *dialog) {
    gtk_widget_destroy(dialog);
    GtkPumpPlatformEvents();
}

int SystemRequest(const char *title, const char *body, const char *buttons, int icon, int *choice) {
    *choice = 0;
    static constexpr GtkMessageType types[] = {GTK_MESSAGE_WARNING, GTK_MESSAGE_INFO, GTK_MESSAGE_ERROR,
                                               GTK_MESSAGE_WARNING, GTK_MESSAGE_QUESTION};
    GtkMessageType type = icon >= 0 && icon <= 4 ? types[icon] : GTK_MESSAGE_WARNING;
    GtkWidget *dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", Gtk(title).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", Gtk(body).c_str());
    PrepareDialog(dialog, title);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    requesterbuttoninfo shown[kMaxRequesterButtons];
    int32_t count = RequesterButtons(buttons, shown);
    int32_t cancel = -1;
    // GTK puts the last button added at the right, where the requester's first button belongs.
    for (int32_t i = count - 1; i >= 0; i--) {
        GtkWidget *button =
            gtk_dialog_add_button(GTK_DIALOG(dialog), GtkText(shown[i].label, shown[i].length).c_str(), i);
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
        if (shown[i].isdefault) gtk_dialog_set_default_response(GTK_DIALOG(dialog), i);
        if (shown[i].iscancel) cancel = i;
    }
    int response;
    // Escape answers only where a Cancel button is; a custom list waits for a button.
    while ((response = RunDialog(dialog)) < 0 && cancel < 0 && !DialogInterrupted) {
    }
    // A custom list closed by a quit signal or a close answers as its last button (result 0) would.
    *choice = response >= 0 && response < count ? shown[response].result
              : cancel >= 0                     ? shown[cancel].result
                                                : 0;
    CloseDialog(dialog);
    return 0;
}

// The filter's extensions as a GTK filter, by the shared rule (extensions without regard to case).
gboolean FilterAllows(const GtkFileFilterInfo *info, gpointer data) {
    return info->filename && FileFilterAllows(static_cast<const filefilterinfo *>(data), info->filename);
}

int FileRequest(const char *title, const char *filter, int mode, const char *folder, const char *file,
                char *folderout, size_t foldersize, char *names, size_t namessize, int *count) {
    *count = 0;
    if (foldersize) folderout[0] = '\0';
    if (namessize) names[0] = '\0';
    mode &= 3;
    bool save = mode == 2;
    GtkKeepChooserBus();
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        nullptr, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        Gtk(GetMessageText(MSG_CANCEL)).c_str(), GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
        GTK_RESPONSE_ACCEPT, nullptr);
    PrepareDialog(dialog, title);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, mode == 1);
    gtk_file_chooser_set_create_folders(chooser, save);
    filefilterinfo allowed;
    ParseFileFilter(filter, &allowed);
    if (allowed.count) {
        GtkFileFilter *types = gtk_file_filter_new();
        std::string name;
        for (int32_t i = 0; i < allowed.count; i++)
            name += std::string(i ? " " : "") + "*." + allowed.types[i];
        gtk_file_filter_set_name(types, Gtk(name.c_str()).c_str());
        gtk_file_filter_add_custom(types, GTK_FILE_FILTER_FILENAME, FilterAllows, &allowed, nullptr);
        gtk_file_chooser_add_filter(chooser, types);
        gtk_file_chooser_set_filter(chooser, types);
    }
    std::string start = Gtk(folder), name = Gtk(file);
    if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
    if (!name.empty()) {
        if (save)
            gtk_file_chooser_set_current_name(chooser, name.c_str());
        else if (!start.empty())
            gtk_file_chooser_select_filename(chooser, (start + "/" + name).c_str());
    }
    if (RunDialog(dialog) == GTK_RESPONSE_ACCEPT) {
        std::vector<std::string> chosen;
        std::string first, folderpart, namepart;
        GSList *files = gtk_file_chooser_get_filenames(chooser);
        for (GSList *f = files; f; f = f->next) {
            SplitChosenPath(RuntimeText(static_cast<const char *>(f->data)).c_str(), &folderpart, &namepart);
            if (chosen.empty()) first = folderpart;
            chosen.push_back(namepart);
        }
        g_slist_free_full(files, g_free);
        CopyString(folderout, foldersize, first.c_str());
        *count = PackChosenNames(chosen, names, namessize);
    }
    CloseDialog(dialog);
    return 0;
}

int PathRequest(const char *title, int, const char *folder, char *out, size_t size, int *ok) {
    *ok = 0;
    if (size) out[0] = '\0';
    GtkKeepChooserBus();
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, Gtk(GetMessageText(MSG_CANCEL)).c_str(),
        GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    PrepareDialog(dialog, title);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
    if (folder && folder[0])
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), Gtk(folder).c_str());
    if (RunDialog(dialog) == GTK_RESPONSE_ACCEPT) {
        gchar *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        if (path) {
            CopyString(out, size, RuntimeText(path).c_str());
            *ok = 1;
        }
        g_free(path);
    }
    CloseDialog(dialog);
    return 0;
}

// The record gets the dialog's font whether or not it was confirmed, as a panel that is simply closed.
int FontRequest(const char *title, const char *font, int size, fontrequestinfo *out, int *ok) {
    GtkWidget *dialog = gtk_font_chooser_dialog_new(nullptr, nullptr);
    PrepareDialog(dialog, title);
    if (font && font[0]) {
        PangoFontDescription *initial = pango_font_description_new();
        pango_font_description_set_family(initial, Gtk(font).c_str());
        if (size > 0) pango_font_description_set_size(initial, size * PANGO_SCALE);
        gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(dialog), initial);
        pango_font_description_free(initial);
    }
    *ok = RunDialog(dialog) == GTK_RESPONSE_OK;
    PangoFontDescription *chosen = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(dialog));
    if (chosen) {
        const char *family = pango_font_description_get_family(chosen);
        CopyString(out->family, sizeof out->family, RuntimeText(family ? family : "").c_str());
        out->size = pango_font_description_get_size(chosen) / PANGO_SCALE;
        int weight = pango_font_description_get_weight(chosen);
        out->weight = FontWeightFromSystemWeight(SystemWeightFromDesktopWeight(weight));
        out->bold = weight >= PANGO_WEIGHT_BOLD;
        // An oblique face is its own slant (110), not an italic one (100); both count as italic.
        const PangoStyle style = pango_font_description_get_style(chosen);
        out->italic = style != PANGO_STYLE_NORMAL;
        out->slant = style == PANGO_STYLE_OBLIQUE ? 110 : style == PANGO_STYLE_ITALIC ? 100 : 0;
        out->underline = out->strikeout = 0;
        out->color = LastColour;
        pango_font_description_free(chosen);
    }
    CloseDialog(dialog);
    return 0;
}

int ColorRequest(const char *title, int color, int *choice) {
    *choice = -1;
    GtkKeepChooserBus();
    GtkWidget *dialog = gtk_color_chooser_dialog_new(nullptr, nullptr);
    PrepareDialog(dialog, title);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    if (color != -1) {
        GdkRGBA rgba{0, 0, 0, 1};
        ColourComponents(color, &rgba.red, &rgba.green, &rgba.blue);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    }
    if (RunDialog(dialog) == GTK_RESPONSE_OK) {
        GdkRGBA rgba{};
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        *choice = LastColour = ColourFromComponents(rgba.red, rgba.green, rgba.blue);
    }
    CloseDialog(dialog);
    return 0;
}

// ---- The string and list requesters ----

// A dialog with the prompt's label sized by the shared rules, OK and Cancel; its content box.
GtkWidget *TextDialog(const char *title, const char *prompt, int list, GtkWidget **box, int32_t *width) {
    GtkWidget *dialog = gtk_dialog_new();
    PrepareDialog(dialog, title);
    gtk_window_set_deletable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), Gtk(GetMessageText(MSG_CANCEL)).c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), Gtk(GetMessageText(MSG_OK)).c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget *label = gtk_label_new(Gtk(prompt).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    textrequesterlayoutinfo layout = LayoutTextRequester(prompt, MeasureTextWidth(label), list);
    gtk_widget_set_size_request(label, layout.labelwidth, layout.labelheight);
    gtk_window_set_default_size(GTK_WINDOW(dialog), layout.windowwidth, layout.windowheight);
    *box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_container_set_border_width(GTK_CONTAINER(*box), 20);
    gtk_box_set_spacing(GTK_BOX(*box), 8);
    gtk_box_pack_start(GTK_BOX(*box), label, FALSE, FALSE, 0);
    *width = layout.labelwidth;
    return dialog;
}

// A number field refuses, with a beep, every edit that leaves no number in the making.
void OnNumberInsert(GtkEditable *editable, const gchar *text, gint length, gint *position, gpointer) {
    std::string now = gtk_entry_get_text(GTK_ENTRY(editable));
    size_t at = size_t(g_utf8_offset_to_pointer(now.c_str(), *position) - now.c_str());
    std::string after = now.substr(0, at) +
                        std::string(text, length < 0 ? std::strlen(text) : size_t(length)) + now.substr(at);
    if (NumberFieldAccepts(after)) return;
    gdk_display_beep(gdk_display_get_default());
    g_signal_stop_emission_by_name(editable, "insert-text");
}

int StringRequest(const char *title, const char *body, const char *def, int type, int maxlength, int password,
                  char *text, size_t size, int *ok) {
    *ok = 0;
    if (size) text[0] = '\0';
    GtkWidget *box;
    int32_t width;
    GtkWidget *dialog = TextDialog(title, body, 0, &box, &width);
    GtkWidget *entry = gtk_entry_new();
    gtk_widget_set_size_request(entry, width, 22);
    // GTK's own limit inserts only the characters that fit, the caret after them.
    if (maxlength > 0) gtk_entry_set_max_length(GTK_ENTRY(entry), maxlength < 65535 ? maxlength : 65535);
    std::string start = StringRequesterDefault(def, type, maxlength);
    gtk_entry_set_text(GTK_ENTRY(entry), GtkText(start.c_str(), start.size()).c_str());
    gtk_entry_set_visibility(GTK_ENTRY(entry), !StringRequesterHidesText(type, password));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    if (type == STRINGREQ_NUMERICAL)
        g_signal_connect(entry, "insert-text", G_CALLBACK(OnNumberInsert), nullptr);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
    if (RunDialog(dialog) == GTK_RESPONSE_OK) {
        CopyString(text, size, RuntimeText(gtk_entry_get_text(GTK_ENTRY(entry))).c_str());
        *ok = 1;
    }
    CloseDialog(dialog);
    return 0;
}

void OnRowActivated(GtkTreeView *, GtkTreePath *, GtkTreeViewColumn *, gpointer dialog) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
}

int ListRequest(const char *title, const char *body, const char *items, int preselect, int *choice) {
    *choice = -1;
    GtkWidget *box;
    int32_t width;
    GtkWidget *dialog = TextDialog(title, body, 1, &box, &width);
    GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
    int32_t rows = 0;
    for (const char *p = items; *p; p += std::strlen(p) + 1, rows++)
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, Gtk(p).c_str(), -1);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, "Column",
                                                gtk_cell_renderer_text_new(), "text", 0, nullptr);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    g_signal_connect(view, "row-activated", G_CALLBACK(OnRowActivated), dialog);
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(scroll, width, 200);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
    // The OK button takes the focus; the list had it when the dialog was mapped and selected its first row.
    if (!QuitBeforeShowing()) {
        ShowDialog(dialog);
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK));
        gtk_tree_selection_unselect_all(selection);
        // An initial index outside the list selects nothing.
        if (preselect >= 0 && preselect < rows) {
            GtkTreePath *path = gtk_tree_path_new_from_indices(preselect, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
    }
    if (RunDialog(dialog) == GTK_RESPONSE_OK) {
        GtkTreeModel *model;
        GtkTreeIter iter;
        if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
            GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
            *choice = gtk_tree_path_get_indices(path)[0];
            gtk_tree_path_free(path);
        }
    }
    CloseDialog(dialog);
    return 0;
}

int Beep(int) {
    gdk_display_beep(gdk_display_get_default());
    return 0;
}

// The desktop's notification service on the session bus; without one, nothing is shown.
int Notify(const char *title, const char *text, int, int timeout, int nosound) {
    GDBusConnection *bus = GtkSessionBus();
    if (!bus) return 0;
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (nosound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Quarvelle", 0u, "", Gtk(title).c_str(), Gtk(text).c_str(), &actions,
                      &hints, timeout > 0 ? timeout : -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    return 0;
}

}  // namespace

int32_t MeasureTextWidth(GtkWidget *label) {
    int width = 0;
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &width, nullptr);
    return width;
}

const requesteropsinfo DesktopRequesters = [] {
    requesteropsinfo ops = HeadlessRequesters;
    ops.systemrequest = SystemRequest;
    ops.stringrequest = StringRequest;
    ops.filerequest = FileRequest;
    ops.pathrequest = PathRequest;
    ops.fontrequest = FontRequest;
    ops.listrequest = ListRequest;
    ops.colorrequest = ColorRequest;
    ops.beep = Beep;
    ops.notify = Notify;
    FillDesktopClipboardOps(&ops);
    return ops;
}();

}  // namespace qv
