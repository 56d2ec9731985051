// Menu objects and the menu commands: reading a strip from a nested table, the MENU objects, and the item
// commands, whose states live in the platform's menu items (platform/shell/menus.h).
#include "display/library/menus.h"

#include <cstdlib>
#include <cstring>

#include "display/displaylist.h"
#include "display/library/displaycommands.h"
#include "graphics/adapter.h"
#include "kernel/args.h"
#include "kernel/charset/charset.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "platform/shell/menus.h"

namespace qv {

namespace {

// Depths count from 0, the titles of the strip. An entry at depth 0 or 1 may hold a table of
// further entries, one at depth 2 may not, so a tree has at most three levels.
constexpr int32_t kDeepestLevel = 2;

// The text at the top of the stack when it is a string (numbers read as their text unless strict), else
// NULL.
const char *TopText(vmstateinfo *vm, size_t *length, bool strict = false) {
    if (strict ? GetValueType(vm, -1) != VT_STRING : !IsString(vm, -1)) return nullptr;
    const char *text = GetStringValue(vm, -1);
    *length = GetStringLength(vm, -1);
    return text;
}

// One node with its label, id and hotkey in its own block, as the applet reader makes them.
qvos_menutreeinfo *NewNode(const char *label, size_t labellength, const char *id, const char *hotkey) {
    // Each text present adds its length and one byte for its terminator: label "Open", id "o" and
    // no hotkey need 5 + 2 bytes behind the struct. This sum must match what put writes below.
    size_t room = sizeof(qvos_menutreeinfo) + (label ? labellength + 1 : 0) + (id ? std::strlen(id) + 1 : 0) +
                  (hotkey ? std::strlen(hotkey) + 1 : 0);
    auto *node = static_cast<qvos_menutreeinfo *>(AllocateMemory(room, 1));
    if (!node) return nullptr;
    // The texts lie directly behind the struct, so the node's pointers into them stay good exactly
    // as long as its block.
    char *place = reinterpret_cast<char *>(node + 1);
    auto put = [&place](const char *text, size_t length) {
        char *start = place;
        std::memcpy(place, text, length);
        place[length] = '\0';
        place += length + 1;
        return start;
    };
    // A text that is absent is not written, and neither is next: list walks and lookups count on
    // the block arriving cleared.
    if (label) node->label = put(label, labellength);
    if (id) node->id = put(id, std::strlen(id));
    if (hotkey) node->hotkey = put(hotkey, std::strlen(hotkey));
    return node;
}

// A string key of an item: 0 with *text NULL when absent, ERR_STRINGEXPECTED for another type. The text
// stays on the stack, which the caller trims.
int32_t ItemText(vmstateinfo *vm, int32_t entry, const char *key, const char **text) {
    *text = nullptr;
    if (!PushTableField(vm, entry, key)) return 0;
    size_t length = 0;
    *text = TopText(vm, &length);
    // A number passes here too, since TopText is not strict: an id given as 5 is read as "5".
    return *text ? 0 : ERR_STRINGEXPECTED;
}

// One entry table of a level (at stack index entry) into a node.
int32_t ReadMenuEntry(vmstateinfo *vm, int32_t entry, int32_t depth, qvos_menutreeinfo **out) {
    // The label, id and hotkey are pointers to strings on the stack, so nothing is popped until
    // NewNode has copied them. One reset to this height then drops them all, on success and on
    // error.
    const int32_t top = GetStackTop(vm);
    int32_t error = 0;
    GetTableIndexRaw(vm, entry, 0);
    size_t labellength = 0;
    const char *label = TopText(vm, &labellength, true);  // a label is text, never a number
    // Only below the strip may the label be missing: nil there makes a separator, while a title
    // needs a string. Any other type is an error at each depth.
    if (!label && (depth == 0 || GetValueType(vm, -1) != VT_NIL)) error = ERR_STRINGEXPECTED;
    if (!error && depth == 0 && labellength == 0) error = ERR_WRONGUSAGE;
    if (label && labellength == 0) label = nullptr;  // an item without label is a separator
    qvos_menutreeinfo *child = nullptr;
    const char *id = nullptr, *hotkey = nullptr;
    uint32_t flags = 0;
    if (!error) {
        // Index 1 decides the kind of entry: a table makes it a submenu, nil makes it an item.
        // Flags, id and hotkey are read only for an item, so an entry with a submenu keeps none of
        // them and cannot be found by an id.
        GetTableIndexRaw(vm, entry, 1);
        const int32_t type = GetValueType(vm, -1);
        if (type == VT_TABLE) {
            // ReadMenuTree calls back into this function for each entry of the submenu, one level
            // deeper; the depth test ends that recursion, even for a table that contains itself.
            error = depth >= kDeepestLevel ? ERR_MENUCOMPLEXITY
                                           : ReadMenuTree(vm, AbsoluteIndex(vm, -1), depth + 1, &child);
        } else if (type != VT_NIL) {
            error = ERR_TABLEORNIL;
        } else {
            int32_t value = 0;
            GetTableFieldInt(vm, entry, "flags", &value, nullptr);
            flags = static_cast<uint32_t>(value);
            if ((flags & MENUFLAG_TOGGLE) && (flags & MENUFLAG_RADIO)) error = ERR_RADIOTOGGLEMENU;
            if (!error) error = ItemText(vm, entry, "id", &id);
            if (!error) error = ItemText(vm, entry, "hotkey", &hotkey);
        }
    }
    qvos_menutreeinfo *node = error ? nullptr : NewNode(label, labellength, id, hotkey);
    SetStackTop(vm, top);
    if (!node) {
        // child is set here only when its tree was read and the node's allocation then failed;
        // with no node to own it, it must be freed now. An error of 0 at this point therefore
        // means that memory ran out.
        FreeMenuTree(child, 0);
        return error ? error : ERR_MEM;
    }
    node->child = child;
    node->flags = flags;
    *out = node;
    return 0;
}

// The common steps of the item commands: the display and its item.
int32_t FindCommandItem(vmstateinfo *vm, displayarrayinfo **display, qvos_menutreeinfo **node,
                        qvos_menutreeinfo **group) {
    // The checks run from the arguments to the display to the item, and the first that fails gives
    // the command's error. *display is written only on success.
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    const char *item = CheckStringArg(vm, 2, nullptr);
    if (GetDisplayAdapter()) return ERR_DISPLAYADAPTERSUPPORT;
    // Number 0 is refused only without a handle: with a handle it is an automatic id, which goes
    // on to the lookup.
    if (id.number == 0 && !id.handle) return ERR_NOCONTEXTMENU;
    displayarrayinfo *d = nullptr;
    if (int32_t error = FindDisplay(&id, &d)) return error;
    if (!d->menu) return ERR_NOMENU;
    if (d->state == DISPSTATE_CLOSED) return ERR_CLOSEDDISPLAY;
    if (d->fullscreen) return ERR_FULLSCREEN;
    *node = FindMenuItem(d->menu->tree, item, group);
    if (!*node) {
        SetErrorString(item);
        return ERR_FINDMENUITEM;
    }
    *display = d;
    return 0;
}

bool IsCheckable(const qvos_menutreeinfo *node) {
    return (node->flags & (MENUFLAG_TOGGLE | MENUFLAG_RADIO)) != 0;
}

// Without a platform function for it the change is dropped and still counts as success.
int32_t SetItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t set, uint32_t clear) {
    return Platform && Platform->SetMenuItemState ? Platform->SetMenuItemState(d, node, set, clear) : 0;
}

// Without a platform function the state reads as 0: not checked and not disabled.
int32_t GetItemState(displayarrayinfo *d, qvos_menutreeinfo *node, uint32_t *state) {
    *state = 0;
    return Platform && Platform->GetMenuItemState ? Platform->GetMenuItemState(d, node, state) : 0;
}

int ChangeItemState(vmstateinfo *vm, uint32_t bit, bool set) {
    displayarrayinfo *d = nullptr;
    qvos_menutreeinfo *node = nullptr, *group = nullptr;
    if (int32_t error = FindCommandItem(vm, &d, &node, &group)) return error;
    return SetItemState(d, node, set ? bit : 0, set ? 0 : bit);
}

// The final 1 is the number of values pushed for the script; the earlier returns are error codes.
// With checkable set, an item that is neither toggle nor radio is refused instead of answering 0.
int PushItemState(vmstateinfo *vm, uint32_t bit, bool checkable) {
    displayarrayinfo *d = nullptr;
    qvos_menutreeinfo *node = nullptr, *group = nullptr;
    if (int32_t error = FindCommandItem(vm, &d, &node, &group)) return error;
    if (checkable && !IsCheckable(node)) return ERR_WRONGUSAGE;
    uint32_t state = 0;
    if (int32_t error = GetItemState(d, node, &state)) return error;
    PushNumber(vm, (state & bit) ? 1 : 0);
    return 1;
}

}  // namespace

// Entries are read from index 0 up to the first nil, so those behind a gap are ignored. An empty
// table returns 0 with *tree NULL: CreateMenu refuses that for the strip, while an empty submenu
// leaves an entry without children.
int32_t ReadMenuTree(vmstateinfo *vm, int32_t index, int32_t depth, qvos_menutreeinfo **tree) {
    *tree = nullptr;
    // The pushes below would shift what a negative index refers to, so it is made absolute first.
    index = AbsoluteIndex(vm, index);
    CheckStackSpace(vm, 8);
    // tail is the slot for the next node: first *tree, then the next field of the node read last.
    // This keeps the entries in table order without walking the list.
    qvos_menutreeinfo **tail = tree;
    for (int32_t i = 0;; i++) {
        GetTableIndexRaw(vm, index, i);
        const int32_t type = GetValueType(vm, -1);
        int32_t error = 0;
        if (type == VT_NIL) {
            SetStackTop(vm, -2);
            return 0;
        }
        if (type != VT_TABLE)
            error = ERR_TABLEORNIL;
        else
            error = ReadMenuEntry(vm, AbsoluteIndex(vm, -1), depth, tail);
        // The entry is popped before its error is looked at, so both outcomes leave the stack as
        // it was.
        SetStackTop(vm, -2);
        if (error) {
            // The nodes already linked belong to this call until it succeeds; the caller gets NULL
            // and has nothing to free.
            FreeMenuTree(*tree, 0);
            *tree = nullptr;
            return error;
        }
        tail = &(*tail)->next;
    }
}

// system tells how the nodes were allocated: nonzero for blocks that std::free releases, 0 for
// those made by NewNode. A wrong value hands memory to the wrong allocator.
void FreeMenuTree(qvos_menutreeinfo *tree, int32_t system) {
    if (!system) {
        FreeNodeTree(tree);
        return;
    }
    while (tree) {
        // next must be read before the node is freed. Siblings are walked in a loop and only
        // children recurse, so a long menu costs no stack depth.
        qvos_menutreeinfo *next = tree->next;
        FreeMenuTree(tree->child, 1);
        std::free(tree);
        tree = next;
    }
}

// Searches depth first, a node before its children and those before its next sibling, ignoring
// case; of duplicate ids the first in that order wins. *group becomes the first node of the
// unbroken run of radio items around the match, or NULL for another item. With radio A, radio B,
// plain C, radio D, finding B gives A and finding D gives D.
qvos_menutreeinfo *FindMenuItem(qvos_menutreeinfo *tree, const char *id, qvos_menutreeinfo **group) {
    qvos_menutreeinfo *start = nullptr;
    for (qvos_menutreeinfo *node = tree; node; node = node->next) {
        if (!(node->flags & MENUFLAG_RADIO))
            start = nullptr;
        else if (!start)
            start = node;
        if (node->id && CompareNoCase(node->id, id) == 0) {
            if (group) *group = start;
            return node;
        }
        // The recursive call starts with a run of its own, so a radio group never spans two
        // levels.
        if (qvos_menutreeinfo *found = FindMenuItem(node->child, id, group)) return found;
    }
    return nullptr;
}

int32_t FindMenu(const qvidinfo *id, menuarrayinfo **menu) {
    if (menuarrayinfo *m = FindObjectInList(&MenuList, MENU, id)) {
        *menu = m;
        return 0;
    }
    // Only a number can be named in the error, so a handle gets a different code.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDMENU;
}

// With report 0 a missing menu counts as deleted, but one that is in use is still an error.
int32_t DeleteMenu(vmstateinfo *vm, const qvidinfo *id, int32_t report) {
    menuarrayinfo *m = nullptr;
    if (int32_t error = FindMenu(id, &m)) return report ? error : 0;
    // A display command reading an attribute table that names the menu holds it.
    if (IsObjectHeld(vm, m)) return ERR_MENUATTACHED;
    // Displays keep a plain pointer to their menu, so freeing one still attached would leave that
    // pointer dangling.
    for (const displayarrayinfo *d = DisplayList; d; d = d->next)
        if (d->menu == m) return ERR_MENUATTACHED;
    UnlinkIndexedObject(ObjectListKey(&MenuList), m);
    FreeMenuTree(m->tree, 0);
    FreeObjectDataList(vm, m->header.data);
    FreeMemory(m);
    return 0;
}

// Neither holds nor attached displays are checked here, so no display may use its menu afterwards.
// Each pass unlinks the head, which moves MenuList on until it is empty.
void FreeMenus(vmstateinfo *vm) {
    while (menuarrayinfo *m = MenuList) {
        UnlinkIndexedObject(ObjectListKey(&MenuList), m);
        FreeMenuTree(m->tree, 0);
        FreeObjectDataList(vm, m->header.data);
        FreeMemory(m);
    }
}

int CreateMenu(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 6, 0);
    const bool automatic = GetValueType(vm, 1) == VT_NIL;
    qvidinfo id{automatic ? 0 : CheckIntegerArg(vm, 1), nullptr};
    // This check comes before the old menu is deleted, so a wrong second argument does not cost
    // the script its menu.
    CheckTableArg(vm, 2);
    if (!automatic) {
        // Another CreateMenu is reading its tree for this id: one id names one menu.
        if (IsObjectIdHeld(vm, MENU, id)) return ERR_LOCKEDOBJ;
        // A menu already under this id is replaced, unless it is in use. It goes before the new
        // tree is read, so an error in the table leaves the id without a menu.
        if (int32_t error = DeleteMenu(vm, &id, 0)) return error;
    }
    // (An automatic id holds nothing: type 0 is asked for by nobody.)
    ObjectHold idhold(vm, automatic ? 0 : MENU, id);
    qvos_menutreeinfo *tree = nullptr;
    if (int32_t error = ReadMenuTree(vm, 2, 0, &tree)) return error;
    if (!tree) return ERR_EMPTYMENUTREE;
    auto *m = static_cast<menuarrayinfo *>(AllocateMemory(sizeof(menuarrayinfo), 1));
    if (!m) {
        // Until the record is linked the tree has no other owner.
        FreeMenuTree(tree, 0);
        return ERR_MEM;
    }
    m->header.type = MENU;
    // An automatic id is number 0 with the record's own address as handle, unique while the menu
    // lives; the script receives that address as its result.
    m->header.id = automatic ? qvidinfo{0, m} : id;
    m->tree = tree;
    LinkIndexedObject(ObjectListKey(&MenuList), m);
    if (!automatic) return 0;
    PushLightUserData(vm, m);
    return 1;
}

int FreeMenu(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteMenu(vm, &id, 1);
}

int SelectMenuItem(vmstateinfo *vm) {
    displayarrayinfo *d = nullptr;
    qvos_menutreeinfo *node = nullptr, *group = nullptr;
    if (int32_t error = FindCommandItem(vm, &d, &node, &group)) return error;
    if (!IsCheckable(node)) return ERR_WRONGUSAGE;
    // The others of the group are cleared before the item is checked. In radio A, B, C followed by
    // toggle D, selecting B clears A and C and stops at D. For a toggle item group is NULL and the
    // loop does nothing. An error midway leaves the item itself unchanged.
    for (qvos_menutreeinfo *n = group; n && (n->flags & MENUFLAG_RADIO); n = n->next)
        if (n != node)
            if (int32_t error = SetItemState(d, n, 0, MENUSTATE_CHECKED)) return error;
    return SetItemState(d, node, MENUSTATE_CHECKED, 0);
}

// Only a toggle can be deselected directly; a radio item loses its check when another of its group
// is selected.
int DeselectMenuItem(vmstateinfo *vm) {
    displayarrayinfo *d = nullptr;
    qvos_menutreeinfo *node = nullptr, *group = nullptr;
    if (int32_t error = FindCommandItem(vm, &d, &node, &group)) return error;
    if (!(node->flags & MENUFLAG_TOGGLE)) return ERR_WRONGUSAGE;
    return SetItemState(d, node, 0, MENUSTATE_CHECKED);
}

int IsMenuItemSelected(vmstateinfo *vm) {
    return PushItemState(vm, MENUSTATE_CHECKED, true);
}

int DisableMenuItem(vmstateinfo *vm) {
    return ChangeItemState(vm, MENUSTATE_DISABLED, true);
}

int EnableMenuItem(vmstateinfo *vm) {
    return ChangeItemState(vm, MENUSTATE_DISABLED, false);
}

// Any item can be disabled, so unlike IsMenuItemSelected this one also answers for plain items.
int IsMenuItemDisabled(vmstateinfo *vm) {
    return PushItemState(vm, MENUSTATE_DISABLED, false);
}

}  // namespace qv
