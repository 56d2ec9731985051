// The layer stack of a BGPic: positions count from 1 at the bottom; inserting, naming, finding, removing
// and freeing layers, and switching layers on for a display.
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct bgpicinfo;
struct bitmapinfo;
struct displayarrayinfo;
struct displayoptionsinfo;
struct rectctrlinfo;
struct clipregioninfo;

// The longest layer name, in bytes.
inline constexpr int32_t LAYERNAME_MAX = 255;

// Links the layer in: -1, 0 and values below -1 on top, 1 at the bottom, n as the n-th layer (on top when
// the stack has fewer than n - 1 layers).
void InsertLayer(bgpicinfo *bgpic, qvLayer *layer, int32_t position);
// The insert position of a new layer: the options' insertpos, when above 0, replaces the argument; one above
// the stack's top plus 1 is lowered to that and written back, so that several insertions with one options
// record stack up.
int32_t ResolveInsertPosition(const bgpicinfo *bgpic, displayoptionsinfo *O, int32_t position);
// 0; ERR_NAMETOOLONG for 256 bytes or more; ERR_NAMEUSED when a layer of the BGPic has the name, case
// ignored; ERR_MEM. The layer keeps a copy, in place of its old name.
int32_t AssignLayerName(bgpicinfo *bgpic, qvLayer *layer, const char *name);

// AddLayer (graphics/layerops.h) on the BGPic's stack.
int32_t AddStackLayer(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t x,
                      int32_t y, int32_t width, int32_t height, const transforminfo *T, displayoptionsinfo *O,
                      bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, layeriteminfo *item,
                      int32_t position, int32_t flags, qvLayer **out);
// Shows a new layer that AddLayer left to its caller to draw (a plain, visible layer put on top), by
// composing its area again; does nothing for a layer the stack showed itself.
void ShowAddedLayer(vmstateinfo *vm, qvLayer *layer);
// Removes and frees the layer. Each out pointer (may be NULL) gets its bounds; unless norefresh its area
// is added to the list (growing) or, without one, composed again at once. A video layer's video is
// stopped when stopvideo is set.
void DeleteLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int32_t norefresh, int32_t *x, int32_t *y,
                 int32_t *width, int32_t *height, rectctrlinfo *list, int32_t stopvideo);
// The checks before layers of the current output are touched: ERR_SELECTALPHACHANNEL, ERR_SELECTMASK,
// ERR_SELECTANIM or ERR_SELECTBRUSH while drawing goes into such a target, ERR_NOLAYERS with layers off or
// without a display. A BGPic selected for drawing into its layers passes.
int32_t CheckLayerOutput(const displayarrayinfo *display);
// Removes the n-th layer from the top that was made of the object (type, id) as DeleteLayer does. 0 also
// when none matches; ERR_SELECT* while a mask, alpha channel, anim or brush is the output, ERR_NOLAYERS
// with layers off, ERR_REMADLAYER when an async-draw object uses the layer.
int32_t UndoLayer(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t n,
                  int32_t norefresh, int32_t *x, int32_t *y, int32_t *width, int32_t *height);
// Frees the layer's distinct items, its name and its object data.
void FreeLayerItems(vmstateinfo *vm, qvLayer *layer);
// Frees one item with its graphics and type data.
void FreeLayerItem(vmstateinfo *vm, int32_t type, layeriteminfo *item);
// Frees every bitmap of the item and its own copy of a clip region.
void FreeItemGraphics(vmstateinfo *vm, layeriteminfo *item);
// FreeAllLayers (graphics/layerops.h).
void FreeStackLayers(vmstateinfo *vm, bgpicinfo *bgpic, int32_t freepending);
// Objects freed by the script while layers showed them: those of the kinds (PENDING_*) that no layer shows
// any more, and the freed clip regions.
enum : int32_t {
    PENDING_BRUSHES = 1,
    PENDING_ANIMS = 2,
    PENDING_TEXTOBJECTS = 4,
    PENDING_BGPICS = 8,
    PENDING_VIDEOS = 16,
    PENDING_ALL = 31,
};
void FreePendingObjects(vmstateinfo *vm, int32_t kinds);
// IsObjectUsedByLayer, RedirectLayersToObject and ForgetClipRegionInLayers (graphics/layerops.h): the
// stacks of every BGPic walked.
int32_t IsObjectShownByLayer(int32_t type, const qvidinfo *id, const qvLayer *ignore, bgpicinfo **bgpic,
                             qvLayer **layer);
int32_t RedirectStackLayers(int32_t type, const qvidinfo *id, void *newhandle);
void ReleaseClipRegionInLayers(const clipregioninfo *region);
// EnableDisplayLayers (graphics/layerops.h).
int32_t EnableLayers(displayarrayinfo *display);
// Moves the layer to x, y (100000 keeps a coordinate, 95001 .. 104999 move it by the value - 100000) and
// shows an anim layer's frame (1-based; -1 the last, 0 the next) through the style engine that the layers
// library installs. 0 or an error code (ERR_NOLAYERS while no engine is installed).
int32_t SetLayerXYFrame(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t frame,
                        int32_t norefresh);
using layerxyframefunc = int32_t (*)(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t frame,
                                     int32_t norefresh);
// NULL removes the engine.
void SetLayerXYFrameHandler(layerxyframefunc handler);

}  // namespace qv
