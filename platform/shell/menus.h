// Display menus, the rules every back end shares: a display's menu tree becomes a list of built items
// headed by the application menu (hide and quit), radio groups keep one item checked, a chosen item posts
// event 26, and the menu commands read and set item states. A back end shows the items through its
// menubackendinfo; each window has its own bar, and a display without a menu gets none. Script thread only.
#pragma once
#include <cstdint>

namespace qv {

struct displayarrayinfo;
struct qvos_menutreeinfo;

enum : uint32_t { MENUFLAG_TOGGLE = 1, MENUFLAG_SELECTED = 2, MENUFLAG_DISABLED = 4, MENUFLAG_RADIO = 8 };
// The state bits of SetMenuItemState and GetMenuItemState.
enum : uint32_t { MENUSTATE_CHECKED = 2, MENUSTATE_DISABLED = 4 };
enum : int32_t { APPMENU_NONE = 0, APPMENU_HIDE = 1, APPMENU_QUIT = 2 };

// One built item. The items of a submenu come before the item that holds it.
struct menuiteminfo {
    menuiteminfo *next;
    void *item;               // the back end's
    qvos_menutreeinfo *node;  // NULL for the application menu and its items
    int32_t toplevel;         // an item of the bar itself
    int32_t checked, enabled;
    int32_t appaction;  // APPMENU_*
};

// What a back end does to show a display's items. Labels and hotkeys come in UTF-8; a hotkey is one
// lower-case character taken with Ctrl, or NULL.
struct menubackendinfo {
    // Lets go of everything the display's bar shows (its list is freed after).
    void (*ClearMenuBar)(displayarrayinfo *display);
    void (*AddSeparator)(displayarrayinfo *display, void *parent);
    // An item holding a submenu, into the parent menu or the bar (parent NULL); the submenu in *submenu.
    void *(*AddSubmenuItem)(displayarrayinfo *display, void *parent, const char *label, void **submenu);
    // A leaf item; TOGGLE and RADIO nodes show a check (RADIO ones as a radio mark).
    void *(*AddLeafItem)(displayarrayinfo *display, void *parent, menuiteminfo *item, const char *label,
                         const char *hotkey);
    // Shows item->checked and item->enabled.
    void (*ShowItemState)(displayarrayinfo *display, menuiteminfo *item);
    // The bar is complete: shown when it holds items, else hidden.
    void (*ShowMenuBar)(displayarrayinfo *display);
    // Minimises the window for the application menu's Hide.
    void (*MinimiseWindow)(displayarrayinfo *display);
};

// The display's items, or NULL.
menuiteminfo *DisplayMenuItems(const displayarrayinfo *display);
// Builds the display's items from its menu tree (none for a full-screen display or without a tree) after
// letting go of the old ones. 0.
int32_t BuildDisplayMenuBar(displayarrayinfo *display, const menubackendinfo *backend);
// Lets go of the display's items (window closed).
void FreeDisplayMenus(displayarrayinfo *display, const menubackendinfo *backend);

// The tree building of one sibling list into the parent menu (NULL: the bar), appending to *tail.
void BuildDisplayMenus(displayarrayinfo *display, qvos_menutreeinfo *siblings, void *parent,
                       menuiteminfo ***tail, const menubackendinfo *backend);
// 1 when the node starts a radio group in which no item is selected; links the node to its group's head.
int32_t SetupRadioGroup(qvos_menutreeinfo *node, qvos_menutreeinfo **head);

// The user chose the item: toggles and radio groups change their checks, event 26 is posted (nothing for
// the checked item of a radio group), or the application menu hides or quits.
void ChooseMenuItem(displayarrayinfo *display, menuiteminfo *item, const menubackendinfo *backend);
// The enabled item with this Ctrl hotkey (lower case), or NULL: a disabled item leaves the key to typing.
menuiteminfo *FindMenuHotkey(displayarrayinfo *display, uint32_t key);

// The menu commands' states: 0, or ERR_CLOSEDDISPLAY when the display is not open. Unknown nodes: nothing
// changes, state 0. Setting runs before clearing.
int32_t SetMenuItemState(displayarrayinfo *display, qvos_menutreeinfo *node, uint32_t set, uint32_t clear,
                         const menubackendinfo *backend);
int32_t GetMenuItemState(displayarrayinfo *display, qvos_menutreeinfo *node, uint32_t *state);

// Event 26 with a copy of the node's id (empty without one) and the state; nothing when the copy cannot
// be made.
void PostMenuSelectEvent(displayarrayinfo *display, qvos_menutreeinfo *node, int32_t state);

// The tree of the display's menu object (the "menu" attribute), or NULL.
qvos_menutreeinfo *DisplayMenuTree(const displayarrayinfo *display);

// The application's name in its menu ("Hide NAME", "Quit NAME"); NULL goes back to the applet's title, or
// "Quarvelle" when it has none.
void SetApplicationMenuName(const char *name);

}  // namespace qv
