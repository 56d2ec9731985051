// The anim module of the start routine: the commands and constants of scripts, the services the lower
// folders' anim lookups use, LoadSprite's file reader, and freeing every anim at the end.
#pragma once

namespace qv {

struct vmstateinfo;

int InitAnimLibrary(vmstateinfo *vm);
void FreeAnimLibrary(vmstateinfo *vm);

}  // namespace qv
