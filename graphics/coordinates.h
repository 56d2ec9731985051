// Symbolic positions (CENTER, RIGHT, ...) with a small offset in place of a pixel coordinate, resolved
// against an object's size and the space it is placed in.
#pragma once
#include <cstdint>

namespace qv {

struct bgpicinfo;

// A value within 4999 of a base, both ways, is that position with the difference as an extra offset.
enum : int32_t {
    CENTER = -100000,
    LEFT = -90000,
    RIGHT = -80000,
    TOP = -70000,
    BOTTOM = -60000,
    LEFTOUT = -50000,
    RIGHTOUT = -40000,
    TOPOUT = -30000,
    BOTTOMOUT = -20000,
};

// Values outside the windows (among them NATIVE, JUSTIFIED and KEEPASPRAT) come back unchanged, and so do
// the y-only positions for x and the x-only ones for y. A container size of 0 stands for the active clip
// region of the current output (whose x or y becomes the origin), else the current output's size. The
// anchor is the fraction of the object's size at which it is placed.
int32_t ResolveSpecialX(int32_t value, int32_t objectwidth, int32_t containerwidth, double anchor);
int32_t ResolveSpecialY(int32_t value, int32_t objectheight, int32_t containerheight, double anchor);

// The current output's size in the units positions on it are given in (0 without an output): a
// layer-scaled display's picture is drawn at the window's size, but scripts place things in the display's
// own size.
void LogicalOutputSize(int32_t *width, int32_t *height);
// The same for a given output record (0 for none).
void LogicalSize(const bgpicinfo *output, int32_t *width, int32_t *height);

}  // namespace qv
