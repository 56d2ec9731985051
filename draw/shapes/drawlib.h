// The draw library's shared state: the global draw style that every shape command uses, the sine and cosine
// tables the outline generator reads by whole degrees, and the point work buffers that every shape outline
// is built in, so that no shape allocates per point.
#pragma once
#include <cstdint>

#include "draw/vector/drawstyle.h"

namespace qv {

struct vmstateinfo;

// Points a shape outline may hold in one work buffer.
inline constexpr int32_t kShapePointCapacity = 1001;

// Entry i (0..360) holds sin((360 - i) degrees) and cos((360 - i) degrees): growing angles run anticlockwise
// on a screen whose y axis points down. Worked out when a shape first needs them.
struct trigtablesinfo {
    double sine[361];
    double cosine[361];
};
const trigtablesinfo &TrigTables();

// Three integer work buffers and three of doubles, kShapePointCapacity (x, y) pairs each; NULL until
// InitDrawTables.
extern int32_t *ShapePointBuffers[3];
extern double *ShapeDoubleBuffers[3];

// The one style the draw commands change.
drawstyleinfo *GetDrawStyle();

// The draw library's state, started by the "draw" module: the style's defaults, the tables and the
// buffers, and FreeType started for the coverage of curved shapes when the font layer has not started it. 0,
// ERR_MEM or ERR_FT2 (nothing left allocated). FreeDrawTables may be called more than once.
int InitDrawTables(vmstateinfo *vm);
void FreeDrawTables(vmstateinfo *vm);

}  // namespace qv
