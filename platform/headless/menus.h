// The headless back end's display menus: each window's bar is kept as entries that tests read as text, and a
// test API chooses items as a user's click or hotkey would. Script thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct displayarrayinfo;
struct menubackendinfo;
struct qvos_menutreeinfo;

extern const menubackendinfo HeadlessMenuBackend;

// The bar of the display's window, one line per entry in the order shown, indented by two spaces per
// level: "LABEL" for an item holding a submenu, "-" for a separator, and for other items a mark ("[x]" or
// "[ ]" for a toggle, "(*)" or "( )" for a radio item, "*" for a checked plain item), the label, the
// hotkey as "Ctrl+K" and "(disabled)". Empty without a bar.
std::vector<std::string> HeadlessMenuBar(const displayarrayinfo *display);
// Chooses the item with this path of labels ("File/Open", UTF-8) as a click would: 0, or -1 when there is
// no such enabled item.
int32_t ChooseHeadlessMenuItem(displayarrayinfo *display, const char *path);

// The window operations: build the bar when the window opens, let go of it when it closes.
void OpenHeadlessMenus(displayarrayinfo *display);
void CloseHeadlessMenus(displayarrayinfo *display);
// The platform table's menu operations.
int32_t HeadlessRebuildDisplayMenus(displayarrayinfo *display);
int32_t HeadlessSetMenuItemState(displayarrayinfo *display, qvos_menutreeinfo *node, uint32_t set,
                                 uint32_t clear);
int32_t HeadlessGetMenuItemState(displayarrayinfo *display, qvos_menutreeinfo *node, uint32_t *state);

}  // namespace qv
