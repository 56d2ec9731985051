// GetAttribute's answers for samples.
#include <cmath>

#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

// The attribute numbers of the graphics library's constants that samples answer.
enum : int32_t {
    ATTR_TYPE = 9,
    ATTR_NUMFRAMES = 11,
    ATTR_DURATION = 14,
    ATTR_PITCH = 15,
    ATTR_POSITION = 18,
    ATTR_PLAYING = 83,
    ATTR_LOADER = 91,
};

int SampleAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    sampleobjectinfo *smp = nullptr;
    if (int error = FindSampleObject(&id, &smp)) return error;
    sampleinfo *s = smp->sample;
    switch (attribute) {
        case ATTR_TYPE:
            PushNumber(vm, PCMCodeToScriptFormat(smp->pcmcode));
            return 1;
        case ATTR_NUMFRAMES:
            PushNumber(vm, s->framesize ? smp->length / s->framesize : 0);
            return 1;
        case ATTR_DURATION:
            PushNumber(vm, smp->frequency > 0 ? std::trunc(s->frames / double(smp->frequency) * 1000) : 0);
            return 1;
        case ATTR_PITCH:
            PushNumber(vm, smp->frequency);
            return 1;
        case ATTR_POSITION: {
            int32_t ms = -1, passes = -1;
            if (AudioReady & 1) GetSamplePlayPosition(s, &ms, &passes);
            PushNumber(vm, ms);
            PushNumber(vm, passes);
            return 2;
        }
        case ATTR_PLAYING:
            PushBoolean(vm, (AudioReady & 1) && IsSampleOnChannel(s));
            return 1;
        case ATTR_LOADER:
            PushString(vm, GetLoaderName(smp->loader));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

}  // namespace

int AddSampleAttributes() {
    RemoveAttributeAnswer(OBJECT_SAMPLE);
    return AddAttributeAnswer(OBJECT_SAMPLE, SampleAttribute, 1);
}

}  // namespace qv
