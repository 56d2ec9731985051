/*
 * Looks up brushes by id through a replaceable table of operations. FindBrush forwards to the
 * current table, which starts as a walk of BrushList and returns to it when NULL is installed.
 * BrushNotFound turns a failed search into its error code.
 */
#include "graphics/brushrecord.h"

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

brushinfo *BrushList = nullptr;

namespace {

// Until the store installs its table: the oldest listed record with the id that was not freed.
int32_t WalkBrushList(vmstateinfo *, const qvidinfo *id, brushinfo **brush, int32_t flags) {
    for (brushinfo *b = BrushList; b; b = b->next) {
        if (b->header.id.handle != id->handle || b->header.id.number != id->number) continue;
        // The walk goes on past a freed record, so a later live one with the same id is still
        // found.
        if (b->freed && !(flags & FINDBRUSH_FREED)) continue;
        *brush = b;
        return 0;
    }
    return BrushNotFound(id);
}

constexpr brushstoreopsinfo ListOnly = {WalkBrushList};
const brushstoreopsinfo *StoreOps = &ListOnly;

}  // namespace

int32_t BrushNotFound(const qvidinfo *id) {
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDBRUSH;
}

void SetBrushStoreOps(const brushstoreopsinfo *ops) {
    StoreOps = ops ? ops : &ListOnly;
}

int32_t FindBrush(vmstateinfo *vm, const qvidinfo *id, brushinfo **brush, int32_t flags) {
    return StoreOps->findbrush(vm, id, brush, flags);
}

}  // namespace qv
