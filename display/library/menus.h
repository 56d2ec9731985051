// Menu objects: a script's menu strip read from a nested table into a menu tree, kept in MenuList, shown
// by the platform in the menu bar of the displays it is attached to ("menu" attribute). Script thread only.
#pragma once
#include <cstdint>

#include "kernel/declared.h"
#include "records/display.h"

namespace qv {

struct vmstateinfo;

// Reads the menu definition table at index (entries 0, 1, ... up to the first nil) at depth 0 (titles),
// 1 (items) or 2 (submenu items) into a new tree; *tree stays NULL for an empty table. 0 or an error code
// (ERR_TABLEORNIL, ERR_STRINGEXPECTED, ERR_WRONGUSAGE, ERR_MENUCOMPLEXITY, ERR_RADIOTOGGLEMENU, ERR_MEM);
// nothing is left allocated on an error.
int32_t ReadMenuTree(vmstateinfo *vm, int32_t index, int32_t depth, qvos_menutreeinfo **tree);
// Frees every node of the sibling chain and below; system 1: the blocks came from the C library's malloc.
void FreeMenuTree(qvos_menutreeinfo *tree, int32_t system);
// The node whose id equals id (case-insensitively), depth first; *group the first node of its run of radio
// siblings (NULL when it is no radio item). NULL when none.
qvos_menutreeinfo *FindMenuItem(qvos_menutreeinfo *tree, const char *id, qvos_menutreeinfo **group);
// 0, ERR_FINDARRAY for an automatic id, ERR_FINDMENU (number recorded) for a number.
int32_t FindMenu(const qvidinfo *id, menuarrayinfo **menu);
// Unlinks and frees the menu: ERR_MENUATTACHED while a display shows it; a missing menu is an error only
// with report.
int32_t DeleteMenu(vmstateinfo *vm, const qvidinfo *id, int32_t report);
// Frees every menu object (the library's end).
void FreeMenus(vmstateinfo *vm);

}  // namespace qv
