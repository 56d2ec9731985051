// stand-in (kernel/standins.h): the call of the display-window operations into the video code, until
// that exists: no video plays.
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

// A mask the size of the bitmap with the areas of videos playing directly on the display set, or NULL
// when there are none (always, until videos exist). The caller frees it.
bitmapinfo *CreateVideoAreaMask(const bitmapinfo *bitmap, const displayarrayinfo *display);

}  // namespace qv
