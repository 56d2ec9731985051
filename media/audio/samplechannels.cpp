// Sample channels: a sample played for a number of passes or for a time, on either output.
#include <algorithm>
#include <cmath>

#include "kernel/errorcodes.h"
#include "kernel/os/mutex.h"
#include "kernel/vm/foreign.h"
#include "media/audio/builtinoutput.h"
#include "media/audio/engine.h"
#include "media/sound/sampleinfo.h"

namespace qv {

namespace {

// The first slot that plays the sample (lowest index), finished ones of the built-in output left out.
audiochannelinfo *FirstSampleSlot(const sampleinfo *sample, int32_t *index) {
    for (int32_t i = 0; AudioChannels && i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        int32_t type = s->type.load(std::memory_order_acquire);
        if (s->sample == sample && (type == CHANNEL_SAMPLEREADY || type == CHANNEL_SAMPLE)) {
            if (index) *index = i;
            return s;
        }
    }
    return nullptr;
}

}  // namespace

// The slot is reserved first, then filled, then handed to the adapter if there is one, or else to
// the built-in output. An output that fails to start has its slot cleared before the error goes
// back.
int32_t PlaySampleOnChannel(vmstateinfo *vm, sampleinfo *sample, const qvidinfo *owner, int32_t pitch,
                            int32_t volume, int32_t pan, int32_t time, int32_t times, int32_t channel) {
    if (pitch <= 0) return ERR_LOWFREQ;
    audiochannelinfo *s;
    int32_t index = channel;
    if (int32_t error = AllocateChannel(vm, CHANNEL_SAMPLEREADY, owner, &index, &s)) return error;
    s->sample = sample;
    s->pass = 1;
    // Milliseconds for one pass, cut to whole ones: 22050 frames at 44100 give 500.
    s->passduration = static_cast<int32_t>(std::trunc(sample->frames / static_cast<double>(pitch) * 1000.0));
    // Nonzero means the pass has not begun, and GetSamplePlayPosition then reports its beginning.
    s->passstart.store(1, std::memory_order_relaxed);
    s->volume = volume;
    if (time == -1 || s->passduration <= 0) {
        // A sample shorter than a millisecond at its pitch has no pass length to divide a time by: it plays
        // one pass.
        s->passes = time == -1 ? times : 1;
        s->endframe = sample->frames;
        s->endtime = s->passduration;
    } else {
        // With passes of 500 ms, a time of 1200 gives 3 passes, the last ending at 200 ms; a time
        // of 1000 also gives 3, the last with no frames.
        s->passes = time / s->passduration + 1;
        s->endtime = time % s->passduration;
        // The product needs 64 bits: 44100 times 60000 ms is already above the 32-bit range.
        s->endframe = static_cast<int32_t>(int64_t(pitch) * s->endtime / 1000);
    }
    if (AudioAdapter) {
        // Released after the pass fields are written, so a reader that acquires the type sees them
        // too. The adapter channel is still unset at this point, which is why other code tests it
        // before use.
        s->type.store(CHANNEL_SAMPLE, std::memory_order_release);
        try {
            s->adapterchannel =
                CallPluginCallback(AudioAdapter->AllocAudioChannel, AudioAdapter->handle, sample->pcmcode,
                                   pitch, volume, FillChannelBuffer, 0, s, 0);
        } catch (...) {
            ClearChannelSlot(s);  // an adapter's error leaves the slot free
            throw;
        }
        if (!s->adapterchannel) {
            ClearChannelSlot(s);
            return ERR_ALLOCCHANNEL;
        }
        return 0;
    }
    if (int32_t error = StartSampleChannel(sample, index, 0, pitch, volume, pan)) {
        ClearChannelSlot(s);
        return error;
    }
    return 0;
}

int32_t StartPreparedSamples() {
    for (int32_t i = 0; AudioChannels && i < AudioChannelCount; i++) {
        // Set again for each slot, since a failed exchange overwrites it with the type it found.
        // Slots in another state, such as free or finished, stay as they are.
        int32_t prepared = CHANNEL_SAMPLEREADY;
        AudioChannels[i].type.compare_exchange_strong(prepared, CHANNEL_SAMPLE, std::memory_order_release);
    }
    return 0;
}

void StopSampleChannels(sampleinfo *sample, int32_t channel) {
    FlushChannelEvents(1);
    if (!AudioChannels) return;
    LockMutex(AudioChannelLock);
    for (int32_t i = 0; i < AudioChannelCount; i++) {
        audiochannelinfo *s = &AudioChannels[i];
        // With -1 the unfinished slots of the sample are stopped; with a number just that slot,
        // whatever it plays and even if it has finished.
        if (channel == -1 ? s->sample != sample || s->type.load(std::memory_order_acquire) == CHANNEL_FINISHED
                          : i != channel)
            continue;
        if (s->type.load(std::memory_order_acquire) == CHANNEL_FREE) continue;
        // The output lets go of its channel first, because the adapter's handle is kept in the
        // slot.
        if (AudioAdapter) {
            if (s->adapterchannel)
                CallPluginCallback(AudioAdapter->FreeAudioChannel, AudioAdapter->handle, s->adapterchannel);
        } else {
            FreeSampleChannel(i);
        }
        ClearChannelSlot(s);
    }
    UnlockMutex(AudioChannelLock);
}

int32_t IsSampleOnChannel(sampleinfo *sample) {
    LockMutex(AudioChannelLock);
    // A sample prepared but not yet started counts as on a channel too.
    int32_t playing = FirstSampleSlot(sample, nullptr) != nullptr;
    UnlockMutex(AudioChannelLock);
    return playing;
}

void GetSamplePlayPosition(sampleinfo *sample, int32_t *milliseconds, int32_t *passesdone) {
    LockMutex(AudioChannelLock);
    // With no slot for the sample, both results keep the caller's values.
    if (audiochannelinfo *s = FirstSampleSlot(sample, nullptr)) {
        int32_t pass = s->pass.load();
        *milliseconds = 0;
        *passesdone = pass - 1;
        // A pass the output has not begun yet has no start time: it stands at its beginning.
        if (!s->passstart.load(std::memory_order_acquire)) {
            qvos_timeval now, start = LoadTimeVal(&s->starttime);
            GetMediaTime(&now);
            // The microsecond part may be negative and still sums correctly: from 10.9 s to 12.1 s
            // is 2000000 - 800000 = 1200000.
            int64_t micros = (int64_t(now.seconds) - start.seconds) * 1000000 +
                             (int64_t(now.microseconds) - start.microseconds);
            // Before the start time, pass 3 of 500 ms passes with 120 ms to go reports 380 ms and
            // 1 pass done; pass 1 stays at 0.
            if (micros >= 0) {
                *milliseconds = static_cast<int32_t>(micros / 1000);
            } else if (pass > 1) {
                // An output that takes its buffers ahead of time counts the next pass before it is heard:
                // until then the pass before it still plays.
                *milliseconds = static_cast<int32_t>(std::max<int64_t>(s->passduration + micros / 1000, 0));
                *passesdone = pass - 2;
            }
        }
    }
    UnlockMutex(AudioChannelLock);
}

void SetSampleAttributes(sampleinfo *sample, int32_t pitch, int32_t volume, int32_t pan, int32_t channel) {
    LockMutex(AudioChannelLock);
    int32_t index = channel;
    // Unlike a stop, -1 here reaches just the first slot of the sample.
    if (channel == -1 && !FirstSampleSlot(sample, &index)) index = -1;
    if (index >= 0 && index < AudioChannelCount) ApplyChannelAttributes(index, pitch, volume, pan);
    UnlockMutex(AudioChannelLock);
}

void ApplyChannelAttributes(int32_t index, int32_t pitch, int32_t volume, int32_t pan) {
    if (!AudioAdapter) {
        SetChannelVolumePan(index, pitch, volume, pan);
        return;
    }
    // At most three entries are filled, so the last stays zeroed; no count is passed along.
    audiotaginfo tags[4] = {};
    int n = 0;
    // An attribute of -1 is left as it is: volume -1, pan 128, pitch -1 sends pan alone.
    for (auto [tag, value] :
         {std::pair{AUDIOTAG_VOLUME, volume}, {AUDIOTAG_PAN, pan}, {AUDIOTAG_PITCH, pitch}})
        if (value != -1) tags[n++] = {tag, 0, value};
    if (n == 0) return;
    audiochannelinfo *s = &AudioChannels[index];
    if (s->adapterchannel)
        CallPluginCallback(AudioAdapter->SetChannelAttributes, AudioAdapter->handle, s->adapterchannel, tags);
}

}  // namespace qv
