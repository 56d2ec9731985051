// The headless back end's views: the drawing pass renders each open window into a view image in device
// pixels, as a screen would show it, and a test API makes the window happenings that a user's window
// system would (close, move, resize, minimise, restore, focus). Script thread only.
#pragma once
#include <cstdint>
#include <vector>

namespace qv {

struct displayarrayinfo;

// The backing factor of the headless screen (device pixels per point); 1 by default, values not above 0
// restore 1. Windows opened afterwards take it.
void SetHeadlessBackingFactor(double factor);
double HeadlessBackingFactor();

struct headlessviewinfo {
    int32_t pointwidth, pointheight;  // the view's size in points
    int32_t pixelwidth, pixelheight;  // the image's size: points x backing factor
    std::vector<uint32_t> pixels;     // 0xAARRGGBB, rows top to bottom; alpha 255 where opaque
    int32_t dirtyx, dirtyy, dirtywidth, dirtyheight;  // points; width 0: nothing to draw
};

// The display's view, or NULL while its window is closed.
const headlessviewinfo *HeadlessView(const displayarrayinfo *display);
// Gives the open window of the display a view of its inner size in points (all of it to be drawn), or
// frees it. The display must have its platform record.
void OpenHeadlessView(displayarrayinfo *display);
void CloseHeadlessView(displayarrayinfo *display);
// The back end's InvalidateView: the rectangle (points) joins the view's dirty rectangle.
void InvalidateHeadlessView(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height);
// The drawing pass of every view with a dirty rectangle (the pump runs it).
void DrawHeadlessViews();

// Window happenings, as the user's window system reports them. Positions and sizes are in points: the
// frame's top-left corner for a move, the view's size for a resize.
enum : int32_t {
    HAPPENING_CLOSE = 0,
    HAPPENING_MOVE = 1,
    HAPPENING_RESIZE = 2,
    HAPPENING_MINIMISE = 3,
    HAPPENING_RESTORE = 4,
    HAPPENING_FOCUSOUT = 5,
    HAPPENING_FOCUSIN = 6,
};
void MakeHeadlessHappening(displayarrayinfo *display, int32_t happening, int32_t x = 0, int32_t y = 0);

}  // namespace qv
