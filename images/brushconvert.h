// Brushes made from other objects: a copy of the picture of a BGPic, a brush, an anim or sprite frame, a
// text object, a layer or an icon image, or a vector brush made from paths; and turning a vector brush
// into an ordinary raster one. Errors are returned, never raised. Script thread only.
#pragma once
#include <cstdint>

#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

// Object types a brush is made from (besides BRUSH, BGPIC, LAYER and ICON of their headers).
inline constexpr int32_t CONVERT_ANIM = 4, CONVERT_TEXTOBJECT = 8, CONVERT_LAYER = 22, CONVERT_SPRITE = 32,
                         CONVERT_VECTORPATH = 49;

// The brush *brushid (automatic when its handle is set; the new id is written back) made from the object:
// source is its id (for LAYER its 1-based position in the current BGPic; unused for VECTORPATH, whose
// path table is at stack index table). frame counts from 1 (an icon's entry); flag takes an icon entry's
// selected picture. A numeric brush id is freed first. 0 or an error code; nothing new is left on error.
int32_t MakeBrushFromObject(vmstateinfo *vm, int32_t type, const qvidinfo *source, qvidinfo *brushid,
                            int32_t frame, int table, int32_t flag);

// ConvertToBrush(type, source, id, [frame, [flag]])
int ConvertToBrush(vmstateinfo *vm);
// GetBrushLink(id, type, source, [frame])
int GetBrushLink(vmstateinfo *vm);
// RasterizeBrush(id)
int RasterizeBrush(vmstateinfo *vm);
// The core of the vector-graphics library's PathToBrush(id, table): a result count or an error code.
int PathToBrushCommand(vmstateinfo *vm);

}  // namespace qv
