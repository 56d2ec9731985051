// GetAttribute: one query over every object type. Each type's library adds its answer; types registered
// at run time answer through their attribute callbacks.
#include <initializer_list>

#include "graphics/asyncdraw.h"
#include "graphics/clipregion.h"
#include "graphics/library/gfxcmds.h"
#include "graphics/library/gfxlib.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"

namespace qv {

namespace {

// Answers a script's query for one numbered attribute of one object. GetAttribute looks up the
// answer function registered for the type and lets it finish the call; a type without one goes to
// the type's own attribute callback. Clip regions, asynchronous draws and pointers are answered
// here. Each of their functions finds the object from argument 2, pushes one number and returns 1,
// the number of results, or returns an error code with nothing pushed.
enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRXPOS = 7,
    ATTRYPOS = 8,
    ATTRTYPE = 9,
    ATTRNUMFRAMES = 11,
    ATTRCURFRAME = 12,
    ATTRCOUNT = 60,
    OBJECT_POINTER = 36,
};

// The numbers are the stored rectangle, after CreateClipRegion resolved and normalized it, so they
// can differ from what the script passed.
int ClipRegionAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    clipregioninfo *region;
    if (int error = FindClipRegion(&id, &region, 0)) return error;
    switch (attribute) {
        case ATTRXPOS:
            PushNumber(vm, region->x);
            return 1;
        case ATTRYPOS:
            PushNumber(vm, region->y);
            return 1;
        case ATTRWIDTH:
            PushNumber(vm, region->width);
            return 1;
        case ATTRHEIGHT:
            PushNumber(vm, region->height);
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

// The frame numbers are asked of the draw through QueryAsyncDraw at each call; only the type is
// read straight from the record.
int AsyncDrawAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    asyncdrawinfo *object;
    if (int error = FindAsyncDraw(&id, &object)) return error;
    switch (attribute) {
        case ATTRTYPE:
            PushNumber(vm, object->kind);
            return 1;
        case ATTRNUMFRAMES:
            PushNumber(vm, QueryAsyncDraw(object, ADQ_FRAMES));
            return 1;
        case ATTRCURFRAME:
            PushNumber(vm, QueryAsyncDraw(object, ADQ_CURFRAME));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

int PointerAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    pointerinfo *pointer;
    if (int error = FindPointer(&id, &pointer)) return error;
    switch (attribute) {
        case ATTRWIDTH:
            PushNumber(vm, pointer->width);
            return 1;
        case ATTRHEIGHT:
            PushNumber(vm, pointer->height);
            return 1;
        case ATTRTYPE:
            PushNumber(vm, pointer->kind);
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

}  // namespace

// Old answers are removed first, so the call can be repeated. The first failure ends the chain,
// and answers added before it stay until RemoveGraphicsAttributeAnswers runs.
int AddGraphicsAttributeAnswers() {
    RemoveGraphicsAttributeAnswers();
    int error = AddAttributeAnswer(CLIPREGION, ClipRegionAttribute, 1);
    if (!error) error = AddAttributeAnswer(ASYNCDRAW, AsyncDrawAttribute, 1);
    return error ? error : AddAttributeAnswer(OBJECT_POINTER, PointerAttribute, 1);
}

void RemoveGraphicsAttributeAnswers() {
    for (int32_t type : {int32_t(CLIPREGION), int32_t(ASYNCDRAW), int32_t(OBJECT_POINTER)})
        RemoveAttributeAnswer(type);
}

int GetAttribute(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    int32_t type = CheckIntegerArg(vm, 1), attribute = CheckIntegerArg(vm, 3);
    int32_t countable = 0;
    if (attributefunc answer = FindAttributeAnswer(type, &countable)) {
        // The count belongs to the type, not to one object, so it is answered before argument 2 is
        // read. The answer functions above would look for the object first and then reject
        // ATTRCOUNT.
        if (countable && attribute == ATTRCOUNT) {
            PushNumber(vm, CountObjectsOfType(type));
            return 1;
        }
        return answer(vm, attribute);
    }
    // Types registered at run time get their count here too, without their callback having to know
    // ATTRCOUNT.
    if (type >= FIRST_PLUGIN_OBJECT_TYPE && attribute == ATTRCOUNT) {
        PushNumber(vm, CountObjectsOfType(type));
        return 1;
    }
    qvidinfo id = GetObjectIDArg(vm, 2);
    return GetObjectTypeAttr(vm, type, attribute, &id);
}

}  // namespace qv
