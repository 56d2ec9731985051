// The graphics library's object records: made zeroed, given their id and appended to their list.
#include "graphics/library/gfxcmds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/api.h"

namespace qv {

void *NewListedObject(void **list, size_t size, int32_t type, int32_t number, int isnil) {
    auto *record = static_cast<objectrecordinfo *>(AllocateMemory(size, 1));
    if (!record) return nullptr;
    record->header.type = type;
    record->header.id = isnil ? qvidinfo{0, record} : qvidinfo{number, nullptr};
    void **link = list;
    while (*link)
        link = &static_cast<objectrecordinfo *>(*link)->next;
    *link = record;
    return record;
}

int ReturnNewObject(vmstateinfo *vm, void *record, int isnil) {
    if (!isnil) return 0;
    PushLightUserData(vm, record);
    return 1;
}

}  // namespace qv
