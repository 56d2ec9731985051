// The event library's line hook on the script's VM, and the locks that outlive their libraries.
#include "display/events/eventlib.h"
#include "kernel/vm/debug.h"
#include "media/audio/engine.h"
#include "player/startupservices.h"
#include "system/system/library.h"

namespace qv {

void InstallLineHook(vmstateinfo *vm) {
    SetHook(vm, EventLineHook, HOOKMASK_LINE, 0);
    // On lines where no pump is due the hook has nothing to do; while DisableLineHook holds it has nothing to
    // do at all.
    SetLineHookGate(vm, StartLineGate(), &LineHookDisabled);
}

// The display mutex goes with the display library; the sound library leaves its channel lock and the
// audio platform to the end of the shutdown, when no thread can reach them any more.
void FreeDisplayAndSoundLocks() {
    FreeSoundLocks();
}

}  // namespace qv
