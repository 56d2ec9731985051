// A move job: one object gliding along its path, stepped by the moveobject commands, by an asynchronous
// drawing object, or embedded in a transition effect that supplies the picture or the layer and steps and
// frees the job itself.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/os/timeval.h"
#include "scene/motion/movepath.h"

namespace qv {

struct vmstateinfo;
struct bitmapinfo;
struct animinfo;
struct qvLayer;
struct displayarrayinfo;

// Kinds of moved objects; an embedding effect moves pictures it hands in.
enum : int32_t {
    MOVE_BRUSH = 3,
    MOVE_ANIM = 4,
    MOVE_PICTURE = 7,
    MOVE_TEXTOBJECT = 8,
    MOVE_LAYER = 22,
    MOVE_SPRITE = 32,
};
// Speeds of the graphics library.
enum : int32_t { NORMALSPEED = -1, FASTSPEED = -2, SLOWSPEED = -3, DEFAULTSPEED = -4 };

struct moveinfo {
    vmstateinfo *vm;
    bitmapinfo *bitmap, *mask, *alpha;  // what direct drawing draws (borrowed, or a fetched anim frame)
    bitmapinfo *work, *saved;           // direct drawing: the composition and the display's saved picture
    int32_t type;                       // MOVE_*
    qvidinfo id;                        // layers: the number is the stack position
    int32_t width, height;
    int32_t prevx, prevy;
    int32_t interval;  // milliseconds between frames, or DEFAULTSPEED: the anim's own delays
    int32_t frame, framecount;
    animinfo *anim;
    qvLayer *layer;
    int32_t async, embedded, tempframes, ownedpicture;
    qvos_timeval due;
    int32_t extraflags;  // added to the flags of the blit that presents a step (SAFEBLT_*)
    int (*step)(void *job, int32_t *done);
    void (*free)(void *job, int32_t end);
    int32_t *lock;
    int32_t **sourcelocks;  // sprites: the lock counts of their source sprites, NULL-ended
    int32_t framechanged;
    displayarrayinfo *display;
    int32_t outputwidth, outputheight;
    // fx, the start (x, y), the end (x2, y2) and, before PrepareMoveJob, the speed as a script gives it
    movepathinfo path;
};

// An embedded job (zero-filled; vm, type MOVE_PICTURE, the picture or the layer, width, height, path.fx,
// path.x, path.y, path.x2, path.y2, path.speed and extraflags filled in) prepared: the speed mapped
// (ERR_WRONGUSAGE for 0, DEFAULTSPEED or below SLOWSPEED), the path built, the layer placed at the start or
// the display's picture saved, and step and free set to StepMoveJob and FreeMoveJob. Nothing is drawn. A
// start equal to the end is moved 10 pixels left and up. 0 or an error code (the caller frees the job).
int32_t PrepareMoveJob(moveinfo *job);
// One step along the path, drawn; *done set at the end. 0 or the error of the anim frame's fetch or change.
int StepMoveJob(void *job, int32_t *done);
// Lowers the lock counts and frees what the job holds, and the record unless it is embedded.
void FreeMoveJob(void *job, int32_t end);

}  // namespace qv
