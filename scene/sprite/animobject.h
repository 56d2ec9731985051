// Building anims and sprites from other objects. The sprite branch lives here; the anim library adds the
// anim branch.
#pragma once
#include <cstdint>

#include "kernel/objects.h"
#include "kernel/objecttypes.h"

namespace qv {

struct vmstateinfo;

// What to build: the kind (SPRITE), the new id, the source's type and id, the command's argument count,
// the numbers of arguments 4 to 9 of a brush source (0 when absent), and the frame (-1 for all).
struct animbuildinfo {
    int32_t kind;
    qvidinfo id;
    int32_t sourcetype;
    qvidinfo sourceid;
    int32_t argcount;
    int32_t numbers[6];
    int32_t frame;
};

// Builds the object; an automatic id is written back into request->id. A linked sprite reads the ids of
// its sources from the command's arguments 3 onward. 0 or an error code; nothing is left made on failure.
int32_t BuildAnimObject(vmstateinfo *vm, animbuildinfo *request);

}  // namespace qv
