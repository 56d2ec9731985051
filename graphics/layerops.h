// The layer services that the graphics core, the BGPic store and the display code call. The layer stack
// lives above these folders (scene/), which fills this table when the player starts; until then each call
// does nothing.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;
struct bitmapinfo;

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

struct layeropsinfo {
    void (*redrawdisplayrect)(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic,
                              bitmapinfo *target, int32_t x, int32_t y, int32_t width, int32_t height,
                              int32_t flags);
    void (*refreshdisplayrect)(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y,
                               int32_t width, int32_t height, int32_t flags);
};
// The table must outlive its installation; NULL uninstalls.
void SetLayerOps(const layeropsinfo *ops);

// Composes the rectangle of the BGPic (background, layers bottom to top, sprites) into the target.
void RedrawDisplayRect(vmstateinfo *vm, displayarrayinfo *display, bgpicinfo *bgpic, bitmapinfo *target,
                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t flags);
// Composes the rectangle of the display's shown BGPic and shows it now.
void RefreshDisplayRect(vmstateinfo *vm, displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t flags = 0);

}  // namespace qv
