// Entries of a BGPic's sprite list that show videos played on a display adapter: the video code owns them
// and writes their rectangle and picture as frames come; the redraw draws them above everything else.
#pragma once
#include <cstdint>

namespace qv {

struct bgpicinfo;
struct spriteentryinfo;

// Appends an entry for the owner's frames at x, y in width x height, drawn by every redraw (priority, at
// least 1, is its redraw state). 0 or ERR_MEM. The entry belongs to the owner, which frees it after
// DetachVideoFromBGPics (images/bgpic.h); a BGPic that clears its sprite list only lets go of it.
int32_t AddSpriteListEntry(bgpicinfo *bgpic, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t priority, const void *owner, spriteentryinfo **out);

}  // namespace qv
