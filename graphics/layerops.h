// The layer services that the graphics core, the BGPic store and the display code call. The layer stack
// lives above these folders (scene/), which fills this table when the player starts; until then each call
// does nothing (and AddLayer frees what it was given and answers ERR_NOLAYERS).
#pragma once
#include <cstdint>

#include "graphics/layerrecords.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;
struct bitmapinfo;
struct imagesourceinfo;
struct rectctrlinfo;
struct clipregioninfo;

// Flags of RedrawDisplayRect.
enum : int32_t {
    REDRAW_NOSPRITES = 0x1,
    REDRAW_SPRITESONLY = 0x2,
    REDRAW_BACKGROUNDBUFFER = 0x4,  // background from the display's background buffer, shown BGPic or not
    REDRAW_BGPICPICTURE = 0x8,      // background from the BGPic's current picture, even when it is shown
    REDRAW_UNSCALED = 0x10,         // the unscaled picture and size and the layers' unscaled items
    REDRAW_CHANGEDSPRITES = 0x20,   // sprites only, and of them only those whose redraw state is not 0
    REDRAW_BACKGROUNDONLY = 0x40,
};

// Flags of AddLayer.
enum : int32_t {
    ADDLAYER_HIDDEN = 0x1,
    ADDLAYER_CALLERDRAWS = 0x2,  // scale for the display (the display routine always passes it)
    ADDLAYER_REPLACING = 0x4,    // set inside: a layer is being replaced
    ADDLAYER_REPLACE = 0x8,      // replace the layer that stands at the insert position
    ADDLAYER_KEEPPOSITIONS = 0x100,
    ADDLAYER_KEEPFILTERS = 0x200,
};

// Flags of layer rendering. DISPLAYPASS: the item is drawn for the display's scale factors (a line keeps
// its drawn position); NOREFRESH, which the display routine passes on to ReplaceLayerGraphics: the new
// graphics are not shown yet (the caller refreshes).
enum : int32_t { LAYERRENDER_DISPLAYPASS = 0x40, LAYERRENDER_NOREFRESH = 0x1000 };

struct layeropsinfo {
    void (*redrawdisplayrect)(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic,
                              bitmapinfo *target, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t flags);
    void (*refreshdisplayrect)(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y,
                               int32_t width, int32_t height, int32_t flags);
    int32_t (*addlayer)(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t x,
                        int32_t y, int32_t width, int32_t height, const transforminfo *T,
                        displayoptionsinfo *O, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                        layeriteminfo *item, int32_t position, int32_t flags, qvLayer **out);
    void (*freealllayers)(vmstateinfo *vm, bgpicinfo *bgpic, int32_t freepending);
    int32_t (*rebuildbgpiclayers)(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic);
    int32_t (*resetbgpicgraphics)(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic,
                                  int32_t realloc);
    int32_t (*getlayeritembitmaps)(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t filtered,
                                   int32_t effect, int32_t frame, bitmapinfo **bitmap, bitmapinfo **mask,
                                   bitmapinfo **alpha, int32_t *width, int32_t *height,
                                   imagesourceinfo **source);
    void (*replacelayergraphics)(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t width,
                                 int32_t height, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                                 int32_t flags);
    void (*markdisplayrectdirty)(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
    void (*addlayerdirtyrect)(vmstateinfo *vm, rectctrlinfo *list, qvLayer *layer, layeriteminfo *item);
    int32_t (*enabledisplaylayers)(displayarrayinfo *display);
    void (*refreshdirtyrects)(vmstateinfo *vm, displayarrayinfo *display, const rectctrlinfo *list);
    int32_t (*isobjectusedbylayer)(int32_t type, const qvidinfo *id, const qvLayer *ignore, bgpicinfo **bgpic,
                                   qvLayer **layer);
    int32_t (*redirectlayerstoobject)(int32_t type, const qvidinfo *id, void *newhandle);
    void (*releaseclipregion)(const clipregioninfo *region);
    int32_t (*updatevideolayerframe)(vmstateinfo *vm, displayarrayinfo *display, qvLayer **layer,
                                     bitmapinfo *frame);
};
// The table must outlive its installation; NULL uninstalls.
void SetLayerOps(const layeropsinfo *ops);

// Composes the rectangle of the BGPic (background, layers bottom to top, sprites) into the target.
void RedrawDisplayRect(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, bitmapinfo *target,
                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags);
// Composes the rectangle of the display's shown BGPic and shows it now.
void RefreshDisplayRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t flags = 0);
// Makes a layer of the object (type and id, or none) drawn at x, y in width x height and inserts it into
// the BGPic's stack at position (-1 on top, 1 at the bottom, n as the n-th). The bitmaps (the layer's own
// graphics, NULL: it shows the object) and the item (NULL: a new one) pass to the layer and are freed on
// failure. *out (may be NULL) gets the layer. 0 or an error code.
int32_t AddLayer(vmstateinfo *vm, bgpicinfo *bgpic, int32_t type, const qvidinfo *id, int32_t x, int32_t y,
                 int32_t width, int32_t height, const transforminfo *T, displayoptionsinfo *O,
                 bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha, layeriteminfo *item,
                 int32_t position, int32_t flags, qvLayer **out = nullptr);
// Frees every layer of the BGPic; with freepending then the objects whose freeing waited for layers.
void FreeAllLayers(vmstateinfo *vm, bgpicinfo *bgpic, int32_t freepending);
// The layers of the display's shown BGPic made again for its scale factors. 0 or an error code.
int32_t RebuildBGPicLayers(vmstateinfo *vm, displayarrayinfo *display);
// After a display size change: the BGPic's current picture and its layers' current items go back to
// the unscaled ones; with realloc the display's buffers are made again at that size. 0 or the buffers'
// error (the layers are reset either way).
int32_t ResetBGPicGraphics(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, int32_t realloc);
// The graphics to draw for the item (NULL: the layer's current item), from its own, the filter cache
// (filtered), the effect buffer (effect) or the object shown (frame -1: the base item's frame). Any out
// pointer may be NULL. 0 or an error code (ERR_WRONGUSAGE also when no layer stack is installed).
int32_t GetLayerItemBitMaps(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, int32_t filtered,
                            int32_t effect, int32_t frame, bitmapinfo **bitmap, bitmapinfo **mask,
                            bitmapinfo **alpha, int32_t *width, int32_t *height, imagesourceinfo **source);
// Newly rendered graphics of the layer's current item, drawn at x, y (the anchor point) in width x height;
// the bitmaps (NULL: keep the old ones) pass to the item. Flags 0x40: a line keeps its drawn position.
void ReplaceLayerGraphics(vmstateinfo *vm, qvLayer *layer, int32_t x, int32_t y, int32_t width,
                          int32_t height, bitmapinfo *bitmap, bitmapinfo *mask, bitmapinfo *alpha,
                          int32_t flags);
// A rectangle of the current output changed: listed while a BGPic is selected, shown at once while the
// display is its own output.
void MarkDisplayRectDirty(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                          int32_t height);
// The layer's bounds (shadow and border included) of the item (NULL: the current one) added to the list.
void AddLayerDirtyRect(vmstateinfo *vm, rectctrlinfo *list, qvLayer *layer, layeriteminfo *item);
// Turns layers on for the display. 0 or an error code.
int32_t EnableDisplayLayers(displayarrayinfo *display);
// Composes and shows every entry of the list that merging did not fold into another.
void RefreshDirtyRects(vmstateinfo *vm, displayarrayinfo *display, const rectctrlinfo *list);
// 1 when a layer of any BGPic other than ignore shows (type, id) (LAYER_BRUSH also matches brush parts;
// CLIPREGION: an item draws through id->handle), with its BGPic and the layer (outs may be NULL).
int32_t IsObjectUsedByLayer(int32_t type, const qvidinfo *id, const qvLayer *ignore, bgpicinfo **bgpic,
                            qvLayer **layer);
// Points every layer that shows (type, id) at {0, newhandle}; for CLIPREGION only tells whether an item
// draws through the region passed as newhandle. 1 when some layer matched.
int32_t RedirectLayersToObject(int32_t type, const qvidinfo *id, void *newhandle);
// The items of every layer that draw through the region lose it (the region is being freed).
void ForgetClipRegionInLayers(const clipregioninfo *region);
// A new frame (which passes to the layer, or is freed) of the video that *layer shows on the display:
// the layer is replaced by one that shows the frame and keeps its name, visibility, transparency,
// shadow, border and filters; *layer becomes it. 0 or an error code (ERR_WRONGUSAGE without a stack).
int32_t UpdateVideoLayerFrame(vmstateinfo *vm, displayarrayinfo *display, qvLayer **layer, bitmapinfo *frame);
// T's matrix: the explicit one when the script gave one, else made from the requested size, the scale
// factors and the angle for a source of that size.
void ComputeLayerMatrix(transforminfo *T, int32_t width, int32_t height);

}  // namespace qv
