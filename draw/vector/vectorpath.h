// Vector paths: script objects (type VECTORPATH) that record drawing commands in a growable command
// stream (draw/vector/pathstream.h), the vector style the style commands set, and the style snapshot a
// path takes when it is started.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "draw/vector/drawstyle.h"
#include "kernel/objects.h"

namespace qv {

struct vmstateinfo;

constexpr int32_t OBJECT_VECTORPATH = 49;

enum : int32_t { JOINMITER = 0, JOINROUND = 1, JOINBEVEL = 2 };
enum : int32_t { CAPBUTT = 0, CAPROUND = 1, CAPSQUARE = 2 };
enum : int32_t { FILLRULEWINDING = 0, FILLRULEEVENODD = 1 };

struct vectorstyleinfo {
    int32_t linejoin;  // JOIN*
    int32_t linecap;   // CAP*
    double dashoffset;
    int32_t numdashes;
    double *dashes;    // numdashes lengths, owned by the record; NULL when there are none
    int32_t fillrule;  // FILLRULE*
    double miterlimit;
};

// What a path remembers of the styles when it is started.
struct pathstyleinfo {
    vectorstyleinfo vector;
    drawstyleinfo draw;
};

struct vectorpathinfo {
    objectheaderinfo header;  // type OBJECT_VECTORPATH; an automatic id's handle is the record itself
    vectorpathinfo *next;
    uint8_t *buffer;       // the command stream; NULL while the path holds no command
    int32_t capacity;      // bytes allocated for buffer
    uint8_t *writepos;     // the terminating zero word, where the next command goes
    pathstyleinfo *style;  // owned by the path
};

extern vectorpathinfo *PathList;
extern vectorstyleinfo VectorStyle;

// VectorStyle set to its start values: miter joins, butt caps, no dashes, the winding rule, limit 10.
void ResetVectorStyle();

// ---- Style records ----
// A new record holding style's vector part and draw, with a dash array of its own; NULL when out of memory.
pathstyleinfo *CopyPathStyle(const vectorstyleinfo *style, const drawstyleinfo *draw);
// Frees the dash array and the record; NULL does nothing.
void FreePathStyle(pathstyleinfo *style);
// Frees style's dash array and leaves it without dashes.
void FreeVectorStyleDash(vectorstyleinfo *style);
// Gives to its own copy of from's dash array (to's own array, if any, is not freed: to is a fresh copy of
// from); 1, or 0 when out of memory (to then has no dashes). Nothing to do when from has none.
int CopyVectorStyleDash(vectorstyleinfo *to, const vectorstyleinfo *from);

// ---- Paths ----
// The path of id (number and handle both match): 0, or ERR_FINDARRAY for an automatic id and
// ERR_FINDPATH (the number in the error slot) for a numbered one.
int FindPath(const qvidinfo *id, vectorpathinfo **out);
// A new empty path at the list's tail with a snapshot of style and draw. With a number (any, 0 and
// negative ones too): that id, replacing (freeing) a path of that number; NULL: an automatic id. 0,
// ERR_MEM or ERR_LOCKEDOBJ (a running command holds the old path); the old path is then kept.
int CreatePath(vmstateinfo *vm, const int32_t *number, const vectorstyleinfo *style,
               const drawstyleinfo *draw, vectorpathinfo **out);
// Frees the stream, keeping the path and its snapshot.
void ClearPathCommands(vectorpathinfo *path);
// Unlinks and frees a listed path with its stream, snapshot and named data.
void FreePathObject(vmstateinfo *vm, vectorpathinfo *path);
// Frees every path (shutdown).
void FreeAllPaths(vmstateinfo *vm);

// Bytes of the stream before the terminator (0 for an empty path).
size_t PathStreamLength(const vectorpathinfo *path);
// Makes room for needed more bytes after the write position: a buffer that lacks them grows in one step
// by the most of needed, 1024 and half its capacity. 0, or ERR_MEM with the path unchanged (also when it would pass 2 GiB).
int EnsurePathCapacity(vectorpathinfo *path, size_t needed);

// The operand types of AppendPathCommand.
enum : int32_t { PATHARG_INT = 0, PATHARG_DOUBLE = 1, PATHARG_STRING = 2, PATHARG_POINTER = 3 };

struct pathoperandinfo {
    int32_t type;  // PATHARG_*
    int32_t i;
    double d;
    const char *s;  // NULL writes an empty text
    uint64_t p;     // a pointer-sized handle, written as 8 bytes
};

constexpr pathoperandinfo PathInt(int32_t v) {
    return {PATHARG_INT, v, 0, nullptr, 0};
}
constexpr pathoperandinfo PathDouble(double v) {
    return {PATHARG_DOUBLE, 0, v, nullptr, 0};
}
constexpr pathoperandinfo PathString(const char *v) {
    return {PATHARG_STRING, 0, 0, v, 0};
}
constexpr pathoperandinfo PathPointer(uint64_t v) {
    return {PATHARG_POINTER, 0, 0, nullptr, v};
}

// Writes code and its operands at the path's write position and a new terminator after them. 0, an error
// of FindPath, ERR_MEM (nothing written), or ERR_WRONGUSAGE for an unknown operand type.
int AppendPathCommand(const qvidinfo *id, int32_t code, std::span<const pathoperandinfo> operands);
// The same on a path already found.
int AppendPathCommandTo(vectorpathinfo *path, int32_t code, std::span<const pathoperandinfo> operands);

}  // namespace qv
