/*
 * Turns a display's tree of menu nodes into a linked list of built items hanging off the window
 * record. Building walks the tree depth first, has the back end make each entry and appends
 * through a shared tail pointer; choosing, hotkey lookup and the state commands then search that
 * list by node or action. Current checks and enable marks live in the items, while the tree
 * supplies their starting values, so a rebuild returns to what the tree says. A rebuild also frees
 * the old items, so no item pointer may be kept across it.
 */
#include "platform/shell/menus.h"

#include <cstring>
#include <string>

#include "kernel/applet.h"
#include "kernel/charset/charset.h"
#include "kernel/declared.h"
#include "kernel/errorcodes.h"
#include "kernel/eventqueue.h"
#include "kernel/os/memory.h"
#include "platform/shell/pump.h"
#include "platform/shell/windowrecord.h"
#include "records/display.h"

namespace qv {

namespace {

// Set by the back end, or else the applet's title, or else the product's name.
std::string AppName;
// Kept apart from AppName so that an empty name still counts as set; only a null name falls back
// to the applet's title.
bool AppNameSet = false;

// Texts go to the back end in UTF-8.
std::string Utf8(const char *text) {
    if (!text) return {};
    if (UTF8Mode) return text;
    // The converted copy is freed here once it is in the string; a null result gives an empty
    // label.
    char *converted = ConvertToUTF8(text);
    std::string out = converted ? converted : "";
    FreeMemory(converted);
    return out;
}

// The hotkey's first character in lower case, or 0.
uint32_t HotkeyOf(const qvos_menutreeinfo *node) {
    if (!node || !node->hotkey || !*node->hotkey) return 0;
    int c = 0;
    if (UTF8Mode) {
        DecodeUTF8(node->hotkey, node->hotkey + std::strlen(node->hotkey), &c);
        return static_cast<uint32_t>(ToLowerUnicode(c));
    }
    // Outside UTF-8 mode the byte is the character code. The unsigned cast keeps high codes
    // positive: byte 0xC9 goes in as 201, not -55.
    return static_cast<uint32_t>(ToLowerLatin1(static_cast<unsigned char>(*node->hotkey)));
}

// Searches the whole tree, submenus included. Disabled items count as well, since SetMenuItemState
// can enable them later without rebuilding the bar. Nodes without a label are separators and
// cannot take a key.
bool TreeHasHotkey(const qvos_menutreeinfo *node, uint32_t key) {
    for (; node; node = node->next)
        if ((node->label && HotkeyOf(node) == key) || TreeHasHotkey(node->child, key)) return true;
    return false;
}

menuiteminfo *NewItem(qvos_menutreeinfo *node) {
    // The fields not set below are relied on to start as zero: a null next ends the list, and
    // appaction 0 is APPMENU_NONE.
    auto *item = static_cast<menuiteminfo *>(AllocateMemory(sizeof(menuiteminfo), 1));
    if (item) item->node = node, item->enabled = 1;
    return item;
}

// The tail holds the address of the last next field and is itself passed by pointer, so a
// recursive build leaves it advanced for its caller. It starts at the list head, which the first
// append therefore fills without a special case.
void Append(menuiteminfo ***tail, menuiteminfo *item) {
    **tail = item;
    *tail = &item->next;
}

// A null node finds nothing; otherwise it would match the application menu's items, whose node is
// null.
menuiteminfo *FindItem(displayarrayinfo *d, const qvos_menutreeinfo *node) {
    for (menuiteminfo *item = DisplayMenuItems(d); item; item = item->next)
        if (item->node == node && node) return item;
    return nullptr;
}

std::string ApplicationName() {
    if (AppNameSet) return AppName;
    const char *title = CurrentApplet ? CurrentApplet->title : nullptr;
    return title && *title ? Utf8(title) : std::string("Quarvelle");
}

// The application menu heads every bar: Hide and Quit, with Ctrl+H and Ctrl+Q unless a script item takes
// that key.
void BuildApplicationMenu(displayarrayinfo *d, qvos_menutreeinfo *tree, menuiteminfo ***tail,
                          const menubackendinfo *b) {
    menuiteminfo *head = NewItem(nullptr);
    if (!head) return;
    void *submenu = nullptr;
    const std::string name = ApplicationName();
    struct appentry {
        int32_t action;
        const char *verb, *key;
    };
    // Hide must stay first: its pass creates the submenu to which the separator and Quit are then
    // added.
    const appentry entries[] = {{APPMENU_HIDE, "Hide ", "h"}, {APPMENU_QUIT, "Quit ", "q"}};
    for (const appentry &e : entries) {
        if (e.action == APPMENU_QUIT) b->AddSeparator(d, submenu);
        if (e.action == APPMENU_HIDE) head->item = b->AddSubmenuItem(d, nullptr, name.c_str(), &submenu);
        menuiteminfo *item = NewItem(nullptr);
        if (!item) continue;
        item->appaction = e.action;
        std::string label = e.verb + name;
        bool taken = TreeHasHotkey(tree, static_cast<uint32_t>(e.key[0]));
        item->item = b->AddLeafItem(d, submenu, item, label.c_str(), taken ? nullptr : e.key);
        Append(tail, item);
    }
    head->toplevel = 1;
    Append(tail, head);
}

}  // namespace

menuiteminfo *DisplayMenuItems(const displayarrayinfo *d) {
    platformwindowinfo *w = WindowRecord(d);
    return w ? w->menuitems : nullptr;
}

// The caller keeps *head while it walks the siblings. The first radio node of a run scans the run
// once; the first selected node wins and later ones lose their flag in the tree itself. For A, B
// selected, C selected, the call for A clears C and returns 0, and the calls for B and C only link
// them to A. With none selected the call for A returns 1, and the caller checks A.
int32_t SetupRadioGroup(qvos_menutreeinfo *node, qvos_menutreeinfo **head) {
    if (!(node->flags & MENUFLAG_RADIO)) {
        *head = nullptr;
        return 0;
    }
    if (*head) {
        node->radiogroup = *head;
        return 0;
    }
    *head = node;
    bool selected = false;
    for (qvos_menutreeinfo *n = node; n && n->label && (n->flags & MENUFLAG_RADIO); n = n->next) {
        if (!(n->flags & MENUFLAG_SELECTED)) continue;
        if (selected) n->flags &= ~MENUFLAG_SELECTED;  // one item of a group is checked
        selected = true;
    }
    node->radiogroup = node;
    return selected ? 0 : 1;
}

void BuildDisplayMenus(displayarrayinfo *d, qvos_menutreeinfo *siblings, void *parent, menuiteminfo ***tail,
                       const menubackendinfo *b) {
    qvos_menutreeinfo *head = nullptr;
    for (qvos_menutreeinfo *node = siblings; node; node = node->next) {
        if (!node->label) {
            b->AddSeparator(d, parent);
            head = nullptr;
            continue;
        }
        menuiteminfo *item = NewItem(node);
        // A node whose item cannot be allocated is left out with its whole subtree; the rest of
        // the bar is still built.
        if (!item) continue;
        std::string label = Utf8(node->label);
        if (node->child) {
            // A submenu ends a radio group just as a separator does, so radio nodes after it form
            // a new group with a check of their own.
            head = nullptr;
            void *submenu = nullptr;
            item->item = b->AddSubmenuItem(d, parent, label.c_str(), &submenu);
            BuildDisplayMenus(d, node->child, submenu, tail, b);
            item->toplevel = parent == nullptr;
        } else {
            int32_t first = SetupRadioGroup(node, &head);
            char key[8] = "";
            if (uint32_t c = HotkeyOf(node)) EncodeUTF8Char(key, static_cast<int>(c));
            // When the group's first node is checked by default, only the item records it; the
            // node's SELECTED flag stays clear.
            item->checked = first || (node->flags & MENUFLAG_SELECTED) ? 1 : 0;
            item->enabled = node->flags & MENUFLAG_DISABLED ? 0 : 1;
            item->item = b->AddLeafItem(d, parent, item, label.c_str(), *key ? key : nullptr);
            // Must follow the assignment to item->item, because the back end is handed no other
            // handle to its own object.
            b->ShowItemState(d, item);
        }
        Append(tail, item);
    }
}

void FreeDisplayMenus(displayarrayinfo *d, const menubackendinfo *b) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return;
    // The back end lets go first, since the leaf items it was given are freed below.
    if (w->menuitems && b) b->ClearMenuBar(d);
    for (menuiteminfo *item = w->menuitems, *next; item; item = next) {
        next = item->next;
        FreeMemory(item);
    }
    w->menuitems = nullptr;
}

int32_t BuildDisplayMenuBar(displayarrayinfo *d, const menubackendinfo *b) {
    platformwindowinfo *w = WindowRecord(d);
    if (!w) return 0;
    FreeDisplayMenus(d, b);
    qvos_menutreeinfo *tree = DisplayMenuTree(d);
    if (tree && !d->fullscreen) {
        menuiteminfo **tail = &w->menuitems;
        BuildApplicationMenu(d, tree, &tail, b);
        BuildDisplayMenus(d, tree, nullptr, &tail, b);
    }
    // Called even when no items were built, so that a bar left from before gets hidden.
    b->ShowMenuBar(d);
    return 0;
}

void ChooseMenuItem(displayarrayinfo *d, menuiteminfo *item, const menubackendinfo *b) {
    if (item->appaction == APPMENU_QUIT) {
        RequestApplicationQuit();
        return;
    }
    if (item->appaction == APPMENU_HIDE) {
        // ApplicationHidden must run first: it sets the flag that the loop below tests. A window
        // the user had minimised does not carry the flag and is left alone.
        ApplicationHidden(1);
        for (displayarrayinfo *other = ShellDisplays(); other; other = other->next)
            if (platformwindowinfo *w = WindowRecord(other); w && w->hiddenbyapplication)
                b->MinimiseWindow(other);
        return;
    }
    qvos_menutreeinfo *node = item->node;
    if (!node || !item->enabled) return;
    int32_t state = 0;
    if (node->flags & MENUFLAG_TOGGLE) {
        item->checked = !item->checked;
        state = item->checked;
    } else if (node->flags & MENUFLAG_RADIO) {
        // Read before the loop overwrites it; afterwards the chosen item is checked in either
        // case, and a repeated choice could not be told from a new one.
        bool was = item->checked;
        qvos_menutreeinfo *first = node->radiogroup ? node->radiogroup : node;
        for (qvos_menutreeinfo *n = first; n && n->label && (n->flags & MENUFLAG_RADIO); n = n->next)
            if (menuiteminfo *other = FindItem(d, n)) {
                other->checked = other == item;
                b->ShowItemState(d, other);
            }
        if (was) return;
        state = 1;
    }
    b->ShowItemState(d, item);
    PostMenuSelectEvent(d, node, state);
}

menuiteminfo *FindMenuHotkey(displayarrayinfo *d, uint32_t key) {
    // HotkeyOf returns 0 for an item without a hotkey, so a zero key would match the first such
    // item.
    if (!key) return nullptr;
    // Script items first: their hotkeys win over the application menu's.
    for (menuiteminfo *item = DisplayMenuItems(d); item; item = item->next)
        if (item->node && !item->node->child && item->enabled && HotkeyOf(item->node) == key) return item;
    for (menuiteminfo *item = DisplayMenuItems(d); item; item = item->next)
        if ((item->appaction == APPMENU_HIDE && key == 'h') ||
            (item->appaction == APPMENU_QUIT && key == 'q'))
            return item;
    return nullptr;
}

int32_t SetMenuItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t set, uint32_t clear,
                         const menubackendinfo *b) {
    if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    menuiteminfo *item = FindItem(d, node);
    if (!item) return 0;
    // A bit given in both masks ends up cleared. Changes made here post no event 26.
    if (set & MENUSTATE_CHECKED) item->checked = 1;
    if (clear & MENUSTATE_CHECKED) item->checked = 0;
    if (set & MENUSTATE_DISABLED) item->enabled = 0;
    if (clear & MENUSTATE_DISABLED) item->enabled = 1;
    b->ShowItemState(d, item);
    return 0;
}

int32_t GetMenuItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t *state) {
    *state = 0;
    if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    menuiteminfo *item = FindItem(d, node);
    if (!item) return 0;
    // A plain item whose node is flagged SELECTED also has checked set, but its check is not
    // reported.
    if (item->checked && (node->flags & (MENUFLAG_TOGGLE | MENUFLAG_RADIO))) *state |= MENUSTATE_CHECKED;
    if (!item->enabled) *state |= MENUSTATE_DISABLED;
    return 0;
}

void PostMenuSelectEvent(displayarrayinfo *d, qvos_menutreeinfo *node, int32_t state) {
    const char *id = node && node->id ? node->id : "";
    size_t length = std::strlen(id) + 1;
    auto *copy = static_cast<char *>(AllocateMemory(length, 0));
    if (!copy) return;
    std::memcpy(copy, id, length);
    // Only a result of 1 means that the queue has taken over the copy; otherwise it still belongs
    // to this function and is freed.
    if (PostEvent(d, 26, 0, 0, state, copy) != 1) FreeMemory(copy);
}

qvos_menutreeinfo *DisplayMenuTree(const displayarrayinfo *d) {
    return d->menu ? d->menu->tree : nullptr;
}

// Bars already built keep the old name until they are rebuilt, because the labels are made at that
// time.
void SetApplicationMenuName(const char *name) {
    AppName = name ? name : "";
    AppNameSet = name != nullptr;
}

}  // namespace qv
