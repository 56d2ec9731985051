#include "scene/sceneops.h"

#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "kernel/args.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "kernel/vm/object.h"
#include "kernel/vm/vm.h"
#include "records/display.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"
#include "scene/layervideo.h"

namespace qv {

namespace {

constexpr layeropsinfo SceneOps = {
    ComposeDisplayRect,   RefreshComposedRect,    AddStackLayer,
    FreeStackLayers,      RebuildStackForDisplay, ResetStackGraphics,
    GetItemBitMaps,       ReplaceItemGraphics,    MarkComposedRectDirty,
    AddLayerBoundsToList, EnableLayers,           RefreshListedRects,
    IsObjectShownByLayer, RedirectStackLayers,    ReleaseClipRegionInLayers,
    ShowVideoLayerFrame,
};

// "insertpos" given as a layer's name: its position in the BGPic that new layers go to, the selected one
// while a BGPic is the output, else the one the display shows.
int LayerPositionOfName(vmstateinfo *, const char *name) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return 0;
    bgpicinfo *bgpic = display->outputkind == OUTPUT_BGPIC ? CurrentOutput() : display->shownbgpic;
    return FindLayerByName(bgpic, name);
}

// The object data of the layer that argument n names in the current output, by position or by name.
int LayerDataOfArg(vmstateinfo *vm, int n, objectdatainfo ***list) {
    const displayarrayinfo *display = CurrentDisplay();
    if (!display || !display->layers) return ERR_NOLAYERS;
    bgpicinfo *bgpic = CurrentOutput();
    int32_t position = 0;
    switch (GetValueType(vm, n)) {
        case VT_NUMBER:
            position = NumberIntegerView(GetNumberValue(vm, n));
            break;
        case VT_STRING: {
            const char *name = GetStringValue(vm, n);
            position = FindLayerByName(bgpic, name);
            if (!position) {
                SetErrorString(name);
                return ERR_FINDLAYER;
            }
            break;
        }
        default:
            return ERR_STRORNUM;
    }
    qvLayer *layer = GetLayerByIndex(bgpic, position);
    if (!layer) return ERR_LAYERRANGE;
    *list = &layer->data;
    return 0;
}

void FreeEveryPendingObject(vmstateinfo *vm) {
    FreePendingObjects(vm, PENDING_ALL);
}

}  // namespace

void InstallSceneOps() {
    SetLayerOps(&SceneOps);
    SetLayerPositionLookup(LayerPositionOfName);
    SetLayerDataLookup(LayerDataOfArg);
    SetPendingObjectsFreer(FreeEveryPendingObject);
}

}  // namespace qv
