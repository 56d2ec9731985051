// Looking videos up by id in the video library's list.
#include "images/bgpic.h"
#include "images/mediarecords.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

videoinfo *VideoList = nullptr;
qvos_mutex *VideoListLock = nullptr;

namespace {
videocopyfunc LayerCopier = nullptr;
}

void SetVideoLayerCopier(videocopyfunc copy) {
    LayerCopier = copy;
}

int32_t FindVideo(const qvidinfo *id, videoinfo **out, int32_t flags) {
    for (videoinfo *r = VideoList; r; r = r->next) {
        if (r->closed && !(flags & FINDVIDEO_CLOSED)) continue;
        if (r->header.id.handle != id->handle || r->header.id.number != id->number) continue;
        if (flags & FINDVIDEO_MODIFY) {
            if (r->lockcount) return ERR_LOCKEDOBJ;
            // Layers that show the video keep what they show: they get a copy before the change.
            if (!(flags & FINDVIDEO_NOCOPY) && LayerCopier) {
                void *copy = nullptr;
                if (int32_t error = DetachObjectFromLayers(nullptr, OBJECTTYPE_VIDEO, &r->header.id,
                                                           LayerCopier, r, &copy))
                    return error;
                if (copy) static_cast<videoinfo *>(copy)->closed = 1;
            }
        }
        *out = r;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDVIDEO;
}

}  // namespace qv
