// The sprite script library: its commands, its GetAttribute answers, and its start and shutdown.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;

int InitSpriteLibrary(vmstateinfo *vm);
void FreeSpriteLibrary(vmstateinfo *vm);

}  // namespace qv
