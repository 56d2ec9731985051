// stand-in (kernel/standins.h): videos listed by tests.
#include "images/media_standin.h"

#include "kernel/errorcodes.h"
#include "kernel/vm/errorslots.h"

namespace qv {

videoinfo *VideoList = nullptr;

int32_t FindVideo(const qvidinfo *id, videoinfo **out, int32_t) {
    for (videoinfo *r = VideoList; r; r = r->next)
        if (r->header.id.handle == id->handle && r->header.id.number == id->number) {
            *out = r;
            return 0;
        }
    // A nonzero handle marks an automatic id, which has no number worth reporting; otherwise the
    // number is recorded before the error returns. *out stays untouched on failure.
    if (id->handle) return ERR_FINDARRAY;
    SetErrorNumber(id->number);
    return ERR_FINDVIDEO;
}

}  // namespace qv
