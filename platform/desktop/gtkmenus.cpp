// The desktop back end's display menus: a GtkMenuBar above each window's drawing area, built by the
// shell's menu rules (platform/shell/menus.h). Check items are GtkCheckMenuItems (drawn as radio items
// for radio groups, whose logic stays the shell's); hotkeys are Ctrl accelerators of the window.
#include <gtk/gtk.h>

#include "kernel/declared.h"
#include "platform/desktop/gtkinternal.h"
#include "platform/desktop/gtkplatform.h"
#include "platform/shell/menus.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

void OnActivate(GtkMenuItem *widget, gpointer data) {
    auto *d = static_cast<displayarrayinfo *>(g_object_get_data(G_OBJECT(widget), "qv-display"));
    if (d) ChooseMenuItem(d, static_cast<menuiteminfo *>(data), &GtkMenuBackend);
}

GtkMenuShell *Shell(displayarrayinfo *d, void *parent) {
    return GTK_MENU_SHELL(parent ? static_cast<GtkWidget *>(parent) : GtkMenuBarOf(d));
}

void ClearMenuBar(displayarrayinfo *d) {
    GtkWidget *bar = GtkMenuBarOf(d);
    if (!bar) return;
    GList *children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList *child = children; child; child = child->next)
        gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
}

void AddSeparator(displayarrayinfo *d, void *parent) {
    gtk_menu_shell_append(Shell(d, parent), gtk_separator_menu_item_new());
}

void *AddSubmenuItem(displayarrayinfo *d, void *parent, const char *label, void **submenu) {
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), GtkAccelGroupOf(d));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(Shell(d, parent), item);
    *submenu = menu;
    return item;
}

void *AddLeafItem(displayarrayinfo *d, void *parent, menuiteminfo *item, const char *label,
                  const char *hotkey) {
    uint32_t flags = item->node ? item->node->flags : 0;
    GtkWidget *widget = flags & (MENUFLAG_TOGGLE | MENUFLAG_RADIO) ? gtk_check_menu_item_new_with_label(label)
                                                                   : gtk_menu_item_new_with_label(label);
    if (flags & MENUFLAG_RADIO) gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget), TRUE);
    g_object_set_data(G_OBJECT(widget), "qv-display", d);
    g_signal_connect(widget, "activate", G_CALLBACK(OnActivate), item);
    if (hotkey) {
        guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(hotkey));
        gtk_widget_add_accelerator(widget, "activate", GtkAccelGroupOf(d), keyval, GDK_CONTROL_MASK,
                                   GTK_ACCEL_VISIBLE);
    }
    gtk_menu_shell_append(Shell(d, parent), widget);
    return widget;
}

// GTK flips a check item before its "activate" reaches the shell's rules; the shell's state is the one
// shown.
void ShowItemState(displayarrayinfo *, menuiteminfo *item) {
    auto *widget = static_cast<GtkWidget *>(item->item);
    if (!widget) return;
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
        g_signal_handlers_block_by_func(widget, reinterpret_cast<gpointer>(OnActivate), item);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked);
        g_signal_handlers_unblock_by_func(widget, reinterpret_cast<gpointer>(OnActivate), item);
    }
    gtk_widget_set_sensitive(widget, item->enabled);
}

void ShowMenuBar(displayarrayinfo *d) {
    GtkWidget *bar = GtkMenuBarOf(d);
    if (!bar) return;
    // The bar itself is left out of the window's "show all": it shows only with items.
    GList *children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList *child = children; child; child = child->next)
        gtk_widget_show_all(GTK_WIDGET(child->data));
    gtk_widget_set_visible(bar, children != nullptr);
    g_list_free(children);
}

void MinimiseWindow(displayarrayinfo *d) {
    if (auto *window = static_cast<GtkWidget *>(DesktopGtkWindow(d))) gtk_window_iconify(GTK_WINDOW(window));
}

}  // namespace

const menubackendinfo GtkMenuBackend = {ClearMenuBar,  AddSeparator, AddSubmenuItem, AddLeafItem,
                                        ShowItemState, ShowMenuBar,  MinimiseWindow};

}  // namespace qv
