// Gradient and texture fills: the readers that fill a gradient from script arguments and option tables,
// the writer that puts one back into a table, and the routines that create BGPics of a gradient, a tiled
// texture brush or one colour.
#pragma once
#include <cstdint>

#include "records/display.h"

namespace qv {

struct vmstateinfo;

// The shape keys (RADIAL and CONICAL only; 0..1, else ERR_WRONGUSAGE) and the colour list {colour,
// position, ...} from index 0 of the option table at t, with the given key names. A colour list that is
// not a table raises ERR_TABEXPECTED; else 0, ERR_NUMTABLEARG (the key as "%s"), ERR_MISSINGPARAMTR,
// ERR_WRONGUSAGE (one pair, a position outside 0..1) or ERR_INTERNAL (more than 64 pairs). *found (may be
// NULL) is set when pairs were read.
int32_t ReadGradientColors(vmstateinfo *vm, int32_t t, qvgradientinfo *gradient, const char *centerxkey,
                           const char *centerykey, const char *balancekey, const char *borderkey,
                           const char *colorskey, int32_t *found);
// The angle from the argument at index (styles 2 and 4; styles 0 and 1 become LINEAR at 0 and 90) and the
// shape and colours from the table that follows, when one does.
int32_t ReadGradientArgs(vmstateinfo *vm, int32_t index, qvgradientinfo *gradient);
// The "gradient..." keys of an option table; with reset the gradient is reset first (keeping colours and
// angle with keep).
int32_t ReadGradientOptions(vmstateinfo *vm, int32_t t, qvgradientinfo *gradient, int32_t keep,
                            int32_t reset);
// Writes the gradient into the table on top as prefix + "style", "startcolor", "endcolor", "angle",
// "centerx", "centery", "balance", "border" and, with colour stops, "colors".
void PushGradientFields(vmstateinfo *vm, const char *prefix, const qvgradientinfo *gradient);

// The cores of CreateGradientBGPic and CreateRainbowBGPic (arguments: id, style, start colour, end colour,
// [width, height, angle, table]) and of CreateTexturedBGPic (id, brush, [width, height, x, y]), and with
// brush set of the brush commands (CreateGradientBrush: id, width, height, style, start colour, end
// colour, [angle, table]): a result count or an error code.
int CreateGradientObject(vmstateinfo *vm, int32_t brush = 0);
int CreateTexturedObject(vmstateinfo *vm, int32_t brush = 0);
// The id argument at index: Nil gives an automatic id (a non-NULL handle that the new record replaces).
qvidinfo ReadNewId(vmstateinfo *vm, int index = 1);
// Pushes an automatic id as the command's one result: 1, or 0 for a numeric id.
int PushNewId(vmstateinfo *vm, const qvidinfo &id);
// A BGPic of one colour. 0, ERR_BITMAP or ERR_MEM.
int32_t CreateColorBGPic(qvidinfo *id, int32_t width, int32_t height, uint32_t colour);

}  // namespace qv
