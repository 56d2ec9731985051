// Looking videos up by id in the video library's list.
#include "images/mediarecords.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

videoinfo *VideoList = nullptr;
qvos_mutex *VideoListLock = nullptr;

int32_t FindVideo(const qvidinfo *id, videoinfo **out, int32_t flags) {
    for (videoinfo *r = VideoList; r; r = r->next) {
        if (r->closed && !(flags & FINDVIDEO_CLOSED)) continue;
        if (r->header.id.handle != id->handle || r->header.id.number != id->number) continue;
        if ((flags & FINDVIDEO_MODIFY) && r->lockcount) return ERR_LOCKEDOBJ;
        *out = r;
        return 0;
    }
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDVIDEO;
}

}  // namespace qv
