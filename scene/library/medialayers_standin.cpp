// stand-in (kernel/standins.h): the video operations of the layers library. No video plays until the
// video library exists; each is one function so that the library replaces it in place.
#include "kernel/errorcodes.h"
#include "scene/library/layersinternal.h"

namespace qv {

int32_t InsertVideoLayer(vmstateinfo *, const qvidinfo *, int32_t, int32_t, int32_t, int32_t) {
    return ERR_INTERNAL;
}

int32_t VideoLayerOperation(vmstateinfo *, qvLayer *, int32_t, int32_t) {
    return ERR_INTERNAL;
}

}  // namespace qv
