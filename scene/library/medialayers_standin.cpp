// stand-in (kernel/standins.h): the anim and video operations of the layers library. No anim can be made
// or changed and no video plays until the anim and video libraries exist; each is one function so that
// those libraries replace it in place.
#include "kernel/errorcodes.h"
#include "scene/library/layersinternal.h"

namespace qv {

int32_t CreateAnimLayer(vmstateinfo *, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t,
                        int32_t, int32_t) {
    return ERR_INTERNAL;
}

int32_t ChangeAnimLayerFrames(vmstateinfo *, qvLayer *, int32_t, int32_t) {
    return ERR_INTERNAL;
}

int32_t InsertVideoLayer(vmstateinfo *, const qvidinfo *, int32_t, int32_t, int32_t, int32_t) {
    return ERR_INTERNAL;
}

int32_t VideoLayerOperation(vmstateinfo *, qvLayer *, int32_t, int32_t) {
    return ERR_INTERNAL;
}

}  // namespace qv
