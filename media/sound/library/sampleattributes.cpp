// GetAttribute's answers for samples and music.
#include <cmath>

#include "kernel/args.h"
#include "kernel/attributes.h"
#include "kernel/errorcodes.h"
#include "kernel/vm/api.h"
#include "kernel/vm/errorslots.h"
#include "media/audio/engine.h"
#include "media/sound/library/soundlib.h"
#include "media/sound/sampleinfo.h"
#include "media/sound/soundstream.h"
#include "system/streams/loaderselect.h"

namespace qv {

namespace {

// Answers one attribute query for the sample named by argument 2. The result is the number of
// values pushed for the script, or an error code when there is no answer; position is the one case
// that pushes two values.
int SampleAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    sampleobjectinfo *smp = nullptr;
    if (int error = FindSampleObject(&id, &smp)) {
        // The play position answers for a missing sample as for one that is not playing.
        if (attribute != ATTRNUM_POSITION || !(AudioReady & 1)) return error;
        PushNumber(vm, -1);
        PushNumber(vm, -1);
        return 2;
    }
    sampleinfo *s = smp->sample;
    switch (attribute) {
        case ATTRNUM_TYPE:
            PushNumber(vm, PCMCodeToScriptFormat(smp->pcmcode));
            return 1;
        case ATTRNUM_NUMFRAMES:
            // A frame size of zero answers 0 instead of dividing by it; a length of 4000 with 4
            // per frame gives 1000.
            PushNumber(vm, s->framesize ? smp->length / s->framesize : 0);
            return 1;
        case ATTRNUM_DURATION:
            // Milliseconds, rounded down: the double keeps the fraction until the end, so 1000
            // frames at 44100 give 22.67 and the script gets 22. A frequency of zero or less
            // answers 0.
            PushNumber(vm, smp->frequency > 0 ? std::trunc(s->frames / double(smp->frequency) * 1000) : 0);
            return 1;
        case ATTRNUM_PITCH:
            PushNumber(vm, smp->frequency);
            return 1;
        case ATTRNUM_POSITION: {
            // Both start at -1, so without ready audio the script gets the same pair as for a
            // missing sample.
            int32_t ms = -1, passes = -1;
            if (AudioReady & 1) GetSamplePlayPosition(s, &ms, &passes);
            PushNumber(vm, ms);
            PushNumber(vm, passes);
            return 2;
        }
        case ATTRNUM_PLAYING:
            PushNumber(vm, (AudioReady & 1) && IsSampleOnChannel(s) ? 1 : 0);
            return 1;
        case ATTRNUM_LOADER:
            PushString(vm, GetLoaderName(smp->loader));
            return 1;
        default:
            // The sample exists: an attribute it has no answer for is unknown, not a missing sample.
            return ERR_UNKNOWNATTR;
    }
}

// Answers from two sources: the music object's own fields, and the player behind it through query.
// Unlike a sample, a missing music is an error for the position too.
int MusicAttribute(vmstateinfo *vm, int32_t attribute) {
    qvidinfo id = GetObjectIDArg(vm, 2);
    musicobjectinfo *music = nullptr;
    if (int error = FindMusicObject(&id, &music)) return error;
    auto query = [music](int q) { return QueryMusicPlayer(q, music->playerkind, music->player); };
    switch (attribute) {
        case ATTRNUM_DURATION:
            PushNumber(vm, double(query(MUSICQUERY_DURATION)));
            return 1;
        case ATTRNUM_POSITION:
            PushNumber(vm, double(query(MUSICQUERY_POSITION)));
            return 1;
        case ATTRNUM_FORMAT: {
            // The query's integer result carries a pointer here; null becomes the same "Unknown"
            // that IsMusic reports.
            const char *format = reinterpret_cast<const char *>(query(MUSICQUERY_FORMAT));
            PushString(vm, format ? format : "Unknown");
            return 1;
        }
        case ATTRNUM_BITRATE:
            PushNumber(vm, double(query(MUSICQUERY_BITRATE)));
            return 1;
        case ATTRNUM_PITCH:
            PushNumber(vm, double(query(MUSICQUERY_FREQUENCY)));
            return 1;
        case ATTRNUM_TYPE:
            PushNumber(vm, PCMCodeToScriptFormat(int(query(MUSICQUERY_PCMCODE))));
            return 1;
        case ATTRNUM_CANSEEK:
            PushNumber(vm, music->seekable != 0 ? 1 : 0);
            return 1;
        case ATTRNUM_NUMSUBSONGS:
            PushNumber(vm, music->subsongs);
            return 1;
        case ATTRNUM_CURSUBSONG:
            // PlaySubsong updates this number when it reopens a music that is no module; for a
            // module it moves the position and leaves the number alone.
            PushNumber(vm, music->subsong);
            return 1;
        case ATTRNUM_PLAYING:
            // State 1 is playing, 2 paused and 0 stopped, so a paused music answers 0 here and a
            // stopped one answers 0 to both queries.
            PushNumber(vm, music->state == 1 ? 1 : 0);
            return 1;
        case ATTRNUM_PAUSED:
            PushNumber(vm, music->state == 2 ? 1 : 0);
            return 1;
        case ATTRNUM_LOADER:
            PushString(vm, GetLoaderName(music->loader));
            return 1;
        default:
            return ERR_UNKNOWNATTR;
    }
}

}  // namespace

// Earlier answers for both object types are removed before the new ones are added. A failure for
// samples returns at once, before music is added.
int AddSampleAttributes() {
    RemoveAttributeAnswer(OBJECT_SAMPLE);
    RemoveAttributeAnswer(OBJECT_MUSIC);
    if (int error = AddAttributeAnswer(OBJECT_SAMPLE, SampleAttribute, 1)) return error;
    return AddAttributeAnswer(OBJECT_MUSIC, MusicAttribute, 1);
}

}  // namespace qv
