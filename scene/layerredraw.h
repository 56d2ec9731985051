// Composing a rectangle of a BGPic from its background, its layers and its sprites, and showing it.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;
struct bitmapinfo;
struct clipregioninfo;

// The layer-stack redraw behind RedrawDisplayRect (graphics/layerops.h). A width or height below 1, a
// negative corner or a missing target is reported on the console and draws nothing.
void ComposeDisplayRect(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, bitmapinfo *target,
                        int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags);
// RefreshDisplayRect: the rectangle cut to the shown BGPic, composed into the composition buffer and shown.
void RefreshComposedRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t flags);
// A rectangle of the current output changed: kept in the display's dirty list (growing it) while a BGPic
// is the selected output, composed and shown at once while the display is; nothing for other outputs.
void MarkComposedRectDirty(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                           int32_t height);
// RefreshDirtyRects (graphics/layerops.h).
struct rectctrlinfo;
void RefreshListedRects(vmstateinfo *vm, displayarrayinfo *display, const rectctrlinfo *list);
// Draws the source rectangle into the target at 255 - transparency through mask or alpha and the region;
// transparency 0 is a plain safe blit. A clip region with a mask mixes into a copy of the target area
// first, which goes back through the region (drawn unmixed when the copy cannot be had).
void DrawLayerBitmap(vmstateinfo *vm, bitmapinfo *source, int32_t sx, int32_t sy, bitmapinfo *target,
                     int32_t tx, int32_t ty, int32_t width, int32_t height, int32_t sourcewidth,
                     int32_t sourceheight, int32_t targetwidth, int32_t targetheight, bitmapinfo *mask,
                     bitmapinfo *alpha, int32_t transparency, const clipregioninfo *region);

struct qvLayer;
struct layeriteminfo;
struct rectinfo;
// The rectangle of the item's border (building its cache when missing); the drawn rectangle when the
// border cannot be had.
void GetLayerBorderRect(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, rectinfo *out);
// The shadow's rectangle: the border's or the drawn one grown by the radius, moved by the size scaled for
// the display in the shadow's direction.
void GetLayerShadowBounds(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, rectinfo *out);
// The drawn rectangle of the item (NULL: the current one) joined with its border and shadow.
void GetLayerBounds(vmstateinfo *vm, qvLayer *layer, layeriteminfo *item, rectinfo *out);
// The rectangle of the BGPic composed again: listed while the BGPic is the selected output, shown at once
// while the display shows it as its own output.
void RecomposeRect(vmstateinfo *vm, bgpicinfo *bgpic, const rectinfo &r);
// The layer's bounds composed again. direct (its picture changed in place): nothing for a hidden layer;
// an opaque, unobscured layer drawn through a plain region is blitted and shown as it is, else its drawn
// rectangle cut to its region and the BGPic is composed again.
void RefreshLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, int32_t direct);
// 1 when no shown layer above it overlaps its drawn rectangle (touching edges do not count).
int32_t IsLayerUnobscured(const bgpicinfo *bgpic, const qvLayer *layer);
// Moves the layer to x, y (flags 1, 2: relative; 95001 .. 104999: kept with an offset; 100000 for both:
// kept) and refreshes the old and new area unless norefresh: joined into the accumulator, added to the
// list, or composed again.
void RepositionLayer(vmstateinfo *vm, bgpicinfo *bgpic, qvLayer *layer, rectinfo *accumulator, int32_t x,
                     int32_t y, int32_t norefresh, int32_t flags, rectctrlinfo *list);
// The item's anchor point moved to x, y: its anchored and drawn corners follow, the anchored one placed by
// the layer's anchor over basewidth x baseheight.
void MoveLayerItem(layeriteminfo *item, const qvLayer *layer, int32_t x, int32_t y, int32_t basewidth,
                   int32_t baseheight);
// AddLayerDirtyRect (graphics/layerops.h).
void AddLayerBoundsToList(vmstateinfo *vm, rectctrlinfo *list, qvLayer *layer, layeriteminfo *item);

}  // namespace qv
