// Playing anims on the current display (PlayAnim, PlayAnimDisk).
#pragma once
#include <cstdint>

#include "images/animrecord.h"

namespace qv {

struct vmstateinfo;

struct animplayoptionsinfo {
    int32_t x = 0, y = 0;
    int32_t speed = 0;  // ticks of 20 ms, or NORMALSPEED -1, FASTSPEED -2, SLOWSPEED -3, DEFAULTSPEED -4
    int32_t times = 1;  // 0: until event processing ends it
    int32_t async = 0;
    int32_t optindex = 0;  // the display options' script argument, 0 none
};

// Plays the anim: to its end (0 or an error), or as an asynchronous drawing object whose handle is pushed
// (1). The anim is locked while it plays. ERR_ENDDOUBLEBUFFER, the selected-output errors, the lookup's,
// ERR_WRONGUSAGE (an anim wholly off the output), ERR_BITMAP, ERR_MEM, or a frame's or the event
// processing's error.
int32_t RunAnimPlayback(vmstateinfo *vm, const qvidinfo *id, const animplayoptionsinfo &options);

}  // namespace qv
