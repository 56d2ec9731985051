/*
 * Keeps each display's menu bar as a flat list of entries linked to their parents. The shell's
 * menu code fills the list through the function table HeadlessMenuBackend, which the functions
 * here pass along when they build, change or free a bar. One reader turns the list into text;
 * another finds an item by its path and hands it to the shell as chosen. The bars are keyed by the
 * display's address, so a closing display must drop its own.
 */
#include "platform/headless/menus.h"

#include <map>
#include <memory>

#include "kernel/charset/charset.h"
#include "kernel/declared.h"
#include "platform/headless/views.h"
#include "platform/headless/windows.h"
#include "platform/shell/menus.h"
#include "records/display.h"

namespace qv {

namespace {

// The shell holds the address of an entry as an opaque handle and passes it back as the parent of
// further entries. Each entry therefore has its own allocation, which stays put while the list
// grows; it lives until the bar is erased.
struct headlessmenuentry {
    headlessmenuentry *parent;  // NULL: the bar
    int32_t separator, submenu;
    std::string label, hotkey;
    menuiteminfo *item;  // leaves only
};

using menubar = std::vector<std::unique_ptr<headlessmenuentry>>;

std::map<const displayarrayinfo *, menubar> &Bars() {
    static std::map<const displayarrayinfo *, menubar> bars;
    return bars;
}

headlessmenuentry *Add(displayarrayinfo *d, void *parent, const char *label) {
    // The parentheses zero the plain members, so the callers set just what differs.
    auto entry = std::make_unique<headlessmenuentry>();
    entry->parent = static_cast<headlessmenuentry *>(parent);
    entry->label = label ? label : "";
    headlessmenuentry *added = entry.get();
    // Indexing the map creates the bar with its first entry.
    Bars()[d].push_back(std::move(entry));
    return added;
}

void ClearMenuBar(displayarrayinfo *d) {
    // This frees the entries, so handles given out for this bar are invalid afterwards.
    Bars().erase(d);
}

void AddSeparator(displayarrayinfo *d, void *parent) {
    Add(d, parent, "")->separator = 1;
}

// One entry serves both as the item and as the submenu: the handle stored in submenu is the parent
// for the entries inside it.
void *AddSubmenuItem(displayarrayinfo *d, void *parent, const char *label, void **submenu) {
    headlessmenuentry *entry = Add(d, parent, label);
    entry->submenu = 1;
    *submenu = entry;
    return entry;
}

void *AddLeafItem(displayarrayinfo *d, void *parent, menuiteminfo *item, const char *label,
                  const char *hotkey) {
    headlessmenuentry *entry = Add(d, parent, label);
    entry->item = item;
    if (hotkey) entry->hotkey = hotkey;
    return entry;
}

// The entries are read when a test asks.
void ShowItemState(displayarrayinfo *, menuiteminfo *) {}
void ShowMenuBar(displayarrayinfo *) {}

void MinimiseWindow(displayarrayinfo *d) {
    LogWindowCall("MinimiseWindow", d);
}

int32_t Depth(const headlessmenuentry *e) {
    int32_t depth = 0;
    for (; e->parent; e = e->parent)
        depth++;
    return depth;
}

std::string Path(const headlessmenuentry *e) {
    return e->parent ? Path(e->parent) + "/" + e->label : e->label;
}

}  // namespace

const menubackendinfo HeadlessMenuBackend = {ClearMenuBar,  AddSeparator, AddSubmenuItem, AddLeafItem,
                                             ShowItemState, ShowMenuBar,  MinimiseWindow};

std::vector<std::string> HeadlessMenuBar(const displayarrayinfo *d) {
    std::vector<std::string> lines;
    auto found = Bars().find(d);
    if (found == Bars().end()) return lines;
    // The lines follow the order of adding, so a submenu's entries appear beneath it when they are
    // added right after it.
    for (const auto &e : found->second) {
        // An entry two submenus deep gets 4 spaces.
        std::string line(2 * Depth(e.get()), ' ');
        if (e->separator) {
            lines.push_back(line + "-");
            continue;
        }
        if (const menuiteminfo *item = e->item) {
            // An item without a node has no flags and shows as a plain one. Radio is tested first,
            // so it wins if both flags are set.
            uint32_t flags = item->node ? item->node->flags : 0;
            if (flags & MENUFLAG_RADIO) {
                line += item->checked ? "(*) " : "( ) ";
            } else if (flags & MENUFLAG_TOGGLE) {
                line += item->checked ? "[x] " : "[ ] ";
            } else if (item->checked) {
                line += "* ";
            }
        }
        line += e->label;
        if (!e->hotkey.empty()) {
            // Just the first character of the hotkey is shown, in upper case: "k" gives " Ctrl+K".
            // The zeroed buffer keeps the encoded character, at most 4 bytes, terminated.
            char upper[8] = "";
            int c = 0;
            DecodeUTF8(e->hotkey.c_str(), e->hotkey.c_str() + e->hotkey.size(), &c);
            EncodeUTF8Char(upper, ToUpperUnicode(c));
            line += std::string(" Ctrl+") + upper;
        }
        if (e->item && !e->item->enabled) line += " (disabled)";
        lines.push_back(line);
    }
    return lines;
}

int32_t ChooseHeadlessMenuItem(displayarrayinfo *d, const char *path) {
    auto found = Bars().find(d);
    if (found == Bars().end()) return -1;
    for (const auto &e : found->second) {
        // Submenus and separators have no item and never match. Labels compare exactly, and of
        // several enabled items with the same path the first added is taken.
        if (!e->item || !e->item->enabled || Path(e.get()) != path) continue;
        // The shell gets the table and can clear the bar through it, which would free the list
        // walked here; hence the return without touching the entry again.
        ChooseMenuItem(d, e->item, &HeadlessMenuBackend);
        return 0;
    }
    return -1;
}

void OpenHeadlessMenus(displayarrayinfo *d) {
    BuildDisplayMenuBar(d, &HeadlessMenuBackend);
}

void CloseHeadlessMenus(displayarrayinfo *d) {
    FreeDisplayMenus(d, &HeadlessMenuBackend);
    // Removes the map's key whatever the call before left; erasing an absent key does nothing.
    Bars().erase(d);
}

int32_t HeadlessRebuildDisplayMenus(displayarrayinfo *d) {
    // A display without a view has no window to carry a bar, which counts as success.
    return HasHeadlessView(d) ? BuildDisplayMenuBar(d, &HeadlessMenuBackend) : 0;
}

int32_t HeadlessSetMenuItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t set, uint32_t clear) {
    return SetMenuItemState(d, node, set, clear, &HeadlessMenuBackend);
}

int32_t HeadlessGetMenuItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t *state) {
    return GetMenuItemState(d, node, state);
}

}  // namespace qv
