// The script library "draw": boxes, circles, ellipses, arcs, polygons, lines and single pixels on the
// current output, reading a pixel back, clearing the output, and setting and reading the draw style.
#pragma once
#include <cstdint>

#include "graphics/displayoptions.h"
#include "kernel/registry.h"

namespace qv {

struct vmstateinfo;

// The "draw" module: the draw state (draw/shapes/drawlib.h), the commands, the constants and the line
// layers. 0 or ERR_MEM (nothing left allocated). FreeDrawLibrary may be called more than once.
int InitDrawLibrary(vmstateinfo *vm);
void FreeDrawLibrary(vmstateinfo *vm);

// When argument n is the call's last argument and no table, it is a rotation in degrees: T turns by it
// (modulo 360) for an object of width x height. Otherwise T is left alone.
void ReadRotationArg(vmstateinfo *vm, int n, int32_t width, int32_t height, transforminfo *T);

// Reads the polygon points at argument n: count points, or with count 0 the points up to the first missing
// x (at most 999). The outline comes back closed and relative to its bounding box: *points (AllocateMemory,
// the caller frees it) holds *outcount (x, y) pairs, *width x *height is the box of the rounded points and
// *minx, *miny its rounded corner. 0, ERR_MEM, ERR_INTERNAL (1,000 points or more) or ERR_NUMTABLEARG
// naming "polygon" (a value that is no finite number, or missing); nothing is allocated on an error.
int32_t ReadPolygonPoints(vmstateinfo *vm, int n, int32_t count, int32_t *outcount, double **points,
                          int32_t *width, int32_t *height, int32_t *minx, int32_t *miny);

// The constant table as registered (rows in order, ended by a row whose name is NULL).
const constantinfo *DrawLibraryConstants();

}  // namespace qv
