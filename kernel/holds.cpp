// Holds of running commands on object records and ids.
#include "kernel/holds.h"

#include <vector>

#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

struct holdinfo {
    const void *record;  // NULL for an id hold
    int32_t type;        // 0 for a record hold
    qvidinfo id;
    const vmstateinfo *vm;
    int depth;  // call depth of the command that holds
    bool used;
};

// Few holds are ever in place at once (one per command on the native stack), so a flat array is scanned.
std::vector<holdinfo> &Holds() {
    static std::vector<holdinfo> holds;
    return holds;
}

int TakeSlot(const holdinfo &hold) {
    std::vector<holdinfo> &holds = Holds();
    for (size_t k = 0; k < holds.size(); k++) {
        if (!holds[k].used) {
            holds[k] = hold;
            return int(k);
        }
    }
    holds.push_back(hold);
    return int(holds.size() - 1);
}

// A hold made by another thread of the machine, or by a command below the running one.
bool IsOuter(const holdinfo &hold, vmstateinfo *vm) {
    return hold.used && (hold.vm != vm || hold.depth < GetCallDepth(vm));
}

}  // namespace

ObjectHold::ObjectHold(vmstateinfo *vm, const void *record)
    : slot(TakeSlot({record, 0, {0, nullptr}, vm, GetCallDepth(vm), true})) {}

ObjectHold::ObjectHold(vmstateinfo *vm, int32_t type, const qvidinfo &id)
    : slot(TakeSlot({nullptr, type, id, vm, GetCallDepth(vm), true})) {}

ObjectHold::~ObjectHold() {
    std::vector<holdinfo> &holds = Holds();
    holds[size_t(slot)].used = false;
    while (!holds.empty() && !holds.back().used)
        holds.pop_back();
}

void ObjectHold::Reset(const void *record) {
    Holds()[size_t(slot)].record = record;
}

bool IsObjectHeld(vmstateinfo *vm, const void *record) {
    if (!record) return false;
    for (const holdinfo &hold : Holds())
        if (hold.record == record && IsOuter(hold, vm)) return true;
    return false;
}

bool IsObjectIdHeld(vmstateinfo *vm, int32_t type, const qvidinfo &id) {
    for (const holdinfo &hold : Holds()) {
        if (hold.type == type && hold.id.number == id.number && hold.id.handle == id.handle && IsOuter(hold, vm))
            return true;
    }
    return false;
}

int32_t CheckObjectHeld(vmstateinfo *vm, const void *record) {
    return IsObjectHeld(vm, record) ? ERR_LOCKEDOBJ : 0;
}

int CountObjectHolds() {
    int n = 0;
    for (const holdinfo &hold : Holds())
        n += hold.used;
    return n;
}

}  // namespace qv
