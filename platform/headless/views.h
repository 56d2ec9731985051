// The headless back end's views: the drawing pass renders each open window into a view image in device
// pixels, as a screen would show it (when the view is read), and a test API makes the window happenings that
// a user's window system would (close, move, resize, minimise, restore, focus). Script thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/input.h"

namespace qv {

struct displayarrayinfo;

// The backing factor of the headless screen (device pixels per point); 1 by default, values not above 0
// restore 1. Windows opened afterwards take it.
void SetHeadlessBackingFactor(double factor);
double HeadlessBackingFactor();

struct headlessviewinfo {
    int32_t pointwidth, pointheight;  // the view's size in points
    int32_t pixelwidth, pixelheight;  // the image's size: points x backing factor
    std::vector<uint32_t> pixels;     // 0xAARRGGBB, rows top to bottom; alpha 255 where opaque; empty
                                      // until first drawn
    int32_t dirtyx, dirtyy, dirtywidth, dirtyheight;  // points; width 0: nothing to draw
    int32_t framex, framey;                           // the frame's top-left corner on the screen, points
};

// The display's view, or NULL while its window is closed. What is dirty is drawn first: views are drawn when
// read.
const headlessviewinfo *HeadlessView(const displayarrayinfo *display);
// Whether the display's window has a view; draws nothing.
bool HasHeadlessView(const displayarrayinfo *display);
// Gives the open window of the display a view of its inner size in points (all of it to be drawn), or
// frees it. The display must have its platform record.
void OpenHeadlessView(displayarrayinfo *display);
void CloseHeadlessView(displayarrayinfo *display);
// The back end's InvalidateView: the rectangle (points) joins the view's dirty rectangle.
void InvalidateHeadlessView(displayarrayinfo *display, int32_t x, int32_t y, int32_t width, int32_t height);
// The drawing pass of every view with a dirty rectangle.
void DrawHeadlessViews();
// width x height opaque 0xAARRGGBB pixels of the display's view from (x, y) in window units (nearest device
// pixel; black outside the view), allocated with AllocateMemory; NULL without a view or memory.
uint32_t *ReadHeadlessViewUnits(const displayarrayinfo *display, int32_t x, int32_t y, int32_t width,
                                int32_t height);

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

// Input, as the user's window system reports it; positions are points in the view. Button 0 is a pointer
// move; a move or size drag of a borderless window carries the view along (the pointer keeps its place in
// the view after each move, as the window follows it).
void InjectHeadlessMouse(displayarrayinfo *display, int32_t button, int32_t down, int32_t x, int32_t y);
void InjectHeadlessWheel(displayarrayinfo *display, int32_t up);
// A key press or release; modifier keys by their key symbol alone. A press of a key that types a printable
// character also commits it as text, as a simple input method does.
void InjectHeadlessKey(displayarrayinfo *display, const keyinputinfo &key, int32_t down);
void InjectHeadlessDrop(displayarrayinfo *display, int32_t x, int32_t y,
                        const std::vector<std::string> &names);

}  // namespace qv
