// The display refresh keeps clear of videos that play directly on a display: it blits through a mask
// that the video library makes.
#pragma once
#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/brushrecord.h"
#include "graphics/geometry.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;
struct displayarrayinfo;
struct bgpicinfo;
struct clipregioninfo;

// A mask the size of the bitmap, set everywhere but in the areas of videos playing directly on the
// display, or NULL when there are none. The caller frees it.
bitmapinfo *CreateVideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *display);

// The video library's maker of that mask (NULL: no videos, no mask).
using videoareamaskfunc = bitmapinfo *(*)(const bitmapinfo *bitmap, const displayarrayinfo *display);
void SetVideoAreaMaskMaker(videoareamaskfunc maker);

}  // namespace qv
