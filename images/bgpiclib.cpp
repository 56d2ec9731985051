/*
 * Connects BGPics to scripts: it registers the commands and the attribute answer, and contains the
 * commands for creating, showing, selecting and freeing. A command checks its argument count,
 * reads the VM stack and leaves the real work to the store, display and output functions; it
 * returns an error code or the number of values pushed. SelectBGPic and EndSelect work on the
 * current display's output state, so their effect lasts beyond the call. InitBGPicLibrary has to
 * run before scripts use the commands, and FreeBGPicLibrary ends the library by freeing the BGPics
 * and withdrawing the answers.
 */
#include "images/bgpiclib.h"

#include "display/displaylist.h"
#include "graphics/clipregion.h"
#include "graphics/dirtyrects.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "graphics/sprites.h"
#include "images/bgpic.h"
#include "images/bgpiccommands.h"
#include "images/displayobject.h"
#include "images/fills.h"
#include "images/outputselect.h"
#include "images/showbgpic.h"
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/command.h"
#include "kernel/errorcodes.h"
#include "kernel/objects.h"
#include "kernel/vm/api.h"
#include "kernel/vm/vm.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

// The attribute numbers BGPicAttribute answers. Callers pass them in as plain numbers, so an
// existing value must not change; the gaps are numbers that end in ERR_UNKNOWNATTR.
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
    // For Nil the handle is set to vm merely to be non-null, which marks the id as one by handle.
    // The handle pushed at the end is the one in id after CreateColorBGPic. AddBrush treats such a
    // handle the same way, overwriting it with the record's address.
    qvidinfo id = isnil ? qvidinfo{0, vm} : qvidinfo{number, nullptr};
    int32_t width = CheckIntegerArg(vm, 2), height = CheckIntegerArg(vm, 3);
    uint32_t colour = static_cast<uint32_t>(GetOptionalIntegerArg(vm, 4, 0));
    // Tested before the delete, so a wrong size leaves a BGPic already stored under the number as
    // it was.
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    if (!isnil) {
        if (int32_t error = DeleteBGPic(vm, &id, 0)) return error;
    }
    if (int32_t error = CreateColorBGPic(&id, width, height, colour)) return error;
    // A script that chose the number knows it already and gets no result; only a generated id is
    // handed back.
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

// DisplayBGPic(id, [table])
int DisplayBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 2, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = 0, y = 0;
    ReadBGPicPosition(vm, 2, CurrentDisplay(), &x, &y);
    return ShowBGPic(vm, &id, x, y);
}

// DisplayBGPicPart(id, x, y, width, height, [dx, dy, layers or table])
int DisplayBGPicPart(vmstateinfo *vm) {
    CheckArgs(vm, 5, 8, 0, 0);
    qvidinfo id = GetObjectIDArg(vm, 1);
    int32_t x = CheckIntegerArg(vm, 2), y = CheckIntegerArg(vm, 3);
    int32_t width = CheckIntegerArg(vm, 4), height = CheckIntegerArg(vm, 5);
    // The destination defaults to the part's own position: x 20 and y 30 without further arguments
    // give dx 20 and dy 30, so the part appears where it lies in the picture.
    int32_t dx = GetOptionalIntegerArg(vm, 6, x), dy = GetOptionalIntegerArg(vm, 7, y);
    int32_t layers = 0;
    // The eighth argument has two forms, a plain layers number or a table with that number in a
    // field. A table without the field leaves 0.
    if (GetValueType(vm, 8) == VT_TABLE) {
        int found = 0;
        GetTableFieldInt(vm, 8, "layers", &layers, &found);
    } else {
        layers = GetOptionalIntegerArg(vm, 8, 0);
    }
    return DisplayObject(vm, SHOW_BGPICPART, &id, nullptr, 0, x, y, dx, dy, width, height, layers, 8, 0);
}

// SelectBGPic(id, [mode, combination mode]): modes other than SELMODE_LAYERS draw into the BGPic's
// picture; SELMODE_LAYERS makes what is drawn new layers of it (Nil: of the one the display shows).
int SelectBGPic(vmstateinfo *vm) {
    CheckArgs(vm, 1, 3, 0, 0);
    const bool isnil = GetValueType(vm, 1) == VT_NIL;
    qvidinfo id = isnil ? qvidinfo{0, nullptr} : GetObjectIDArg(vm, 1);
    const int32_t mode = GetOptionalIntegerArg(vm, 2, SELMODE_LAYERS);
    const int32_t combine = GetOptionalIntegerArg(vm, 3, 0);
    // Drawing into the picture is a selection like that of a brush and is handled entirely by
    // SelectOutputTarget. The rest of this function deals only with layers.
    if (mode != SELMODE_LAYERS)
        return SelectOutputTarget(vm, SELECT_BGPIC, &id, OUTPUT_BRUSH, 0, mode, combine);
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return ERR_WRONGUSAGE;
    // The default for Nil. It is null when the display shows no BGPic, which the test after the
    // lookup catches.
    bgpicinfo *b = display->shownbgpic;
    if (!isnil) {
        if (int32_t error = FindBGPic(vm, &id, &b, 0)) return error;
    }
    if (!b) return ERR_WRONGUSAGE;
    // Selecting the same BGPic again changes nothing; going on would empty the dirty list and save
    // the output state a second time.
    if (display->outputkind == OUTPUT_BGPIC && CurrentOutput() == b) return 0;
    // An open selection is ended before the state is saved below, so that the save does not record
    // the selection's output. With a double buffer of either kind it is left alone.
    if (!display->swdoublebuffer && !display->hwdoublebuffer && HasOutputSelection(display)) {
        if (int32_t error = EndOutputSelection(vm, display, 0)) return error;
    }
    // An error from here on leaves the earlier selection ended, since that has already happened.
    if (!display->layers) return ERR_NOLAYERS;
    // A BGPic on show can be selected only on the display that shows it; one that is not on show
    // anywhere is accepted.
    if (IsBGPicShown(b) && display->shownbgpic != b) return ERR_SELECTBGPIC;
    // The list is allocated on first use and kept, so later selections only reset its count.
    if (!display->dirty.rects) {
        if (AllocDirtyList(&display->dirty, DIRTY_CAPACITY)) return ERR_MEM;
    }
    display->dirty.count = 0;
    display->selectedbitmap = display->selectedmask = display->selectedalpha = nullptr;
    // Has to come before the next two lines, while the display still holds the output they
    // replace.
    SaveDisplayOutputState(display, OUTPUT_BGPIC, b->basewidth);
    SetCurrentOutput(b);
    display->outputkind = OUTPUT_BGPIC;
    return 0;
}

// EndSelect()
int EndSelect(vmstateinfo *vm) {
    CheckArgs(vm, 0, 0, 0, 0);
    displayarrayinfo *display = CurrentDisplay();
    if (!HasOutputSelection(display)) return ERR_WRONGUSAGE;
    return EndOutputSelection(vm, display, 0);
}

// Pushes exactly one value in either case, with -1 standing for no region, so a script can test
// the result without an error.
int PushClipRegionId(vmstateinfo *vm, const clipregioninfo *region) {
    if (!region) {
        PushNumber(vm, -1);
        return 1;
    }
    return PushObjectID(vm, &region->header.id);
}

// The names scripts use, ended by the null pair. CreateRainbowBGPic shares its function with
// CreateGradientBGPic, so a change to one affects both.
constexpr commandinfo BGPicCommands[] = {
    {"DisplayBGPic", DisplayBGPic},
    {"DisplayBGPicPart", DisplayBGPicPart},
    {"ScaleBGPic", ScaleBGPic},
    {"CreateGradientBGPic", CreateGradientBGPic},
    {"CreateRainbowBGPic", CreateGradientBGPic},
    {"CreateTexturedBGPic", CreateTexturedBGPic},
    {"BrushToBGPic", BrushToBGPic},
    {"BGPicToBrush", BGPicToBrush},
    {"CreateBGPic", CreateBGPic},
    {"FreeBGPic", FreeBGPic},
    {"LoadBGPic", LoadBGPic},
    {"SelectBGPic", SelectBGPic},
    {"EndSelect", EndSelect},
    {"CopyBGPic", CopyBGPic},
    {nullptr, nullptr},
};

}  // namespace

// Answers one attribute of the BGPic whose id is argument 2. Numeric answers leave the switch with
// value set and are pushed at the end; the loader name and the clip region push their own result
// and return directly.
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
            // The region comes from the current output, not from the BGPic asked about; the id
            // only has to be one that is found.
            const bgpicinfo *output = CurrentOutput();
            return PushClipRegionId(vm, output ? output->clipregion : nullptr);
        }
        case ATTRLOADER:
            PushString(vm, GetLoaderName(b->loader));
            return 1;
        case ATTRSPRITES:
            value = CountSpritesOnScreen(b);
            break;
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

int InitBGPicLibrary(vmstateinfo *vm) {
    RegisterCommands(vm, nullptr, BGPicCommands, 0);
    if (RegisterCommandTable(BGPicCommands, "bgpic")) return ERR_MEM;
    // Removing first keeps a repeated start from adding a second answer for the same type.
    RemoveAttributeAnswer(BGPIC);
    if (int error = AddAttributeAnswer(BGPIC, BGPicAttribute, 1)) return error;
    InstallBGPicStore();
    if (int error = RegisterObjectList(ObjectListKey(&BGPicList))) return error;
    return IndexObjectList(ObjectListKey(&BGPicList));
}

// The BGPics go first, while the attribute answer and the store's functions are still in place.
void FreeBGPicLibrary(vmstateinfo *vm) {
    FreeAllBGPics(vm);
    RemoveAttributeAnswer(BGPIC);
    SetPictureStoreOps(nullptr);
}

}  // namespace qv
