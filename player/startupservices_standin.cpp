// stand-in (kernel/standins.h): the event library's line hook and the display and sound locks.
#include "display/events/eventlib.h"
#include "kernel/vm/debug.h"
#include "player/startupservices.h"

namespace qv {

void InstallLineHook(vmstateinfo *vm) {
    SetHook(vm, EventLineHook, HOOKMASK_LINE, 0);
}

void FreeDisplayAndSoundLocks() {}

}  // namespace qv
