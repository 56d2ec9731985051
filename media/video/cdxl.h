// The built-in video reader: CDXL files, fixed-size chunks that each hold one frame as bit-planes with its
// own palette and, optionally, a block of 8-bit sound. It offers the eleven decoder operations of a video
// plug-in on the same records.
#pragma once
#include "records/video.h"

namespace qv {

// The reader's entry points, in the decoder's slot order.
const videoloaderfuncs *GetCDXLReader();

}  // namespace qv
