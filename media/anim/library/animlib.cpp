/*
 * Ties the anim code to the script kernel. InitAnimLibrary registers commands, constants,
 * services, layer ops, the sprite file loader, two attribute handlers and the object lists;
 * FreeAnimLibrary frees the anims and withdraws the layer ops, the loader and the handlers. A
 * handler reads its arguments from the vm, then either pushes one value and returns 1 or returns
 * an error code.
 */
#include "media/anim/library/animlib.h"

#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/objecttypes.h"
#include "kernel/registry.h"
#include "kernel/vm/api.h"
#include "media/anim/animload.h"
#include "media/anim/animobjects.h"
#include "media/anim/animstreams.h"
#include "media/anim/library/animcommands.h"
#include "scene/layeritems.h"
#include "scene/sprite/spritelib.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRTRANSPARENTCOLOR = 5,
    ATTRNUMFRAMES = 11,
    ATTRHASMASK = 16,
    ATTRHASALPHA = 17,
    ATTRFRAMEDELAY = 37,
    ATTRLOADER = 91,
};

// GetAttribute for anim streams: only their count, answered before this; any attribute of one that
// exists is unknown.
int AnimStreamAttribute(vmstateinfo *vm, int32_t) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    animstreaminfo *stream = nullptr;
    // A failed lookup returns its own error, so a missing stream is told apart from an unknown
    // attribute.
    if (int32_t error = FindAnimStream(&id, &stream)) return error;
    return ERR_UNKNOWNATTR;
}

// GetAttribute for anims, those kept only for layers included. A disk anim's first frame is not decoded
// for the mask and alpha answers: its masks come from the transparent colour, its alpha planes from
// loadalpha.
int AnimAttribute(vmstateinfo *vm, int32_t attribute) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    animinfo *a = nullptr;
    if (int32_t error = FindAnim(vm, &id, &a, FINDANIM_FREED)) return error;
    // Stays null for a disk anim, which sends the mask and alpha cases to the load settings
    // instead of frames[0].
    const animframeinfo *first = a->fromdisk ? nullptr : &a->frames[0];
    double value = 0;
    switch (attribute) {
        case ATTRWIDTH:
            value = a->width;
            break;
        case ATTRHEIGHT:
            value = a->height;
            break;
        case ATTRTRANSPARENTCOLOR:
            value = a->transparency;
            break;
        case ATTRNUMFRAMES:
            value = a->framecount;
            break;
        case ATTRHASMASK:
            // In transparency -1 stands for no transparent colour, so a disk anim whose colour is
            // 0 still answers 1.
            value = first ? first->mask != nullptr : a->transparency != -1;
            break;
        case ATTRHASALPHA:
            value = first ? first->alpha != nullptr : a->loadalpha != 0;
            break;
        case ATTRFRAMEDELAY: {
            // Scripts count frames from 1 and get the first when they name none. With 10 frames,
            // 10 reads index 9, while 0 and 11 give ERR_ANIMFRAME.
            const int32_t frame = GetOptionalIntegerArg(vm, 4, 1);
            if (frame < 1 || frame > a->framecount) return ERR_ANIMFRAME;
            value = GetAnimFrameDelay(a, frame - 1);
            break;
        }
        case ATTRLOADER:
            // A string cannot travel in value, so this case pushes its own result and skips the
            // shared PushNumber.
            PushString(vm, GetLoaderName(a->loader));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

// Anims that layers alone keep go with the last layer that shows them.
const layerobjectopsinfo AnimLayerOps{nullptr, FreePendingAnims};

constexpr constantinfo AnimConstants[] = {
    {"DEINTERLACE_DEFAULT", nullptr, 0},
    {"DEINTERLACE_DOUBLE", nullptr, 1},
    {nullptr, nullptr, 0},
};

}  // namespace

// Returns 0 or the first error, which ends the setup there; the steps before it stay done.
int InitAnimLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, AnimCommands, 0);
    if (RegisterCommandTable(AnimCommands, "anim")) return ERR_MEM;
    RegisterBuiltinConstants(vm, PackedConstants<AnimConstants>);
    RegisterAnimServices();
    RegisterLayerObjectOps(LAYER_ANIM, &AnimLayerOps);
    SetSpriteFileLoader(LoadSpriteFile);
    // Earlier answers for both types are dropped before the new ones are added, so a repeated init
    // does not pile up handlers.
    RemoveAttributeAnswer(ANIM);
    RemoveAttributeAnswer(ANIMSTREAM);
    if (int error = AddAttributeAnswer(ANIM, AnimAttribute, 1)) return error;
    if (int error = AddAttributeAnswer(ANIMSTREAM, AnimStreamAttribute, 1)) return error;
    if (int error = RegisterObjectList(ObjectListKey(&AnimList))) return error;
    if (int error = IndexObjectList(ObjectListKey(&AnimList))) return error;
    return RegisterObjectList(reinterpret_cast<void **>(&AnimStreamList));
}

void FreeAnimLibrary(vmstateinfo *vm) {
    // The anims go while the layer ops and attribute handlers are still registered.
    FreeAllAnims(vm);
    RegisterLayerObjectOps(LAYER_ANIM, nullptr);
    SetSpriteFileLoader(nullptr);
    RemoveAttributeAnswer(ANIM);
    RemoveAttributeAnswer(ANIMSTREAM);
}

}  // namespace qv
