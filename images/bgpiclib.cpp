#include "images/bgpiclib.h"

#include "graphics/clipregion.h"
#include "graphics/displayrecords.h"
#include "images/bgpic.h"
#include "images/fills.h"
#include "images/layers_standin.h"
#include "images/outputselect.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRTRANSPARENTCOLOR = 5,
    ATTRLAYERS = 6,
    ATTRTYPE = 9,
    ATTRHASMASK = 16,
    ATTRHASALPHA = 17,
    ATTRCLIPREGION = 39,
    ATTRLOADER = 91,
    ATTRSPRITES = 95,
};

// CreateGradientBGPic(id, style, startcolor, endcolor, [width, height, angle, table]); also
// CreateRainbowBGPic.
int CreateGradientBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 4, 8, 0, 0);
    return CreateGradientObject(vm);
}

// CreateTexturedBGPic(id, brush, [width, height, x, y])
int CreateTexturedBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 2, 6, 0, 0);
    return CreateTexturedObject(vm);
}

// CreateBGPic(id, width, height, [color])
int CreateBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 3, 4, 0, 0);
    int isnil = 0;
    int32_t number = GetOptIntArg(vm, 1, &isnil);
    qvidinfo id = isnil ? qvidinfo{0, vm} : qvidinfo{number, nullptr};
    int32_t width = CheckIntegerArg(vm, 2), height = CheckIntegerArg(vm, 3);
    uint32_t colour = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 4, 0));
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    if (!isnil) {
        if (int32_t error = DeleteBGPic(vm, &id, 0)) return error;
    }
    if (int32_t error = CreateColorBGPic(&id, width, height, colour)) return error;
    if (!isnil) return 0;
    PushLightUserData(vm, id.handle);
    return 1;
}

// FreeBGPic(id)
int FreeBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 1, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    return DeleteBGPic(vm, &id, 1);
}

// EndSelect()
int EndSelect(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (!HasOutputSelection(display)) return ERR_WRONGUSAGE;
    return EndOutputSelection(vm, display, 0);
}

int PushClipRegionId(vmstateinfo *vm, const clipregioninfo *region) {
    if (!region) {
        PushNumber(vm, -1);
        return 1;
    }
    return PushObjectID(vm, &region->header.id);
}

constexpr commandinfo BGPicCommands[] = {
    {"CreateGradientBGPic", CreateGradientBGPic},
    {"CreateRainbowBGPic", CreateGradientBGPic},
    {"CreateTexturedBGPic", CreateTexturedBGPic},
    {"CreateBGPic", CreateBGPic},
    {"FreeBGPic", FreeBGPic},
    {"EndSelect", EndSelect},
    {nullptr, nullptr},
};

}  // namespace

int BGPicAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    bgpicinfo *b = nullptr;
    if (int32_t error = FindBGPic(vm, &id, &b, FINDBGPIC_FREED)) return error;
    double value;
    switch (attribute) {
        case ATTRWIDTH:
            value = b->basewidth;
            break;
        case ATTRHEIGHT:
            value = b->baseheight;
            break;
        case ATTRTRANSPARENTCOLOR:
            value = b->transparent;
            break;
        case ATTRLAYERS:
            value = CountLayers(b);
            break;
        case ATTRTYPE:
            value = b->kind;
            break;
        case ATTRHASMASK:
            value = b->mask ? 1 : 0;
            break;
        case ATTRHASALPHA:
            value = b->alpha ? 1 : 0;
            break;
        case ATTRCLIPREGION: {
            const bgpicinfo *output = CurrentOutput();
            return PushClipRegionId(vm, output ? output->clipregion : nullptr);
        }
        case ATTRLOADER:
            PushString(vm, GetLoaderName(b->loader));
            return 1;
        case ATTRSPRITES: {
            int32_t count = 0;
            for (const spriteentryinfo *s = b->sprites; s; s = s->next)
                count++;
            value = count;
            break;
        }
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

int InitBGPicLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, BGPicCommands, 0);
    if (RegisterCommandTable(BGPicCommands, "bgpic")) return ERR_MEM;
    RemoveAttributeAnswer(BGPIC);
    if (int error = AddAttributeAnswer(BGPIC, BGPicAttribute, 1)) return error;
    InstallBGPicStore();
    return RegisterObjectList(reinterpret_cast<void **>(&BGPicList));
}

void FreeBGPicLibrary(vmstateinfo *vm) {
    FreeAllBGPics(vm);
    RemoveAttributeAnswer(BGPIC);
    SetPictureStoreOps(nullptr);
}

}  // namespace qv
