/*
 * Connects animation support to the runtime and lends the sprite library its file loader, which is
 * withdrawn at shutdown.
 */
#include "media/anim/animlib.h"

#include "media/anim/animload.h"
#include "media/anim/animobjects.h"
#include "scene/sprite/spritelib.h"

namespace qv {

int InitAnimLibrary(vmstateinfo *) {
    RegisterAnimServices();
    SetSpriteFileLoader(LoadSpriteFile);
    return 0;
}

void FreeAnimLibrary(vmstateinfo *vm) {
    FreeAllAnims(vm);
    SetSpriteFileLoader(nullptr);
}

}  // namespace qv
