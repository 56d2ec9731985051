/*
 * Keeps the list of path objects, each owning its own copy of a style and a growing buffer of
 * encoded drawing commands. CreatePath snapshots the styles it is given, so later changes to
 * VectorStyle do not reach an existing path. Commands enter through AppendPathCommand, which looks
 * the path up, or directly through AppendPathCommandTo; both reserve room first and then write the
 * code, the operands and an end marker. The write position stays on that marker, so the next
 * command overwrites it and the stream is terminated after each successful append.
 */
#include "draw/vector/vectorpath.h"

#include <cstring>

#include "draw/vector/pathstream.h"
#include "kernel/errorcodes.h"
#include "kernel/holds.h"
#include "kernel/os/memory.h"
#include "kernel/vm/errorslots.h"

namespace qv {

vectorpathinfo *PathList;
vectorstyleinfo VectorStyle = {JOINMITER, CAPBUTT, 0.0, 0, nullptr, FILLRULEWINDING, 10.0};

namespace {

// Room the writer reserves besides its texts: the code, any command's fixed operands and the terminator.
constexpr size_t kFixedReserve = 128;
constexpr size_t kMinGrowth = 1024;
constexpr size_t kMaxStream = 0x7FFFFFFF;

size_t OperandSize(const pathoperandinfo &op) {
    switch (op.type) {
        case PATHARG_INT:
            return 4;
        case PATHARG_DOUBLE:
        case PATHARG_POINTER:
            return 8;
        case PATHARG_STRING:
            return PathTextSize(op.s ? strlen(op.s) : 0);
        default:
            return 0;
    }
}

// Does not unlink: callers must take the path off PathList first, or the list would keep a
// dangling entry.
void FreePathRecord(vmstateinfo *vm, vectorpathinfo *path) {
    FreeMemory(path->buffer);
    FreePathStyle(path->style);
    FreeObjectDataList(vm, path->header.data);
    FreeMemory(path);
}

}  // namespace

void ResetVectorStyle() {
    // The dash array has to go first, because the assignment below overwrites the only pointer to
    // it.
    FreeVectorStyleDash(&VectorStyle);
    VectorStyle = {JOINMITER, CAPBUTT, 0.0, 0, nullptr, FILLRULEWINDING, 10.0};
}

void FreeVectorStyleDash(vectorstyleinfo *style) {
    FreeMemory(style->dashes);
    style->dashes = nullptr;
    style->numdashes = 0;
}

// Returns 1 on success and 0 when out of memory. With no dashes in the source it leaves the target
// untouched, and it never frees a dash array the target already has, so callers clear the target's
// dash fields beforehand.
int CopyVectorStyleDash(vectorstyleinfo *to, const vectorstyleinfo *from) {
    if (!from->dashes || from->numdashes <= 0) return 1;
    size_t bytes = sizeof(double) * static_cast<size_t>(from->numdashes);
    auto *copy = static_cast<double *>(AllocateMemory(bytes, 0));
    if (!copy) {
        to->dashes = nullptr;
        to->numdashes = 0;
        return 0;
    }
    memcpy(copy, from->dashes, bytes);
    to->dashes = copy;
    to->numdashes = from->numdashes;
    return 1;
}

pathstyleinfo *CopyPathStyle(const vectorstyleinfo *style, const drawstyleinfo *draw) {
    auto *copy = static_cast<pathstyleinfo *>(AllocateMemory(sizeof(pathstyleinfo), 1));
    if (!copy) return nullptr;
    copy->vector = *style;
    copy->draw = *draw;
    // The structure assignment also copied the source's dash pointer. Clearing it before the deep
    // copy keeps two styles from owning, and later freeing, the same array.
    copy->vector.dashes = nullptr;
    copy->vector.numdashes = 0;
    if (!CopyVectorStyleDash(&copy->vector, style)) {
        FreeMemory(copy);
        return nullptr;
    }
    return copy;
}

void FreePathStyle(pathstyleinfo *style) {
    if (!style) return;
    FreeVectorStyleDash(&style->vector);
    FreeMemory(style);
}

// Returns 0 when found, otherwise an error code with *out left alone; CreatePath relies on that to
// keep its old pointer null. A failed search by number also records the number for the error
// report.
int FindPath(const qvidinfo *id, vectorpathinfo **out) {
    if (vectorpathinfo *p = FindObjectInList(&PathList, OBJECT_VECTORPATH, id)) {
        *out = p;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDPATH;
}

// With a number, the new path replaces an existing one of that number, unless that one is held;
// without a number, the record's own address becomes its handle. The old path is freed only once
// all allocations have succeeded, so running out of memory leaves it in place.
int CreatePath(vmstateinfo *vm, const int32_t *number, const vectorstyleinfo *style,
               const drawstyleinfo *draw, vectorpathinfo **out) {
    vectorpathinfo *old = nullptr;
    const qvidinfo id = {number ? *number : 0, nullptr};
    if (number && FindPath(&id, &old) == 0 && IsObjectHeld(vm, old)) return ERR_LOCKEDOBJ;
    auto *path = static_cast<vectorpathinfo *>(AllocateMemory(sizeof(vectorpathinfo), 1));
    if (!path) return ERR_MEM;
    path->style = CopyPathStyle(style, draw);
    if (!path->style) {
        FreeMemory(path);
        return ERR_MEM;
    }
    path->header.type = OBJECT_VECTORPATH;
    if (number) {
        path->header.id.number = *number;
        if (old) FreePathObject(vm, old);
    } else {
        path->header.id.handle = path;
    }
    LinkIndexedObject(ObjectListKey(&PathList), path);
    *out = path;
    return 0;
}

void ClearPathCommands(vectorpathinfo *path) {
    FreeMemory(path->buffer);
    path->buffer = nullptr;
    path->writepos = nullptr;
    path->capacity = 0;
}

void FreePathObject(vmstateinfo *vm, vectorpathinfo *path) {
    if (UnlinkIndexedObject(ObjectListKey(&PathList), path)) FreePathRecord(vm, path);
}

void FreeAllPaths(vmstateinfo *vm) {
    while (vectorpathinfo *path = PathList) {
        UnlinkIndexedObject(ObjectListKey(&PathList), path);
        FreePathRecord(vm, path);
    }
}

// Bytes of commands without the end marker, which sits at the write position.
size_t PathStreamLength(const vectorpathinfo *path) {
    return path->buffer ? static_cast<size_t>(path->writepos - path->buffer) : 0;
}

// Makes room for needed bytes after the write position. Growth copies only the used bytes, not the
// end marker, so the caller must write a new one. On failure the old buffer stays intact.
int EnsurePathCapacity(vectorpathinfo *path, size_t needed) {
    size_t used = PathStreamLength(path);
    size_t capacity = static_cast<size_t>(path->capacity);
    if (path->buffer && capacity - used >= needed) return 0;
    // At least what is needed and 1,024 bytes, and half the buffer again, so that long paths grow in
    // amortised constant time per command.
    size_t step = needed > kMinGrowth ? needed : kMinGrowth;
    // With a capacity of 4096 and 128 bytes needed, the step rises from 1024 to 2048, giving 6144.
    if (step < capacity / 2) step = capacity / 2;
    // Keeps the total within the int32_t capacity field; subtracting rather than adding avoids
    // overflow in the test itself.
    if (step > kMaxStream - capacity) return ERR_MEM;
    auto *grown = static_cast<uint8_t *>(AllocateMemory(capacity + step, 0));
    if (!grown) return ERR_MEM;
    if (used) memcpy(grown, path->buffer, used);
    FreeMemory(path->buffer);
    path->buffer = grown;
    path->writepos = grown + used;
    path->capacity = static_cast<int32_t>(capacity + step);
    return 0;
}

// Sizes and checks all operands before touching the stream, so an error leaves the path's commands
// as they were. For example, two doubles on an empty path count 8 + 16 = 24 fixed bytes, raised to
// the 128 reserve; the write position then advances by 20 and the marker takes the next 4.
int AppendPathCommandTo(vectorpathinfo *path, int32_t code, std::span<const pathoperandinfo> operands) {
    // The fixed reserve covers the code, every command's fixed operands and the terminator; texts add
    // their padded size. A caller passing more operands than any command has still gets room for them.
    size_t strings = 0, fixed = 8;
    for (const pathoperandinfo &op : operands) {
        if (op.type < PATHARG_INT || op.type > PATHARG_POINTER) return ERR_WRONGUSAGE;
        size_t size = OperandSize(op);
        if (size > kMaxStream) return ERR_MEM;
        if (op.type == PATHARG_STRING)
            strings += size;
        else
            fixed += size;
        if (strings > kMaxStream || fixed > kMaxStream) return ERR_MEM;
    }
    size_t reserve = strings + (fixed > kFixedReserve ? fixed : kFixedReserve);
    if (int error = EnsurePathCapacity(path, reserve)) return error;
    // Read only after the reservation, which may have moved the buffer.
    uint8_t *p = path->writepos;
    memcpy(p, &code, 4);
    p += 4;
    for (const pathoperandinfo &op : operands) {
        switch (op.type) {
            case PATHARG_INT:
                memcpy(p, &op.i, 4);
                break;
            case PATHARG_DOUBLE:
                // Operands are packed without alignment, so a double can start 4 bytes into a
                // command; memcpy makes that valid.
                memcpy(p, &op.d, 8);
                break;
            case PATHARG_POINTER:
                memcpy(p, &op.p, 8);
                break;
            case PATHARG_STRING: {
                size_t length = op.s ? strlen(op.s) : 0;
                if (length) memcpy(p, op.s, length);
                // The padding carries no meaning; zeroed so equal paths hold equal bytes.
                memset(p + length, 0, OperandSize(op) - length);
                break;
            }
        }
        p += OperandSize(op);
    }
    const int32_t end = PATHCMD_END;
    memcpy(p, &end, 4);
    // Stops at the marker, not past it, so that the next command replaces it.
    path->writepos = p;
    return 0;
}

int AppendPathCommand(const qvidinfo *id, int32_t code, std::span<const pathoperandinfo> operands) {
    vectorpathinfo *path;
    if (int error = FindPath(id, &path)) return error;
    return AppendPathCommandTo(path, code, operands);
}

}  // namespace qv
