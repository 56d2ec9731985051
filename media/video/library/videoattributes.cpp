// GetAttribute's answers for videos, closed ones that layers keep included.
#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "media/video/library/videolib.h"
#include "media/video/videoengine.h"
#include "records/display.h"
#include "system/streams/loaderselect.h"

namespace qv {

// Answers attribute queries about a video, named either by a script argument or by a record the
// caller already holds. AddVideoAttributes registers VideoAttribute for video objects; it looks up
// the id in the second argument and passes the record to AnswerVideoAttribute, which the layer
// code calls directly for a video found through its layer. Answers come from the record's fields
// or from its player, and a successful query leaves one value on the VM stack.
int AnswerVideoAttribute(vmstateinfo *vm, videoinfo *v, int32_t attribute);

namespace {

enum : int32_t {
    ATTRWIDTH = 0,
    ATTRHEIGHT = 1,
    ATTRSCALEMODE = 43,
    ATTRSCALEWIDTH = 44,
    ATTRSCALEHEIGHT = 45,
    ATTRDRIVER = 75,
};

int VideoAttribute(vmstateinfo *vm, int32_t attribute) {
    const qvidinfo id = GetObjectIDArg(vm, 2);
    videoinfo *v = nullptr;
    if (int32_t error = FindVideo(&id, &v, FINDVIDEO_CLOSED)) return error;
    return AnswerVideoAttribute(vm, v, attribute);
}

}  // namespace

int AnswerVideoAttribute(vmstateinfo *vm, videoinfo *v, int32_t attribute) {
    double value = 0;
    switch (attribute) {
        case ATTRWIDTH:
            value = v->sourcewidth;
            break;
        case ATTRHEIGHT:
            value = v->sourceheight;
            break;
        case ATTRNUM_NUMFRAMES:
            value = GetVideoFrameCount(v->player);
            break;
        case ATTRNUM_DURATION:
            value = v->duration;
            break;
        case ATTRNUM_POSITION:
            value = GetVideoPlayTime(v->player);
            break;
        case ATTRNUM_FORMAT:
            PushString(vm, GetVideoFormatName(v->player));
            return 1;
        case ATTRSCALEMODE:  // the scaling of the display it plays on: none, auto or layer
            // No display or a scaledwidth of 0 gives 0; a scaledwidth of 1280 gives 1, or 2 when
            // layerscaled is also set.
            value = !v->display || v->display->scaledwidth <= 0 ? 0 : v->display->layerscaled ? 2 : 1;
            break;
        case ATTRSCALEWIDTH:
            // SetVideoSize changes this width and leaves sourcewidth alone: a 640 wide video set
            // to 320 answers 640 for ATTRWIDTH and 320 here.
            value = v->width;
            break;
        case ATTRSCALEHEIGHT:
            value = v->height;
            break;
        case ATTRNUM_CANSEEK:
            value = v->seekable;
            break;
        case ATTRDRIVER:  // VIDDRV_OS for the platform back end, else VIDDRV_QUARVELLE
            // The loader pointer doubles as a tag: address 1 marks the platform back end, so it is
            // compared here and not dereferenced.
            value = v->loader == reinterpret_cast<const void *>(uintptr_t(1)) ? 0 : 1;
            break;
        case ATTRNUM_PLAYING:
            value = v->state == VIDEOSTATE_PLAYING;
            break;
        case ATTRNUM_PAUSED:
            value = v->state == VIDEOSTATE_PAUSED;
            break;
        case ATTRNUM_LOADER:
            PushString(vm, GetLoaderName(v->loader));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
    PushNumber(vm, value);
    return 1;
}

const char *VideoLoaderName(const void *loader) {
    return GetLoaderName(loader);
}

int AddVideoAttributes() {
    // Removing the old answer first lets start-up run again without a second registration.
    RemoveAttributeAnswer(OBJECTTYPE_VIDEO);
    return AddAttributeAnswer(OBJECTTYPE_VIDEO, VideoAttribute, 1);
}

}  // namespace qv
