// The sprite script library: its commands, its GetAttribute answers, and its start and shutdown.
#pragma once
#include <cstdint>

namespace qv {

struct vmstateinfo;
struct qvidinfo;

// LoadSprite's file reader, installed by the anim library (whose reader chain and picture fallback it
// uses): loads file as a sprite under *id (an automatic id gets the record's address), reading the options
// at optionsindex. 0 or an error. Without one LoadSprite reads no files (ERR_OPENANIM2).
using spritefileloaderfunc = int32_t (*)(vmstateinfo *vm, qvidinfo *id, const char *file, int optionsindex);
void SetSpriteFileLoader(spritefileloaderfunc loader);

int InitSpriteLibrary(vmstateinfo *vm);
void FreeSpriteLibrary(vmstateinfo *vm);

}  // namespace qv
