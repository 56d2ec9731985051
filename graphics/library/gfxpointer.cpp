// Mouse pointers: the standard pointers and custom ones made from brushes and sprites, which a display
// shows one at a time.
#include "graphics/display_standin.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/coordinates.h"
#include "kernel/args.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"

namespace qv {

pointerinfo *PointerList = nullptr;

namespace {

constexpr int32_t POINTER = 36, SPRITE = 32, BRUSH = 3;
constexpr int32_t STDPTR_SIZE = 16;  // the platform's standard pointer size

// stand-in (kernel/standins.h): the pointer a display shows and its hidden flag, until the display
// records keep them.
struct shownpointerinfo {
    const displayarrayinfo *display;
    pointerinfo *pointer;
    int32_t hidden;
};
constexpr int MAXDISPLAYS = 16;
shownpointerinfo Shown[MAXDISPLAYS];

shownpointerinfo *ShownOn(const displayarrayinfo *display, bool create) {
    shownpointerinfo *free = nullptr;
    for (shownpointerinfo &s : Shown) {
        if (s.display == display) return &s;
        if (!s.display && !free) free = &s;
    }
    if (!create || !free) return nullptr;
    *free = {display, nullptr, 0};
    return free;
}

bool IsShown(const pointerinfo *pointer) {
    for (const shownpointerinfo &s : Shown)
        if (s.display && s.pointer == pointer) return true;
    return false;
}

void Unlink(pointerinfo *pointer) {
    for (pointerinfo **link = &PointerList; *link; link = &(*link)->next) {
        if (*link != pointer) continue;
        *link = pointer->next;
        return;
    }
}

void FreePointerRecord(vmstateinfo *vm, pointerinfo *pointer) {
    FreeObjectDataList(vm, pointer->header.data);
    FreeMemory(pointer);
}

int SetHidden(vmstateinfo *vm, int32_t hidden) {
    CheckArgs(vm, 0, 1, 0, 0);
    if (shownpointerinfo *s = ShownOn(CurrentDisplay(), true)) s->hidden = hidden;
    return 0;
}

}  // namespace

int FindPointer(const qvidinfo *id, pointerinfo **found) {
    for (pointerinfo *p = PointerList; p; p = p->next) {
        if (p->freed || p->header.id.handle != id->handle || p->header.id.number != id->number) continue;
        *found = p;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDPOINTER;
}

int FreePointerByID(vmstateinfo *vm, const qvidinfo *id, int32_t mustexist) {
    pointerinfo *pointer;
    int error = FindPointer(id, &pointer);
    if (error) return mustexist ? error : 0;
    if (IsShown(pointer)) {
        // A display still shows it: it goes at the next SetPointer.
        pointer->header.id = {0, pointer};
        pointer->freed = 1;
        return 0;
    }
    Unlink(pointer);
    FreePointerRecord(vm, pointer);
    return 0;
}

void FreePointers(vmstateinfo *vm) {
    while (pointerinfo *pointer = PointerList) {
        PointerList = pointer->next;
        FreePointerRecord(vm, pointer);
    }
    for (shownpointerinfo &s : Shown)
        s = {};
}

int CreatePointer(vmstateinfo *vm) {
    CheckArgs(vm, 3, -1, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    int32_t type = CheckIntegerArg(vm, 2);
    if (!isnil) {
        qvidinfo old{number, nullptr};
        FreePointerByID(vm, &old, 0);
    }
    int32_t kind;
    if (type == POINTER) {
        kind = CheckIntegerArg(vm, 3);
        if (kind != STDPTR_SYSTEM && kind != STDPTR_BUSY) return ERR_WRONGUSAGE;
    } else if (type == BRUSH || type == SPRITE) {
        // No brushes or sprites exist yet: every lookup fails as the libraries' finders do.
        SetErrorNumber(CheckIntegerArg(vm, 3));
        return type == BRUSH ? ERR_FINDBRUSH : ERR_FINDSPRITE;
    } else {
        return ERR_WRONGUSAGE;
    }
    auto *pointer = static_cast<pointerinfo *>(NewListedObject(reinterpret_cast<void **>(&PointerList),
                                                               sizeof(pointerinfo), POINTER, number, isnil));
    if (!pointer) return ERR_MEM;
    pointer->width = STDPTR_SIZE;
    pointer->height = STDPTR_SIZE;
    pointer->kind = kind;
    return ReturnNewObject(vm, pointer, isnil);
}

int SetPointer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    pointerinfo *pointer;
    if (int error = FindPointer(&id, &pointer)) return error;
    shownpointerinfo *shown = ShownOn(CurrentDisplay(), true);
    if (shown) *shown = {shown->display, pointer, 0};
    // Pointers freed while shown go now that no display shows them.
    for (pointerinfo *p = PointerList, *next; p; p = next) {
        next = p->next;
        if (!p->freed || IsShown(p)) continue;
        Unlink(p);
        FreePointerRecord(vm, p);
    }
    return 0;
}

int FreePointer(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return FreePointerByID(vm, &id, 1);
}

int HidePointer(vmstateinfo *vm) {
    return SetHidden(vm, 1);
}

int ShowPointer(vmstateinfo *vm) {
    return SetHidden(vm, 0);
}

int MovePointer(vmstateinfo *vm) {
    CheckArgs(vm, 2, 2, 0, 0);
    int32_t x = CheckIntegerArg(vm, 1), y = CheckIntegerArg(vm, 2);
    const shownpointerinfo *shown = ShownOn(CurrentDisplay(), false);
    int32_t size = shown && shown->pointer ? shown->pointer->width : STDPTR_SIZE;
    x = ResolveSpecialX(x, size, 0, 0);
    y = ResolveSpecialY(y, size, 0, 0);
    // The headless back end has no pointer to warp.
    (void)x;
    (void)y;
    return 0;
}

int32_t IsPointerHidden(const displayarrayinfo *display) {
    const shownpointerinfo *shown = ShownOn(display, false);
    return shown ? shown->hidden : 0;
}

}  // namespace qv
