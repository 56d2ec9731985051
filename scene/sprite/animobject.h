// The one builder of anims and sprites from other objects: a brush or a picture cut into a grid of frames,
// a text object, the frames of an anim or frames decoded beforehand, and (sprites only) a list of sprites.
#pragma once
#include <cstdint>

#include "images/animrecord.h"
#include "kernel/objects.h"
#include "kernel/objecttypes.h"

namespace qv {

struct vmstateinfo;
struct rawframeloaderinfo;

enum : int32_t { ANIMREQUEST_ANIM = 4, ANIMREQUEST_DISK = 20, ANIMREQUEST_SPRITE = 32 };

// What to build from; callers zero it and fill what their source needs.
struct animsourceinfo {
    qvidinfo id;         // of the new object; a non-NULL handle asks for an automatic id, written back
    qvidinfo sourceid;   // brush, anim, text object or first sprite
    int32_t sourcetype;  // BRUSH, ANIM, TEXTOBJECT, SPRITE
    int32_t requester;   // ANIMREQUEST_*
    int32_t framewidth, frameheight, frames, perrow, x, y;  // the grid; perrow below 1: one row
    // Below 4: the whole source is one frame; 4 to 6: invalid; 7 and up: frames cut from the grid. A list
    // of sprites: the command's argument count (the sprites are its arguments 3 onward).
    int32_t cutmode;
    int32_t transparency;  // the new anim's transparent colour, -1 none
    int32_t loadalpha, deinterlace;
    // A picture (BRUSH without a source): its planes, taken over when it is one frame, else copied.
    bitmapinfo *bitmap, *mask, *alpha;
    int32_t sourcewidth, sourceheight;
    // Before the first display opens, a picture's pixels (rowlength apart) instead: the frames are kept as
    // raw pixel copies, with an alpha plane of their top bytes when alpha is set.
    const uint32_t *pixels;
    int32_t rowlength;
    // Frames decoded beforehand (ANIM without a source), taken over in every case.
    animframeinfo *made;
    int32_t madecount, madewidth, madeheight;
    // The loader their raw frames belong to (NULL: they are plain memory). A sprite made of raw frames keeps
    // a copy and with it the loader's state; otherwise the state stays the caller's.
    const rawframeloaderinfo *rawloader;
};

// Builds the object. 0 or ERR_WRONGUSAGE, ERR_TOOMANYARGS (a source that is not cut with a cut mode above
// 3), ERR_NEGCOORDS, ERR_BRUSHSIZE, ERR_SPRITELINK, ERR_WRONGSPRITESIZE, a lookup or allocation error;
// nothing is left made on failure.
int32_t BuildAnim(vmstateinfo *vm, animsourceinfo *source);

}  // namespace qv
