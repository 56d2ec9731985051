#include "scene/sceneops.h"

#include "display/records.h"
#include "graphics/displayrecords.h"
#include "graphics/layerops.h"
#include "kernel/args.h"
#include "scene/layeritems.h"
#include "scene/layerredraw.h"
#include "scene/layerstack.h"
#include "scene/layertransform.h"

namespace qv {

namespace {

void FreeLayersOf(vmstateinfo *vm, bgpicinfo *bgpic, int32_t freepending) {
    FreeStackLayers(vm, bgpic, freepending);
}

constexpr layeropsinfo SceneOps = {
    ComposeDisplayRect,     RefreshComposedRect,  AddStackLayer,  FreeLayersOf,
    RebuildStackForDisplay, ResetStackGraphics,   GetItemBitMaps, ReplaceItemGraphics,
    MarkComposedRectDirty,  AddLayerBoundsToList, EnableLayers,
};

// "insertpos" given as a layer's name: its position in the BGPic that new layers go to, the selected one
// while a BGPic is the output, else the one the display shows.
int LayerPositionOfName(vmstateinfo *, const char *name) {
    displayarrayinfo *display = CurrentDisplay();
    if (!display) return 0;
    bgpicinfo *bgpic = display->outputkind == OUTPUT_BGPIC ? CurrentOutput() : display->shownbgpic;
    return FindLayerByName(bgpic, name);
}

}  // namespace

void InstallSceneOps() {
    SetLayerOps(&SceneOps);
    SetLayerPositionLookup(LayerPositionOfName);
}

}  // namespace qv
