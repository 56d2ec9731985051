/*
 * Keeps drawing operations in progress in one linked list and drives each through the callbacks
 * stored in its record. AddAsyncDraw appends a record, DrawAsyncFrame advances it, and it leaves
 * the list when it is finished, removed by id or freed with the rest. A record is unlinked before
 * its free callback runs and its memory goes right after, so pointers to it are dead once it is
 * removed. The query callback is optional and is tested before every call. Questions about display
 * or use are answered by walking the list from AsyncDrawList.
 */
#include "graphics/asyncdraw.h"

#include "graphics/layerops.h"
#include "graphics/outputselection.h"
#include "kernel/errorcodes.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"
#include "records/display.h"

namespace qv {

asyncdrawinfo *AsyncDrawList = nullptr;

namespace {

void FreeAsyncDraw(vmstateinfo *vm, asyncdrawinfo *object, int32_t completed) {
    // The owner hears of the end while the record and its data list still exist.
    if (object->free) object->free(object->userdata, completed);
    FreeObjectDataList(vm, object->header.data);
    FreeMemory(object);
}

// The BGPic frame bracket around a frame drawn into a selected BGPic.
bool DrawsIntoBGPic(const displayarrayinfo *display) {
    return display && display->outputkind == OUTPUT_BGPIC;
}

}  // namespace

int AddAsyncDraw(int32_t kind, asyncframefunc frame, void *ownerdata, asyncfinishfunc finish,
                 asyncfreefunc free, asyncqueryfunc query, void *userdata, asyncdrawinfo **object) {
    auto *record = static_cast<asyncdrawinfo *>(AllocateMemory(sizeof(asyncdrawinfo), 1));
    if (!record) return ERR_MEM;
    record->header.type = ASYNCDRAW;
    // The record's own address is the automatic id, unique while it lives. The number stays 0 from
    // the cleared allocation.
    record->header.id.handle = record;
    record->display = CurrentDisplay();
    record->kind = kind;
    record->frame = frame;
    record->ownerdata = ownerdata;
    record->finish = finish;
    record->free = free;
    record->query = query;
    record->userdata = userdata;
    // Walking the link fields gives an empty list no special case: the last link is the head
    // itself or the final record's next.
    asyncdrawinfo **link = &AsyncDrawList;
    while (*link)
        link = &(*link)->next;
    *link = record;
    *object = record;
    return 0;
}

int DrawAsyncFrame(vmstateinfo *vm, asyncdrawinfo *object, int32_t finish) {
    if (finish) {
        // A refusal returns before anything has changed, so the object can still be drawn.
        if (int32_t error = CheckAsyncDrawEnd(object)) return error;
        if (object->finish) object->finish(object->userdata, 1);
        // A copy, because RemoveAsyncDraw frees the record that holds the original.
        qvidinfo id = object->header.id;
        RemoveAsyncDraw(vm, &id, 1);
        return 0;
    }
    displayarrayinfo *display = CurrentDisplay();
    // Decided once, before the frame, so that the opening and closing messages depend on the same
    // answer.
    const bool bracket = DrawsIntoBGPic(display) && object->query;
    if (bracket) object->query(ADQ_BRACKET, reinterpret_cast<void *>(uintptr_t(1)), object->userdata);
    int error = object->frame(object->userdata, &object->done);
    if (error) return error;
    if (bracket) {
        object->query(ADQ_BRACKET, nullptr, object->userdata);
        AddDrawnLayerArea(vm, object, display);
    }
    return 0;
}

void AddDrawnLayerArea(vmstateinfo *vm, asyncdrawinfo *object, displayarrayinfo *display) {
    if (!object->query || !display) return;
    void *drawn = nullptr;
    object->query(ADQ_DRAWNOBJECT, &drawn, object->userdata);
    if (drawn) AddLayerDirtyRect(vm, &display->dirty, static_cast<qvLayer *>(drawn), nullptr);
}

int FindAsyncDraw(const qvidinfo *id, asyncdrawinfo **object) {
    for (asyncdrawinfo *o = AsyncDrawList; o; o = o->next) {
        // Both parts must match, since automatic ids differ by handle and numeric ones by number.
        if (o->header.id.handle == id->handle && o->header.id.number == id->number) {
            *object = o;
            return 0;
        }
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDASYNCDRAW;
}

void RemoveAsyncDraw(vmstateinfo *vm, const qvidinfo *id, int32_t completed) {
    for (asyncdrawinfo **link = &AsyncDrawList; *link; link = &(*link)->next) {
        asyncdrawinfo *object = *link;
        if (object->header.id.handle != id->handle || object->header.id.number != id->number) continue;
        *link = object->next;
        FreeAsyncDraw(vm, object, completed);
        return;
    }
    if (!id->handle) SetErrorNumber(id->number);
}

void FreeAsyncDraws(vmstateinfo *vm) {
    // The head is read afresh each round and already moved on when the callback runs, so no
    // pointer into a freed record is followed.
    while (asyncdrawinfo *object = AsyncDrawList) {
        AsyncDrawList = object->next;
        FreeAsyncDraw(vm, object, 0);
    }
}

int HasAsyncDrawOnDisplay(const displayarrayinfo *display) {
    for (asyncdrawinfo *o = AsyncDrawList; o; o = o->next)
        if (o->display == display) return 1;
    return 0;
}

void *FindAsyncFxBGPic() {
    for (asyncdrawinfo *o = AsyncDrawList; o; o = o->next) {
        if (o->kind != ADF_FX || !o->query) continue;
        void *bgpic = nullptr;
        o->query(ADQ_BGPIC, &bgpic, o->userdata);
        // Effects that leave the slot null are passed over, and the oldest one with a BGPic wins.
        if (bgpic) return bgpic;
    }
    return nullptr;
}

int NotifyAsyncDraws(int32_t message, void *argument) {
    // The first error stops the news and is the caller's: it undoes its change.
    for (asyncdrawinfo *o = AsyncDrawList; o; o = o->next)
        if (o->query)
            if (int error = int(o->query(message, argument, o->userdata))) return error;
    return 0;
}

int IsUsedByAsyncDraw(const void *object) {
    for (asyncdrawinfo *o = AsyncDrawList; o; o = o->next) {
        if (!o->query) continue;
        void *drawn = nullptr;
        o->query(ADQ_DRAWNOBJECT, &drawn, o->userdata);
        // An owner that draws nothing leaves null here, so a null argument does not count as used.
        if (drawn && drawn == object) return 1;
    }
    return 0;
}

int32_t QueryAsyncDraw(const asyncdrawinfo *object, int32_t message) {
    return object->query ? int32_t(object->query(message, nullptr, object->userdata)) : -1;
}

int32_t CheckAsyncDrawEnd(const asyncdrawinfo *object) {
    return object->query ? int32_t(object->query(ADQ_MAYEND, nullptr, object->userdata)) : 0;
}

}  // namespace qv
