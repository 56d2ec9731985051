// The entry of the FFmpeg module: the video decoder and the platform audio-file driver.
#include "platform/desktop/ffmpegsound.h"
#include "platform/desktop/ffmpegvideo.h"
#include "platform/modules/moduleidentity.h"
#include "platform/modules/moduleloader.h"

QV_MODULE_IDENTITY("ffmpeg");

extern "C" const void *QvModuleEntry() {
    static const qv::ffmpegmoduleinfo entry = {&qv::FFmpegVideoDecoder, &qv::FFmpegSoundOps,
                                               qv::SetAudioAdapterQuery};
    return &entry;
}
