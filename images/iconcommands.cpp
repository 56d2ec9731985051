/*
 * Serves the icon commands of scripts: takes their arguments from the stack, works on icon records
 * and answers with a result count or an error code. CreateIcon and LoadIcon share one path: read
 * the id, free the icon that had it, hold the id, build an entry list and give that list to
 * AddIcon. The other commands look up an existing icon by id and read, change or free it.
 * InitIconLibrary must run first, since it registers the commands, the attribute answer and the
 * icon list; FreeIconLibrary is its counterpart.
 */
#include "images/iconcommands.h"

#include "images/appicons.h"
#include "images/fills.h"
#include "images/icons.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/errors.h"
#include "kernel/holds.h"
#include "kernel/messages.h"
#include "kernel/os/memory.h"
#include "kernel/util.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRNUMFRAMES = 11,
    ATTRNUMENTRIES = 98,
    ATTRSTANDARD = 99,
};

// Appends a new icon holding the entries (taken over, freed on failure); pushes an automatic id.
int AddIcon(vmstateinfo *vm, qvidinfo id, iconentryinfo *entries) {
    auto *icon = static_cast<iconinfo *>(AllocateMemory(sizeof(iconinfo), 1));
    if (!icon) {
        FreeIconEntries(entries);
        return ERR_MEM;
    }
    icon->header.type = ICON;
    // An automatic id takes the address of the new record as its handle, so it differs from the
    // ids of other living icons; a numeric id such as {5, NULL} is kept. The id must be final
    // before AppendIcon, which indexes the icon by it.
    icon->header.id = id.handle ? qvidinfo{0, icon} : id;
    icon->entries = entries;
    AppendIcon(icon);
    return PushNewId(vm, icon->header.id);
}

// An explicit id frees the icon that has it; a missing one is no error. ERR_LOCKEDOBJ while another running
// command uses that icon or is making one under the id (from script code that command runs).
int32_t FreeOldIcon(vmstateinfo *vm, const qvidinfo &id) {
    if (id.handle) return 0;
    // The test by id comes first because an id that is still being made has no record yet, so the
    // test by record in DeleteIcon could not see it.
    if (IsObjectIdHeld(vm, ICON, id)) return ERR_LOCKEDOBJ;
    const int32_t error = DeleteIcon(vm, &id);
    return error == ERR_LOCKEDOBJ ? error : 0;
}

// CreateIcon(id, entries)
int CreateIcon(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 8, 0);
    qvidinfo id = ReadNewId(vm);
    CheckTableArg(vm, 2);
    if (int32_t error = FreeOldIcon(vm, id)) return error;
    // The entries' metamethods run script code before the icon is made under the id.
    ObjectHold idhold(vm, ICON, id);
    iconentrylist entries;
    // Reading starts at index 0 and ends at the first Nil: with entries at 0, 1 and 3 the icon
    // gets two, and index 3 is not looked at.
    for (int i = 0;; i++) {
        GetTableIndexRaw(vm, 2, i);
        const int type = GetValueType(vm, -1);
        // -1 is a local mark for the end of the list, tested before the error codes. The reader
        // gets an absolute stack index because it pushes values of its own, which would shift a
        // relative one.
        int32_t error = type == VT_NIL     ? -1
                        : type != VT_TABLE ? ERR_TABLEORNIL
                                           : ReadIconEntry(vm, GetStackTop(vm), &entries.head, nullptr);
        SetStackTop(vm, -2);
        if (error == -1) break;
        if (error) return error;
    }
    if (!entries.head) return ERR_WRONGUSAGE;
    return AddIcon(vm, id, entries.release());
}

// FreeIcon(id)
int FreeIcon(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteIcon(vm, &id);
}

// LoadIcon(id, filename, [table])
int LoadIcon(vmstateinfo *vm) {
    CheckArgs(vm, 2, 3, 8, 0);
    qvidinfo id = ReadNewId(vm);
    const char *file = GetFileNameArg(vm, 2, 0, nullptr);
    // From here the former icon is gone, even if the file then fails to load.
    if (int32_t error = FreeOldIcon(vm, id)) return error;
    ObjectHold idhold(vm, ICON, id);
    PrintProgress(GetMessageText(MSG_LOADINGICON), file, 1);
    char loader[256] = "", adapter[256] = "";
    if (GetStackTop(vm) >= 3) {
        CheckTableArg(vm, 3);
        GetTableFieldString(vm, 3, "loader", loader, sizeof loader, nullptr);
        GetTableFieldString(vm, 3, "adapter", adapter, sizeof adapter, nullptr);
    }
    iconentryinfo *entries = nullptr;
    if (int32_t error =
            LoadIconFile(file, loader[0] ? loader : nullptr, adapter[0] ? adapter : nullptr, &entries)) {
        PrintFailed();
        return error;
    }
    // AddIcon takes an empty list too, so a file of the signature row alone makes an icon without
    // entries, which CreateIcon refuses.
    int results = AddIcon(vm, id, entries);
    // A result count is 0 or 1 here; a value outside that range is an error code.
    if (results < 0 || results > 1) {
        PrintFailed();
        return results;
    }
    PrintDone();
    return results;
}

// SaveIcon(id, filename)
int SaveIcon(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    const char *file = CheckStringArg(vm, 2, nullptr);
    iconinfo *icon = nullptr;
    if (int32_t error = FindIcon(&id, &icon)) return error;
    return WriteIconFile(icon->entries, file);
}

// AddIconImage(id, entry)
int AddIconImage(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    CheckTableArg(vm, 2);
    iconinfo *icon = nullptr;
    if (int32_t error = FindIcon(&id, &icon)) return error;
    // The entry's metamethods run script code; the entry goes into this icon after it.
    ObjectHold hold(vm, icon);
    int32_t position = 0;
    // While held, the icon can neither be freed by DeleteIcon nor lose an entry to RemoveIconImage
    // from that script code, so the list being inserted into stays valid.
    if (int32_t error = ReadIconEntry(vm, 2, &icon->entries, &position)) return error;
    PushNumber(vm, position);
    return 1;
}

// The arguments (id, index) of the entry commands.
int32_t ReadIconAndIndex(vmstateinfo *vm, iconinfo **icon, int32_t *index) {
    CheckArgs(vm, 2, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    *index = CheckIntegerArg(vm, 2);
    return FindIcon(&id, icon);
}

// RemoveIconImage(id, index)
int RemoveIconImage(vmstateinfo *vm) {
    iconinfo *icon = nullptr;
    int32_t index = 0;
    if (int32_t error = ReadIconAndIndex(vm, &icon, &index)) return error;
    if (IsObjectHeld(vm, icon)) return ERR_LOCKEDOBJ;
    iconentryinfo *entry = GetIconEntry(icon->entries, index);
    if (!entry) return ERR_ICONENTRY;
    if (CountIconEntries(icon->entries) == 1) return ERR_WRONGUSAGE;
    for (iconentryinfo **at = &icon->entries; *at; at = &(*at)->next)
        if (*at == entry) {
            *at = entry->next;
            // Needed for the last entry: *at is NULL once it is unlinked, and the loop step would
            // read its next field.
            break;
        }
    FreeIconEntry(entry);
    return 0;
}

// SetStandardIconImage(id, index): 0 leaves no standard entry.
int SetStandardIconImage(vmstateinfo *vm) {
    iconinfo *icon = nullptr;
    int32_t index = 0;
    if (int32_t error = ReadIconAndIndex(vm, &icon, &index)) return error;
    // Tested before the loop so that a bad index leaves the marks as they were.
    if (index != 0 && !GetIconEntry(icon->entries, index)) return ERR_ICONENTRY;
    int32_t i = 1;
    // One pass sets the new mark and clears the old: index 2 of three entries gives 0, 1, 0, and
    // index 0 matches none because i starts at 1.
    for (iconentryinfo *e = icon->entries; e; e = e->next, i++)
        e->standard = i == index ? 1 : 0;
    return 0;
}

constexpr commandinfo IconCommands[] = {
    {"CreateIcon", CreateIcon},
    {"FreeIcon", FreeIcon},
    {"LoadIcon", LoadIcon},
    {"SaveIcon", SaveIcon},
    {"AddIconImage", AddIconImage},
    {"RemoveIconImage", RemoveIconImage},
    {"SetStandardIconImage", SetStandardIconImage},
    {nullptr, nullptr},
};

// The icon answers of GetAttribute: sizes and picture count of entry `parameter` (1-based, default 1),
// the entry count and the first standard entry.
int IconAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    iconinfo *icon = nullptr;
    if (int32_t error = FindIcon(&id, &icon)) return error;
    double value = 0;
    switch (attribute) {
        case ATTRWIDTH:
        case ATTRHEIGHT:
        case ATTRNUMFRAMES: {
            const iconentryinfo *e = GetIconEntry(icon->entries, GetOptionalIntegerArg(vm, 4, 1));
            if (!e) return ERR_ICONENTRY;
            value = attribute == ATTRWIDTH    ? e->width
                    : attribute == ATTRHEIGHT ? e->height
                                              : (e->selected || e->selsource ? 2 : 1);
            break;
        }
        case ATTRNUMENTRIES:
            value = CountIconEntries(icon->entries);
            break;
        case ATTRSTANDARD: {
            // Without a marked entry the value stays 0, the number SetStandardIconImage takes for
            // none.
            int32_t i = 1;
            for (const iconentryinfo *e = icon->entries; e; e = e->next, i++)
                if (e->standard) {
                    value = i;
                    break;
                }
            break;
        }
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

}  // namespace

int InitIconLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, IconCommands, 0);
    if (RegisterCommandTable(IconCommands, "icon")) return ERR_MEM;
    RemoveAttributeAnswer(ICON);
    if (int error = AddAttributeAnswer(ICON, IconAttribute, 1)) return error;
    // The address of the list head is passed, as the head itself changes when icons come and go.
    return RegisterObjectList(reinterpret_cast<void **>(&IconList));
}

void FreeIconLibrary(vmstateinfo *vm) {
    FreeAllIcons(vm);
    FreeApplicationIconImages();
    RemoveAttributeAnswer(ICON);
}

}  // namespace qv
