// The image effect types under test: those that brushes and layers run, and those that need the whole
// display (BGPic transitions and layers standing in for a BGPic).
#pragma once
#include <cstdint>
#include <vector>

namespace qv::fxtest {

inline const std::vector<int32_t> ObjectTypes = {55, 56, 57, 58, 59, 60, 61,  62,  63, 64,
                                                 65, 66, 67, 68, 69, 99, 100, 132, 139};
// Crossfade, fade and blend pass through partly transparent layers, which the frames of the oracle do not blend:
// their layer runs are compared at their ends.
inline const std::vector<int32_t> FadeTypes = {115, 116, 117};
// Water and strudel distort through the warp kernels: their runs are compared at their ends, their frames
// against the kernels themselves.
inline const std::vector<int32_t> WarpTypes = {134, 135, 136, 137, 138};
// Clock wipe, star and sun: the new picture through a growing shape mask.
inline const std::vector<int32_t> ShapeTypes = {97, 98, 114};
// Roll and wallpaper: the picture unrolls behind a curl.
inline const std::vector<int32_t> RollTypes = {84, 85, 86, 87};
inline const std::vector<int32_t> DisplayTypes = {118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 133};
// Push, slide, card, gates and turn-downs move whole pictures across a whole display.
inline const std::vector<int32_t> MovingTypes = {74,  75,  76,  77,  78,  79,  80,  81,  101,
                                                 102, 103, 104, 111, 112, 128, 129, 130, 131};

}  // namespace qv::fxtest
